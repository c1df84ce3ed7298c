#include "network.h"

#include <engine/shared/config.h>

#include <climits>

static int BanHash(const NETADDR *pAddr)
{
	int Sum = 0;
	for(int i = 0; i < 16; i++)
		Sum += pAddr->ip[i];
	return Sum % NET_BAN_HASH_SIZE;
}

CNetServer::CNetServer() :
	m_RefusalLimiter(RATE_LIMIT_REFUSALS),
	m_ConnectLimiter(RATE_LIMIT_CONNECTS),
	m_LogLimiter(RATE_LIMIT_LOG_LINES)
{
	for(CSlot &Slot : m_aSlots)
	{
		Slot.m_Dropping = false;
		Slot.m_DropPending = false;
		Slot.m_HasDropAddr = false;
	}
	m_Socket = invalid_socket;
	m_MaxClients = 1;
	m_MaxClientsPerIP = 1;
	mem_zero(m_aBans, sizeof(m_aBans));
	m_BanPool_FirstFree = nullptr;
	m_BanPool_FirstUsed = nullptr;
	m_pfnNewClient = nullptr;
	m_pfnDelClient = nullptr;
	m_UserPtr = nullptr;
	m_NumBanmasters = 0;
	m_RecvUnpacker.Clear();
}

int CNetServer::Open(NETADDR BindAddr, int MaxClients, int MaxClientsPerIP, int Flags)
{
	(void)Flags;

	NETSOCKET Socket = net_udp_create(BindAddr);
	if(Socket.type == NETTYPE_INVALID)
		return 0;

	m_Socket = Socket;

	if(MaxClients > NET_MAX_CLIENTS)
		MaxClients = NET_MAX_CLIENTS;
	if(MaxClients < 1)
		MaxClients = 1;
	m_MaxClients = MaxClients;
	m_MaxClientsPerIP = MaxClientsPerIP;

	for(int i = 0; i < NET_MAX_CLIENTS; i++)
	{
		m_aSlots[i].m_Connection.Init(m_Socket);
		m_aSlots[i].m_Dropping = false;
		m_aSlots[i].m_DropPending = false;
		m_aSlots[i].m_HasDropAddr = false;
	}

	mem_zero(m_aBans, sizeof(m_aBans));
	mem_zero(m_BanPool, sizeof(m_BanPool));
	m_BanPool_FirstUsed = nullptr;
	m_BanPool_FirstFree = &m_BanPool[0];
	for(int i = 0; i < NET_MAX_BANS; i++)
	{
		m_BanPool[i].m_pNext = i + 1 < NET_MAX_BANS ? &m_BanPool[i + 1] : nullptr;
		m_BanPool[i].m_pPrev = i > 0 ? &m_BanPool[i - 1] : nullptr;
	}

	m_pfnNewClient = nullptr;
	m_pfnDelClient = nullptr;
	m_UserPtr = nullptr;
	m_RecvUnpacker.Clear();
	m_RecvQueue.Clear();
	m_SendQueue.Init(m_Socket);
	m_NumBanmasters = 0;
	return 1;
}

int CNetServer::Close()
{
	// The socket stays open until the process ends.
	return 0;
}

int CNetServer::SetCallbacks(NETFUNC_NEWCLIENT pfnNewClient, NETFUNC_DELCLIENT pfnDelClient, void *pUser)
{
	m_pfnNewClient = pfnNewClient;
	m_pfnDelClient = pfnDelClient;
	m_UserPtr = pUser;
	return 0;
}

int CNetServer::SetMaxClientsPerIP(int Max)
{
	if(Max < 1)
		Max = 1;
	if(Max > NET_MAX_CLIENTS_PER_IP_LIMIT)
		Max = NET_MAX_CLIENTS_PER_IP_LIMIT;
	// The limit is checked only when a new connect arrives; clients already above a lowered limit
	// stay.
	m_MaxClientsPerIP = Max;
	return Max;
}

