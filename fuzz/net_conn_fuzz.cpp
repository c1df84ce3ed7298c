/* One connection fed with a sequence of datagrams from its peer (and from a stranger), as its
 * owner feeds it: the handshake and the state machine, acknowledgements, resends, time-outs and
 * close messages, on a held fake clock with every sent datagram taken by the tap.
 *
 * Input: a setting byte, then operations until the end.
 *
 *   setting     [unused:1][debug:1][time-out step:5][client side:1]: the client side connects
 *               to the peer first; conn_timeout is 5 plus the step
 *   0x00-0x3f   a datagram: from the stranger when op & 0x20; a length byte, or with op & 1 a
 *               16-bit length, then the bytes
 *   0x40-0x5f   a compressed datagram (from the stranger when op & 0x10): three header bytes, a
 *               length byte and a payload that is Huffman-coded here, the compression flag set
 *   0x60-0x7f   the clock moves ((op & 31) + 1) * 50 ms, then Update
 *   0x80-0xbf   QueueChunk, 1 << ((op >> 3) & 7) times: vital when op & 1; a length byte, or
 *               with op & 2 a 16-bit length (up to 1023), then the data; a Flush after each
 *               when op & 4
 *   0xc0-0xcf   Flush
 *   0xd0-0xdf   Disconnect, with a reason when op & 1
 *   0xe0-0xef   Connect to the peer
 *   0xf0-0xff   SignalResend
 *
 * Checks: the state, sequence and ack stay in range; every delivered chunk is a chunk of its
 * packet, a vital one the next in sequence (the ack moves on by one to its sequence) and any
 * other one without moving the ack; every datagram the connection sends is a valid packet of
 * at most 1400 bytes whose chunks fill exactly its payload; the error string stays terminated.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_packets.h"

#include <engine/shared/config.h>
#include <engine/shared/network.h>
#include <support/net_harness.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const NETADDR gs_PeerAddr = NetLocalAddr(7002);
const NETADDR gs_StrangerAddr = NetLocalAddr(7003);
// Init resets everything a connection holds, so one object serves every input.
CNetConnection *gs_pConn = nullptr;

// The header of a chunk, from at most the bytes left in the packet (the rest read as 0).
int ReadChunkHeader(const CNetPacketConstruct &Packet, int Pos, CNetChunkHeader *pHeader)
{
	unsigned char aHeader[NET_MAX_CHUNKHEADERSIZE] = {0, 0, 0};
	const int Left = Packet.m_DataSize - Pos;
	memcpy(aHeader, &Packet.m_aChunkData[Pos], Left < NET_MAX_CHUNKHEADERSIZE ? Left : NET_MAX_CHUNKHEADERSIZE);
	pHeader->Unpack(aHeader);
	return CNetChunkHeader::HeaderSize(pHeader->m_Flags);
}

// The header of the chunk whose data start at Offset, walking the packet from its start.
bool FindChunkHeader(const CNetPacketConstruct &Packet, int Offset, CNetChunkHeader *pHeader)
{
	int Pos = 0;
	for(int i = 0; i < Packet.m_NumChunks && Pos < Packet.m_DataSize; i++)
	{
		const int DataPos = Pos + ReadChunkHeader(Packet, Pos, pHeader);
		if(DataPos == Offset)
			return true;
		Pos = DataPos + pHeader->m_Size;
	}
	return false;
}

// Walks the chunk headers of a packet the connection built: they must fill the payload.
void CheckBuiltPacket(const CNetPacketConstruct &Packet)
{
	if(Packet.m_Flags & NET_PACKETFLAG_CONTROL)
	{
		FUZZ_CHECK(Packet.m_NumChunks == 0 && Packet.m_DataSize >= 1, "control packet with %d chunks and %d bytes", Packet.m_NumChunks, Packet.m_DataSize);
		return;
	}
	int Pos = 0;
	for(int i = 0; i < Packet.m_NumChunks; i++)
	{
		FUZZ_CHECK(Pos + NET_CHUNKHEADERSIZE <= Packet.m_DataSize, "chunk %d of %d starts past the payload", i, Packet.m_NumChunks);
		CNetChunkHeader Header;
		Pos += ReadChunkHeader(Packet, Pos, &Header);
		Pos += Header.m_Size;
		FUZZ_CHECK(Pos <= Packet.m_DataSize, "chunk %d of %d ends past the payload", i, Packet.m_NumChunks);
	}
	FUZZ_CHECK(Pos == Packet.m_DataSize, "the chunks fill %d of %d payload bytes", Pos, Packet.m_DataSize);
}

class CConnRun
{
	CFakeClock m_Clock;
	CNetTap m_Tap{false};
	CNetConnection *m_pConn = gs_pConn;
	std::unique_ptr<CNetRecvUnpacker> m_pUnpacker{new CNetRecvUnpacker()};

	void CheckState()
	{
		FUZZ_CHECK(m_pConn->State() >= NET_CONNSTATE_OFFLINE && m_pConn->State() <= NET_CONNSTATE_ERROR, "state %d", m_pConn->State());
		FUZZ_CHECK(m_pConn->Sequence() >= 0 && m_pConn->Sequence() < NET_MAX_SEQUENCE, "sequence %d", m_pConn->Sequence());
		FUZZ_CHECK(m_pConn->Ack() >= 0 && m_pConn->Ack() < NET_MAX_SEQUENCE, "ack %d", m_pConn->Ack());
		FUZZ_CHECK(memchr(m_pConn->ErrorString(), 0, NET_ERRORSTRING_SIZE) != nullptr, "error string not terminated");

		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			const int Size = (int)Datagram.m_Data.size();
			FUZZ_CHECK(Size >= NET_PACKETHEADERSIZE && Size <= NET_MAX_PACKETSIZE, "sent a datagram of %d bytes", Size);
			const CNetDecoded Decoded = NetDecode(Datagram);
			FUZZ_CHECK(Decoded.m_Valid, "sent a datagram that does not decode (%d bytes)", Size);
			CheckBuiltPacket(Decoded.m_Packet);
		}
		m_Tap.Clear();
	}

public:
	explicit CConnRun(unsigned Setting)
	{
		g_Config.m_ConnTimeout = 5 + (int)((Setting >> 1) & 31);
		g_Config.m_Debug = (Setting & 0x40) ? 1 : 0;
		m_pConn->Init(invalid_socket);
		if(Setting & 1)
		{
			NETADDR Peer = gs_PeerAddr;
			m_pConn->Connect(&Peer);
		}
		CheckState();
	}

	void Datagram(bool Stranger, std::vector<unsigned char> vData)
	{
		NETADDR From = Stranger ? gs_StrangerAddr : gs_PeerAddr;
		CNetPacketConstruct *pPacket = &m_pUnpacker->m_Data;
		if(CNetBase::UnpackPacket(vData.data(), (int)vData.size(), pPacket) != 0)
			return;
		// The datagram layer hands over connectionless packets separately; owners never feed them.
		if(pPacket->m_Flags & NET_PACKETFLAG_CONNLESS)
			return;
		if(m_pConn->Feed(pPacket, &From) == 1 && pPacket->m_DataSize > 0 && !(pPacket->m_Flags & NET_PACKETFLAG_CONTROL))
		{
			m_pUnpacker->Start(&From, m_pConn, 0);
			CNetChunk Chunk;
			int Ack = m_pConn->Ack();
			int Guard = 0;
			while(m_pUnpacker->FetchChunk(&Chunk))
			{
				FUZZ_CHECK(++Guard <= 256, "one packet gave more than 255 chunks");
				const long Offset = (const unsigned char *)Chunk.m_pData - pPacket->m_aChunkData;
				FUZZ_CHECK(Offset >= 0 && Chunk.m_DataSize >= 0 && Offset + Chunk.m_DataSize <= pPacket->m_DataSize, "a chunk of %d bytes at %ld, outside its packet of %d", Chunk.m_DataSize, Offset, pPacket->m_DataSize);
				CNetChunkHeader Header;
				FUZZ_CHECK(FindChunkHeader(*pPacket, (int)Offset, &Header) && Header.m_Size == Chunk.m_DataSize, "a chunk that is not one of its packet");
				if(Header.m_Flags & NET_CHUNKFLAG_VITAL)
					FUZZ_CHECK(Header.m_Sequence == (Ack + 1) % NET_MAX_SEQUENCE && m_pConn->Ack() == Header.m_Sequence, "vital chunk %d delivered after %d (ack now %d)", Header.m_Sequence, Ack, m_pConn->Ack());
				else
					FUZZ_CHECK(m_pConn->Ack() == Ack, "a chunk that is not vital moved the ack from %d to %d", Ack, m_pConn->Ack());
				Ack = m_pConn->Ack();
			}
		}
		CheckState();
	}

	void Tick(int Ms)
	{
		m_Clock.AdvanceMs(Ms);
		m_pConn->Update();
		CheckState();
	}

	void Queue(int Flags, const unsigned char *pData, int Size, bool Flush, int Times)
	{
		for(int i = 0; i < Times; i++)
		{
			m_pConn->QueueChunk(Flags, Size, pData);
			if(Flush)
				m_pConn->Flush();
		}
		CheckState();
	}

	void Flush()
	{
		m_pConn->Flush();
		CheckState();
	}

	void Disconnect(bool WithReason)
	{
		m_pConn->Disconnect(WithReason ? "fuzz reason" : nullptr);
		CheckState();
	}

	void Connect()
	{
		NETADDR Peer = gs_PeerAddr;
		m_pConn->Connect(&Peer);
		CheckState();
	}

	void SignalResend()
	{
		m_pConn->SignalResend();
		CheckState();
	}
};

/* Seeds: the operations above, written out. */

