/* The SQL score store against the test MariaDB: its table, the upgrade of old tables, the
 * answers of every request, failures of the database, and the request queue under a burst. */
// Test labels: threads (requests run on the store's worker thread)
#include <game/server/score/sql_score.h>
#include <game/server/score/sql_spool.h>
#include <game/server/score/sql_worker.h>

#include <base/system.h>
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>

#include <game/server/player.h>

#include <support/base_log_capture.h>
#include <support/score_test_game.h>
#include <support/sql_test_database.h>
#include <support/tcp_relay.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// ---------------------------------------------------------------------------------------------
// Texts and names

struct CAgoCase
{
	int m_Seconds;
	const char *m_pText;
};

const CAgoCase s_aAgoCases[] = {
	{3725, "1 hour and 2 mins"},
	{90000, "1 day and 1 hour"},
	{61, "1 min and 1 sec"},
	{604800, "1 week"},
	{31536000 + 86400, "1 year"}, // the month count is 0 and nothing smaller is added
	{0, "0 secs"},
	{31536000 - 1, "1 year"}, // single precision rounds it up to a year
	{1, "1 sec"},
	{59, "59 secs"},
	{120, "2 mins"},
	{7322, "2 hours and 2 mins"},
	{2 * 2592000 + 3 * 604800, "2 months and 3 weeks"},
};

TEST(SqlScoreText, AgeTexts)
{
	for(const CAgoCase &Case : s_aAgoCases)
	{
		char aText[64] = "";
		CSqlScore::agoTimeToString(Case.m_Seconds, aText);
		EXPECT_STREQ(aText, Case.m_pText) << Case.m_Seconds << " seconds";
	}
}

TEST(SqlScoreText, AgeTextIsAppended)
{
	char aText[64] = "x ";
	CSqlScore::agoTimeToString(61, aText);
	EXPECT_STREQ(aText, "x 1 min and 1 sec");
}

TEST(SqlScoreText, NormalizeMapname)
{
	const struct
	{
		const char *m_pIn;
		const char *m_pOut;
	} s_aCases[] = {
		{"jump-n.run", "jump_n_run"},
		{"Vortrun_Start9", "Vortrun_Start9"},
		{"a b;c`d'e", "a_b_c_d_e"},
		{"m\xc3\xa4p", "m__p"}, // each byte of a multi-byte character
		{"", ""},
	};
	for(const auto &Case : s_aCases)
	{
		char aMap[64];
		str_copy(aMap, Case.m_pIn, sizeof(aMap));
		CSqlScore::NormalizeMapname(aMap);
		EXPECT_STREQ(aMap, Case.m_pOut);
	}
}

TEST(SqlScoreText, IdentifiersFromSettings)
{
	const struct
	{
		const char *m_pName;
		bool m_Valid;
	} s_aCases[] = {
		{"zandrel", true},
		{"record", true},
		{"a$b_9", true},
		{"", false},
		{"a-b", false},
		{"a b", false},
		{"x`; DROP DATABASE y; --", false},
		{"rec'ord", false},
		{"d\xc3\xa4t", false},
	};
	for(const auto &Case : s_aCases)
		EXPECT_EQ(CSqlScore::IsValidIdentifier(Case.m_pName), Case.m_Valid) << Case.m_pName;
}

TEST(SqlScoreText, TableNames)
{
	char aName[CSqlScore::MAX_TABLE_NAME_LENGTH];
	CSqlScore::FormatTableName("record", "jump_n_run", aName, sizeof(aName));
	EXPECT_STREQ(aName, "record_jump_n_run_race");

	// 15 + 1 + 63 + 5 bytes: beyond the limit of 64
	const std::string Prefix(15, 'p');
	const std::string MapA = std::string(62, 'm') + "a";
	const std::string MapB = std::string(62, 'm') + "b";
	char aA[CSqlScore::MAX_TABLE_NAME_LENGTH], aA2[CSqlScore::MAX_TABLE_NAME_LENGTH], aB[CSqlScore::MAX_TABLE_NAME_LENGTH];
	CSqlScore::FormatTableName(Prefix.c_str(), MapA.c_str(), aA, sizeof(aA));
	CSqlScore::FormatTableName(Prefix.c_str(), MapA.c_str(), aA2, sizeof(aA2));
	CSqlScore::FormatTableName(Prefix.c_str(), MapB.c_str(), aB, sizeof(aB));
	EXPECT_EQ(str_length(aA), 64);
	EXPECT_STREQ(aA, aA2); // the same map keeps its table
	EXPECT_STRNE(aA, aB); // maps that differ only beyond the cut get tables of their own
	EXPECT_EQ(std::string(aA).substr(0, 16), Prefix + "_");
	EXPECT_EQ(std::string(aA).substr(59), "_race");

	// exactly at the limit: unchanged
	const std::string Map64 = std::string(64 - 7 - 5, 'm');
	CSqlScore::FormatTableName("record", Map64.c_str(), aName, sizeof(aName));
	EXPECT_EQ(std::string(aName), "record_" + Map64 + "_race");
}

TEST(SqlScoreText, ClearString)
{
	char aName[CSqlScore::MAX_NAME_LENGTH];
	str_copy(aName, "a'b\"c\\d", sizeof(aName));
	CSqlScore::ClearString(aName);
	EXPECT_STREQ(aName, "a\\'b\\\"c\\\\d");

	// cut to fit the name field, never ending in a lone escaping backslash
	str_copy(aName, "abcdefghijklmnopqrstuvwxyzabc'", sizeof(aName));
	CSqlScore::ClearString(aName);
	EXPECT_STREQ(aName, "abcdefghijklmnopqrstuvwxyzabc");
	str_copy(aName, "abcdefghijklmnopqrstuvwxyzab''", sizeof(aName));
	CSqlScore::ClearString(aName);
	EXPECT_STREQ(aName, "abcdefghijklmnopqrstuvwxyzab\\'");
}

// ---------------------------------------------------------------------------------------------
// Against the database

// The checkpoint columns of a table as an older server made it: ", cp1 FLOAT DEFAULT 0" and on.
static std::string CheckpointColumns()
{
	std::string Cps;
	for(int i = 1; i <= NUM_CHECKPOINTS; i++)
		Cps += ", cp" + std::to_string(i) + " FLOAT DEFAULT 0";
	return Cps;
}

class SqlScoreTest : public ::testing::Test
{
protected:
	CSqlTestDatabase m_Db;
	std::unique_ptr<CScoreTestGame> m_pGame;
	CSqlScore *m_pScore = nullptr;
	std::string m_Prefix;
	std::vector<std::string> m_vExtraDatabases;
	std::vector<std::string> m_vExtraTables;

	void SetUp() override
	{
		std::string Error;
		ASSERT_TRUE(m_Db.Load(&Error)) << Error;
		InstallSqlScoreHooks();
		m_pGame = std::make_unique<CScoreTestGame>(true);
		m_Db.ApplySettings();
		m_Prefix = CSqlTestDatabase::UniquePrefix();
		str_copy(g_Config.m_SvSqlPrefix, m_Prefix.c_str(), sizeof(g_Config.m_SvSqlPrefix));
		str_copy(g_Config.m_SvMap, "jump-n.run", sizeof(g_Config.m_SvMap));
		g_Config.m_SvUseSql = 1;
	}

	void TearDown() override
	{
		DestroyStore();
		m_pGame.reset();
		if(m_Db.m_Port == 0)
			return;
		try
		{
			for(const std::string &Table : m_Db.Column("SELECT table_name FROM INFORMATION_SCHEMA.TABLES WHERE table_schema = DATABASE() AND table_name LIKE '" + m_Prefix + "\\_%'"))
				m_Db.Execute("DROP TABLE IF EXISTS `" + Table + "`");
			for(const std::string &Table : m_vExtraTables)
				m_Db.Execute("DROP TABLE IF EXISTS `" + Table + "`");
			for(const std::string &Database : m_vExtraDatabases)
				m_Db.Execute("DROP DATABASE IF EXISTS `" + Database + "`");
		}
		catch(sql::SQLException &e)
		{
			ADD_FAILURE() << "cleaning up: " << e.what();
		}
	}

	std::string Table() const { return m_Prefix + "_jump_n_run_race"; }

	CSqlScore *MakeStore()
	{
		DestroyStore();
		m_pScore = new CSqlScore(m_pGame->Game());
		m_pGame->Game()->m_pScore = m_pScore;
		return m_pScore;
	}
	void DestroyStore()
	{
		if(m_pGame && m_pGame->Game()->m_pScore)
		{
			delete m_pGame->Game()->m_pScore;
			m_pGame->Game()->m_pScore = nullptr;
		}
		m_pScore = nullptr;
	}

