/* End-to-end: the real gamesrv_sql with sv_use_sql 1 against the test MariaDB. A scripted
 * client runs through the start and the finish line of a corridor; the finish must land in
 * the map's table, and the chat commands of the SQL store must answer from it. Through a relay
 * inside the test (tcp_relay.h) the database is made to stop, freeze or stay silent: the game
 * must go on, the server must start and stop within its bounds, and every announced finish
 * must be a row exactly once when the database is back, also across a restart. */
#include <base/system.h>
#include <game/mapitems.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/game_client_view.h>
#include <support/server_process.h>
#include <support/server_program_fixture.h>
#include <support/server_setup.h>
#include <support/sql_test_database.h>
#include <support/tcp_relay.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
class GamesrvSqlE2E : public CServerProgramTest
{
protected:
	CSqlTestDatabase m_Db;
	std::string m_Prefix;

	const char *MapName() const override { return "sql-run"; }
	std::string Program() const override { return std::string(ZR_BINARY_DIR) + "/gamesrv_sql"; }

	// A corridor: spawn, the start line, a run of twelve tiles, the finish line.
	std::unique_ptr<CMapBuilder> BuildMap() const override
	{
		auto pBuilder = std::make_unique<CMapBuilder>(24, 8);
		pBuilder->FillBorder(TILE_SOLID);
		pBuilder->SetGame(2, 6, ENTITY_OFFSET + 1);
		for(int y = 1; y < 7; y++)
		{
			pBuilder->SetGame(5, y, TILE_BEGIN);
			pBuilder->SetGame(17, y, TILE_END);
		}
		return pBuilder;
	}

	void SetUp() override
	{
		std::string Error;
		ASSERT_TRUE(m_Db.Load(&Error)) << Error;
		m_Prefix = CSqlTestDatabase::UniquePrefix();
		CServerProgramTest::SetUp();
	}

	void TearDown() override
	{
		m_Server.Kill();
		if(m_Db.m_Port)
		{
			try
			{
				m_Db.Execute("DROP TABLE IF EXISTS `" + Table() + "`");
			}
			catch(sql::SQLException &e)
			{
				ADD_FAILURE() << e.what();
			}
		}
	}

	std::string Table() const { return m_Prefix + "_sql_run_race"; }

	bool StartSqlServer(const std::vector<std::string> &vExtra = {})
	{
		std::vector<std::string> vArgs = m_Db.SettingLines();
		vArgs.push_back("sv_sql_prefix " + m_Prefix);
		vArgs.push_back("sv_use_sql 1");
		vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
		return StartServer(vArgs);
	}

	std::vector<std::string> Rows()
	{
		// two decimals, as the finish was announced and saved
		return m_Db.Column("SELECT CONCAT(Name, ' ', CAST(Time AS DECIMAL(10, 2))) FROM `" + Table() + "`");
	}

	// Holds "right" until the finish is announced; the announced time text ("1.23"), or ""
	// when none came.
	std::string RunToTheFinish(CTestClient &Client, const char *pName)
	{
		int aInput[10] = {0};
		aInput[0] = 1; // direction
		aInput[1] = 100; // aim ahead
		int Acked = -1;
		const std::string Announced = std::string(pName) + " finished in: 0 minute(s) ";
		std::string Seconds;
		PumpUntil(
			{&Client}, [&]() {
				if(Client.LastSnapTick() != Acked)
				{
					Acked = Client.LastSnapTick();
					Client.SendInputData(Acked, Acked + 1, aInput, 10, (int)sizeof(aInput));
				}
				for(const CChatLine &Line : ChatLines(Client))
					if(Line.m_Text.rfind(Announced, 0) == 0)
						Seconds = Line.m_Text.substr(Announced.size(), Line.m_Text.find(" second(s)") - Announced.size());
				return !Seconds.empty();
			},
			20000);
		// "%5.2f": a blank before times below 10
		while(!Seconds.empty() && Seconds[0] == ' ')
			Seconds.erase(0, 1);
		return Seconds;
	}

	// Until the table holds exactly these rows (in any order).
	bool WaitForRows(std::vector<std::string> vExpected, int TimeoutMs = 30000)
	{
		std::sort(vExpected.begin(), vExpected.end());
		std::vector<std::string> vRows;
		PumpUntil(
			{}, [&]() {
				try
				{
					vRows = Rows();
				}
				catch(sql::SQLException &)
				{
					vRows.clear(); // no table yet
				}
				std::sort(vRows.begin(), vRows.end());
				return vRows == vExpected;
			},
			TimeoutMs);
		return vRows == vExpected;
	}

