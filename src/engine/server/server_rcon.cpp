/* The remote console: logins and levels, its output paths, the console's victim callbacks, the
 * server's own commands and the bans the server issues. */
#include "server.h"

#include <engine/message.h>
#include <engine/shared/config.h>
#include <engine/shared/console.h>

#include <cstdlib>
#include <vector>

// ConBan turns minutes into seconds in an int: the limit of 525600 minutes gives 31536000 seconds,
// which a 32-bit int holds with plenty of room.
enum
{
	// A year. Longer timed bans are refused (0 bans for life), which keeps the expiry far from
	// overflowing.
	MAX_BAN_MINUTES = 60 * 24 * 365,
};

// Commands whose arguments are passwords: the logins and every secret setting.
static bool CarriesPassword(const char *pCommand)
{
	return str_comp_nocase(pCommand, "login") == 0 || str_comp_nocase(pCommand, "auth") == 0 || ConfigIsSecretSetting(pCommand);
}

// What the log and the other administrators may see of a remote-console line: the arguments of
// every statement that carries a password masked, then control bytes removed. The line is read
// with the console's own statement splitter and command reader, so masking sees each statement
// exactly as it will run, and names compare without case as the console finds commands. Masking
// comes first because the console takes line breaks and tabs for blanks.
static void SafeRconLine(const char *pLine, char *pOut, int OutSize)
{
	// A work buffer on its own, so that the masked text is complete before the control bytes are
	// taken out. A longer line is cut here without notice, which is acceptable because the result
	// is only shown and never executed.
	char aMasked[2048];
	int o = 0;
	// Copies the half-open range from pFrom up to pTo. It stops at sizeof(aMasked) - 1 characters,
	// so the terminator written after the loop always has a place, however many pieces are
	// appended.
	auto Append = [&](const char *pFrom, const char *pTo) {
		for(const char *c = pFrom; c < pTo && o < (int)sizeof(aMasked) - 1; c++)
			aMasked[o++] = *c;
	};

	const char *p = pLine;
	while(true)
	{
		// pNext is null when no statement follows. Otherwise it is where the next one begins, just
		// behind the ';', and pEnd is where the text of the current statement stops.
		const char *pNext;
		const char *pEnd = CConsole::StatementEnd(p, &pNext);

		// a copy of the whole statement: the console's reader splits it in place
		std::vector<char> vStatement(p, pEnd);
		vStatement.push_back(0);
		char *pArgs;
		// pName points into the copy, not into pLine. Its offset from the start of the copy is
		// what leads back to the same place in the original line further down.
		char *pName = CConsole::SplitCommand(vStatement.data(), &pArgs);
		bool HasArguments = *str_skip_whitespaces(pArgs) != 0;
		// What is shown loses its control bytes, so a name glued to more text by one would show
		// as that name with arguments: the part before the control byte counts as the name. (The
		// console runs no such command; the text still must not show.)
		for(char *c = pName; *c; c++)
		{
			if((unsigned char)*c < 32 || *c == 127)
			{
				// The name is about to be cut at this byte, so whatever stands behind it has to be
				// counted as an argument now. A control byte at the very end hides nothing and
				// leaves the flag as it was.
				HasArguments = HasArguments || c[1] != 0;
				*c = 0;
				break;
			}
		}

		// Only a password command with arguments is masked. "login abc; status" comes out as
		// "login ***; status": the name is copied, " ***" stands for the argument, then the ';'
		// and the next statement follow unchanged. A bare "login" is shown as typed.
		if(HasArguments && CarriesPassword(pName))
		{
			// Carries the end of the name over from the copy to the original line. Blanks before
			// the name are kept, and the length is that of the name after any cut at a control
			// byte.
			const char *pNameEnd = p + (pName - vStatement.data()) + str_length(pName);
			Append(p, pNameEnd);
			static const char s_aMask[] = " ***";
			Append(s_aMask, s_aMask + sizeof(s_aMask) - 1);
		}
		else
			Append(p, pEnd);

		if(pNext)
		{
			Append(pEnd, pNext); // the ';'
			p = pNext;
			continue;
		}
		// a comment is never run: it stays as it was sent
		Append(pEnd, pEnd + str_length(pEnd));
		break;
	}
	aMasked[o] = 0;

	// Drops bytes below 32 and byte 127. The test is made on an unsigned value, because a plain
	// char may be signed and the bytes of UTF-8 text from 128 up would then look negative and be
	// lost.
	int w = 0;
	for(int r = 0; aMasked[r] && w < OutSize - 1; r++)
	{
		unsigned char c = (unsigned char)aMasked[r];
		if(c >= 32 && c != 127)
			pOut[w++] = aMasked[r];
	}
	pOut[w] = 0;
}

