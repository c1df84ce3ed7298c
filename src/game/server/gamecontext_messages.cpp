/* The game messages of clients: chat lines, team and spectator choices, appearance, self-kill,
 * emoticons, the vote messages and the mod client's hello. */
#include "gamecontext.h"

#include <engine/server/server.h>
#include <engine/shared/config.h>

#include "entities/character.h"
#include "gamecontroller.h"
#include "player.h"
#include "score.h"
#include "teams.h"

namespace
{
enum
{
	SPECTATOR_MODE_DELAY = 3, // seconds between spectator-view changes
	EMOTE_SECONDS = 2, // how long an emoticon shows on the character's eyes
	// Must equal the number of description fields in the message, which the table below lists.
	VOTE_OPTIONS_PER_MSG = 15,
};

// The eye emote that each of the 16 emoticons puts on the character.
const int EMOTICON_EYES[NETPROTO_NUM_EMOTICONS] = {
	EMOTE_PAIN, EMOTE_SURPRISE, EMOTE_HAPPY, EMOTE_BLINK, EMOTE_BLINK, EMOTE_HAPPY, EMOTE_PAIN, EMOTE_SURPRISE,
	EMOTE_PAIN, EMOTE_ANGRY, EMOTE_ANGRY, EMOTE_ANGRY, EMOTE_BLINK, EMOTE_SURPRISE, EMOTE_HAPPY, EMOTE_SURPRISE};

// The description fields of one option list message, in wire order.
const char *CNetMsg_Sv_VoteOptionListAdd::*const VOTE_OPTION_FIELDS[VOTE_OPTIONS_PER_MSG] = {
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription0, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription1,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription2, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription3,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription4, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription5,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription6, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription7,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription8, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription9,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription10, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription11,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription12, &CNetMsg_Sv_VoteOptionListAdd::m_pDescription13,
	&CNetMsg_Sv_VoteOptionListAdd::m_pDescription14};
} // namespace

// Returns true when the action comes too soon after *pLastTick, where 0 means it has not happened
// yet. OnlyWithSpamProtection lifts the limit while sv_spamprotection is off. With Stamp false the
// caller must set the tick itself once the action really goes through, as OnSetTeam does.
bool CGameContext::RateLimited(int *pLastTick, int DelaySeconds, bool OnlyWithSpamProtection, bool Stamp)
{
	const int Now = Server()->Tick();
	const bool Checked = !OnlyWithSpamProtection || g_Config.m_SvSpamprotection;
	// At 50 ticks per second and a delay of 3, an action at tick 1000 blocks the next until tick
	// 1150, which passes.
	if(Checked && *pLastTick && *pLastTick + Server()->TickSpeed() * DelaySeconds > Now)
		return true;
	if(Stamp)
		*pLastTick = Now;
	return false;
}

// Sends the option list in batches of 15: 32 options give messages of 15, 15 and 2. An empty list
// sends nothing. Options are added to what the client has, so OnStartInfo sends a clear message
// first.
void CGameContext::SendVoteOptions(int ClientID)
{
	CNetMsg_Sv_VoteOptionListAdd Msg;
	int Num = 0;
	for(CVoteOptionServer *pOption = m_pVoteOptionFirst; pOption; pOption = pOption->m_pNext)
	{
		// The message only borrows the description pointers; it is packed before the loop moves on
		// to the next batch.
		Msg.*VOTE_OPTION_FIELDS[Num++] = pOption->m_aDescription;
		// Sending on a full batch or on the last option covers both cases in one place, so 30
		// options make exactly two messages and no empty third.
		if(Num == VOTE_OPTIONS_PER_MSG || !pOption->m_pNext)
		{
			Msg.m_NumOptions = Num;
			// A short last batch gets empty strings in its remaining fields, which would otherwise
			// still hold the previous batch's pointers or none at all.
			for(int i = Num; i < VOTE_OPTIONS_PER_MSG; i++)
				Msg.*VOTE_OPTION_FIELDS[i] = "";
			Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
			Num = 0;
		}
	}
}

