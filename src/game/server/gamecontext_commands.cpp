/* Tuning and server-control commands: tune, tune_reset, tune_dump, change_map, restart,
 * broadcast, say, set_team and set_team_all. */
#include "gamecontext.h"

#include "gamecontroller.h"
#include "player.h"

#include <algorithm>

// Sets one tuning value and sends the tuning to all clients. A value outside the allowed range
// changes nothing and sends nothing.
void CGameContext::ConTuneParam(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	const char *pParamName = pResult->GetString(0);
	float NewValue = pResult->GetFloat(1);

	char aBuf[256];
	const int Index = CTuningParams::IndexOf(pParamName);
	// An unknown name has a negative index and skips the range test, since Allows and AllowedRange
	// need a valid index. Set then fails for it and gives the "No such" reply.
	if(Index >= 0 && !CTuningParams::Allows(Index, NewValue))
	{
		str_format(aBuf, sizeof(aBuf), "%s must be %s; it stays as it was", pParamName, CTuningParams::AllowedRange(Index));
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "tuning", aBuf);
		return;
	}
	if(pSelf->Tuning()->Set(pParamName, NewValue))
	{
		str_format(aBuf, sizeof(aBuf), "%s changed to %.2f", pParamName, NewValue);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "tuning", aBuf);
		// The clients need the new values as well, so each successful change is followed by a send
		// to all (-1).
		pSelf->SendTuningParams(-1);
	}
	else
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "tuning", "No such tuning parameter");
}

void CGameContext::ConTuneReset(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	// the plain defaults, not the race values a map start sets
	*pSelf->Tuning() = CTuningParams();
	pSelf->SendTuningParams(-1);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "tuning", "Tuning reset");
}

// Prints each parameter with two decimals, so a value of 0.125 can't be read back exactly from
// this list.
void CGameContext::ConTuneDump(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	char aBuf[256];
	for(int i = 0; i < CTuningParams::Num(); i++)
	{
		float Value = 0.0f;
		pSelf->Tuning()->Get(i, &Value);
		str_format(aBuf, sizeof(aBuf), "%s %.2f", CTuningParams::m_apNames[i], Value);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "tuning", aBuf);
	}
}

void CGameContext::ConChangeMap(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	// Without a controller there is nothing that could change the map, and the command does
	// nothing.
	if(!pSelf->m_pController)
		return;
	pSelf->m_pController->ChangeMap(pResult->NumArguments() ? pResult->GetString(0) : "");
}

void CGameContext::ConRestart(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	if(!pSelf->m_pController)
		return;
	// With a number this starts a warmup of that many seconds, capped at MAX_COMMAND_SECONDS;
	// without one the round starts at once. The cast gives std::min two arguments of one type.
	if(pResult->NumArguments())
		pSelf->m_pController->DoWarmup(std::min(pResult->GetInteger(0), (int)MAX_COMMAND_SECONDS));
	else
		pSelf->m_pController->StartRound();
}

void CGameContext::ConBroadcast(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	pSelf->SendBroadcast(pResult->GetString(0), -1);
}

void CGameContext::ConSay(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	// The server is the chatter, so the log shows "*** " before the text while the clients get the
	// text alone.
	pSelf->SendChat(CHATTER_SERVER, CHAT_ALL, pResult->GetString(0));
}

// Moves one player directly through SetTeam. The delay and the CanJoinTeam test that OnSetTeam
// applies to a player's own request are not used here.
void CGameContext::ConSetTeam(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	// the victim is not an argument: the team is argument 0
	int Victim = pResult->GetVictim();
	// Numbers outside the range go to the nearest end: 5 becomes 1 and -3 becomes -1.
	int Team = std::clamp(pResult->GetInteger(0), -1, 1);
	if(Victim < 0 || Victim >= MAX_CLIENTS || !pSelf->m_apPlayers[Victim])
		return;

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "moved client %d to team %d", Victim, Team);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
	pSelf->m_apPlayers[Victim]->SetTeam(Team);
}

// Does for each connected player what ConSetTeam does for one, again without the checks of
// OnSetTeam. The reply is printed even if no slot holds a player.
void CGameContext::ConSetTeamAll(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	int Team = std::clamp(pResult->GetInteger(0), -1, 1);

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "moved all clients to team %d", Team);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
	// Empty slots are null and have to be skipped.
	for(CPlayer *pPlayer : pSelf->m_apPlayers)
		if(pPlayer)
			pPlayer->SetTeam(Team);
}
