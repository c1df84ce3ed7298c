// One connection pair wired through the test: every datagram is captured by the tap and
// delivered (or lost) by hand, on a clock the test moves.
#include <engine/shared/network.h>

#include <support/base_log_capture.h>
#include <support/net_harness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct CReceived
{
	std::vector<std::string> m_Chunks;
	int m_FeedResult = -1;
};

class NetConnTest : public ::testing::Test
{
protected:
	CNetConfigGuard m_Config;
	CFakeClock m_Clock;
	CNetTap m_Tap{false};
	NETADDR m_AddrA = NetLocalAddr(7001);
	NETADDR m_AddrB = NetLocalAddr(7002);
	std::unique_ptr<CNetConnection> m_pA{new CNetConnection()};
	std::unique_ptr<CNetConnection> m_pB{new CNetConnection()};

	static void SetUpTestSuite() { CNetBase::Init(); }

	void SetUp() override
	{
		CLogCapture::Install();
		CLogCapture::Clear();
		m_pA->Init(invalid_socket);
		m_pB->Init(invalid_socket);
	}

	// Feeds one datagram to the connection it was addressed to, as its owner would.
	CReceived Deliver(const CNetDatagram &Datagram)
	{
		CReceived Result;
		const bool ToB = NetAddrEqual(&Datagram.m_To, &m_AddrB);
		CNetConnection *pTo = ToB ? m_pB.get() : m_pA.get();
		NETADDR From = ToB ? m_AddrA : m_AddrB;
		CNetRecvUnpacker Unpacker;
		std::vector<unsigned char> Copy = Datagram.m_Data;
		if(CNetBase::UnpackPacket(Copy.data(), (int)Copy.size(), &Unpacker.m_Data) != 0)
			return Result;
		Result.m_FeedResult = pTo->Feed(&Unpacker.m_Data, &From);
		if(Result.m_FeedResult == 1 && !(Unpacker.m_Data.m_Flags & NET_PACKETFLAG_CONTROL))
		{
			Unpacker.Start(&From, pTo, 0);
			CNetChunk Chunk;
			while(Unpacker.FetchChunk(&Chunk))
				Result.m_Chunks.push_back(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize));
		}
		return Result;
	}

	// Delivers everything captured so far (and what that triggers), in order.
	std::vector<std::string> DeliverAll()
	{
		std::vector<std::string> Chunks;
		for(size_t i = 0; i < m_Tap.m_Sent.size(); i++)
		{
			CNetDatagram Datagram = m_Tap.m_Sent[i];
			CReceived Got = Deliver(Datagram);
			Chunks.insert(Chunks.end(), Got.m_Chunks.begin(), Got.m_Chunks.end());
		}
		m_Tap.Clear();
		return Chunks;
	}

	std::vector<CNetDecoded> SentDecoded()
	{
		std::vector<CNetDecoded> Out;
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
			Out.push_back(NetDecode(Datagram));
		return Out;
	}

	// A online with B; B online too (it saw a non-control packet).
	void Establish()
	{
		ASSERT_EQ(m_pA->Connect(&m_AddrB), 0);
		DeliverAll();
		ASSERT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
		ASSERT_EQ(m_pB->State(), NET_CONNSTATE_PENDING);
		ASSERT_EQ(m_pA->QueueChunk(0, 5, "hello"), 0);
		m_pA->Flush();
		ASSERT_EQ(DeliverAll(), std::vector<std::string>{"hello"});
		ASSERT_EQ(m_pB->State(), NET_CONNSTATE_ONLINE);
	}

	// B sends an empty packet with the resend flag, which A takes in; what A sends meanwhile
	// stays in the tap, lost unless the test delivers it.
	void AskForResend()
	{
		const size_t First = m_Tap.m_Sent.size();
		m_pB->SignalResend();
		m_pB->Flush();
		ASSERT_EQ(m_Tap.m_Sent.size(), First + 1);
		const CNetDatagram Request = m_Tap.m_Sent[First];
		m_Tap.m_Sent.erase(m_Tap.m_Sent.begin() + First);
		Deliver(Request);
	}

	// The chunk headers inside one decoded packet.
	static std::vector<CNetChunkHeader> Headers(const CNetDecoded &Decoded)
	{
		std::vector<CNetChunkHeader> Out;
		unsigned char aData[NET_MAX_PAYLOAD];
		memcpy(aData, Decoded.m_Packet.m_aChunkData, Decoded.m_Packet.m_DataSize);
		unsigned char *p = aData;
		for(int i = 0; i < Decoded.m_Packet.m_NumChunks; i++)
		{
			CNetChunkHeader Header;
			p = Header.Unpack(p);
			p += Header.m_Size;
			Out.push_back(Header);
		}
		return Out;
	}
};

