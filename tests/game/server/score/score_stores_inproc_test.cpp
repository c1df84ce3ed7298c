/* One suite for both score stores, run by the real game under the server engine with real
 * clients: the text-file store as gamesrv has it, and the SQL store as gamesrv_sql has it with
 * sv_use_sql 1 against the test MariaDB. Both get the same finishes and the same commands;
 * where the two stores answer differently by design (the SQL store keeps every finish, says
 * how long ago it was and looks names up as the database compares them), each expectation is
 * given per store. */
#include <game/server/score/sql_score.h>

#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>
#include <game/server/score.h>
#include <game/server/score/file_score.h>

#include <support/game_server_fixture.h>
#include <support/sql_test_database.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
enum
{
	STORE_FILE,
	STORE_SQL,
};

class ScoreStores : public CGameServerFixture, public ::testing::WithParamInterface<int>
{
protected:
	CSqlTestDatabase m_Db;
	std::string m_Prefix;

	bool Sql() const { return GetParam() == STORE_SQL; }

	void SetUp() override
	{
		if(Sql())
		{
			std::string Error;
			ASSERT_TRUE(m_Db.Load(&Error)) << Error;
			m_Prefix = CSqlTestDatabase::UniquePrefix();
		}
	}

	void TearDown() override
	{
		CGameServerFixture::TearDown();
		if(Sql() && m_Db.m_Port)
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
		g_SqlScoreHooks = {nullptr, nullptr, nullptr};
		SetConfigSqlBuild(false);
	}

	std::string Table() const { return m_Prefix + "_inproc_race"; }

	// gamesrv for the file store, gamesrv_sql with sv_use_sql 1 for the SQL store.
	bool StartStore(std::vector<std::string> vCommands = {})
	{
		SetConfigSqlBuild(Sql());
		if(Sql())
		{
			InstallSqlScoreHooks();
			std::vector<std::string> vSql = m_Db.SettingLines();
			vSql.push_back("sv_sql_prefix " + m_Prefix);
			vSql.push_back("sv_use_sql 1");
			vCommands.insert(vCommands.begin(), vSql.begin(), vSql.end());
		}
		else
		{
			g_SqlScoreHooks = {nullptr, nullptr, nullptr};
		}
		// The answers to everybody carry the asker's spam check; these tests ask often.
		vCommands.push_back("sv_spamprotection 0");
		vCommands.push_back("sv_chat_threshold 10000");
		if(!Start(vCommands))
			return false;
		bool Right = false;
		m_Game.Run([&](CGameContext *pGame) {
			Right = Sql() ? dynamic_cast<CSqlScore *>(pGame->Score()) != nullptr : dynamic_cast<CFileScore *>(pGame->Score()) != nullptr;
		});
		EXPECT_TRUE(Right) << "the game made the other store";
		return Right;
	}

	// Until the store has no work left (the SQL store's requests ran and reached the game).
	bool Settle()
	{
		return WaitGame([](CGameContext *pGame) {
			CSqlScore *pSql = dynamic_cast<CSqlScore *>(pGame->Score());
			return !pSql || (pSql->NumPendingRequests() == 0 && pSql->NumWaitingReplies() == 0);
		});
	}

	// A finish of the client's living character with these checkpoint times.
	void Finish(int ClientID, float Time, float Cp1 = 0, float Cp25 = 0)
	{
		ASSERT_TRUE(WaitGame([ClientID](CGameContext *pGame) { return pGame->GetPlayerChar(ClientID) != nullptr; })) << "no character";
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pGame) {
			CCharacter *pChr = pGame->GetPlayerChar(ClientID);
			for(float &Cp : pChr->m_CpCurrent)
				Cp = 0;
			pChr->m_CpCurrent[0] = Cp1;
			pChr->m_CpCurrent[NUM_CHECKPOINTS - 1] = Cp25;
			pGame->Score()->SaveScore(ClientID, Time, pChr);
		}));
		ASSERT_TRUE(Settle());
	}

	CClientScoreData Data(int ClientID)
	{
		CClientScoreData Copy;
		m_Game.Run([&](CGameContext *pGame) { Copy = *pGame->Score()->PlayerData(ClientID); });
		return Copy;
	}

	// The chat lines a command ("/...") brings the asking client: the answer, which ends with a
	// line that holds Last, comes between two markers (ChatCommand), so what was on its way
	// before (join lines of others) is not part of it. The second marker goes out once the
	// store has no work left: the SQL store answers from its own thread, later.
	std::vector<std::string> Ask(CTestClient *pClient, const char *pCommand, const std::string &Last)
	{
		EXPECT_TRUE(Settle());
		return ChatCommand(pClient, pCommand + 1, [&]() {
			EXPECT_TRUE(WaitForChat(pClient, Last, nullptr, 10000)) << pCommand << ": no line with '" << Last << "'";
			EXPECT_TRUE(Settle());
		});
	}

	std::string TimeLine(int Rank, const char *pName, const char *pMinutesSeconds)
	{
		return std::to_string(Rank) + ". " + pName + " Time: " + pMinutesSeconds;
	}
};

