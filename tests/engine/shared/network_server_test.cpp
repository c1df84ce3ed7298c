// Server endpoint on a real loopback socket, talked to by raw peers.
#include <engine/shared/network.h>
#include <engine/shared/ratelimit.h>

#include <support/base_log_capture.h>
#include <support/net_harness.h>
#include <support/net_peer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Owning copy of one received chunk. CNetChunk carries only a pointer and a length, while Pump
// goes on calling Recv before the tests look at the results, so the bytes are copied into a string
// here.
struct CGotChunk
{
	// Slot of the sending client, or -1 for connectionless data.
	int m_ClientID;
	// Connectionless data has NETSENDFLAG_CONNLESS here. Chunks from a connected peer have 0, even
	// those sent as vital.
	int m_Flags;
	NETADDR m_Address;
	std::string m_Data;
};

class NetServerTest : public ::testing::Test
{
protected:
	CNetConfigGuard m_Config;
	CFakeClock m_Clock;
	CNetTap m_Tap;
	std::unique_ptr<CNetServer> m_pServer{new CNetServer()};
	// Collects the server's notifications: m_New holds the slots handed out, m_Dropped pairs of
	// slot and reason, both in order of arrival.
	CNetEndpointEvents m_Events;
	NETADDR m_ServerAddr;

	// Runs once, before the first fixture of the suite is constructed, so the network base is
	// ready before any CNetServer exists.
	static void SetUpTestSuite() { CNetBase::Init(); }

	void SetUp() override
	{
		// The captured log is shared by all tests. Without the clear, a line from an earlier test
		// could satisfy a later CLogCapture::Has.
		CLogCapture::Install();
		CLogCapture::Clear();
	}
	// The endpoint keeps its socket for the life of the process; tests give it back.
	void TearDown() override
	{
		// MarkerBytes never opens the server, so there is no socket to give back after it.
		if(m_pServer->Socket().type != NETTYPE_INVALID)
			net_udp_close(m_pServer->Socket());
	}

	void OpenServer(int MaxClients, int MaxPerIP)
	{
		// The lambda reports whether Open succeeded on the offered port. A result of 0 means no
		// port could be opened.
		const int Port = NetOpenOnFreePort([&](NETADDR Addr) { return m_pServer->Open(Addr, MaxClients, MaxPerIP, 0) != 0; });
		ASSERT_NE(Port, 0);
		m_ServerAddr = NetLocalAddr(Port);
		m_Events.Attach(m_pServer.get());
	}

	// One Recv call after the socket has had a moment to receive.
	int RecvOnce(CGotChunk *pGot)
	{
		// Unlike Pump this makes exactly one Recv call, which lets a test see where a single
		// receive pass ends and what is left for the next one. pGot may be null when only the
		// result matters, and it is left untouched when Recv returns 0.
		net_socket_read_wait(m_pServer->Socket(), 50);
		CNetChunk Chunk;
		const int Result = m_pServer->Recv(&Chunk);
		if(Result && pGot)
		{
			pGot->m_ClientID = Chunk.m_ClientID;
			pGot->m_Flags = Chunk.m_Flags;
			pGot->m_Address = Chunk.m_Address;
			// Copied by length, so zero bytes inside the data survive.
			pGot->m_Data.assign((const char *)Chunk.m_pData, Chunk.m_DataSize);
		}
		return Result;
	}

	// Recv until it returns 0 with nothing waiting.
	std::vector<CGotChunk> Pump()
	{
		// A 0 from Recv does not prove the socket is empty: refusing a connect over the
		// per-address limit returns 0 with later datagrams still queued. The loop therefore ends
		// only when Recv gives 0 and a zero-length wait finds nothing to read.
		std::vector<CGotChunk> Out;
		net_socket_read_wait(m_pServer->Socket(), 50);
		// The guard bounds the loop, so a server that never runs dry ends in a failed expectation
		// and not in a hang.
		for(int Guard = 0; Guard < 10000; Guard++)
		{
			CGotChunk Got;
			CNetChunk Chunk;
			if(m_pServer->Recv(&Chunk))
			{
				Got.m_ClientID = Chunk.m_ClientID;
				Got.m_Flags = Chunk.m_Flags;
				Got.m_Address = Chunk.m_Address;
				Got.m_Data.assign((const char *)Chunk.m_pData, Chunk.m_DataSize);
				Out.push_back(Got);
			}
			else if(!net_socket_read_wait(m_pServer->Socket(), 0))
				break;
		}
		return Out;
	}

	// Connects a raw peer through the handshake; returns its slot or -1.
	int ConnectPeer(CNetRawPeer *pPeer)
	{
		// Success needs exactly one answer, a connect-accept, and exactly one new slot reported.
		// The peer's queue must be empty beforehand, since a leftover datagram would raise the
		// answer count and give -1. The slot is still pending afterwards and goes online with the
		// peer's first chunk.
		const size_t Before = m_Events.m_New.size();
		pPeer->SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
		Pump();
		std::vector<CNetDatagram> Answers = pPeer->Receive();
		if(Answers.size() != 1 || !NetDecode(Answers[0]).IsControl(NET_CTRLMSG_CONNECTACCEPT))
			return -1;
		if(m_Events.m_New.size() != Before + 1)
			return -1;
		return m_Events.m_New.back();
	}

	// Demands that the peer got one datagram and that it is a close. Anything else comes back as
	// bracketed text, such as "<2 answers>", so the caller's comparison fails and prints what
	// arrived. pSize is written only for a close and counts the control byte as well as the reason
	// field.
	static std::string OnlyCloseReason(const std::vector<CNetDatagram> &Answers, int *pSize = nullptr)
	{
		if(Answers.size() != 1)
			return "<" + std::to_string(Answers.size()) + " answers>";
		CNetDecoded Decoded = NetDecode(Answers[0]);
		if(!Decoded.IsControl(NET_CTRLMSG_CLOSE))
			return "<not a close>";
		if(pSize)
			*pSize = Decoded.m_Packet.m_DataSize;
		return Decoded.CloseReason();
	}
};