TEST_F(NetConnTest, HandshakeStatesAndMessages)
{
	ASSERT_EQ(m_pA->Connect(&m_AddrB), 0);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_CONNECT);
	EXPECT_EQ(m_pA->Connect(&m_AddrB), -1) << "only from offline";
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_CONNECT));

	CReceived Got = Deliver(m_Tap.m_Sent[0]);
	EXPECT_EQ(Got.m_FeedResult, 1);
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_PENDING);
	EXPECT_TRUE(NetAddrEqual(m_pB->PeerAddress(), &m_AddrA));
	ASSERT_EQ(m_Tap.m_Sent.size(), 2u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[1]).IsControl(NET_CTRLMSG_CONNECTACCEPT));

	Deliver(m_Tap.m_Sent[1]);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
	ASSERT_EQ(m_Tap.m_Sent.size(), 3u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[2]).IsControl(NET_CTRLMSG_ACCEPT));

	// The accept is a control message: B goes online only with the first other packet.
	Deliver(m_Tap.m_Sent[2]);
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_PENDING);
	m_Tap.Clear();
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 2, "hi");
	m_pA->Flush();
	EXPECT_EQ(DeliverAll(), std::vector<std::string>{"hi"});
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_ONLINE);
}

TEST_F(NetConnTest, HandshakeRepeatsEveryHalfSecond)
{
	m_pA->Connect(&m_AddrB);
	m_Tap.Clear();
	m_Clock.AdvanceMs(500);
	m_pA->Update();
	EXPECT_TRUE(m_Tap.m_Sent.empty()) << "not more than 0.5 s yet";
	m_Clock.AdvanceMs(1);
	m_pA->Update();
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_CONNECT));

	// The pending side repeats its connect-accept the same way.
	Deliver(m_Tap.m_Sent[0]);
	m_Tap.Clear();
	m_Clock.AdvanceMs(501);
	m_pB->Update();
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_CONNECTACCEPT));

	// A connect in state connect is not answered twice: a second connect-accept is ignored.
	Deliver(m_Tap.m_Sent[0]);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
}

TEST_F(NetConnTest, VitalSequencesStartAtOneAndWrap)
{
	Establish();
	std::vector<std::string> Expected;
	for(int i = 1; i <= 1030; i++)
	{
		const std::string Data = std::to_string(i);
		ASSERT_EQ(m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, (int)Data.size(), Data.c_str()), 0);
		Expected.push_back(Data);
		if(i == 1)
		{
			EXPECT_EQ(m_pA->Sequence(), 1);
		}
		// Let B acknowledge now and then so the resend buffer never fills.
		if(i % 50 == 0 || i == 1030)
		{
			m_pA->Flush();
			std::vector<std::string> Got = DeliverAll();
			m_pB->Flush();
			m_pB->QueueChunk(0, 1, "a");
			m_pB->Flush();
			DeliverAll();
			for(const std::string &s : Got)
			{
				ASSERT_FALSE(Expected.empty());
				ASSERT_EQ(s, Expected.front());
				Expected.erase(Expected.begin());
			}
		}
	}
	EXPECT_TRUE(Expected.empty());
	EXPECT_EQ(m_pA->Sequence(), 1030 % 1024);
	EXPECT_EQ(m_pB->Ack(), 1030 % 1024);
}

