/*
 * Turns packets into UDP datagrams and back, and hands the chunks of a received packet out one at
 * a time. Outgoing control messages are built as packets, which are compressed where that helps,
 * given a header and passed to SendDatagram, the one place that reaches the socket. Incoming
 * datagrams go through DecodePacket, which copies the payload into a CNetPacketConstruct;
 * FetchChunk then walks it and moves the connection's acknowledgement forward. The Huffman coder,
 * the dump files and the two filters are shared by all endpoints, and Init must have built the
 * coder before the first packet.
 */
#include "network.h"

#include <engine/shared/config.h>

const unsigned char BANMASTER_IPCHECK[NET_BANMASTER_MARKER_SIZE] = {0xff, 0xff, 0xff, 0xff, 'i', 'p', 'c', 'h'};
const unsigned char BANMASTER_IPOK[NET_BANMASTER_MARKER_SIZE] = {0xff, 0xff, 0xff, 0xff, 'i', 'p', 'o', 'k'};
const unsigned char BANMASTER_IPBAN[NET_BANMASTER_MARKER_SIZE] = {0xff, 0xff, 0xff, 0xff, 'i', 'p', 'b', 'a'};

IOHANDLE CNetBase::ms_DataLogSent = nullptr;
IOHANDLE CNetBase::ms_DataLogRecv = nullptr;
CHuffman CNetBase::ms_Huffman;

static CNetBase::FSendFilter gs_pfnSendFilter = nullptr;
static void *gs_pSendFilterUser = nullptr;
static CNetBase::FResendRoomFilter gs_pfnResendRoomFilter = nullptr;
static void *gs_pResendRoomFilterUser = nullptr;

// Compares fields, not the whole struct, so padding does not matter. All address bytes count
// whatever the type, so bytes a type does not use must match too.
bool NetAddrEqual(const NETADDR *pA, const NETADDR *pB)
{
	return pA->type == pB->type && pA->port == pB->port && mem_comp(pA->ip, pB->ip, sizeof(pA->ip)) == 0;
}

bool NetAddrEqualNoPort(const NETADDR *pA, const NETADDR *pB)
{
	return pA->type == pB->type && mem_comp(pA->ip, pB->ip, sizeof(pA->ip)) == 0;
}

/* Chunk headers */

unsigned char *CNetChunkHeader::Pack(unsigned char *pData) const
{
	// Example: a vital chunk (flags 1) with size 300 (0x12C) and sequence 600 (0x258) packs to
	// 0x52 0x9C 0x58. Size bits above the tenth are masked off, so the caller must keep the size
	// at most 1023.
	pData[0] = (unsigned char)(((m_Flags & 0x03) << 6) | ((m_Size >> 4) & 0x3F));
	pData[1] = (unsigned char)(m_Size & 0x0F);
	if(m_Flags & NET_CHUNKFLAG_VITAL)
	{
		// Bits 6 and 7 of the sequence go into both bytes.
		pData[1] |= (unsigned char)((m_Sequence >> 2) & 0xF0);
		pData[2] = (unsigned char)(m_Sequence & 0xFF);
		return pData + 3;
	}
	return pData + 2;
}

unsigned char *CNetChunkHeader::Unpack(unsigned char *pData)
{
	m_Flags = (pData[0] >> 6) & 0x03;
	m_Size = ((pData[0] & 0x3F) << 4) | (pData[1] & 0x0F);
	m_Sequence = -1;
	if(m_Flags & NET_CHUNKFLAG_VITAL)
	{
		// The two copies of bits 6 and 7 are merged with OR, so the result stays within 0 to 1023
		// whatever the bytes hold. From 0x9C 0x58 comes 0x240 | 0x58 = 600.
		m_Sequence = ((pData[1] & 0xF0) << 2) | pData[2];
		return pData + 3;
	}
	return pData + 2;
}

/* Receive unpacker */

void CNetRecvUnpacker::Clear()
{
	m_Valid = false;
}

// Leaves m_Data alone: it must hold the decoded packet before the first FetchChunk. With a null
// connection, FetchChunk skips the sequence checks.
void CNetRecvUnpacker::Start(const NETADDR *pAddr, CNetConnection *pConnection, int ClientID)
{
	m_Addr = *pAddr;
	m_pConnection = pConnection;
	m_ClientID = ClientID;
	m_CurrentChunk = 0;
	m_Valid = true;
}

