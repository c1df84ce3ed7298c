// Packet layer: headers, control and connectionless packets, decoding, chunk delivery, dumps.
#include <engine/shared/network.h>

#include <support/base_log_capture.h>
#include <support/net_harness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

typedef std::vector<unsigned char> CBytes;

// Fixture for the packet tests. CNetBase is initialised once for the whole suite, while the log
// capture is set up per test. The static helpers build packets by hand and drain an unpacker, so
// the receive path can be fed chunk layouts and sequence numbers that an ordinary sender would not
// produce.
class NetPacketTest : public ::testing::Test
{
protected:
	CNetConfigGuard m_Config;

	static void SetUpTestSuite() { CNetBase::Init(); }
	void SetUp() override
	{
		// Clearing before each test keeps a message logged by an earlier test from satisfying a
		// later Has() check.
		CLogCapture::Install();
		CLogCapture::Clear();
	}

	// Takes the datagram by value, so callers can pass a braced byte list and UnpackPacket works
	// on a private copy. The result is handed through: 0 for an accepted packet, -1 for a refused
	// one.
	static int Unpack(CBytes Datagram, CNetPacketConstruct *pPacket)
	{
		return CNetBase::UnpackPacket(Datagram.data(), (int)Datagram.size(), pPacket);
	}

	// Appends one chunk after those already in the packet. The packet must have been through
	// EmptyPacket first, because m_DataSize is the write offset and both counters are only
	// advanced. There is no bounds check, so callers have to keep the sum of headers and data
	// within m_aChunkData.
	static void AppendChunk(CNetPacketConstruct *pPacket, int Flags, int Sequence, const std::string &Data)
	{
		CNetChunkHeader Header;
		Header.m_Flags = Flags;
		Header.m_Size = (int)Data.size();
		Header.m_Sequence = Sequence;
		// Pack returns the address just past the header, which is two bytes for a plain chunk and
		// three for a vital one. Deriving the new size from that pointer covers both: a vital
		// "six" in an empty packet puts the data at offset 3 and leaves m_DataSize at 6.
		unsigned char *pAt = Header.Pack(&pPacket->m_aChunkData[pPacket->m_DataSize]);
		memcpy(pAt, Data.data(), Data.size());
		pPacket->m_DataSize = (int)(pAt - pPacket->m_aChunkData) + (int)Data.size();
		pPacket->m_NumChunks++;
	}

	// Besides resetting the counters, this zeroes the payload. The compression and dump tests rely
	// on that, as they set only m_DataSize and send the zeros.
	static void EmptyPacket(CNetPacketConstruct *pPacket)
	{
		memset(pPacket, 0, sizeof(*pPacket));
	}

	// Drains the unpacker until FetchChunk returns 0 and gives back the delivered payloads in
	// order. Each payload is copied, since m_pData points into the unpacker's own buffer, and by
	// length, so it needs no terminating NUL.
	static std::vector<std::string> FetchAll(CNetRecvUnpacker *pUnpacker)
	{
		std::vector<std::string> Out;
		CNetChunk Chunk;
		while(pUnpacker->FetchChunk(&Chunk))
			Out.push_back(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize));
		return Out;
	}
};