class CScript
{
public:
	std::vector<unsigned char> m_vOut;

	explicit CScript(unsigned Setting) { FuzzPutU8(&m_vOut, Setting); }
	CScript &Datagram(const std::vector<unsigned char> &vData, bool Stranger = false)
	{
		FuzzPutDatagram(&m_vOut, Stranger ? 0x20 : 0, 1, vData);
		return *this;
	}
	CScript &Compressed(const std::vector<unsigned char> &vPacket)
	{
		FuzzPutCompressedDatagram(&m_vOut, 0x40, vPacket);
		return *this;
	}
	CScript &Tick(int Steps)
	{
		FuzzPutU8(&m_vOut, 0x60 | (unsigned)(Steps - 1));
		return *this;
	}
	CScript &Queue(bool Vital, const std::string &Data, bool Flush, int TimesLog2 = 0)
	{
		const bool Long = Data.size() >= 256;
		FuzzPutU8(&m_vOut, 0x80 | (Vital ? 1 : 0) | (Long ? 2 : 0) | (Flush ? 4 : 0) | (unsigned)(TimesLog2 << 3));
		if(Long)
			FuzzPutU16(&m_vOut, (unsigned)Data.size());
		else
			FuzzPutU8(&m_vOut, (unsigned)Data.size());
		FuzzPutBytes(&m_vOut, Data.data(), Data.size());
		return *this;
	}
	CScript &Op(unsigned Op)
	{
		FuzzPutU8(&m_vOut, Op);
		return *this;
	}
};

