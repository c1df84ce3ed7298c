#ifndef GAME_TEAMSCORE_H
#define GAME_TEAMSCORE_H

#include <engine/shared/protocol.h>

enum
{
	TEAM_FLOCK = 0, // no race team
	TEAM_SUPER = 16, // interacts with every team
	NUM_RACE_TEAMS = 17, // 0..16, for arrays indexed by any team number
};

// The race team of each client and which characters may interact.
class CTeamsCore
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
	};

	CTeamsCore();
	void Reset(); // every client back to team 0

	// Ids outside 0..MAX_CLIENTS-1 read team 0 and are never written. The readers are inline:
	// the physics asks for every pair of characters at every tick.
	int Team(int ClientID) const
	{
		if(ClientID < 0 || ClientID >= MAX_CLIENTS)
			return TEAM_FLOCK;
		return m_aTeam[ClientID];
	}
	void Team(int ClientID, int Team);

	bool SameTeam(int ClientID1, int ClientID2) const { return Team(ClientID1) == Team(ClientID2); }
	// True when either is in the super team, else when both teams are equal.
	bool CanCollide(int ClientID1, int ClientID2) const
	{
		const int Team1 = Team(ClientID1);
		const int Team2 = Team(ClientID2);
		if(Team1 == TEAM_SUPER || Team2 == TEAM_SUPER)
			return true;
		return Team1 == Team2;
	}

private:
	int m_aTeam[MAX_CLIENTS];
};

#endif