	// Ticks until every request has run and its replies reached the game.
	bool WaitIdle(int TimeoutMs = 10000)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
		while(std::chrono::steady_clock::now() < Deadline)
		{
			m_pGame->Tick();
			if(m_pScore->NumPendingRequests() == 0 && m_pScore->NumWaitingReplies() == 0)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}

	// Ticks until the condition holds.
	bool WaitFor(const std::function<bool()> &Done, int TimeoutMs = 10000)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
		while(std::chrono::steady_clock::now() < Deadline)
		{
			m_pGame->Tick();
			if(Done())
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}

	// The names of the finishes in the spool file, in its order.
	std::vector<std::string> SpooledNames() const
	{
		std::vector<std::string> vNames;
		std::istringstream Lines(ReadTextFile(m_pGame->StorageDir().Join("sql_spool.txt")));
		std::string Line;
		while(std::getline(Lines, Line))
		{
			CSqlFinish Finish;
			if(CSqlSpool::ParseLine(Line, &Finish))
				vNames.push_back(Finish.m_aName);
			else
				vNames.push_back("?" + Line);
		}
		return vNames;
	}

	bool WaitForLog(const std::string &Message, int TimeoutMs = 10000)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
		while(std::chrono::steady_clock::now() < Deadline)
		{
			if(CLogCapture::Has("SQL", Message))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}

	void CreateTable()
	{
		const std::string Cps = CheckpointColumns();
		m_Db.Execute("CREATE TABLE `" + Table() + "` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, Time FLOAT DEFAULT 0" + Cps + ", KEY Name (Name)) CHARACTER SET utf8");
	}

	// A row finished SecondsAgo seconds before now (-1: the zero time stamp of old rows).
	void AddRow(const std::string &Name, float Time, int SecondsAgo = 60, float Cp1 = 0)
	{
		const std::string Stamp = SecondsAgo < 0 ? "'0000-00-00 00:00:00'" : "CURRENT_TIMESTAMP - INTERVAL " + std::to_string(SecondsAgo) + " SECOND";
		std::unique_ptr<sql::Connection> pConnection = m_Db.Connect();
		std::unique_ptr<sql::PreparedStatement> pStmt(pConnection->prepareStatement(
			"INSERT INTO `" + Table() + "` (Name, Timestamp, Time, cp1) VALUES (?, " + Stamp + ", ?, ?)"));
		pStmt->setString(1, Name);
		pStmt->setDouble(2, Time);
		pStmt->setDouble(3, Cp1);
		pStmt->execute();
	}

	std::vector<std::string> Chat(int ClientID) { return m_pGame->Server().ChatTo(ClientID); }
	void ClearChat() { m_pGame->Server().m_vChat.clear(); }
};

TEST_F(SqlScoreTest, CreatesTheMapsTable)
{
	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "SQL connection established"));
	EXPECT_TRUE(CLogCapture::Has("SQL", "Tables were created successfully"));
	EXPECT_TRUE(CLogCapture::Has("SQL", "SQL connection disconnected"));
	EXPECT_FALSE(CLogCapture::Has("SQL", "Getting best time on server done")); // empty table

	// The columns of the finish and the id that keeps a finish from being a row twice.
	std::vector<std::string> vExpected = {"Name", "Timestamp", "Time"};
	for(int i = 1; i <= NUM_CHECKPOINTS; i++)
		vExpected.push_back("cp" + std::to_string(i));
	vExpected.push_back("FinishId");
	EXPECT_EQ(m_Db.Column("SELECT column_name FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' ORDER BY ordinal_position"), vExpected);
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(column_type, ' ', is_nullable, ' ', IFNULL(column_default, '-')) FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND column_name IN ('Name', 'Timestamp', 'Time', 'cp25', 'FinishId') ORDER BY ordinal_position"),
		(std::vector<std::string>{"varchar(16) NO -", "timestamp NO current_timestamp()", "float YES 0", "float YES 0", "char(32) YES NULL"}));
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(index_name, ' ', column_name, ' ', non_unique) FROM INFORMATION_SCHEMA.STATISTICS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' ORDER BY index_name"),
		(std::vector<std::string>{"FinishId FinishId 0", "Name Name 1"}));
	// Every character a name can hold, and names that differ in any way stay apart.
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(table_collation) FROM INFORMATION_SCHEMA.TABLES WHERE table_schema = DATABASE() AND table_name = '" + Table() + "'"),
		(std::vector<std::string>{"utf8mb4_bin"}));
	EXPECT_EQ(m_Db.Column("SELECT collation_name FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND column_name = 'Name'"),
		(std::vector<std::string>{"utf8mb4_bin"}));

	// A second store of the same map keeps the table as it is.
	AddRow("keep", 10);
	MakeStore();
	EXPECT_EQ(m_Db.Column("SELECT Name FROM `" + Table() + "`"), (std::vector<std::string>{"keep"}));
}

TEST_F(SqlScoreTest, CreatesTheDatabaseWhenMissing)
{
	const std::string Database = m_Db.m_Database + "_" + std::to_string((long)getpid() % 100000) + "n";
	m_vExtraDatabases.push_back(Database);
	str_copy(g_Config.m_SvSqlDatabase, Database.c_str(), sizeof(g_Config.m_SvSqlDatabase));
	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "Tables were created successfully"));
	EXPECT_EQ(m_Db.Column("SELECT table_name FROM INFORMATION_SCHEMA.TABLES WHERE table_schema = '" + Database + "'", Database), (std::vector<std::string>{Table()}));
}

TEST_F(SqlScoreTest, MapRecordFromTheTable)
{
	CreateTable();
	AddRow("slow", 80.5f);
	AddRow("fast", 31.25f);
	AddRow("fast", 33.0f);
	m_pGame->Game()->m_pController->m_CurrentRecord = 99;
	MakeStore();
	EXPECT_FLOAT_EQ(m_pGame->Game()->m_pController->m_CurrentRecord, 31.25f);
	EXPECT_TRUE(CLogCapture::Has("SQL", "Getting best time on server done"));
}

TEST_F(SqlScoreTest, UpgradesATableWithoutTimestamp)
{
	// The table of an older server: no time stamps and no index.
	const std::string Cps = CheckpointColumns();
	m_Db.Execute("CREATE TABLE `" + Table() + "` (Name VARCHAR(16) NOT NULL, Time FLOAT DEFAULT 0" + Cps + ") CHARACTER SET utf8");
	m_Db.Execute("INSERT INTO `" + Table() + "` (Name, Time) VALUES ('old', 42.5)");

	// A table of that name in another database already has the column: it must not count.
	const std::string Other = m_Db.m_Database + "_" + std::to_string((long)getpid() % 100000) + "o";
	m_vExtraDatabases.push_back(Other);
	m_Db.Execute("CREATE DATABASE `" + Other + "`");
	m_Db.Execute("CREATE TABLE `" + Other + "`.`" + Table() + "` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)");

	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "Tables were created successfully"));
	EXPECT_EQ(m_Db.Column("SELECT column_name FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND ordinal_position <= 3 ORDER BY ordinal_position"),
		(std::vector<std::string>{"Name", "Timestamp", "Time"}));
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(index_name, ' ', column_name) FROM INFORMATION_SCHEMA.STATISTICS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' ORDER BY index_name"),
		(std::vector<std::string>{"FinishId FinishId", "Name Name"}));
	EXPECT_FLOAT_EQ(m_pGame->Game()->m_pController->m_CurrentRecord, 42.5f);
	// The old finish has no known time stamp; new ones get the current time.
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(column_type, ' ', is_nullable, ' ', column_default) FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND column_name = 'Timestamp'"),
		(std::vector<std::string>{"timestamp NO current_timestamp()"}));
	m_pGame->Join(0, "new");
	m_pScore->SaveScore(0, 50.0f, nullptr);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(Name, ' ', UNIX_TIMESTAMP(Timestamp) > 0) FROM `" + Table() + "` ORDER BY Name"),
		(std::vector<std::string>{"new 1", "old 0"}));
	m_pScore->ShowTimes(0, 1);
	ASSERT_TRUE(WaitIdle());
	const std::vector<std::string> vTimes = m_pGame->Server().ChatTo(0);
	ASSERT_EQ(vTimes.size(), 4u);
	EXPECT_EQ(vTimes[1].substr(0, 5), "new, "); // seconds ago
	EXPECT_EQ(vTimes[2], "old, 0 m 42.50 s, don't know when");

	// Upgrading again changes nothing.
	MakeStore();
	EXPECT_EQ(m_Db.Column("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "'"), (std::vector<std::string>{"2"}));
}

TEST_F(SqlScoreTest, SavesEveryFinishAsARowWithTwoDecimals)
{
	MakeStore();
	m_pGame->Join(0, "a'b\"c\\ d;--");
	m_pScore->SaveScore(0, 65.4321f, nullptr);
	m_pScore->SaveScore(0, 70.0f, nullptr);
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(CLogCapture::Has("SQL", "Updating time done"));
	// The name reaches the table exactly, as a bound value.
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(Name, '|', Time, '|', cp1, '|', cp25, '|', Timestamp > CURRENT_TIMESTAMP - INTERVAL 1 HOUR) FROM `" + Table() + "` ORDER BY Time"),
		(std::vector<std::string>{"a'b\"c\\ d;--|65.43|0|0|1", "a'b\"c\\ d;--|70|0|0|1"}));
}

