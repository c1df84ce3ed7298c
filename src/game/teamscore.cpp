/*
 * Stores the race team per client; ids out of range are ignored when writing.
 */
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

void CTeamsCore::Team(int ClientID, int Team)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	m_aTeam[ClientID] = Team;
}