TEST_F(NetConnTest, FlushBeforeAChunkThatWouldOverfill)
{
	Establish();
	m_Tap.Clear();
	const std::string Big(1000, 'b');

	// 400 bytes pending (398 data + header): the 1000-byte chunk goes in a packet of its own.
	m_pA->QueueChunk(0, 398, std::string(398, 'a').c_str());
	EXPECT_TRUE(m_Tap.m_Sent.empty());
	m_pA->QueueChunk(0, 1000, Big.c_str());
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[0]).m_Packet.m_NumChunks, 1);
	m_pA->Flush();
	m_Tap.Clear();

	// 300 bytes pending: both fit (1302 < 1390).
	m_pA->QueueChunk(0, 298, std::string(298, 'a').c_str());
	m_pA->QueueChunk(0, 1000, Big.c_str());
	EXPECT_TRUE(m_Tap.m_Sent.empty());
	EXPECT_EQ(m_pA->Flush(), 2);
	m_Tap.Clear();

	// The new chunk's header counts: 387 pending + 2 + 1001 reaches 1390.
	m_pA->QueueChunk(0, 385, std::string(385, 'a').c_str());
	m_pA->QueueChunk(0, 1001, std::string(1001, 'c').c_str());
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	m_pA->Flush();
	m_Tap.Clear();
}

TEST_F(NetConnTest, PacketsNeverOutgrowThePayload)
{
	Establish();
	m_Tap.Clear();
	// Many chunk sizes, vital and not, up to the largest a header can hold.
	unsigned Seed = 3;
	for(int i = 0; i < 400; i++)
	{
		Seed = Seed * 1103515245u + 12345u;
		const int Size = (int)((Seed >> 8) % (NET_MAX_CHUNKSIZE + 1));
		const int Flags = (Seed >> 4) & 1 ? NET_CHUNKFLAG_VITAL : 0;
		ASSERT_EQ(m_pA->QueueChunk(Flags, Size, std::string(Size, 'q').c_str()), 0) << i;
		if(i % 20 == 19)
			m_pA->Flush();
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			CNetDecoded Decoded = NetDecode(Datagram);
			ASSERT_TRUE(Decoded.m_Valid);
			ASSERT_LE(Decoded.m_Packet.m_DataSize, NET_MAX_PAYLOAD);
		}
		DeliverAll();
		if(i % 20 == 19)
		{
			// Acknowledge, so vital chunks leave the resend buffer.
			m_pB->QueueChunk(0, 1, "a");
			m_pB->Flush();
			DeliverAll();
		}
	}

	// The chunk count is one byte: 300 empty chunks need two packets.
	for(int i = 0; i < 300; i++)
		m_pA->QueueChunk(0, 0, "");
	m_pA->Flush();
	ASSERT_EQ(m_Tap.m_Sent.size(), 2u);
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[0]).m_Packet.m_NumChunks, 255);
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[1]).m_Packet.m_NumChunks, 45);
}

TEST_F(NetConnTest, OversizedChunkIsRefusedWithoutBurningASequence)
{
	Establish();
	const std::string Big(NET_MAX_CHUNKSIZE + 1, 'x');
	const int Before = m_pA->Sequence();
	EXPECT_EQ(m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, (int)Big.size(), Big.c_str()), -1);
	EXPECT_EQ(m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, -1, Big.c_str()), -1);
	EXPECT_EQ(m_pA->Sequence(), Before);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);

	// The next vital chunk still arrives in order.
	m_Tap.Clear();
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 2, "ok");
	m_pA->Flush();
	EXPECT_EQ(DeliverAll(), std::vector<std::string>{"ok"});
}