TEST_F(SqlScoreTest, NoSaveWhileCheated)
{
	MakeStore();
	m_pGame->Join(0, "cheater");
	m_pGame->Game()->Console()->m_HasCheated = true;
	m_pScore->SaveScore(0, 12.0f, nullptr);
	EXPECT_EQ(m_pScore->NumPendingRequests(), 0);
	ASSERT_TRUE(WaitIdle());
	m_pGame->Game()->Console()->m_HasCheated = false;
	EXPECT_EQ(m_Db.Column("SELECT COUNT(*) FROM `" + Table() + "`"), (std::vector<std::string>{"0"}));
}

TEST_F(SqlScoreTest, LoadSetsBestAndCheckpointTimes)
{
	CreateTable();
	AddRow("runner", 50.0f, 60, 7.5f);
	AddRow("runner", 45.5f, 30, 6.25f);
	AddRow("other", 10.0f, 30, 1.0f);
	MakeStore();

	m_pGame->Join(0, "runner");
	m_pGame->Join(1, "newbie");
	m_pScore->LoadScore(0);
	m_pScore->LoadScore(1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(CLogCapture::Has("SQL", "Getting best time done"));
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 45.5f);
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_aBestCpTime[0], 6.25f);
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_CurrentTime, 0); // the game's, not the store's
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(1)->m_BestTime, 0);

	// Without checkpoint saving only the best time is taken.
	g_Config.m_SvCheckpointSave = 0;
	m_pScore->PlayerData(0)->Reset();
	m_pScore->LoadScore(0);
	ASSERT_TRUE(WaitIdle());
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 45.5f);
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_aBestCpTime[0], 0);
}

TEST_F(SqlScoreTest, SaveAndLoadCheckpointTimesOfTheRun)
{
	MakeStore();
	m_pGame->Join(0, "cp runner");
	// The checkpoint times come from the finishing character; without one they are 0.
	m_pScore->SaveScore(0, 20.0f, nullptr);
	ASSERT_TRUE(WaitIdle());
	m_pScore->LoadScore(0);
	ASSERT_TRUE(WaitIdle());
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 20.0f);
	for(float Cp : m_pScore->PlayerData(0)->m_aBestCpTime)
		EXPECT_EQ(Cp, 0);
}

TEST_F(SqlScoreTest, TopFive)
{
	CreateTable();
	const char *apNames[] = {"n1", "n2", "n3", "n4", "n5", "n6", "n7"};
	for(int i = 0; i < 7; i++)
	{
		AddRow(apNames[i], 10.0f + i * 30);
		AddRow(apNames[i], 100.0f + i * 30); // only each name's best counts
	}
	MakeStore();
	m_pGame->Join(0, "asker");
	m_pScore->ShowTop5(nullptr, 0, 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{
						   "----------- Top 5 -----------",
						   "1. n1 Time: 0 minute(s) 10.00 second(s)",
						   "2. n2 Time: 0 minute(s) 40.00 second(s)",
						   "3. n3 Time: 1 minute(s) 10.00 second(s)",
						   "4. n4 Time: 1 minute(s) 40.00 second(s)",
						   "5. n5 Time: 2 minute(s) 10.00 second(s)",
						   "-------------------------------",
					   }));
	EXPECT_TRUE(CLogCapture::Has("SQL", "Showing top5 done"));

	ClearChat();
	m_pScore->ShowTop5(nullptr, 0, 6);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{
						   "----------- Top 5 -----------",
						   "6. n6 Time: 2 minute(s) 40.00 second(s)",
						   "7. n7 Time: 3 minute(s) 10.00 second(s)",
						   "-------------------------------",
					   }));

	// A start from the player's command below 1 counts as 1, and one far beyond the rows finds
	// none; no start overflows on its way to the database.
	const std::vector<std::string> vFromOne = {
		"----------- Top 5 -----------",
		"1. n1 Time: 0 minute(s) 10.00 second(s)",
		"2. n2 Time: 0 minute(s) 40.00 second(s)",
		"3. n3 Time: 1 minute(s) 10.00 second(s)",
		"4. n4 Time: 1 minute(s) 40.00 second(s)",
		"5. n5 Time: 2 minute(s) 10.00 second(s)",
		"-------------------------------",
	};
	const struct
	{
		int m_Start;
		std::vector<std::string> m_vChat;
	} aCases[] = {
		{0, vFromOne},
		{-5, vFromOne},
		{INT_MIN, vFromOne},
		{INT_MAX, {"----------- Top 5 -----------", "-------------------------------"}},
	};
	for(const auto &Case : aCases)
	{
		ClearChat();
		m_pScore->ShowTop5(nullptr, 0, Case.m_Start);
		ASSERT_TRUE(WaitIdle());
		EXPECT_EQ(Chat(0), Case.m_vChat) << Case.m_Start;
		for(int i = 0; i < 50; i++)
			m_pGame->Tick();
	}
}

TEST_F(SqlScoreTest, TopFiveOfAnEmptyTable)
{
	MakeStore();
	m_pGame->Join(0, "asker");
	m_pScore->ShowTop5(nullptr, 0, 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{"----------- Top 5 -----------", "-------------------------------"}));
}

TEST_F(SqlScoreTest, RankAnswers)
{
	CreateTable();
	AddRow("first", 20.0f, 3725);
	AddRow("second", 65.4321f, 90000);
	AddRow("second", 70.0f, 10);
	AddRow("oldtimer", 80.0f, -1); // finished before time stamps existed
	MakeStore();
	m_pGame->Join(0, "second");
	m_pGame->Join(1, "averylongname12");

	struct CCase
	{
		int m_ClientID;
		const char *m_pName;
		bool m_Search;
		std::vector<std::string> m_vAll; // lines to everybody
		std::vector<std::string> m_vAsker; // lines to the asker alone
	};
	const CCase aCases[] = {
		// own rank: the line and the age of the best finish
		{0, "second", false, {"2. second Time: 1 minute(s)  5.43 second(s)", "Finished: 1 day and 1 hour ago"}, {}},
		// another player's: the asker is named after the last line
		{0, "first", true, {"1. first Time: 0 minute(s) 20.00 second(s)", "Finished: 1 hour and 2 mins ago (second)"}, {}},
		// without a time stamp a single line, which gets the suffix; an asker name of 13 or more
		// characters loses the closing parenthesis
		{1, "oldtimer", true, {"3. oldtimer Time: 1 minute(s) 20.00 second(s) (averylongname"}, {}},
		// the database compares names without case
		{0, "FIRST", true, {"1. first Time: 0 minute(s) 20.00 second(s)", "Finished: 1 hour and 2 mins ago (second)"}, {}},
		{0, "nobody", true, {}, {"nobody is not ranked"}},
		// names are cut to 30 bytes before the query
		{0, "abcdefghijklmnopqrstuvwxyz0123456789", true, {}, {"abcdefghijklmnopqrstuvwxyz0123 is not ranked"}},
	};
	for(const CCase &Case : aCases)
	{
		ClearChat();
		m_pScore->ShowRank(Case.m_ClientID, Case.m_pName, Case.m_Search);
		ASSERT_TRUE(WaitIdle());
		EXPECT_EQ(m_pGame->Server().ChatToAll(), Case.m_vAll) << Case.m_pName;
		std::vector<std::string> vAsker;
		for(const CScoreTestServer::CChat &Line : m_pGame->Server().m_vChat)
			if(Line.m_To == Case.m_ClientID)
				vAsker.push_back(Line.m_Text);
		EXPECT_EQ(vAsker, Case.m_vAsker) << Case.m_pName;
		// Many ticks pass between two cases, so the chat delay never refuses a first line.
		for(int i = 0; i < 100; i++)
			m_pGame->Tick();
	}
	EXPECT_TRUE(CLogCapture::Has("SQL", "Showing rank done"));
}