TEST_F(NetPacketTest, ChunkHeaderKnownBytes)
{
	struct CCase
	{
		int m_Flags;
		int m_Size;
		int m_Sequence;
		CBytes m_Bytes;
	};
	// In the first case size 300 is 0x12C and sequence 700 is 0x2BC. Byte 0 is the vital bit 0x40
	// plus 300 >> 4 = 0x12, giving 0x52. Byte 1 holds the low size nibble 0xC under the sequence
	// bits 6 to 9, 0xA0. Byte 2 is the low sequence byte 0xBC, so bits 6 and 7 of the sequence
	// travel twice. Chunks without the vital flag have no third byte and read back a sequence of
	// -1.
	const CCase aCases[] = {
		{NET_CHUNKFLAG_VITAL, 300, 700, {0x52, 0xac, 0xbc}},
		{NET_CHUNKFLAG_VITAL, 0, 0, {0x40, 0x00, 0x00}},
		{NET_CHUNKFLAG_VITAL, 1023, 1023, {0x7f, 0xff, 0xff}},
		{NET_CHUNKFLAG_VITAL | NET_CHUNKFLAG_RESEND, 5, 64, {0xc0, 0x15, 0x40}},
		{0, 300, -1, {0x12, 0x0c}},
		{0, 1023, -1, {0x3f, 0x0f}},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(::testing::PrintToString(Case.m_Bytes));
		CNetChunkHeader Header;
		Header.m_Flags = Case.m_Flags;
		Header.m_Size = Case.m_Size;
		Header.m_Sequence = Case.m_Sequence;
		unsigned char aBuf[8];
		// The filler makes a write past the header visible: the byte right after the expected ones
		// must still be 0xEE.
		memset(aBuf, 0xEE, sizeof(aBuf));
		unsigned char *pEnd = Header.Pack(aBuf);
		EXPECT_EQ(CBytes(aBuf, pEnd), Case.m_Bytes);
		EXPECT_EQ(aBuf[Case.m_Bytes.size()], 0xEE);

		CNetChunkHeader Read;
		// Both directions have to agree on the header length, because the returned pointer is
		// where the chunk's data starts.
		EXPECT_EQ(Read.Unpack(aBuf), pEnd);
		EXPECT_EQ(Read.m_Flags, Case.m_Flags);
		EXPECT_EQ(Read.m_Size, Case.m_Size);
		EXPECT_EQ(Read.m_Sequence, Case.m_Sequence);
	}
}

// A sequence is in the backroom when it equals the ack or lies up to 512 steps behind it, counted
// modulo 1024. Such a chunk counts as already received; anything else is ahead of the ack.
TEST_F(NetPacketTest, SequenceBackroom)
{
	struct CCase
	{
		int m_Seq;
		int m_Ack;
		bool m_InBackroom;
	};
	// The distance is (ack - seq) modulo 1024. For 1000 against 100 it is 124, so true; for 600 it
	// is 524, so false. The pairs 0/512, 1023/511 and 511/1023 sit exactly on the limit of 512,
	// and the entries next to them are one step beyond it.
	const CCase aCases[] = {
		{1000, 100, true},
		{600, 100, false},
		{100, 100, true},
		{101, 100, false},
		{612, 100, true}, // 100 - 512 modulo 1024
		{611, 100, false},
		{0, 512, true},
		{513, 512, false},
		{1023, 511, true},
		{1023, 512, false},
		{0, 1023, false},
		{511, 1023, true},
		{510, 1023, false},
	};
	for(const CCase &Case : aCases)
		EXPECT_EQ(CNetBase::IsSeqInBackroom(Case.m_Seq, Case.m_Ack), Case.m_InBackroom) << Case.m_Seq << " " << Case.m_Ack;
}

