// Client endpoint and server endpoint over loopback sockets. Loss and reordering are decided
// by the tap inside the test; time moves on the fake clock.
#include <engine/shared/network.h>

#include <support/base_log_capture.h>
#include <support/net_harness.h>
#include <support/net_peer.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <linux/sock_diag.h>
#include <sys/socket.h>

namespace
{

// The kernel's accounting of a socket's receive queue: it grows with every datagram queued,
// an empty one too, so a test can tell that a second datagram has arrived behind a first.
unsigned QueuedMemory(NETSOCKET Socket)
{
	uint32_t aInfo[SK_MEMINFO_VARS] = {0};
	socklen_t Length = sizeof(aInfo);
	if(getsockopt(Socket.ipv4sock, SOL_SOCKET, SO_MEMINFO, aInfo, &Length) != 0)
		return 0;
	return aInfo[SK_MEMINFO_RMEM_ALLOC];
}

// Waits (up to two seconds) until the socket's queue holds more than Before.
bool WaitQueuedBeyond(NETSOCKET Socket, unsigned Before)
{
	const int64_t End = time_get() + 2 * time_freq();
	while(QueuedMemory(Socket) <= Before)
	{
		if(time_get() > End)
			return false;
		std::this_thread::yield();
	}
	return true;
}

class NetLoopbackTest : public ::testing::Test, protected CNetEndpointEvents
{
protected:
	CNetConfigGuard m_Config;
	CFakeClock m_Clock;
	CNetTap m_Tap;
	std::unique_ptr<CNetServer> m_pServer{new CNetServer()};
	std::unique_ptr<CNetClient> m_pClient{new CNetClient()};
	NETADDR m_ServerAddr;
	NETADDR m_ClientAddr;

	std::vector<std::string> m_ServerGot;
	std::vector<std::string> m_ClientGot;

	static void SetUpTestSuite() { CNetBase::Init(); }

	void SetUp() override
	{
		CLogCapture::Install();
		CLogCapture::Clear();
		const int ServerPort = NetOpenOnFreePort([&](NETADDR Addr) { return m_pServer->Open(Addr, 4, 2, 0) != 0; });
		ASSERT_NE(ServerPort, 0);
		m_ServerAddr = NetLocalAddr(ServerPort);
		Attach(m_pServer.get());
		const int ClientPort = NetOpenOnFreePort([&](NETADDR Addr) { return m_pClient->Open(Addr, 0) != 0; });
		ASSERT_NE(ClientPort, 0);
		m_ClientAddr = NetLocalAddr(ClientPort);
	}
	// The endpoints keep their sockets for the life of the process; tests give them back.
	void TearDown() override
	{
		if(m_pServer->Socket().type != NETTYPE_INVALID)
			net_udp_close(m_pServer->Socket());
		if(m_pClient->Socket().type != NETTYPE_INVALID)
			net_udp_close(m_pClient->Socket());
	}

	bool ToServer(const CNetDatagram &Datagram) const { return NetAddrEqual(&Datagram.m_To, &m_ServerAddr); }

