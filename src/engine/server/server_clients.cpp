/* Client slots: what the game asks about clients, the system messages, the messages sent to
 * clients and the endpoint's connect and drop callbacks. */
#include "server.h"

#include <engine/message.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>

// Slot ids run from 0 to MAX_CLIENTS - 1. The broadcast id -1 that SendMsgEx accepts fails this
// test, so the per-client functions that use it treat -1 as no client.
static bool ValidClientID(int ClientID)
{
	return ClientID >= 0 && ClientID < CServer::MAX_CLIENTS;
}

namespace
{
// The client whose message this thread is handling, for the log filter. Only the server thread
// sets it; the lines of other threads and of the server's own work find no cause and pass.
struct CLogCause
{
	CServer *m_pServer = nullptr;
	int m_ClientID = -1;
	bool m_InFilter = false; // the limiter's own summary line passes
	bool m_LastHeld = false;
};
thread_local CLogCause gs_LogCause;
} // namespace

CServer::CLogCauseScope::CLogCauseScope(CServer *pServer, int ClientID) :
	m_pPrevServer(gs_LogCause.m_pServer),
	m_PrevClientID(gs_LogCause.m_ClientID)
{
	gs_LogCause.m_pServer = pServer;
	gs_LogCause.m_ClientID = ClientID;
	gs_LogCause.m_LastHeld = false;
}

CServer::CLogCauseScope::~CLogCauseScope()
{
	gs_LogCause.m_pServer = m_pPrevServer;
	gs_LogCause.m_ClientID = m_PrevClientID;
	gs_LogCause.m_LastHeld = false;
}

bool CServer::LogFilter(const char *pSys)
{
	(void)pSys;
	CLogCause &Cause = gs_LogCause;
	if(!Cause.m_pServer || Cause.m_InFilter)
		return true;
	Cause.m_InFilter = true;
	const bool Allowed = Cause.m_pServer->AllowClientLogLine(Cause.m_ClientID);
	Cause.m_InFilter = false;
	Cause.m_LastHeld = !Allowed;
	return Allowed;
}

bool CServer::LogLineHeld()
{
	return gs_LogCause.m_pServer && gs_LogCause.m_LastHeld;
}

bool CServer::AllowClientLogLine(int ClientID)
{
	// What a logged-in administrator's commands print is the record of what he did.
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_Authed > AUTHED_NO)
		return true;
	return m_ClientLogLimiter.AllowSlot(ClientID, CClock::Now());
}

void CServer::DropClientsWithoutInfo()
{
	const int64_t Deadline = CClock::Now() - (int64_t)INFO_TIMEOUT_SECONDS * time_freq();
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		// A bare connect holds a slot (and a share of its address's) until the info comes.
		if(m_aClients[i].m_State == CClient::STATE_AUTH && m_aClients[i].m_ConnectTime < Deadline)
			m_NetServer.Drop(i, "Timeout (the client sent no info)");
	}
}

// The client states are numbered in joining order, so one comparison covers connecting, ready and
// in-game. The id is tested first because it indexes the slot array.
bool CServer::IsAdmitted(int ClientID) const
{
	// past the version and password check
	return ValidClientID(ClientID) && m_aClients[ClientID].m_State > CClient::STATE_AUTH;
}

// The placeholder lasts until the client is in the game, even if a ready client already has a name
// stored. For an in-game client the pointer leads into the slot itself, so a rename or a drop
// changes the text behind it; copy it to keep it.
const char *CServer::ClientName(int ClientID)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State == CClient::STATE_EMPTY)
		return "(invalid client)";
	if(m_aClients[ClientID].m_State == CClient::STATE_INGAME)
		return m_aClients[ClientID].m_aName;
	return "(connecting client)";
}

const char *CServer::ClientClan(int ClientID)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State != CClient::STATE_INGAME)
		return "";
	return m_aClients[ClientID].m_aClan;
}

