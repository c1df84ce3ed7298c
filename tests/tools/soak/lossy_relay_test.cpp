#include <lossy_relay.h>

#include <support/net_peer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A client and a server as raw peers on loopback, with the relay between them.
class LossyRelayTest : public ::testing::Test
{
protected:
	CNetRawPeer m_Server;
	CNetRawPeer m_Client;
	CLossyRelay m_Relay;
	NETADDR m_Lane;

	void Start(double Loss, double Reorder, int MaxHoldMs = 50)
	{
		ASSERT_TRUE(m_Server.Open());
		ASSERT_TRUE(m_Client.Open());
		CLossyRelay::CSettings Settings;
		Settings.m_LossRate = Loss;
		Settings.m_ReorderRate = Reorder;
		Settings.m_MaxHoldMs = MaxHoldMs;
		ASSERT_TRUE(m_Relay.Start(1, m_Server.m_Addr.port, Settings));
		m_Lane = NetLocalAddr(m_Relay.LanePort(0));
	}

	static void Send(CNetRawPeer &From, const NETADDR &To, const std::string &Text)
	{
		From.SendRaw(To, std::vector<unsigned char>(Text.begin(), Text.end()));
	}

	// What the peer receives until it holds Count datagrams or two seconds passed.
	static std::vector<CNetDatagram> ReceiveUntil(CNetRawPeer &Peer, size_t Count)
	{
		std::vector<CNetDatagram> vGot;
		const int64_t End = time_get() + 2 * time_freq();
		while(vGot.size() < Count && time_get() < End)
		{
			for(CNetDatagram &Datagram : Peer.Receive(10))
				vGot.push_back(Datagram);
		}
		return vGot;
	}

	static std::string Text(const CNetDatagram &Datagram) { return std::string(Datagram.m_Data.begin(), Datagram.m_Data.end()); }
};

TEST_F(LossyRelayTest, PassesBothWaysAndShowsOneAddressPerLane)
{
	Start(0, 0);
	Send(m_Client, m_Lane, "hello");
	std::vector<CNetDatagram> vAtServer = ReceiveUntil(m_Server, 1);
	ASSERT_EQ(vAtServer.size(), 1u);
	EXPECT_EQ(Text(vAtServer[0]), "hello");
	// the server sees the lane, not the client
	EXPECT_EQ(vAtServer[0].m_To.port, m_Lane.port);

	Send(m_Server, vAtServer[0].m_To, "welcome");
	std::vector<CNetDatagram> vAtClient = ReceiveUntil(m_Client, 1);
	ASSERT_EQ(vAtClient.size(), 1u);
	EXPECT_EQ(Text(vAtClient[0]), "welcome");
	EXPECT_EQ(vAtClient[0].m_To.port, m_Lane.port);

	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Datagrams, 1);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_CLIENT).m_Datagrams, 1);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Dropped, 0);
}

TEST_F(LossyRelayTest, DropsAtTheLossRate)
{
	Start(1.0, 0);
	for(int i = 0; i < 20; i++)
		Send(m_Client, m_Lane, "lost " + std::to_string(i));
	const int64_t End = time_get() + 2 * time_freq();
	while(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Dropped < 20 && time_get() < End)
		m_Server.Receive(10);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Datagrams, 20);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Dropped, 20);
	// a dropped datagram is never sent, so nothing can still be on its way
	EXPECT_TRUE(m_Server.Receive(0).empty());
}

TEST_F(LossyRelayTest, AHeldDatagramGoesRightBehindTheNextOne)
{
	// with every datagram eligible, each free hold takes one and the next one overtakes it
	Start(0, 1.0, 2000);
	for(const char *pText : {"a", "b", "c", "d"})
		Send(m_Client, m_Lane, pText);
	std::vector<CNetDatagram> vGot = ReceiveUntil(m_Server, 4);
	ASSERT_EQ(vGot.size(), 4u);
	EXPECT_EQ(Text(vGot[0]) + Text(vGot[1]) + Text(vGot[2]) + Text(vGot[3]), "badc");
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Held, 2);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Overtaken, 2);
}

TEST_F(LossyRelayTest, AHeldDatagramLeavesAtItsDeadline)
{
	Start(0, 1.0, 50);
	Send(m_Client, m_Lane, "late");
	std::vector<CNetDatagram> vGot = ReceiveUntil(m_Server, 1);
	ASSERT_EQ(vGot.size(), 1u);
	EXPECT_EQ(Text(vGot[0]), "late");
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Held, 1);
	EXPECT_EQ(m_Relay.Stats(CLossyRelay::TO_SERVER).m_Overtaken, 0);
}

} // namespace
