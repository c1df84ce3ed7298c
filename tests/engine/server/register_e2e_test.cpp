/* End-to-end: master-server registration of the real server program against fake masters on
 * loopback addresses. */
#include <base/system.h>
#include <engine/shared/network.h>

#include <support/master_packets.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
typedef std::vector<unsigned char> CBytes;

// The real program against four fake masters that listen on port 8300 of loopback addresses
// of their own.
class RegisterE2E : public CServerProgramTest
{
protected:
	NETSOCKET m_aSockets[4];
	std::string m_aHosts[4];
	int m_NumSockets = 0;

	void SetUp() override
	{
		CServerProgramTest::SetUp();
		// a random block of 127/8, so parallel runs do not meet on port 8300
		unsigned Seed = (unsigned)time_get() ^ (unsigned)getpid();
		for(int Try = 0; Try < 20 && m_NumSockets < 4; Try++)
		{
			Seed = Seed * 1103515245u + 12345u;
			std::string Base = "127." + std::to_string(2 + (Seed >> 8) % 250) + "." + std::to_string(2 + (Seed >> 20) % 250) + ".";
			CloseSockets();
			for(int i = 0; i < 4; i++)
			{
				m_aHosts[i] = Base + std::to_string(2 + i);
				NETADDR Bind;
				ASSERT_EQ(net_addr_from_str(&Bind, (m_aHosts[i] + ":8300").c_str()), 0);
				m_aSockets[i] = net_udp_create(Bind);
				if(m_aSockets[i].type == NETTYPE_INVALID)
					break;
				m_NumSockets++;
			}
		}
		ASSERT_EQ(m_NumSockets, 4) << "no free block of loopback addresses for the fake masters";

		std::string Masters;
		for(const auto &Host : m_aHosts)
			Masters += Host + " " + Host + ":8300\n";
		m_Dir.WriteFile("masters.cfg", Masters);
	}

	void TearDown() override { CloseSockets(); }

	void CloseSockets()
	{
		for(int i = 0; i < m_NumSockets; i++)
			net_udp_close(m_aSockets[i]);
		m_NumSockets = 0;
	}

	// The next datagram to fake master i (its connectionless payload), or empty after TimeoutMs.
	CBytes Receive(int i, NETADDR *pFrom, int TimeoutMs = 3000)
	{
		unsigned char aBuf[1500];
		int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
		while(time_get() < End)
		{
			net_socket_read_wait(m_aSockets[i], 20);
			int Size = net_udp_recv(m_aSockets[i], pFrom, aBuf, sizeof(aBuf));
			if(Size >= NET_PACKETHEADERSIZE_CONNLESS)
				return CBytes(aBuf + NET_PACKETHEADERSIZE_CONNLESS, aBuf + Size);
		}
		return CBytes();
	}

	void Reply(int i, const NETADDR &To, const CBytes &Data)
	{
		CNetBase::SendPacketConnless(m_aSockets[i], &To, Data.data(), (int)Data.size());
	}
};

} // namespace

TEST_F(RegisterE2E, RegistersWithTheLeastLoadedFakeMaster)
{
	ASSERT_TRUE(StartServer({"sv_register 1"})) << m_Server.Log();

	// every master is asked for its count; 1 and 2 tie, the lower index wins
	const int aCounts[4] = {7, 3, 3, 9};
	NETADDR Server;
	for(int i = 0; i < 4; i++)
	{
		CBytes Request = Receive(i, &Server);
		ASSERT_EQ(Request, MasterMarker("cou2")) << i << "\n"
												 << m_Server.Log();
		Reply(i, Server, MasterCount(aCounts[i]));
	}
	ASSERT_TRUE(m_Server.WaitForLog("chose '" + m_aHosts[1] + "' as master, sending heartbeats", 3000)) << m_Server.Log();

	CBytes Heartbeat = Receive(1, &Server);
	CBytes Expected = MasterMarker("bea2");
	Expected.push_back((unsigned char)(m_Port >> 8));
	Expected.push_back((unsigned char)(m_Port & 0xff));
	EXPECT_EQ(Heartbeat, Expected);

	Reply(1, Server, MasterMarker("fw??"));
	EXPECT_EQ(Receive(1, &Server), MasterMarker("fw!!"));
	Reply(1, Server, MasterMarker("fwok"));
	EXPECT_TRUE(m_Server.WaitForLog("[register]: no firewall/nat problems detected", 2000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("[register]: server registered", 2000)) << m_Server.Log();

	Reply(1, Server, MasterMarker("fwer"));
	EXPECT_TRUE(m_Server.WaitForLog("ERROR: configure your firewall/nat to let through udp on port " + std::to_string(m_Port) + ".", 2000)) << m_Server.Log();

	// the resolved list was written back
	const std::string Masters = m_Dir.ReadText("masters.cfg");
	EXPECT_EQ(Masters.substr(0, Masters.find('\n')), m_aHosts[0] + " " + m_aHosts[0] + ":8300") << Masters;
}

TEST_F(RegisterE2E, TurnedOffTheMastersHearNothing)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	NETADDR From;
	EXPECT_TRUE(Receive(0, &From, 1200).empty());
	EXPECT_EQ(m_Server.Log().find("refreshing ip addresses"), std::string::npos) << m_Server.Log();
}