TEST_F(NetPacketTest, PacketHeaderAndCompressionChoice)
{
	CNetTap Tap(false);
	NETADDR To = NetLocalAddr(8303);

	// Compressible: zeros shrink, so the compression flag is set and the size follows.
	CNetPacketConstruct Packet;
	EmptyPacket(&Packet);
	Packet.m_Flags = NET_PACKETFLAG_RESEND;
	Packet.m_Ack = 683; // 0x2AB
	Packet.m_NumChunks = 3;
	Packet.m_DataSize = 200;
	unsigned char aPacked[NET_MAX_PACKETSIZE];
	// Compressing the same payload separately gives the exact bytes to expect on the wire, and the
	// two assertions below confirm that this input really shrinks.
	const int PackedSize = CNetBase::Compress(Packet.m_aChunkData, 200, aPacked, sizeof(aPacked));
	ASSERT_GT(PackedSize, 0);
	ASSERT_LT(PackedSize, 200);
	CNetBase::SendPacket(invalid_socket, &To, &Packet);
	ASSERT_EQ(Tap.m_Sent.size(), 1u);
	const CBytes &Wire = Tap.m_Sent[0].m_Data;
	ASSERT_EQ((int)Wire.size(), 3 + PackedSize);
	// Byte 0 carries the flags in its high nibble and the top two ack bits in its low one. Ack
	// 0x2AB therefore splits into 0x2 here and 0xAB in byte 1, with the chunk count in byte 2.
	EXPECT_EQ(Wire[0], (NET_PACKETFLAG_RESEND | NET_PACKETFLAG_COMPRESSION) << 4 | 0x2);
	EXPECT_EQ(Wire[1], 0xAB);
	EXPECT_EQ(Wire[2], 3);
	EXPECT_EQ(memcmp(&Wire[3], aPacked, PackedSize), 0);
	EXPECT_TRUE(NetAddrEqual(&Tap.m_Sent[0].m_To, &To));

	// Incompressible: sent raw, and a stale compression flag is cleared.
	std::mt19937 Rng(5);
	EmptyPacket(&Packet);
	Packet.m_Flags = NET_PACKETFLAG_COMPRESSION;
	Packet.m_DataSize = 100;
	for(int i = 0; i < 100; i++)
		Packet.m_aChunkData[i] = (unsigned char)(0xC0 + Rng() % 64);
	// Checks the premise of this half: the chosen bytes must not get smaller, or SendPacket would
	// rightly compress them. The fixed seed keeps the payload the same on every run.
	ASSERT_GE(CNetBase::Compress(Packet.m_aChunkData, 100, aPacked, sizeof(aPacked)), 100);
	CNetBase::SendPacket(invalid_socket, &To, &Packet);
	ASSERT_EQ(Tap.m_Sent.size(), 2u);
	EXPECT_EQ(Tap.m_Sent[1].m_Data.size(), 103u);
	EXPECT_EQ(Tap.m_Sent[1].m_Data[0], 0x00);
	EXPECT_EQ(memcmp(&Tap.m_Sent[1].m_Data[3], Packet.m_aChunkData, 100), 0);

	// Both decode back to their payloads.
	for(const CNetDatagram &Datagram : Tap.m_Sent)
	{
		CNetDecoded Decoded = NetDecode(Datagram);
		EXPECT_TRUE(Decoded.m_Valid);
	}
	// The decoded size is that of the unpacked payload, 200, not the smaller size on the wire. The
	// compression flag stays set in the decoded header.
	CNetDecoded First = NetDecode(Tap.m_Sent[0]);
	EXPECT_EQ(First.m_Packet.m_DataSize, 200);
	EXPECT_EQ(First.m_Packet.m_Ack, 683);
	EXPECT_EQ(First.m_Packet.m_NumChunks, 3);
	EXPECT_EQ(First.m_Packet.m_Flags, NET_PACKETFLAG_RESEND | NET_PACKETFLAG_COMPRESSION);
}

TEST_F(NetPacketTest, ControlAndConnectionlessBytes)
{
	CNetTap Tap(false);
	NETADDR To = NetLocalAddr(8303);

	CNetBase::SendControlMsg(invalid_socket, &To, 0x3FF, NET_CTRLMSG_CONNECT, nullptr, 0);
	ASSERT_EQ(Tap.m_Sent.size(), 1u);
	// The control flag gives the high nibble 1, and ack 0x3FF fills the remaining ten bits as 3
	// and 0xFF. The chunk count is 0, and the message number is the first payload byte.
	EXPECT_EQ(Tap.m_Sent[0].m_Data, (CBytes{0x13, 0xff, 0x00, 0x01}));

	// The length 4 includes the terminating NUL of "bye". With the message byte in front, the
	// decoded payload is 5 bytes.
	CNetBase::SendControlMsg(invalid_socket, &To, 5, NET_CTRLMSG_CLOSE, "bye", 4);
	CNetDecoded Close = NetDecode(Tap.m_Sent[1]);
	ASSERT_TRUE(Close.IsControl(NET_CTRLMSG_CLOSE));
	EXPECT_EQ(Close.m_Packet.m_DataSize, 5);
	EXPECT_EQ(Close.CloseReason(), "bye");
	EXPECT_EQ(Close.m_Packet.m_Ack, 5);
	EXPECT_EQ(Close.m_Packet.m_NumChunks, 0);

	CNetBase::SendPacketConnless(invalid_socket, &To, "\x01\x02", 2);
	// A connectionless packet has six 0xFF bytes in place of the three-byte header and carries
	// neither ack nor chunk count.
	EXPECT_EQ(Tap.m_Sent[2].m_Data, (CBytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x02}));
}

