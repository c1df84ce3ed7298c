/* Race teams: who races with whom, when a team starts and when it has finished. */
#ifndef GAME_SERVER_TEAMS_H
#define GAME_SERVER_TEAMS_H

#include <game/gamecore.h>
#include <game/teamscore.h>

class CGameContext;

class CGameTeams
{
public:
	enum
	{
		// Per-team states; team 16 has none.
		TEAMSTATE_EMPTY = 0,
		TEAMSTATE_OPEN = 1,
		TEAMSTATE_STARTED = 3,
	};

private:
	int m_TeamState[MAX_CLIENTS];
	int m_MembersCount[MAX_CLIENTS];
	bool m_TeeFinished[MAX_CLIENTS];

	CGameContext *m_pGameContext;

public:
	CTeamsCore m_Core;
	int m_LastChat[MAX_CLIENTS]; // tick of the last start notice per client

	CGameTeams(CGameContext *pGameContext);
	void Reset();

	CGameContext *GameServer() { return m_pGameContext; }

	int Count(int Team) const; // -1 for the super team
	bool SetCharacterTeam(int ClientID, int Team);
	void SetForceCharacterTeam(int ClientID, int Team);
	void OnCharacterStart(int ClientID);
	void OnCharacterFinish(int ClientID);
	bool TeamFinished(int Team);
	// The clients that receive an event of that race team (ExceptID left out, -1 none).
	int TeamMask(int Team, int ExceptID = -1);
	void SendTeamsState(int ClientID);
	void ChangeTeamState(int Team, int State);

	int GetTeamState(int Team) const { return (Team >= 0 && Team < MAX_CLIENTS) ? m_TeamState[Team] : TEAMSTATE_EMPTY; }
	bool IsFinished(int ClientID) const { return ClientID >= 0 && ClientID < MAX_CLIENTS && m_TeeFinished[ClientID]; }
};

#endif