TEST_F(NetConnTest, UnacknowledgedChunkIsResentThenTimesOut)
{
	Establish();
	m_Tap.Clear();
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 3, "one");
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 3, "two");
	m_pA->Flush();
	m_Tap.Clear(); // lost

	// B keeps talking, so only the acknowledgement time-out can strike.
	int Resends = 0;
	for(int Ms = 0; Ms <= 15000; Ms += 100)
	{
		m_Clock.AdvanceMs(100);
		m_pB->QueueChunk(0, 1, "k");
		m_pB->Flush();
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			if(NetAddrEqual(&Datagram.m_To, &m_AddrA))
				Deliver(Datagram);
		}
		m_Tap.Clear();

		m_pA->Update();
		m_pA->Flush();
		for(const CNetDecoded &Decoded : SentDecoded())
		{
			for(const CNetChunkHeader &Header : Headers(Decoded))
			{
				// Only the oldest chunk is resent by the update, with the resend flag.
				EXPECT_EQ(Header.m_Flags, NET_CHUNKFLAG_VITAL | NET_CHUNKFLAG_RESEND);
				EXPECT_EQ(Header.m_Sequence, 1);
				Resends++;
			}
		}
		m_Tap.Clear();
		if(m_pA->State() == NET_CONNSTATE_ERROR)
			break;
	}
	ASSERT_EQ(m_pA->State(), NET_CONNSTATE_ERROR);
	EXPECT_STREQ(m_pA->ErrorString(), "Too weak connection (not acked for 15 seconds)");
	// About once per second over the 15 seconds.
	EXPECT_GE(Resends, 12);
	EXPECT_LE(Resends, 15);
}

TEST_F(NetConnTest, SilenceTimesOutAndBothTimeoutsEndWithTheAckOne)
{
	g_Config.m_ConnTimeout = 5;
	Establish();
	m_Clock.AdvanceMs(5000);
	m_pB->Update();
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_ONLINE) << "not more than 5 s yet";
	m_Clock.AdvanceMs(1);
	m_pB->Update();
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_ERROR);
	EXPECT_STREQ(m_pB->ErrorString(), "Timeout");

	// A sent a vital chunk at the start and heard nothing since: both hold, the second wins.
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 1, "v");
	m_Clock.AdvanceMs(5001);
	m_pA->Update();
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ERROR);
	EXPECT_STREQ(m_pA->ErrorString(), "Too weak connection (not acked for 5 seconds)");
}

TEST_F(NetConnTest, KeepAliveAndTimedFlush)
{
	Establish();
	m_Tap.Clear();

	m_Clock.AdvanceMs(1000);
	m_pA->Update();
	EXPECT_TRUE(m_Tap.m_Sent.empty()) << "not more than 1 s yet";
	m_Clock.AdvanceMs(1);
	m_pA->Update();
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_KEEPALIVE));
	m_Tap.Clear();

	// With a chunk queued, the update flushes after 0.5 s instead.
	m_pA->QueueChunk(0, 4, "data");
	m_Clock.AdvanceMs(500);
	m_pA->Update();
	EXPECT_TRUE(m_Tap.m_Sent.empty());
	m_Clock.AdvanceMs(1);
	g_Config.m_Debug = 1;
	m_pA->Update();
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[0]).m_Packet.m_NumChunks, 1);
	EXPECT_TRUE(CLogCapture::Has("connection", "flushed connection due to timeout. 1 chunks."));
	m_Tap.Clear();

	// That flush reset the keep-alive timer.
	m_Clock.AdvanceMs(900);
	m_pA->Update();
	EXPECT_TRUE(m_Tap.m_Sent.empty());
	m_Clock.AdvanceMs(101);
	m_pA->Update();
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_KEEPALIVE));
}

TEST_F(NetConnTest, AcknowledgedChunksAreNotResent)
{
	Establish();
	m_Tap.Clear();
	m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 1, "x");
	m_pA->Flush();
	DeliverAll();
	// B's keep-alive carries its ack.
	m_Clock.AdvanceMs(1001);
	m_pB->Update();
	DeliverAll();

	m_Clock.AdvanceMs(400);
	m_pA->Update();
	m_pA->Flush();
	for(const CNetDecoded &Decoded : SentDecoded())
		EXPECT_EQ(Decoded.m_Packet.m_NumChunks, 0);
}

