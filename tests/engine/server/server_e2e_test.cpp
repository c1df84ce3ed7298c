/* End-to-end: the real gamesrv program in a temporary directory, driven by a test client over
 * loopback. */
#include <base/system.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/server_info_reply.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A map whose compressed tiles need several download chunks: the interior is noise.
std::unique_ptr<CMapBuilder> NoisyMap()
{
	auto pBuilder = std::make_unique<CMapBuilder>(120, 80);
	pBuilder->FillBorder(TILE_SOLID);
	unsigned Seed = 12345;
	for(int y = 1; y < 79; y++)
	{
		for(int x = 1; x < 119; x++)
		{
			Seed = Seed * 1103515245 + 12345;
			if((Seed >> 16) % 3 == 0)
				pBuilder->SetGame(x, y, TILE_SOLID);
		}
	}
	pBuilder->SetGame(5, 5, ENTITY_OFFSET + 1);
	return pBuilder;
}

class ServerE2E : public CServerProgramTest
{
protected:
	const char *MapName() const override { return "e2e"; }
	std::unique_ptr<CMapBuilder> BuildMap() const override { return NoisyMap(); }

	std::vector<unsigned char> MapFileBytes() { return m_Dir.ReadFile("maps/e2e.map"); }
};
} // namespace

TEST_F(ServerE2E, JoinDownloadsTheMapInChunksAndEntersTheGame)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();

	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();

	EXPECT_EQ(Client.m_MapName, "e2e");
	std::vector<unsigned char> File = MapFileBytes();
	EXPECT_GT(File.size(), 2u * 896u) << "the map should need several chunks";
	EXPECT_EQ(Client.m_MapData, File);
	EXPECT_TRUE(m_Server.WaitForLog("player has entered the game. ClientID=0", 2000)) << m_Server.Log();
}

TEST_F(ServerE2E, AdmissionChecksDropWithTheirReasons)
{
	ASSERT_TRUE(StartServer({"password secret", "sv_max_clients 3", "sv_reserved_slots 1", "sv_reserved_slots_pass vip"})) << m_Server.Log();

	{
		CTestClient Client;
		ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
		Client.SendInfo("0.6 something else", "secret");
		EXPECT_EQ(Client.DropReason(), std::string("Wrong version. Server is running '") + GAME_NETVERSION + "' and client '0.6 something else'");
	}
	{
		CTestClient Client;
		ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
		Client.SendInfo(GAME_NETVERSION, "");
		EXPECT_EQ(Client.DropReason(), "Wrong password");
	}

	// slots 0 and 1 are open to the join password; slot 2 is reserved
	CTestClient A, B, C, D;
	ASSERT_TRUE(A.Connect(m_Port)) << A.ErrorString() << m_Server.Log();
	ASSERT_TRUE(A.JoinGame("secret", "a")) << A.m_Failure << m_Server.Log();
	ASSERT_TRUE(B.Connect(m_Port)) << B.ErrorString() << m_Server.Log();
	ASSERT_TRUE(B.JoinGame("secret", "b")) << B.m_Failure << m_Server.Log();
	ASSERT_TRUE(C.Connect(m_Port)) << C.ErrorString() << m_Server.Log();
	C.SendInfo(GAME_NETVERSION, "secret");
	EXPECT_EQ(C.DropReason(), "This server is full");

	// a client with a password that is both the join and the reserved one is not possible here,
	// so the reserved slot stays closed; the endpoint refuses a fourth client outright
	ASSERT_TRUE(D.Connect(m_Port)) << D.ErrorString() << m_Server.Log();
	D.SendInfo(GAME_NETVERSION, "vip");
	EXPECT_EQ(D.DropReason(), "Wrong password");
}