	bool Stop()
	{
		int Code = -1;
		if(!m_Server.Signal(SIGTERM))
			return false;
		// the store waits for its saves at most 2 s, the rest goes to the spool file
		if(!m_Server.WaitExit(10000, &Code))
		{
			ADD_FAILURE() << "still running 10 s after SIGTERM\n"
						  << m_Server.Log();
			return false;
		}
		EXPECT_EQ(Code, 0) << m_Server.Log();
		return Code == 0;
	}

	std::string SpoolFile() const { return m_Dir.Join("sql_spool.txt"); }
};

// A relay between the server and the database, on the port the server is given.
class GamesrvSqlRelayE2E : public GamesrvSqlE2E
{
protected:
	CTcpRelay m_Relay;

	void SetUp() override
	{
		GamesrvSqlE2E::SetUp();
		ASSERT_TRUE(m_Relay.Start(m_Db.m_Port));
	}

	bool StartRelayedServer(const std::vector<std::string> &vExtra = {})
	{
		std::vector<std::string> vArgs = {"sv_sql_port " + std::to_string(m_Relay.Port()), "sv_admin_pass relayadmin"};
		vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
		return StartSqlServer(vArgs);
	}
};

TEST_F(GamesrvSqlE2E, AFinishLandsInTheMapsTable)
{
	ASSERT_TRUE(StartSqlServer()) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("Tables were created successfully", 5000)) << m_Server.Log();
	EXPECT_TRUE(Rows().empty());

	std::unique_ptr<CTestClient> pClient = Join("runner");
	ASSERT_TRUE(pClient);
	CTestClient &Client = *pClient;

	// Hold "right" until the finish is in the table.
	int aInput[10] = {0};
	aInput[0] = 1; // direction
	aInput[1] = 100; // aim ahead
	int Acked = -1;
	std::vector<std::string> vRows;
	auto NextQuery = std::chrono::steady_clock::now();
	PumpUntil(
		{&Client}, [&]() {
			if(Client.LastSnapTick() != Acked)
			{
				Acked = Client.LastSnapTick();
				Client.SendInputData(Acked, Acked + 1, aInput, 10, (int)sizeof(aInput));
			}
			// the table is asked ten times a second
			if(std::chrono::steady_clock::now() >= NextQuery)
			{
				vRows = Rows();
				NextQuery = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
			}
			return !vRows.empty();
		},
		20000);
	ASSERT_EQ(vRows.size(), 1u) << m_Server.Log();
	EXPECT_EQ(vRows[0].substr(0, 7), "runner ");
	const float Time = str_tofloat(vRows[0].substr(7).c_str());
	EXPECT_GT(Time, 0.2f);
	EXPECT_LT(Time, 10.0f);
	EXPECT_TRUE(WaitForChat(Client, "runner finished in: 0 minute(s)", nullptr, 5000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("Updating time done", 5000)) << m_Server.Log();

	// The store's commands answer from the table, through the real chat.
	Client.SendChat("/times");
	EXPECT_TRUE(WaitForChat(Client, "------------ Last Times No 1 - 1 ------------", nullptr, 5000)) << m_Server.Log();
	EXPECT_TRUE(WaitForChat(Client, "runner, ", nullptr, 5000)) << m_Server.Log();

	Client.SendChat("/rank");
	EXPECT_TRUE(WaitForChat(Client, "1. runner Time: 0 minute(s)", nullptr, 5000)) << m_Server.Log();

	// The password is never in the server's output.
	EXPECT_EQ(m_Server.Log().find(m_Db.m_Password), std::string::npos);
}

