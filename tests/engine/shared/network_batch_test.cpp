// The send queue: what one thread sends on a socket while the queue is open goes out together,
// complete and in order, when it is closed; nothing else is held.
// Test labels: threads (a second thread sends while the queue is open)
#include <engine/shared/network.h>

#include <support/net_harness.h>
#include <support/net_peer.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

class NetSendQueueTest : public ::testing::Test
{
protected:
	CNetRawPeer m_Sender;
	CNetRawPeer m_Receiver;
	CNetRawPeer m_Other;
	std::unique_ptr<CNetSendQueue> m_pQueue{new CNetSendQueue()};

	static void SetUpTestSuite() { CNetBase::Init(); }

	void SetUp() override
	{
		ASSERT_TRUE(m_Sender.Open());
		ASSERT_TRUE(m_Receiver.Open());
		ASSERT_TRUE(m_Other.Open());
		m_pQueue->Init(m_Sender.m_Socket);
	}
	void TearDown() override { m_pQueue->Close(); }

	void Send(NETSOCKET From, const std::string &Text)
	{
		CNetBase::SendDatagram(From, &m_Receiver.m_Addr, Text.data(), (int)Text.size());
	}

	// The texts the receiver got, until Want came or the deadline passed.
	std::vector<std::string> Received(size_t Want)
	{
		std::vector<std::string> vGot;
		const int64_t End = time_get() + 2 * time_freq();
		while(vGot.size() < Want && time_get() < End)
		{
			for(const CNetDatagram &Datagram : m_Receiver.Receive(100))
				vGot.emplace_back(Datagram.m_Data.begin(), Datagram.m_Data.end());
		}
		return vGot;
	}
	bool ReceiverHasNothing() { return net_socket_read_wait(m_Receiver.m_Socket, 0) == 0; }
};

} // namespace

TEST_F(NetSendQueueTest, HoldsUntilClosedAndKeepsTheOrderPastAFullQueue)
{
	CNetTap Tap;
	std::vector<std::string> vWant;
	m_pQueue->Open();
	EXPECT_TRUE(m_pQueue->IsOpen());
	for(int i = 0; i < 5; i++)
	{
		vWant.push_back("first " + std::to_string(i));
		Send(m_Sender.m_Socket, vWant.back());
	}
	// the filter sees each datagram when it is sent; the socket not yet
	EXPECT_EQ(Tap.m_Sent.size(), 5u);
	EXPECT_EQ(m_pQueue->NumWaiting(), 5);
	EXPECT_TRUE(ReceiverHasNothing());

	// more than the queue holds: the full queue goes out first, the order stays
	for(int i = 0; i < NET_SEND_QUEUE_SIZE + 10; i++)
	{
		vWant.push_back("more " + std::to_string(i));
		Send(m_Sender.m_Socket, vWant.back());
	}
	EXPECT_LT(m_pQueue->NumWaiting(), NET_SEND_QUEUE_SIZE);
	m_pQueue->Close();
	EXPECT_FALSE(m_pQueue->IsOpen());
	EXPECT_EQ(m_pQueue->NumWaiting(), 0);
	EXPECT_EQ(Received(vWant.size()), vWant);

	// closed: a datagram goes at once
	Send(m_Sender.m_Socket, "after");
	EXPECT_EQ(m_pQueue->NumWaiting(), 0);
	EXPECT_EQ(Received(1), std::vector<std::string>{"after"});
}

// Only this thread's sends on this socket wait: another socket, another thread and a datagram
// too large for the queue (which flushes it first, so the order holds) go out at once.
TEST_F(NetSendQueueTest, OtherSocketsThreadsAndOversizeGoAtOnce)
{
	m_pQueue->Open();
	Send(m_Sender.m_Socket, "held");

	Send(m_Other.m_Socket, "other socket");
	EXPECT_EQ(Received(1), std::vector<std::string>{"other socket"});

	std::thread Thread([&]() { Send(m_Sender.m_Socket, "other thread"); });
	Thread.join();
	EXPECT_EQ(Received(1), std::vector<std::string>{"other thread"});
	EXPECT_EQ(m_pQueue->NumWaiting(), 1);

	const std::string Oversize(NET_MAX_PACKETSIZE + 1, 'o');
	Send(m_Sender.m_Socket, Oversize);
	EXPECT_EQ(m_pQueue->NumWaiting(), 0);
	// (the receiver's buffer holds a packet: it reads the oversize one cut)
	const std::vector<std::string> vWant = {"held", Oversize.substr(0, NET_MAX_PACKETSIZE)};
	EXPECT_EQ(Received(2), vWant);
}
