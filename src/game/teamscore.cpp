#include "teamscore.h"

CTeamsCore::CTeamsCore()
{
	Reset();
}

void CTeamsCore::Reset()
{
	for(int i = 0; i < MAX_CLIENTS; i++)
		m_aTeam[i] = TEAM_FLOCK;
}

int CTeamsCore::Team(int ClientID) const
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return TEAM_FLOCK;
	return m_aTeam[ClientID];
}

void CTeamsCore::Team(int ClientID, int Team)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	m_aTeam[ClientID] = Team;
}

bool CTeamsCore::SameTeam(int ClientID1, int ClientID2) const
{
	return Team(ClientID1) == Team(ClientID2);
}

bool CTeamsCore::CanCollide(int ClientID1, int ClientID2) const
{
	int Team1 = Team(ClientID1);
	int Team2 = Team(ClientID2);
	if(Team1 == TEAM_SUPER || Team2 == TEAM_SUPER)
		return true;
	return Team1 == Team2;
}