TEST_F(GamesrvSqlE2E, ADatabaseThatIsDownLeavesTheGameRunning)
{
	// a loopback port nobody listens on
	ASSERT_TRUE(StartSqlServer({"sv_sql_port 1"})) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("ERROR: SQL connection failed", 5000)) << m_Server.Log();

	std::unique_ptr<CTestClient> pClient = Join("runner");
	ASSERT_TRUE(pClient);
	CTestClient &Client = *pClient;
	auto Failures = [this]() {
		const std::string Log = m_Server.Log();
		int Count = 0;
		for(size_t Pos = Log.find("ERROR: SQL connection failed"); Pos != std::string::npos; Pos = Log.find("ERROR: SQL connection failed", Pos + 1))
			Count++;
		return Count;
	};
	auto WaitFailures = [&](int Count) { return PumpUntil(
											 {&Client}, [&]() { return Failures() >= Count; }, 5000); };
	// the set-up's failure and the entering client's load
	EXPECT_TRUE(WaitFailures(2)) << m_Server.Log();

	// A request fails in the log; the game keeps sending snapshots.
	Client.SendChat("/top5");
	const int Before = Client.LastSnapTick();
	EXPECT_TRUE(WaitFailures(3)) << m_Server.Log();
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return Client.LastSnapTick() > Before + 10; }, 5000));
	// ten ticks after the failure its outcome has reached the game, and what the game sent for
	// it reaches the client before the round trip ends
	ASSERT_TRUE(Client.RoundTrip());
	EXPECT_FALSE(HasChat(Client, "----------- Top 5 -----------"));
}

TEST_F(GamesrvSqlRelayE2E, FinishesWhileTheDatabaseIsDownAreRowsOnceItIsBack)
{
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	ASSERT_TRUE(m_Server.WaitForLog("Tables were created successfully", 5000)) << m_Server.Log();

	// The database stops in the middle of the game.
	m_Relay.SetMode(CTcpRelay::MODE_DOWN);
	std::string FirstTime;
	{
		std::unique_ptr<CTestClient> pClient = Join("downrunner");
		ASSERT_TRUE(pClient);
		FirstTime = RunToTheFinish(*pClient, "downrunner");
		ASSERT_FALSE(FirstTime.empty()) << m_Server.Log();
		ASSERT_TRUE(m_Server.WaitForLog("the finish of 'downrunner' on sql-run in ", 10000)) << m_Server.Log();
	}
	// The server stops too, and starts again while the database is still down.
	ASSERT_TRUE(Stop());
	ASSERT_TRUE(std::filesystem::exists(SpoolFile()));
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	std::string SecondTime;
	{
		std::unique_ptr<CTestClient> pClient = Join("laterunner");
		ASSERT_TRUE(pClient);
		SecondTime = RunToTheFinish(*pClient, "laterunner");
		ASSERT_FALSE(SecondTime.empty()) << m_Server.Log();
	}

	// The database is back: each announced finish is a row, once.
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	EXPECT_TRUE(WaitForRows({"downrunner " + FirstTime, "laterunner " + SecondTime})) << m_Server.Log();
	ASSERT_TRUE(PumpUntil(
		{}, [&]() { return !std::filesystem::exists(SpoolFile()); }, 10000))
		<< ReadTextFile(SpoolFile());

	// A further restart sends nothing again.
	ASSERT_TRUE(Stop());
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	ASSERT_TRUE(m_Server.WaitForLog("Tables were created successfully", 5000)) << m_Server.Log();
	EXPECT_TRUE(WaitForRows({"downrunner " + FirstTime, "laterunner " + SecondTime}));
}

TEST_F(GamesrvSqlRelayE2E, AFrozenDatabaseHoldsNeitherTheGameNorAMapChangeNorTheStop)
{
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	ASSERT_TRUE(m_Server.WaitForLog("Tables were created successfully", 5000)) << m_Server.Log();
	std::unique_ptr<CTestClient> pClient = Join("icerunner");
	ASSERT_TRUE(pClient);
	CTestClient &Client = *pClient;
	ASSERT_TRUE(Client.Login("relayadmin", 2)) << m_Server.Log();

	// The database stops answering (a stopped process); the finish's save waits inside a call.
	m_Relay.SetMode(CTcpRelay::MODE_FREEZE);
	const std::string Time = RunToTheFinish(Client, "icerunner");
	ASSERT_FALSE(Time.empty()) << m_Server.Log();
	ASSERT_TRUE(PumpUntil(
		{&Client}, [&]() { return m_Relay.NumHeld() > 0; }, 10000));
	// the game goes on meanwhile: a second of snapshots, the database still frozen
	const int Before = Client.LastSnapTick();
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return Client.LastSnapTick() >= Before + 50; }, 10000))
		<< m_Server.Log();

	// A map change drops what is waiting for the database and the game comes back, frozen still.
	Client.SendRcon("reload");
	ASSERT_TRUE(Client.FollowMapChange("icerunner", 15000)) << Client.m_Failure << m_Server.Log();
	const int AfterReload = Client.LastSnapTick();
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return Client.LastSnapTick() >= AfterReload + 20; }, 10000))
		<< m_Server.Log();

	// SIGTERM ends it in its bound; the finish waits in the spool file.
	Client.Disconnect();
	ASSERT_TRUE(Stop());
	EXPECT_NE(ReadTextFile(SpoolFile()).find("\ticerunner\t"), std::string::npos) << m_Server.Log();

	// The database goes on and the server starts again: the finish is one row (the thread
	// that was left waiting may have sent it as well).
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	EXPECT_TRUE(WaitForRows({"icerunner " + Time})) << m_Server.Log();
}