TEST_F(NetServerTest, OpenClampsAndPerAddressLimitSetting)
{
	// 40 is cut down to NET_MAX_CLIENTS, while 7 is within range and kept.
	OpenServer(40, 7);
	EXPECT_EQ(m_pServer->MaxClients(), NET_MAX_CLIENTS);
	EXPECT_EQ(m_pServer->MaxClientsPerIP(), 7);

	std::unique_ptr<CNetServer> pOther(new CNetServer());
	// The lower bound: a maximum of 0 is raised to 1.
	ASSERT_NE(NetOpenOnFreePort([&](NETADDR Addr) { return pOther->Open(Addr, 0, 2, 0) != 0; }), 0);
	EXPECT_EQ(pOther->MaxClients(), 1);
	// TearDown closes only m_pServer's socket, so this one is closed by hand.
	net_udp_close(pOther->Socket());

	// Pairs of requested and resulting limit. The setter returns the value it stored: anything
	// below 1 becomes 1, anything above 16 becomes 16.
	const std::pair<int, int> aCases[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {16, 16}, {40, 16}};
	for(const auto &Case : aCases)
	{
		EXPECT_EQ(m_pServer->SetMaxClientsPerIP(Case.first), Case.second);
		EXPECT_EQ(m_pServer->MaxClientsPerIP(), Case.second);
	}
}

TEST_F(NetServerTest, AdmissionAndFullServer)
{
	// The per-address limit is far above the number of peers, so only the two slots can cause a
	// refusal.
	OpenServer(2, 16);
	CNetRawPeer aPeers[3];
	for(CNetRawPeer &Peer : aPeers)
		ASSERT_TRUE(Peer.Open());

	EXPECT_EQ(ConnectPeer(&aPeers[0]), 0);
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_PENDING);
	EXPECT_TRUE(NetAddrEqual(m_pServer->ClientAddr(0), &aPeers[0].m_Addr));

	// A repeated connect from the same address and port is ignored without an answer.
	aPeers[0].SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	// Nothing is expected, so a short wait is enough.
	EXPECT_TRUE(aPeers[0].Receive(20).empty());
	EXPECT_EQ(m_Events.m_New.size(), 1u);

	EXPECT_EQ(ConnectPeer(&aPeers[1]), 1);

	// Only the slots below the maximum are handed out.
	aPeers[2].SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	int Size = 0;
	EXPECT_EQ(OnlyCloseReason(aPeers[2].Receive(), &Size), "This server is full");
	// One control byte, then the 19 characters of the text and its terminating zero. The
	// per-address refusal sends a fixed-size field instead.
	EXPECT_EQ(Size, 1 + 20);
	EXPECT_EQ(m_Events.m_New.size(), 2u);
	EXPECT_EQ(m_pServer->ClientState(2), NET_CONNSTATE_OFFLINE);
}

TEST_F(NetServerTest, PerAddressLimit)
{
	// With 16 slots for four peers the server cannot fill up, so a refusal can only come from the
	// limit of 2.
	OpenServer(16, 2);
	CNetRawPeer aSame[3];
	for(CNetRawPeer &Peer : aSame)
		ASSERT_TRUE(Peer.Open(1));
	CNetRawPeer Other;
	ASSERT_TRUE(Other.Open(2));

	EXPECT_EQ(ConnectPeer(&aSame[0]), 0);
	EXPECT_EQ(ConnectPeer(&aSame[1]), 1);

	// The third from 127.0.0.1 on another port is refused with a 128-byte reason field, and
	// that Recv returns 0 at once: the connectionless datagram behind it waits for the next.
	aSame[2].SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	aSame[2].SendConnless(m_ServerAddr, "later");
	net_socket_read_wait(m_pServer->Socket(), 50);
	// RecvOnce and not Pump: Pump would carry on past the 0 and swallow the datagram that has to
	// be seen waiting.
	EXPECT_EQ(RecvOnce(nullptr), 0);
	int Size = 0;
	EXPECT_EQ(OnlyCloseReason(aSame[2].Receive(), &Size), "Only 2 players with the same IP are allowed");
	// The field has its full size whatever the length of the text in it.
	EXPECT_EQ(Size, 1 + NET_BAN_REASON_SIZE);
	CGotChunk Got;
	ASSERT_EQ(RecvOnce(&Got), 1);
	EXPECT_EQ(Got.m_Data, "later");
	EXPECT_EQ(Got.m_ClientID, -1);
	EXPECT_EQ(Got.m_Flags, NETSENDFLAG_CONNLESS);
	EXPECT_TRUE(NetAddrEqual(&Got.m_Address, &aSame[2].m_Addr));

	// Another address is not affected.
	EXPECT_EQ(ConnectPeer(&Other), 2);
}

// The endpoint takes waiting datagrams from its socket by the batch: many more than one batch
// come out of Recv complete and in the order they were sent.
TEST_F(NetServerTest, RecvDeliversEveryDatagramInOrderAcrossBatches)
{
	OpenServer(16, 16);
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open());
	std::vector<std::string> vWant;
	for(int i = 0; i < 3 * NET_RECV_QUEUE_SIZE + 5; i++)
	{
		vWant.push_back("info " + std::to_string(i));
		Peer.SendConnless(m_ServerAddr, vWant.back());
	}
	std::vector<std::string> vGot;
	const int64_t End = time_get() + 2 * time_freq();
	while(vGot.size() < vWant.size() && time_get() < End)
	{
		for(const CGotChunk &Got : Pump())
		{
			EXPECT_EQ(Got.m_ClientID, -1);
			EXPECT_TRUE(NetAddrEqual(&Got.m_Address, &Peer.m_Addr));
			vGot.push_back(Got.m_Data);
		}
	}
	EXPECT_EQ(vGot, vWant);
	EXPECT_FALSE(m_pServer->RecvPending());
}

