/* Chat: the one sender of every chat line, spam protection, address mutes and their commands,
 * the console-reply callbacks that turn command output into chat, "/me" and the motd chain. */
#include "gamecontext.h"

#include <engine/clock.h>
#include <engine/shared/config.h>

#include "gamecontroller.h"
#include "player.h"
#include "teams.h"

namespace
{
enum
{
	// Size in bytes with the terminator, so SendChat passes on at most 255 bytes of text.
	CHAT_LINE_SIZE = 256,
	// Larger than a chat line because the quoted name goes in front of the text; SendChat still
	// cuts the result to CHAT_LINE_SIZE.
	ME_LINE_SIZE = 280,
	MUTE_MIN_SECONDS = 1,
	MUTE_MAX_SECONDS = 86400,
};

// net_addr_comp returns 0 for equal addresses, so this is true for a NETADDR that nothing filled
// in after mem_zero.
bool AddrIsEmpty(const NETADDR &Addr)
{
	NETADDR Empty;
	mem_zero(&Empty, sizeof(Empty));
	return net_addr_comp(&Addr, &Empty) == 0;
}

// A client's address as mutes hold it: without the port, so that reconnecting from another
// port keeps the mute. Every connection has one, in the game or not; empty for a free slot.
NETADDR MuteAddr(IServer *pServer, int ClientID)
{
	NETADDR Addr;
	mem_zero(&Addr, sizeof(Addr));
	pServer->GetClientAddr(ClientID, &Addr);
	Addr.port = 0;
	return Addr;
}

// Both console commands pass their seconds through here: 0 or -5 becomes 1, 100000 becomes 86400.
// Mutes set by spam protection take their length straight from the config instead.
int ClampMuteSeconds(int Seconds)
{
	return Seconds < MUTE_MIN_SECONDS ? MUTE_MIN_SECONDS : (Seconds > MUTE_MAX_SECONDS ? MUTE_MAX_SECONDS : Seconds);
}

// The text of a console reply: a line "[origin]: text" gives the text, any other line itself.
const char *ReplyText(const char *pLine)
{
	if(pLine[0] != '[')
		return pLine;
	// The first colon after the bracket ends the origin. With "[mutes]: Active mutes:" the result
	// starts at "Active", and the later colon stays in the text. A bracketed line without a colon,
	// or with nothing after it, gives an empty string.
	const char *pColon = str_find(pLine + 1, ":");
	if(!pColon || !pColon[1])
		return "";
	// Steps over the colon and the one character after it. The check above made sure that
	// character is not the terminator, so the result is at worst an empty string.
	return pColon + 2;
}
} // namespace

// Goes straight to the network layer: no spam check, no console line and no cut to CHAT_LINE_SIZE.
// ProcessSpamProtection relies on this to answer a client without checking it again.
void CGameContext::SendChatTarget(int To, const char *pText)
{
	CNetMsg_Sv_Chat Msg;
	Msg.m_Team = 0;
	Msg.m_ClientID = CHATTER_SERVER;
	Msg.m_pMessage = pText;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, To);
}

// Team is CHAT_ALL, CHAT_SPEC or the number of a game team. SpamProtectionClientID is the client
// whose chat allowance the line uses up; it is separate from the chatter because "/me" speaks as
// CHATTER_ME but must still count against its sender.
void CGameContext::SendChat(int ChatterClientID, int Team, const char *pText, int SpamProtectionClientID)
{
	// Checked before anything is logged or sent, so a refused line reaches neither the console nor
	// a demo; its sender alone gets the text back.
	if(SpamProtectionClientID >= 0 && SpamProtectionClientID < MAX_CLIENTS && ProcessSpamProtection(SpamProtectionClientID))
	{
		SendChatTarget(SpamProtectionClientID, "Muted text:");
		SendChatTarget(SpamProtectionClientID, pText);
		return;
	}

	char aText[CHAT_LINE_SIZE];
	str_copy(aText, pText, sizeof(aText));

	char aBuf[CHAT_LINE_SIZE];
	if(ChatterClientID >= 0 && ChatterClientID < MAX_CLIENTS)
		str_format(aBuf, sizeof(aBuf), "%d:%d:%s: %s", ChatterClientID, Team, Server()->ClientName(ChatterClientID), aText);
	else if(ChatterClientID == CHATTER_ME)
	{
		// The marker goes into the text itself, and the message then leaves as a server line,
		// since CHATTER_ME is only meaningful inside this method. The four added characters count
		// towards the size: a text of 255 bytes keeps its first 251.
		str_format(aBuf, sizeof(aBuf), "### %s", aText);
		str_copy(aText, aBuf, sizeof(aText));
		ChatterClientID = CHATTER_SERVER;
	}
	else
		str_format(aBuf, sizeof(aBuf), "*** %s", aText);
	Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "chat", aBuf);

	CNetMsg_Sv_Chat Msg;
	Msg.m_ClientID = ChatterClientID;
	Msg.m_pMessage = aText;
	if(Team == CHAT_ALL)
	{
		Msg.m_Team = 0;
		Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);
		return;
	}

	Msg.m_Team = 1;
	// only a running demo records this copy
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_NOSEND, -1);

	CGameTeams *pTeams = Teams();
	// The demo already has its copy, so each of these is sent with NORECORD; otherwise the demo
	// would hold the line once per receiver. A game team's line skips members who are spectating,
	// who are reached through CHAT_SPEC instead.
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		CPlayer *pPlayer = m_apPlayers[i];
		if(!pPlayer)
			continue;
		bool Receives;
		if(Team == CHAT_SPEC)
			Receives = pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS;
		else
			Receives = pTeams && pTeams->m_Core.Team(i) == Team && pPlayer->GetTeam() != CPlayer::TEAM_SPECTATORS;
		if(Receives)
			Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_NORECORD, i);
	}
}

