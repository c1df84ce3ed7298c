/* Votes: calling and casting them, counting and deciding in the tick, administrators' forcing,
 * and the list of vote options. */
#include "gamecontext.h"

#include "entities/character.h"
#include "player.h"

#include <engine/clock.h>
#include <engine/server/server.h>
#include <engine/shared/config.h>

#include <algorithm>

// The last accepted option vote; it outlives the game context's rebuild at a map change.
static int64_t s_LastMapVote = 0;

// Told instead of a pass when the command of a vote on typed text is refused, as its caller has
// no level any more to run it at.
static const char *const VOTE_NOT_RUN_TEXT = "Vote not run: its caller left or logged out";

namespace
{
// Whole seconds from Now until Since + Seconds, each stamp divided on its own.
int SecondsLeft(int64_t Since, int Seconds, int64_t Now)
{
	// With 1000 units a second, Since 10900, Seconds 5 and Now 12100 this gives 15900 / 1000 -
	// 12100 / 1000 = 15 - 12 = 3.
	return (int)((Since + Seconds * time_freq()) / time_freq() - Now / time_freq());
}

// Text as one quoted console argument: a quote or backslash in it cannot end the argument,
// so nothing in it can start a statement of its own.
void QuoteArgument(char *pDst, int DstSize, const char *pText)
{
	int j = 0;
	// Two quotes and the terminator need three bytes. A smaller buffer gets an empty string
	// instead of a half-open quote.
	if(DstSize < 3)
	{
		if(DstSize > 0)
			pDst[0] = 0;
		return;
	}
	pDst[j++] = '"';
	for(const char *p = pText; *p; p++)
	{
		int Need = (*p == '"' || *p == '\\') ? 2 : 1;
		// An escaped character goes in whole or not at all, so a cut never leaves a lone backslash
		// before the closing quote. With DstSize 5 the text a"b stops at its quote, as 2 + 2 + 2 >
		// 5, and the result is "a" with its two quotes.
		if(j + Need + 2 > DstSize) // room for the closing quote and the terminator
			break;
		if(Need == 2)
			pDst[j++] = '\\';
		pDst[j++] = *p;
	}
	pDst[j++] = '"';
	pDst[j] = 0;
}
} // namespace

// A linear search that ignores case. The description is the key of an option, and ConAddVote
// refuses a second one that differs in case alone. The pointer is good until the list is rebuilt
// or cleared.
CGameContext::CVoteOptionServer *CGameContext::FindVoteOption(const char *pDescription)
{
	for(CVoteOptionServer *pOption = m_pVoteOptionFirst; pOption; pOption = pOption->m_pNext)
		if(str_comp_nocase(pOption->m_aDescription, pDescription) == 0)
			return pOption;
	return nullptr;
}

// True means that ClientID is in range, its player slot is filled and pAddr holds a non-empty
// address. Callers rely on this to use m_apPlayers[ClientID] without a null check of their own.
bool CGameContext::VoteTargetAddress(int ClientID, char *pAddr, int Size)
{
	pAddr[0] = 0;
	// a player that has not entered the game yet is a target too: its connection has an address
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || !m_apPlayers[ClientID])
		return false;
	Server()->GetClientAddr(ClientID, pAddr, Size);
	return pAddr[0] != 0;
}

// Builds the command that a passed kick vote runs. A ban names the address and so still applies
// after the target has left, while a kick names the client id, which is why
// AbortVoteKickOnDisconnect looks for the "kick " prefix. Without an address both forms are
// refused and pCmd stays empty.
bool CGameContext::KickVoteCommand(int ClientID, bool Ban, char *pCmd, int Size)
{
	pCmd[0] = 0;
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return false;
	char aAddr[VOTE_ADDR_LENGTH] = "";
	Server()->GetClientAddr(ClientID, aAddr, sizeof(aAddr));
	if(!aAddr[0])
		return false;
	if(Ban)
		str_format(pCmd, Size, "ban %s %d Banned by vote", aAddr, g_Config.m_SvVoteKickBantime);
	else
		str_format(pCmd, Size, "kick %d Kicked by vote", ClientID);
	return true;
}

// Does nothing while a vote runs or waits to be aborted, as m_VoteCloseTime is nonzero in both
// cases. The level and free-text flag get defaults here, so a caller that wants others must set
// them afterwards, as OnCallVote does.
void CGameContext::StartVote(const char *pDesc, const char *pCommand, const char *pReason)
{
	if(m_VoteCloseTime)
		return;

	// Clears a decision left from the last vote, or one set by ConVote while no vote was running.
	// Otherwise it would decide the new vote in its first tick.
	m_VoteEnforce = VOTE_ENFORCE_UNKNOWN;
	for(CPlayer *pPlayer : m_apPlayers)
	{
		if(pPlayer)
		{
			pPlayer->m_Vote = 0;
			pPlayer->m_VotePos = 0;
		}
	}

	m_VoteCloseTime = CClock::Now() + time_freq() * VOTE_TIME;
	str_copy(m_aVoteDescription, pDesc, sizeof(m_aVoteDescription));
	str_copy(m_aVoteCommand, pCommand, sizeof(m_aVoteCommand));
	str_copy(m_aVoteReason, pReason, sizeof(m_aVoteReason));
	m_VoteLevel = IConsole::ACCESS_LEVEL_CONFIG;
	m_VoteFreeText = false;
	SendVoteSet(-1);
	// Makes the next UpdateVote count from scratch, which also replaces the m_VoteWillPass of the
	// vote before.
	m_VoteUpdate = true;
}