// A Recv that stops early (a connect over the per-address limit) leaves the datagrams it has
// already taken from the socket in the endpoint: the socket looks empty, so the owner asks
// RecvPending before it waits, and the next Recv hands them out.
TEST_F(NetServerTest, DatagramsLeftByAnEarlyStopArePending)
{
	OpenServer(16, 1);
	CNetRawPeer aSame[2];
	ASSERT_TRUE(aSame[0].Open(1));
	ASSERT_TRUE(aSame[1].Open(1));
	ASSERT_EQ(ConnectPeer(&aSame[0]), 0);

	aSame[1].SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	aSame[1].SendConnless(m_ServerAddr, "behind 1");
	aSame[1].SendConnless(m_ServerAddr, "behind 2");
	EXPECT_EQ(RecvOnce(nullptr), 0);
	// what the endpoint took along waits in it; whatever it did not take, in the socket
	EXPECT_TRUE(m_pServer->RecvPending() || net_socket_read_wait(m_pServer->Socket(), 0) == 1);
	CGotChunk Got;
	ASSERT_EQ(RecvOnce(&Got), 1);
	EXPECT_EQ(Got.m_Data, "behind 1");
	ASSERT_EQ(RecvOnce(&Got), 1);
	EXPECT_EQ(Got.m_Data, "behind 2");
	EXPECT_FALSE(m_pServer->RecvPending());
}

TEST_F(NetServerTest, ChunksFromAPeerAndGoingOnline)
{
	OpenServer(4, 4);
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open());
	ASSERT_EQ(ConnectPeer(&Peer), 0);

	// Vital chunks numbered from 1, so "one" is 1 and "two" is 2. The loose chunk that follows is
	// not vital and has no place in the sequence.
	Peer.SendChunks(m_ServerAddr, {"one", "two"}, true, 1);
	Peer.SendChunks(m_ServerAddr, {"loose"}, false, 0);
	std::vector<CGotChunk> Got = Pump();
	ASSERT_EQ(Got.size(), 3u);
	EXPECT_EQ(Got[0].m_Data, "one");
	EXPECT_EQ(Got[1].m_Data, "two");
	EXPECT_EQ(Got[2].m_Data, "loose");
	for(const CGotChunk &Chunk : Got)
	{
		EXPECT_EQ(Chunk.m_ClientID, 0);
		EXPECT_EQ(Chunk.m_Flags, 0);
	}
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_ONLINE);
	// The acknowledgement stands at the last vital chunk, 2. "loose" did not move it.
	EXPECT_EQ(m_pServer->Connection(0)->Ack(), 2);

	// A control packet that claims chunks yields none.
	Peer.SendRaw(m_ServerAddr, {0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 'x'});
	EXPECT_TRUE(Pump().empty());
	// Garbage from the peer is dropped.
	Peer.SendRaw(m_ServerAddr, {0x80, 0x00, 0x01, 0xff});
	Peer.SendRaw(m_ServerAddr, {0x00});
	EXPECT_TRUE(Pump().empty());
}

TEST_F(NetServerTest, SendSizesAndFlush)
{
	OpenServer(4, 4);
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open());
	ASSERT_EQ(ConnectPeer(&Peer), 0);

	// One buffer serves every size below; only m_DataSize changes.
	std::string Data(1394, 'd');
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_Address = Peer.m_Addr;
	Chunk.m_ClientID = -1;
	Chunk.m_Flags = NETSENDFLAG_CONNLESS;
	Chunk.m_pData = Data.data();
	Chunk.m_DataSize = 1394;
	// 1394 bytes is one more than a connectionless payload may hold; 1393 is accepted next.
	EXPECT_EQ(m_pServer->Send(&Chunk), -1);
	EXPECT_TRUE(CLogCapture::Has("netserver", "packet payload too big. 1394. dropping packet"));

	Chunk.m_DataSize = 1393;
	EXPECT_EQ(m_pServer->Send(&Chunk), 0);
	std::vector<CNetDatagram> Got = Peer.Receive();
	ASSERT_EQ(Got.size(), 1u);
	// Six bytes of header precede the payload, 1399 in total.
	EXPECT_EQ(Got[0].m_Data.size(), 6u + 1393u);

	// Through a connection a chunk header holds at most 1023 bytes.
	Chunk.m_ClientID = 0;
	Chunk.m_Flags = NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH;
	Chunk.m_DataSize = 1024;
	CLogCapture::Clear();
	EXPECT_EQ(m_pServer->Send(&Chunk), -1);
	EXPECT_TRUE(CLogCapture::Has("netserver", "packet payload too big. 1024. dropping packet"));
	// An oversized chunk is refused without costing the client its slot, in contrast to a full
	// resend buffer, which drops it.
	EXPECT_TRUE(m_Events.m_Dropped.empty());

	Chunk.m_DataSize = 1023;
	EXPECT_EQ(m_pServer->Send(&Chunk), 0);
	Got = Peer.Receive();
	ASSERT_EQ(Got.size(), 1u) << "flushed at once";
	CNetDecoded Decoded = NetDecode(Got[0]);
	ASSERT_TRUE(Decoded.m_Valid);
	EXPECT_EQ(Decoded.m_Packet.m_NumChunks, 1);

	// Without the flush flag it waits for a flush.
	Chunk.m_Flags = 0;
	Chunk.m_DataSize = 10;
	EXPECT_EQ(m_pServer->Send(&Chunk), 0);
	// Neither Update nor the clock runs in between, so no timed flush can send the chunk.
	EXPECT_TRUE(Peer.Receive(20).empty());
}