// Gives the counter of wrong passwords for an address, in three steps: the record that already
// counts it, else a free record, else the next one in turn. The counter comes back as a pointer
// into m_aAuthFailures, so the caller changes the record itself. Zero tries marks a record as
// free: the caller must raise the counter to keep a new record, and setting it back to 0 releases
// it.
int *CServer::AuthFailureCount(const NETADDR *pAddr)
{
	NETADDR Addr = *pAddr;
	// The port is cleared because net_addr_comp compares it too, and a client that reconnects
	// usually comes from another port.
	Addr.port = 0;
	for(auto &Record : m_aAuthFailures)
	{
		if(Record.m_Tries > 0 && net_addr_comp(&Record.m_Addr, &Addr) == 0)
			return &Record.m_Tries;
	}
	for(auto &Record : m_aAuthFailures)
	{
		if(Record.m_Tries == 0)
		{
			Record.m_Addr = Addr;
			return &Record.m_Tries;
		}
	}
	// all records count someone: the oldest gives way
	CAuthFailure &New = m_aAuthFailures[m_NextAuthFailure];
	// The replacement index runs round the array, so records are given up in the order of their
	// places and no times have to be stored.
	m_NextAuthFailure = (m_NextAuthFailure + 1) % MAX_AUTH_FAILURE_RECORDS;
	New.m_Addr = Addr;
	New.m_Tries = 0;
	return &New.m_Tries;
}

// The response callback's user data: the server and the client whose line runs.
struct CRconResponseTarget
{
	CServer *m_pServer;
	int m_ClientID;
};

// Runs one line a client sent to the remote console. The log gets the masked text from
// SafeRconLine, while the console gets the line as it was sent, with the client's level and
// SendRconResponse as the way back for its output.
void CServer::ExecuteRconLine(int ClientID, const char *pCmd)
{
	char aSafe[512];
	SafeRconLine(pCmd, aSafe, sizeof(aSafe));
	char aBuf[1024];
	str_format(aBuf, sizeof(aBuf), "'%s' ClientID=%d Level=%d Rcon='%s'", ClientName(ClientID), ClientID, m_aClients[ClientID].m_Authed, aSafe);
	Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "server", aBuf);

	// Lives on the stack, so the pointer handed to the console is good only until ExecuteLine
	// returns.
	CRconResponseTarget User = {this, ClientID};

	// Names the caller while the line runs. Kick and ConBan read it to refuse a client acting on
	// itself. It must go back to RCON_CID_SERV afterwards, or later kicks by the server would
	// still be taken for this client's.
	m_RconClientID = ClientID;
	Console()->ExecuteLine(pCmd, ClientID, m_aClients[ClientID].m_Authed, SendRconResponse, &User);
	m_RconClientID = IServer::RCON_CID_SERV;
}

// Sends one line of output to the client whose command produced it. The slot is looked at for
// every line, because a statement of the same line may have dropped the client in the meantime.
void CServer::SendRconResponse(const char *pLine, void *pUser)
{
	const CRconResponseTarget *pInfo = (const CRconResponseTarget *)pUser;
	// A line printed while another is being sent would come back in here. The guard discards it
	// instead of letting the two calls feed each other without end.
	static int s_ReentryGuard = 0;
	if(s_ReentryGuard)
		return;
	s_ReentryGuard++;

	if(pInfo->m_ClientID >= 0 && pInfo->m_ClientID < MAX_CLIENTS && pInfo->m_pServer->m_aClients[pInfo->m_ClientID].m_State != CClient::STATE_EMPTY)
		pInfo->m_pServer->SendRconLine(pInfo->m_ClientID, pLine);

	s_ReentryGuard--;
}

// Sends a console line to each client in use that is logged in at some level. Its re-entry guard
// is separate from the one in SendRconResponse, so a line under way there does not block this
// path.
void CServer::SendRconLineAuthed(const char *pLine, void *pUser)
{
	CServer *pThis = (CServer *)pUser;
	static int s_ReentryGuard = 0;
	// a line that a client's limit kept out of the log does not go to the administrators either
	if(s_ReentryGuard || LogLineHeld())
		return;
	s_ReentryGuard++;

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(pThis->m_aClients[i].m_State != CClient::STATE_EMPTY && pThis->m_aClients[i].m_Authed != AUTHED_NO)
			pThis->SendRconLine(i, pLine);
	}

	s_ReentryGuard--;
}