// The size rule both endpoints' Send apply: a chunk header holds 10 bits of size, a
// connectionless packet the payload less its one spare byte; nothing negative.
TEST(NetSendSize, ChunkAndConnectionlessLimits)
{
	// The limits depend on the kind of packet, so NET_MAX_CHUNKSIZE + 1 is refused inside a
	// connection but accepted connectionless. An empty payload is valid in both.
	const struct
	{
		int m_Size;
		bool m_Connless;
		bool m_Fits;
	} aCases[] = {
		{-1, false, false},
		{-1, true, false},
		{0, false, true},
		{0, true, true},
		{NET_MAX_CHUNKSIZE, false, true},
		{NET_MAX_CHUNKSIZE + 1, false, false},
		{NET_MAX_CHUNKSIZE + 1, true, true},
		{NET_MAX_SENDSIZE, true, true},
		{NET_MAX_SENDSIZE + 1, true, false},
		{NET_MAX_SENDSIZE + 1, false, false},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(CNetBase::SendSizeFits(Case.m_Size, Case.m_Connless), Case.m_Fits) << Case.m_Size << (Case.m_Connless ? " connectionless" : " in a connection");
}

TEST_F(NetPacketTest, UnpackRefusals)
{
	g_Config.m_Debug = 1;
	struct CCase
	{
		const char *m_pName;
		CBytes m_Datagram;
		const char *m_pTag;
		std::string m_Log;
	};
	// 1401 bytes fail the size check on the whole datagram. 1400 bytes pass it, but the three-byte
	// header leaves 1397 for a payload limited to 1394, so that one fails later and with a
	// different message.
	CBytes Oversized(1401, 0);
	CBytes RawTooLong(1400, 0); // 1397 payload bytes
	const CCase aCases[] = {
		{"empty", {}, "", "packet too small, 0"},
		{"2 bytes", {0x00, 0x00}, "", "packet too small, 2"},
		{"1401 bytes", Oversized, "", "packet too small, 1401"},
		{"short connectionless", {0xff, 0xff, 0xff, 0xff, 0xff}, "", "connection less packet too small, 5"},
		{"payload over 1394", RawTooLong, "network", "error during packet decoding"},
		{"bad huffman", {0x80, 0x00, 0x01, 0xff, 0xff, 0xff}, "network", "error during packet decoding"},
		{"empty huffman", {0x80, 0x00, 0x00}, "network", "error during packet decoding"},
		{"control without message byte", {0x10, 0x00, 0x00}, "network", "error during packet decoding"},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// Several cases expect the same text, so the capture is emptied each time to tie a message
		// to the case that caused it.
		CLogCapture::Clear();
		CNetPacketConstruct Packet;
		EXPECT_EQ(Unpack(Case.m_Datagram, &Packet), -1);
		EXPECT_TRUE(CLogCapture::Has(Case.m_pTag, Case.m_Log));
	}

	// Without debug the decoding error is silent.
	g_Config.m_Debug = 0;
	CLogCapture::Clear();
	CNetPacketConstruct Packet;
	EXPECT_EQ(Unpack({0x10, 0x00, 0x00}, &Packet), -1);
	EXPECT_TRUE(CLogCapture::Messages("network").empty());
}

TEST_F(NetPacketTest, UnpackAccepts)
{
	// One packet object is reused for all the decodes below, so each of them must overwrite the
	// flags, ack, counts and size left by the one before.
	CNetPacketConstruct Packet;

	// Connectionless: only bit 5 of byte 0 counts; the rest of the prefix is not looked at.
	ASSERT_EQ(Unpack({0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 'h', 'i'}, &Packet), 0);
	EXPECT_EQ(Packet.m_Flags, NET_PACKETFLAG_CONNLESS);
	EXPECT_EQ(Packet.m_Ack, 0);
	EXPECT_EQ(Packet.m_NumChunks, 0);
	ASSERT_EQ(Packet.m_DataSize, 2);
	EXPECT_EQ(memcmp(Packet.m_aChunkData, "hi", 2), 0);

	// The prefix alone is a valid connectionless packet with no data. Although every flag bit is
	// set in 0xFF, only the connectionless flag is reported.
	ASSERT_EQ(Unpack(CBytes(6, 0xff), &Packet), 0);
	EXPECT_EQ(Packet.m_Flags, NET_PACKETFLAG_CONNLESS);
	EXPECT_EQ(Packet.m_DataSize, 0);

	// Largest raw payload, and a header-only packet.
	CBytes Full(3 + NET_MAX_PAYLOAD, 7);
	Full[0] = 0x01;
	Full[1] = 0x02;
	Full[2] = 0x09;
	// With flags 0 the low bits of byte 0 are the high ack bits: 0x01 and 0x02 combine to 0x102.
	ASSERT_EQ(Unpack(Full, &Packet), 0);
	EXPECT_EQ(Packet.m_Flags, 0);
	EXPECT_EQ(Packet.m_Ack, 0x102);
	EXPECT_EQ(Packet.m_NumChunks, 9);
	EXPECT_EQ(Packet.m_DataSize, NET_MAX_PAYLOAD);
	ASSERT_EQ(Unpack({0x00, 0x00, 0x00}, &Packet), 0);
	EXPECT_EQ(Packet.m_DataSize, 0);
}

TEST_F(NetPacketTest, FetchChunkSequencing)
{
	CNetTap Tap(false);
	CNetConnection Conn;
	Conn.Init(invalid_socket);
	NETADDR From = NetLocalAddr(9000);

	// Bring the connection's ack to 5.
	CNetRecvUnpacker Unpacker;
	EmptyPacket(&Unpacker.m_Data);
	for(int Seq = 1; Seq <= 5; Seq++)
		AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, Seq, std::string(1, (char)('0' + Seq)));
	// A newly initialised connection has ack 0, so the first vital chunk it takes is sequence 1.
	// Each chunk taken in order moves the ack on by one.
	Unpacker.Start(&From, &Conn, 3);
	EXPECT_EQ(FetchAll(&Unpacker), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
	EXPECT_EQ(Conn.Ack(), 5);

	// 6 in order, 6 again (a duplicate), 8 (a gap), and a non-vital chunk.
	EmptyPacket(&Unpacker.m_Data);
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 6, "six");
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL | NET_CHUNKFLAG_RESEND, 6, "six again");
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 8, "eight");
	AppendChunk(&Unpacker.m_Data, 0, -1, "plain");
	g_Config.m_Debug = 1;
	Unpacker.Start(&From, &Conn, 3);
	CNetChunk Chunk;
	ASSERT_EQ(Unpacker.FetchChunk(&Chunk), 1);
	EXPECT_EQ(Chunk.m_ClientID, 3);
	// The delivered chunk does not show that it arrived as vital; its flags are 0.
	EXPECT_EQ(Chunk.m_Flags, 0);
	EXPECT_TRUE(NetAddrEqual(&Chunk.m_Address, &From));
	EXPECT_EQ(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize), "six");
	// The duplicate 6 and the early 8 are skipped without ending the loop, so the non-vital chunk
	// behind them still arrives. The ack stays at 6, which leaves 7 as the next sequence expected.
	EXPECT_EQ(FetchAll(&Unpacker), (std::vector<std::string>{"plain"}));
	EXPECT_EQ(Conn.Ack(), 6);
	// The two numbers are the sequence received, 8, and the one expected, 7.
	EXPECT_TRUE(CLogCapture::Has("conn", "asking for resend 8 7"));

	// The gap makes the next flush ask the peer to resend, even without chunks.
	EXPECT_EQ(Conn.Flush(), 0);
	ASSERT_EQ(Tap.m_Sent.size(), 1u);
	CNetDecoded Decoded = NetDecode(Tap.m_Sent[0]);
	ASSERT_TRUE(Decoded.m_Valid);
	EXPECT_EQ(Decoded.m_Packet.m_Flags, NET_PACKETFLAG_RESEND);
	EXPECT_EQ(Decoded.m_Packet.m_Ack, 6);
	EXPECT_EQ(Decoded.m_Packet.m_NumChunks, 0);
}