	// Receives everything waiting on both sides, then runs both updates.
	void Step(int AdvanceMs)
	{
		for(int Round = 0; Round < 2; Round++)
		{
			net_socket_read_wait(m_pServer->Socket(), 1);
			CNetChunk Chunk;
			while(m_pServer->Recv(&Chunk))
			{
				if(Chunk.m_ClientID >= 0)
					m_ServerGot.push_back(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize));
			}
			net_socket_read_wait(m_pClient->Socket(), 1);
			while(m_pClient->Recv(&Chunk))
			{
				if(Chunk.m_ClientID == 0)
					m_ClientGot.push_back(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize));
			}
		}
		m_Clock.AdvanceMs(AdvanceMs);
		m_pServer->Update();
		m_pClient->Update();
	}

	void Handshake()
	{
		ASSERT_EQ(m_pClient->Connect(&m_ServerAddr), 0);
		EXPECT_EQ(m_pClient->State(), NETSTATE_CONNECTING);
		for(int i = 0; i < 10 && m_pClient->State() != NETSTATE_ONLINE; i++)
			Step(10);
		ASSERT_EQ(m_pClient->State(), NETSTATE_ONLINE);
		ASSERT_EQ(m_New, std::vector<int>{0});
		EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_PENDING);
		EXPECT_TRUE(NetAddrEqual(m_pServer->ClientAddr(0), &m_ClientAddr));
	}

	int ClientSend(const std::string &Data, int Flags)
	{
		CNetChunk Chunk;
		mem_zero(&Chunk, sizeof(Chunk));
		Chunk.m_ClientID = 0;
		Chunk.m_Flags = Flags;
		Chunk.m_pData = Data.data();
		Chunk.m_DataSize = (int)Data.size();
		return m_pClient->Send(&Chunk);
	}
	int ServerSend(const std::string &Data, int Flags)
	{
		CNetChunk Chunk;
		mem_zero(&Chunk, sizeof(Chunk));
		Chunk.m_ClientID = 0;
		Chunk.m_Flags = Flags;
		Chunk.m_pData = Data.data();
		Chunk.m_DataSize = (int)Data.size();
		return m_pServer->Send(&Chunk);
	}
};

TEST_F(NetLoopbackTest, HandshakeAndFirstChunks)
{
	Handshake();
	ClientSend("info", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);
	EXPECT_EQ(m_ServerGot, std::vector<std::string>{"info"});
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_ONLINE);

	ServerSend("map", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	ServerSend("snap", 0);
	Step(600); // the timed flush sends the non-vital one
	Step(10);
	EXPECT_EQ(m_ClientGot, (std::vector<std::string>{"map", "snap"}));
}

TEST_F(NetLoopbackTest, VitalChunksSurviveLossAndReordering)
{
	Handshake();
	ClientSend("hello", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);
	ASSERT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_ONLINE);

	// From here on: a third of the datagrams lost, a quarter held back and released later in
	// reverse order.
	std::mt19937 Rng(2024);
	m_Tap.m_Policy = [&](const CNetDatagram &) {
		const unsigned r = Rng() % 12;
		if(r < 4)
			return CNetTap::DROP;
		if(r < 7)
			return CNetTap::HOLD;
		return CNetTap::PASS;
	};

	std::vector<std::string> ToServer, ToClient;
	int NonVitalSent = 0;
	for(int i = 0; i < 150; i++)
	{
		const std::string Up = "up" + std::to_string(i);
		const std::string Down = "down" + std::to_string(i);
		ASSERT_EQ(ClientSend(Up, NETSENDFLAG_VITAL | ((i % 3) ? 0 : NETSENDFLAG_FLUSH)), 0);
		ASSERT_EQ(ServerSend(Down, NETSENDFLAG_VITAL | ((i % 4) ? 0 : NETSENDFLAG_FLUSH)), 0);
		ToServer.push_back(Up);
		ToClient.push_back(Down);
		if(i % 5 == 0)
		{
			ServerSend("noise", 0);
			ClientSend("noise", 0);
			NonVitalSent++;
		}
		Step(100);
		if(i % 7 == 0)
			m_Tap.Release(true);
	}

	// A clean network for the rest: resends fill every gap.
	m_Tap.m_Policy = nullptr;
	m_Tap.Release(true);
	for(int i = 0; i < 100; i++)
		Step(300);

	auto Vital = [](const std::vector<std::string> &Got) {
		std::vector<std::string> Out;
		for(const std::string &s : Got)
		{
			if(s != "noise" && s != "hello")
				Out.push_back(s);
		}
		return Out;
	};
	// Every vital chunk exactly once and in order, whatever the network did.
	EXPECT_EQ(Vital(m_ServerGot), ToServer);
	EXPECT_EQ(Vital(m_ClientGot), ToClient);
	EXPECT_TRUE(m_Dropped.empty());
	EXPECT_EQ(m_pClient->State(), NETSTATE_ONLINE);
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_ONLINE);
	(void)NonVitalSent;
}