// True only when the caller stands strictly above the victim: 3 against 2 passes, 2 against 2 does
// not. An id that is out of range or an empty slot gives false as well.
bool CServer::CompareClients(int ClientLevel, int Victim, void *pUser)
{
	CServer *pThis = (CServer *)pUser;
	if(!ClientOnline(Victim, pThis))
		return false;

	int VictimLevel = pThis->m_aClients[Victim].m_Authed;
	// Both levels are brought into 0 to 3 before they are compared, so a caller passed in with 4
	// counts as 3 and does not outrank a victim on 3.
	ClientLevel = ClientLevel < 0 ? 0 : ClientLevel > 3 ? 3 :
														  ClientLevel;
	VictimLevel = VictimLevel < 0 ? 0 : VictimLevel > 3 ? 3 :
														  VictimLevel;
	return ClientLevel > VictimLevel;
}

// Online here means that the slot is not empty, which includes clients that are still connecting.
// The range is tested first because the id is then used as an array index.
bool CServer::ClientOnline(int ClientID, void *pUser)
{
	CServer *pThis = (CServer *)pUser;
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return false;
	return pThis->m_aClients[ClientID].m_State != CClient::STATE_EMPTY;
}

// Gives a client a level or, with 0 or less, logs it out. The level is held in three places that
// must change together: the client is told by message, m_Authed is what the server checks, and the
// game has its copy. Whether the slot is in use is not checked here, so CheckPass and ConLogin ask
// IsAdmitted first.
void CServer::SetRconLevel(int ClientID, int Level)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;

	CClient &Client = m_aClients[ClientID];
	char aBuf[256];
	if(Level <= 0)
	{
		str_format(aBuf, sizeof(aBuf), "%s set to level %d. ClientID=%x ip=%d.%d.%d.%d", ClientName(ClientID), 0, ClientID,
			Client.m_Addr.ip[0], Client.m_Addr.ip[1], Client.m_Addr.ip[2], Client.m_Addr.ip[3]);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

		CMsgPacker Msg(NETMSG_RCON_AUTH_STATUS);
		Msg.AddInt(0);
		SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_NORECORD, ClientID, true);
		Client.m_Authed = AUTHED_NO;
		// the game keeps its own copy of the level, which the vote rules read
		GameServer()->OnSetAuthed(ClientID, AUTHED_NO);
		return;
	}

	if(Level > AUTHED_ADMIN)
		Level = AUTHED_ADMIN;

	str_format(aBuf, sizeof(aBuf), "%s set to level %d. ClientID=%x ip=%d.%d.%d.%d", ClientName(ClientID), Level, ClientID,
		Client.m_Addr.ip[0], Client.m_Addr.ip[1], Client.m_Addr.ip[2], Client.m_Addr.ip[3]);
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	CMsgPacker Msg(NETMSG_RCON_AUTH_STATUS);
	// The message says only that the client is logged in, not at which level: a moderator and an
	// administrator both get 1.
	Msg.AddInt(1);
	SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_NORECORD, ClientID, true);
	Client.m_Authed = Level;
	GameServer()->OnSetAuthed(ClientID, Level);
}

