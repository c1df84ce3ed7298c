/*
 * Keeps the state of one connection on top of UDP: handshake, acknowledgement, resending,
 * keepalive and timeout. Outgoing chunks gather in m_Construct until Flush sends them as one
 * packet, and vital ones are also copied to m_Buffer, where they wait for the peer's ack. Feed
 * reacts to incoming packets and Update to the passing of time. The connecting side goes from
 * OFFLINE over CONNECT to ONLINE, the accepting side from OFFLINE over PENDING to ONLINE. ERROR
 * lasts until Disconnect or Init resets the connection.
 */
#include "network.h"

#include <engine/shared/config.h>

CNetConnection::CNetConnection()
{
	m_Socket = invalid_socket;
	m_aErrorString[0] = 0;
	ResetStats();
	Reset();
}

void CNetConnection::ResetStats()
{
	mem_zero(&m_Stats, sizeof(m_Stats));
}

// Socket, statistics and error string are left alone, so the reason for a disconnect can still be
// read afterwards.
void CNetConnection::Reset()
{
	m_Sequence = 0;
	m_Ack = 0;
	m_RemoteClosed = 0;

	m_State = NET_CONNSTATE_OFFLINE;
	m_LastSendTime = 0;
	m_LastRecvTime = 0;

	mem_zero(&m_PeerAddr, sizeof(m_PeerAddr));
	m_Buffer.Init();

	m_Construct.m_Flags = 0;
	m_Construct.m_Ack = 0;
	m_Construct.m_NumChunks = 0;
	m_Construct.m_DataSize = 0;

	m_NextResendRequestTime = 0;
	m_ResendRequestPending = false;
	m_ResendBudgetFullTime = 0;
}

void CNetConnection::Init(NETSOCKET Socket)
{
	Reset();
	ResetStats();
	m_Socket = Socket;
	m_aErrorString[0] = 0;
}

void CNetConnection::SetError(const char *pString)
{
	// The owner may hand back our own error string as the reason.
	if(pString == m_aErrorString)
		return;
	str_copy(m_aErrorString, pString, sizeof(m_aErrorString));
}

// An ack is cumulative: it releases chunks from the oldest on and stops at the first one it does
// not cover.
void CNetConnection::AckChunks(int Ack)
{
	while(true)
	{
		CNetChunkResend *pResend = m_Buffer.First();
		if(!pResend || !CNetBase::IsSeqInBackroom(pResend->m_Sequence, Ack))
			break;
		m_Buffer.PopFirst();
	}
}

void CNetConnection::SignalResend()
{
	// The flag rides on the next flushed packet. Flush sends for a flag alone, so the request goes
	// out even when no chunk is queued.
	m_Construct.m_Flags |= NET_PACKETFLAG_RESEND;
}

int CNetConnection::Flush()
{
	const int NumChunks = m_Construct.m_NumChunks;
	if(!NumChunks && !m_Construct.m_Flags)
		return 0;

	// The ack is filled in when sending, not when queueing, so the packet carries the newest one.
	m_Construct.m_Ack = m_Ack;
	CNetBase::SendPacket(m_Socket, &m_PeerAddr, &m_Construct);
	m_Stats.m_SentPackets++;
	m_Stats.m_SentBytes += m_Construct.m_DataSize + NET_PACKETHEADERSIZE;

	m_LastSendTime = CClock::Now();

	m_Construct.m_Flags = 0;
	m_Construct.m_NumChunks = 0;
	m_Construct.m_DataSize = 0;
	return NumChunks;
}