TEST_F(NetConnTest, ResendRequestResendsEverythingInOrder)
{
	Establish();
	m_Tap.Clear();
	for(const char *pText : {"a", "b", "c"})
		m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 1, pText);
	m_pA->Flush();
	m_Tap.Clear(); // all lost

	// B notices nothing by itself; a packet with the resend flag from B triggers it.
	m_pB->SignalResend();
	m_pB->Flush();
	DeliverAll();
	m_pA->Flush();
	std::vector<CNetDecoded> Sent = SentDecoded();
	ASSERT_EQ(Sent.size(), 1u);
	std::vector<CNetChunkHeader> aHeaders = Headers(Sent[0]);
	ASSERT_EQ(aHeaders.size(), 3u);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(aHeaders[i].m_Sequence, 1 + i);
		EXPECT_EQ(aHeaders[i].m_Flags, NET_CHUNKFLAG_VITAL | NET_CHUNKFLAG_RESEND);
	}
}

// A peer that asks for resends over and over: it is answered at once, then at most once per
// interval (a request that came too soon is answered at the interval's end), and what it gets
// again is capped by the resend budget.
TEST_F(NetConnTest, ResendRequestsAreHonouredOncePerInterval)
{
	Establish();
	m_Tap.Clear();
	for(const char *pText : {"a", "b", "c"})
		m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 1, pText);
	m_pA->Flush();
	m_Tap.Clear(); // all lost

	// How many times A has sent the three again since the last look.
	auto Rounds = [&]() {
		m_pA->Flush();
		int Chunks = 0;
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			if(NetAddrEqual(&Datagram.m_To, &m_AddrB))
				Chunks += (int)Headers(NetDecode(Datagram)).size();
		}
		m_Tap.Clear();
		EXPECT_EQ(Chunks % 3, 0);
		return Chunks / 3;
	};
	auto Ask = [&]() { AskForResend(); };

	// The first request is answered at once; one 30 ms later waits for the interval's end.
	Ask();
	EXPECT_EQ(Rounds(), 1);
	m_Clock.AdvanceMs(30);
	Ask();
	m_pA->Update();
	EXPECT_EQ(Rounds(), 0);
	m_Clock.AdvanceMs(NET_RESEND_REQUEST_INTERVAL_MS - 30 - 1);
	m_pA->Update();
	EXPECT_EQ(Rounds(), 0);
	m_Clock.AdvanceMs(1);
	m_pA->Update();
	EXPECT_EQ(Rounds(), 1);
	// Nothing more was asked for.
	m_Clock.AdvanceMs(NET_RESEND_REQUEST_INTERVAL_MS);
	m_pA->Update();
	EXPECT_EQ(Rounds(), 0);

	// A request every 10 ms for a second gets one answer per interval.
	int Total = 0;
	for(int Ms = 0; Ms < 1000; Ms += 10)
	{
		Ask();
		m_pA->Update();
		Total += Rounds();
		m_Clock.AdvanceMs(10);
	}
	EXPECT_GE(Total, 1000 / NET_RESEND_REQUEST_INTERVAL_MS);
	EXPECT_LE(Total, 1000 / NET_RESEND_REQUEST_INTERVAL_MS + 1);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
}