// Settles a login attempt. An empty password means level AUTHED_NO and takes the success path, a
// match sets the level of that password, and anything else counts as a wrong try against the
// address. The moderator password is compared first, so if both settings hold the same text the
// login gives the moderator level.
void CServer::CheckPass(int ClientID, const char *pPw)
{
	// A client dropped by an earlier statement of the same line has no slot left to log in.
	if(!IsAdmitted(ClientID))
		return;

	char aBuf[256];
	// Stays at -1 when no password matched, which keeps a failed attempt apart from the deliberate
	// change to AUTHED_NO.
	int Level = -1;

	if(!pPw[0])
		Level = AUTHED_NO;
	else if(!g_Config.m_SvModPass[0] && !g_Config.m_SvAdminPass[0])
	{
		SendRconLine(ClientID, "No rcon password set on server. Set sv_admin_pass/sv_mod_pass/sv_helper_pass to enable the remote console.");
		return;
	}
	else if(g_Config.m_SvModPass[0] && str_secret_equal(g_Config.m_SvModPass, pPw))
		Level = AUTHED_MOD;
	else if(g_Config.m_SvAdminPass[0] && str_secret_equal(g_Config.m_SvAdminPass, pPw))
		Level = AUTHED_ADMIN;

	if(Level >= 0)
	{
		SetRconLevel(ClientID, Level);
		str_format(aBuf, sizeof(aBuf), "Authentication successful. Remote console access granted for ClientID=%d with level=%d", ClientID, Level);
		SendRconLine(ClientID, aBuf);
		str_format(aBuf, sizeof(aBuf), "'%s' ClientID=%d authed with Level=%d", ClientName(ClientID), ClientID, Level);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}

	// With the setting at 0, wrong passwords are neither counted nor answered, and they lead to no
	// ban or drop.
	if(!g_Config.m_SvRconMaxTries)
		return;

	// counted per address, so reconnecting does not give a fresh set of tries
	int *pTries = AuthFailureCount(m_NetServer.ClientAddr(ClientID));
	(*pTries)++;
	m_aClients[ClientID].m_AuthTries = *pTries;
	str_format(aBuf, sizeof(aBuf), "Wrong password %d/%d.", *pTries, g_Config.m_SvRconMaxTries);
	SendRconLine(ClientID, aBuf);

	// With a limit of 3, the third wrong password reads "3/3" and ends in a ban when a ban time is
	// set. Without a ban time the client is dropped, and its next wrong password after
	// reconnecting reads "4/3" and drops it again. A ban that could not be stored also falls back
	// to the drop.
	if(*pTries >= g_Config.m_SvRconMaxTries)
	{
		// A ban takes over from the count, so the address starts afresh once it ends. A drop
		// keeps the count: the next wrong password from that address drops again at once.
		if(g_Config.m_SvRconBantime && BanAdd(*m_NetServer.ClientAddr(ClientID), g_Config.m_SvRconBantime * 60, "Too many remote console authentication tries") == 0)
			*pTries = 0;
		else
			m_NetServer.Drop(ClientID, "Too many remote console authentication tries");
	}
}

// Drops a client by id with the given reason. Its messages go to the console and not to a
// command's result, because it is handed none.
void CServer::Kick(int ClientID, const char *pReason)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || m_aClients[ClientID].m_State == CClient::STATE_EMPTY)
	{
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "invalid client id to kick");
		return;
	}
	// Can match only while ExecuteRconLine is running a client's line. At other times
	// m_RconClientID is RCON_CID_SERV.
	if(m_RconClientID == ClientID)
	{
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "you can't kick yourself");
		return;
	}
	m_NetServer.Drop(ClientID, pReason);
}

// Bans an address for a number of seconds, or for life with 0, and returns 0 when the ban is
// stored and -1 when it is not. CheckPass relies on that result to choose between ban and drop.
// The address is passed by value, so clearing the port leaves the caller's copy alone.
int CServer::BanAdd(NETADDR Addr, int Seconds, const char *pReason)
{
	Addr.port = 0;
	char aAddrStr[128];
	net_addr_str(&Addr, aAddrStr, sizeof(aAddrStr));
	char aBuf[256];
	if(Seconds)
		str_format(aBuf, sizeof(aBuf), "banned %s for %d minutes", aAddrStr, Seconds / 60);
	else
		str_format(aBuf, sizeof(aBuf), "banned %s for life", aAddrStr);
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	if(m_NetServer.BanAdd(Addr, Seconds, pReason) != 0)
	{
		// the line above must not stand for a ban that was never stored
		str_format(aBuf, sizeof(aBuf), "ban list is full: %s was not banned", aAddrStr);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return -1;
	}
	return 0;
}

int CServer::BanRemove(NETADDR Addr)
{
	// bans are stored without a port
	Addr.port = 0;
	return m_NetServer.BanRemove(Addr);
}

// True for text made of digits alone. Empty text fails, and so does a sign, so "-1" is never taken
// for a client id or ban index.
static bool IsDigits(const char *pStr)
{
	if(!pStr[0])
		return false;
	for(const char *p = pStr; *p; p++)
	{
		if(*p < '0' || *p > '9')
			return false;
	}
	return true;
}

// A client id or ban index written in digits, or -1 for one with more digits than any has: a
// long number could wrap into a valid index when converted.
static int SmallIndex(const char *pDigits)
{
	// Six digits reach 999999 at most, which cannot overflow the conversion. The result may still
	// be far too large for an index, so callers check it against their own range.
	return str_length(pDigits) > 6 ? -1 : str_toint(pDigits);
}

void CServer::ConKick(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	// the victim word is not an argument: the reason, when given, is argument 0
	int Victim = pResult->GetVictim();
	if(pResult->NumArguments() > 0)
	{
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "Kicked (%s)", pResult->GetString(0));
		((CServer *)pUser)->Kick(Victim, aBuf);
	}
	else
		((CServer *)pUser)->Kick(Victim, "Kicked by console");
}