bool CNetServer::SlotFree(int ClientID) const
{
	const CSlot &Slot = m_aSlots[ClientID];
	// A slot whose drop runs or waits is not free yet, though its connection may be closed.
	return Slot.m_Connection.State() == NET_CONNSTATE_OFFLINE && !Slot.m_Dropping && !Slot.m_DropPending;
}

void CNetServer::Drop(int ClientID, const char *pReason)
{
	CSlot &Slot = m_aSlots[ClientID];
	// The owner's drop handling sends (a goodbye to everyone, remote-console lines); one of
	// those failing must not start the same drop again inside itself.
	if(Slot.m_Dropping)
		return;
	Slot.m_Dropping = true;
	Slot.m_DropPending = false;

	if(m_pfnDelClient)
		m_pfnDelClient(ClientID, pReason, m_UserPtr);
	Slot.m_Connection.Disconnect(pReason);

	// The rest of a packet from a dropped client is not delivered any more.
	if(m_RecvUnpacker.m_Valid && m_RecvUnpacker.m_ClientID == ClientID)
		m_RecvUnpacker.Clear();
	Slot.m_Dropping = false;
	Slot.m_HasDropAddr = false;
}

int CNetServer::Update()
{
	// Drops that failed sends asked for, before anything else can take the slots.
	for(int i = 0; i < NET_MAX_CLIENTS; i++)
	{
		if(m_aSlots[i].m_DropPending)
		{
			const char *pReason = m_aSlots[i].m_Connection.ErrorString();
			Drop(i, pReason[0] ? pReason : "Error sending data");
		}
	}

	for(int i = 0; i < m_MaxClients; i++)
	{
		CNetConnection *pConn = &m_aSlots[i].m_Connection;
		pConn->Update();
		if(pConn->State() == NET_CONNSTATE_ERROR)
			Drop(i, pConn->ErrorString());
	}

	const int64_t Clock = CClock::Now();
	m_RefusalLimiter.Update(Clock);
	m_ConnectLimiter.Update(Clock);
	m_LogLimiter.Update(Clock);

	// The ban list runs bans for life first, then timed bans by expiry.
	const int Now = CClock::Timestamp();
	CBan *pBan = m_BanPool_FirstUsed;
	while(pBan)
	{
		CBan *pNext = pBan->m_pNext;
		if(pBan->m_Info.m_Expires != -1)
		{
			if(pBan->m_Info.m_Expires >= Now)
				break;
			BanRemoveByObject(pBan);
		}
		pBan = pNext;
	}
	return 0;
}

bool CNetServer::AllowLogLine(const NETADDR *pAddr)
{
	return m_LogLimiter.Allow(pAddr, CClock::Now());
}

/* Sending */

void CNetServer::SendCloseTo(const NETADDR *pAddr, const void *pReason, int ReasonSize)
{
	// Every close sent here answers a datagram of a sender without a connection (a refused
	// connect, a banned address), so it is what a forged source address would make us send.
	if(!m_RefusalLimiter.Allow(pAddr, CClock::Now()))
		return;
	CNetBase::SendControlMsg(m_Socket, pAddr, 0, NET_CTRLMSG_CLOSE, pReason, ReasonSize);
}