void CGameContext::SendBroadcast(const char *pText, int ClientID)
{
	CNetMsg_Sv_Broadcast Msg;
	Msg.m_pMessage = pText;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

// Returns 1 when the line must be dropped. Three checks run in order: time since the last line, an
// address mute, then the chat score. A call that passes also adds to the score, so it must be made
// once per line.
int CGameContext::ProcessSpamProtection(int ClientID)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || !m_apPlayers[ClientID])
		return 0;
	CPlayer *pPlayer = m_apPlayers[ClientID];
	const int Now = Server()->Tick();

	// An m_LastChat of 0 means no line yet. At 50 ticks per second and a delay of 1, a line at
	// tick 500 blocks further ones up to tick 549, and tick 550 passes. Lines refused here do not
	// move the stamp, so the wait is not prolonged.
	if(g_Config.m_SvSpamprotection && pPlayer->m_LastChat && pPlayer->m_LastChat + Server()->TickSpeed() * g_Config.m_SvChatDelay > Now)
		return 1;
	pPlayer->m_LastChat = Now;

	const NETADDR Addr = MuteAddr(Server(), ClientID);
	const bool HasAddr = !AddrIsEmpty(Addr);
	if(HasAddr)
	{
		int Muted = 0;
		const int64_t Clock = CClock::Now();
		for(int i = 0; i < m_NumMutes && !Muted; i++)
		{
			if(net_addr_comp(&Addr, &m_aMutes[i].m_Addr) == 0)
				Muted = m_aMutes[i].SecondsLeft(Clock);
		}
		if(Muted > 0)
		{
			char aBuf[128];
			str_format(aBuf, sizeof(aBuf), "You are not permitted to talk for the next %d seconds.", Muted);
			SendChatTarget(ClientID, aBuf);
			return 1;
		}
	}

	// The line that crosses the threshold is itself dropped. With a penalty of 250 and a threshold
	// of 1000, and no decrease in between, four lines reach 1000 and pass; the fifth makes 1250
	// and mutes. The score then restarts at 0.
	pPlayer->m_ChatScore += g_Config.m_SvChatPenalty;
	if(pPlayer->m_ChatScore > g_Config.m_SvChatThreshold)
	{
		if(HasAddr)
			Mute(nullptr, &Addr, g_Config.m_SvSpamMuteDuration, Server()->ClientName(ClientID));
		pPlayer->m_ChatScore = 0;
		return 1;
	}
	return 0;
}

// Adds a mute or resets the expiry of an existing one, which can also shorten it, and announces it
// to everybody. The mute belongs to the address, so it covers each client sharing it. pResult is
// null when spam protection calls, and a full list then goes unreported.
void CGameContext::Mute(IConsole::IResult *pResult, const NETADDR *pAddr, int Secs, const char *pDisplayName)
{
	NETADDR Addr = *pAddr;
	Addr.port = 0;
	// The expiry is kept in clock units, hence the factor time_freq(); CClock::Now() is also what
	// the remaining seconds are worked out from.
	const int64_t Expire = CClock::Now() + Secs * time_freq();

	bool Found = false;
	for(int i = 0; i < m_NumMutes; i++)
	{
		if(net_addr_comp(&m_aMutes[i].m_Addr, &Addr) == 0)
		{
			m_aMutes[i].m_Expire = Expire;
			Found = true;
		}
	}
	if(!Found)
	{
		if(m_NumMutes == MAX_MUTES)
		{
			if(pResult)
				pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", "mute array is full");
			return;
		}
		m_aMutes[m_NumMutes].m_Addr = Addr;
		m_aMutes[m_NumMutes].m_Expire = Expire;
		m_NumMutes++;
	}

	char aBuf[128];
	str_format(aBuf, sizeof(aBuf), "'%s' has been muted for %d seconds.", pDisplayName, Secs);
	SendChat(CHATTER_SERVER, CHAT_ALL, aBuf);
}