// Takes an address or a client id, then minutes, then a reason. The arguments go by position, so a
// reason needs the minutes before it, as in "ban 3 60 spam"; "ban 3" alone bans for 30 minutes.
// The text is tried as an address first, and only text that does not parse as one is read as an
// id.
void CServer::ConBan(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	CServer *pThis = (CServer *)pUser;
	NETADDR Addr;
	char aBuf[128];
	const char *pStr = pResult->GetString(0);
	int Minutes = 30;
	const char *pReason = "No reason given";

	if(pResult->NumArguments() > 1)
		Minutes = pResult->GetInteger(1);
	if(pResult->NumArguments() > 2)
		pReason = pResult->GetString(2);

	// A negative time would expire at once while the drop text says "for life"; a huge one
	// would overflow the expiry.
	if(Minutes < 0)
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "ban time must not be negative");
		return;
	}
	if(Minutes > MAX_BAN_MINUTES)
	{
		str_format(aBuf, sizeof(aBuf), "ban time too long: at most %d minutes, or 0 for life", (int)MAX_BAN_MINUTES);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return;
	}

	int RconID = pThis->m_RconClientID;
	// The slot is checked again because an earlier statement of the same line may have dropped the
	// caller, and its address is read from the net server below.
	bool HasRconClient = RconID >= 0 && RconID < MAX_CLIENTS && pThis->m_aClients[RconID].m_State != CClient::STATE_EMPTY;

	if(net_addr_from_str(&Addr, pStr) == 0)
	{
		if(HasRconClient)
		{
			// Works on copies with the port cleared: the client's address carries its port, which
			// must not decide the comparison, and Addr itself is still needed for the ban.
			NETADDR Own = *pThis->m_NetServer.ClientAddr(RconID);
			NETADDR Target = Addr;
			Own.port = 0;
			Target.port = 0;
			if(net_addr_comp(&Own, &Target) == 0)
			{
				pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "you can't ban yourself");
				return;
			}
		}

		// An address ban drops every client on it: the caller must outrank each of them.
		if(ClientID >= 0 && ClientID < MAX_CLIENTS)
		{
			for(int i = 0; i < MAX_CLIENTS; i++)
			{
				if(pThis->m_aClients[i].m_State == CClient::STATE_EMPTY)
					continue;
				NETADDR Other = *pThis->m_NetServer.ClientAddr(i);
				NETADDR Target = Addr;
				Other.port = 0;
				Target.port = 0;
				// An equal level is enough to refuse. One such client on the address stops the
				// whole ban, before anything has been stored or anyone dropped.
				if(net_addr_comp(&Other, &Target) == 0 && pThis->m_aClients[ClientID].m_Authed <= pThis->m_aClients[i].m_Authed)
				{
					pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "you can not use commands on players with the same or higher level than you");
					return;
				}
			}
		}

		// 30 minutes become 1800 seconds, and 0 minutes stay 0, which BanAdd takes as a ban for
		// life.
		pThis->BanAdd(Addr, Minutes * 60, pReason);
	}
	else if(IsDigits(pStr))
	{
		int TargetID = SmallIndex(pStr);
		if(TargetID < 0 || TargetID >= MAX_CLIENTS || pThis->m_aClients[TargetID].m_State == CClient::STATE_EMPTY)
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "invalid client id");
			return;
		}
		// The id typed is compared with the client whose line is running. When the server itself
		// runs the command, RconID is RCON_CID_SERV.
		if(TargetID == RconID)
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "you can't ban yourself");
			return;
		}
		if(ClientID >= 0 && ClientID < MAX_CLIENTS && pThis->m_aClients[ClientID].m_Authed <= pThis->m_aClients[TargetID].m_Authed)
			return;

		pThis->BanAdd(*pThis->m_NetServer.ClientAddr(TargetID), Minutes * 60, pReason);
	}
	else
	{
		str_format(aBuf, sizeof(aBuf), "invalid network address to ban");
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
	}
}