// -1 is also what a slot's country is reset to, so the caller cannot tell an unset country from a
// client that is not in the game.
int CServer::ClientCountry(int ClientID)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State != CClient::STATE_INGAME)
		return -1;
	return m_aClients[ClientID].m_Country;
}

bool CServer::ClientIngame(int ClientID)
{
	return ValidClientID(ClientID) && m_aClients[ClientID].m_State == CClient::STATE_INGAME;
}

// Unlike the getters above, a bad id trips an assertion here instead of getting a neutral answer.
// When the result is 0, pInfo is left untouched; when it is 1, m_pName borrows the slot's buffer.
int CServer::GetClientInfo(int ClientID, CClientInfo *pInfo)
{
	dbg_assert(ValidClientID(ClientID), "client_id is not valid");
	dbg_assert(pInfo != nullptr, "info can not be null");

	if(m_aClients[ClientID].m_State == CClient::STATE_INGAME)
	{
		pInfo->m_pName = m_aClients[ClientID].m_aName;
		pInfo->m_Latency = m_aClients[ClientID].m_Latency;
		return 1;
	}
	return 0;
}

const NETADDR *CServer::ConnectionAddr(int ClientID) const
{
	// the endpoint holds the peer's address from the handshake on, so a client that has not
	// entered the game yet is known by it too (mutes, vote counting and vote targets rely on it)
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State == CClient::STATE_EMPTY)
		return nullptr;
	return m_NetServer.ClientAddr(ClientID);
}

void CServer::GetClientAddr(int ClientID, char *pAddrStr, int Size)
{
	const NETADDR *pConnAddr = ConnectionAddr(ClientID);
	if(pConnAddr)
	{
		NETADDR Addr = *pConnAddr;
		Addr.port = 0;
		net_addr_str(&Addr, pAddrStr, Size);
	}
}

void CServer::GetClientAddr(int ClientID, NETADDR *pAddr)
{
	const NETADDR *pConnAddr = ConnectionAddr(ClientID);
	if(pConnAddr)
		*pAddr = *pConnAddr;
}

void CServer::GetClientIP(int ClientID, char *pIPString, int Size)
{
	const NETADDR *pAddr = ConnectionAddr(ClientID);
	if(pAddr)
		str_format(pIPString, Size, "%d.%d.%d.%d", pAddr->ip[0], pAddr->ip[1], pAddr->ip[2], pAddr->ip[3]);
}

// pSize is never filled in. The pointer leads to the slot's live buffer, which OnInput overwrites
// with each input it accepts. Clients that are not yet ready yield null.
int *CServer::LatestInput(int ClientID, int *pSize)
{
	(void)pSize;
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State < CClient::STATE_READY)
		return nullptr;
	return m_aClients[ClientID].m_LatestInput.m_aData;
}

int CServer::TrySetClientName(int ClientID, const char *pName)
{
	char aTrimmedName[64];
	const char *pGiven = pName;

	// skip leading blanks and control bytes, drop trailing ones
	while(*pName && (unsigned char)*pName <= 32)
		pName++;
	str_utf8_copy(aTrimmedName, pName, sizeof(aTrimmedName));
	for(int i = str_length(aTrimmedName) - 1; i >= 0 && (unsigned char)aTrimmedName[i] <= 32; i--)
		aTrimmedName[i] = 0;

	if(m_aClients[ClientID].m_aName[0] && str_comp(m_aClients[ClientID].m_aName, aTrimmedName) == 0)
		return 0;

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "'%s' -> '%s'", pGiven, aTrimmedName);
	Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "server", aBuf);
	pName = aTrimmedName;

	if(!pName[0])
		return -1;

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(i != ClientID && m_aClients[i].m_State >= CClient::STATE_READY)
		{
			if(str_comp(pName, m_aClients[i].m_aName) == 0)
				return -1;
		}
	}

	str_utf8_copy(m_aClients[ClientID].m_aName, pName, MAX_NAME_LENGTH);
	return 0;
}