TEST_F(ServerE2E, ReservedSlotTakesTheReservedPassword)
{
	ASSERT_TRUE(StartServer({"sv_max_clients 2", "sv_reserved_slots 1", "sv_reserved_slots_pass vip"})) << m_Server.Log();
	CTestClient A, B;
	ASSERT_TRUE(A.Connect(m_Port)) << A.ErrorString() << m_Server.Log();
	ASSERT_TRUE(A.JoinGame("", "a")) << A.m_Failure << m_Server.Log();
	ASSERT_TRUE(B.Connect(m_Port)) << B.ErrorString() << m_Server.Log();
	ASSERT_TRUE(B.JoinGame("vip", "b")) << B.m_Failure << m_Server.Log();

	// the endpoint has no third slot
	CTestClient C;
	C.Connect(m_Port, 1500);
	EXPECT_EQ(C.DropReason(), "This server is full");
}

TEST_F(ServerE2E, SnapshotsFollowTheRateRules)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();

	// without acknowledging, snapshots come every tenth tick, each against the empty snapshot
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return Client.HasSnapRun(0, 10, 3); }, 5000))
		<< "no three snapshots ten ticks apart";
	for(const auto &Snap : Client.Snaps())
	{
		EXPECT_EQ(Snap.m_Tick % 10, 0) << Snap.m_Tick;
		EXPECT_EQ(Snap.m_DeltaTick, -1);
		EXPECT_TRUE(Snap.m_CrcOk);
	}

	// acknowledging each snapshot switches to the full rate: every second tick, as deltas
	Client.Snaps().clear();
	Client.AcknowledgeSnapshots(true);
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return Client.HasSnapRun(0, 2, 5, true); }, 5000))
		<< "no five delta snapshots two ticks apart";
	for(const auto &Snap : Client.Snaps())
	{
		EXPECT_EQ(Snap.m_Tick % 2, 0) << Snap.m_Tick;
		EXPECT_TRUE(Snap.m_CrcOk) << Snap.m_Tick;
	}

	// each input with a new target tick is answered with its timing; a ping with its reply
	EXPECT_NE(Client.WaitFor(true, NETMSG_INPUTTIMING, 1000), nullptr);
	CMsgPacker Ping(NETMSG_PING);
	Client.SendSys(&Ping, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	EXPECT_NE(Client.WaitFor(true, NETMSG_PING_REPLY, 2000), nullptr);
}

TEST_F(ServerE2E, SilentClientTimesOut)
{
	ASSERT_TRUE(StartServer({"conn_timeout 5"})) << m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();
	// stop talking: the server gives up after the time-out; the game's welcome lines are vital,
	// so the unacknowledged resend may give up first with its own reason
	EXPECT_TRUE(m_Server.WaitForLog("client dropped. cid=0", 9000)) << m_Server.Log();
	const std::string Log = m_Server.Log();
	EXPECT_TRUE(Log.find("reason='Timeout") != std::string::npos || Log.find("reason='Too weak connection (not acked for 5 seconds)") != std::string::npos) << Log;
}

TEST_F(ServerE2E, ShutdownOnTheCommandLineStartsAndLeavesCleanly)
{
	m_Port = FindFreeUdpPort();
	ASSERT_TRUE(m_Server.Start(GameServerProgram(), m_Dir.Path(),
		{"sv_port " + std::to_string(m_Port), "sv_map e2e", "sv_register 0", "shutdown"}));
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 0) << m_Server.Log();
	std::string Log = m_Server.Log();
	EXPECT_NE(Log.find("[server]: starting..."), std::string::npos);
	EXPECT_NE(Log.find("server name is 'unnamed server'"), std::string::npos);
	EXPECT_NE(Log.find("version " GAME_NETVERSION), std::string::npos);
}

TEST_F(ServerE2E, MissingMapFailsTheStartWithStatusOne)
{
	m_Port = FindFreeUdpPort();
	ASSERT_TRUE(m_Server.Start(GameServerProgram(), m_Dir.Path(),
		{"sv_port " + std::to_string(m_Port), "sv_map nosuchmap", "sv_register 0"}));
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 1);
	EXPECT_NE(m_Server.Log().find("failed to load map. mapname='nosuchmap'"), std::string::npos) << m_Server.Log();
}

