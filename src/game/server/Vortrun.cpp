#include "Vortrun.h"

// Stub: replaced by the race controller.
CGameControllerVortrun::CGameControllerVortrun(CGameContext *pGameServer) :
	IGameController(pGameServer), m_Teams(pGameServer)
{
	m_pGameType = "Vortrun";
}
CGameControllerVortrun::~CGameControllerVortrun() {}
void CGameControllerVortrun::Tick() { IGameController::Tick(); }
const std::vector<vec2> &CGameControllerVortrun::TeleOuts(int Number) { return m_TeleOuts[Number - 1]; }
void CGameControllerVortrun::InitTeleporter() {}