void CGameContext::EndVote()
{
	// SendVoteSet chooses its content by this field, so it must be zero before the call for the
	// clients to get the empty vote.
	m_VoteCloseTime = 0;
	SendVoteSet(-1);
}

// Sends the state as it is now: the running vote with its remaining whole seconds, or zero time
// and empty texts when there is none. The texts are read from the members, so StartVote fills them
// before calling this.
void CGameContext::SendVoteSet(int ClientID)
{
	CNetMsg_Sv_VoteSet Msg;
	if(m_VoteCloseTime)
	{
		// an abort pending for the next tick has no time left
		int64_t Left = m_VoteCloseTime > 0 ? (m_VoteCloseTime - CClock::Now()) / time_freq() : 0;
		Msg.m_Timeout = (int)std::clamp<int64_t>(Left, 0, VOTE_TIME);
		Msg.m_pDescription = m_aVoteDescription;
		Msg.m_pReason = m_aVoteReason;
	}
	else
	{
		Msg.m_Timeout = 0;
		Msg.m_pDescription = "";
		Msg.m_pReason = "";
	}
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

void CGameContext::SendVoteStatus(int ClientID, int Total, int Yes, int No)
{
	CNetMsg_Sv_VoteStatus Msg;
	Msg.m_Yes = Yes;
	Msg.m_No = No;
	// Here m_Pass is the number of counted voters that have not chosen: with Total 10, Yes 4 and
	// No 3 it is 3.
	Msg.m_Pass = Total - (Yes + No);
	Msg.m_Total = Total;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

// Marks the vote with -1 instead of ending it here; the next UpdateVote announces the abort and
// closes it. The test reads the stored command, so an option whose command starts with one of
// these prefixes and names this id is aborted too.
void CGameContext::AbortVoteKickOnDisconnect(int ClientID)
{
	if(!m_VoteCloseTime)
		return;
	// A vote that names its target by client id (a kick, a move to the spectators) would act on
	// whoever takes the id next.
	static const char *const s_apByID[] = {"kick ", "set_team "};
	for(const char *pPrefix : s_apByID)
	{
		const int Len = str_length(pPrefix);
		// For "kick 5 Kicked by vote" the prefix is 5 characters long and the number parsed after
		// it is 5, so the vote is aborted when client 5 leaves.
		if(str_comp_num(m_aVoteCommand, pPrefix, Len) == 0 && str_toint(&m_aVoteCommand[Len]) == ClientID)
			m_VoteCloseTime = -1;
	}
}

// A vote is final: once m_Vote is nonzero, later messages are dropped until StartVote clears it. A
// zero vote is dropped as well, since zero stands for not having voted.
void CGameContext::OnVote(CNetMsg_Cl_Vote *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	// only a client in the game votes: a second connection of an address must not give it a
	// second vote
	if(!m_VoteCloseTime || !pPlayer || !Server()->ClientIngame(ClientID) || pPlayer->m_Vote != 0 || pMsg->m_Vote == 0)
		return;
	pPlayer->m_Vote = pMsg->m_Vote;
	// The running number records the order of casting, which UpdateVote uses to pick the earliest
	// vote of an address. The caller of the vote holds 1, so the next voter gets 2.
	pPlayer->m_VotePos = ++m_VotePos;
	m_VoteUpdate = true;
}

// Checks the right to call, lets the handler for the type fill in Call, then announces and starts
// the vote. The handlers tell the client why they refuse, except for a kick repeated too quickly;
// an unknown type is dropped without an answer.
void CGameContext::OnCallVote(CNetMsg_Cl_CallVote *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	if(!pPlayer || !Server()->ClientIngame(ClientID) || !MayCallVote(pPlayer, ClientID))
		return;

	CVoteCall Call;
	Call.m_pReason = pMsg->m_pReason[0] ? pMsg->m_pReason : "No reason given";
	Call.m_pName = Server()->ClientName(ClientID);
	Call.m_Clock = CClock::Now();
	bool Called = false;
	if(str_comp_nocase(pMsg->m_pType, "option") == 0)
		Called = CallOptionVote(pPlayer, ClientID, pMsg->m_pValue, &Call);
	else if(str_comp_nocase(pMsg->m_pType, "kick") == 0)
		Called = CallKickVote(pPlayer, ClientID, pMsg->m_pValue, &Call);
	else if(str_comp_nocase(pMsg->m_pType, "spectate") == 0)
		Called = CallSpectateVote(ClientID, pMsg->m_pValue, &Call);
	if(!Called || !Call.m_aCmd[0])
		return;

	SendChat(CHATTER_SERVER, CHAT_ALL, Call.m_aChatText);
	StartVote(Call.m_aDesc, Call.m_aCmd, Call.m_pReason);
	// These assignments must follow StartVote, which resets the level, the free-text flag and the
	// votes of the players. Made earlier, they would be lost, and with them the caller's own yes.
	m_VoteLevel = Call.m_Level;
	m_VoteFreeText = Call.m_FreeText;
	pPlayer->m_Vote = 1;
	pPlayer->m_VotePos = m_VotePos = 1;
	m_VoteCreator = ClientID;
	// Starts the caller's wait for the next call. UpdateVote sets it back to 0 if this vote passes
	// on the players' votes and its command runs.
	pPlayer->m_LastVoteCall = Server()->Tick();
}

// The checks that do not depend on the type of vote. As it refuses while a vote is open, the type
// handlers can write m_VoteKick without changing the rules of a running count.
bool CGameContext::MayCallVote(CPlayer *pPlayer, int ClientID)
{
	const int Now = Server()->Tick();
	const int TickSpeed = Server()->TickSpeed();

	if(RateLimited(&pPlayer->m_LastVoteTry, VOTE_ATTEMPT_DELAY, true, true))
		return false;

	if(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS && !g_Config.m_SvSpectatorVotes)
	{
		SendChatTarget(ClientID, "Spectators aren't allowed to start a vote.");
		return false;
	}
	if(m_VoteCloseTime)
	{
		SendChatTarget(ClientID, "Wait for current vote to end before calling a new one.");
		return false;
	}
	// Counted in ticks. With 50 ticks a second, a delay of 60 seconds, a last call at tick 1000
	// and Now 2510, 1000 + 3000 - 2510 = 1490 ticks are left, shown as 1490 / 50 + 1 = 30 seconds.
	// A last call of 0 means there is no wait.
	const int Timeleft = pPlayer->m_LastVoteCall + TickSpeed * VOTE_CALL_DELAY - Now;
	if(pPlayer->m_LastVoteCall && Timeleft > 0)
	{
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "You must wait %d seconds before making another vote", Timeleft / TickSpeed + 1);
		SendChatTarget(ClientID, aBuf);
		return false;
	}
	return true;
}

// A listed option wins over typed text: pValue is first looked up as a description, and is taken
// as a command only if nothing matches and the caller is an administrator.
bool CGameContext::CallOptionVote(CPlayer *pPlayer, int ClientID, const char *pValue, CVoteCall *pCall)
{
	char aBuf[256];
	CVoteOptionServer *pOption = FindVoteOption(pValue);
	if(pOption)
	{
		if(!Console()->LineIsValid(pOption->m_aCommand))
		{
			SendChatTarget(ClientID, "Invalid option");
			return false;
		}
		// The delay binds callers below administrator and commands that start with "sv_map ". The
		// space belongs to the seven compared characters, so a longer command name with the same
		// start does not match.
		if(pPlayer->m_Authed < IConsole::ACCESS_LEVEL_ADMIN && str_comp_num(pOption->m_aCommand, "sv_map ", 7) == 0 &&
			s_LastMapVote + time_freq() * g_Config.m_SvVoteMapDelay > pCall->m_Clock)
		{
			str_format(aBuf, sizeof(aBuf), "There's a %d second delay between map-votes,Please wait %d Second(s)",
				g_Config.m_SvVoteMapDelay, SecondsLeft(s_LastMapVote, g_Config.m_SvVoteMapDelay, pCall->m_Clock));
			SendChatTarget(ClientID, aBuf);
			return false;
		}
		str_format(pCall->m_aChatText, sizeof(pCall->m_aChatText), "'%s' called vote to change server option '%s' (%s)", pCall->m_pName, pOption->m_aDescription, pCall->m_pReason);
		str_copy(pCall->m_aDesc, pOption->m_aDescription, sizeof(pCall->m_aDesc));
		str_copy(pCall->m_aCmd, pOption->m_aCommand, sizeof(pCall->m_aCmd));
		// An option runs at the level stored when it was added, whatever the level of the player
		// who calls the vote.
		pCall->m_Level = pOption->m_Level;
	}
	else if(pPlayer->m_Authed >= IConsole::ACCESS_LEVEL_ADMIN)
	{
		// typed text runs at the caller's own level, never above it
		if(!Console()->LineIsValid(pValue))
		{
			SendChatTarget(ClientID, "Invalid option");
			return false;
		}
		str_format(pCall->m_aChatText, sizeof(pCall->m_aChatText), "'%s' called vote to change server option '%s'", pCall->m_pName, pValue);
		str_copy(pCall->m_aDesc, pValue, sizeof(pCall->m_aDesc));
		str_copy(pCall->m_aCmd, pValue, sizeof(pCall->m_aCmd));
		pCall->m_Level = pPlayer->m_Authed;
		// Makes VoteRunLevel look at the caller's level again when the vote is decided, so typed
		// text loses its rights when the caller logs out.
		pCall->m_FreeText = true;
	}
	else
	{
		str_format(aBuf, sizeof(aBuf), "'%s' isn't an option on this server", pValue);
		SendChatTarget(ClientID, aBuf);
		return false;
	}
	s_LastMapVote = pCall->m_Clock;
	// UpdateVote then counts players of other race teams too; a kick vote leaves them out.
	m_VoteKick = false;
	return true;
}

// Refuses in a fixed order: waiting time, server setting, number of players, target, rank and race
// team. The command is built before the last checks but reaches pCall after they have passed. Some
// refusals also stamp m_LastKickVote, so they start the waiting time as an accepted call does.
bool CGameContext::CallKickVote(CPlayer *pPlayer, int ClientID, const char *pValue, CVoteCall *pCall)
{
	char aBuf[256];
	const int64_t Clock = pCall->m_Clock;
	// Players with a level skip both waits, as does a player whose stamp is still 0. Within
	// VOTE_KICK_QUIET_DELAY of the stamp the call is dropped without a message, so quick repeats
	// do not fill the chat.
	if(pPlayer->m_Authed == 0 && pPlayer->m_LastKickVote)
	{
		if(pPlayer->m_LastKickVote + time_freq() * VOTE_KICK_QUIET_DELAY > Clock)
			return false;
		if(pPlayer->m_LastKickVote + time_freq() * g_Config.m_SvVoteKickDelay > Clock)
		{
			str_format(aBuf, sizeof(aBuf), "There's a %d second wait time between kick votes for each player please wait %d second(s)",
				g_Config.m_SvVoteKickDelay, SecondsLeft(pPlayer->m_LastKickVote, g_Config.m_SvVoteKickDelay, Clock));
			SendChatTarget(ClientID, aBuf);
			pPlayer->m_LastKickVote = Clock;
			return false;
		}
	}
	if(!g_Config.m_SvVoteKick && pPlayer->m_Authed < IConsole::ACCESS_LEVEL_ADMIN)
	{
		SendChatTarget(ClientID, "Server does not allow voting to kick players");
		pPlayer->m_LastKickVote = Clock;
		return false;
	}
	// Zero turns this check off. Spectators do not count towards the minimum, but the caller and
	// the target do if they are playing.
	if(g_Config.m_SvVoteKickMin)
	{
		int NumPlayers = 0;
		for(CPlayer *pOther : m_apPlayers)
			if(pOther && pOther->GetTeam() != CPlayer::TEAM_SPECTATORS)
				NumPlayers++;
		if(NumPlayers < g_Config.m_SvVoteKickMin)
		{
			str_format(aBuf, sizeof(aBuf), "Kick voting requires %d players on the server", g_Config.m_SvVoteKickMin);
			SendChatTarget(ClientID, aBuf);
			return false;
		}
	}

	const int KickID = str_toint(pValue);
	char aAddr[VOTE_ADDR_LENGTH];
	char aKickCmd[VOTE_CMD_LENGTH];
	// VoteTargetAddress must come first, since its success is what allows m_apPlayers[KickID] to
	// be used below.
	if(!VoteTargetAddress(KickID, aAddr, sizeof(aAddr)) || !KickVoteCommand(KickID, g_Config.m_SvVoteKickBantime != 0, aKickCmd, sizeof(aKickCmd)))
	{
		SendChatTarget(ClientID, "Invalid client id to kick");
		return false;
	}
	if(KickID == ClientID)
	{
		SendChatTarget(ClientID, "You cant kick yourself");
		return false;
	}
	CPlayer *pTarget = m_apPlayers[KickID];
	// A target with a level can be voted on only by a caller of a strictly higher one: level 1
	// against level 1 is refused, 2 against 1 goes on. The target is told of the refused attempt.
	if(pTarget->m_Authed > 0 && pTarget->m_Authed >= pPlayer->m_Authed)
	{
		SendChatTarget(ClientID, "You cant kick admins");
		pPlayer->m_LastKickVote = Clock;
		str_format(aBuf, sizeof(aBuf), "'%s' called for vote to kick you", pCall->m_pName);
		SendChatTarget(KickID, aBuf);
		return false;
	}
	CCharacter *pChr = GetPlayerChar(ClientID);
	CCharacter *pTargetChr = GetPlayerChar(KickID);
	// Compares the race teams only if both have a character. If either has none at the moment, the
	// vote is allowed.
	if(pChr && pTargetChr && pChr->Team() != pTargetChr->Team())
	{
		SendChatTarget(ClientID, "You can kick only your team member");
		pPlayer->m_LastKickVote = Clock;
		return false;
	}

	str_format(pCall->m_aChatText, sizeof(pCall->m_aChatText), "'%s' called for vote to kick '%s' (%s)", pCall->m_pName, Server()->ClientName(KickID), pCall->m_pReason);
	str_format(pCall->m_aDesc, sizeof(pCall->m_aDesc), "Kick '%s'", Server()->ClientName(KickID));
	str_copy(pCall->m_aCmd, aKickCmd, sizeof(pCall->m_aCmd));
	if(g_Config.m_SvVoteKickBantime)
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", pCall->m_aCmd);
	// Restricts the count in UpdateVote to the creator's race team, matching the check above.
	m_VoteKick = true;
	pPlayer->m_LastKickVote = Clock;
	return true;
}

bool CGameContext::CallSpectateVote(int ClientID, const char *pValue, CVoteCall *pCall)
{
	if(!g_Config.m_SvVoteSpectate)
	{
		SendChatTarget(ClientID, "Server does not allow voting to move players to spectators");
		return false;
	}
	const int SpectateID = str_toint(pValue);
	char aAddr[VOTE_ADDR_LENGTH];
	// The address check stands first because it also proves the player slot filled before GetTeam
	// is called on it.
	if(!VoteTargetAddress(SpectateID, aAddr, sizeof(aAddr)) || m_apPlayers[SpectateID]->GetTeam() == CPlayer::TEAM_SPECTATORS)
	{
		SendChatTarget(ClientID, "Invalid client id to move");
		return false;
	}
	if(SpectateID == ClientID)
	{
		SendChatTarget(ClientID, "You cant move yourself");
		return false;
	}
	str_format(pCall->m_aChatText, sizeof(pCall->m_aChatText), "'%s' called for vote to move '%s' to spectators (%s)", pCall->m_pName, Server()->ClientName(SpectateID), pCall->m_pReason);
	str_format(pCall->m_aDesc, sizeof(pCall->m_aDesc), "move '%s' to spectators", Server()->ClientName(SpectateID));
	// AbortVoteKickOnDisconnect recognises this vote by the text "set_team " and the id right
	// after it, so a change of the format must be made there as well.
	str_format(pCall->m_aCmd, sizeof(pCall->m_aCmd), "set_team %d -1", SpectateID);
	// every voter counts, as on an option
	m_VoteKick = false;
	return true;
}

// Gives the lowest of the levels that apply, so a forced pass cannot lift an option above its
// stored level. Typed text called by an administrator who has since logged out comes to level 0,
// and RunVoteCommand refuses it.
int CGameContext::VoteRunLevel(int Level)
{
	if(!m_VoteFreeText)
		return std::min(Level, m_VoteLevel);
	// typed text: the creator's level now, never more than when it called the vote
	CPlayer *pCreator = m_VoteCreator >= 0 && m_VoteCreator < MAX_CLIENTS ? m_apPlayers[m_VoteCreator] : nullptr;
	int CreatorLevel = pCreator ? pCreator->m_Authed : 0;
	return std::min({Level, m_VoteLevel, CreatorLevel});
}

// Returns false if the command was not run for lack of a level; the caller then has to announce
// that instead of a pass.
bool CGameContext::RunVoteCommand(int Level)
{
	char aCmd[VOTE_CMD_LENGTH];
	// The console gets a copy, so the line it is working on stays the same even if the command
	// leads to m_aVoteCommand being written.
	str_copy(aCmd, m_aVoteCommand, sizeof(aCmd));
	int RunLevel = VoteRunLevel(Level);
	if(RunLevel <= IConsole::ACCESS_LEVEL_USER)
	{
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "vote command not run: its caller has no level");
		return false;
	}
	Console()->ExecuteLine(aCmd, IConsole::CLIENT_SERVER, RunLevel, SendChatResponseAll, this);
	return true;
}