// The caller supplies the sequence, so that a resent chunk keeps its original number.
int CNetConnection::QueueChunkEx(int Flags, int DataSize, const void *pData, int Sequence)
{
	if(DataSize < 0 || DataSize > NET_MAX_CHUNKSIZE)
		return -1;

	const int HeaderSize = CNetChunkHeader::HeaderSize(Flags);

	// The header counts too, so a packet never outgrows its payload; the chunk count is one
	// byte on the wire.
	if(m_Construct.m_DataSize + HeaderSize + DataSize >= NET_FLUSH_THRESHOLD || m_Construct.m_NumChunks >= 255)
		Flush();

	CNetChunkHeader Header;
	Header.m_Flags = Flags;
	Header.m_Size = DataSize;
	Header.m_Sequence = Sequence;
	unsigned char *pChunkData = &m_Construct.m_aChunkData[m_Construct.m_DataSize];
	pChunkData = Header.Pack(pChunkData);
	mem_copy(pChunkData, pData, DataSize);
	m_Construct.m_NumChunks++;
	m_Construct.m_DataSize += HeaderSize + DataSize;

	// A resent chunk already sits in m_Buffer; storing it again would duplicate it there.
	if((Flags & NET_CHUNKFLAG_VITAL) && !(Flags & NET_CHUNKFLAG_RESEND))
	{
		CNetChunkResend *pResend = nullptr;
		if(CNetBase::ResendRoomAllowed(&m_PeerAddr, pData, DataSize))
			pResend = m_Buffer.Allocate((int)sizeof(CNetChunkResend) + DataSize);
		if(!pResend)
		{
			// The chunk is already in m_Construct at this point, but Disconnect ends in Reset,
			// which throws the unsent packet away.
			Disconnect("too weak connection (out of buffer)");
			return -1;
		}

		const int64_t Now = CClock::Now();
		pResend->m_Flags = Flags;
		pResend->m_DataSize = DataSize;
		// The payload lies right behind its header in the same allocation, hence the added
		// DataSize in the size asked for above.
		pResend->m_pData = (unsigned char *)(pResend + 1);
		pResend->m_Sequence = Sequence;
		pResend->m_FirstSendTime = Now;
		pResend->m_LastSendTime = Now;
		mem_copy(pResend->m_pData, pData, DataSize);
	}

	return 0;
}

int CNetConnection::QueueChunk(int Flags, int DataSize, const void *pData)
{
	// Refuse before the sequence moves on: a burnt sequence would stall the peer for good.
	if(DataSize < 0 || DataSize > NET_MAX_CHUNKSIZE)
		return -1;

	// Only vital chunks advance the sequence, wrapping to 0 at NET_MAX_SEQUENCE; others are queued
	// with the current value.
	if(Flags & NET_CHUNKFLAG_VITAL)
		m_Sequence = (m_Sequence + 1) % NET_MAX_SEQUENCE;
	return QueueChunkEx(Flags, DataSize, pData, m_Sequence);
}

// Control messages bypass m_Construct and go out at once, ahead of chunks still waiting for a
// flush.
void CNetConnection::SendControl(int ControlMsg, const void *pExtra, int ExtraSize)
{
	m_LastSendTime = CClock::Now();
	CNetBase::SendControlMsg(m_Socket, &m_PeerAddr, m_Ack, ControlMsg, pExtra, ExtraSize);
	m_Stats.m_SentPackets++;
	m_Stats.m_SentBytes += NET_PACKETHEADERSIZE + 1 + ExtraSize;
}

// The resend flag is added only to the queued copy. m_FirstSendTime stays as it was, because
// Update measures from it how long the chunk has gone unacknowledged.
void CNetConnection::ResendChunk(CNetChunkResend *pResend)
{
	QueueChunkEx(pResend->m_Flags | NET_CHUNKFLAG_RESEND, pResend->m_DataSize, pResend->m_pData, pResend->m_Sequence);
	pResend->m_LastSendTime = CClock::Now();
}

bool CNetConnection::TakeResendBudget(const CNetChunkResend *pResend, int64_t Now)
{
	// The budget as the time at which it is whole again: it lacks (Full - Now) * rate bytes, and
	// paying moves Full on by the bytes' worth of time.
	const int64_t Freq = time_freq();
	const int64_t Cost = CNetChunkHeader::HeaderSize(pResend->m_Flags) + pResend->m_DataSize;
	// A full time in the past counts as Now, so a long idle spell never saves up more than one
	// whole budget.
	const int64_t From = m_ResendBudgetFullTime > Now ? m_ResendBudgetFullTime : Now;
	const int64_t Lacking = (From - Now) * NET_RESEND_BYTES_PER_SECOND / Freq;
	// Suppose the rate were 1000 bytes a second, the budget 500 and the full time 0.2 seconds
	// ahead: 200 bytes are lacking. A chunk costing 100 fits (300) and moves the full time to 0.3
	// seconds ahead; one costing 400 is refused (600) and takes nothing.
	if(Lacking + Cost > NET_RESEND_BUDGET_BYTES)
		return false;
	m_ResendBudgetFullTime = From + Cost * Freq / NET_RESEND_BYTES_PER_SECOND;
	return true;
}

