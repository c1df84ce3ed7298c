#include "gamecontext.h"

#include "entities/character.h"
#include "gamecontroller.h"
#include "player.h"
#include "score.h"

// Stub: replaced by the game context core.
CSqlScoreHooks g_SqlScoreHooks = {nullptr, nullptr, nullptr};

CGameContext::CGameContext() { Construct(1); }
CGameContext::CGameContext(int Resetting) { Construct(Resetting); }
CGameContext::~CGameContext() {}
void CGameContext::Construct(int Resetting)
{
	m_Resetting = false;
	m_pServer = nullptr;
	m_pConsole = nullptr;
	for(auto &pPlayer : m_apPlayers)
		pPlayer = nullptr;
	m_pController = nullptr;
	m_VoteCloseTime = 0;
	m_pVoteOptionFirst = nullptr;
	m_pVoteOptionLast = nullptr;
	m_NumVoteOptions = 0;
	if(Resetting == 1)
	{
		m_pVoteOptionHeap = nullptr;
		m_pScore = nullptr;
		m_NumMutes = 0;
	}
}
void CGameContext::Clear() {}
CCharacter *CGameContext::GetPlayerChar(int) { return nullptr; }

void CGameContext::CreateDamageInd(vec2, float, int, int) {}
void CGameContext::CreateExplosion(vec2, int, int, bool, int, int) {}
void CGameContext::CreateHammerHit(vec2, int) {}
void CGameContext::CreatePlayerSpawn(vec2, int) {}
void CGameContext::CreateDeath(vec2, int, int) {}
void CGameContext::CreateSound(vec2, int, int) {}
void CGameContext::CreateSoundGlobal(int, int) {}

void CGameContext::SendEmoticon(int, int) {}
void CGameContext::SendWeaponPickup(int, int) {}
void CGameContext::SendTuningParams(int) {}
void CGameContext::SendRecord(int) {}
void CGameContext::CheckPureTuning() {}

void CGameContext::OnInit() {}
void CGameContext::OnShutdown() {}
void CGameContext::OnTick() {}
void CGameContext::OnPreSnap() {}
void CGameContext::OnSnap(int) {}
void CGameContext::OnPostSnap() {}
void CGameContext::OnClientConnected(int) {}
void CGameContext::OnClientEnter(int) {}
void CGameContext::OnClientDrop(int, const char *) {}
void CGameContext::OnClientDirectInput(int, void *) {}
void CGameContext::OnClientPredictedInput(int, void *) {}
bool CGameContext::IsClientReady(int) { return false; }
bool CGameContext::IsClientPlayer(int) { return true; }
const char *CGameContext::GameType() { return ""; }
const char *CGameContext::Version() { return ""; }
const char *CGameContext::NetVersion() { return ""; }
void CGameContext::OnSetAuthed(int, int) {}
bool CGameContext::PlayerCollision() { return true; }
bool CGameContext::PlayerHooking() { return true; }