TEST_P(ScoreStores, SaveThenLoadWithCheckpoints)
{
	ASSERT_TRUE(StartStore());
	CTestClient *pRunner = Join("runner");
	ASSERT_TRUE(pRunner);
	Finish(0, 65.4321f, 3.5f, 60.25f);

	// The same name comes back: its best time and checkpoint times are loaded on entering.
	pRunner->Disconnect();
	m_vpClients.clear();
	ASSERT_TRUE(WaitGame([](CGameContext *pGame) { return pGame->m_apPlayers[0] == nullptr; }));
	ASSERT_TRUE(Join("runner"));
	ASSERT_TRUE(WaitGame([](CGameContext *pGame) { return pGame->Score()->PlayerData(0)->m_BestTime > 0; }));
	const CClientScoreData Loaded = Data(0);
	// The SQL store keeps two decimals, the file store six digits.
	EXPECT_NEAR(Loaded.m_BestTime, 65.4321f, Sql() ? 0.005f : 0.0001f);
	EXPECT_FLOAT_EQ(Loaded.m_aBestCpTime[0], 3.5f);
	EXPECT_FLOAT_EQ(Loaded.m_aBestCpTime[NUM_CHECKPOINTS - 1], 60.25f);

	// Somebody without a finish has nothing.
	ASSERT_TRUE(Join("newbie"));
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Data(1).m_BestTime, 0);
}

TEST_P(ScoreStores, TopFive)
{
	ASSERT_TRUE(StartStore());
	const char *apNames[] = {"n1", "n2", "n3", "n4", "n5", "n6", "n7"};
	for(int i = 0; i < 7; i++)
	{
		ASSERT_TRUE(Join(apNames[i]));
		Finish(i, 10.0f + i * 30);
	}
	CTestClient *pAsker = m_vpClients[0].get();

	const char *pHeader = "----------- Top 5 -----------";
	const std::string Footer = Sql() ? std::string(31, '-') : std::string(30, '-');
	std::vector<std::string> vLines = Ask(pAsker, "/top5", Footer);
	std::vector<std::string> vExpected = {pHeader, TimeLine(1, "n1", "0 minute(s) 10.00 second(s)"), TimeLine(2, "n2", "0 minute(s) 40.00 second(s)"),
		TimeLine(3, "n3", "1 minute(s) 10.00 second(s)"), TimeLine(4, "n4", "1 minute(s) 40.00 second(s)"), TimeLine(5, "n5", "2 minute(s) 10.00 second(s)"), Footer};
	EXPECT_EQ(vLines, vExpected);

	vLines = Ask(pAsker, "/top5 6", Footer);
	vExpected = {pHeader, TimeLine(6, "n6", "2 minute(s) 40.00 second(s)"), TimeLine(7, "n7", "3 minute(s) 10.00 second(s)"), Footer};
	EXPECT_EQ(vLines, vExpected);

	// A better finish of n7 moves it up; a worse one of n1 changes nothing (each name's best).
	Finish(6, 5.0f);
	if(Sql())
		Finish(0, 500.0f);
	vLines = Ask(pAsker, "/top5", Footer);
	ASSERT_GE(vLines.size(), 3u);
	// The SQL store shows the seconds without padding, the file store in a field of five.
	EXPECT_EQ(vLines[1], Sql() ? "1. n7 Time: 0 minute(s) 5.00 second(s)" : "1. n7 Time: 0 minute(s)  5.00 second(s)");
	EXPECT_EQ(vLines[2], TimeLine(2, "n1", "0 minute(s) 10.00 second(s)"));
}