void CNetConnection::Resend()
{
	// Oldest first, as far as the budget goes; the rest waits for the next request or the timer.
	const int64_t Now = CClock::Now();
	for(CNetChunkResend *pResend = m_Buffer.First(); pResend; pResend = m_Buffer.Next(pResend))
	{
		// Stopping here, rather than skipping, keeps a smaller, newer chunk from overtaking the
		// oldest.
		if(!TakeResendBudget(pResend, Now))
			break;
		ResendChunk(pResend);
	}
}

void CNetConnection::OnResendRequest(int64_t Now)
{
	if(Now < m_NextResendRequestTime)
	{
		// Any number of early requests collapse into this one flag, which Update serves later.
		m_ResendRequestPending = true;
		return;
	}
	m_ResendRequestPending = false;
	m_NextResendRequestTime = Now + NET_RESEND_REQUEST_INTERVAL_MS * time_freq() / 1000;
	Resend();
}

int CNetConnection::Connect(NETADDR *pAddr)
{
	if(m_State != NET_CONNSTATE_OFFLINE)
		return -1;

	Reset();
	m_PeerAddr = *pAddr;
	m_aErrorString[0] = 0;
	m_State = NET_CONNSTATE_CONNECT;
	SendControl(NET_CTRLMSG_CONNECT, nullptr, 0);
	return 0;
}

void CNetConnection::Disconnect(const char *pReason)
{
	if(m_State == NET_CONNSTATE_OFFLINE)
		return;

	// When the peer closed first, no close is sent back and the peer's reason is kept instead of
	// pReason.
	if(!m_RemoteClosed)
	{
		if(pReason)
			SendControl(NET_CTRLMSG_CLOSE, pReason, str_length(pReason) + 1);
		else
			SendControl(NET_CTRLMSG_CLOSE, nullptr, 0);

		if(pReason)
			SetError(pReason);
		else
			m_aErrorString[0] = 0;
	}

	// This comes last because it wipes m_PeerAddr, which the close message needs.
	Reset();
}

// Only a close is checked against the peer's address here, so callers match the sender beforehand.
// A result of 1 means the packet was processed, not that it holds chunks: control packets can
// return it too.
int CNetConnection::Feed(CNetPacketConstruct *pPacket, NETADDR *pAddr)
{
	const int64_t Now = CClock::Now();

	m_Stats.m_RecvPackets++;
	m_Stats.m_RecvBytes += pPacket->m_DataSize + NET_PACKETHEADERSIZE;

	if(pPacket->m_Flags & NET_PACKETFLAG_RESEND)
		OnResendRequest(Now);

	if(pPacket->m_Flags & NET_PACKETFLAG_CONTROL)
	{
		if(pPacket->m_DataSize < 1)
			return 0;
		const int CtrlMsg = pPacket->m_aChunkData[0];

		if(CtrlMsg == NET_CTRLMSG_CLOSE)
		{
			if(m_State == NET_CONNSTATE_OFFLINE || !NetAddrEqual(&m_PeerAddr, pAddr))
				return 0;

			/* close: [4][reason text][NUL], the reason optional */
			char aReason[NET_CLOSE_REASON_MAXLEN + 1] = "No reason given";
			if(pPacket->m_DataSize > 1)
			{
				const char *pText = (const char *)&pPacket->m_aChunkData[1];
				const int TextSpace = pPacket->m_DataSize - 1;
				// With "bye" and its terminator TextSpace is 4 and Length stops at 3. Without the
				// terminator both are 3 and the packet is dropped.
				int Length = 0;
				while(Length < TextSpace && pText[Length])
					Length++;
				// A reason without its terminator is malformed: drop the packet.
				if(Length == TextSpace)
					return 0;
				if(Length > 0)
				{
					str_copy(aReason, pText, sizeof(aReason));
					str_sanitize_strong(aReason);
				}
			}

			// ERROR instead of OFFLINE lets the owner notice the close and finish it with
			// Disconnect.
			m_State = NET_CONNSTATE_ERROR;
			m_RemoteClosed = 1;
			SetError(aReason);

			if(g_Config.m_Debug)
				dbg_msg("conn", "closed reason='%s'", m_aErrorString);
			return 0;
		}
		else if(CtrlMsg == NET_CTRLMSG_CONNECT)
		{
			// A repeated connect changes nothing; while PENDING, Update repeats the answer.
			if(m_State == NET_CONNSTATE_OFFLINE)
			{
				Reset();
				m_State = NET_CONNSTATE_PENDING;
				m_PeerAddr = *pAddr;
				m_LastSendTime = Now;
				m_LastRecvTime = Now;
				SendControl(NET_CTRLMSG_CONNECTACCEPT, nullptr, 0);
				if(g_Config.m_Debug)
					dbg_msg("connection", "got connection, sending connect+accept");
			}
		}
		else if(CtrlMsg == NET_CTRLMSG_CONNECTACCEPT)
		{
			if(m_State == NET_CONNSTATE_CONNECT)
			{
				m_LastRecvTime = Now;
				SendControl(NET_CTRLMSG_ACCEPT, nullptr, 0);
				m_State = NET_CONNSTATE_ONLINE;
				if(g_Config.m_Debug)
					dbg_msg("connection", "got connect+accept, sending accept. connection online");
			}
		}
	}
	else if(m_State == NET_CONNSTATE_PENDING)
	{
		// It takes a packet without the control flag to bring the accepting side online; an accept
		// message alone does not change the state.
		m_State = NET_CONNSTATE_ONLINE;
		m_LastRecvTime = Now;
		if(g_Config.m_Debug)
			dbg_msg("connection", "connecting online");
	}

	// This is checked afresh, so the packet that has just brought the connection online also has
	// its ack processed.
	if(m_State == NET_CONNSTATE_ONLINE)
	{
		m_LastRecvTime = Now;
		AckChunks(pPacket->m_Ack);
	}

	return 1;
}