TEST_F(NetServerTest, QueueFailureDropsTheClient)
{
	OpenServer(4, 4);
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open());
	ASSERT_EQ(ConnectPeer(&Peer), 0);

	std::string Data(1000, 'v');
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_ClientID = 0;
	Chunk.m_Flags = NETSENDFLAG_VITAL;
	Chunk.m_pData = Data.data();
	Chunk.m_DataSize = 1000;
	char aPeer[NETADDR_MAXSTRSIZE];
	net_addr_str(m_pServer->ClientAddr(0), aPeer, sizeof(aPeer));
	int Sent = 0;
	while(Sent < 40 && !m_pServer->DropPending(0))
	{
		EXPECT_EQ(m_pServer->Send(&Chunk), 0);
		Sent++;
	}
	ASSERT_TRUE(m_pServer->DropPending(0));
	// The connection closed itself at once, telling the client why; the drop waits for the
	// next update, so whoever sent still finds the client, and what is sent to it meanwhile
	// goes nowhere.
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_OFFLINE);
	EXPECT_STREQ(m_pServer->Connection(0)->ErrorString(), "too weak connection (out of buffer)");
	EXPECT_TRUE(m_Events.m_Dropped.empty());
	std::string CloseReason;
	const int64_t Deadline = time_get() + time_freq() * 2;
	while(CloseReason.empty() && time_get() < Deadline)
	{
		for(const CNetDatagram &Datagram : Peer.Receive())
		{
			if(NetDecode(Datagram).IsControl(NET_CTRLMSG_CLOSE))
				CloseReason = NetDecode(Datagram).CloseReason();
		}
	}
	EXPECT_EQ(CloseReason, "too weak connection (out of buffer)");
	m_Tap.Clear();
	EXPECT_EQ(m_pServer->Send(&Chunk), 0);
	EXPECT_TRUE(m_Tap.m_Sent.empty());

	// Nor can a connect take the slot before the drop.
	CNetRawPeer Other;
	ASSERT_TRUE(Other.Open(2));
	EXPECT_EQ(ConnectPeer(&Other), 1);

	// The drop says what the client was told, and its callback still sees the peer's address.
	m_pServer->Update();
	ASSERT_EQ(m_Events.m_Dropped.size(), 1u);
	EXPECT_EQ(m_Events.m_Dropped[0], std::make_pair(0, std::string("too weak connection (out of buffer)")));
	EXPECT_EQ(m_Events.m_DroppedAddrs[0], aPeer);
	EXPECT_FALSE(m_pServer->DropPending(0));
	// once dropped the slot has no address of its own any more
	net_addr_str(m_pServer->ClientAddr(0), aPeer, sizeof(aPeer));
	EXPECT_STREQ(aPeer, "unknown type 0");
}

// What an owner's drop handling does: it sends a goodbye to every client, the dropped one too,
// and may drop again. Neither re-enters the drop, and a send that fails meanwhile drops only
// later.
TEST_F(NetServerTest, DropOfAClientIsNeverReentered)
{
	OpenServer(4, 4);
	CNetRawPeer Leaving, Full, Other;
	ASSERT_TRUE(Leaving.Open());
	ASSERT_TRUE(Full.Open());
	ASSERT_TRUE(Other.Open());
	ASSERT_EQ(ConnectPeer(&Leaving), 0);
	ASSERT_EQ(ConnectPeer(&Full), 1);
	ASSERT_EQ(ConnectPeer(&Other), 2);

	// The resend buffers of the leaving client and of client 1 take nothing more.
	struct CRoom
	{
		NETADDR m_aFull[2];
	} Room = {{Leaving.m_Addr, Full.m_Addr}};
	CNetBase::SetResendRoomFilter(
		[](const NETADDR *pPeer, const void *, int, void *pUser) {
			const CRoom *pRoom = (const CRoom *)pUser;
			return !NetAddrEqual(pPeer, &pRoom->m_aFull[0]) && !NetAddrEqual(pPeer, &pRoom->m_aFull[1]);
		},
		&Room);

	struct CGoodbye
	{
		CNetServer *m_pServer;
		std::vector<std::pair<int, std::string>> m_Drops;
	} Goodbye = {m_pServer.get(), {}};
	m_pServer->SetCallbacks(
		nullptr,
		[](int ClientID, const char *pReason, void *pUser) {
			CGoodbye *pGoodbye = (CGoodbye *)pUser;
			pGoodbye->m_Drops.emplace_back(ClientID, pReason);
			for(int i = 0; i < 3; i++)
			{
				CNetChunk Chunk;
				mem_zero(&Chunk, sizeof(Chunk));
				Chunk.m_ClientID = i;
				Chunk.m_Flags = NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH;
				Chunk.m_pData = "bye";
				Chunk.m_DataSize = 3;
				EXPECT_EQ(pGoodbye->m_pServer->Send(&Chunk), 0);
			}
			pGoodbye->m_pServer->Drop(ClientID, "again");
			return 0;
		},
		&Goodbye);

	Leaving.Receive(0);
	Other.Receive(0);
	m_pServer->Drop(0, "kicked");
	CNetBase::SetResendRoomFilter(nullptr, nullptr);
	// One drop of client 0; client 1's failed send waits for the update.
	ASSERT_EQ(Goodbye.m_Drops.size(), 1u);
	EXPECT_EQ(Goodbye.m_Drops[0], std::make_pair(0, std::string("kicked")));
	EXPECT_EQ(OnlyCloseReason(Leaving.Receive()), "kicked");
	EXPECT_TRUE(m_pServer->DropPending(1));
	// The goodbye reached the client that stays.
	std::vector<CNetDatagram> ToOther = Other.Receive();
	ASSERT_EQ(ToOther.size(), 1u);
	EXPECT_EQ(NetDecode(ToOther[0]).m_Packet.m_NumChunks, 1);

	m_pServer->Update();
	ASSERT_EQ(Goodbye.m_Drops.size(), 2u);
	EXPECT_EQ(Goodbye.m_Drops[1], std::make_pair(1, std::string("too weak connection (out of buffer)")));
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_OFFLINE);
	EXPECT_EQ(m_pServer->ClientState(1), NET_CONNSTATE_OFFLINE);
	EXPECT_NE(m_pServer->ClientState(2), NET_CONNSTATE_OFFLINE);
}