// Returns 1 with the next deliverable chunk, or 0 when the packet is used up or malformed. No
// position is kept between calls, only the chunk index, so each call walks the packet again from
// its start.
int CNetRecvUnpacker::FetchChunk(CNetChunk *pChunk)
{
	while(true)
	{
		if(!m_Valid || m_CurrentChunk >= m_Data.m_NumChunks)
		{
			Clear();
			return 0;
		}

		// Step over the chunks before the current one; every header and every data block
		// must lie inside the packet.
		unsigned char *pData = m_Data.m_aChunkData;
		unsigned char *pEnd = m_Data.m_aChunkData + m_Data.m_DataSize;
		CNetChunkHeader Header = {0, 0, -1};
		for(int i = 0; i <= m_CurrentChunk; i++)
		{
			// The vital flag is read from the raw byte because Unpack would already touch the
			// third header byte.
			if(pEnd - pData < NET_CHUNKHEADERSIZE || (((pData[0] >> 6) & NET_CHUNKFLAG_VITAL) && pEnd - pData < NET_CHUNKHEADERSIZE_VITAL))
			{
				Clear();
				return 0;
			}
			pData = Header.Unpack(pData);
			if(Header.m_Size > pEnd - pData)
			{
				// Without a believable size the next header cannot be found, so the rest of the
				// packet is given up.
				Clear();
				return 0;
			}
			// The current chunk's data is not stepped over, so pData ends up pointing at it.
			if(i < m_CurrentChunk)
				pData += Header.m_Size;
		}
		// Advanced before the sequence check, so that a skipped chunk leads on to the next one
		// instead of being read again forever.
		m_CurrentChunk++;

		if(m_pConnection && (Header.m_Flags & NET_CHUNKFLAG_VITAL))
		{
			// Sequences wrap: after 1023 the next expected one is 0. Only that exact one moves
			// m_Ack, so vital chunks are delivered once and in order.
			const int Expected = (m_pConnection->m_Ack + 1) % NET_MAX_SEQUENCE;
			if(Header.m_Sequence == Expected)
				m_pConnection->m_Ack = (unsigned short)Header.m_Sequence;
			else
			{
				// Already delivered: a resent copy.
				if(CNetBase::IsSeqInBackroom(Header.m_Sequence, m_pConnection->m_Ack))
					continue;

				// A gap: something before it was lost.
				if(g_Config.m_Debug)
					dbg_msg("conn", "asking for resend %d %d", Header.m_Sequence, Expected);
				m_pConnection->SignalResend();
				// The early chunk is not stored. m_Ack stays where it was, so the peer has to send
				// this chunk again as well.
				continue;
			}
		}

		pChunk->m_ClientID = m_ClientID;
		pChunk->m_Address = m_Addr;
		pChunk->m_Flags = 0;
		pChunk->m_DataSize = Header.m_Size;
		// Points into m_Data without a copy, so it lasts only until the next packet is put there.
		pChunk->m_pData = pData;
		return 1;
	}
}

/* Packet layer */

void CNetBase::Init()
{
	ms_Huffman.Init(gs_aFreqTable);
}

int CNetBase::Compress(const void *pData, int DataSize, void *pOutput, int OutputSize)
{
	return ms_Huffman.Compress(pData, DataSize, pOutput, OutputSize);
}

int CNetBase::Decompress(const void *pData, int DataSize, void *pOutput, int OutputSize)
{
	return ms_Huffman.Decompress(pData, DataSize, pOutput, OutputSize);
}

// Example: 1200 bytes fit a connectionless packet but not a connection, whose chunk size field
// ends at 1023.
bool CNetBase::SendSizeFits(int DataSize, bool Connless)
{
	return DataSize >= 0 && DataSize <= NET_MAX_SENDSIZE && (Connless || DataSize <= NET_MAX_CHUNKSIZE);
}

void CNetBase::SetSendFilter(FSendFilter pfnFilter, void *pUser)
{
	gs_pfnSendFilter = pfnFilter;
	gs_pSendFilterUser = pUser;
}

void CNetBase::SetResendRoomFilter(FResendRoomFilter pfnFilter, void *pUser)
{
	gs_pfnResendRoomFilter = pfnFilter;
	gs_pResendRoomFilterUser = pUser;
}

bool CNetBase::ResendRoomAllowed(const NETADDR *pPeer, const void *pData, int Size)
{
	return !gs_pfnResendRoomFilter || gs_pfnResendRoomFilter(pPeer, pData, Size, gs_pResendRoomFilterUser);
}

