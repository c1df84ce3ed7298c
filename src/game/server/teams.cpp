/*
 * Tracks each client slot's race team and makes team members start and finish together. Team
 * changes pass the checks in SetCharacterTeam and are carried out by SetForceCharacterTeam, which
 * keeps state and member count in step with m_Core and sends the new assignment to clients. A
 * numbered team is opened by its first member, marked started when a member crosses the start, and
 * reopened once all members have finished. Team 0 and TEAM_SUPER skip this: their players start
 * and finish alone.
 */
#include "teams.h"

#include <engine/shared/config.h>

#include "entities/character.h"
#include "gamecontext.h"
#include "player.h"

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

int CGameTeams::Count(int Team) const
{
	if(Team < 0 || Team >= TEAM_SUPER)
		return -1;
	return m_MembersCount[Team];
}

bool CGameTeams::SetCharacterTeam(int ClientID, int Team)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return false;
	if(Team < TEAM_FLOCK || Team > TEAM_SUPER)
		return false;
	// States above TEAMSTATE_OPEN close a team to newcomers, so nobody can join a run halfway.
	// TEAM_SUPER is tested first because it has no state to look up.
	if(Team != TEAM_SUPER && m_TeamState[Team] > TEAMSTATE_OPEN)
		return false;
	if(m_Core.Team(ClientID) == Team)
		return false;

	CCharacter *pChr = GameServer()->GetPlayerChar(ClientID);
	if(Team == TEAM_SUPER && (!pChr || !pChr->m_Super))
		return false;
	if(pChr && pChr->m_RaceState != CCharacter::RACE_NONE)
	{
		// a run in progress cannot be carried into a team; leaving for team 0 ends it
		if(Team != TEAM_FLOCK && Team != TEAM_SUPER)
			return false;
		// The kill comes before the switch, while the client still counts as a member of the old
		// team. A move to TEAM_SUPER leaves the run going.
		if(Team == TEAM_FLOCK)
			GameServer()->m_apPlayers[ClientID]->KillCharacter(WEAPON_GAME);
	}

	SetForceCharacterTeam(ClientID, Team);
	return true;
}

// Skips the rules of SetCharacterTeam and checks only the ranges. A sole member forced into the
// same numbered team sets it back to open, even if it had started.
void CGameTeams::SetForceCharacterTeam(int ClientID, int Team)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || Team < TEAM_FLOCK || Team > TEAM_SUPER)
		return;

	m_TeeFinished[ClientID] = false;

	const int OldTeam = m_Core.Team(ClientID);
	if(OldTeam > TEAM_FLOCK && OldTeam < TEAM_SUPER && m_TeamState[OldTeam] != TEAMSTATE_EMPTY)
	{
		bool NoOneInOldTeam = true;
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			// m_Core still holds the old team here, so the leaving client has to be left out of
			// the search.
			if(i != ClientID && m_Core.Team(i) == OldTeam)
			{
				NoOneInOldTeam = false;
				break;
			}
		}
		if(NoOneInOldTeam)
			m_TeamState[OldTeam] = TEAMSTATE_EMPTY;
	}
	// Reset zeroes the counts without counting occupied slots, so the test for a positive count
	// keeps them from going negative.
	if(OldTeam != TEAM_SUPER && m_MembersCount[OldTeam] > 0)
		m_MembersCount[OldTeam]--;

	m_Core.Team(ClientID, Team);

	if(Team != TEAM_SUPER)
	{
		m_MembersCount[Team]++;
		if(m_TeamState[Team] == TEAMSTATE_EMPTY)
			m_TeamState[Team] = TEAMSTATE_OPEN;
	}

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		CPlayer *pPlayer = GameServer()->m_apPlayers[i];
		if(pPlayer && pPlayer->m_IsUsingVortrunClient && GameServer()->GetPlayerChar(i))
			SendTeamsState(i);
	}
}

// A member starts racing now.
static void StartRace(CCharacter *pChr, int Now)
{
	pChr->m_RaceState = CCharacter::RACE_STARTED;
	pChr->m_StartTime = Now;
	pChr->m_LastBroadcast = Now;
}