TEST_F(SqlScoreTest, RankWithHiddenScores)
{
	CreateTable();
	AddRow("me", 75.5f, -1);
	MakeStore();
	m_pGame->Join(0, "me");
	g_Config.m_SvHideScore = 1;
	m_pScore->ShowRank(0, "me", false);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(m_pGame->Server().ChatToAll(), (std::vector<std::string>{"Your time: 1 minute(s) 15.50 second(s)"}));
}

TEST_F(SqlScoreTest, RankSecondLineSkipsTheSpamCheck)
{
	CreateTable();
	AddRow("me", 30.0f, 3725);
	MakeStore();
	m_pGame->Join(0, "me");
	g_Config.m_SvSpamprotection = 1;
	g_Config.m_SvChatDelay = 5;
	m_pScore->ShowRank(0, "me", false);
	ASSERT_TRUE(WaitIdle());
	// Both lines reach everybody: the second is not refused by the chat delay the first started.
	EXPECT_EQ(m_pGame->Server().ChatToAll(), (std::vector<std::string>{"1. me Time: 0 minute(s) 30.00 second(s)", "Finished: 1 hour and 2 mins ago"}));
	for(const CScoreTestServer::CChat &Line : m_pGame->Server().m_vChat)
		EXPECT_NE(Line.m_Text, "Muted text:");
}

TEST_F(SqlScoreTest, RankNumbersEachNamesBest)
{
	CreateTable();
	// More names than the database would number in one go without the forced order.
	for(int i = 0; i < 40; i++)
	{
		AddRow("p" + std::to_string(i), 500.0f - i * 10);
		AddRow("p" + std::to_string(i), 900.0f - i * 10);
	}
	MakeStore();
	m_pGame->Join(0, "asker");
	for(int i : {39, 20, 0})
	{
		ClearChat();
		m_pScore->ShowRank(0, ("p" + std::to_string(i)).c_str(), true);
		ASSERT_TRUE(WaitIdle());
		const std::vector<std::string> vAll = m_pGame->Server().ChatToAll();
		ASSERT_FALSE(vAll.empty());
		EXPECT_EQ(vAll[0].substr(0, vAll[0].find(' ')), std::to_string(40 - i) + ".") << vAll[0];
		for(int t = 0; t < 500; t++)
			m_pGame->Tick();
	}
}

TEST_F(SqlScoreTest, TimesByNameAndByStart)
{
	CreateTable();
	// Ages of an hour or more, so that a second passing during the test changes no text.
	AddRow("runner", 61.5f, 7260);
	AddRow("runner", 62.0f, 3725);
	AddRow("runner", 63.0f, 90000);
	AddRow("runner", 64.0f, -1);
	AddRow("other", 5.0f, 3660);
	MakeStore();
	m_pGame->Join(0, "runner");

	// the player's finishes, newest first, from the third: two rows
	m_pScore->ShowTimes(0, "runner", 3);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{
						   "------------ Last Times No 3 - 4 ------------",
						   "1 day and 1 hour ago, 1 min 3.00 sec",
						   "1 min 4.00 sec, don't know how long ago",
						   "----------------------------------------------------",
					   }));
	EXPECT_TRUE(CLogCapture::Has("SQL", "Showing times done"));

	// every finish of the map
	ClearChat();
	m_pScore->ShowTimes(0, 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{
						   "------------ Last Times No 1 - 5 ------------",
						   "other, 1 hour and 1 min ago, 0 m 5.00 s",
						   "runner, 1 hour and 2 mins ago, 1 m 2.00 s",
						   "runner, 2 hours and 1 min ago, 1 m 1.50 s",
						   "runner, 1 day and 1 hour ago, 1 m 3.00 s",
						   "runner, 1 m 4.00 s, don't know when",
						   "----------------------------------------------------",
					   }));

	ClearChat();
	m_pScore->ShowTimes(0, "nobody", 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{"There are no times in the specified range"}));

	// "Showing times done" only when rows were found.
	ClearChat();
	CLogCapture::Clear();
	m_pScore->ShowTimes(0, "runner", 5);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{"There are no times in the specified range"}));
	EXPECT_FALSE(CLogCapture::Has("SQL", "Showing times done"));

	// A start below 1 counts as 1 (the first row); the most negative one does not overflow.
	for(int Start : {0, INT_MIN})
	{
		ClearChat();
		m_pScore->ShowTimes(0, "runner", Start);
		ASSERT_TRUE(WaitIdle());
		const std::vector<std::string> vChat = Chat(0);
		ASSERT_FALSE(vChat.empty()) << Start;
		EXPECT_EQ(vChat[0], "------------ Last Times No 1 - 4 ------------") << Start;
		for(int i = 0; i < 100; i++)
			m_pGame->Tick();
		ClearChat();
		m_pScore->ShowTimes(0, Start);
		ASSERT_TRUE(WaitIdle());
		ASSERT_FALSE(Chat(0).empty()) << Start;
		EXPECT_EQ(Chat(0)[0], "------------ Last Times No 1 - 5 ------------") << Start;
		for(int i = 0; i < 100; i++)
			m_pGame->Tick();
	}
}

TEST_F(SqlScoreTest, TimesCommand)
{
	CreateTable();
	AddRow("runner", 62.0f, 3725);
	AddRow("0", 30.0f, 7260);
	AddRow("runner", 61.5f, 90000);
	MakeStore();
	m_pGame->Join(0, "runner");

	const struct
	{
		const char *m_pLine;
		std::vector<std::string> m_vChat;
	} aCases[] = {
		{"times", {"------------ Last Times No 1 - 3 ------------", "runner, 1 hour and 2 mins ago, 1 m 2.00 s", "0, 2 hours and 1 min ago, 0 m 30.00 s", "runner, 1 day and 1 hour ago, 1 m 1.50 s", "----------------------------------------------------"}},
		{"times 2", {"------------ Last Times No 2 - 3 ------------", "0, 2 hours and 1 min ago, 0 m 30.00 s", "runner, 1 day and 1 hour ago, 1 m 1.50 s", "----------------------------------------------------"}},
		{"times me", {"------------ Last Times No 1 - 2 ------------", "1 hour and 2 mins ago, 1 min 2.00 sec", "1 day and 1 hour ago, 1 min 1.50 sec", "----------------------------------------------------"}},
		{"times me 2", {"------------ Last Times No 2 - 2 ------------", "1 day and 1 hour ago, 1 min 1.50 sec", "----------------------------------------------------"}},
		{"times 0", {"------------ Last Times No 1 - 1 ------------", "2 hours and 1 min ago, 0 min 30.00 sec", "----------------------------------------------------"}},
		{"times \"runner\" 1", {"------------ Last Times No 1 - 2 ------------", "1 hour and 2 mins ago, 1 min 2.00 sec", "1 day and 1 hour ago, 1 min 1.50 sec", "----------------------------------------------------"}},
	};
	for(const auto &Case : aCases)
	{
		ClearChat();
		EXPECT_TRUE(m_pGame->Execute(0, Case.m_pLine).empty()) << Case.m_pLine;
		ASSERT_TRUE(WaitIdle());
		EXPECT_EQ(Chat(0), Case.m_vChat) << Case.m_pLine;
		// a second between two, as a player types them
		for(int i = 0; i < 50; i++)
			m_pGame->Tick();
	}

	ClearChat();
	const std::vector<std::string> vPrinted = m_pGame->Execute(0, "times me 0");
	ASSERT_EQ(vPrinted.size(), 3u);
	EXPECT_NE(vPrinted[0].find("/times needs 0, 1 or 2 parameter. 1. = name, 2. = start number"), std::string::npos);
	EXPECT_NE(vPrinted[1].find("Example: /times, /times me, /times Tovin, /times \"Bram Olek\" 5"), std::string::npos);
	EXPECT_NE(vPrinted[2].find("Bad: /times Bram Olek 5 # Good: /times \"Bram Olek\" 5 "), std::string::npos);
	EXPECT_EQ(m_pScore->NumPendingRequests(), 0);

	// Nothing without sv_use_sql, or from the server itself (no player).
	g_Config.m_SvUseSql = 0;
	EXPECT_TRUE(m_pGame->Execute(0, "times").empty());
	g_Config.m_SvUseSql = 1;
	EXPECT_TRUE(m_pGame->Execute(-1, "times").empty());
	EXPECT_EQ(m_pScore->NumPendingRequests(), 0);
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(Chat(0).empty());
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(SqlScoreTest, DatabaseDown)
{
	// A loopback port nobody listens on.
	g_Config.m_SvSqlPort = 1;
	m_pGame->Game()->m_pController->m_CurrentRecord = 12.5f;
	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: SQL connection failed"));
	bool MysqlError = false;
	for(const std::string &Line : CLogCapture::Messages("SQL"))
		MysqlError = MysqlError || Line.rfind("MySQL Error: ", 0) == 0;
	EXPECT_TRUE(MysqlError);
	EXPECT_FALSE(CLogCapture::Has("SQL", "Tables were created successfully"));
	EXPECT_FLOAT_EQ(m_pGame->Game()->m_pController->m_CurrentRecord, 12.5f);

	// Requests fail alike and answer nothing; the game goes on ticking. The finish is kept:
	// it waits for another try and is in the spool file.
	m_pGame->Join(0, "player");
	CLogCapture::Clear();
	m_pScore->LoadScore(0);
	m_pScore->ShowRank(0, "player", false);
	m_pScore->ShowTop5(nullptr, 0, 1);
	m_pScore->SaveScore(0, 10.0f, nullptr);
	ASSERT_TRUE(WaitForLog("the finish of 'player' on jump-n.run in 10.00 second(s) is kept and sent again"));
	ASSERT_TRUE(WaitFor([&]() { return m_pScore->NumPendingRequests() == 1; }));
	int Failures = 0;
	for(const std::string &Line : CLogCapture::Messages("SQL"))
		Failures += Line == "ERROR: SQL connection failed";
	EXPECT_GE(Failures, 4); // the save's next try may have failed too by now
	EXPECT_TRUE(Chat(0).empty());
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 0);
	EXPECT_TRUE(WaitFor([&]() { return SpooledNames() == std::vector<std::string>{"player"}; }));

	// The next store with the database back sends it, and the requests work again.
	g_Config.m_SvSqlPort = m_Db.m_Port;
	MakeStore();
	m_pScore->ShowTop5(nullptr, 0, 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0), (std::vector<std::string>{"----------- Top 5 -----------", "1. player Time: 0 minute(s) 10.00 second(s)", "-------------------------------"}));
	EXPECT_TRUE(SpooledNames().empty());
}