TEST_F(GamesrvSqlRelayE2E, ASilentDatabaseDoesNotHoldTheStart)
{
	// It takes the connection and never says a word: the server starts all the same.
	m_Relay.SetMode(CTcpRelay::MODE_SILENT);
	ASSERT_TRUE(StartRelayedServer()) << m_Server.Log();
	std::unique_ptr<CTestClient> pClient = Join("waiter");
	ASSERT_TRUE(pClient);
	ASSERT_TRUE(pClient->WaitForSnaps(10)) << m_Server.Log();
	pClient->Disconnect();
	ASSERT_TRUE(Stop());
}

// Servers of a fleet share one database and one table: they bring an older table up to date at
// the same moment without an error, and each one's finishes are rows, once.
TEST_F(GamesrvSqlE2E, TwoServersShareOneTable)
{
	std::string Cps;
	for(int i = 1; i <= 25; i++)
		Cps += ", cp" + std::to_string(i) + " FLOAT DEFAULT 0";
	m_Db.Execute("CREATE TABLE `" + Table() + "` (Name VARCHAR(16) NOT NULL, Time FLOAT DEFAULT 0" + Cps + ") CHARACTER SET utf8");
	m_Db.Execute("INSERT INTO `" + Table() + "` (Name, Time) VALUES ('old', 50)");

	// The second server starts first and the first right after, so both prepare the table.
	CTempDir OtherDir;
	ASSERT_TRUE(OtherDir.Valid());
	ASSERT_TRUE(WriteServerFolder(OtherDir.Path(), MapName(), *BuildMap()));
	CServerProcess Other;
	const int OtherPort = FindFreeUdpPort();
	std::vector<std::string> vArgs = LoopbackServerLines(OtherPort, MapName());
	for(const std::string &Line : m_Db.SettingLines())
		vArgs.push_back(Line);
	vArgs.push_back("sv_sql_prefix " + m_Prefix);
	vArgs.push_back("sv_use_sql 1");
	ASSERT_TRUE(Other.Start(Program(), OtherDir.Path(), vArgs));
	ASSERT_TRUE(StartSqlServer()) << m_Server.Log();
	ASSERT_TRUE(Other.WaitForLog("version " GAME_NETVERSION, 10000)) << Other.Log();
	for(CServerProcess *pServer : {&m_Server, &Other})
	{
		EXPECT_TRUE(pServer->WaitForLog("Tables were created successfully", 10000)) << pServer->Log();
		EXPECT_EQ(pServer->Log().find("ERROR"), std::string::npos) << pServer->Log();
		EXPECT_EQ(pServer->Log().find("MySQL Error"), std::string::npos) << pServer->Log();
	}
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(column_name, ' ', IFNULL(collation_name, '-')) FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND column_name IN ('Name', 'Timestamp', 'FinishId') ORDER BY ordinal_position"),
		(std::vector<std::string>{"Name utf8mb4_bin", "Timestamp -", "FinishId ascii_bin"}));

	std::unique_ptr<CTestClient> pHere = Join("herefinish");
	ASSERT_TRUE(pHere);
	CTestClient There;
	ASSERT_TRUE(There.Connect(OtherPort)) << There.ErrorString() << Other.Log();
	ASSERT_TRUE(There.JoinGame("", "therefinish")) << There.m_Failure << Other.Log();
	const std::string HereTime = RunToTheFinish(*pHere, "herefinish");
	const std::string ThereTime = RunToTheFinish(There, "therefinish");
	ASSERT_FALSE(HereTime.empty()) << m_Server.Log();
	ASSERT_FALSE(ThereTime.empty()) << Other.Log();
	EXPECT_TRUE(WaitForRows({"old 50.00", "herefinish " + HereTime, "therefinish " + ThereTime})) << m_Server.Log() << Other.Log();
	Other.Kill();
}

} // namespace