void CGameTeams::OnCharacterStart(int ClientID)
{
	const int Now = GameServer()->Server()->Tick();
	CCharacter *pStarter = GameServer()->GetPlayerChar(ClientID);
	if(!pStarter)
		return;
	// Clearing the starter's own finished state first keeps the loop below from treating the
	// starter as someone to wait for.
	if(pStarter->m_RaceState == CCharacter::RACE_FINISHED)
		pStarter->m_RaceState = CCharacter::RACE_NONE;

	const int Team = m_Core.Team(ClientID);
	if(Team == TEAM_FLOCK || Team == TEAM_SUPER)
	{
		StartRace(pStarter, Now);
		return;
	}

	const int NoticeDelay = GameServer()->Server()->TickSpeed() * g_Config.m_SvChatDelay;
	bool Waiting = false;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(m_Core.Team(i) != Team)
			continue;
		CCharacter *pMember = GameServer()->GetPlayerChar(i);
		if(!pMember || pMember->m_RaceState != CCharacter::RACE_FINISHED)
			continue;

		char aBuf[128];
		// At 50 ticks per second and a delay of 3, a notice at tick 1000 blocks the next until
		// tick 1151. Only the chat is limited; the start is held back regardless.
		if(m_LastChat[ClientID] + NoticeDelay < Now)
		{
			str_format(aBuf, sizeof(aBuf), "%s has finished and didn't go through start yet, wait for him or join another team.", GameServer()->Server()->ClientName(i));
			GameServer()->SendChatTarget(ClientID, aBuf);
			m_LastChat[ClientID] = Now;
		}
		Waiting = true;
		if(m_LastChat[i] + NoticeDelay < Now)
		{
			str_format(aBuf, sizeof(aBuf), "%s wants to start a new round, kill or walk to start.", GameServer()->Server()->ClientName(ClientID));
			GameServer()->SendChatTarget(i, aBuf);
			m_LastChat[i] = Now;
		}
	}

	// One member's crossing starts the clock of every member with a character, all on the same
	// tick. In a team already started, another crossing leaves the clocks alone.
	if(!Waiting && (m_TeamState[Team] == TEAMSTATE_EMPTY || m_TeamState[Team] == TEAMSTATE_OPEN))
	{
		m_TeamState[Team] = TEAMSTATE_STARTED;
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			if(m_Core.Team(i) != Team)
				continue;
			if(CCharacter *pMember = GameServer()->GetPlayerChar(i))
				StartRace(pMember, Now);
		}
	}
}

void CGameTeams::OnCharacterFinish(int ClientID)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	const int Team = m_Core.Team(ClientID);
	if(Team == TEAM_FLOCK || Team == TEAM_SUPER)
	{
		if(CCharacter *pChr = GameServer()->GetPlayerChar(ClientID))
			pChr->OnFinish();
		return;
	}

	// Finishing is only noted until the last member is in; then OnFinish runs for all members with
	// a character in the same call.
	m_TeeFinished[ClientID] = true;
	if(!TeamFinished(Team))
		return;

	m_TeamState[Team] = TEAMSTATE_OPEN;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(m_Core.Team(i) != Team)
			continue;
		if(CCharacter *pMember = GameServer()->GetPlayerChar(i))
		{
			pMember->OnFinish();
			m_TeeFinished[i] = false;
		}
	}
}

// Members without a character count too, so one without a finish mark holds the team back.
bool CGameTeams::TeamFinished(int Team)
{
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(m_Core.Team(i) == Team && !m_TeeFinished[i])
			return false;
	}
	return true;
}

// Builds a bit per client slot: for team 2, a member in slot 1 and a spectator in slot 3 give 2 +
// 8 = 10. TEAM_SUPER gets all bits, ExceptID's included.
int CGameTeams::TeamMask(int Team, int ExceptID)
{
	if(Team == TEAM_SUPER)
		return -1;

	int Mask = 0;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(i == ExceptID)
			continue;
		CPlayer *pPlayer = GameServer()->m_apPlayers[i];
		if(!pPlayer)
			continue;
		if(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS)
			Mask |= 1 << i;
		else if(GameServer()->GetPlayerChar(i) && (m_Core.Team(i) == Team || m_Core.Team(i) == TEAM_SUPER))
			Mask |= 1 << i;
	}
	return Mask;
}

void CGameTeams::SendTeamsState(int ClientID)
{
	CNetMsg_Cl_TeamsState Msg;
	for(int i = 0; i < MAX_CLIENTS; i++)
		Msg.m_aTeams[i] = m_Core.Team(i);
	GameServer()->Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

// Sets the state directly, without looking at members or the previous state; a team out of range
// is ignored.
void CGameTeams::ChangeTeamState(int Team, int State)
{
	if(Team >= 0 && Team < MAX_CLIENTS)
		m_TeamState[Team] = State;
}