TEST_F(SqlScoreTest, LoginRefusedAndThePasswordStaysSecret)
{
	str_copy(g_Config.m_SvSqlPw, "Wr0ngSecretPw", sizeof(g_Config.m_SvSqlPw));
	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: SQL connection failed"));
	bool Denied = false;
	for(const std::string &Line : CLogCapture::Messages("SQL"))
		Denied = Denied || (Line.rfind("MySQL Error: ", 0) == 0 && Line.find("Access denied") != std::string::npos);
	EXPECT_TRUE(Denied);

	m_pGame->Join(0, "player");
	m_pScore->ShowRank(0, "player", false);
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(Chat(0).empty());

	// Neither the configured password nor the built-in default ever reaches the log.
	for(const std::string &Line : CLogCapture::Lines())
	{
		EXPECT_EQ(Line.find("Wr0ngSecretPw"), std::string::npos) << Line;
		EXPECT_EQ(Line.find("'vum'"), std::string::npos) << Line;
	}
}

TEST_F(SqlScoreTest, RefusesNamesThatAreNoIdentifiers)
{
	const struct
	{
		const char *m_pDatabase;
		const char *m_pPrefix;
		const char *m_pLine;
	} aCases[] = {
		{"zrtest`; DROP", "record", "ERROR: sv_sql_database must be a name of letters, digits, '_' and '$' only"},
		{"", "record", "ERROR: sv_sql_database must be a name of letters, digits, '_' and '$' only"},
		{"zrtest", "x`(y", "ERROR: sv_sql_prefix must be a name of letters, digits, '_' and '$' only"},
	};
	for(const auto &Case : aCases)
	{
		CLogCapture::Clear();
		str_copy(g_Config.m_SvSqlDatabase, Case.m_pDatabase, sizeof(g_Config.m_SvSqlDatabase));
		str_copy(g_Config.m_SvSqlPrefix, Case.m_pPrefix, sizeof(g_Config.m_SvSqlPrefix));
		MakeStore();
		EXPECT_TRUE(CLogCapture::Has("SQL", Case.m_pLine)) << Case.m_pDatabase << " " << Case.m_pPrefix;
		EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: SQL connection failed"));
		EXPECT_FALSE(CLogCapture::Has("SQL", "SQL connection established"));
	}
}

TEST_F(SqlScoreTest, StatementErrorsAreLogged)
{
	// A table of the map's name that lacks the columns of a request.
	m_Db.Execute("CREATE TABLE `" + Table() + "` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)");
	MakeStore(); // the record query fails
	EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: Tables were NOT created"));

	m_pGame->Join(0, "player");
	const struct
	{
		int m_Request;
		const char *m_pLine;
	} aCases[] = {
		{0, "ERROR: Could not update account"},
		{1, "ERROR: Could not update time"},
		{2, "ERROR: Could not show top5"},
		{3, "ERROR: Could not show rank"},
		{4, "ERROR: Could not show times"},
	};
	for(const auto &Case : aCases)
	{
		CLogCapture::Clear();
		switch(Case.m_Request)
		{
		case 0: m_pScore->LoadScore(0); break;
		case 1: m_pScore->SaveScore(0, 1.0f, nullptr); break;
		case 2: m_pScore->ShowTop5(nullptr, 0, 1); break;
		case 3: m_pScore->ShowRank(0, "player", false); break;
		case 4: m_pScore->ShowTimes(0, 1); break;
		}
		ASSERT_TRUE(WaitIdle());
		EXPECT_TRUE(CLogCapture::Has("SQL", Case.m_pLine)) << Case.m_pLine;
		// the connection is closed after the error as well
		EXPECT_TRUE(CLogCapture::Has("SQL", "SQL connection disconnected")) << Case.m_pLine;
	}
	EXPECT_TRUE(Chat(0).empty());
}

// ---------------------------------------------------------------------------------------------
// The queue and the hand-over

// Holds a write lock on a table from a connection of its own, so that the worker blocks on it.
class CTableLock
{
	std::unique_ptr<sql::Connection> m_pConnection;

public:
	CTableLock(const CSqlTestDatabase &Db, const std::string &Table)
	{
		m_pConnection = Db.Connect();
		std::unique_ptr<sql::Statement> pStmt(m_pConnection->createStatement());
		pStmt->execute("LOCK TABLES `" + Table + "` WRITE");
	}
	void Release()
	{
		if(!m_pConnection)
			return;
		std::unique_ptr<sql::Statement> pStmt(m_pConnection->createStatement());
		pStmt->execute("UNLOCK TABLES");
		m_pConnection.reset();
	}
	~CTableLock() { Release(); }
};

TEST_F(SqlScoreTest, BurstOfSixteenClients)
{
	CreateTable();
	AddRow("someone", 33.0f);
	MakeStore();
	const int NumClients = 16;
	const int PerClient = 5;
	for(int i = 0; i < NumClients; i++)
		m_pGame->Join(i, ("c" + std::to_string(i)).c_str());

	// While the database holds the worker, every call returns at once and the game ticks on.
	CTableLock Lock(m_Db, Table());
	for(int r = 0; r < PerClient; r++)
		for(int i = 0; i < NumClients; i++)
			m_pScore->ShowTop5(nullptr, i, 1);
	for(int t = 0; t < 50; t++)
		m_pGame->Tick();
	EXPECT_LE(m_pScore->NumPendingRequests(), CSqlScore::MAX_QUEUED_REQUESTS + 1);
	EXPECT_GE(m_pScore->NumPendingRequests(), CSqlScore::MAX_QUEUED_REQUESTS);
	Lock.Release();
	ASSERT_TRUE(WaitIdle(30000));

	// Every request was answered or refused, none lost.
	int Answered = 0, Refused = 0;
	for(int i = 0; i < NumClients; i++)
	{
		int ClientAnswers = 0, ClientRefusals = 0;
		for(const std::string &Line : Chat(i))
		{
			ClientAnswers += Line == "----------- Top 5 -----------";
			ClientRefusals += Line == "The record database is busy, please try again in a moment.";
		}
		EXPECT_EQ(ClientAnswers + ClientRefusals, PerClient) << "client " << i;
		Answered += ClientAnswers;
		Refused += ClientRefusals;
	}
	EXPECT_GE(Refused, NumClients * PerClient - CSqlScore::MAX_QUEUED_REQUESTS - 1);
	EXPECT_GE(Answered, CSqlScore::MAX_QUEUED_REQUESTS);
	int RefusalLogs = 0;
	for(const std::string &Line : CLogCapture::Messages("SQL"))
		RefusalLogs += Line.find("requests are waiting for the database, top5 request of client") != std::string::npos;
	EXPECT_EQ(RefusalLogs, Refused);
}

