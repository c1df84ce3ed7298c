/* End-to-end: the real gamesrv_sql with sv_use_sql 1 against the test MariaDB. A scripted
 * client runs through the start and the finish line of a corridor; the finish must land in
 * the map's table, and the chat commands of the SQL store must answer from it. */
#include <base/system.h>
#include <game/mapitems.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/game_client_view.h>
#include <support/server_program_fixture.h>
#include <support/sql_test_database.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <chrono>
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
		return m_Db.Column("SELECT CONCAT(Name, ' ', Time) FROM `" + Table() + "`");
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
	auto WaitFailures = [&](int Count) { return PumpUntil({&Client}, [&]() { return Failures() >= Count; }, 5000); };
	// the set-up's failure and the entering client's load
	EXPECT_TRUE(WaitFailures(2)) << m_Server.Log();

	// A request fails in the log; the game keeps sending snapshots.
	Client.SendChat("/top5");
	const int Before = Client.LastSnapTick();
	EXPECT_TRUE(WaitFailures(3)) << m_Server.Log();
	EXPECT_TRUE(PumpUntil({&Client}, [&]() { return Client.LastSnapTick() > Before + 10; }, 5000));
	// ten ticks after the failure its outcome has reached the game, and what the game sent for
	// it reaches the client before the round trip ends
	ASSERT_TRUE(Client.RoundTrip());
	EXPECT_FALSE(HasChat(Client, "----------- Top 5 -----------"));
}

} // namespace