std::vector<unsigned char> Bytes(const std::string &Text) { return std::vector<unsigned char>(Text.begin(), Text.end()); }
CFuzzChunk Vital(int Sequence, const std::string &Data) { return CFuzzChunk{true, Sequence, Bytes(Data)}; }
CFuzzChunk Plain(const std::string &Data) { return CFuzzChunk{false, 0, Bytes(Data)}; }

} // namespace

void FuzzSetup()
{
	gs_pConn = new CNetConnection();
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	// Server side: handshake, chunks in order, a duplicate and a gap, acknowledgements of what
	// it sent, a resend request, a stranger's close and the peer's close.
	pSeeds->Add(CScript(0x14)
					.Datagram(FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(FuzzControl(0, NET_CTRLMSG_ACCEPT))
					.Datagram(FuzzPacket(0, 0, {Vital(1, "info"), Vital(2, "ready")}))
					.Datagram(FuzzPacket(0, 0, {Vital(2, "ready"), Vital(4, "later"), Plain("input")}))
					.Queue(true, "map change", false)
					.Queue(true, std::string(300, 'm'), true)
					.Queue(false, "snap", true)
					.Datagram(FuzzPacket(0, 1, {Plain("input")}))
					.Datagram(FuzzPacket(NET_PACKETFLAG_RESEND, 1, {}))
					.Tick(22)
					.Compressed(FuzzPacket(0, 2, {Vital(3, "chat"), Plain(std::string(120, 0))}))
					.Datagram(FuzzControl(0, NET_CTRLMSG_CLOSE, std::string("not you", 8)), true)
					.Datagram(FuzzControl(0, NET_CTRLMSG_CLOSE, std::string("bye", 4)))
					.Op(0xd1)
					.m_vOut);

	// Client side: connect, connect-accept, keep-alives, a vital chunk that is never
	// acknowledged until the connection gives up.
	pSeeds->Add(CScript(0x01)
					.Tick(11)
					.Datagram(FuzzControl(0, NET_CTRLMSG_CONNECTACCEPT))
					.Datagram(FuzzControl(0, NET_CTRLMSG_KEEPALIVE))
					.Queue(true, "hello", true)
					.Tick(21)
					.Tick(21)
					.Tick(32)
					.Tick(32)
					.Tick(32)
					.Tick(32)
					.Tick(32)
					.Tick(32)
					.Op(0xd0)
					.m_vOut);

	// The resend buffer fills up: vital chunks that nobody acknowledges.
	pSeeds->Add(CScript(0x00)
					.Datagram(FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(FuzzPacket(0, 0, {Plain("x")}))
					.Queue(true, std::string(1000, 'f'), false, 5)
					.Queue(true, std::string(1000, 'g'), false, 1)
					.m_vOut);

	// Sequences around the wrap: a packet that acknowledges 1023 and chunks 1023, 0 and 1.
	pSeeds->Add(CScript(0x00)
					.Datagram(FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(FuzzPacket(0, 1023, {Vital(1023, "a"), Vital(0, "b"), Vital(1, "c")}))
					.Op(0xf0)
					.Op(0xc0)
					.Op(0xe0)
					.m_vOut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CNetConfigGuard Config;
	CFuzzAllocationCheck Allocations;
	CFuzzReader Reader(pData, Size);
	CConnRun Run(Reader.U8());

	while(!Reader.AtEnd())
	{
		const unsigned Op = Reader.U8();
		size_t Got;
		if(Op < 0x40)
			Run.Datagram((Op & 0x20) != 0, FuzzReadDatagram(&Reader, (Op & 1) != 0));
		else if(Op < 0x60)
		{
			std::vector<unsigned char> vDatagram;
			if(!FuzzReadCompressedDatagram(&Reader, &vDatagram))
				break;
			Run.Datagram((Op & 0x10) != 0, vDatagram);
		}
		else if(Op < 0x80)
			Run.Tick(((Op & 31) + 1) * 50);
		else if(Op < 0xc0)
		{
			const size_t Length = (Op & 2) ? (Reader.U16() & 0x3ff) : Reader.U8();
			const unsigned char *pBytes = Reader.Bytes(Length, &Got);
			Run.Queue((Op & 1) ? NET_CHUNKFLAG_VITAL : 0, pBytes, (int)Got, (Op & 4) != 0, 1 << ((Op >> 3) & 7));
		}
		else if(Op < 0xd0)
			Run.Flush();
		else if(Op < 0xe0)
			Run.Disconnect((Op & 1) != 0);
		else if(Op < 0xf0)
			Run.Connect();
		else
			Run.SignalResend();
	}
	return 0;
}