// A storm of connects that close again from one address: only its burst of slots is taken (the
// rest get no answer), another address still gets in, and the storm's address gets a slot again
// once a token is back.
TEST_F(NetServerTest, NewConnectionsPerAddressAreRateLimited)
{
	const CRateLimitSpec &Spec = RateLimitSpec(RATE_LIMIT_CONNECTS);
	OpenServer(4, 4);
	CNetRawPeer Storm, Other;
	ASSERT_TRUE(Storm.Open(1));
	ASSERT_TRUE(Other.Open(2));

	int Accepted = 0;
	for(int i = 0; i < 3 * Spec.m_AddrBurst; i++)
	{
		Storm.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
		Pump();
		for(const CNetDatagram &Answer : Storm.Receive(0))
			Accepted += NetDecode(Answer).IsControl(NET_CTRLMSG_CONNECTACCEPT);
		Storm.SendControl(m_ServerAddr, NET_CTRLMSG_CLOSE);
		Pump();
		m_pServer->Update();
	}
	EXPECT_EQ(Accepted, Spec.m_AddrBurst);
	EXPECT_EQ((int)m_Events.m_New.size(), Spec.m_AddrBurst);
	EXPECT_EQ(m_pServer->ConnectLimiter().Dropped(), 2 * Spec.m_AddrBurst);

	EXPECT_EQ(ConnectPeer(&Other), 0);
	// A repeated connect of a connected peer costs nothing.
	Other.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	EXPECT_TRUE(Other.Receive(20).empty());
	EXPECT_EQ(m_pServer->ConnectLimiter().Dropped(), 2 * Spec.m_AddrBurst);

	m_Clock.AdvanceMs(Spec.m_AddrIntervalMs);
	EXPECT_GE(ConnectPeer(&Storm), 0);
	CNetRawPeer SecondPort;
	ASSERT_TRUE(SecondPort.Open(1));
	SecondPort.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	EXPECT_TRUE(SecondPort.Receive(20).empty()) << "the port does not count";
}

TEST_F(NetServerTest, TimeoutAndPeerCloseAreDropped)
{
	g_Config.m_ConnTimeout = 5;
	OpenServer(4, 4);
	CNetRawPeer Quiet, Leaver;
	ASSERT_TRUE(Quiet.Open());
	ASSERT_TRUE(Leaver.Open());
	ASSERT_EQ(ConnectPeer(&Quiet), 0);
	ASSERT_EQ(ConnectPeer(&Leaver), 1);

	Leaver.SendControl(m_ServerAddr, NET_CTRLMSG_CLOSE, 0, "gone", 5);
	Pump();
	m_pServer->Update();
	// Leaver holds slot 1 and goes first, so m_Dropped lists slot 1 ahead of slot 0.
	ASSERT_EQ(m_Events.m_Dropped.size(), 1u);
	EXPECT_EQ(m_Events.m_Dropped[0], std::make_pair(1, std::string("gone")));
	// The peer closed: no close goes back.
	EXPECT_TRUE(Leaver.Receive(20).empty());

	// Empties the queue, because OnlyCloseReason below accepts exactly one datagram.
	Quiet.Receive(0);
	// One millisecond past the five-second timeout.
	m_Clock.AdvanceMs(5001);
	m_pServer->Update();
	ASSERT_EQ(m_Events.m_Dropped.size(), 2u);
	EXPECT_EQ(m_Events.m_Dropped[1], std::make_pair(0, std::string("Timeout")));
	// A peer that timed out is sent a close, unlike one that closed by itself.
	EXPECT_EQ(OnlyCloseReason(Quiet.Receive()), "Timeout");
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_OFFLINE);
}

TEST_F(NetServerTest, DropTellsTheOwnerThenCloses)
{
	OpenServer(4, 4);
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open());
	ASSERT_EQ(ConnectPeer(&Peer), 0);
	m_pServer->Drop(0, "Server shutdown");
	// Drop notifies within the call; no Pump or Update is needed first.
	ASSERT_EQ(m_Events.m_Dropped.size(), 1u);
	EXPECT_EQ(m_Events.m_Dropped[0].second, "Server shutdown");
	EXPECT_EQ(OnlyCloseReason(Peer.Receive()), "Server shutdown");
	// The slot is free again.
	EXPECT_EQ(ConnectPeer(&Peer), 0);
	Peer.Receive(0);

	// A drop in the middle of a packet discards the rest of its chunks.
	Peer.SendChunks(m_ServerAddr, {"first", "second"}, true, 1);
	CGotChunk Got;
	// One packet carries both chunks, but a Recv hands out one at a time, so "second" is still
	// held by the server at this point.
	ASSERT_EQ(RecvOnce(&Got), 1);
	EXPECT_EQ(Got.m_Data, "first");
	m_pServer->Drop(0, "kicked");
	// If Drop left the unpacked packet in place, this call would deliver "second" from a client
	// that is already gone.
	EXPECT_EQ(RecvOnce(nullptr), 0);
}

TEST_F(NetServerTest, BanDropsAnswersAndExpires)
{
	OpenServer(4, 4);
	CNetRawPeer aPeers[2];
	ASSERT_TRUE(aPeers[0].Open(1));
	ASSERT_TRUE(aPeers[1].Open(1));
	CNetRawPeer Other;
	ASSERT_TRUE(Other.Open(2));
	ASSERT_EQ(ConnectPeer(&aPeers[0]), 0);
	ASSERT_EQ(ConnectPeer(&aPeers[1]), 1);
	ASSERT_EQ(ConnectPeer(&Other), 2);

	// Any port of the address: both clients of 127.0.0.1 go.
	EXPECT_EQ(m_pServer->BanAdd(aPeers[0].m_Addr, 90, "spam"), 0);
	ASSERT_EQ(m_Events.m_Dropped.size(), 2u);
	// Durations are given in whole minutes, rounded up: 90 seconds reads as 2 minutes.
	EXPECT_EQ(m_Events.m_Dropped[0], std::make_pair(0, std::string("You have been banned for 2 minutes (spam)")));
	EXPECT_EQ(m_Events.m_Dropped[1].first, 1);
	EXPECT_EQ(OnlyCloseReason(aPeers[0].Receive()), "You have been banned for 2 minutes (spam)");
	EXPECT_EQ(OnlyCloseReason(aPeers[1].Receive()), "You have been banned for 2 minutes (spam)");
	// The client on the other address keeps its slot.
	EXPECT_EQ(m_pServer->ClientState(2), NET_CONNSTATE_PENDING);

	CNetServer::CBanInfo Info;
	ASSERT_EQ(m_pServer->BanGet(0, &Info), 1);
	// BanAdd clears the port, which is what makes the ban cover the whole address.
	EXPECT_EQ(Info.m_Addr.port, 0);
	// Stored as an absolute timestamp, not as a remaining time.
	EXPECT_EQ(Info.m_Expires, m_Clock.Timestamp() + 90);
	EXPECT_STREQ(Info.m_aReason, "spam");

	// Every datagram of the address gets the ban text, connectionless ones too.
	aPeers[1].SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	aPeers[1].SendConnless(m_ServerAddr, "info?");
	// The connectionless datagram is answered but never handed to the caller.
	EXPECT_TRUE(Pump().empty());
	std::vector<CNetDatagram> Answers = aPeers[1].Receive();
	ASSERT_EQ(Answers.size(), 2u);
	for(const CNetDatagram &Answer : Answers)
	{
		CNetDecoded Decoded = NetDecode(Answer);
		// A refused datagram gets the shorter wording; "You have been banned" is for clients that
		// are dropped.
		EXPECT_EQ(Decoded.CloseReason(), "Banned for 2 minutes (spam)");
		// The answer belongs to no connection, so it acknowledges nothing.
		EXPECT_EQ(Decoded.m_Packet.m_Ack, 0);
	}

	m_Clock.AdvanceSeconds(31); // 59 s left: rounds up to 1
	aPeers[1].SendConnless(m_ServerAddr, "info?");
	Pump();
	EXPECT_EQ(OnlyCloseReason(aPeers[1].Receive()), "Banned for 1 minute (spam)");

	// Still in force at its expiry second, gone after it.
	m_Clock.AdvanceSeconds(59);
	// 31 + 59 = 90 seconds have passed, exactly the length of the ban, and it is removed only once
	// the clock is beyond that.
	m_pServer->Update();
	EXPECT_EQ(m_pServer->BanNum(), 1);
	m_Clock.AdvanceSeconds(1);
	m_pServer->Update();
	EXPECT_EQ(m_pServer->BanNum(), 0);
	EXPECT_TRUE(CLogCapture::Has("netserver", "removing ban on 127.0.0.1:0"));
	EXPECT_EQ(ConnectPeer(&aPeers[1]), 0);
}