int CNetServer::Send(CNetChunk *pChunk)
{
	const bool Connless = (pChunk->m_Flags & NETSENDFLAG_CONNLESS) != 0;
	if(!CNetBase::SendSizeFits(pChunk->m_DataSize, Connless))
	{
		dbg_msg("netserver", "packet payload too big. %d. dropping packet", pChunk->m_DataSize);
		return -1;
	}

	if(Connless)
	{
		CNetBase::SendPacketConnless(m_Socket, &pChunk->m_Address, pChunk->m_pData, pChunk->m_DataSize);
		return 0;
	}

	dbg_assert(pChunk->m_ClientID >= 0 && pChunk->m_ClientID < m_MaxClients, "errornous client id");

	CSlot &Slot = m_aSlots[pChunk->m_ClientID];
	if(Slot.m_Dropping || Slot.m_DropPending)
		return 0;

	CNetConnection *pConn = &Slot.m_Connection;
	const int Flags = (pChunk->m_Flags & NETSENDFLAG_VITAL) ? NET_CHUNKFLAG_VITAL : 0;
	const NETADDR PeerAddr = *pConn->PeerAddress();
	if(pConn->QueueChunk(Flags, pChunk->m_DataSize, pChunk->m_pData) == 0)
	{
		if(pChunk->m_Flags & NETSENDFLAG_FLUSH)
			pConn->Flush();
	}
	else
	{
		// The connection has closed itself, telling the client why, and forgotten its peer. The
		// drop waits for Update, so that whoever sent this (a loop over the players, a
		// character's tick) still finds what it works on; it carries the reason the client was
		// told, and ClientAddr keeps the peer's address until it is done.
		Slot.m_DropPending = true;
		Slot.m_HasDropAddr = true;
		Slot.m_DropAddr = PeerAddr;
		if(m_RecvUnpacker.m_Valid && m_RecvUnpacker.m_ClientID == pChunk->m_ClientID)
			m_RecvUnpacker.Clear();
	}
	return 0;
}

/* Receiving */

void CNetServer::SendBanAnswer(const NETADDR *pAddr, const CBan *pBan, int Now)
{
	char aBuf[NET_BAN_REASON_SIZE + 64];
	if(pBan->m_Info.m_Expires == -1)
		str_format(aBuf, sizeof(aBuf), "Banned for life (%s)", pBan->m_Info.m_aReason);
	else
	{
		// Rounded up to whole minutes: 60 seconds left give 119 / 60 = 1, and 61 seconds give 120
		// / 60 = 2.
		const int64_t Minutes = ((int64_t)pBan->m_Info.m_Expires - Now + 59) / 60;
		if(Minutes == 1)
			str_format(aBuf, sizeof(aBuf), "Banned for 1 minute (%s)", pBan->m_Info.m_aReason);
		else
			str_format(aBuf, sizeof(aBuf), "Banned for %d minutes (%s)", (int)Minutes, pBan->m_Info.m_aReason);
	}
	SendCloseTo(pAddr, aBuf, str_length(aBuf) + 1);
}