TEST_F(NetPacketTest, FetchChunkSequenceWrapsAt1024)
{
	CNetConnection Conn;
	Conn.Init(invalid_socket);
	NETADDR From = NetLocalAddr(9000);
	CNetRecvUnpacker Unpacker;

	// Walk the ack once around: 1..1023, then 0.
	for(int Seq = 1; Seq <= 1024; Seq++)
	{
		EmptyPacket(&Unpacker.m_Data);
		// The modulo turns the last step, 1024, into sequence 0, which must be accepted as the
		// successor of 1023.
		AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, Seq % NET_MAX_SEQUENCE, "x");
		Unpacker.Start(&From, &Conn, 0);
		ASSERT_EQ(FetchAll(&Unpacker).size(), 1u) << Seq;
	}
	EXPECT_EQ(Conn.Ack(), 0);
	// 1023 is now behind: a duplicate.
	EmptyPacket(&Unpacker.m_Data);
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 1023, "old");
	// Sequence 1 follows ack 0 and is delivered, which shows that skipping the duplicate before it
	// left the ack alone.
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 1, "new");
	Unpacker.Start(&From, &Conn, 0);
	EXPECT_EQ(FetchAll(&Unpacker), (std::vector<std::string>{"new"}));
}

// Sequence numbers mean something only relative to a connection's ack. With a null connection
// vital chunks are delivered as they come, even when both carry 500.
TEST_F(NetPacketTest, FetchChunkWithoutConnectionSkipsSequenceChecks)
{
	CNetRecvUnpacker Unpacker;
	NETADDR From = NetLocalAddr(9000);
	EmptyPacket(&Unpacker.m_Data);
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 500, "a");
	AppendChunk(&Unpacker.m_Data, NET_CHUNKFLAG_VITAL, 500, "b");
	Unpacker.Start(&From, nullptr, -1);
	EXPECT_EQ(FetchAll(&Unpacker), (std::vector<std::string>{"a", "b"}));
	EXPECT_FALSE(Unpacker.m_Valid);
}