void CServer::SetClientName(int ClientID, const char *pName)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State < CClient::STATE_READY || !pName)
		return;

	// Everyone sees the name (snapshots, chat, the server browser, the logs): what is tried, and
	// what the numbered tries are made of, is whole characters that show as what they are.
	char aName[MAX_NAME_LENGTH];
	str_utf8_clean(aName, pName, sizeof(aName));
	if(TrySetClientName(ClientID, aName))
	{
		for(int i = 1;; i++)
		{
			char aNumbered[MAX_NAME_LENGTH + 16];
			char aNameTry[MAX_NAME_LENGTH];
			str_format(aNumbered, sizeof(aNumbered), "(%d)%s", i, aName);
			str_utf8_copy(aNameTry, aNumbered, sizeof(aNameTry));
			if(TrySetClientName(ClientID, aNameTry) == 0)
				break;
		}
	}
}

void CServer::SetClientClan(int ClientID, const char *pClan)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State < CClient::STATE_READY || !pClan)
		return;
	str_utf8_clean(m_aClients[ClientID].m_aClan, pClan, MAX_CLAN_LENGTH);
}

void CServer::SetClientCountry(int ClientID, int Country)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State < CClient::STATE_READY)
		return;
	m_aClients[ClientID].m_Country = Country;
}

void CServer::SetClientScore(int ClientID, int Score)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State < CClient::STATE_READY)
		return;
	m_aClients[ClientID].m_Score = Score;
}

int CServer::IsAuthed(int ClientID)
{
	// a neutral answer for ids that name no slot
	if(!ValidClientID(ClientID))
		return AUTHED_NO;
	return m_aClients[ClientID].m_Authed;
}

void CServer::SetClientAuthed(int ClientID, int Level)
{
	if(!ValidClientID(ClientID) || m_aClients[ClientID].m_State == CClient::STATE_READY)
		return;
	m_aClients[ClientID].m_Authed = Level;
}

int CServer::SendMsg(CMsgPacker *pMsg, int Flags, int ClientID)
{
	return SendMsgEx(pMsg, Flags, ClientID, false);
}

// The first byte of the packed message is changed in place, so a packer can be sent only once; a
// second call would shift the id again. An id byte of 5 becomes 10 for a game message and 11 for a
// system message, which ProcessClientPacket splits the same way on receipt. -1 is returned only
// for a null message; 0 does not mean that anything was sent.
int CServer::SendMsgEx(CMsgPacker *pMsg, int Flags, int ClientID, bool System)
{
	if(!pMsg)
		return -1;

	CNetChunk Packet;
	mem_zero(&Packet, sizeof(CNetChunk));
	Packet.m_ClientID = ClientID;
	Packet.m_pData = pMsg->Data();
	Packet.m_DataSize = pMsg->Size();

	// the id travels shifted left with the system flag in bit 0
	((unsigned char *)pMsg->Data())[0] <<= 1;
	if(System)
		((unsigned char *)pMsg->Data())[0] |= 1;

	if(Flags & MSGFLAG_VITAL)
		Packet.m_Flags |= NETSENDFLAG_VITAL;
	if(Flags & MSGFLAG_FLUSH)
		Packet.m_Flags |= NETSENDFLAG_FLUSH;

	// Recording comes after the shift, so the demo holds the message in its sent form, and before
	// the no-send exit, so MSGFLAG_NOSEND still records. A broadcast is recorded once, not once
	// per receiver.
	if(!(Flags & MSGFLAG_NORECORD))
		m_DemoRecorder.RecordMessage(pMsg->Data(), pMsg->Size());

	if(Flags & MSGFLAG_NOSEND)
		return 0;

	// A broadcast reaches in-game clients only. A message to one client needs merely an occupied
	// slot, because the map change and the ready message go out while the client is still joining.
	if(ClientID == -1)
	{
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			if(m_aClients[i].m_State == CClient::STATE_INGAME)
			{
				Packet.m_ClientID = i;
				m_NetServer.Send(&Packet);
			}
		}
	}
	else if(ValidClientID(ClientID) && ClientID < m_NetServer.MaxClients() && m_aClients[ClientID].m_State != CClient::STATE_EMPTY)
	{
		// a free slot or one beyond the configured slots has no connection to send on
		m_NetServer.Send(&Packet);
	}
	return 0;
}