int CNetServer::Recv(CNetChunk *pChunk)
{
	const int Now = CClock::Timestamp();

	while(true)
	{
		if(m_RecvUnpacker.FetchChunk(pChunk))
			return 1;

		NETADDR Addr;
		CNetPacketConstruct *pPacket = &m_RecvUnpacker.m_Data;
		const int Read = CNetBase::ReadPacket(m_Socket, &m_RecvQueue, &Addr, pPacket, &m_LogLimiter);
		if(Read < 0)
			return 0;
		if(Read == 0)
			continue;

		// Every datagram of a banned address, connectionless or not, gets the ban text.
		NETADDR BanAddr = Addr;
		BanAddr.port = 0;
		if(const CBan *pBan = FindBan(&BanAddr))
		{
			SendBanAnswer(&Addr, pBan, Now);
			continue;
		}

		if(pPacket->m_Flags & NET_PACKETFLAG_CONNLESS)
		{
			pChunk->m_Flags = NETSENDFLAG_CONNLESS;
			pChunk->m_ClientID = -1;
			pChunk->m_Address = Addr;
			pChunk->m_DataSize = pPacket->m_DataSize;
			pChunk->m_pData = pPacket->m_aChunkData;
			return 1;
		}

		if((pPacket->m_Flags & NET_PACKETFLAG_CONTROL) && pPacket->m_aChunkData[0] == NET_CTRLMSG_CONNECT)
		{
			// A repeated connect of a peer that already has a slot.
			bool Known = false;
			for(int i = 0; i < NET_MAX_CLIENTS && !Known; i++)
			{
				const CNetConnection *pConn = &m_aSlots[i].m_Connection;
				Known = pConn->State() != NET_CONNSTATE_OFFLINE && NetAddrEqual(pConn->PeerAddress(), &Addr);
			}
			if(Known)
				continue;

			// The ban-list servers hear of every attempt, also the refused ones:
			//   [ff ff ff ff 'i' 'p' 'c' 'h'][address text with port][NUL]
			if(m_NumBanmasters > 0)
			{
				unsigned char aCheck[NET_BANMASTER_MARKER_SIZE + NETADDR_MAXSTRSIZE];
				mem_copy(aCheck, BANMASTER_IPCHECK, NET_BANMASTER_MARKER_SIZE);
				net_addr_str(&Addr, (char *)&aCheck[NET_BANMASTER_MARKER_SIZE], NETADDR_MAXSTRSIZE);
				const int CheckSize = NET_BANMASTER_MARKER_SIZE + str_length((char *)&aCheck[NET_BANMASTER_MARKER_SIZE]) + 1;
				for(int i = 0; i < m_NumBanmasters; i++)
					CNetBase::SendPacketConnless(m_Socket, &m_aBanmasters[i], aCheck, CheckSize);
			}

			int SameIP = 0;
			for(int i = 0; i < NET_MAX_CLIENTS; i++)
			{
				const CNetConnection *pConn = &m_aSlots[i].m_Connection;
				if(pConn->State() != NET_CONNSTATE_OFFLINE && NetAddrEqualNoPort(pConn->PeerAddress(), &Addr))
					SameIP++;
			}
			if(SameIP >= m_MaxClientsPerIP)
			{
				// Sent as a fixed 128-byte reason field.
				char aReason[NET_BAN_REASON_SIZE];
				mem_zero(aReason, sizeof(aReason));
				str_format(aReason, sizeof(aReason), "Only %d players with the same IP are allowed", m_MaxClientsPerIP);
				SendCloseTo(&Addr, aReason, sizeof(aReason));
				return 0;
			}

			bool Found = false;
			for(int i = 0; i < m_MaxClients; i++)
			{
				if(!SlotFree(i))
					continue;
				Found = true;
				// Taking a slot costs a token of the address: a storm of connects that close
				// again gets no further, and is not answered (a real client connects again
				// every half second until it is taken).
				if(!m_ConnectLimiter.Allow(&Addr, CClock::Now()))
					break;
				m_aSlots[i].m_Connection.Feed(pPacket, &Addr);
				if(m_pfnNewClient)
					m_pfnNewClient(i, m_UserPtr);
				break;
			}
			if(!Found)
			{
				static const char s_aFullMsg[] = "This server is full";
				SendCloseTo(&Addr, s_aFullMsg, sizeof(s_aFullMsg));
			}
			continue;
		}

		for(int i = 0; i < NET_MAX_CLIENTS; i++)
		{
			CNetConnection *pConn = &m_aSlots[i].m_Connection;
			if(pConn->State() == NET_CONNSTATE_OFFLINE || !NetAddrEqual(pConn->PeerAddress(), &Addr))
				continue;
			// A control packet carries no chunks, whatever its chunk count says.
			if(pConn->Feed(pPacket, &Addr) == 1 && pPacket->m_DataSize > 0 && !(pPacket->m_Flags & NET_PACKETFLAG_CONTROL))
				m_RecvUnpacker.Start(&Addr, pConn, i);
		}
	}
}

/* Bans */

CNetServer::CBan *CNetServer::FindBan(const NETADDR *pAddr)
{
	// Bans are stored with port 0 and the comparison includes the port, so a match needs an
	// address whose port is 0.
	for(CBan *pBan = m_aBans[BanHash(pAddr)]; pBan; pBan = pBan->m_pHashNext)
	{
		if(NetAddrEqual(&pBan->m_Info.m_Addr, pAddr))
			return pBan;
	}
	return nullptr;
}