TEST_F(NetServerTest, BanTexts)
{
	OpenServer(4, 4);
	struct CCase
	{
		int m_Seconds;
		const char *m_pDrop;
		const char *m_pAnswer;
	};
	// Rounding at its edges: 60 is still 1 minute, 61 is already 2, and 0 means for life. INT_MAX
	// is 35791394 minutes and 7 seconds, hence 35791395. It has no expected answer, because the
	// clamped expiry leaves INT_MAX minus the current timestamp, and that number depends on the
	// clock.
	const CCase aCases[] = {
		{60, "You have been banned for 1 minute (r)", "Banned for 1 minute (r)"},
		{61, "You have been banned for 2 minutes (r)", "Banned for 2 minutes (r)"},
		{0, "You have been banned for life (r)", "Banned for life (r)"},
		{INT_MAX, "You have been banned for 35791395 minutes (r)", nullptr},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Seconds);
		CNetRawPeer Peer;
		ASSERT_TRUE(Peer.Open());
		// Cleared in each round so that the count of 1 below refers to this case alone.
		m_Events.m_Dropped.clear();
		const int Slot = ConnectPeer(&Peer);
		ASSERT_GE(Slot, 0);
		ASSERT_EQ(m_pServer->BanAdd(Peer.m_Addr, Case.m_Seconds, "r"), 0);
		ASSERT_EQ(m_Events.m_Dropped.size(), 1u);
		EXPECT_EQ(m_Events.m_Dropped[0].second, Case.m_pDrop);
		// Takes the close sent by the drop, so the answer to the next datagram stands alone.
		Peer.Receive();
		if(Case.m_pAnswer)
		{
			Peer.SendConnless(m_ServerAddr, "x");
			Pump();
			EXPECT_EQ(OnlyCloseReason(Peer.Receive()), Case.m_pAnswer);
		}
		CNetServer::CBanInfo Info;
		ASSERT_EQ(m_pServer->BanGet(0, &Info), 1);
		if(Case.m_Seconds == 0)
		{
			// -1 marks a ban without an expiry.
			EXPECT_EQ(Info.m_Expires, -1);
		}
		if(Case.m_Seconds == INT_MAX)
		{
			EXPECT_EQ(Info.m_Expires, INT_MAX) << "clamped, not wrapped";
		}
		// Leaves the list empty, so BanGet(0) in the next round finds that round's ban.
		ASSERT_EQ(m_pServer->BanRemove(Info.m_Addr), 0);
	}

	// A life ban outlasts any update.
	NETADDR Addr = NetLocalAddr(0);
	Addr.ip[3] = 9;
	m_pServer->BanAdd(Addr, 0, "life");
	m_Clock.AdvanceSeconds(1000000);
	m_pServer->Update();
	EXPECT_EQ(m_pServer->BanNum(), 1);

	// Negative times are refused.
	Addr.ip[3] = 10;
	EXPECT_EQ(m_pServer->BanAdd(Addr, -60, "neg"), -1);
	EXPECT_EQ(m_pServer->BanNum(), 1);
}

