/* End-to-end: the real gamesrv_sql with sv_use_sql 1 against the test MariaDB. A scripted
 * client runs through the start and the finish line of a corridor; the finish must land in
 * the map's table, and the chat commands of the SQL store must answer from it. */
#include <base/system.h>
#include <game/mapitems.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/game_client_view.h>
#include <support/server_process.h>
#include <support/sql_test_database.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
class GamesrvSqlE2E : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	CServerProcess m_Server;
	CSqlTestDatabase m_Db;
	std::string m_Prefix;
	int m_Port = 0;

	void SetUp() override
	{
		std::string Error;
		ASSERT_TRUE(m_Db.Load(&Error)) << Error;
		m_Prefix = CSqlTestDatabase::UniquePrefix();

		// A corridor: spawn, the start line, a run of twelve tiles, the finish line.
		m_Dir.Write("storage.cfg", "add_path $CURRENTDIR\n");
		mkdir(m_Dir.File("maps").c_str(), 0755);
		CMapBuilder Builder(24, 8);
		Builder.FillBorder(TILE_SOLID);
		Builder.SetGame(2, 6, ENTITY_OFFSET + 1);
		for(int y = 1; y < 7; y++)
		{
			Builder.SetGame(5, y, TILE_BEGIN);
			Builder.SetGame(17, y, TILE_END);
		}
		ASSERT_TRUE(Builder.SaveToFile(m_Dir.File("maps/sql-run.map").c_str()));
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

	bool StartServer()
	{
		m_Port = FindFreeUdpPort();
		std::vector<std::string> Args = {"sv_port " + std::to_string(m_Port), "sv_map sql-run", "sv_register 0", "sv_bindaddr 127.0.0.1",
			"sv_use_sql 1", "sv_sql_prefix " + m_Prefix};
		for(const std::string &Line : m_Db.SettingLines())
			Args.push_back(Line);
		if(!m_Server.Start(std::string(ZR_BINARY_DIR) + "/gamesrv_sql", m_Dir.Path(), Args))
			return false;
		return m_Server.WaitForLog("version " GAME_NETVERSION, 10000);
	}

	std::vector<std::string> Rows()
	{
		return m_Db.Column("SELECT CONCAT(Name, ' ', Time) FROM `" + Table() + "`");
	}
};

TEST_F(GamesrvSqlE2E, AFinishLandsInTheMapsTable)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("Tables were created successfully", 5000)) << m_Server.Log();
	EXPECT_TRUE(Rows().empty());

	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString();
	ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << "\n"
						   << m_Server.Log();

	// Hold "right" until the finish is in the table.
	int aInput[10] = {0};
	aInput[0] = 1; // direction
	aInput[1] = 100; // aim ahead
	int Acked = -1;
	std::vector<std::string> vRows;
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	auto NextQuery = std::chrono::steady_clock::now();
	while(vRows.empty() && std::chrono::steady_clock::now() < Deadline)
	{
		Client.Pump(5);
		if(Client.LastSnapTick() > Acked)
		{
			Acked = Client.LastSnapTick();
			Client.SendInputData(Acked, Acked + 1, aInput, 10, (int)sizeof(aInput));
		}
		if(std::chrono::steady_clock::now() >= NextQuery)
		{
			vRows = Rows();
			NextQuery = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
		}
	}
	ASSERT_EQ(vRows.size(), 1u) << m_Server.Log();
	EXPECT_EQ(vRows[0].substr(0, 7), "runner ");
	const float Time = str_tofloat(vRows[0].substr(7).c_str());
	EXPECT_GT(Time, 0.2f);
	EXPECT_LT(Time, 10.0f);
	EXPECT_TRUE(HasChat(Client, "runner finished in: 0 minute(s)")) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("Updating time done", 5000)) << m_Server.Log();

	// The store's commands answer from the table, through the real chat.
	aInput[0] = 0;
	CMsgPacker Say(NETMSGTYPE_CL_SAY);
	Say.AddInt(0);
	Say.AddString("/times", -1);
	Client.SendGame(&Say, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	EXPECT_TRUE(WaitForChat(Client, "------------ Last Times No 1 - 1 ------------", nullptr, 5000)) << m_Server.Log();
	EXPECT_TRUE(WaitForChat(Client, "runner, ", nullptr, 5000)) << m_Server.Log();

	CMsgPacker Rank(NETMSGTYPE_CL_SAY);
	Rank.AddInt(0);
	Rank.AddString("/rank", -1);
	Client.SendGame(&Rank, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	EXPECT_TRUE(WaitForChat(Client, "1. runner Time: 0 minute(s)", nullptr, 5000)) << m_Server.Log();

	// The password is never in the server's output.
	EXPECT_EQ(m_Server.Log().find(m_Db.m_Password), std::string::npos);
}

TEST_F(GamesrvSqlE2E, ADatabaseThatIsDownLeavesTheGameRunning)
{
	m_Port = FindFreeUdpPort();
	std::vector<std::string> Args = {"sv_port " + std::to_string(m_Port), "sv_map sql-run", "sv_register 0", "sv_bindaddr 127.0.0.1",
		"sv_use_sql 1", "sv_sql_prefix " + m_Prefix, "sv_sql_port 1"};
	ASSERT_TRUE(m_Server.Start(std::string(ZR_BINARY_DIR) + "/gamesrv_sql", m_Dir.Path(), Args));
	ASSERT_TRUE(m_Server.WaitForLog("version " GAME_NETVERSION, 10000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("ERROR: SQL connection failed", 5000)) << m_Server.Log();

	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString();
	ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << "\n"
						   << m_Server.Log();
	auto Failures = [this]() {
		const std::string Log = m_Server.Log();
		int Count = 0;
		for(size_t Pos = Log.find("ERROR: SQL connection failed"); Pos != std::string::npos; Pos = Log.find("ERROR: SQL connection failed", Pos + 1))
			Count++;
		return Count;
	};
	auto WaitFailures = [&](int Count) {
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while(Failures() < Count && std::chrono::steady_clock::now() < Deadline)
			PumpClients({&Client}, 20);
		return Failures() >= Count;
	};
	// the set-up's failure and the entering client's load
	EXPECT_TRUE(WaitFailures(2)) << m_Server.Log();

	// A request fails in the log; the game keeps sending snapshots.
	CMsgPacker Say(NETMSGTYPE_CL_SAY);
	Say.AddInt(0);
	Say.AddString("/top5", -1);
	Client.SendGame(&Say, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	const int Before = Client.LastSnapTick();
	EXPECT_TRUE(WaitFailures(3)) << m_Server.Log();
	PumpClients({&Client}, 500);
	EXPECT_GT(Client.LastSnapTick(), Before + 10);
	EXPECT_FALSE(HasChat(Client, "----------- Top 5 -----------"));
}

} // namespace
