/*
 * Runs the client's end of one connection over a single UDP socket. Open must succeed before
 * Connect, since it hands the socket to m_Connection; after that Update has to run regularly to
 * drive resends, keepalives and timeouts. Recv passes packets of the peer through m_Connection and
 * gives their chunks out one per call, while connectionless packets skip the connection.
 */
#include "network.h"

CNetClient::CNetClient()
{
	m_Socket = invalid_socket;
	m_RecvUnpacker.Clear();
}

int CNetClient::Open(NETADDR BindAddr, int Flags)
{
	(void)Flags;

	NETSOCKET Socket = net_udp_create(BindAddr);
	if(Socket.type == NETTYPE_INVALID)
		return 0;

	m_Socket = Socket;
	m_RecvUnpacker.Clear();
	m_Connection.Init(m_Socket);
	return 1;
}

int CNetClient::Close()
{
	return 0;
}

int CNetClient::Connect(NETADDR *pAddr)
{
	m_Connection.Connect(pAddr);
	return 0;
}

int CNetClient::Disconnect(const char *pReason)
{
	m_Connection.Disconnect(pReason);
	return 0;
}

int CNetClient::Update()
{
	m_Connection.Update();
	// Disconnect takes the connection from the error state back to offline. The error text
	// outlives this, so the owner can still read why it ended.
	if(m_Connection.State() == NET_CONNSTATE_ERROR)
		Disconnect(m_Connection.ErrorString());
	return 0;
}

int CNetClient::Flush()
{
	return m_Connection.Flush();
}

int CNetClient::ResetErrorString()
{
	m_Connection.SetError("");
	return 0;
}

int CNetClient::State() const
{
	if(m_Connection.State() == NET_CONNSTATE_ONLINE)
		return NETSTATE_ONLINE;
	if(m_Connection.State() == NET_CONNSTATE_OFFLINE)
		return NETSTATE_OFFLINE;
	return NETSTATE_CONNECTING;
}

int CNetClient::GotProblems() const
{
	return CClock::Now() - m_Connection.LastRecvTime() > time_freq() ? 1 : 0;
}

int CNetClient::Recv(CNetChunk *pChunk)
{
	while(true)
	{
		// The current packet is emptied first: ReadPacket fills the unpacker's own m_Data and
		// would overwrite chunks not yet handed out.
		if(m_RecvUnpacker.FetchChunk(pChunk))
			return 1;

		NETADDR Addr;
		CNetPacketConstruct *pPacket = &m_RecvUnpacker.m_Data;
		const int Read = CNetBase::ReadPacket(m_Socket, &Addr, m_aRecvBuffer, pPacket);
		if(Read < 0)
			return 0;
		if(Read == 0)
			continue;

		if(pPacket->m_Flags & NET_PACKETFLAG_CONNLESS)
		{
			pChunk->m_Flags = NETSENDFLAG_CONNLESS;
			pChunk->m_ClientID = -1;
			pChunk->m_Address = Addr;
			pChunk->m_DataSize = pPacket->m_DataSize;
			// This points into m_RecvUnpacker, so the payload lasts only until a later Recv reads
			// another packet.
			pChunk->m_pData = pPacket->m_aChunkData;
			return 1;
		}

		// The address is compared before Feed, so other senders cannot change the connection's
		// state or statistics. Control packets are for Feed alone and are never unpacked.
		if(NetAddrEqual(m_Connection.PeerAddress(), &Addr) && m_Connection.Feed(pPacket, &Addr) == 1 && !(pPacket->m_Flags & NET_PACKETFLAG_CONTROL))
			m_RecvUnpacker.Start(&Addr, &m_Connection, 0);
	}
}

int CNetClient::Send(CNetChunk *pChunk)
{
	const bool Connless = (pChunk->m_Flags & NETSENDFLAG_CONNLESS) != 0;
	if(!CNetBase::SendSizeFits(pChunk->m_DataSize, Connless))
	{
		dbg_msg("netclient", "chunk payload too big. %d. dropping chunk", pChunk->m_DataSize);
		return -1;
	}

	if(Connless)
	{
		CNetBase::SendPacketConnless(m_Socket, &pChunk->m_Address, pChunk->m_pData, pChunk->m_DataSize);
		return 0;
	}

	dbg_assert(pChunk->m_ClientID == 0, "errornous client id");

	const int Flags = (pChunk->m_Flags & NETSENDFLAG_VITAL) ? NET_CHUNKFLAG_VITAL : 0;
	// A failure here has reset the connection already.
	if(m_Connection.QueueChunk(Flags, pChunk->m_DataSize, pChunk->m_pData) == 0 && (pChunk->m_Flags & NETSENDFLAG_FLUSH))
		m_Connection.Flush();
	return 0;
}