TEST_F(NetServerTest, BanListOrderRebanAndRemoval)
{
	OpenServer(4, 4);
	// Builds an address that differs only in its first two bytes.
	auto Addr = [](int a, int b) {
		NETADDR Out = NetLocalAddr(0);
		Out.ip[0] = (unsigned char)a;
		Out.ip[1] = (unsigned char)b;
		Out.ip[3] = 0;
		return Out;
	};
	// 1.2 and 2.1 share a hash bucket.
	ASSERT_EQ(m_pServer->BanAdd(Addr(1, 2), 600, "first"), 0);
	ASSERT_EQ(m_pServer->BanAdd(Addr(2, 1), 300, "second"), 0);
	ASSERT_EQ(m_pServer->BanAdd(Addr(3, 3), 0, "life a"), 0);
	ASSERT_EQ(m_pServer->BanAdd(Addr(4, 4), 300, "equal"), 0);
	ASSERT_EQ(m_pServer->BanAdd(Addr(5, 5), 0, "life b"), 0);

	// Walks the list by index until BanGet returns 0, so the result shows the list's order.
	auto Reasons = [&]() {
		std::vector<std::string> Out;
		CNetServer::CBanInfo Info;
		for(int i = 0; m_pServer->BanGet(i, &Info); i++)
			Out.push_back(Info.m_aReason);
		return Out;
	};
	// Life bans come first, then the others by expiry, soonest first. Equal expiries keep the
	// order they were added in: "second" and "equal" both run 300 seconds, "first" runs 600.
	EXPECT_EQ(Reasons(), (std::vector<std::string>{"life a", "life b", "second", "equal", "first"}));
	EXPECT_EQ(m_pServer->BanNum(), 5);
	CNetServer::CBanInfo Info;
	EXPECT_EQ(m_pServer->BanGet(5, &Info), 0);
	EXPECT_EQ(m_pServer->BanGet(-1, &Info), 0);

	// A second ban of the same address moves the expiry and keeps the reason.
	ASSERT_EQ(m_pServer->BanAdd(Addr(1, 2), 60, "ignored"), 0);
	EXPECT_EQ(m_pServer->BanNum(), 5);
	// Now 60 seconds long, "first" moves ahead of the two 300-second bans, and the new text
	// "ignored" is not taken over.
	EXPECT_EQ(Reasons(), (std::vector<std::string>{"life a", "life b", "first", "second", "equal"}));
	m_Clock.AdvanceSeconds(61);
	m_pServer->Update();
	// Only the 60-second ban has run out after 61 seconds; the 300-second ones have 239 left.
	EXPECT_EQ(Reasons(), (std::vector<std::string>{"life a", "life b", "second", "equal"}));

	// Removal needs the address as stored (port 0), and leaves the bucket neighbour alone.
	NETADDR WithPort = Addr(2, 1);
	WithPort.port = 1234;
	// BanAdd drops the port of the address it is given, but BanRemove compares it.
	EXPECT_EQ(m_pServer->BanRemove(WithPort), -1);
	EXPECT_EQ(m_pServer->BanRemove(Addr(2, 1)), 0);
	EXPECT_EQ(m_pServer->BanRemove(Addr(2, 1)), -1);
	EXPECT_EQ(Reasons(), (std::vector<std::string>{"life a", "life b", "equal"}));
	// Both addresses of the shared bucket have been removed by now, so this also shows that the
	// bucket can be filled again.
	ASSERT_EQ(m_pServer->BanAdd(Addr(1, 2), 10, "again"), 0);
	EXPECT_EQ(m_pServer->BanRemove(Addr(1, 2)), 0);
}

TEST_F(NetServerTest, BanPoolLimit)
{
	OpenServer(4, 4);
	NETADDR Addr = NetLocalAddr(0);
	for(int i = 0; i < NET_MAX_BANS; i++)
	{
		// Two bytes keep every address distinct: i = 300 gives 11 and 44. A repeated address would
		// only move an expiry and use up no record.
		Addr.ip[0] = (unsigned char)(10 + i / 256);
		Addr.ip[1] = (unsigned char)(i % 256);
		ASSERT_EQ(m_pServer->BanAdd(Addr, 100 + i, "pool"), 0) << i;
	}
	Addr.ip[0] = 99;
	// An address not yet in the list needs a record of its own, and none is left.
	EXPECT_EQ(m_pServer->BanAdd(Addr, 100, "over"), -1);
	EXPECT_EQ(m_pServer->BanNum(), NET_MAX_BANS);

	// Records come back through the free list.
	m_Clock.AdvanceSeconds(100 + NET_MAX_BANS);
	// The longest ban lasts 100 + NET_MAX_BANS - 1 seconds, so the clock is now one second past
	// the last expiry and a single update clears the whole list.
	m_pServer->Update();
	EXPECT_EQ(m_pServer->BanNum(), 0);
	EXPECT_EQ(m_pServer->BanAdd(Addr, 100, "reused"), 0);
}

TEST_F(NetServerTest, BanmasterListAndIpCheck)
{
	// A single slot, so the second peer below is refused.
	OpenServer(1, 4);
	CNetRawPeer Banmaster;
	ASSERT_TRUE(Banmaster.Open(3));

	EXPECT_EQ(m_pServer->BanmasterAdd("127.0.0.1"), 0);
	ASSERT_NE(m_pServer->BanmasterGet(0), nullptr);
	// An address given without a port gets the default one.
	EXPECT_EQ(m_pServer->BanmasterGet(0)->port, NET_BANMASTER_PORT);
	char aAddr[NETADDR_MAXSTRSIZE];
	net_addr_str(&Banmaster.m_Addr, aAddr, sizeof(aAddr));
	EXPECT_EQ(m_pServer->BanmasterAdd(aAddr), 0);
	EXPECT_EQ(m_pServer->BanmasterNum(), 2);
	EXPECT_EQ(m_pServer->BanmasterCheck(&Banmaster.m_Addr), 1);
	NETADDR WrongPort = Banmaster.m_Addr;
	WrongPort.port++;
	// The port is part of the match: the same IP one port higher is unknown.
	EXPECT_EQ(m_pServer->BanmasterCheck(&WrongPort), -1);
	EXPECT_EQ(m_pServer->BanmasterGet(2), nullptr);
	EXPECT_EQ(m_pServer->BanmasterGet(-1), nullptr);
	// BanmasterAdd returns 0 when the entry is stored, 1 for text that is not an address and 2
	// when the list is full.
	EXPECT_EQ(m_pServer->BanmasterAdd("[::1"), 1);

	// Every connect attempt is reported, also one the full server refuses.
	CNetRawPeer aPeers[2];
	ASSERT_TRUE(aPeers[0].Open());
	ASSERT_TRUE(aPeers[1].Open());
	for(CNetRawPeer &Peer : aPeers)
	{
		Peer.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
		Pump();
		std::vector<CNetDatagram> Got = Banmaster.Receive();
		ASSERT_EQ(Got.size(), 1u);
		char aPeerAddr[NETADDR_MAXSTRSIZE];
		net_addr_str(&Peer.m_Addr, aPeerAddr, sizeof(aPeerAddr));
		// Expected report: six 0xff bytes of connectionless header, the marker, then the peer's
		// address as text with its terminating zero, hence the + 1.
		std::string Expected(6, '\xff');
		Expected.append((const char *)BANMASTER_IPCHECK, NET_BANMASTER_MARKER_SIZE);
		Expected.append(aPeerAddr, strlen(aPeerAddr) + 1);
		EXPECT_EQ(Got[0].m_Data, std::vector<unsigned char>(Expected.begin(), Expected.end()));
	}
	EXPECT_EQ(OnlyCloseReason(aPeers[1].Receive()), "This server is full");

	// Two entries are already stored, so the count starts at 2. The same address may be entered
	// repeatedly.
	for(int i = 2; i < NET_MAX_BANMASTERS; i++)
		EXPECT_EQ(m_pServer->BanmasterAdd("127.0.0.1:9"), 0);
	EXPECT_EQ(m_pServer->BanmasterAdd("127.0.0.1:9"), 2);
	m_pServer->BanmastersClear();
	EXPECT_EQ(m_pServer->BanmasterNum(), 0);
	EXPECT_EQ(m_pServer->BanmasterGet(0), nullptr);
}