TEST_F(NetLoopbackTest, ServerSilenceTimesTheClientOut)
{
	g_Config.m_ConnTimeout = 5;
	Handshake();
	ClientSend("hello", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);
	// The answer carries the acknowledgement, so only the silence can strike.
	ServerSend("welcome", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);

	// Nothing reaches the client any more.
	m_Tap.m_Policy = [&](const CNetDatagram &Datagram) { return ToServer(Datagram) ? CNetTap::PASS : CNetTap::DROP; };
	Step(1001);
	EXPECT_EQ(m_pClient->GotProblems(), 1);
	for(int i = 0; i < 10 && m_pClient->State() != NETSTATE_OFFLINE; i++)
		Step(500);
	EXPECT_EQ(m_pClient->State(), NETSTATE_OFFLINE);
	EXPECT_STREQ(m_pClient->ErrorString(), "Timeout");
	// Its close reached the server.
	Step(10);
	ASSERT_EQ(m_Dropped.size(), 1u);
	EXPECT_EQ(m_Dropped[0], std::make_pair(0, std::string("Timeout")));
	EXPECT_EQ(m_pServer->ClientState(0), NET_CONNSTATE_OFFLINE);

	EXPECT_EQ(m_pClient->ResetErrorString(), 0);
	EXPECT_STREQ(m_pClient->ErrorString(), "");
}