// pUser is the CChatResponseTarget that OnSay sets up for one command, naming the client who gets
// the replies. The static flag drops any line that arrives while another is being passed on.
void CGameContext::SendChatResponse(const char *pLine, void *pUser)
{
	static bool s_Running = false;
	if(s_Running)
		return;
	s_Running = true;
	CChatResponseTarget *pTarget = static_cast<CChatResponseTarget *>(pUser);
	pTarget->m_pGameServer->SendChatTarget(pTarget->m_ClientID, ReplyText(pLine));
	s_Running = false;
}

void CGameContext::SendChatResponseAll(const char *pLine, void *pUser)
{
	// SendChat prints its line to the console. If that print came back to this callback it would
	// send again without end, so a nested line is dropped.
	static bool s_Running = false;
	if(s_Running)
		return;
	s_Running = true;
	static_cast<CGameContext *>(pUser)->SendChat(CHATTER_SERVER, CHAT_ALL, ReplyText(pLine));
	s_Running = false;
}

void CGameContext::ConchainSpecialMotdupdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData)
{
	// The wrapped command runs first so that m_SvMotd already holds the new text below. Without
	// arguments the command sets nothing, and no message goes out.
	pfnCallback(pResult, pCallbackUserData, -1);
	if(pResult->NumArguments())
	{
		CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
		CNetMsg_Sv_Motd Msg;
		Msg.m_pMessage = g_Config.m_SvMotd;
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			if(pSelf->m_apPlayers[i])
				pSelf->Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, i);
		}
	}
}

void CGameContext::ConMute(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pUserData;
	(void)ClientID;
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", "Use either 'muteid <client_id> <seconds>' or 'muteip <ip> <seconds>'");
}

void CGameContext::ConMuteID(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	const int Victim = pResult->GetVictim();
	// every connected client has its connection's address, in the game or not
	const NETADDR Addr = MuteAddr(pSelf->Server(), Victim);
	if(Victim < 0 || Victim >= MAX_CLIENTS || AddrIsEmpty(Addr))
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", "Invalid client id to mute");
		return;
	}
	// The victim is fetched through GetVictim and is not among the numbered arguments, so the
	// seconds are argument 0 here but argument 1 in ConMuteIP.
	pSelf->Mute(pResult, &Addr, ClampMuteSeconds(pResult->GetInteger(0)), pSelf->Server()->ClientName(Victim));
}

void CGameContext::ConMuteIP(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	NETADDR Addr;
	mem_zero(&Addr, sizeof(Addr));
	if(net_addr_from_str(&Addr, pResult->GetString(0)) != 0)
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", "Invalid network address to mute");
		return;
	}
	pSelf->Mute(pResult, &Addr, ClampMuteSeconds(pResult->GetInteger(1)), pResult->GetString(0));
}

void CGameContext::ConUnmute(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	// The index is the number ConMutes prints in front of an entry; one outside the list is
	// ignored without a reply.
	const int Index = pResult->GetVictim();
	if(Index < 0 || Index >= pSelf->m_NumMutes)
		return;

	// The address is turned into text before the entry is overwritten, as the reply still needs
	// it.
	char aAddr[64];
	net_addr_str(&pSelf->m_aMutes[Index].m_Addr, aAddr, sizeof(aAddr));
	pSelf->m_NumMutes--;
	// The last entry fills the gap, so the order changes: of entries 0 to 3, unmuting 1 moves
	// entry 3 to index 1. Numbers from an earlier listing may then name another mute.
	pSelf->m_aMutes[Index] = pSelf->m_aMutes[pSelf->m_NumMutes];

	char aBuf[128];
	str_format(aBuf, sizeof(aBuf), "Unmuted %s", aAddr);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", aBuf);
}

void CGameContext::ConMutes(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", "Active mutes:");
	const int64_t Clock = CClock::Now();
	for(int i = 0; i < pSelf->m_NumMutes; i++)
	{
		char aAddr[64];
		net_addr_str(&pSelf->m_aMutes[i].m_Addr, aAddr, sizeof(aAddr));
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "%d: \"%s\", %d seconds left", i, aAddr, pSelf->m_aMutes[i].SecondsLeft(Clock));
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mutes", aBuf);
	}
}

void CGameContext::ConMe(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	// a client that is not in the game has no player anyone sees, so nothing to say as: this
	// also keeps a second connection of a muted address from talking through the console
	if(ClientID >= 0 && !pSelf->Server()->ClientIngame(ClientID))
		return;
	if(!g_Config.m_SvSlashMe)
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "info", "/me is disabled on this server, admin can enable it by using sv_slash_me");
		return;
	}
	char aBuf[ME_LINE_SIZE];
	str_format(aBuf, sizeof(aBuf), "'%s' %s", pSelf->Server()->ClientName(ClientID), pResult->GetString(0));
	// Passing ClientID as the last argument puts "/me" under the same delay, mute and score as
	// ordinary chat.
	pSelf->SendChat(CHATTER_ME, CHAT_ALL, aBuf, ClientID);
}