// Use this only for an entry on the ban list. An entry without a predecessor is taken for the head
// of that list, so a free one could overwrite m_BanPool_FirstUsed.
void CNetServer::UnlinkBanFromList(CBan *pBan)
{
	if(pBan->m_pPrev)
		pBan->m_pPrev->m_pNext = pBan->m_pNext;
	else
		m_BanPool_FirstUsed = pBan->m_pNext;
	if(pBan->m_pNext)
		pBan->m_pNext->m_pPrev = pBan->m_pPrev;
	pBan->m_pNext = nullptr;
	pBan->m_pPrev = nullptr;
}

void CNetServer::LinkBanByExpiry(CBan *pBan)
{
	// Before the first ban that expires strictly later; equal expiries keep their order.
	CBan *pPrev = nullptr;
	// With expiries -1, 100 and 200 in the list, a new 100 goes between 100 and 200, and a new -1
	// goes right behind the old -1. This keeps bans for life in front without a case of their own.
	CBan *pAt = m_BanPool_FirstUsed;
	while(pAt && pAt->m_Info.m_Expires <= pBan->m_Info.m_Expires)
	{
		pPrev = pAt;
		pAt = pAt->m_pNext;
	}

	pBan->m_pPrev = pPrev;
	pBan->m_pNext = pAt;
	if(pPrev)
		pPrev->m_pNext = pBan;
	else
		m_BanPool_FirstUsed = pBan;
	if(pAt)
		pAt->m_pPrev = pBan;
}

int CNetServer::BanAdd(NETADDR Addr, int Seconds, const char *pReason)
{
	if(Seconds < 0)
		return -1;

	Addr.port = 0;
	int Expires = -1;
	if(Seconds > 0)
	{
		const int64_t Until = (int64_t)CClock::Timestamp() + Seconds;
		Expires = Until > INT_MAX ? INT_MAX : (int)Until;
	}

	if(CBan *pBan = FindBan(&Addr))
	{
		// A new ban of a banned address only moves the expiry.
		pBan->m_Info.m_Expires = Expires;
		UnlinkBanFromList(pBan);
		LinkBanByExpiry(pBan);
		return 0;
	}

	CBan *pBan = m_BanPool_FirstFree;
	if(!pBan)
		return -1;

	m_BanPool_FirstFree = pBan->m_pNext;
	if(m_BanPool_FirstFree)
		m_BanPool_FirstFree->m_pPrev = nullptr;

	pBan->m_Info.m_Addr = Addr;
	pBan->m_Info.m_Expires = Expires;
	str_copy(pBan->m_Info.m_aReason, pReason ? pReason : "", sizeof(pBan->m_Info.m_aReason));

	const int Hash = BanHash(&Addr);
	pBan->m_pHashPrev = nullptr;
	pBan->m_pHashNext = m_aBans[Hash];
	if(m_aBans[Hash])
		m_aBans[Hash]->m_pHashPrev = pBan;
	m_aBans[Hash] = pBan;

	LinkBanByExpiry(pBan);

	char aBuf[NET_BAN_REASON_SIZE + 64];
	const int64_t Minutes = ((int64_t)Seconds + 59) / 60;
	if(Minutes == 0)
		str_format(aBuf, sizeof(aBuf), "You have been banned for life (%s)", pBan->m_Info.m_aReason);
	else if(Minutes == 1)
		str_format(aBuf, sizeof(aBuf), "You have been banned for 1 minute (%s)", pBan->m_Info.m_aReason);
	else
		str_format(aBuf, sizeof(aBuf), "You have been banned for %d minutes (%s)", (int)Minutes, pBan->m_Info.m_aReason);

	for(int i = 0; i < m_MaxClients; i++)
	{
		const CNetConnection *pConn = &m_aSlots[i].m_Connection;
		if(pConn->State() != NET_CONNSTATE_OFFLINE && NetAddrEqualNoPort(pConn->PeerAddress(), &Addr))
			Drop(i, aBuf);
	}
	return 0;
}