TEST_P(ScoreStores, RankWithAndWithoutSearch)
{
	ASSERT_TRUE(StartStore());
	ASSERT_TRUE(Join("alice"));
	ASSERT_TRUE(Join("bob"));
	Finish(0, 20.0f);
	Finish(1, 65.4321f);
	CTestClient *pBob = m_vpClients[1].get();
	CTestClient *pAlice = m_vpClients[0].get();

	// Own rank: to everybody (the SQL store adds how long ago the best finish was).
	const std::string Own = "2. bob Time: 1 minute(s)  5.43 second(s)";
	std::vector<std::string> vLines = Ask(pBob, "/rank", Sql() ? "Finished: " : Own);
	ASSERT_FALSE(vLines.empty());
	EXPECT_EQ(vLines[0], Own);
	if(Sql())
	{
		ASSERT_EQ(vLines.size(), 2u);
		EXPECT_EQ(vLines[1].substr(0, 10), "Finished: ");
		EXPECT_NE(vLines[1].find(" ago"), std::string::npos);
	}
	else
	{
		EXPECT_EQ(vLines.size(), 1u);
	}
	EXPECT_TRUE(WaitForChat(pAlice, Own, nullptr, 10000)); // everybody sees it

	// Another player's rank: the file store tells only the asker; the SQL store tells everybody
	// and names the asker.
	ClearMessages(*pAlice);
	const std::string Other = "1. alice Time: 0 minute(s) 20.00 second(s)";
	vLines = Ask(pBob, "/rank alice", Sql() ? "(bob)" : Other);
	ASSERT_FALSE(vLines.empty());
	EXPECT_EQ(vLines[0], Other);
	if(Sql())
	{
		EXPECT_TRUE(WaitForChat(pAlice, Other, nullptr, 10000));
		EXPECT_TRUE(HasChat(*pAlice, " ago (bob)"));
	}
	else
	{
		ASSERT_TRUE(Sync());
		EXPECT_FALSE(HasChat(*pAlice, Other));
	}

	// Nobody of that name.
	vLines = Ask(pBob, "/rank carol", "carol is not ranked");
	EXPECT_EQ(vLines, (std::vector<std::string>{"carol is not ranked"}));
}

TEST_P(ScoreStores, PartialNames)
{
	ASSERT_TRUE(StartStore());
	ASSERT_TRUE(Join("xabcx"));
	ASSERT_TRUE(Join("ABC"));
	Finish(0, 30.0f);
	Finish(1, 40.0f);
	CTestClient *pAsker = m_vpClients[0].get();

	const struct
	{
		const char *m_pSearch;
		const char *m_pFile; // the file store: exact match first, else one partial match
		const char *m_pSql; // the SQL store: the database's comparison, no partial match
	} aCases[] = {
		{"ABC", "2. ABC Time: 0 minute(s) 40.00 second(s)", "2. ABC Time: 0 minute(s) 40.00 second(s)"},
		{"ab", "Several players were found.", "ab is not ranked"},
		{"xab", "1. xabcx Time: 0 minute(s) 30.00 second(s)", "xab is not ranked"},
		{"abc", "Several players were found.", "2. ABC Time: 0 minute(s) 40.00 second(s)"},
		{"zz", "zz is not ranked", "zz is not ranked"},
	};
	for(const auto &Case : aCases)
	{
		const char *pExpected = Sql() ? Case.m_pSql : Case.m_pFile;
		const std::string Command = std::string("/rank ") + Case.m_pSearch;
		const std::vector<std::string> vLines = Ask(pAsker, Command.c_str(), pExpected);
		ASSERT_FALSE(vLines.empty()) << Command;
		EXPECT_EQ(vLines[0], pExpected) << Command;
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreStores, ::testing::Values(STORE_FILE, STORE_SQL),
	[](const ::testing::TestParamInfo<int> &Info) { return Info.param == STORE_SQL ? std::string("Sql") : std::string("File"); });

} // namespace