TEST_F(SqlScoreTest, RepliesForALeftClientAreDropped)
{
	CreateTable();
	AddRow("stayer", 30.0f);
	AddRow("leaver", 31.0f);
	MakeStore();
	m_pGame->Join(0, "stayer");
	m_pGame->Join(1, "leaver");
	m_pScore->LoadScore(0);
	m_pScore->LoadScore(1);
	ASSERT_TRUE(WaitIdle());

	{
		CTableLock Lock(m_Db, Table());
		m_pScore->ShowTop5(nullptr, 1, 1);
		m_pScore->ShowTimes(1, 1);
		m_pScore->ShowRank(1, "leaver", false);
		m_pScore->ShowTop5(nullptr, 0, 1);
		// The client leaves and somebody else takes its slot and enters.
		m_pGame->Leave(1);
		m_pGame->Join(1, "newcomer");
		m_pScore->PlayerData(1)->Reset();
		m_pScore->LoadScore(1);
	}
	ClearChat(); // the game's own leave line; answers arrive only with the next tick
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(m_pGame->Server().ChatToAll().empty()); // the rank lines of the leaver
	EXPECT_TRUE(m_pGame->Server().ChatTo(1).empty());
	EXPECT_EQ(Chat(0).size(), 4u); // the other client's top five arrives
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(1)->m_BestTime, 0); // the newcomer has no time

	// A client that left with nobody taking its slot gets nothing either.
	ClearChat();
	{
		CTableLock Lock(m_Db, Table());
		m_pScore->ShowTop5(nullptr, 0, 1);
		m_pGame->Leave(0);
	}
	ClearChat();
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(m_pGame->Server().m_vChat.empty());
}

TEST_F(SqlScoreTest, ReplacedStoreDeliversNothingAndFinishesItsSaves)
{
	MakeStore();
	m_pGame->Join(0, "saver");
	m_pScore->ShowTop5(nullptr, 0, 1);
	for(int i = 0; i < 3; i++)
		m_pScore->SaveScore(0, 10.0f + i, nullptr);
	// The next map's store: the old one waits for its requests, the saves above all, and its
	// answers are not delivered.
	MakeStore();
	EXPECT_EQ(m_Db.Column("SELECT COUNT(*) FROM `" + Table() + "`"), (std::vector<std::string>{"3"}));
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(Chat(0).empty()); // the old store's top five is not delivered
}

TEST_F(SqlScoreTest, SettingsAreTakenWhenTheRequestIsMade)
{
	MakeStore();
	m_pGame->Join(0, "saver");
	const std::string Changed = CSqlTestDatabase::UniquePrefix();
	m_vExtraTables.push_back(Changed + "_jump_n_run_race");
	{
		CTableLock Lock(m_Db, Table());
		m_pScore->SaveScore(0, 10.0f, nullptr);
		// A change while the request waits applies to the next request only.
		str_copy(g_Config.m_SvSqlPrefix, Changed.c_str(), sizeof(g_Config.m_SvSqlPrefix));
		m_pScore->SaveScore(0, 11.0f, nullptr);
	}
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(m_Db.Column("SELECT Time FROM `" + Table() + "`"), (std::vector<std::string>{"10"}));
	// The second went to the table of the new prefix, which is made for it.
	EXPECT_EQ(m_Db.Column("SELECT Time FROM `" + Changed + "_jump_n_run_race`"), (std::vector<std::string>{"11"}));
}

// ---------------------------------------------------------------------------------------------
// A database that fails: through a relay inside the test (tcp_relay.h), so that the shared
// test database itself never stops. Each case checks that nothing the game does waits on the
// database longer than a bound, and that every finish is a row exactly once afterwards.

class SqlScoreFailingDatabase : public SqlScoreTest
{
protected:
	CTcpRelay m_Relay;

	void SetUp() override
	{
		SqlScoreTest::SetUp();
		ASSERT_TRUE(m_Relay.Start(m_Db.m_Port));
		g_Config.m_SvSqlPort = m_Relay.Port();
	}

	// Runs a step of the game thread that must end within the deadline; false when it did
	// not (it is then waited for all the same, so the test can go on cleaning up).
	static bool EndsInTime(const std::function<void()> &Step, int TimeoutMs = 10000)
	{
		std::future<void> Done = std::async(std::launch::async, Step);
		const bool InTime = Done.wait_for(std::chrono::milliseconds(TimeoutMs)) == std::future_status::ready;
		Done.wait();
		return InTime;
	}