// Takes an address or the index that "bans" prints in front of an entry. The index is a place in
// the current list, so it should be read from a fresh listing: bans that end or are removed can
// shift the others.
void CServer::ConUnban(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pThis = (CServer *)pUser;
	NETADDR Addr;
	const char *pStr = pResult->GetString(0);
	char aBuf[256];
	char aAddrStr[128];

	if(net_addr_from_str(&Addr, pStr) == 0 && pThis->BanRemove(Addr) == 0)
	{
		// BanRemove cleared the port only in its own copy. It is cleared here too, so that the
		// message shows the address in the form the ban is stored in.
		Addr.port = 0;
		net_addr_str(&Addr, aAddrStr, sizeof(aAddrStr));
		str_format(aBuf, sizeof(aBuf), "unbanned %s", aAddrStr);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
	}
	else if(IsDigits(pStr))
	{
		int BanIndex = SmallIndex(pStr);
		// A copy of the entry, so that its address can still be printed after the ban itself is
		// gone.
		CNetServer::CBanInfo Info;
		if(BanIndex < 0 || !pThis->m_NetServer.BanGet(BanIndex, &Info))
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "invalid ban index");
		else if(pThis->m_NetServer.BanRemove(Info.m_Addr) == 0)
		{
			net_addr_str(&Info.m_Addr, aAddrStr, sizeof(aAddrStr));
			str_format(aBuf, sizeof(aBuf), "unbanned %s", aAddrStr);
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		}
	}
	else
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "invalid network address");
}

// Lists the bans with the index that "unban" accepts, then their number. The number is printed for
// an empty list as well, so the command always answers.
void CServer::ConBans(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pThis = (CServer *)pUser;
	int Now = CClock::Timestamp();
	char aBuf[1024];
	char aAddrStr[128];
	int Num = pThis->m_NetServer.BanNum();
	for(int i = 0; i < Num; i++)
	{
		CNetServer::CBanInfo Info;
		pThis->m_NetServer.BanGet(i, &Info);
		NETADDR Addr = Info.m_Addr;
		net_addr_str(&Addr, aAddrStr, sizeof(aAddrStr));

		// An expiry of -1 stands for a ban for life. Any other is a time in seconds on the same
		// clock as Now: with 1799 seconds left the line reads "29 minutes and 59 seconds".
		if(Info.m_Expires == -1)
			str_format(aBuf, sizeof(aBuf), "#%i %s for life", i, aAddrStr);
		else
		{
			int t = Info.m_Expires - Now;
			str_format(aBuf, sizeof(aBuf), "#%i %s for %d minutes and %d seconds", i, aAddrStr, t / 60, t % 60);
		}
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Server", aBuf);
	}
	str_format(aBuf, sizeof(aBuf), "%d ban(s)", Num);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Server", aBuf);
}

void CServer::ConStatus(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pThis = (CServer *)pUser;
	char aBuf[1024];
	char aAddrStr[NETADDR_MAXSTRSIZE];

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(pThis->m_aClients[i].m_State == CClient::STATE_EMPTY)
			continue;
		net_addr_str(pThis->m_NetServer.ClientAddr(i), aAddrStr, sizeof(aAddrStr));
		// Name and score are shown only for clients in the game. Every other slot in use is listed
		// as connecting, with its id and address, so that it can be kicked or banned too.
		if(pThis->m_aClients[i].m_State == CClient::STATE_INGAME)
			str_format(aBuf, sizeof(aBuf), "id=%d addr=%s name='%s' score=%d", i, aAddrStr, pThis->m_aClients[i].m_aName, pThis->m_aClients[i].m_Score);
		else
			str_format(aBuf, sizeof(aBuf), "id=%d addr=%s connecting", i, aAddrStr);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Server", aBuf);
	}
}

void CServer::ConTickTiming(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pThis = (CServer *)pUser;
	const bool Reset = pResult->NumArguments() > 0;
	// Anything but the exact word "reset" is refused before the figures are touched, so a typing
	// error cannot throw away a running measurement.
	if(Reset && str_comp(pResult->GetString(0), "reset") != 0)
	{
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "usage: tick_timing [reset]");
		return;
	}
	// One reading of the clock serves both the report and the reset, so the new window begins
	// exactly where the printed one ends. The figures are formatted first, because Reset starts
	// them afresh.
	const int64_t Now = CClock::Now();
	char aBuf[256];
	CTickTiming::Format(pThis->m_TickTiming.Figures(Now), aBuf, sizeof(aBuf));
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
	if(Reset)
	{
		pThis->m_TickTiming.Reset(Now, time_freq());
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "tick timing: a new window starts");
	}
}

// Only clears the run flag. The command returns to the console as usual, and nothing is torn down
// while a line is still being executed.
void CServer::ConShutdown(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)pResult;
	(void)ClientID;
	((CServer *)pUser)->m_RunServer = 0;
}

