#include "gamecontroller.h"

#include "gamecontext.h"

// Stub: replaced by the controller.
IGameController::IGameController(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
	for(int &Num : m_aNumSpawnPoints)
		Num = 0;
	m_RoundStartTick = 0;
	m_GameOverTick = -1;
	m_SuddenDeath = 0;
	m_Warmup = 0;
	m_RoundCount = 0;
	m_GameFlags = 0;
	m_pGameType = "unknown";
	m_CurrentRecord = 0;
}
IGameController::~IGameController() {}
float IGameController::EvaluateSpawnPos(CSpawnEval *, vec2) { return 0; }
void IGameController::EvaluateSpawnType(CSpawnEval *, int) {}
void IGameController::ResetGame() {}
bool IGameController::CanBeMovedOnBalance(int) { return true; }
void IGameController::Tick() {}
void IGameController::Snap(int) {}
bool IGameController::OnEntity(int, vec2, int, int, int) { return false; }
void IGameController::OnCharacterSpawn(CCharacter *) {}
int IGameController::OnCharacterDeath(CCharacter *, CPlayer *, int) { return 0; }
bool IGameController::CanSpawn(int, vec2 *) { return false; }
const char *IGameController::GetTeamName(int Team) { return Team == 0 ? "game" : "spectators"; }
int IGameController::GetAutoTeam(int) { return 0; }
bool IGameController::CanJoinTeam(int, int) { return true; }
void IGameController::PostReset() {}
int IGameController::ClampTeam(int Team) { return Team < 0 ? -1 : 0; }
bool IGameController::IsForceBalanced() { return false; }
void IGameController::DoWarmup(int) {}
void IGameController::StartRound() {}
void IGameController::EndRound() {}
void IGameController::ChangeMap(const char *) {}