	std::vector<std::string> Rows()
	{
		return m_Db.Column("SELECT CONCAT(Name, ' ', Time) FROM `" + Table() + "` ORDER BY Time");
	}
	bool WaitForRows(const std::vector<std::string> &vExpected, int TimeoutMs = 30000)
	{
		auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
		while(std::chrono::steady_clock::now() < Deadline)
		{
			if(m_pScore)
				m_pGame->Tick();
			try
			{
				if(Rows() == vExpected)
					return true;
			}
			catch(sql::SQLException &)
			{
				// the table is not there yet
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return false;
	}
};

TEST_F(SqlScoreFailingDatabase, ASilentDatabaseHoldsNeitherTheMapStartNorTheRelease)
{
	// A server that takes the connection and never says a word.
	m_Relay.SetMode(CTcpRelay::MODE_SILENT);
	ASSERT_TRUE(EndsInTime([&]() { MakeStore(); })) << "the map start waited for the database";
	m_pGame->Join(0, "patient");
	m_pScore->SaveScore(0, 31.5f, nullptr);
	// the set-up and the save each give up on the connection after its time-out
	ASSERT_TRUE(WaitForLog("the finish of 'patient' on jump-n.run in 31.50 second(s) is kept and sent again", 30000));
	EXPECT_TRUE(WaitFor([&]() { return SpooledNames() == std::vector<std::string>{"patient"}; }));
	ASSERT_TRUE(EndsInTime([&]() { DestroyStore(); })) << "the store's release waited for the database";

	// The database answers at last: the next start sends the finish.
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	MakeStore();
	EXPECT_TRUE(WaitForRows({"patient 31.5"}));
	ASSERT_TRUE(WaitIdle());
	EXPECT_TRUE(SpooledNames().empty());
}

TEST_F(SqlScoreFailingDatabase, AFrozenDatabaseHoldsTheMapChangeOnlyBriefly)
{
	MakeStore();
	m_pGame->Join(0, "frozen");
	m_Relay.SetMode(CTcpRelay::MODE_FREEZE);
	m_pScore->SaveScore(0, 12.25f, nullptr);
	// answers that are queued behind it: the next map does not wait for them
	for(int c = 1; c < 14; c++)
	{
		m_pGame->Join(c, ("asker" + std::to_string(c)).c_str());
		for(int i = 0; i < CSqlScore::READ_BURST; i++)
			m_pScore->ShowTop5(nullptr, c, 1);
	}
	// the worker waits inside a database call
	ASSERT_TRUE(WaitFor([&]() { return m_Relay.NumHeld() > 0; }));
	CLogCapture::Clear();
	ASSERT_TRUE(EndsInTime([&]() { DestroyStore(); })) << "the map change waited for the database";
	EXPECT_TRUE(CLogCapture::Has("SQL", "64 request(s) for answers dropped: the map changes or the server stops"));
	EXPECT_EQ(SpooledNames(), (std::vector<std::string>{"frozen"}));

	// The database goes on; the finish the frozen thread sent may arrive as well as the one of
	// the spool file: it is one row.
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	MakeStore();
	EXPECT_TRUE(WaitForRows({"frozen 12.25"}));
	ASSERT_TRUE(WaitIdle(30000));
	EXPECT_TRUE(WaitFor([]() { return CSqlWorker::NumLeftBehind() == 0; }, 30000));
	EXPECT_EQ(Rows(), (std::vector<std::string>{"frozen 12.25"}));
	EXPECT_FALSE(CLogCapture::Has("SQL", "Showing top5 done")); // the dropped answers never ran
}

TEST_F(SqlScoreFailingDatabase, DownAtTheMapStartAndMidGameNothingIsLost)
{
	// Down when the map starts: the table cannot be made then.
	m_Relay.SetMode(CTcpRelay::MODE_DOWN);
	MakeStore();
	EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: SQL connection failed"));
	const char *apNames[] = {"first", "second", "third"};
	for(int i = 0; i < 3; i++)
	{
		m_pGame->Join(i, apNames[i]);
		m_pScore->SaveScore(i, 10.0f + i, nullptr);
	}
	ASSERT_TRUE(WaitFor([&]() { return SpooledNames().size() == 3; }));

	// Back: the table is made when the saves are tried again, and each is a row once.
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	EXPECT_TRUE(WaitForRows({"first 10", "second 11", "third 12"}));
	ASSERT_TRUE(WaitIdle(30000));
	EXPECT_TRUE(SpooledNames().empty());

	// Down again in the middle of the map, and back.
	m_Relay.SetMode(CTcpRelay::MODE_DOWN);
	m_pScore->SaveScore(0, 9.0f, nullptr);
	ASSERT_TRUE(WaitFor([&]() { return SpooledNames().size() == 1; }));
	m_Relay.SetMode(CTcpRelay::MODE_FORWARD);
	EXPECT_TRUE(WaitForRows({"first 9", "first 10", "second 11", "third 12"}));
}

TEST_F(SqlScoreFailingDatabase, ASaveWhoseAnswerWasLostIsOneRow)
{
	MakeStore();
	m_pGame->Join(0, "unanswered");
	// The row is written, the client never hears so and sends it again after its time-out.
	m_Relay.LoseAnswerAfter("unanswered");
	m_pScore->SaveScore(0, 20.5f, nullptr);
	ASSERT_TRUE(WaitForLog("the finish of 'unanswered' on jump-n.run in 20.50 second(s) is kept and sent again", 30000));
	EXPECT_TRUE(m_Relay.AnswerLost());
	ASSERT_TRUE(WaitIdle(30000));
	EXPECT_EQ(Rows(), (std::vector<std::string>{"unanswered 20.5"}));
}

// A finish the database refuses every time is given up, and the log names it.
TEST_F(SqlScoreTest, ASaveThatIsRefusedForGoodIsNamedInTheLog)
{
	MakeStore();
	m_Db.Execute("CREATE TRIGGER `" + m_Prefix + "_refuse` BEFORE INSERT ON `" + Table() + "` FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
	m_pGame->Join(0, "refused");
	m_pScore->SaveScore(0, 44.25f, nullptr);
	ASSERT_TRUE(WaitIdle(30000));
	EXPECT_TRUE(CLogCapture::Has("SQL", "ERROR: the finish of 'refused' on jump-n.run in 44.25 second(s) could not be saved after 3 tries and is given up"));
	EXPECT_TRUE(SpooledNames().empty());
}

// One player who asks and asks, and another who finishes meanwhile: the finish is a row, and a
// player who asks at the pace of a human is never refused.
TEST_F(SqlScoreTest, AFloodOfQuestionsNeverCostsAFinish)
{
	MakeStore();
	for(int c = 0; c < SCORE_MAX_CLIENTS; c++)
		m_pGame->Join(c, ("c" + std::to_string(c)).c_str());
	{
		CTableLock Lock(m_Db, Table());
		for(int i = 0; i < 100; i++)
			m_pScore->ShowTop5(nullptr, 0, 1);
		for(int c = 2; c < SCORE_MAX_CLIENTS; c++)
			for(int i = 0; i < CSqlScore::READ_BURST; i++)
				m_pScore->ShowTop5(nullptr, c, 1);
		m_pScore->SaveScore(1, 33.5f, nullptr);
	}
	ASSERT_TRUE(WaitIdle(30000));
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(Name, ' ', Time) FROM `" + Table() + "`"), (std::vector<std::string>{"c1 33.5"}));
	int Answered = 0, Refused = 0;
	for(const std::string &Line : Chat(0))
	{
		Answered += Line == "----------- Top 5 -----------";
		Refused += Line == "The record database is busy, please try again in a moment.";
	}
	EXPECT_EQ(Answered, CSqlScore::READ_BURST);
	EXPECT_EQ(Refused, 100 - CSqlScore::READ_BURST);
	const std::vector<std::string> vLog = CLogCapture::Messages("SQL");
	EXPECT_EQ(std::count_if(vLog.begin(), vLog.end(), [](const std::string &Line) { return Line.rfind("client 0 asks the database faster", 0) == 0; }), 1);

	// One question a second, for a minute: all answered.
	ClearChat();
	for(int i = 0; i < 60; i++)
	{
		for(int t = 0; t < 50; t++)
			m_pGame->Tick();
		m_pScore->ShowRank(5, "c1", true);
	}
	ASSERT_TRUE(WaitIdle(30000));
	for(const CScoreTestServer::CChat &Line : m_pGame->Server().m_vChat)
		EXPECT_NE(Line.m_Text, "The record database is busy, please try again in a moment.");
}

// A stand-in database server that speaks the start of the MySQL protocol: its greeting (with
// TLS offered or not) and, after the client's answer, a request for the clear-text login
// method. It keeps every byte it gets.
class CFakeSqlServer
{
	int m_Listener = -1;
	std::thread m_Thread;
	std::mutex m_Mutex;
	std::string m_Received;
	std::atomic<int> m_NumConnections{0};

	static void SendPacket(int Fd, int Sequence, const std::string &Payload)
	{
		std::string Packet;
		Packet.push_back((char)(Payload.size() & 0xff));
		Packet.push_back((char)((Payload.size() >> 8) & 0xff));
		Packet.push_back((char)((Payload.size() >> 16) & 0xff));
		Packet.push_back((char)Sequence);
		Packet += Payload;
		send(Fd, Packet.data(), Packet.size(), MSG_NOSIGNAL);
	}
	std::string ReadPacket(int Fd)
	{
		std::string Got;
		char aBuf[4096];
		pollfd Poll = {Fd, POLLIN, 0};
		// a packet comes at once or not at all
		while(poll(&Poll, 1, Got.empty() ? 3000 : 100) > 0)
		{
			const ssize_t n = recv(Fd, aBuf, sizeof(aBuf), 0);
			if(n <= 0)
				break;
			Got.append(aBuf, (size_t)n);
		}
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_Received += Got;
		return Got;
	}

public:
	bool m_OfferTls = false;
	int m_Port = 0;

	bool Start()
	{
		m_Listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Addr = {};
		Addr.sin_family = AF_INET;
		Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if(bind(m_Listener, (sockaddr *)&Addr, sizeof(Addr)) != 0 || listen(m_Listener, 8) != 0)
			return false;
		socklen_t Size = sizeof(Addr);
		getsockname(m_Listener, (sockaddr *)&Addr, &Size);
		m_Port = ntohs(Addr.sin_port);
		m_Thread = std::thread([this]() {
			while(true)
			{
				const int Fd = accept(m_Listener, nullptr, nullptr);
				if(Fd < 0)
					return;
				m_NumConnections++;
				// protocol 10, a version, connection id, the first 8 bytes of the scramble,
				// capabilities, character set, status, the rest of the scramble, the method
				unsigned Caps = 0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000 | 0x200000;
				if(m_OfferTls)
					Caps |= 0x800;
				std::string Greeting = std::string("\x0a") + "8.0.99-fake" + std::string("\0\x01\0\0\0", 5) + "abcdefgh" + std::string("\0", 1);
				Greeting += (char)(Caps & 0xff);
				Greeting += (char)((Caps >> 8) & 0xff);
				Greeting += (char)45;
				Greeting += std::string("\x02\0", 2);
				Greeting += (char)((Caps >> 16) & 0xff);
				Greeting += (char)((Caps >> 24) & 0xff);
				Greeting += (char)21;
				Greeting += std::string(10, '\0');
				Greeting += "ijklmnopqrst" + std::string("\0", 1) + "mysql_native_password" + std::string("\0", 1);
				SendPacket(Fd, 0, Greeting);
				const std::string Answer = ReadPacket(Fd);
				if(!Answer.empty() && !m_OfferTls)
				{
					SendPacket(Fd, 2, std::string("\xfe") + "mysql_clear_password" + std::string("\0", 1) + "abcdefghijklmnopqrst" + std::string("\0", 1));
					ReadPacket(Fd);
				}
				close(Fd);
			}
		});
		return true;
	}
	~CFakeSqlServer()
	{
		if(m_Listener >= 0)
			shutdown(m_Listener, SHUT_RDWR);
		if(m_Thread.joinable())
			m_Thread.join();
		if(m_Listener >= 0)
			close(m_Listener);
	}
	std::string Received()
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		return m_Received;
	}
	int NumConnections() const { return m_NumConnections.load(); }
};

TEST_F(SqlScoreTest, TheLoginNeverGoesOutInClearText)
{
	const std::string Secret = "Pl41nT3xtSecret";
	str_copy(g_Config.m_SvSqlPw, Secret.c_str(), sizeof(g_Config.m_SvSqlPw));
	str_copy(g_Config.m_SvSqlUser, "fakeuser", sizeof(g_Config.m_SvSqlUser));
	for(bool Tls : {false, true})
	{
		CFakeSqlServer Fake;
		Fake.m_OfferTls = Tls;
		ASSERT_TRUE(Fake.Start());
		g_Config.m_SvSqlPort = Fake.m_Port;
		CLogCapture::Clear();
		MakeStore();
		ASSERT_TRUE(WaitForLog("ERROR: SQL connection failed")) << "TLS " << Tls;
		DestroyStore();
		const std::string Received = Fake.Received();
		EXPECT_GE(Fake.NumConnections(), 1);
		EXPECT_EQ(Received.find(Secret), std::string::npos) << "the password went out, TLS " << Tls;
		if(Tls)
		{
			// The first answer asks for TLS (32 bytes with the TLS flag) and holds no login.
			ASSERT_GE(Received.size(), 36u);
			EXPECT_EQ((unsigned char)Received[0], 32);
			EXPECT_TRUE((unsigned char)Received[5] & 0x08) << "no TLS asked for";
			EXPECT_EQ(Received.substr(0, 36).find("fakeuser"), std::string::npos);
		}
		else
		{
			// It logged in with a method that hides the password, and refused the other.
			EXPECT_NE(Received.find("fakeuser"), std::string::npos);
			bool Refused = false;
			for(const std::string &Line : CLogCapture::Messages("SQL"))
				Refused = Refused || (Line.rfind("MySQL Error: ", 0) == 0 && Line.find("mysql_clear_password") == std::string::npos && Line.find("restricted_auth") != std::string::npos);
			EXPECT_TRUE(Refused);
		}
	}
}

TEST_F(SqlScoreTest, NamesKeepEveryCharacterAndStayApart)
{
	MakeStore();
	const char aFlags[] = "\xf0\x9f\x8f\x81\xf0\x9f\x8f\x81\xf0\x9f\x8f\x81"; // three chequered flags
	const char aRedFlags[] = "\xf0\x9f\x9a\xa9\xf0\x9f\x9a\xa9\xf0\x9f\x9a\xa9"; // three red flags
	const struct
	{
		const char *m_pName; // as the server holds it
		const char *m_pStored;
		float m_Time;
	} aPlayers[] = {
		{aFlags, aFlags, 30.0f},
		{aRedFlags, aRedFlags, 31.0f},
		{"RaceRunner", "RaceRunner", 32.0f},
		{"racerunner", "racerunner", 33.0f},
		// cut by the server inside its last character (15 bytes): it ends before that one
		{"abcdefghijklmn\xc3", "abcdefghijklmn", 34.0f},
	};
	for(int i = 0; i < 5; i++)
	{
		m_pGame->Join(i, aPlayers[i].m_pName);
		m_pScore->SaveScore(i, aPlayers[i].m_Time, nullptr);
	}
	ASSERT_TRUE(WaitIdle());
	std::vector<std::string> vStored;
	for(const auto &Player : aPlayers)
		vStored.push_back(Player.m_pStored);
	EXPECT_EQ(m_Db.Column("SELECT Name FROM `" + Table() + "` ORDER BY Time"), vStored);

	// Each gets his own time back, none inherits another's.
	for(int i = 0; i < 5; i++)
	{
		m_pScore->PlayerData(i)->Reset();
		m_pScore->LoadScore(i);
	}
	ASSERT_TRUE(WaitIdle());
	for(int i = 0; i < 5; i++)
		EXPECT_FLOAT_EQ(m_pScore->PlayerData(i)->m_BestTime, aPlayers[i].m_Time) << aPlayers[i].m_pStored;

	// The top five lists them apart; a rank search still ignores case, an exact name first.
	m_pScore->ShowTop5(nullptr, 0, 1);
	ASSERT_TRUE(WaitIdle());
	EXPECT_EQ(Chat(0).size(), 7u);
	const struct
	{
		const char *m_pSearch;
		const char *m_pLine;
	} aSearches[] = {
		{"racerunner", "4. racerunner Time: 0 minute(s) 33.00 second(s)"},
		{"RaceRunner", "3. RaceRunner Time: 0 minute(s) 32.00 second(s)"},
		{"RACERUNNER", "3. RaceRunner Time: 0 minute(s) 32.00 second(s)"},
		{aRedFlags, "2. \xf0\x9f\x9a\xa9\xf0\x9f\x9a\xa9\xf0\x9f\x9a\xa9 Time: 0 minute(s) 31.00 second(s)"},
	};
	for(const auto &Search : aSearches)
	{
		for(int t = 0; t < 100; t++)
			m_pGame->Tick();
		ClearChat();
		m_pScore->ShowRank(0, Search.m_pSearch, true);
		ASSERT_TRUE(WaitIdle());
		const std::vector<std::string> vAll = m_pGame->Server().ChatToAll();
		ASSERT_FALSE(vAll.empty()) << Search.m_pSearch;
		EXPECT_EQ(vAll[0], Search.m_pLine);
	}
	EXPECT_FALSE(CLogCapture::Has("SQL", "ERROR: Could not show rank"));
}

TEST_F(SqlScoreTest, AnOldUtf8TableIsConvertedAtTheNextMapStart)
{
	// The table of an older server: three bytes per character at most, case ignored.
	const std::string Cps = CheckpointColumns();
	m_Db.Execute("CREATE TABLE `" + Table() + "` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, Time FLOAT DEFAULT 0" + Cps + ", KEY Name (Name)) CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci");
	AddRow("RaceRunner", 10.0f);
	AddRow("racerunner", 20.0f);
	MakeStore();
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(character_set_name, ' ', collation_name) FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = '" + Table() + "' AND column_name = 'Name'"),
		(std::vector<std::string>{"utf8mb4 utf8mb4_bin"}));
	EXPECT_EQ(m_Db.Column("SELECT CONCAT(Name, ' ', Time) FROM `" + Table() + "` ORDER BY Time"), (std::vector<std::string>{"RaceRunner 10", "racerunner 20"}));

	m_pGame->Join(0, "racerunner");
	m_pGame->Join(1, "\xf0\x9f\x8f\x81");
	m_pScore->LoadScore(0);
	m_pScore->SaveScore(1, 15.0f, nullptr);
	ASSERT_TRUE(WaitIdle());
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 20.0f); // not RaceRunner's 10
	EXPECT_EQ(m_Db.Column("SELECT Name FROM `" + Table() + "` WHERE Time = 15"), (std::vector<std::string>{"\xf0\x9f\x8f\x81"}));
}