// Runs in steps: abort, recount if something changed, apply the time limit, then act on
// m_VoteEnforce. A vote that is still undecided at the end gets at most a status message.
void CGameContext::UpdateVote()
{
	if(!m_VoteCloseTime)
		return;

	if(m_VoteCloseTime == -1)
	{
		SendChat(CHATTER_SERVER, CHAT_ALL, "Vote aborted");
		EndVote();
		return;
	}

	// These stay 0 in a tick without a recount. They are read later only in the branch that
	// requires m_VoteUpdate, so the zeros are never sent as a result.
	int Total = 0, Yes = 0, No = 0;
	if(m_VoteUpdate)
	{
		// one vote per address: the earliest vote cast from it
		char aaAddr[MAX_CLIENTS][VOTE_ADDR_LENGTH] = {{0}};
		for(int i = 0; i < MAX_CLIENTS; i++)
			if(m_apPlayers[i])
				Server()->GetClientAddr(i, aaAddr[i], VOTE_ADDR_LENGTH);

		// Marks connections already merged into an earlier one with the same address, so that they
		// are not counted again as voters of their own.
		bool aVoteChecked[MAX_CLIENTS] = {false};
		CCharacter *pCreatorChr = GetPlayerChar(m_VoteCreator);
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			CPlayer *pPlayer = m_apPlayers[i];
			if(!pPlayer || (pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS && !g_Config.m_SvSpectatorVotes) || aVoteChecked[i])
				continue;
			// In a kick vote, a player whose character is in another race team than the creator's
			// is left out of the total. If either has no character, the player counts.
			if(m_VoteKick)
			{
				CCharacter *pChr = GetPlayerChar(i);
				if(pCreatorChr && pChr && pCreatorChr->Team() != pChr->Team())
					continue;
			}

			int ActVote = pPlayer->m_Vote;
			int ActVotePos = pPlayer->m_VotePos;
			// every connection has its address, so one that has not entered the game yet counts
			// with the players behind the same address (and cannot vote itself)
			for(int j = i + 1; aaAddr[i][0] && j < MAX_CLIENTS; j++)
			{
				if(!m_apPlayers[j] || aVoteChecked[j] || str_comp(aaAddr[j], aaAddr[i]) != 0)
					continue;
				aVoteChecked[j] = true;
				// Takes the other connection's vote if there is none yet or if it was cast
				// earlier. With no vote, yes at position 5 and no at position 3 behind one
				// address, the result goes from none to yes to no, and the address adds one to
				// Total and one to No.
				if(m_apPlayers[j]->m_Vote && (!ActVote || ActVotePos > m_apPlayers[j]->m_VotePos))
				{
					ActVote = m_apPlayers[j]->m_Vote;
					ActVotePos = m_apPlayers[j]->m_VotePos;
				}
			}

			Total++;
			if(ActVote > 0)
				Yes++;
			else if(ActVote < 0)
				No++;
		}

		// a decision already forced by an administrator stands
		double Percentage = g_Config.m_SvVoteYesPercentage;
		if(m_VoteEnforce == VOTE_ENFORCE_UNKNOWN)
		{
			// Decides early, once the outcome cannot change with the voters counted. At 25 percent
			// and Total 8 the limit is 8 / 4 = 2: three yes votes pass, and six no votes fail, as
			// 8 - 2 = 6 leaves at most two for yes. With Total 0 the second test holds (0 >= 0)
			// and the vote fails at once.
			if(Yes > Total / (100.0 / Percentage))
				m_VoteEnforce = VOTE_ENFORCE_YES;
			else if(No >= Total + Total / (-100.0 / Percentage))
				m_VoteEnforce = VOTE_ENFORCE_NO;
		}
		// Measured against the votes cast, not against Total. At 50 percent, 3 yes to 2 no passes
		// (3 > 2.5), while 3 to 3 or no votes at all does not. It is a member because the time
		// limit can run out in a tick without a recount.
		m_VoteWillPass = Yes > (Yes + No) / (100.0 / Percentage);
	}

	bool TimedOut = CClock::Now() > m_VoteCloseTime;
	// Without sv_vote_majority the votes cast decide when time is up. With it, a vote that has not
	// reached the limit over Total by then fails further down.
	if(TimedOut && !g_Config.m_SvVoteMajority && m_VoteEnforce == VOTE_ENFORCE_UNKNOWN)
		m_VoteEnforce = m_VoteWillPass ? VOTE_ENFORCE_YES : VOTE_ENFORCE_NO;

	if(m_VoteEnforce == VOTE_ENFORCE_YES)
	{
		// The vote still counts as open while its command runs, so a StartVote reached from the
		// command returns without effect and EndVote below cannot close a newer vote.
		const bool Ran = RunVoteCommand(IConsole::ACCESS_LEVEL_CONFIG);
		int Creator = m_VoteCreator;
		EndVote();
		if(!Ran)
			SendChat(CHATTER_SERVER, CHAT_ALL, VOTE_NOT_RUN_TEXT);
		else
		{
			SendChat(CHATTER_SERVER, CHAT_ALL, "Vote passed");
			// the creator of a passed vote may call the next one at once
			if(Creator >= 0 && Creator < MAX_CLIENTS && m_apPlayers[Creator])
				m_apPlayers[Creator]->m_LastVoteCall = 0;
		}
	}
	else if(m_VoteEnforce == VOTE_ENFORCE_YES_ADMIN)
	{
		const bool Ran = RunVoteCommand(IConsole::ACCESS_LEVEL_ADMIN);
		SendChat(CHATTER_SERVER, CHAT_ALL, Ran ? "Vote passed enforced by server administrator" : VOTE_NOT_RUN_TEXT);
		EndVote();
	}
	else if(m_VoteEnforce == VOTE_ENFORCE_NO_ADMIN)
	{
		EndVote();
		SendChat(CHATTER_SERVER, CHAT_ALL, "Vote failed enforced by server administrator");
	}
	else if(m_VoteEnforce == VOTE_ENFORCE_NO || (TimedOut && g_Config.m_SvVoteMajority))
	{
		EndVote();
		SendChat(CHATTER_SERVER, CHAT_ALL, "Vote failed");
	}
	else if(m_VoteUpdate)
	{
		// Cleared only when the vote stays open, so the status goes out once for each change and
		// not in each tick.
		m_VoteUpdate = false;
		SendVoteStatus(-1, Total, Yes, No);
	}
}

