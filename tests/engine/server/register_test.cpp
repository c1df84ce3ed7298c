/* Master-server registration: the state machine in-process on a clock of the test's own, with a
 * fake master list and the datagrams caught before they leave. The real program against fake
 * masters is in register_e2e_test.cpp. */
#include <base/system.h>
#include <engine/config.h>
#include <engine/console.h>
#include <engine/masterserver.h>
#include <engine/server/register.h>
#include <engine/shared/config.h>
#include <engine/shared/network.h>

#include <support/fake_clock.h>
#include <support/master_packets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> CBytes;

// A text that does not parse fails the running test through EXPECT, but the function still
// returns.
NETADDR Addr(const char *pText)
{
	NETADDR Address;
	EXPECT_EQ(net_addr_from_str(&Address, pText), 0) << pText;
	return Address;
}

// A master list the test drives by hand. The registration reads addresses, validity and refresh
// state from its public fields, and the counters record how often it called in. Loading and saving
// report success without touching a file.
class CFakeMasterList : public IEngineMasterServer
{
public:
	NETADDR m_aAddr[MAX_MASTERSERVERS] = {};
	bool m_aValid[MAX_MASTERSERVERS] = {};
	// Nothing in this class moves the state to ready. A test does that itself, which lets it hold
	// the registration in the address refresh for as many steps as it wants.
	int m_Refreshing = STATE_INIT;
	int m_Refreshes = 0;
	int m_Updates = 0;

	void Init() override {}
	void SetDefault() override {}
	int Load() override { return 0; }
	int Save() override { return 0; }
	int RefreshAddresses(int Nettype) override
	{
		EXPECT_EQ(Nettype, NETTYPE_IPV4);
		m_Refreshes++;
		// Only the initial state changes. Once a test has set the list ready, a later refresh
		// leaves it ready, so a restarted registration passes the refresh without help.
		if(m_Refreshing == STATE_INIT)
			m_Refreshing = STATE_REFRESHING;
		return 0;
	}
	void Update() override { m_Updates++; }
	int IsRefreshing() const override { return m_Refreshing; }
	void DumpServers() override {}
	NETADDR GetAddr(int Index) const override { return m_aAddr[Index]; }
	const char *GetName(int Index) const override
	{
		// Four names, so Index must stay within 0 to 3. Index 1 gives the 'beta' that the log line
		// for the chosen master is checked against.
		static const char *s_apNames[] = {"alpha", "beta", "gamma", "delta"};
		return s_apNames[Index];
	}
	bool IsValid(int Index) const override { return m_aValid[Index]; }
};

struct CSent
{
	NETADDR m_To;
	// The payload alone, with the connectionless header already cut off.
	CBytes m_Data;
};

// Points at the running fixture's list, and is null between tests so that no datagram is stored
// into a destroyed fixture.
std::vector<CSent> *s_pSent = nullptr;

// Catches every connectionless datagram the endpoint sends, so nothing reaches the network.
bool CatchDatagram(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser)
{
	(void)Socket;
	(void)pUser;
	const unsigned char *pBytes = (const unsigned char *)pData;
	if(s_pSent && Size >= NET_PACKETHEADERSIZE_CONNLESS)
		s_pSent->push_back({*pAddr, CBytes(pBytes + NET_PACKETHEADERSIZE_CONNLESS, pBytes + Size)});
	// False keeps the datagram from being sent. This also holds for those too short to be
	// recorded.
	return false;
}

void CollectLine(const char *pLine, void *pUser)
{
	((std::vector<std::string> *)pUser)->push_back(pLine);
}

class RegisterTest : public ::testing::Test
{
protected:
	CFakeClock m_Clock;
	std::unique_ptr<IConsole> m_pConsole;
	std::unique_ptr<CNetServer> m_pNet;
	CFakeMasterList m_Masters;
	// Gets raw pointers to the members declared above it, so it must stay below them: members are
	// destroyed in reverse order, and this one has to go first.
	CRegister m_Register;
	std::vector<std::string> m_Lines;
	std::vector<CSent> m_Sent;
	NETADDR m_aMaster[4];

	void SetUp() override
	{
		IConfig *pConfig = CreateConfig();
		pConfig->Reset();
		delete pConfig;
		g_Config.m_SvPort = 8303;

		m_pConsole.reset(CreateConsole(CFGFLAG_SERVER));
		m_pConsole->RegisterPrintCallback(CollectLine, &m_Lines);
		m_pNet = std::make_unique<CNetServer>();
		NETADDR Bind = Addr("127.0.0.1");
		Bind.port = 0;
		ASSERT_TRUE(m_pNet->Open(Bind, 16, 16, 0));

		const char *apMasters[] = {"10.1.0.1:8300", "10.1.0.2:8300", "10.1.0.3:8300", "10.1.0.4:8300"};
		for(int i = 0; i < 4; i++)
		{
			m_aMaster[i] = Addr(apMasters[i]);
			m_Masters.m_aAddr[i] = m_aMaster[i];
			m_Masters.m_aValid[i] = i != 3; // the last one did not resolve
		}

		s_pSent = &m_Sent;
		CNetBase::SetSendFilter(CatchDatagram, nullptr);
		m_Register.Init(m_pNet.get(), &m_Masters, m_pConsole.get());
	}