TEST_F(NetPacketTest, FetchChunkStopsAtTheEndOfThePacket)
{
	NETADDR From = NetLocalAddr(9000);
	struct CCase
	{
		const char *m_pName;
		int m_DeclaredChunks;
		CBytes m_Payload;
		std::vector<std::string> m_Delivered;
	};
	// The declared count is only an upper limit, and the bytes present decide. In the second case
	// the header 0x00 0x05 asks for five bytes with two left, so nothing is delivered. In the
	// fourth, 0x40 marks a vital chunk, which needs a third header byte that is not there. Chunks
	// read before the damaged one are kept.
	const CCase aCases[] = {
		{"more chunks declared than present", 3, {0x00, 0x02, 'o', 'k'}, {"ok"}},
		{"size runs past the packet", 1, {0x00, 0x05, 'a', 'b'}, {}},
		{"second chunk size runs past", 2, {0x00, 0x01, 'a', 0x00, 0x09, 'b'}, {"a"}},
		{"vital header cut after two bytes", 2, {0x00, 0x01, 'a', 0x40, 0x01}, {"a"}},
		{"one lone byte", 1, {0x00}, {}},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CNetRecvUnpacker Unpacker;
		EmptyPacket(&Unpacker.m_Data);
		Unpacker.m_Data.m_NumChunks = Case.m_DeclaredChunks;
		Unpacker.m_Data.m_DataSize = (int)Case.m_Payload.size();
		memcpy(Unpacker.m_Data.m_aChunkData, Case.m_Payload.data(), Case.m_Payload.size());
		Unpacker.Start(&From, nullptr, 0);
		EXPECT_EQ(FetchAll(&Unpacker), Case.m_Delivered);
		// Running out of data leaves the unpacker invalid, so it must be started again before the
		// next packet.
		EXPECT_FALSE(Unpacker.m_Valid);
	}
}