// Sent when OnInfo accepts a client and again to each admitted client after the main loop has
// changed the map. CRC and size are those LoadMap stored, and OnRequestMapData serves its chunks
// from the same copy.
void CServer::SendMap(int ClientID)
{
	CMsgPacker Msg(NETMSG_MAP_CHANGE);
	Msg.AddString(GetMapName(), 0);
	Msg.AddInt(m_CurrentMapCrc);
	Msg.AddInt(m_CurrentMapSize);
	SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_FLUSH, ClientID, true);
}

void CServer::SendConnectionReady(int ClientID)
{
	CMsgPacker Msg(NETMSG_CON_READY);
	SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_FLUSH, ClientID, true);
}

void CServer::SendRconLine(int ClientID, const char *pLine)
{
	// never recorded: a demo must not carry what administrators see
	CMsgPacker Msg(NETMSG_RCON_LINE);
	Msg.AddString(pLine, MAX_RCONLINE);
	SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_NORECORD, ClientID, true);
}

int CServer::NewClientCallback(int ClientID, void *pUser)
{
	CServer *pThis = (CServer *)pUser;
	CClient &Client = pThis->m_aClients[ClientID];
	Client.m_State = CClient::STATE_AUTH;
	Client.m_aName[0] = 0;
	Client.m_aClan[0] = 0;
	Client.m_Country = -1;
	Client.m_Authed = AUTHED_NO;
	Client.m_AuthTries = 0;
	mem_zero(&Client.m_Addr, sizeof(Client.m_Addr));
	Client.m_ConnectTime = CClock::Now();
	Client.Reset();
	pThis->m_ClientLogLimiter.ResetSlot(ClientID);
	return 0;
}

int CServer::DelClientCallback(int ClientID, const char *pReason, void *pUser)
{
	CServer *pThis = (CServer *)pUser;
	CClient &Client = pThis->m_aClients[ClientID];

	// A client that never got past the handshake is what a storm of connects leaves behind, so
	// its line is written under the endpoint's limit for lines about unknown senders.
	const NETADDR *pAddr = pThis->m_NetServer.ClientAddr(ClientID);
	if(Client.m_State > CClient::STATE_AUTH || pThis->m_NetServer.AllowLogLine(pAddr))
	{
		char aAddrStr[NETADDR_MAXSTRSIZE];
		net_addr_str(pAddr, aAddrStr, sizeof(aAddrStr));
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "client dropped. cid=%d addr=%s reason='%s'", ClientID, aAddrStr, pReason);
		pThis->Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "server", aBuf);
	}

	if(Client.m_State >= CClient::STATE_READY)
		pThis->GameServer()->OnClientDrop(ClientID, pReason);

	Client.m_State = CClient::STATE_EMPTY;
	Client.m_aName[0] = 0;
	Client.m_aClan[0] = 0;
	Client.m_Country = -1;
	Client.m_Authed = AUTHED_NO;
	Client.m_AuthTries = 0;
	pThis->m_aPrevStates[ClientID] = 0;
	mem_zero(&Client.m_Addr, sizeof(Client.m_Addr));
	Client.m_Snapshots.PurgeAll();
	return 0;
}