void CServer::ConRecord(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pServer = (CServer *)pUser;
	char aFilename[128];

	if(pResult->NumArguments())
	{
		const char *pName = pResult->GetString(0);
		// The name becomes part of a path below, so it is checked before it is used: "final" gives
		// "demos/final.demo", while a name with a '/' or ".." is refused and no recording starts.
		if(!CDemoRecorder::IsValidDemoName(pName))
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "demo_recorder", "invalid demo name: use a plain name without '/', '\\', '..' or control characters");
			return;
		}
		str_format(aFilename, sizeof(aFilename), "demos/%s.demo", pName);
	}
	else
	{
		char aDate[20];
		str_timestamp(aDate, sizeof(aDate));
		str_format(aFilename, sizeof(aFilename), "demos/demo_%s.demo", aDate);
	}
	pServer->m_DemoRecorder.Start(pServer->Storage(), pServer->Console(), aFilename, pServer->GameServer()->NetVersion(), pServer->m_aCurrentMap, pServer->m_CurrentMapCrc, "server");
}

void CServer::ConStopRecord(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)pResult;
	(void)ClientID;
	((CServer *)pUser)->m_DemoRecorder.Stop();
}

// Only notes the request. The map stays as it is while the console is still running the line.
void CServer::ConMapReload(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)pResult;
	(void)ClientID;
	((CServer *)pUser)->m_MapReload = 1;
}

void CServer::ConAddBanmaster(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pServer = (CServer *)pUser;
	int Result = pServer->m_NetServer.BanmasterAdd(pResult->GetString(0));
	if(Result == 0)
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server/banmaster", "succesfully added banmaster");
	else if(Result == 1)
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server/banmaster", "invalid address for banmaster / net lookup failed");
	else
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server/banmaster", "too many banmasters");
}

// Prints one line for each entry with its place in the list, and nothing at all when there are
// none.
void CServer::ConBanmasters(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)ClientID;
	CServer *pServer = (CServer *)pUser;
	int NumBanmasters = pServer->m_NetServer.BanmasterNum();
	char aBuf[128];
	char aIpString[64];
	for(int i = 0; i < NumBanmasters; i++)
	{
		NETADDR *pBanmaster = pServer->m_NetServer.BanmasterGet(i);
		net_addr_str(pBanmaster, aIpString, sizeof(aIpString));
		str_format(aBuf, sizeof(aBuf), "%d: %s", i, aIpString);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server/banmaster", aBuf);
	}
}

void CServer::ConClearBanmasters(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	(void)pResult;
	(void)ClientID;
	((CServer *)pUser)->m_NetServer.BanmastersClear();
}

void CServer::ConLogin(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	CServer *pServer = (CServer *)pUser;
	// the server itself has no remote-console login; nor has a client an earlier statement of
	// the same line dropped
	if(!pServer->IsAdmitted(ClientID))
		return;
	// Without an argument the client is logged out. With one, CheckPass decides, and an empty
	// argument leads to the same level there.
	if(pResult->NumArguments())
		pServer->CheckPass(ClientID, pResult->GetString(0));
	else
		pServer->SetRconLevel(ClientID, 0);
}

// Picks the level whose commands are listed. A number other than 0 is used as given and an
// explicit 0 becomes -1. Without an argument the server gets the configuration level and a client
// its own, where 0 again becomes -1: "cmdlist 2" asks for 2, while "cmdlist" from a client that is
// not logged in asks for -1.
void CServer::ConCmdList(IConsole::IResult *pResult, void *pUser, int ClientID)
{
	CServer *pServer = (CServer *)pUser;
	int Level;
	if(pResult->NumArguments() && pResult->GetInteger(0) != 0)
		Level = pResult->GetInteger(0);
	else if(pResult->NumArguments())
		Level = -1;
	else if(ClientID < 0)
		Level = IConsole::ACCESS_LEVEL_CONFIG;
	else
	{
		Level = ClientID < MAX_CLIENTS ? pServer->m_aClients[ClientID].m_Authed : 0;
		if(Level == 0)
			Level = -1;
	}
	pServer->Console()->List(pResult, Level, CFGFLAG_SERVER);
}

void CServer::ConchainSpecialInfoupdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData)
{
	// The setting's own callback comes first, so the new value is in place by the time the server
	// info is rebuilt. Without an argument the setting is only being asked for, and nothing needs
	// an update.
	pfnCallback(pResult, pCallbackUserData, -1);
	if(pResult->NumArguments())
		((CServer *)pUserData)->UpdateServerInfo();
}

void CServer::ConchainMaxclientsperipUpdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData)
{
	// After the setting's own callback, the number is passed on to the net server, which is told
	// of the limit by this call and not by the setting alone.
	pfnCallback(pResult, pCallbackUserData, -1);
	if(pResult->NumArguments())
		((CServer *)pUserData)->m_NetServer.SetMaxClientsPerIP(pResult->GetInteger(0));
}