void CGameContext::OnSay(const CNetMsg_Cl_Say *pMsg, int ClientID)
{
	// a client that has not entered the game has no player anyone sees: nothing it says is
	// passed on, so a second connection of a muted address cannot talk past the mute either
	if(!Server()->ClientIngame(ClientID))
		return;
	CPlayer *pPlayer = m_apPlayers[ClientID];
	int Team = CHAT_ALL;
	// The sender only asks for team chat; which audience that means is decided here from the
	// player's current state, spectators or own game team.
	if(pMsg->m_Team)
		Team = pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS ? CHAT_SPEC : Teams()->m_Core.Team(ClientID);

	// Overlong lines are refused whole rather than cut, and the limit counts bytes. The copy below
	// therefore fits its buffer with the terminator.
	if(str_length(pMsg->m_pMessage) > MAX_CHAT_LENGTH)
	{
		SendChatTarget(ClientID, "Your Message is too long");
		return;
	}

	char aLine[MAX_CHAT_LENGTH + 1];
	str_copy(aLine, pMsg->m_pMessage, sizeof(aLine));
	for(char *p = aLine; *p; p++)
	{
		// Control characters such as tabs and line breaks become spaces, which keeps a message to
		// one line in chat and console. The test for values above 0 leaves the bytes of multi-byte
		// UTF-8 characters alone where char is signed.
		if(*p > 0 && *p < 32)
			*p = ' ';
	}

	if(aLine[0] == '/')
	{
		// a chat command runs at the client's remote-console level; replies come back as chat
		CChatResponseTarget Target = {this, ClientID};
		// Commands do not pass through SendChat, so spam protection does not count them unless the
		// command itself calls it, as ConMe does. Target lives on this stack frame, so replies can
		// use it only while ExecuteLine runs.
		Console()->ExecuteLine(aLine + 1, ClientID, Server()->IsAuthed(ClientID), SendChatResponse, &Target);
		Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "chat", aLine);
		return;
	}
	// The client is given twice: as the speaker and as the one whose spam protection applies.
	SendChat(ClientID, Team, aLine, ClientID);
}

void CGameContext::OnSetTeam(const CNetMsg_Cl_SetTeam *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	if(m_World.m_Paused || pMsg->m_Team == pPlayer->GetTeam())
		return;
	// Only tests the delay. The tick is stamped further down, after the remaining checks, so a
	// refused change does not make the player wait.
	if(RateLimited(&pPlayer->m_LastSetTeam, g_Config.m_SvTeamChangeDelay, true, false))
		return;

	if(!m_pController->CanJoinTeam(pMsg->m_Team, ClientID))
	{
		SendPlayerSlotsFull(ClientID);
		return;
	}
	if(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS && pPlayer->m_IsPaused)
	{
		SendChatTarget(ClientID, "Use /pause first then you can kill");
		return;
	}

	pPlayer->m_LastSetTeam = Server()->Tick();
	// The vote is marked for an update only when a player enters or leaves the spectators, not on
	// other team changes.
	if(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS || pMsg->m_Team == CPlayer::TEAM_SPECTATORS)
		m_VoteUpdate = true;
	pPlayer->SetTeam(pMsg->m_Team);
}

void CGameContext::SendPlayerSlotsFull(int ClientID)
{
	char aBuf[128];
	// With 64 client slots of which 4 are for spectators, the message says 60.
	str_format(aBuf, sizeof(aBuf), "Only %d active players are allowed", g_Config.m_SvMaxClients - g_Config.m_SvSpectatorSlots);
	SendBroadcast(aBuf, ClientID);
}

void CGameContext::OnSetSpectatorMode(const CNetMsg_Cl_SetSpectatorMode *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	// Choosing oneself or the player already being watched is dropped before the rate limit, so it
	// does not start the delay. An invalid target below does, as the tick is stamped by then.
	if(m_World.m_Paused || pPlayer->GetTeam() != CPlayer::TEAM_SPECTATORS || pPlayer->m_SpectatorID == pMsg->m_SpectatorID ||
		ClientID == pMsg->m_SpectatorID)
		return;
	if(RateLimited(&pPlayer->m_LastSetSpectatorMode, SPECTATOR_MODE_DELAY, true, true))
		return;

	// -1 stands for no particular player, so there is no target to look up. Any other id must
	// belong to a player who is not spectating.
	if(pMsg->m_SpectatorID != -1)
	{
		CPlayer *pTarget = m_apPlayers[pMsg->m_SpectatorID];
		if(!pTarget || pTarget->GetTeam() == CPlayer::TEAM_SPECTATORS)
		{
			SendChatTarget(ClientID, "Invalid spectator id used");
			return;
		}
	}
	pPlayer->m_SpectatorID = pMsg->m_SpectatorID;
}