TEST_F(NetConnTest, ResendRequestFloodGetsNoMoreThanTheBudget)
{
	Establish();
	m_Tap.Clear();
	// 20 KB that never arrive and are never acknowledged.
	const std::string Data(1000, 'r');
	for(int i = 0; i < 20; i++)
		ASSERT_EQ(m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, (int)Data.size(), Data.c_str()), 0);
	m_pA->Flush();
	m_Tap.Clear();

	// The chunk bytes (headers and data) A sent again to B.
	auto ResentBytes = [&]() {
		int Bytes = 0;
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			if(!NetAddrEqual(&Datagram.m_To, &m_AddrB))
				continue;
			for(const CNetChunkHeader &Header : Headers(NetDecode(Datagram)))
			{
				if(Header.m_Flags & NET_CHUNKFLAG_RESEND)
					Bytes += CNetChunkHeader::HeaderSize(Header.m_Flags) + Header.m_Size;
			}
		}
		return Bytes;
	};

	// The whole buffer goes out again at once for the first request.
	AskForResend();
	m_pA->Flush();
	EXPECT_EQ(ResentBytes(), 20 * (NET_CHUNKHEADERSIZE_VITAL + 1000));
	m_Tap.Clear();

	// Then B asks in every packet, 100 a second, for ten seconds (three bytes each).
	const int Seconds = 10;
	int Bytes = 0;
	for(int Step = 0; Step < Seconds * 100; Step++)
	{
		m_Clock.AdvanceMs(10);
		AskForResend();
		Bytes += ResentBytes();
		m_Tap.Clear();
		m_pA->Update();
		m_pA->Flush();
		Bytes += ResentBytes();
		m_Tap.Clear();
	}
	ASSERT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
	// What is left of the budget after the first answer, and the rate; without the cap every
	// answered request would carry the 20 KB again.
	const int FirstAnswer = 20 * (NET_CHUNKHEADERSIZE_VITAL + 1000);
	EXPECT_LE(Bytes, NET_RESEND_BUDGET_BYTES - FirstAnswer + NET_RESEND_BYTES_PER_SECOND * Seconds);
	// The budget keeps paying out: the peer is served at the rate, less one chunk a pass.
	EXPECT_GE(Bytes, NET_RESEND_BYTES_PER_SECOND * Seconds - NET_RESEND_BYTES_PER_SECOND / 2);
}

TEST_F(NetConnTest, OutOfResendBuffer)
{
	Establish();
	m_Tap.Clear();
	const std::string Data(1000, 'r');
	int Queued = 0;
	int Result = 0;
	while((Result = m_pA->QueueChunk(NET_CHUNKFLAG_VITAL, 1000, Data.c_str())) == 0)
	{
		Queued++;
		ASSERT_LT(Queued, 100);
	}
	EXPECT_EQ(Result, -1);
	// 32 KB hold about thirty 1000-byte entries.
	EXPECT_GE(Queued, 25);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_OFFLINE);
	EXPECT_STREQ(m_pA->ErrorString(), "too weak connection (out of buffer)");
	ASSERT_FALSE(m_Tap.m_Sent.empty());
	CNetDecoded Last = NetDecode(m_Tap.m_Sent.back());
	EXPECT_EQ(Last.CloseReason(), "too weak connection (out of buffer)");
	// The packet under construction went with it: nothing more to flush.
	m_Tap.Clear();
	EXPECT_EQ(m_pA->Flush(), 0);
	EXPECT_TRUE(m_Tap.m_Sent.empty());
}

TEST_F(NetConnTest, CloseReasons)
{
	struct CCase
	{
		const char *m_pName;
		std::vector<unsigned char> m_Payload;
		bool m_Accepted;
		std::string m_Error;
	};
	std::vector<unsigned char> Long = {NET_CTRLMSG_CLOSE};
	Long.insert(Long.end(), 200, 'L');
	Long.push_back(0);
	const CCase aCases[] = {
		{"text", {NET_CTRLMSG_CLOSE, 'b', 'y', 'e', 0}, true, "bye"},
		{"no text", {NET_CTRLMSG_CLOSE}, true, "No reason given"},
		{"cleaned", {NET_CTRLMSG_CLOSE, 'a', 0x01, 0xE9, 0}, true, "a i"},
		{"cut to 127", Long, true, std::string(127, 'L')},
		{"no terminator", {NET_CTRLMSG_CLOSE, 'b', 'y', 'e'}, false, ""},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_pA->Init(invalid_socket);
		m_pB->Init(invalid_socket);
		m_Tap.Clear();
		Establish();

		CNetPacketConstruct Packet;
		memset(&Packet, 0, sizeof(Packet));
		Packet.m_Flags = NET_PACKETFLAG_CONTROL;
		Packet.m_DataSize = (int)Case.m_Payload.size();
		memcpy(Packet.m_aChunkData, Case.m_Payload.data(), Case.m_Payload.size());
		g_Config.m_Debug = 1;
		CLogCapture::Clear();
		EXPECT_EQ(m_pA->Feed(&Packet, &m_AddrB), 0);
		if(Case.m_Accepted)
		{
			EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ERROR);
			EXPECT_TRUE(m_pA->RemoteClosed());
			EXPECT_EQ(std::string(m_pA->ErrorString()), Case.m_Error);
			EXPECT_TRUE(CLogCapture::Has("conn", "closed reason='" + Case.m_Error + "'"));
		}
		else
		{
			EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
			EXPECT_FALSE(m_pA->RemoteClosed());
		}
	}
}

