#include "player.h"

#include "entities/character.h"
#include "gamecontext.h"

// Stub: replaced by the players.
static char gs_aPlayerPool[MAX_CLIENTS][sizeof(CPlayer)] alignas(CPlayer);
void *CPlayer::operator new(size_t, int ClientID) { return gs_aPlayerPool[ClientID]; }
void CPlayer::operator delete(void *) {}
void CPlayer::operator delete(void *, int) {}

CPlayer::CPlayer(CGameContext *pGameServer, int ClientID, int Team)
{
	m_pGameServer = pGameServer;
	m_ClientID = ClientID;
	m_Team = Team;
	m_pCharacter = nullptr;
}
CPlayer::~CPlayer() {}
void CPlayer::TryRespawn() {}
void CPlayer::Respawn() {}
void CPlayer::SetTeam(int Team) { m_Team = Team; }
void CPlayer::Tick() {}
void CPlayer::PostTick() {}
void CPlayer::Snap(int) {}
void CPlayer::OnDirectInput(CNetObj_PlayerInput *) {}
void CPlayer::OnPredictedInput(CNetObj_PlayerInput *) {}
void CPlayer::OnDisconnect(const char *) {}
void CPlayer::KillCharacter(int) {}
CCharacter *CPlayer::GetCharacter() { return nullptr; }
void CPlayer::SaveCharacter() {}
void CPlayer::LoadCharacter() {}
void CPlayer::AfkTimer(int, int) {}
IServer *CPlayer::Server() const { return m_pGameServer->Server(); }