void CServer::VortrunTunesReset(IConsole *pConsole)
{
	// The order matters: "tune_reset" has to come first, since after the others it would undo the
	// "tune" lines. Those then set the values that differ from the defaults.
	static const char *const s_apLines[] = {
		"tune_reset",
		"tune gun_speed 1400",
		"tune shotgun_curvature 0",
		"tune shotgun_speed 500",
		"tune shotgun_speeddiff 0",
		"tune gun_curvature 0",
		"sv_hit 1",
		"sv_npc 0",
		"sv_phook 1",
		"sv_endless_drag 0",
		"sv_old_laser 0",
	};
	for(const char *pLine : s_apLines)
		pConsole->ExecuteLine(pLine, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
}

void CServer::RegisterCommands()
{
	// Fetched before anything is registered, so the console must already be filed with the kernel.
	// CServerObjects does that in Create and calls this method later, from Init.
	m_pConsole = Kernel()->RequestInterface<IConsole>();

	// In the argument pattern 'v' is the victim, 's' a string, 'i' an integer, 'r' the rest of the
	// line, and what follows '?' may be left out. The victim is kept apart from the arguments,
	// which is why ConKick finds its reason at index 0.
	Console()->Register("kick", "v?r", CFGFLAG_SERVER, ConKick, this, "", IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("ban", "s?ir", CFGFLAG_SERVER | CFGFLAG_STORE, ConBan, this, "", IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("unban", "s", CFGFLAG_SERVER | CFGFLAG_STORE, ConUnban, this, "", IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("bans", "", CFGFLAG_SERVER | CFGFLAG_STORE, ConBans, this, "", IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("status", "", CFGFLAG_SERVER, ConStatus, this, "", IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("tick_timing", "?s", CFGFLAG_SERVER, ConTickTiming, this,
		"Shows how late the ticks started and the fewest that ran in one second since the start or the last reset; 'reset' starts anew",
		IConsole::ACCESS_LEVEL_MOD);
	Console()->Register("shutdown", "", CFGFLAG_SERVER, ConShutdown, this, "", IConsole::ACCESS_LEVEL_ADMIN);
	Console()->Register("record", "?s", CFGFLAG_SERVER | CFGFLAG_STORE, ConRecord, this, "", IConsole::ACCESS_LEVEL_ADMIN);
	Console()->Register("stoprecord", "", CFGFLAG_SERVER, ConStopRecord, this, "", IConsole::ACCESS_LEVEL_ADMIN);
	Console()->Register("reload", "", CFGFLAG_SERVER, ConMapReload, this, "", IConsole::ACCESS_LEVEL_ADMIN);

	// Chained callbacks wrap a setting: each receives the setting's own callback and must call it
	// itself, or the setting would no longer change.
	Console()->Chain("sv_name", ConchainSpecialInfoupdate, this);
	Console()->Chain("password", ConchainSpecialInfoupdate, this);
	Console()->Chain("sv_max_clients_per_ip", ConchainMaxclientsperipUpdate, this);

	Console()->Register("add_banmaster", "s", CFGFLAG_SERVER, ConAddBanmaster, this, "", IConsole::ACCESS_LEVEL_ADMIN);
	Console()->Register("banmasters", "", CFGFLAG_SERVER, ConBanmasters, this, "", IConsole::ACCESS_LEVEL_ADMIN);
	Console()->Register("clear_banmasters", "", CFGFLAG_SERVER, ConClearBanmasters, this, "", IConsole::ACCESS_LEVEL_ADMIN);

	// Open to the lowest level, since a client has to reach it before it is logged in. Both names
	// run ConLogin, and CarriesPassword lists them both: a further name for it has to be added
	// there too, or its password would show in the log.
	Console()->Register("login", "?s", CFGFLAG_SERVER, ConLogin, this, "Allows you access to rcon if no password is given, or changes your level if a password is given", IConsole::ACCESS_LEVEL_USER);
	Console()->Register("auth", "?s", CFGFLAG_SERVER, ConLogin, this, "Allows you access to rcon if no password is given, or changes your level if a password is given", IConsole::ACCESS_LEVEL_USER);
	Console()->Register("cmdlist", "?i", CFGFLAG_SERVER, ConCmdList, this, "Shows you the commands available for your remote console access. Specify the level if you want to see other level's commands", IConsole::ACCESS_LEVEL_USER);
}