// The system messages a client may send, with the client states in which each is taken. The
// state is checked here, before any field is read; a message in another state is ignored
// silently, and an id that is not listed shows up only with the debug setting.
const CServer::CSystemMessage CServer::ms_aSystemMessages[] = {
	// the join, one step per state
	{NETMSG_INFO, CClient::STATE_AUTH, CClient::STATE_AUTH, &CServer::OnInfo},
	{NETMSG_READY, CClient::STATE_CONNECTING, CClient::STATE_CONNECTING, &CServer::OnReady},
	{NETMSG_ENTERGAME, CClient::STATE_READY, CClient::STATE_READY, &CServer::OnEnterGame},
	// the map, the remote-console logins and commands: only for clients past the version and
	// password check
	{NETMSG_REQUEST_MAP_DATA, CClient::STATE_CONNECTING, CClient::STATE_INGAME, &CServer::OnRequestMapData},
	{NETMSG_RCON_AUTH, CClient::STATE_CONNECTING, CClient::STATE_INGAME, &CServer::OnRconAuth},
	{NETMSG_RCON_CMD, CClient::STATE_CONNECTING, CClient::STATE_INGAME, &CServer::OnRconCmd},
	// Input and ping are taken from every connected client, before the version check too, as
	// the protocol has it: an input only reaches the game once the client is in it, and each of
	// them is answered by one small unreliable message, so an unchecked client gets no further.
	{NETMSG_INPUT, CClient::STATE_AUTH, CClient::STATE_INGAME, &CServer::OnInput},
	{NETMSG_PING, CClient::STATE_AUTH, CClient::STATE_INGAME, &CServer::OnPing},
};

// Returns the row for the id, or null if none is listed. The loop variable has to be a reference:
// the address of a copy would be invalid once the function returns.
const CServer::CSystemMessage *CServer::FindSystemMessage(int Msg)
{
	for(const CSystemMessage &Entry : ms_aSystemMessages)
	{
		if(Entry.m_Msg == Msg)
			return &Entry;
	}
	return nullptr;
}

void CServer::ProcessClientPacket(CNetChunk *pPacket)
{
	int ClientID = pPacket->m_ClientID;
	CLogCauseScope Cause(this, ClientID);
	CUnpacker Unpacker;
	Unpacker.Reset(pPacket->m_pData, pPacket->m_DataSize);

	int Msg = Unpacker.GetInt();
	int Sys = Msg & 1;
	Msg >>= 1;

	if(Unpacker.Error())
		return;

	const int State = m_aClients[ClientID].m_State;

	if(!Sys)
	{
		// game messages: from ready and in-game clients
		if(State >= CClient::STATE_READY)
			GameServer()->OnMessage(Msg, &Unpacker, ClientID);
		return;
	}

	const CSystemMessage *pEntry = FindSystemMessage(Msg);
	if(pEntry)
	{
		if(State >= pEntry->m_MinState && State <= pEntry->m_MaxState)
			(this->*pEntry->m_pfnHandler)(ClientID, &Unpacker);
		return;
	}

	if(g_Config.m_Debug)
	{
		char aHex[] = "0123456789ABCDEF";
		char aBuf[512];
		int b;
		for(b = 0; b < pPacket->m_DataSize && b < 32; b++)
		{
			aBuf[b * 3] = aHex[((const unsigned char *)pPacket->m_pData)[b] >> 4];
			aBuf[b * 3 + 1] = aHex[((const unsigned char *)pPacket->m_pData)[b] & 0xf];
			aBuf[b * 3 + 2] = ' ';
		}
		aBuf[b * 3] = 0;

		char aBufMsg[256];
		str_format(aBufMsg, sizeof(aBufMsg), "strange message ClientID=%d msg=%d data_size=%d", ClientID, Msg, pPacket->m_DataSize);
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "server", aBufMsg);
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "server", aBuf);
	}
}