// Only records the decision; UpdateVote carries it out, and its recount leaves a forced value
// alone. An argument other than yes or no leaves m_VoteEnforce as it was.
void CGameContext::ConVote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	const char *pArg = pResult->GetString(0);
	if(str_comp_nocase(pArg, "yes") == 0)
		pSelf->m_VoteEnforce = VOTE_ENFORCE_YES_ADMIN;
	else if(str_comp_nocase(pArg, "no") == 0)
		pSelf->m_VoteEnforce = VOTE_ENFORCE_NO_ADMIN;
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "forcing vote %s", pArg);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
}

// Appends to the list and copies both texts into pHeap. The heap is a parameter so that
// ConRemoveVote can fill a new one while it reads from the old. m_NumVoteOptions is left to the
// caller, and a failed allocation leaves the list unchanged.
CGameContext::CVoteOptionServer *CGameContext::AllocVoteOption(CHeap *pHeap, const char *pDescription, const char *pCommand, int Level)
{
	int Len = str_length(pCommand);
	// Len leaves out the terminator, yet Len + 1 bytes are copied below. The missing byte comes
	// from m_aCommand inside the struct, so that array has to stay its last member.
	CVoteOptionServer *pOption = (CVoteOptionServer *)pHeap->Allocate(sizeof(CVoteOptionServer) + Len);
	if(!pOption)
		return nullptr;
	pOption->m_pNext = nullptr;
	pOption->m_pPrev = m_pVoteOptionLast;
	if(pOption->m_pPrev)
		pOption->m_pPrev->m_pNext = pOption;
	m_pVoteOptionLast = pOption;
	if(!m_pVoteOptionFirst)
		m_pVoteOptionFirst = pOption;
	str_copy(pOption->m_aDescription, pDescription, sizeof(pOption->m_aDescription));
	pOption->m_Level = Level;
	mem_copy(pOption->m_aCommand, pCommand, Len + 1);
	return pOption;
}