// The filter comes first, so a swallowed datagram never enters the send queue. Callers are not
// told whether anything was sent.
void CNetBase::SendDatagram(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size)
{
	if(gs_pfnSendFilter && !gs_pfnSendFilter(Socket, pAddr, pData, Size, gs_pSendFilterUser))
		return;
	if(CNetSendQueue::Hold(Socket, pAddr, pData, Size))
		return;
	net_udp_send(Socket, pAddr, pData, Size);
}

/* Dump record: kind (u32 LE), size (u32 LE), then size bytes. */
enum
{
	NET_DUMP_DATAGRAM = 0,
	NET_DUMP_PAYLOAD = 1,
};

static void WriteDumpRecord(IOHANDLE File, unsigned Kind, const void *pData, int Size)
{
	unsigned char aHeader[8];
	const unsigned USize = (unsigned)Size;
	// Written byte by byte so the format does not depend on the host's byte order: size 300
	// becomes 2C 01 00 00.
	for(int i = 0; i < 4; i++)
	{
		aHeader[i] = (unsigned char)(Kind >> (i * 8));
		aHeader[4 + i] = (unsigned char)(USize >> (i * 8));
	}
	io_write(File, aHeader, sizeof(aHeader));
	io_write(File, pData, USize);
	io_flush(File);
}

// The files given here are closed by CloseLog, so the caller must not close them itself.
void CNetBase::OpenLog(IOHANDLE DataLogSent, IOHANDLE DataLogRecv)
{
	if(DataLogSent)
	{
		ms_DataLogSent = DataLogSent;
		dbg_msg("network", "logging sent packages");
	}
	else
		dbg_msg("network", "failed to start logging sent packages");

	if(DataLogRecv)
	{
		ms_DataLogRecv = DataLogRecv;
		dbg_msg("network", "logging recv packages");
	}
	else
		dbg_msg("network", "failed to start logging recv packages");
}

void CNetBase::CloseLog()
{
	if(ms_DataLogSent)
	{
		dbg_msg("network", "stopped logging sent packages");
		io_close(ms_DataLogSent);
		ms_DataLogSent = nullptr;
	}
	if(ms_DataLogRecv)
	{
		dbg_msg("network", "stopped logging recv packages");
		io_close(ms_DataLogRecv);
		ms_DataLogRecv = nullptr;
	}
}

void CNetBase::SendPacketConnless(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int DataSize)
{
	unsigned char aBuffer[NET_MAX_PACKETSIZE];
	// The clamp keeps prefix and data within the buffer: 6 + 1394 = 1400. Longer data is cut
	// without notice.
	if(DataSize < 0)
		DataSize = 0;
	if(DataSize > NET_MAX_PAYLOAD)
		DataSize = NET_MAX_PAYLOAD;
	for(int i = 0; i < NET_PACKETHEADERSIZE_CONNLESS; i++)
		aBuffer[i] = 0xFF;
	mem_copy(&aBuffer[NET_PACKETHEADERSIZE_CONNLESS], pData, DataSize);
	SendDatagram(Socket, pAddr, aBuffer, NET_PACKETHEADERSIZE_CONNLESS + DataSize);
}

void CNetBase::SendPacket(NETSOCKET Socket, const NETADDR *pAddr, CNetPacketConstruct *pPacket)
{
	unsigned char aBuffer[NET_MAX_PACKETSIZE];

	if(ms_DataLogSent)
		WriteDumpRecord(ms_DataLogSent, NET_DUMP_PAYLOAD, pPacket->m_aChunkData, pPacket->m_DataSize);

	// Compression pays only when it shrinks the payload.
	int FinalSize = ms_Huffman.Compress(pPacket->m_aChunkData, pPacket->m_DataSize, &aBuffer[NET_PACKETHEADERSIZE], NET_COMPRESSION_CAPACITY);
	// A result of zero or less counts as failure, and an equal size gains nothing; both send the
	// payload as it is. The flag is set or cleared in the caller's packet, so a value left from an
	// earlier send cannot mislead the receiver.
	if(FinalSize >= 1 && FinalSize < pPacket->m_DataSize)
		pPacket->m_Flags |= NET_PACKETFLAG_COMPRESSION;
	else
	{
		FinalSize = pPacket->m_DataSize;
		mem_copy(&aBuffer[NET_PACKETHEADERSIZE], pPacket->m_aChunkData, FinalSize);
		pPacket->m_Flags &= ~NET_PACKETFLAG_COMPRESSION;
	}

	// Example: a control packet (flags 1) with ack 600 (0x258) starts with 0x12 0x58.
	aBuffer[0] = (unsigned char)(((pPacket->m_Flags << 4) & 0xF0) | ((pPacket->m_Ack >> 8) & 0x0F));
	aBuffer[1] = (unsigned char)(pPacket->m_Ack & 0xFF);
	aBuffer[2] = (unsigned char)pPacket->m_NumChunks;
	FinalSize += NET_PACKETHEADERSIZE;

	SendDatagram(Socket, pAddr, aBuffer, FinalSize);

	// Recorded even when the send filter swallowed the datagram.
	if(ms_DataLogSent)
		WriteDumpRecord(ms_DataLogSent, NET_DUMP_DATAGRAM, aBuffer, FinalSize);
}