// Shared by the first info and later changes. The name is left to the callers because OnChangeInfo
// has to compare and announce it, while OnStartInfo sets it silently.
void CGameContext::ApplyClientInfo(CPlayer *pPlayer, int ClientID, const char *pClan, int Country, const char *pSkin, int UseCustomColor, int ColorBody, int ColorFeet)
{
	Server()->SetClientClan(ClientID, pClan);
	Server()->SetClientCountry(ClientID, Country);
	str_copy(pPlayer->m_aSkinName, pSkin, sizeof(pPlayer->m_aSkinName));
	pPlayer->m_UseCustomColor = UseCustomColor;
	pPlayer->m_ColorBody = ColorBody;
	pPlayer->m_ColorFeet = ColorFeet;
}

void CGameContext::OnStartInfo(const CNetMsg_Cl_StartInfo *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	// m_IsReady makes this a one-time step; later changes have to come through OnChangeInfo with
	// its delay and announcement.
	if(pPlayer->m_IsReady)
		return;
	// Stamped here so that the delay for the first OnChangeInfo counts from joining.
	pPlayer->m_LastChangeInfo = Server()->Tick();

	Server()->SetClientName(ClientID, pMsg->m_pName);
	ApplyClientInfo(pPlayer, ClientID, pMsg->m_pClan, pMsg->m_Country, pMsg->m_pSkin, pMsg->m_UseCustomColor, pMsg->m_ColorBody, pMsg->m_ColorFeet);

	CNetMsg_Sv_VoteClearOptions ClearMsg;
	Server()->SendPackMsg(&ClearMsg, IServer::MSGFLAG_VITAL, ClientID);
	SendVoteOptions(ClientID);

	SendTuningParams(ClientID);

	// The client is told it may enter only after the vote options and tuning have been queued. The
	// flush flag sends the message out at once.
	pPlayer->m_IsReady = true;
	CNetMsg_Sv_ReadyToEnter ReadyMsg;
	Server()->SendPackMsg(&ReadyMsg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_FLUSH, ClientID);
}

void CGameContext::OnChangeInfo(const CNetMsg_Cl_ChangeInfo *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	if(RateLimited(&pPlayer->m_LastChangeInfo, g_Config.m_SvInfoChangeDelay, true, true))
		return;

	char aOldName[CServer::MAX_NAME_LENGTH];
	// Copied before SetClientName so that both names are at hand afterwards. The comparison uses
	// the name the server now reports, not the requested one, so a request that leaves the name as
	// it was announces nothing.
	str_copy(aOldName, Server()->ClientName(ClientID), sizeof(aOldName));
	Server()->SetClientName(ClientID, pMsg->m_pName);
	if(str_comp(aOldName, Server()->ClientName(ClientID)) != 0)
	{
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "'%s' changed name to '%s'", aOldName, Server()->ClientName(ClientID));
		SendChat(CHATTER_SERVER, CHAT_ALL, aBuf);
	}
	ApplyClientInfo(pPlayer, ClientID, pMsg->m_pClan, pMsg->m_Country, pMsg->m_pSkin, pMsg->m_UseCustomColor, pMsg->m_ColorBody, pMsg->m_ColorFeet);
}

void CGameContext::OnKill(int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	if(m_World.m_Paused)
		return;
	// The creator of a running vote may not kill their living character while in a team other than
	// TEAM_FLOCK. This comes before the rate limit, so the refusal does not start the kill delay.
	if(m_VoteCloseTime && m_VoteCreator == ClientID && GetPlayerChar(ClientID) && Teams()->m_Core.Team(ClientID) != TEAM_FLOCK)
	{
		SendChatTarget(ClientID, "You are running a vote please try again after the vote is done!");
		return;
	}
	// The third argument is false, so the kill delay holds even with spam protection switched off.
	if(RateLimited(&pPlayer->m_LastKill, g_Config.m_SvKillDelay, false, true))
		return;
	pPlayer->KillCharacter(WEAPON_SELF);
}

