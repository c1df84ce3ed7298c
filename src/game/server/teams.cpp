#include "teams.h"

// Stub: replaced by the race teams.
CGameTeams::CGameTeams(CGameContext *pGameContext)
{
	m_pGameContext = pGameContext;
	Reset();
}
void CGameTeams::Reset()
{
	m_Core.Reset();
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		m_TeamState[i] = TEAMSTATE_EMPTY;
		m_MembersCount[i] = 0;
		m_TeeFinished[i] = false;
		m_LastChat[i] = 0;
	}
}
int CGameTeams::Count(int Team) const { return Team == TEAM_SUPER ? -1 : 0; }
bool CGameTeams::SetCharacterTeam(int, int) { return false; }
void CGameTeams::SetForceCharacterTeam(int ClientID, int Team) { m_Core.Team(ClientID, Team); }
void CGameTeams::OnCharacterStart(int) {}
void CGameTeams::OnCharacterFinish(int) {}
bool CGameTeams::TeamFinished(int) { return true; }
int CGameTeams::TeamMask(int, int) { return -1; }
void CGameTeams::SendTeamsState(int) {}
void CGameTeams::ChangeTeamState(int Team, int State)
{
	if(Team >= 0 && Team < MAX_CLIENTS)
		m_TeamState[Team] = State;
}