// A negative id is a call that comes from no client, such as the server's own console or
// configuration. Clients get their login level, held between user and administrator.
int CGameContext::CallerLevel(int ClientID)
{
	if(ClientID < 0)
		return IConsole::ACCESS_LEVEL_CONFIG;
	return std::clamp(Server()->IsAuthed(ClientID), (int)IConsole::ACCESS_LEVEL_USER, (int)IConsole::ACCESS_LEVEL_ADMIN);
}

void CGameContext::ConAddVote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	const char *pDescription = pResult->GetString(0);
	const char *pCommand = pResult->GetString(1);
	// room for a whole option command in the replies
	char aBuf[VOTE_CMD_LENGTH + VOTE_DESC_LENGTH + 32];

	if(pSelf->m_NumVoteOptions >= MAX_VOTE_OPTIONS)
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "maximum number of vote options reached");
		return;
	}
	// The length limit leaves room for the terminator, so the buffers of VOTE_CMD_LENGTH bytes
	// that commands are copied to before they run hold the whole line.
	if(!pSelf->Console()->LineIsValid(pCommand) || str_length(pCommand) >= VOTE_CMD_LENGTH)
	{
		str_format(aBuf, sizeof(aBuf), "skipped invalid command '%s'", pCommand);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}
	// Leading blanks go before the length and duplicate checks, so "  dm1" and "dm1" are the same
	// option.
	while(*pDescription == ' ' || *pDescription == '\t' || *pDescription == '\n' || *pDescription == '\r')
		pDescription++;
	if(!pDescription[0] || str_length(pDescription) >= VOTE_DESC_LENGTH)
	{
		str_format(aBuf, sizeof(aBuf), "skipped invalid option '%s'", pDescription);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}
	if(pSelf->FindVoteOption(pDescription))
	{
		str_format(aBuf, sizeof(aBuf), "option '%s' already exists", pDescription);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}

	// Created with the first option. ConClearVotes keeps the heap for reuse, and ConRemoveVote
	// replaces it.
	if(!pSelf->m_pVoteOptionHeap)
		pSelf->m_pVoteOptionHeap = new CHeap();
	CVoteOptionServer *pOption = pSelf->AllocVoteOption(pSelf->m_pVoteOptionHeap, pDescription, pCommand, pSelf->CallerLevel(ClientID));
	if(!pOption)
		return;
	pSelf->m_NumVoteOptions++;

	str_format(aBuf, sizeof(aBuf), "added option '%s' '%s'", pOption->m_aDescription, pOption->m_aCommand);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	CNetMsg_Sv_VoteOptionAdd Msg;
	Msg.m_pDescription = pOption->m_aDescription;
	pSelf->Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);
}