TEST_F(SqlScoreTest, LongMapNamesGetTablesOfTheirOwn)
{
	// Two maps whose names differ only after the 63rd byte.
	const std::string Common(70, 'm');
	std::vector<std::string> vTables;
	for(const char *pEnd : {"1", "2"})
	{
		str_copy(g_Config.m_SvMap, (Common + pEnd).c_str(), sizeof(g_Config.m_SvMap));
		MakeStore();
		vTables.push_back(m_pScore->TableName());
		m_vExtraTables.push_back(m_pScore->TableName());
		m_pGame->Join(0, "mapper");
		m_pScore->SaveScore(0, *pEnd == '1' ? 11.0f : 22.0f, nullptr);
		ASSERT_TRUE(WaitIdle());
		m_pGame->Leave(0);
	}
	ASSERT_NE(vTables[0], vTables[1]);
	EXPECT_EQ(m_Db.Column("SELECT Time FROM `" + vTables[0] + "`"), (std::vector<std::string>{"11"}));
	EXPECT_EQ(m_Db.Column("SELECT Time FROM `" + vTables[1] + "`"), (std::vector<std::string>{"22"}));
}

TEST_F(SqlScoreTest, ALateLoadAnswerKeepsTheNewerBest)
{
	CreateTable();
	AddRow("runner", 8.66f);
	AddRow("returner", 30.5f);
	MakeStore();
	m_pGame->Join(0, "runner");
	m_pGame->Join(1, "returner");
	CPlayer *pReturner = m_pGame->Game()->m_apPlayers[1];
	{
		CTableLock Lock(m_Db, Table());
		m_pScore->LoadScore(0);
		m_pScore->LoadScore(1);
		// As the game does on entering with no time known yet, and on a first finish.
		pReturner->m_Score = -9999;
		m_pScore->PlayerData(0)->m_BestTime = 5.0f;
		m_pScore->PlayerData(0)->m_aBestCpTime[0] = 1.0f;
	}
	ASSERT_TRUE(WaitIdle());
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_BestTime, 5.0f);
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(0)->m_aBestCpTime[0], 1.0f);
	// the scoreboard shows the loaded time once it is there
	EXPECT_FLOAT_EQ(m_pScore->PlayerData(1)->m_BestTime, 30.5f);
	EXPECT_EQ(pReturner->m_Score, -30);
}

} // namespace