	void TearDown() override
	{
		CNetBase::SetSendFilter(nullptr, nullptr);
		s_pSent = nullptr;
	}

	// Moves the clock on and runs one step.
	void Step(double Seconds = 0.01)
	{
		m_Clock.AdvanceMs(std::llround(Seconds * 1000.0));
		m_Register.RegisterUpdate(NETTYPE_IPV4);
	}

	// Returns 1 when the registration consumed the packet and 0 when it did not. Any answer is
	// sent within this call, with no Step needed.
	int Feed(const NETADDR &From, const CBytes &Data)
	{
		CNetChunk Chunk;
		mem_zero(&Chunk, sizeof(Chunk));
		Chunk.m_ClientID = -1;
		Chunk.m_Address = From;
		Chunk.m_Flags = NETSENDFLAG_CONNLESS;
		Chunk.m_DataSize = (int)Data.size();
		// Only borrowed: the chunk points into Data and is valid for this call alone.
		Chunk.m_pData = Data.data();
		return m_Register.RegisterProcessPacket(&Chunk);
	}

	int LinesWith(const std::string &Text) const
	{
		int Num = 0;
		for(const auto &Line : m_Lines)
			Num += Line.find(Text) != std::string::npos;
		return Num;
	}

	// The datagrams sent since the last call, then forgotten.
	std::vector<CSent> TakeSent()
	{
		std::vector<CSent> Sent;
		Sent.swap(m_Sent);
		return Sent;
	}

	// Through the address refresh into the count queries, the first requests sent.
	void ReachCountQueries()
	{
		// Ready from the start, so the first step begins the refresh, the second enters the count
		// queries and the third sends the requests.
		m_Masters.m_Refreshing = IMasterServer::STATE_READY;
		Step();
		Step();
		ASSERT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);
		Step();
	}

	// Master 1 answers first and alone within the wait: it is chosen.
	void ReachHeartbeats()
	{
		ReachCountQueries();
		Feed(m_aMaster[0], MasterCount(9));
		Feed(m_aMaster[1], MasterCount(2));
		Feed(m_aMaster[2], MasterCount(4));
		// All three valid masters have answered, so this step chooses at once instead of waiting
		// out the three seconds. Master 1 wins with 2 against 9 and 4.
		Step();
		ASSERT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT);
		ASSERT_EQ(m_Register.ChosenMaster(), 1);
		// Drops the count requests, so that a test sees only what is sent from here on.
		TakeSent();
	}
};
} // namespace

