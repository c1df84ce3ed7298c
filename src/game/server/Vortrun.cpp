/*
 * Scans the map's tele layer once, when the controller is constructed, into a table of teleporter
 * exits that character code later looks up by number. Without a tele layer or its data the table
 * stays empty.
 */
#include "Vortrun.h"

#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>

#include "gamecontext.h"

CGameControllerVortrun::CGameControllerVortrun(CGameContext *pGameServer) :
	IGameController(pGameServer),
	m_Teams(pGameServer)
{
	m_pGameType = "Vortrun";
	InitTeleporter();
}

CGameControllerVortrun::~CGameControllerVortrun() = default;

void CGameControllerVortrun::Tick()
{
	IGameController::Tick();
}

const std::vector<vec2> &CGameControllerVortrun::TeleOuts(int Number)
{
	static const std::vector<vec2> s_vNone;
	// Looks up without operator[], which would add an empty entry for each unknown number.
	auto It = m_TeleOuts.find(Number - 1);
	return It == m_TeleOuts.end() ? s_vNone : It->second;
}

void CGameControllerVortrun::InitTeleporter()
{
	CLayers *pLayers = GameServer()->Layers();
	if(!pLayers->TeleLayer())
		return;
	const CTeleCell *pTele = static_cast<const CTeleCell *>(pLayers->Map()->GetData(pLayers->TeleLayer()->m_Tele));
	if(!pTele)
		return;

	const int Width = pLayers->TeleLayer()->m_Width;
	const int Height = pLayers->TeleLayer()->m_Height;
	for(int y = 0; y < Height; y++)
	{
		for(int x = 0; x < Width; x++)
		{
			const CTeleCell &Cell = pTele[y * Width + x];
			// Number 0 marks no teleporter. An exit is its tile's centre: column 3, row 2 gives
			// (112, 80).
			if(Cell.m_Number && Cell.m_Type == TILE_TELEOUT)
				m_TeleOuts[Cell.m_Number - 1].push_back(vec2(x * 32.0f + 16.0f, y * 32.0f + 16.0f));
		}
	}
}