TEST_F(NetConnTest, CloseFromAnotherAddressChangesNothing)
{
	Establish();
	CNetPacketConstruct Packet;
	memset(&Packet, 0, sizeof(Packet));
	Packet.m_Flags = NET_PACKETFLAG_CONTROL;
	Packet.m_DataSize = 1;
	Packet.m_aChunkData[0] = NET_CTRLMSG_CLOSE;
	NETADDR Stranger = NetLocalAddr(7999);
	EXPECT_EQ(m_pA->Feed(&Packet, &Stranger), 0);
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_ONLINE);
}

TEST_F(NetConnTest, DisconnectSendsTheReasonUnlessThePeerClosed)
{
	Establish();
	m_Tap.Clear();
	m_pA->Disconnect("kick");
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_OFFLINE);
	EXPECT_STREQ(m_pA->ErrorString(), "kick");
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[0]).CloseReason(), "kick");
	EXPECT_EQ(NetDecode(m_Tap.m_Sent[0]).m_Packet.m_DataSize, 6);

	// The peer reads it as its close reason; its own Disconnect then sends nothing.
	DeliverAll();
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_ERROR);
	EXPECT_STREQ(m_pB->ErrorString(), "kick");
	m_pB->Disconnect("other");
	EXPECT_TRUE(m_Tap.m_Sent.empty());
	EXPECT_STREQ(m_pB->ErrorString(), "kick");
	EXPECT_EQ(m_pB->State(), NET_CONNSTATE_OFFLINE);

	// Offline: nothing at all.
	m_pB->Disconnect("again");
	EXPECT_TRUE(m_Tap.m_Sent.empty());
}

TEST_F(NetConnTest, DisconnectWithItsOwnErrorStringAndNull)
{
	g_Config.m_ConnTimeout = 5;
	Establish();
	m_Tap.Clear();
	m_Clock.AdvanceMs(5001);
	m_pB->Update();
	ASSERT_STREQ(m_pB->ErrorString(), "Timeout");
	// The owner hands the error string back as the reason.
	m_pB->Disconnect(m_pB->ErrorString());
	EXPECT_STREQ(m_pB->ErrorString(), "Timeout");
	std::vector<CNetDecoded> Sent = SentDecoded();
	ASSERT_FALSE(Sent.empty());
	EXPECT_EQ(Sent.back().CloseReason(), "Timeout");

	m_Tap.Clear();
	m_pA->Disconnect(nullptr);
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	CNetDecoded Close = NetDecode(m_Tap.m_Sent[0]);
	EXPECT_TRUE(Close.IsControl(NET_CTRLMSG_CLOSE));
	EXPECT_EQ(Close.m_Packet.m_DataSize, 1);
	EXPECT_STREQ(m_pA->ErrorString(), "");
}

TEST_F(NetConnTest, ResetKeepsTheErrorString)
{
	m_pA->SetError("why");
	m_pA->Reset();
	EXPECT_STREQ(m_pA->ErrorString(), "why");
	EXPECT_EQ(m_pA->State(), NET_CONNSTATE_OFFLINE);
	EXPECT_EQ(m_pA->Sequence(), 0);
	EXPECT_EQ(m_pA->Ack(), 0);
	// Connect starts afresh.
	m_pA->Connect(&m_AddrB);
	EXPECT_STREQ(m_pA->ErrorString(), "");
}

} // namespace