TEST_F(NetServerTest, RefusalsAndLogLinesAreRateLimitedPerAddress)
{
	const CRateLimitSpec &Refusals = RateLimitSpec(RATE_LIMIT_REFUSALS);
	const CRateLimitSpec &LogLines = RateLimitSpec(RATE_LIMIT_LOG_LINES);
	OpenServer(1, 16);
	CNetRawPeer Taken, Flooder, Other, Broken;
	ASSERT_TRUE(Taken.Open(1));
	ASSERT_TRUE(Flooder.Open(2));
	ASSERT_TRUE(Other.Open(3));
	ASSERT_TRUE(Broken.Open(4));
	ASSERT_EQ(ConnectPeer(&Taken), 0);

	// A full server: a flood of connects from one address is refused only up to its burst.
	for(int i = 0; i < 3 * Refusals.m_AddrBurst; i++)
		Flooder.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	std::vector<CNetDatagram> Answers = Flooder.Receive();
	ASSERT_EQ(Answers.size(), (size_t)Refusals.m_AddrBurst);
	EXPECT_EQ(NetDecode(Answers[0]).CloseReason(), "This server is full");
	// another address is still told, and the flooder again after the interval
	Other.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	EXPECT_EQ(OnlyCloseReason(Other.Receive()), "This server is full");
	m_Clock.AdvanceMs(Refusals.m_AddrIntervalMs);
	Flooder.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Flooder.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	Pump();
	EXPECT_EQ(Flooder.Receive().size(), 1u);

	// Ban answers draw from the same bucket.
	m_Clock.AdvanceMs((int64_t)Refusals.m_AddrBurst * Refusals.m_AddrIntervalMs);
	ASSERT_EQ(m_pServer->BanAdd(Flooder.m_Addr, 600, "flood"), 0);
	for(int i = 0; i < 3 * Refusals.m_AddrBurst; i++)
		Flooder.SendConnless(m_ServerAddr, "x");
	EXPECT_TRUE(Pump().empty());
	Answers = Flooder.Receive();
	ASSERT_EQ(Answers.size(), (size_t)Refusals.m_AddrBurst);
	EXPECT_EQ(NetDecode(Answers[0]).CloseReason(), "Banned for 10 minutes (flood)");
	EXPECT_EQ(m_pServer->RefusalLimiter().Dropped(), 2 * Refusals.m_AddrBurst + 1 + 2 * Refusals.m_AddrBurst);
	EXPECT_EQ(m_pServer->RefusalLimiter().DroppedAddresses(), 1);

	// Malformed datagrams, empty ones among them, write their lines only up to the burst.
	for(int i = 0; i < 10 * LogLines.m_AddrBurst; i++)
		Broken.SendRaw(m_ServerAddr, std::vector<unsigned char>(i % 3, 0));
	Broken.SendRaw(m_ServerAddr, {0xff, 0xff, 0xff, 0xff, 0xff});
	EXPECT_TRUE(Pump().empty());
	int Lines = 0;
	for(const std::string &Message : CLogCapture::Messages(""))
		Lines += Message.find("too small") != std::string::npos;
	EXPECT_EQ(Lines, LogLines.m_AddrBurst);
	EXPECT_EQ(m_pServer->LogLimiter().Dropped(), 9 * LogLines.m_AddrBurst + 1);
	// the endpoint still serves the others
	Other.SendConnless(m_ServerAddr, "hello");
	std::vector<CGotChunk> Got = Pump();
	ASSERT_EQ(Got.size(), 1u);
	EXPECT_EQ(Got[0].m_Data, "hello");

	// Once a minute the endpoint's update sums up what was held back.
	m_Clock.AdvanceMs(60 * 1000);
	m_pServer->Update();
	const std::vector<std::string> Summaries = CLogCapture::Messages("netserver");
	auto Has = [&](const std::string &Line) { return std::find(Summaries.begin(), Summaries.end(), Line) != Summaries.end(); };
	EXPECT_TRUE(Has("rate limit: dropped " + std::to_string(4 * Refusals.m_AddrBurst + 1) + " connect refusals and ban answers in the last minute (1 addresses)"));
	EXPECT_TRUE(Has("rate limit: dropped " + std::to_string(9 * LogLines.m_AddrBurst + 1) + " log lines about refused datagrams and unfinished handshakes in the last minute (1 addresses)"));
	EXPECT_EQ(m_pServer->LogLimiter().Dropped(), 0);
}

TEST_F(NetServerTest, MarkerBytes)
{
	// Spelled out as literal bytes because these markers go over the wire. The report test above
	// builds its expectation from BANMASTER_IPCHECK itself and would not notice a changed value.
	const unsigned char aCheck[] = {0xff, 0xff, 0xff, 0xff, 0x69, 0x70, 0x63, 0x68};
	const unsigned char aOk[] = {0xff, 0xff, 0xff, 0xff, 0x69, 0x70, 0x6f, 0x6b};
	const unsigned char aBan[] = {0xff, 0xff, 0xff, 0xff, 0x69, 0x70, 0x62, 0x61};
	EXPECT_EQ(memcmp(BANMASTER_IPCHECK, aCheck, 8), 0);
	EXPECT_EQ(memcmp(BANMASTER_IPOK, aOk, 8), 0);
	EXPECT_EQ(memcmp(BANMASTER_IPBAN, aBan, 8), 0);
}

} // namespace