TEST_F(NetPacketTest, FuzzedDatagramsNeverOverrun)
{
	// Mutated valid packets and noise through decoding and chunk fetching; the sanitizer
	// build checks every access.
	CNetTap Tap(false);
	std::mt19937 Rng(77);
	NETADDR From = NetLocalAddr(9000);
	// The connection lives across all iterations, so its ack keeps the state left by earlier
	// packets and sequences are judged against varying positions.
	CNetConnection Conn;
	Conn.Init(invalid_socket);
	for(int Iter = 0; Iter < 20000; Iter++)
	{
		CNetPacketConstruct Source;
		EmptyPacket(&Source);
		const int NumChunks = Rng() % 6;
		for(int c = 0; c < NumChunks; c++)
			AppendChunk(&Source, (Rng() % 2) ? NET_CHUNKFLAG_VITAL : 0, Rng() % NET_MAX_SEQUENCE, std::string(Rng() % 40, 'z'));
		Source.m_Ack = Rng() % NET_MAX_SEQUENCE;
		// The modulo binds tighter than the mask, so this picks any of the four flag bits and then
		// drops the connectionless one. A mutation may still set that bit in the datagram.
		Source.m_Flags = Rng() % 16 & ~NET_PACKETFLAG_CONNLESS;
		// Emptying the tap makes m_Sent[0] the packet of this iteration.
		Tap.Clear();
		CNetBase::SendPacket(invalid_socket, &From, &Source);
		CBytes Datagram = Tap.m_Sent[0].m_Data;

		const int Mutations = Rng() % 4;
		for(int m = 0; m < Mutations; m++)
		{
			switch(Rng() % 4)
			{
			case 0: Datagram[Rng() % Datagram.size()] ^= (unsigned char)(1 << (Rng() % 8)); break;
			case 1: Datagram.resize(1 + Rng() % Datagram.size()); break;
			case 2: Datagram[Rng() % 3] = (unsigned char)Rng(); break;
			default: Datagram.push_back((unsigned char)Rng()); break;
			}
		}

		// Exactly sized heap copy so any read past the datagram is caught.
		std::unique_ptr<unsigned char[]> pDatagram(new unsigned char[Datagram.size()]);
		memcpy(pDatagram.get(), Datagram.data(), Datagram.size());
		CNetRecvUnpacker Unpacker;
		// Refusing a damaged packet is a valid result; the checks below apply only to what was
		// accepted.
		if(CNetBase::UnpackPacket(pDatagram.get(), (int)Datagram.size(), &Unpacker.m_Data) != 0)
			continue;
		ASSERT_GE(Unpacker.m_Data.m_DataSize, 0);
		ASSERT_LE(Unpacker.m_Data.m_DataSize, NET_MAX_PAYLOAD);
		Unpacker.Start(&From, (Rng() % 2) ? &Conn : nullptr, 0);
		CNetChunk Chunk;
		int Guard = 0;
		while(Unpacker.FetchChunk(&Chunk))
		{
			const unsigned char *pData = (const unsigned char *)Chunk.m_pData;
			// Chunks must lie wholly inside the decoded payload, not merely inside the larger
			// array around it.
			ASSERT_GE(pData, Unpacker.m_Data.m_aChunkData);
			ASSERT_LE(pData + Chunk.m_DataSize, Unpacker.m_Data.m_aChunkData + Unpacker.m_Data.m_DataSize);
			// The chunk count is a single byte in the header, so no packet can announce more than
			// 255. Reaching 300 means that FetchChunk no longer advances.
			ASSERT_LT(++Guard, 300);
		}
	}
}