int CNetBase::ReadPacket(NETSOCKET Socket, NETADDR *pAddr, unsigned char *pBuffer, CNetPacketConstruct *pPacket, CRateLimiter *pLogLimiter)
{
	mem_zero(pAddr, sizeof(*pAddr));
	const int Bytes = net_udp_recv(Socket, pAddr, pBuffer, NET_MAX_PACKETSIZE);
	// Negative ends the caller's read loop, while 0 below means one datagram was dropped and more
	// may follow.
	if(Bytes < 0)
		return -1;
	// An empty datagram is refused as too short like any other, and the caller reads on.
	const int Refusal = DecodePacket(pBuffer, Bytes, pPacket);
	if(Refusal == NET_DECODE_OK)
		return 1;
	// The limiter is asked last, so refusals that are not logged anyway do not count against the
	// sender.
	if(RefusalIsLogged(Refusal) && (!pLogLimiter || pLogLimiter->Allow(pAddr, CClock::Now())))
		LogRefusal(Refusal, Bytes);
	return 0;
}

// Decoding copies the payload, so the packet stays usable after the queue moves on to its next
// datagram.
int CNetBase::ReadPacket(NETSOCKET Socket, CNetRecvQueue *pQueue, NETADDR *pAddr, CNetPacketConstruct *pPacket, CRateLimiter *pLogLimiter)
{
	NETDATAGRAM *pDatagram = pQueue->Next(Socket);
	if(!pDatagram)
		return -1;
	*pAddr = pDatagram->addr;
	const int Refusal = DecodePacket((unsigned char *)pDatagram->data, pDatagram->size, pPacket);
	if(Refusal == NET_DECODE_OK)
		return 1;
	if(RefusalIsLogged(Refusal) && (!pLogLimiter || pLogLimiter->Allow(pAddr, CClock::Now())))
		LogRefusal(Refusal, pDatagram->size);
	return 0;
}

// The result differs from ReadPacket's: here 0 is success and -1 a refusal, and no limiter holds
// back the log line.
int CNetBase::UnpackPacket(unsigned char *pBuffer, int Size, CNetPacketConstruct *pPacket)
{
	const int Refusal = DecodePacket(pBuffer, Size, pPacket);
	if(Refusal == NET_DECODE_OK)
		return 0;
	if(RefusalIsLogged(Refusal))
		LogRefusal(Refusal, Size);
	return -1;
}

bool CNetBase::RefusalIsLogged(int Refusal)
{
	return Refusal != NET_DECODE_UNDECODABLE || g_Config.m_Debug;
}

void CNetBase::LogRefusal(int Refusal, int Size)
{
	if(Refusal == NET_DECODE_BAD_SIZE)
		dbg_msg("", "packet too small, %d", Size);
	else if(Refusal == NET_DECODE_CONNLESS_TOO_SMALL)
		dbg_msg("", "connection less packet too small, %d", Size);
	else
		dbg_msg("network", "error during packet decoding");
}