void CGameContext::OnEmoticon(const CNetMsg_Cl_Emoticon *pMsg, int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	if(m_World.m_Paused)
		return;
	if(RateLimited(&pPlayer->m_LastEmote, g_Config.m_SvEmoticonDelay, true, true))
		return;

	SendEmoticon(ClientID, pMsg->m_Emoticon);
	// The emoticon has already been sent, so a player without a character can still show one; only
	// the eyes need a character. At 50 ticks per second they keep the emote for 100 ticks.
	CCharacter *pChr = GetPlayerChar(ClientID);
	if(pChr && g_Config.m_SvEmotionalZibs && pChr->m_EyeEmotesEnabled)
		pChr->SetEmote(EMOTICON_EYES[pMsg->m_Emoticon], Server()->Tick() + EMOTE_SECONDS * Server()->TickSpeed());
}

void CGameContext::OnIsVortrun(int ClientID)
{
	CPlayer *pPlayer = m_apPlayers[ClientID];
	// Answered once per player: each answer sends everyone the sender's time, so a repeated
	// hello would flood the others. The player is made anew at every map change, and so the
	// hello of the new map is answered again.
	if(pPlayer->m_IsUsingVortrunClient)
		return;
	pPlayer->m_IsUsingVortrunClient = true;

	char aBuf[64];
	str_format(aBuf, sizeof(aBuf), "%d use Vortrun Client", ClientID);
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Vortrun", aBuf);

	Teams()->SendTeamsState(ClientID);
	SendRecord(ClientID);

	// With hidden scores the client still gets the team state and its record, but no times are
	// exchanged in either direction.
	if(g_Config.m_SvHideScore)
		return;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(!m_apPlayers[i])
			continue;
		const float Time = Score()->PlayerData(i)->m_CurrentTime;
		if(Time > 0)
		{
			CNetMsg_Sv_PlayerTime Msg;
			// Times travel as whole hundredths of a second: 61.5 becomes 6150. Players without a
			// time above 0 are left out.
			Msg.m_Time = (int)(Time * 100.0f);
			Msg.m_ClientID = i;
			Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
		}
	}
	// The loop told the new client about the others; this tells the others about the new client,
	// so that earlier clients need not ask again.
	const float OwnTime = Score()->PlayerData(ClientID)->m_CurrentTime;
	if(OwnTime > 0)
	{
		CNetMsg_Sv_PlayerTime Msg;
		Msg.m_Time = (int)(OwnTime * 100.0f);
		Msg.m_ClientID = ClientID;
		Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);
	}
}

// The handlers index m_apPlayers and use the result without testing it, so the check at the top is
// what they all depend on. A new handler should be reached only through here.
void CGameContext::OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID)
{
	// game messages come from ready and in-game clients, which always have a player
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || !m_apPlayers[ClientID])
		return;

	void *pRawMsg = m_NetObjHandler.SecureUnpackMsg(MsgID, pUnpacker);
	if(!pRawMsg)
	{
		char aBuf[256];
		// FailedMsgOn may give null, which must not reach a "%s", hence the empty string.
		const char *pFailedOn = m_NetObjHandler.FailedMsgOn();
		str_format(aBuf, sizeof(aBuf), "dropped weird message '%s' (%d), failed on '%s'", m_NetObjHandler.GetMsgName(MsgID), MsgID, pFailedOn ? pFailedOn : "");
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "server", aBuf);
		return;
	}

	// The id decides which struct the unpacked data is read as, so each case must cast to the type
	// of its own message. Ids without a case are ignored.
	switch(MsgID)
	{
	case NETMSGTYPE_CL_SAY: OnSay((CNetMsg_Cl_Say *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_SETTEAM: OnSetTeam((CNetMsg_Cl_SetTeam *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_SETSPECTATORMODE: OnSetSpectatorMode((CNetMsg_Cl_SetSpectatorMode *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_STARTINFO: OnStartInfo((CNetMsg_Cl_StartInfo *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_CHANGEINFO: OnChangeInfo((CNetMsg_Cl_ChangeInfo *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_KILL: OnKill(ClientID); break;
	case NETMSGTYPE_CL_EMOTICON: OnEmoticon((CNetMsg_Cl_Emoticon *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_VOTE: OnVote((CNetMsg_Cl_Vote *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_CALLVOTE: OnCallVote((CNetMsg_Cl_CallVote *)pRawMsg, ClientID); break;
	case NETMSGTYPE_CL_ISVORTRUN: OnIsVortrun(ClientID); break;
	}
}