TEST_F(NetLoopbackTest, UnackedChunkEndsTheConnection)
{
	g_Config.m_ConnTimeout = 5;
	Handshake();
	ClientSend("hello", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);

	// The server's vital chunks never arrive, but its keep-alives and empty packets do.
	m_Tap.m_Policy = [&](const CNetDatagram &Datagram) {
		if(ToServer(Datagram))
			return CNetTap::PASS;
		CNetDecoded Decoded = NetDecode(Datagram);
		return Decoded.m_Packet.m_NumChunks > 0 ? CNetTap::DROP : CNetTap::PASS;
	};
	ServerSend("lost", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	for(int i = 0; i < 30 && m_Dropped.empty(); i++)
	{
		ClientSend("ping", NETSENDFLAG_FLUSH);
		Step(250);
	}
	ASSERT_EQ(m_Dropped.size(), 1u);
	EXPECT_EQ(m_Dropped[0].second, "Too weak connection (not acked for 5 seconds)");
	Step(10);
	EXPECT_EQ(m_pClient->State(), NETSTATE_OFFLINE);
	EXPECT_STREQ(m_pClient->ErrorString(), "Too weak connection (not acked for 5 seconds)");
}

TEST_F(NetLoopbackTest, ClosingFromEitherSide)
{
	Handshake();
	ClientSend("hello", NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	Step(10);

	m_pServer->Drop(0, "kicked");
	Step(10);
	EXPECT_EQ(m_pClient->State(), NETSTATE_OFFLINE);
	EXPECT_STREQ(m_pClient->ErrorString(), "kicked");

	// Again, and now the client leaves.
	m_Dropped.clear();
	m_New.clear();
	Handshake();
	m_pClient->Disconnect("bye");
	EXPECT_EQ(m_pClient->State(), NETSTATE_OFFLINE);
	Step(10);
	ASSERT_EQ(m_Dropped.size(), 1u);
	EXPECT_EQ(m_Dropped[0], std::make_pair(0, std::string("bye")));
}

TEST_F(NetLoopbackTest, ClientIgnoresStrangersAndChecksSizes)
{
	Handshake();
	CNetRawPeer Stranger;
	ASSERT_TRUE(Stranger.Open(1));
	Stranger.SendControl(m_ClientAddr, NET_CTRLMSG_CLOSE, 0, "fake", 5);
	Stranger.SendChunks(m_ClientAddr, {"spoof"}, false, 0);
	Step(10);
	EXPECT_EQ(m_pClient->State(), NETSTATE_ONLINE);
	EXPECT_TRUE(m_ClientGot.empty());

	// Connectionless data reaches the client from anyone.
	Stranger.SendConnless(m_ClientAddr, "browse");
	net_socket_read_wait(m_pClient->Socket(), 50);
	CNetChunk Chunk;
	ASSERT_EQ(m_pClient->Recv(&Chunk), 1);
	EXPECT_EQ(Chunk.m_ClientID, -1);
	EXPECT_EQ(Chunk.m_Flags, NETSENDFLAG_CONNLESS);
	EXPECT_TRUE(NetAddrEqual(&Chunk.m_Address, &Stranger.m_Addr));

	const std::string Big(1394, 'b');
	EXPECT_EQ(ClientSend(Big, NETSENDFLAG_VITAL), -1);
	EXPECT_TRUE(CLogCapture::Has("netclient", "chunk payload too big. 1394. dropping chunk"));
	EXPECT_EQ(ClientSend(Big.substr(0, 1024), NETSENDFLAG_VITAL), -1);
	EXPECT_EQ(ClientSend(Big.substr(0, 1023), NETSENDFLAG_VITAL), 0);
	EXPECT_EQ(m_pClient->Flush(), 1);

	CNetChunk Connless;
	mem_zero(&Connless, sizeof(Connless));
	Connless.m_Flags = NETSENDFLAG_CONNLESS;
	Connless.m_Address = Stranger.m_Addr;
	Connless.m_pData = Big.data();
	Connless.m_DataSize = 1393;
	EXPECT_EQ(m_pClient->Send(&Connless), 0);
	std::vector<CNetDatagram> Got = Stranger.Receive();
	ASSERT_EQ(Got.size(), 1u);
	EXPECT_EQ(Got[0].m_Data.size(), 6u + 1393u);
}

TEST_F(NetLoopbackTest, EmptyDatagramDoesNotEndTheReceivePass)
{
	CNetRawPeer Peer;
	ASSERT_TRUE(Peer.Open(1));

	// Server: an empty datagram and then a connect, both waiting before the pass begins.
	Peer.SendRaw(m_ServerAddr, {});
	ASSERT_TRUE(WaitQueuedBeyond(m_pServer->Socket(), 0));
	const unsigned OneQueued = QueuedMemory(m_pServer->Socket());
	Peer.SendControl(m_ServerAddr, NET_CTRLMSG_CONNECT);
	ASSERT_TRUE(WaitQueuedBeyond(m_pServer->Socket(), OneQueued));
	m_Tap.Clear();
	CNetChunk Chunk;
	EXPECT_EQ(m_pServer->Recv(&Chunk), 0);
	// The connect was answered within that one call, and the empty one refused as too short.
	EXPECT_EQ(m_New, std::vector<int>{0});
	EXPECT_TRUE(NetAddrEqual(m_pServer->ClientAddr(0), &Peer.m_Addr));
	ASSERT_EQ(m_Tap.m_Sent.size(), 1u);
	EXPECT_TRUE(NetAddrEqual(&m_Tap.m_Sent[0].m_To, &Peer.m_Addr));
	EXPECT_TRUE(NetDecode(m_Tap.m_Sent[0]).IsControl(NET_CTRLMSG_CONNECTACCEPT));
	EXPECT_TRUE(CLogCapture::Has("", "packet too small, 0"));

	// Client: an empty datagram does not hide the connectionless one behind it.
	Peer.SendRaw(m_ClientAddr, {});
	ASSERT_TRUE(WaitQueuedBeyond(m_pClient->Socket(), 0));
	const unsigned ClientOneQueued = QueuedMemory(m_pClient->Socket());
	Peer.SendConnless(m_ClientAddr, "browse");
	ASSERT_TRUE(WaitQueuedBeyond(m_pClient->Socket(), ClientOneQueued));
	ASSERT_EQ(m_pClient->Recv(&Chunk), 1);
	EXPECT_EQ(Chunk.m_ClientID, -1);
	EXPECT_EQ(std::string((const char *)Chunk.m_pData, Chunk.m_DataSize), "browse");
	EXPECT_EQ(m_pClient->Recv(&Chunk), 0);
}

} // namespace