// Rebuilds the whole list without the removed entry, so pointers to any option held from before
// are invalid afterwards.
void CGameContext::ConRemoveVote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	const char *pDescription = pResult->GetString(0);
	// room for a whole option command in the replies
	char aBuf[VOTE_CMD_LENGTH + VOTE_DESC_LENGTH + 32];

	CVoteOptionServer *pRemoved = pSelf->FindVoteOption(pDescription);
	if(!pRemoved)
	{
		str_format(aBuf, sizeof(aBuf), "option '%s' does not exist", pDescription);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}

	CNetMsg_Sv_VoteOptionRemove Msg;
	// Sends the stored spelling, which may differ in case from the argument. The text lies in the
	// old heap, so the message and the reply must come before that heap is deleted.
	Msg.m_pDescription = pRemoved->m_aDescription;
	pSelf->Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);

	pSelf->m_NumVoteOptions--;
	str_format(aBuf, sizeof(aBuf), "removed option '%s' '%s'", pRemoved->m_aDescription, pRemoved->m_aCommand);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	// the storage keeps no removed entries: the others move to a fresh heap, in order
	CHeap *pOldHeap = pSelf->m_pVoteOptionHeap;
	CVoteOptionServer *pOld = pSelf->m_pVoteOptionFirst;
	CHeap *pNewHeap = new CHeap();
	// With both ends cleared, AllocVoteOption starts a separate list and never links a new entry
	// to an old one, which keeps the m_pNext chain that the loop follows intact.
	pSelf->m_pVoteOptionFirst = nullptr;
	pSelf->m_pVoteOptionLast = nullptr;
	for(; pOld; pOld = pOld->m_pNext)
		if(pOld != pRemoved)
			pSelf->AllocVoteOption(pNewHeap, pOld->m_aDescription, pOld->m_aCommand, pOld->m_Level);
	pSelf->m_pVoteOptionHeap = pNewHeap;
	delete pOldHeap;
}

