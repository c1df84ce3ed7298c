/* The race controller: the race teams, the teleporter exits and the game type "Vortrun". */
#ifndef GAME_SERVER_VORTRUN_H
#define GAME_SERVER_VORTRUN_H

#include "gamecontroller.h"
#include "teams.h"

#include <map>
#include <vector>

class CGameControllerVortrun : public IGameController
{
public:
	CGameControllerVortrun(CGameContext *pGameServer);
	~CGameControllerVortrun() override;

	void Tick() override;

	CGameTeams m_Teams;

	// Exits of teleporter number n, in map scan order, under the key n - 1.
	std::map<int, std::vector<vec2>> m_TeleOuts;

	// The exits of teleporter number Number; an empty list when it has none.
	const std::vector<vec2> &TeleOuts(int Number);

	void InitTeleporter();
};

#endif