// Checks only the packet's frame; the chunks inside are checked by FetchChunk. After a refusal the
// packet's fields may be partly overwritten, so callers must go by the result.
int CNetBase::DecodePacket(unsigned char *pBuffer, int Size, CNetPacketConstruct *pPacket)
{
	if(Size < NET_PACKETHEADERSIZE || Size > NET_MAX_PACKETSIZE)
		return NET_DECODE_BAD_SIZE;

	// Dumped before decoding, so a datagram record with no payload record after it was refused.
	if(ms_DataLogRecv)
		WriteDumpRecord(ms_DataLogRecv, NET_DUMP_DATAGRAM, pBuffer, Size);

	pPacket->m_Flags = pBuffer[0] >> 4;
	pPacket->m_Ack = ((pBuffer[0] & 0x0F) << 8) | pBuffer[1];
	pPacket->m_NumChunks = pBuffer[2];
	pPacket->m_DataSize = 0;

	if(pPacket->m_Flags & NET_PACKETFLAG_CONNLESS)
	{
		if(Size < NET_PACKETHEADERSIZE_CONNLESS)
			return NET_DECODE_CONNLESS_TOO_SMALL;
		// The 0xFF prefix sets all four flag bits; without this the packet would also pass for a
		// compressed control packet.
		pPacket->m_Flags = NET_PACKETFLAG_CONNLESS;
		pPacket->m_Ack = 0;
		pPacket->m_NumChunks = 0;
		pPacket->m_DataSize = Size - NET_PACKETHEADERSIZE_CONNLESS;
		mem_copy(pPacket->m_aChunkData, pBuffer + NET_PACKETHEADERSIZE_CONNLESS, pPacket->m_DataSize);
	}
	else
	{
		// Can reach 1400 - 3 = 1397, more than the 1394 bytes m_aChunkData holds, hence the limit
		// on both paths below.
		const int PayloadSize = Size - NET_PACKETHEADERSIZE;
		if(pPacket->m_Flags & NET_PACKETFLAG_COMPRESSION)
			pPacket->m_DataSize = ms_Huffman.Decompress(pBuffer + NET_PACKETHEADERSIZE, PayloadSize, pPacket->m_aChunkData, NET_MAX_PAYLOAD);
		else if(PayloadSize > NET_MAX_PAYLOAD)
			pPacket->m_DataSize = -1;
		else
		{
			pPacket->m_DataSize = PayloadSize;
			mem_copy(pPacket->m_aChunkData, pBuffer + NET_PACKETHEADERSIZE, PayloadSize);
		}

		// A control packet must carry its message byte.
		if((pPacket->m_Flags & NET_PACKETFLAG_CONTROL) && pPacket->m_DataSize == 0)
			pPacket->m_DataSize = -1;
	}

	if(pPacket->m_DataSize < 0)
	{
		// The -1 was only a failure mark; no caller should see a negative size.
		pPacket->m_DataSize = 0;
		return NET_DECODE_UNDECODABLE;
	}

	if(ms_DataLogRecv)
		WriteDumpRecord(ms_DataLogRecv, NET_DUMP_PAYLOAD, pPacket->m_aChunkData, pPacket->m_DataSize);

	return NET_DECODE_OK;
}

void CNetBase::SendControlMsg(NETSOCKET Socket, const NETADDR *pAddr, int Ack, int ControlMsg, const void *pExtra, int ExtraSize)
{
	CNetPacketConstruct Construct;
	Construct.m_Flags = NET_PACKETFLAG_CONTROL;
	Construct.m_Ack = Ack;
	Construct.m_NumChunks = 0;
	if(!pExtra || ExtraSize < 0)
		ExtraSize = 0;
	// One byte is kept for the message itself, which leaves at most 1393 extra bytes.
	if(ExtraSize > NET_MAX_PAYLOAD - 1)
		ExtraSize = NET_MAX_PAYLOAD - 1;
	Construct.m_DataSize = 1 + ExtraSize;
	Construct.m_aChunkData[0] = (unsigned char)ControlMsg;
	if(ExtraSize > 0)
		mem_copy(&Construct.m_aChunkData[1], pExtra, ExtraSize);

	SendPacket(Socket, pAddr, &Construct);
}

bool CNetBase::IsSeqInBackroom(int Seq, int Ack)
{
	// Example: with Ack 700 the window is 188 to 700. With Ack 100, Bottom is -412 and the window
	// wraps: 0 to 100, and 612 (-412 + 1024) to 1023. A sequence outside it counts as ahead of
	// Ack, so FetchChunk takes it for a gap.
	int Bottom = Ack - NET_BACKROOM_SIZE;
	if(Bottom < 0)
	{
		if(Seq <= Ack)
			return true;
		if(Seq >= Bottom + NET_MAX_SEQUENCE)
			return true;
	}
	else if(Seq <= Ack && Seq >= Bottom)
		return true;
	return false;
}