TEST_F(RegisterTest, ChoosesTheLeastLoadedMasterAndSendsHeartbeats)
{
	Step();
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_UPDATE_ADDRS);
	EXPECT_EQ(m_Masters.m_Refreshes, 1);
	EXPECT_EQ(LinesWith("refreshing ip addresses"), 1);

	// waits while the list resolves
	Step();
	Step();
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_UPDATE_ADDRS);
	m_Masters.m_Refreshing = IMasterServer::STATE_READY;
	Step();
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);
	EXPECT_EQ(LinesWith("fetching server counts"), 1);
	// One update for each of the four steps so far, the waiting ones included.
	EXPECT_EQ(m_Masters.m_Updates, 4);

	// one count request per valid master, at most one a second each
	Step();
	std::vector<CSent> Sent = TakeSent();
	ASSERT_EQ(Sent.size(), 3u);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(net_addr_comp(&Sent[i].m_To, &m_aMaster[i]), 0) << i;
		EXPECT_EQ(Sent[i].m_Data, MasterMarker("cou2"));
	}
	Step(0.5);
	EXPECT_TRUE(TakeSent().empty());

	// masters 1 and 2 tie; a count from master 0's host on another port is consumed unused
	NETADDR OtherPort = m_aMaster[0];
	OtherPort.port = 9000;
	// Had this count of 1 been used, master 0 would have the lowest count and all three would have
	// answered, ending the wait in the next step.
	EXPECT_EQ(Feed(OtherPort, MasterCount(1)), 1);
	EXPECT_EQ(Feed(m_aMaster[2], MasterCount(5)), 1);
	EXPECT_EQ(Feed(m_aMaster[1], MasterCount(5)), 1);
	// Now 1.1 seconds after the first requests. Only master 0 is asked again, because the other
	// two have answered.
	Step(0.6);
	Sent = TakeSent();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(net_addr_comp(&Sent[0].m_To, &m_aMaster[0]), 0);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);

	// master 0 stays silent: after three seconds the lower-indexed of the tie wins
	Step(1.0);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);
	// The steps since the queries began add up to 0.01 + 0.5 + 0.6 + 1.0 + 1.0 = 3.11 seconds,
	// just past the limit. The step before stood at 2.11.
	Step(1.0);
	ASSERT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT);
	EXPECT_EQ(m_Register.ChosenMaster(), 1);
	EXPECT_EQ(LinesWith("chose 'beta' as master, sending heartbeats"), 1);
	TakeSent();

	// a heartbeat at once, then one every 15 seconds, with the port big-endian
	Step();
	Sent = TakeSent();
	ASSERT_EQ(Sent.size(), 1u);
	EXPECT_EQ(net_addr_comp(&Sent[0].m_To, &m_aMaster[1]), 0);
	CBytes Heartbeat = MasterMarker("bea2");
	Heartbeat.push_back(0x20);
	Heartbeat.push_back(0x6f); // 8303
	EXPECT_EQ(Sent[0].m_Data, Heartbeat);
	// 14.9 seconds after the first heartbeat is too early; the next step makes it 15.1.
	Step(14.9);
	EXPECT_TRUE(TakeSent().empty());
	Step(0.2);
	EXPECT_EQ(TakeSent().size(), 1u);

	// no confirmation within a minute: start over
	Step(30);
	// 59.81 seconds since the master was chosen, still within the minute. The following 0.3 brings
	// it to 60.11.
	Step(14.7);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT);
	Step(0.3);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_START);
	EXPECT_EQ(LinesWith("WARNING: Master server is not responding, switching master"), 1);
	Step();
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_UPDATE_ADDRS);
	EXPECT_EQ(m_Masters.m_Refreshes, 2);
	EXPECT_EQ(LinesWith("refreshing ip addresses"), 2);
}

TEST_F(RegisterTest, ExternalPortGoesIntoTheHeartbeat)
{
	// Must win over m_SvPort, which stays at 8303. The port bytes follow the eight marker bytes,
	// and 8305 is 0x2071.
	g_Config.m_SvExternalPort = 8305;
	ReachHeartbeats();
	Step();
	std::vector<CSent> Sent = TakeSent();
	ASSERT_EQ(Sent.size(), 1u);
	ASSERT_EQ(Sent[0].m_Data.size(), 10u);
	EXPECT_EQ(Sent[0].m_Data[8], 0x20);
	EXPECT_EQ(Sent[0].m_Data[9], 0x71);
}

TEST_F(RegisterTest, ConfirmationsReturnToHeartbeatsAndRestartAfter120)
{
	ReachHeartbeats();

	// firewall checks are answered to the sender, port included
	NETADDR OtherPort = m_aMaster[1];
	OtherPort.port = 9999;
	for(const NETADDR &From : {m_aMaster[1], OtherPort})
	{
		EXPECT_EQ(Feed(From, MasterMarker("fw??")), 1);
		std::vector<CSent> Sent = TakeSent();
		ASSERT_EQ(Sent.size(), 1u);
		EXPECT_EQ(net_addr_comp(&Sent[0].m_To, &From), 0);
		EXPECT_EQ(Sent[0].m_Data, MasterMarker("fw!!"));
	}

	EXPECT_EQ(Feed(m_aMaster[1], MasterMarker("fwok")), 1);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_REGISTERED);
	Step(0.5);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_REGISTERED);
	// 1.1 seconds after the confirmation. The registered state lasts about a second, then
	// heartbeats resume and the count goes up by one.
	Step(0.6);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT);
	EXPECT_EQ(m_Register.ReregistrationCount(), 1);

	// The loop covers about 131 seconds without a restart, so each confirmation also renews the
	// minute that a silent master is given.
	for(int i = 2; i <= 120; i++)
	{
		Feed(m_aMaster[1], MasterMarker("fwok"));
		Step(1.1);
		ASSERT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT) << i;
		ASSERT_EQ(m_Register.ReregistrationCount(), i);
	}
	// the 121st confirmation starts the registration over
	Feed(m_aMaster[1], MasterMarker("fwok"));
	Step(1.1);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_START);

	// the two confirmations print once per start
	EXPECT_EQ(LinesWith("no firewall/nat problems detected"), 1);
	// Still one line each after 121 confirmations.
	EXPECT_EQ(LinesWith("server registered"), 1);
}