void CServer::OnInfo(int ClientID, CUnpacker *pUnpacker)
{
	const char *pVersion = pUnpacker->GetString(CUnpacker::SANITIZE_CC);
	if(str_comp(pVersion, GameServer()->NetVersion()) != 0)
	{
		char aReason[256];
		str_format(aReason, sizeof(aReason), "Wrong version. Server is running '%s' and client '%s'", GameServer()->NetVersion(), pVersion);
		m_NetServer.Drop(ClientID, aReason);
		return;
	}

	const char *pPassword = pUnpacker->GetString(CUnpacker::SANITIZE_CC);
	// An empty password setting turns this check off.
	if(g_Config.m_Password[0] != 0 && !str_secret_equal(g_Config.m_Password, pPassword))
	{
		m_NetServer.Drop(ClientID, "Wrong password");
		return;
	}

	// The highest slots are the reserved ones: with 16 clients and 2 reserved slots, ids 14 and 15
	// need the reserved password. If that password is empty, no slot is held back.
	if(ClientID >= (g_Config.m_SvMaxClients - g_Config.m_SvReservedSlots) && g_Config.m_SvReservedSlotsPass[0] != 0 &&
		!str_secret_equal(g_Config.m_SvReservedSlotsPass, pPassword))
	{
		m_NetServer.Drop(ClientID, "This server is full");
		return;
	}

	// This state opens the table rows for map data, remote console and NETMSG_READY, which the
	// client needs for its next steps.
	m_aClients[ClientID].m_State = CClient::STATE_CONNECTING;
	SendMap(ClientID);
}

void CServer::OnRequestMapData(int ClientID, CUnpacker *pUnpacker)
{
	int Chunk = pUnpacker->GetInt();
	if(pUnpacker->Error() || Chunk < 0)
		return;

	int ChunkSize = MAP_CHUNK_SIZE;
	// compared in 64 bits so a huge chunk number cannot wrap into the map
	int64_t Offset = (int64_t)Chunk * ChunkSize;
	// Past this test the offset is no larger than the map size, so the cast to int below loses
	// nothing.
	if(Offset > m_CurrentMapSize)
		return;

	int Last = 0;
	// The last chunk carries only what is left. For a map of 2000 bytes, chunks 0 and 1 hold 896
	// bytes each, chunk 2 starts at 1792 and holds 208 with Last set, and chunk 3 would start at
	// 2688 and is ignored.
	if(Offset + ChunkSize >= m_CurrentMapSize)
	{
		ChunkSize = m_CurrentMapSize - (int)Offset;
		Last = 1;
	}

	CMsgPacker Msg(NETMSG_MAP_DATA);
	Msg.AddInt(Last);
	Msg.AddInt(m_CurrentMapCrc);
	Msg.AddInt(Chunk);
	Msg.AddInt(ChunkSize);
	Msg.AddRaw(&m_pCurrentMapData[Offset], ChunkSize);
	SendMsgEx(&Msg, MSGFLAG_VITAL | MSGFLAG_FLUSH, ClientID, true);

	if(g_Config.m_Debug)
	{
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "sending chunk %d with size %d", Chunk, ChunkSize);
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "server", aBuf);
	}
}

void CServer::OnReady(int ClientID, CUnpacker *pUnpacker)
{
	(void)pUnpacker;
	char aAddrStr[NETADDR_MAXSTRSIZE];
	net_addr_str(m_NetServer.ClientAddr(ClientID), aAddrStr, sizeof(aAddrStr));
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "player is ready. ClientID=%x addr=%s", ClientID, aAddrStr);
	Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "server", aBuf);

	CClient &Client = m_aClients[ClientID];
	// The state changes before the game is called, because the setters for name, clan, country and
	// score refuse clients below ready. The login level is passed on as well, since a client may
	// log in to the remote console while still connecting.
	Client.m_State = CClient::STATE_READY;
	GameServer()->OnClientConnected(ClientID);
	GameServer()->OnSetAuthed(ClientID, Client.m_Authed);
	SendConnectionReady(ClientID);
}