// A port the endpoint cannot open ends the start with its line and status 1: one that is in use,
// and one outside what a port can be, which must not be cut to 16 bits and open another.
TEST_F(ServerE2E, PortThatCannotBeOpenedFailsTheStartWithStatusOne)
{
	const int FreePort = FindFreeUdpPort();
	NETADDR Taken;
	ASSERT_EQ(net_addr_from_str(&Taken, "127.0.0.1"), 0);
	Taken.port = (unsigned short)FreePort;
	NETSOCKET Blocker = net_udp_create(Taken);
	ASSERT_NE(Blocker.type, 0);

	const std::string InUse = "[server]: couldn't open socket. port " + std::to_string(FreePort) + " might already be in use";
	const struct
	{
		std::string m_Port;
		std::string m_BindAddr;
		std::string m_Line;
	} aCases[] = {
		{std::to_string(FreePort), "127.0.0.1", InUse},
		{"70000", "127.0.0.1", "[server]: sv_port 70000 is not a port: it must lie in 0..65535"},
		{"-1", "127.0.0.1", "[server]: sv_port -1 is not a port: it must lie in 0..65535"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Port + " on " + Case.m_BindAddr);
		ASSERT_TRUE(m_Server.Start(GameServerProgram(), m_Dir.Path(),
			{"sv_port " + Case.m_Port, "sv_map e2e", "sv_register 0", "sv_bindaddr " + Case.m_BindAddr}));
		int Code = -1;
		ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
		EXPECT_EQ(Code, 1);
		EXPECT_NE(m_Server.Log().find(Case.m_Line), std::string::npos) << m_Server.Log();
		EXPECT_EQ(m_Server.Log().find("version " GAME_NETVERSION), std::string::npos) << m_Server.Log();
	}
	net_udp_close(Blocker);
}

// A second server started on the port of a running one does not start, whether it names the
// same address or binds every address: then its IPv6 socket would open, as the running server
// holds the port on IPv4 only, and it would look started. The running one goes on serving.
TEST_F(ServerE2E, SecondServerOnATakenPortDoesNotStart)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTempDir SecondDir;
	ASSERT_TRUE(WriteServerFolder(SecondDir.Path(), MapName(), *BuildMap()));
	for(const char *pBindAddr : {"127.0.0.1", "\"\""})
	{
		SCOPED_TRACE(pBindAddr);
		CServerProcess Second;
		ASSERT_TRUE(Second.Start(GameServerProgram(), SecondDir.Path(),
			{"sv_port " + std::to_string(m_Port), "sv_map " + std::string(MapName()), "sv_register 0", std::string("sv_bindaddr ") + pBindAddr}));
		int Code = -1;
		ASSERT_TRUE(Second.WaitExit(10000, &Code)) << Second.Log();
		EXPECT_EQ(Code, 1);
		EXPECT_NE(Second.Log().find("[server]: couldn't open socket. port " + std::to_string(m_Port) + " might already be in use"), std::string::npos) << Second.Log();
		EXPECT_EQ(Second.Log().find("version " GAME_NETVERSION), std::string::npos) << Second.Log();
	}
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	EXPECT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();
}

// A configuration line of 100 KB is refused whole with a line that names the file and the line:
// the text past the reader's limit does not run as commands of its own (here a setting, and
// then no end of unknown commands); the lines around it run.
TEST_F(ServerE2E, OverlongConfigurationLineIsRefusedWhole)
{
	const std::string Long = "echo " + std::string(4091, 'x') + "sv_name hijacked;" + std::string(100 * 1024, 'y');
	ASSERT_TRUE(m_Dir.WriteFile("long.cfg", "sv_name before\n" + Long + "\nsv_max_clients 7\n"));
	ASSERT_TRUE(StartServer({"-f", "long.cfg"})) << m_Server.Log();
	const std::string Log = m_Server.Log();
	EXPECT_NE(Log.find("[console]: line 2 of 'long.cfg' is longer than 4096 bytes and was not run"), std::string::npos) << Log;
	EXPECT_NE(Log.find("server name is 'before'"), std::string::npos) << Log;
	EXPECT_EQ(Log.find("No such command"), std::string::npos) << Log;
	EXPECT_EQ(Log.find(std::string(100, 'x')), std::string::npos) << "the cut line ran";

	CTestClient Browser;
	ASSERT_TRUE(Browser.Open());
	const std::vector<std::string> vInfo = QueryServerInfo(Browser, m_Port, 3);
	ASSERT_GE(vInfo.size(), 10u);
	EXPECT_EQ(vInfo[2], "before");
	EXPECT_EQ(vInfo[9], "7"); // the line after the long one ran
}