TEST_F(NetPacketTest, PacketDumps)
{
	const std::string SentPath = std::string(ZR_BINARY_DIR) + "/net_test_dump_sent.bin";
	const std::string RecvPath = std::string(ZR_BINARY_DIR) + "/net_test_dump_recv.bin";
	IOHANDLE Sent = io_open(SentPath.c_str(), IOFLAG_WRITE);
	IOHANDLE Recv = io_open(RecvPath.c_str(), IOFLAG_WRITE);
	ASSERT_TRUE(Sent && Recv);

	CNetBase::OpenLog(Sent, Recv);
	EXPECT_TRUE(CLogCapture::Has("network", "logging sent packages"));
	EXPECT_TRUE(CLogCapture::Has("network", "logging recv packages"));

	CNetTap Tap(false);
	NETADDR To = NetLocalAddr(8303);
	CNetPacketConstruct Packet;
	EmptyPacket(&Packet);
	Packet.m_DataSize = 40; // zeros: compressed on the wire
	Packet.m_NumChunks = 1;
	CNetBase::SendPacket(invalid_socket, &To, &Packet);
	CNetBase::SendPacketConnless(invalid_socket, &To, "x", 1); // not dumped
	// Each direction is dumped in the order it is processed: sending writes the plain payload and
	// then the datagram, while receiving writes the datagram and then the decoded payload.
	CBytes Wire = Tap.m_Sent[0].m_Data;
	CNetPacketConstruct Back;
	ASSERT_EQ(Unpack(Wire, &Back), 0);

	// Logging has to end before the files are read back below; the test does not close the two
	// handles itself.
	CNetBase::CloseLog();
	EXPECT_TRUE(CLogCapture::Has("network", "stopped logging sent packages"));
	EXPECT_TRUE(CLogCapture::Has("network", "stopped logging recv packages"));

	// A null file leaves its direction off and says so.
	CLogCapture::Clear();
	CNetBase::OpenLog(nullptr, nullptr);
	EXPECT_TRUE(CLogCapture::Has("network", "failed to start logging sent packages"));
	EXPECT_TRUE(CLogCapture::Has("network", "failed to start logging recv packages"));
	CNetBase::CloseLog();

	// Builds a dump record as the test expects it: a four-byte kind, a four-byte length, both with
	// the lowest byte first, then the data. Kind 1 is a plain payload and kind 0 a datagram, so
	// the 40 zeros begin with 01 00 00 00 28 00 00 00.
	auto Record = [](unsigned Kind, const CBytes &Data) {
		CBytes Out;
		for(int i = 0; i < 4; i++)
			Out.push_back((unsigned char)(Kind >> (8 * i)));
		for(int i = 0; i < 4; i++)
			Out.push_back((unsigned char)(Data.size() >> (8 * i)));
		Out.insert(Out.end(), Data.begin(), Data.end());
		return Out;
	};
	// Reads a whole file in blocks until io_read returns 0. A file that cannot be opened gives an
	// empty result, which makes the comparison fail.
	auto ReadFile = [](const std::string &Path) {
		CBytes Out;
		IOHANDLE File = io_open(Path.c_str(), IOFLAG_READ);
		if(!File)
			return Out;
		unsigned char aBuf[4096];
		unsigned Got;
		while((Got = io_read(File, aBuf, sizeof(aBuf))) > 0)
			Out.insert(Out.end(), aBuf, aBuf + Got);
		io_close(File);
		return Out;
	};

	const CBytes Payload(40, 0);
	CBytes ExpectSent = Record(1, Payload);
	CBytes Datagram = Record(0, Wire);
	ExpectSent.insert(ExpectSent.end(), Datagram.begin(), Datagram.end());
	EXPECT_EQ(ReadFile(SentPath), ExpectSent);

	CBytes ExpectRecv = Record(0, Wire);
	CBytes Decoded = Record(1, Payload);
	ExpectRecv.insert(ExpectRecv.end(), Decoded.begin(), Decoded.end());
	EXPECT_EQ(ReadFile(RecvPath), ExpectRecv);

	fs_remove(SentPath.c_str());
	fs_remove(RecvPath.c_str());
}

} // namespace