void CServer::OnEnterGame(int ClientID, CUnpacker *pUnpacker)
{
	(void)pUnpacker;
	// the game decides too: it lets a client in once it has its start info
	if(!GameServer()->IsClientReady(ClientID))
		return;

	CClient &Client = m_aClients[ClientID];
	Client.m_Addr = *m_NetServer.ClientAddr(ClientID);
	char aAddrStr[NETADDR_MAXSTRSIZE];
	net_addr_str(&Client.m_Addr, aAddrStr, sizeof(aAddrStr));
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "player has entered the game. ClientID=%x addr=%s", ClientID, aAddrStr);
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	// The state is set before the game is told, so that during OnClientEnter the client already
	// counts as in-game: broadcasts reach it and ClientName gives its real name. A client refused
	// above stays ready and can ask again.
	Client.m_State = CClient::STATE_INGAME;
	GameServer()->OnClientEnter(ClientID);
}

void CServer::OnInput(int ClientID, CUnpacker *pUnpacker)
{
	CClient &Client = m_aClients[ClientID];
	// The acknowledged snapshot counts even when the rest of the input is refused: it is what
	// the snapshot sending builds its next delta on.
	Client.m_LastAckedSnapshot = pUnpacker->GetInt();
	int IntendedTick = pUnpacker->GetInt();
	int Size = pUnpacker->GetInt();

	if(pUnpacker->Error() || Size / 4 > MAX_INPUT_SIZE || Size > MAX_INPUT_BYTES)
		return;

	if(Client.m_LastAckedSnapshot > 0)
		Client.m_SnapRate = CClient::SNAPRATE_FULL;

	int64_t TagTime;
	if(Client.m_Snapshots.Get(Client.m_LastAckedSnapshot, &TagTime, nullptr, nullptr) >= 0)
		Client.m_Latency = (int)(((CClock::Now() - TagTime) * 1000) / time_freq());

	if(IntendedTick > Client.m_LastInputTick)
	{
		// a client's tick can be anything: keep the reply's time inside an int
		int64_t TimeLeft = ((TickStartTime(IntendedTick) - CClock::Now()) * 1000) / time_freq();
		if(TimeLeft > 0x7fffffff)
			TimeLeft = 0x7fffffff;
		if(TimeLeft < -0x7fffffff)
			TimeLeft = -0x7fffffff;
		CMsgPacker Msg(NETMSG_INPUTTIMING);
		Msg.AddInt(IntendedTick);
		Msg.AddInt((int)TimeLeft);
		SendMsgEx(&Msg, 0, ClientID, true);
	}

	Client.m_LastInputTick = IntendedTick;

	CClient::CInput *pInput = &Client.m_aInputs[Client.m_CurrentInput];
	if(IntendedTick <= Tick())
		IntendedTick = Tick() + 1;
	Client.m_aInputTicks[Client.m_CurrentInput] = IntendedTick;

	for(int i = 0; i < Size / 4; i++)
		pInput->m_aData[i] = pUnpacker->GetInt();

	mem_copy(Client.m_LatestInput.m_aData, pInput->m_aData, MAX_INPUT_SIZE * sizeof(int));

	Client.m_CurrentInput++;
	Client.m_CurrentInput %= NUM_STORED_INPUTS;

	if(Client.m_State == CClient::STATE_INGAME)
		GameServer()->OnClientDirectInput(ClientID, Client.m_LatestInput.m_aData);
}

void CServer::OnRconCmd(int ClientID, CUnpacker *pUnpacker)
{
	const char *pCmd = pUnpacker->GetString();
	if(pUnpacker->Error())
		return;
	ExecuteRconLine(ClientID, pCmd);
}

void CServer::OnRconAuth(int ClientID, CUnpacker *pUnpacker)
{
	// The string still has to be read, because the password stands behind it in the message.
	pUnpacker->GetString(); // the name is not used
	const char *pPw = pUnpacker->GetString(CUnpacker::SANITIZE_CC);
	if(pUnpacker->Error())
		return;
	CheckPass(ClientID, pPw);
}

// The reply is sent without the vital or flush flag, and its content is the message id alone.
void CServer::OnPing(int ClientID, CUnpacker *pUnpacker)
{
	(void)pUnpacker;
	CMsgPacker Msg(NETMSG_PING_REPLY);
	SendMsgEx(&Msg, 0, ClientID, true);
}