// A bind address that does not resolve still binds every address, and the log says so.
TEST_F(ServerE2E, UnresolvedBindAddressIsAWarning)
{
	ASSERT_TRUE(StartServer({"sv_bindaddr no.such.host.invalid"})) << m_Server.Log();
	EXPECT_NE(m_Server.Log().find("[server]: warning: could not resolve sv_bindaddr 'no.such.host.invalid'; binding to every IPv4 and IPv6 address instead, port " +
				  std::to_string(m_Port)),
		std::string::npos)
		<< m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	EXPECT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();
}

TEST_F(ServerE2E, RemoteConsoleNeedsAnAdmittedClientAndTheRightPassword)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 2", "sv_rcon_bantime 0"})) << m_Server.Log();

	// before the version check nothing of the remote console is reachable
	CTestClient Early;
	ASSERT_TRUE(Early.Connect(m_Port)) << Early.ErrorString() << m_Server.Log();
	Early.SendRconAuth("adminpw");
	Early.SendRcon("status");
	// the server has handled them once it answers what was sent after them
	ASSERT_TRUE(Early.RoundTrip()) << m_Server.Log();
	EXPECT_EQ(m_Server.Log().find("authed with Level"), std::string::npos);

	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();
	Client.SendRconAuth("adminpw");
	EXPECT_TRUE(m_Server.WaitForLog("authed with Level=2", 3000)) << m_Server.Log();
	Client.SendRcon("login adminpw");
	EXPECT_TRUE(m_Server.WaitForLog("Rcon='login ***'", 3000)) << m_Server.Log();
	EXPECT_EQ(m_Server.Log().find("Rcon='login adminpw'"), std::string::npos);
}

TEST_F(ServerE2E, ShutdownOverTheRemoteConsoleDropsClients)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame()) << Client.m_Failure << m_Server.Log();
	Client.SendRconAuth("adminpw");
	ASSERT_TRUE(m_Server.WaitForLog("authed with Level=2", 3000));
	Client.SendRcon("shutdown");
	EXPECT_EQ(Client.DropReason(), "Server shutdown");
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(5000, &Code));
	EXPECT_EQ(Code, 0);
}

TEST_F(ServerE2E, BanListServerFromTheCommandLineIsAskedAboutConnects)
{
	// a fake ban-list server on another loopback address
	NETADDR BindAddr;
	ASSERT_EQ(net_addr_from_str(&BindAddr, "127.0.0.9"), 0);
	BindAddr.port = (unsigned short)FindFreeUdpPort();
	NETSOCKET Banmaster = net_udp_create(BindAddr);
	ASSERT_NE(Banmaster.type, 0);

	char aAddr[NETADDR_MAXSTRSIZE];
	net_addr_str(&BindAddr, aAddr, sizeof(aAddr));
	ASSERT_TRUE(StartServer({std::string("add_banmaster ") + aAddr})) << m_Server.Log();

	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();

	bool GotCheck = false;
	int64_t End = time_get() + time_freq() * 3;
	while(!GotCheck && time_get() < End)
	{
		net_socket_read_wait(Banmaster, 20);
		NETADDR From;
		unsigned char aBuf[1500];
		int Size = net_udp_recv(Banmaster, &From, aBuf, sizeof(aBuf));
		// connectionless: six 0xff bytes, then the ban-list marker
		if(Size > 14 && mem_comp(aBuf + 6, BANMASTER_IPCHECK, sizeof(BANMASTER_IPCHECK)) == 0)
			GotCheck = true;
		Client.PumpOnce();
	}
	EXPECT_TRUE(GotCheck) << m_Server.Log();
	net_udp_close(Banmaster);
}