void CNetServer::BanRemoveByObject(CBan *pBan)
{
	char aAddrStr[NETADDR_MAXSTRSIZE];
	net_addr_str(&pBan->m_Info.m_Addr, aAddrStr, sizeof(aAddrStr));
	dbg_msg("netserver", "removing ban on %s", aAddrStr);

	UnlinkBanFromList(pBan);

	// An entry without a predecessor heads its bucket, and that bucket is found again from the
	// address. The address must therefore not change while the ban is linked.
	if(pBan->m_pHashPrev)
		pBan->m_pHashPrev->m_pHashNext = pBan->m_pHashNext;
	else
		m_aBans[BanHash(&pBan->m_Info.m_Addr)] = pBan->m_pHashNext;
	if(pBan->m_pHashNext)
		pBan->m_pHashNext->m_pHashPrev = pBan->m_pHashPrev;
	pBan->m_pHashNext = nullptr;
	pBan->m_pHashPrev = nullptr;

	pBan->m_pPrev = nullptr;
	// The entry goes to the front of the free list, so the next BanAdd reuses it first. A pointer
	// to a removed ban must not be kept.
	pBan->m_pNext = m_BanPool_FirstFree;
	if(m_BanPool_FirstFree)
		m_BanPool_FirstFree->m_pPrev = pBan;
	m_BanPool_FirstFree = pBan;
}

int CNetServer::BanRemove(NETADDR Addr)
{
	CBan *pBan = FindBan(&Addr);
	if(!pBan)
		return -1;
	BanRemoveByObject(pBan);
	return 0;
}

int CNetServer::BanNum() const
{
	int Num = 0;
	for(const CBan *pBan = m_BanPool_FirstUsed; pBan; pBan = pBan->m_pNext)
		Num++;
	return Num;
}

int CNetServer::BanGet(int Index, CBanInfo *pInfo) const
{
	if(Index < 0)
		return 0;
	// Index follows the expiry order, so adding, renewing or removing a ban can shift it. Past the
	// end the result is 0 and pInfo stays untouched.
	const CBan *pBan = m_BanPool_FirstUsed;
	for(int i = 0; pBan && i < Index; i++)
		pBan = pBan->m_pNext;
	if(!pBan)
		return 0;
	*pInfo = pBan->m_Info;
	return 1;
}

/* Ban-list servers */

int CNetServer::BanmasterAdd(const char *pAddrStr)
{
	if(m_NumBanmasters >= NET_MAX_BANMASTERS)
		return 2;

	NETADDR Addr;
	mem_zero(&Addr, sizeof(Addr));
	if(net_host_lookup(pAddrStr, &Addr, NETTYPE_IPV4) != 0)
		return 1;
	// The port must be settled before storing, because BanmasterCheck compares it too and
	// recognises only answers that come from it.
	if(Addr.port == 0)
		Addr.port = NET_BANMASTER_PORT;

	m_aBanmasters[m_NumBanmasters++] = Addr;
	return 0;
}

NETADDR *CNetServer::BanmasterGet(int Index)
{
	if(Index < 0 || Index >= m_NumBanmasters)
		return nullptr;
	// The pointer leads into the array itself; after BanmastersClear the next BanmasterAdd
	// overwrites the entries from the start.
	return &m_aBanmasters[Index];
}

int CNetServer::BanmasterCheck(const NETADDR *pAddr) const
{
	// The result is an index that BanmasterGet accepts, or -1 for an unknown sender, so 0 is a
	// match.
	for(int i = 0; i < m_NumBanmasters; i++)
	{
		if(NetAddrEqual(&m_aBanmasters[i], pAddr))
			return i;
	}
	return -1;
}