int CNetConnection::Update()
{
	// a free slot has nothing to look at: not even the clock
	if(m_State == NET_CONNSTATE_OFFLINE || m_State == NET_CONNSTATE_ERROR)
		return 0;

	const int64_t Now = CClock::Now();
	const int64_t Freq = time_freq();

	const int64_t Timeout = (int64_t)g_Config.m_ConnTimeout * Freq;

	// CONNECT is left out, as m_LastRecvTime is still 0 there; such a connection keeps trying
	// without this timeout.
	if((m_State == NET_CONNSTATE_PENDING || m_State == NET_CONNSTATE_ONLINE) && Now - m_LastRecvTime > Timeout)
	{
		m_State = NET_CONNSTATE_ERROR;
		SetError("Timeout");
	}

	// A request that came too soon after the last one is honoured once the interval is over.
	if(m_ResendRequestPending && m_State != NET_CONNSTATE_ERROR && Now >= m_NextResendRequestTime)
		OnResendRequest(Now);

	// Only the oldest unacknowledged chunk is looked at; the peer asks for the rest.
	if(CNetChunkResend *pResend = m_Buffer.First())
	{
		// This catches a peer that is still heard from but does not acknowledge.
		if(Now - pResend->m_FirstSendTime > Timeout)
		{
			m_State = NET_CONNSTATE_ERROR;
			char aBuf[128];
			str_format(aBuf, sizeof(aBuf), "Too weak connection (not acked for %d seconds)", g_Config.m_ConnTimeout);
			SetError(aBuf);
		}
		else if(Now - pResend->m_LastSendTime > Freq && TakeResendBudget(pResend, Now))
			ResendChunk(pResend);
	}

	if(m_State == NET_CONNSTATE_ONLINE)
	{
		if(Now - m_LastSendTime > Freq / 2)
		{
			const int NumFlushed = Flush();
			if(NumFlushed && g_Config.m_Debug)
				dbg_msg("connection", "flushed connection due to timeout. %d chunks.", NumFlushed);
		}

		// A flush just above renews m_LastSendTime, so a keepalive goes out only when nothing has
		// been sent for over a second.
		if(Now - m_LastSendTime > Freq)
			SendControl(NET_CTRLMSG_KEEPALIVE, nullptr, 0);
	}
	else if(m_State == NET_CONNSTATE_CONNECT)
	{
		// Either handshake message can get lost, so each side repeats its own about every half
		// second until the state moves on.
		if(Now - m_LastSendTime > Freq / 2)
			SendControl(NET_CTRLMSG_CONNECT, nullptr, 0);
	}
	else if(m_State == NET_CONNSTATE_PENDING)
	{
		if(Now - m_LastSendTime > Freq / 2)
			SendControl(NET_CTRLMSG_CONNECTACCEPT, nullptr, 0);
	}

	return 0;
}