TEST_F(RegisterTest, ErrorsWaitAMinuteBeforeStartingOver)
{
	struct
	{
		const char *m_pName;
		bool m_FirewallError; // else no master answers the count requests
		const char *m_pLine;
	} aCases[] = {
		{"firewall", true, "ERROR: configure your firewall/nat to let through udp on port 8303."},
		{"no counts", false, "WARNING: No master servers. Retrying in 60 seconds"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// Both cases run on the same registration, the second from the start state the first ended
		// in. Clearing the lines makes the counts below apply to one case.
		m_Lines.clear();
		m_Masters.m_Refreshing = IMasterServer::STATE_READY;
		while(m_Register.State() != CRegister::REGISTERSTATE_QUERY_COUNT)
			Step();
		if(Case.m_FirewallError)
		{
			// Accepted although no master has been chosen yet; coming from a known master is
			// enough.
			EXPECT_EQ(Feed(m_aMaster[2], MasterMarker("fwer")), 1);
			EXPECT_EQ(LinesWith("ERROR: the master server reports that clients can not connect to this server."), 1);
		}
		else
		{
			Step(2.9);
			EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);
			// 3.1 seconds without a single count: with no master to choose, the wait ends in the
			// error state.
			Step(0.2);
		}
		EXPECT_EQ(LinesWith(Case.m_pLine), 1);
		EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_ERROR);
		Step(59.8);
		EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_ERROR);
		// 60.1 seconds after the error, where the step before stood at 59.8.
		Step(0.3);
		EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_START);
	}
}

TEST_F(RegisterTest, OnlyExactMasterPacketsAreConsumed)
{
	ReachCountQueries();
	// One byte too many, and below one too few: a right marker from a known master is not enough
	// if the length differs.
	CBytes LongOk = MasterMarker("fwok");
	LongOk.push_back(0);
	CBytes ShortCount = MasterCount(3);
	ShortCount.pop_back();
	struct
	{
		const char *m_pName;
		NETADDR m_From;
		CBytes m_Data;
		int m_Consumed;
	} aCases[] = {
		{"stranger", Addr("10.9.9.9:8300"), MasterMarker("fwok"), 0},
		{"unresolved master", m_aMaster[3], MasterMarker("fw??"), 0},
		{"long confirmation", m_aMaster[0], LongOk, 0},
		{"short count", m_aMaster[0], ShortCount, 0},
		{"info request", m_aMaster[0], MasterMarker("gie3"), 0},
		{"empty", m_aMaster[0], CBytes(), 0},
		{"count", m_aMaster[0], MasterCount(3), 1},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(Feed(Case.m_From, Case.m_Data), Case.m_Consumed) << Case.m_pName;
	// The refused confirmations did not register the server, and one count out of three does not
	// end the wait.
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_QUERY_COUNT);
}

TEST_F(RegisterTest, TurnedOffItSendsNothingYetAnswersKnownMasters)
{
	g_Config.m_SvRegister = 0;
	m_Masters.m_Refreshing = IMasterServer::STATE_READY;
	// Ten seconds in all, which would be ample to start the refresh if registration were on.
	for(int i = 0; i < 5; i++)
		Step(2);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_START);
	EXPECT_EQ(m_Masters.m_Updates, 0);
	EXPECT_EQ(m_Masters.m_Refreshes, 0);
	EXPECT_TRUE(TakeSent().empty());
	// no master record is filled, so nothing is consumed
	EXPECT_EQ(Feed(m_aMaster[1], MasterMarker("fw??")), 0);

	// masters found while it was on are still answered after it is turned off
	g_Config.m_SvRegister = 1;
	ReachCountQueries();
	TakeSent();
	// The switch stops the steps, not the answers to packets: the check below is answered at once,
	// while five more seconds of stepping send nothing.
	g_Config.m_SvRegister = 0;
	EXPECT_EQ(Feed(m_aMaster[1], MasterMarker("fw??")), 1);
	EXPECT_EQ(TakeSent().size(), 1u);
	Step(5);
	EXPECT_TRUE(TakeSent().empty());
}

TEST_F(RegisterTest, ConfirmationBeforeAnyMasterWasChosenStartsOver)
{
	ReachCountQueries();
	// A confirmation is accepted from a known master even during the count queries, which skips
	// the choice.
	EXPECT_EQ(Feed(m_aMaster[0], MasterMarker("fwok")), 1);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_REGISTERED);
	Step(1.1);
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_HEARTBEAT);
	// -1 means that no master is chosen. It must not be used as an index when the next heartbeat
	// is due.
	EXPECT_EQ(m_Register.ChosenMaster(), -1);
	TakeSent();
	// no master to send heartbeats to: the registration begins again instead
	Step();
	EXPECT_EQ(m_Register.State(), CRegister::REGISTERSTATE_START);
	EXPECT_TRUE(TakeSent().empty());
}