void CGameContext::ConClearVotes(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "cleared votes");
	CNetMsg_Sv_VoteClearOptions Msg;
	pSelf->Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);
	if(pSelf->m_pVoteOptionHeap)
		pSelf->m_pVoteOptionHeap->Reset();
	// The entries lived in the heap just reset, so both ends and the count have to be cleared with
	// it, or a lookup would walk storage that is no longer theirs.
	pSelf->m_pVoteOptionFirst = nullptr;
	pSelf->m_pVoteOptionLast = nullptr;
	pSelf->m_NumVoteOptions = 0;
}

// Carries out the action at once, without a count; it neither starts a vote nor touches the fields
// of a running one itself. Values are checked much as in a called vote, but the waiting times, the
// minimum of players and the rank check do not apply.
void CGameContext::ConForceVote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	char aType[FORCE_VOTE_TEXT_LENGTH];
	char aValue[FORCE_VOTE_TEXT_LENGTH];
	char aReason[FORCE_VOTE_TEXT_LENGTH];
	str_copy(aType, pResult->GetString(0), sizeof(aType));
	str_copy(aValue, pResult->GetString(1), sizeof(aValue));
	str_copy(aReason, pResult->NumArguments() > 2 && pResult->GetString(2)[0] ? pResult->GetString(2) : "No reason given", sizeof(aReason));
	// the reason goes into the command line as one quoted argument
	char aQuotedReason[FORCE_VOTE_TEXT_LENGTH * 2 + 3];
	// The buffer fits the worst case, a reason made of quotes alone: if FORCE_VOTE_TEXT_LENGTH
	// were 100, 99 characters would take 198 bytes, plus two quotes and the terminator 201 of the
	// 203.
	QuoteArgument(aQuotedReason, sizeof(aQuotedReason), aReason);
	char aBuf[FORCE_VOTE_TEXT_LENGTH * 3];

	if(str_comp_nocase(aType, "option") == 0)
	{
		CVoteOptionServer *pOption = pSelf->FindVoteOption(aValue);
		if(!pOption)
		{
			str_format(aBuf, sizeof(aBuf), "'%s' isn't an option on this server", aValue);
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
			return;
		}
		char aChat[FORCE_VOTE_TEXT_LENGTH];
		str_format(aChat, sizeof(aChat), "admin forced server option '%s' (%s)", aValue, aReason);
		pSelf->SendChatTarget(-1, aChat);
		// the option may be removed by its own command: run a copy
		char aCmd[VOTE_CMD_LENGTH];
		str_copy(aCmd, pOption->m_aCommand, sizeof(aCmd));
		pSelf->Console()->ExecuteLine(aCmd, ClientID, IConsole::ACCESS_LEVEL_ADMIN, SendChatResponseAll, pSelf);
	}
	else if(str_comp_nocase(aType, "kick") == 0)
	{
		int KickID = str_toint(aValue);
		char aAddr[VOTE_ADDR_LENGTH];
		if(!pSelf->VoteTargetAddress(KickID, aAddr, sizeof(aAddr)))
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "Invalid client id to kick");
			return;
		}
		if(g_Config.m_SvVoteKickBantime)
			str_format(aBuf, sizeof(aBuf), "ban %s %d %s", aAddr, g_Config.m_SvVoteKickBantime, aQuotedReason);
		else
			str_format(aBuf, sizeof(aBuf), "kick %d %s", KickID, aQuotedReason);
		pSelf->Console()->ExecuteLine(aBuf, ClientID, IConsole::ACCESS_LEVEL_ADMIN, SendChatResponseAll, pSelf);
	}
	else if(str_comp_nocase(aType, "spectate") == 0)
	{
		int SpectateID = str_toint(aValue);
		char aAddr[VOTE_ADDR_LENGTH];
		// The order matters here too: GetTeam is reached only after VoteTargetAddress has found a
		// player in the slot.
		if(!pSelf->VoteTargetAddress(SpectateID, aAddr, sizeof(aAddr)) || pSelf->m_apPlayers[SpectateID]->GetTeam() == CPlayer::TEAM_SPECTATORS)
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "Invalid client id to move");
			return;
		}
		str_format(aBuf, sizeof(aBuf), "set_team %d -1", SpectateID);
		pSelf->Console()->ExecuteLine(aBuf, ClientID, IConsole::ACCESS_LEVEL_ADMIN, SendChatResponseAll, pSelf);
	}
}
