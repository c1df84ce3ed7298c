/* The text-file score store: the record file's format, reading it, the list order, the name
 * search, the top five and rank answers, and the safe rewrite of the file. */
// Test labels: threads (the record file is rewritten on a thread of its own)
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/score/file_score.h>

#include <support/base_log_capture.h>
#include <support/score_test_game.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Collects what a command prints.
class CCollectResult : public IConsole::IResult
{
public:
	struct CLine
	{
		int m_Level;
		std::string m_From;
		std::string m_Text;
	};
	std::vector<CLine> m_vLines;

	int GetInteger(unsigned) override { return 0; }
	float GetFloat(unsigned) override { return 0; }
	const char *GetString(unsigned) override { return ""; }
	void Print(int Level, const char *pFrom, const char *pStr) override { m_vLines.push_back({Level, pFrom, pStr}); }
	int GetVictim() override { return -1; }

	std::vector<std::string> Texts() const
	{
		std::vector<std::string> vTexts;
		for(const CLine &Line : m_vLines)
			vTexts.push_back(Line.m_Text);
		return vTexts;
	}
};

const char gs_aTop5Head[] = "----------- Top 5 -----------";
const char gs_aTop5Foot[] = "------------------------------";

class FileScoreTest : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::string m_PrevCwd;
	std::unique_ptr<CScoreTestGame> m_pGame;
	float m_aNoCps[NUM_CHECKPOINTS] = {0};

	void SetUp() override
	{
		ASSERT_TRUE(m_Dir.Valid());
		char aCwd[1024];
		m_PrevCwd = fs_getcwd(aCwd, sizeof(aCwd)) ? aCwd : "";
		ASSERT_EQ(fs_chdir(m_Dir.Path().c_str()), 0);
		m_pGame = std::make_unique<CScoreTestGame>();
		SetMap("race");
	}
	void TearDown() override
	{
		CloseStore();
		m_pGame.reset();
		if(!m_PrevCwd.empty())
		{
			EXPECT_EQ(fs_chdir(m_PrevCwd.c_str()), 0);
		}
	}

	static void SetMap(const char *pMap) { str_copy(g_Config.m_SvMap, pMap, sizeof(g_Config.m_SvMap)); }
	CGameContext *Game() { return m_pGame->Game(); }
	CFileScore *Store() { return static_cast<CFileScore *>(Game()->m_pScore); }
	CFileScore *OpenStore()
	{
		CloseStore();
		Game()->m_pScore = new CFileScore(Game());
		return Store();
	}
	// Releasing the store waits for every rewrite it started.
	void CloseStore()
	{
		delete Game()->m_pScore;
		Game()->m_pScore = nullptr;
	}
	std::string RecordFile() const { return m_Dir.Join("records/race_record.dtb"); }
	void WriteRecordFile(const std::string &Text)
	{
		std::filesystem::create_directories(m_Dir.Join("records"));
		std::ofstream(RecordFile(), std::ios::binary) << Text;
	}
	std::vector<std::string> Names()
	{
		std::vector<std::string> vNames;
		for(int Rank = 1;; Rank++)
		{
			CCollectResult Result;
			Store()->ShowTop5(&Result, 0, Rank);
			if(Result.m_vLines.size() <= 2)
				break;
			std::string Line = Result.m_vLines[1].m_Text;
			size_t Start = Line.find(". ") + 2;
			vNames.push_back(Line.substr(Start, Line.find(" Time: ") - Start));
		}
		return vNames;
	}
	void Save(int ClientID, const char *pName, float Time, const float *pCps = nullptr)
	{
		m_pGame->Server().SetClient(ClientID, pName, true);
		Store()->UpdatePlayer(ClientID, Time, pCps ? pCps : m_aNoCps);
	}
};

TEST_F(FileScoreTest, RecordFileFormat)
{
	OpenStore();
	float aCps[NUM_CHECKPOINTS] = {0};
	aCps[0] = 1.5f;
	aCps[1] = 12.345678f;
	aCps[24] = 1234567.0f;
	Save(0, "slow", 1234.5678f);
	Save(1, "fast", 65.4321f, aCps);
	Save(2, "zero", 0.0f);
	CloseStore();

	std::string Cps = "1.5 12.3457 ";
	for(int i = 2; i < 24; i++)
		Cps += "0 ";
	Cps += "1.23457e+06 \n";
	std::string NoCps;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		NoCps += "0 ";
	NoCps += "\n";
	EXPECT_EQ(ReadTextFile(RecordFile()), "zero\n0\n" + NoCps + "fast\n65.4321\n" + Cps + "slow\n1234.57\n" + NoCps);
	// the rewrite leaves no temporary file behind
	EXPECT_FALSE(std::filesystem::exists(RecordFile() + ".tmp"));

	// without checkpoint saving: two lines per record
	std::filesystem::remove(RecordFile());
	g_Config.m_SvCheckpointSave = 0;
	OpenStore();
	Save(0, "slow", 1234.5f);
	Save(1, "fast", 65.4321f, aCps);
	CloseStore();
	EXPECT_EQ(ReadTextFile(RecordFile()), "fast\n65.4321\nslow\n1234.5\n");
}

TEST_F(FileScoreTest, EmptyScoreFolderWritesNextToTheServer)
{
	g_Config.m_SvScoreFolder[0] = 0;
	OpenStore();
	EXPECT_STREQ(Store()->SaveFile(), "race_record.dtb");
	Save(0, "me", 10.0f);
	CloseStore();
	EXPECT_EQ(ReadTextFile(m_Dir.Join("race_record.dtb")).substr(0, 6), "me\n10\n");
}

TEST_F(FileScoreTest, ReadingTheFile)
{
	// 25 checkpoints: runs of spaces count as one, a tab does not separate, pieces after the
	// 25th are ignored
	std::string Cps = "1  2 3\t4 ";
	for(int i = 4; i < 25; i++)
		Cps += std::to_string(i + 1) + " ";
	Cps += "99 98\n";
	WriteRecordFile(
		"bravo\n20.5\n" + Cps +
		"\n" // an empty name line is skipped
		"alpha\n10.25\n0 0 0\n"
		"carol\r\n10.25\n\n" // the carriage return stays in the name
		"bravo\n30\n\n" // the same name twice: both stay
		"last\n"); // a name with nothing after it has no time: damage
	OpenStore();
	// equal times: the one read later goes first
	EXPECT_EQ(Names(), (std::vector<std::string>{"carol\r", "alpha", "bravo", "bravo"}));

	int Pos = 0;
	CFileScore::CPlayerScore *pBravo = Store()->SearchName("bravo", &Pos, false);
	ASSERT_NE(pBravo, nullptr);
	EXPECT_EQ(Pos, 3); // the better one
	EXPECT_EQ(pBravo->m_Score, 20.5f);
	EXPECT_EQ(pBravo->m_aCpTime[0], 1.0f);
	EXPECT_EQ(pBravo->m_aCpTime[1], 2.0f);
	EXPECT_EQ(pBravo->m_aCpTime[2], 3.0f); // "3\t4" reads as 3
	EXPECT_EQ(pBravo->m_aCpTime[3], 5.0f);
	EXPECT_EQ(pBravo->m_aCpTime[23], 25.0f);
	EXPECT_EQ(pBravo->m_aCpTime[24], 99.0f); // the 25th piece; "98" is one too many
	// the map record is the best time of the file
	EXPECT_EQ(Game()->m_pController->m_CurrentRecord, 10.25f);
}

TEST_F(FileScoreTest, LastNameWithoutLineFeedIsDropped)
{
	WriteRecordFile("alpha\n12\n0\nomega");
	OpenStore();
	EXPECT_EQ(Names(), (std::vector<std::string>{"alpha"}));
	EXPECT_EQ(Game()->m_pController->m_CurrentRecord, 12.0f);
}

TEST_F(FileScoreTest, FileOfTheOtherCheckpointSettingIsMisread)
{
	WriteRecordFile("alpha\n12\n1 2 3 \nbeta\n13\n4 5 6 \n");
	g_Config.m_SvCheckpointSave = 0;
	OpenStore();
	// checkpoint lines become names and names times, line by line: "1 2 3 " gets the time
	// "beta" (no number, skipped) and "13" the time "4 5 6 ", which reads as 4
	EXPECT_EQ(Names(), (std::vector<std::string>{"13", "alpha"}));
	EXPECT_EQ(Store()->SearchName("alpha", nullptr, false)->m_Score, 12.0f);
	EXPECT_EQ(Store()->SearchName("13", nullptr, false)->m_Score, 4.0f);
}

TEST_F(FileScoreTest, DamagedRecordsAreSkippedAndLogged)
{
	std::string NoCps;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		NoCps += "0 ";
	NoCps += "\n";
	auto Record = [&](const std::string &Name, const std::string &Time) { return Name + "\n" + Time + "\n" + NoCps; };
	const std::string Zero("\0", 1);

	// Each damaged record comes between two sound ones: it must neither take their place nor
	// shift their lines.
	const struct
	{
		const char *m_pWhat;
		std::string m_Record;
	} aCases[] = {
		{"negative time", Record("neg", "-5")},
		{"zero time", Record("zero", "0")},
		{"no number", Record("text", "fast")},
		{"nan", Record("nan", "nan")},
		{"infinite", Record("inf", "inf")},
		{"huge", Record("huge", "1e30")},
		{"name of a zero byte", Record(Zero + "ghost", "7")},
		{"name starting with a zero byte", Record(Zero, "8")},
	};
	for(const auto &Case : aCases)
	{
		CloseStore();
		CLogCapture::Clear();
		Game()->m_pController->m_CurrentRecord = 0;
		WriteRecordFile(Record("before", "20") + Case.m_Record + Record("after", "30"));
		OpenStore();
		EXPECT_EQ(Names(), (std::vector<std::string>{"before", "after"})) << Case.m_pWhat;
		EXPECT_EQ(Game()->m_pController->m_CurrentRecord, 20.0f) << Case.m_pWhat;
		ASSERT_NE(Store()->SearchName("after", nullptr, false), nullptr) << Case.m_pWhat;
		EXPECT_EQ(Store()->SearchName("after", nullptr, false)->m_Score, 30.0f) << Case.m_pWhat;
		EXPECT_TRUE(CLogCapture::Has("score", "skipped the damaged record at line 4 of 'records/race_record.dtb': " + std::string(Case.m_Record[0] ? "the time is no number of seconds above 0" : "the name is empty")))
			<< Case.m_pWhat;
	}

	// A name goes up to a zero byte; damaged checkpoint times count as none.
	CloseStore();
	WriteRecordFile("ab" + Zero + "cd\n15\nnan -3 inf 1e30 4 \n");
	OpenStore();
	EXPECT_EQ(Names(), (std::vector<std::string>{"ab"}));
	const CFileScore::CPlayerScore *pAb = Store()->SearchName("ab", nullptr, false);
	ASSERT_NE(pAb, nullptr);
	EXPECT_EQ(std::vector<float>(pAb->m_aCpTime, pAb->m_aCpTime + 5), (std::vector<float>{0, 0, 0, 0, 4}));

	// The next rewrite leaves the damage out, so every record keeps its lines.
	Save(0, "new", 40);
	CloseStore();
	EXPECT_EQ(ReadTextFile(RecordFile()), "ab\n15\n0 0 0 0 4 " + NoCps.substr(10) + Record("new", "40"));
}

TEST_F(FileScoreTest, MissingFileGivesAnEmptyList)
{
	Game()->m_pController->m_CurrentRecord = 77;
	OpenStore();
	EXPECT_TRUE(Names().empty());
	EXPECT_EQ(Game()->m_pController->m_CurrentRecord, 77.0f);
	EXPECT_TRUE(std::filesystem::is_directory(m_Dir.Join("records")));
}

TEST_F(FileScoreTest, LoadScoreFillsTheClientsRecord)
{
	WriteRecordFile("alpha\n12.5\n1 2 3 \nbeta\n15\n4 5 6 \n");
	OpenStore();
	m_pGame->Server().SetClient(3, "beta", true);
	m_pGame->Server().SetClient(4, "gamma", true);
	Store()->PlayerData(3)->m_CurrentTime = 99;
	Store()->LoadScore(3);
	Store()->LoadScore(4);
	EXPECT_EQ(Store()->PlayerData(3)->m_BestTime, 15.0f);
	EXPECT_EQ(Store()->PlayerData(3)->m_aBestCpTime[1], 5.0f);
	EXPECT_EQ(Store()->PlayerData(3)->m_CurrentTime, 99.0f); // not touched
	EXPECT_EQ(Store()->PlayerData(4)->m_BestTime, 0.0f);
}

TEST_F(FileScoreTest, ListOrderOnUpdates)
{
	OpenStore();
	Save(0, "a", 10);
	Save(1, "b", 20);
	Save(2, "c", 30);
	// a new name with an equal time goes before
	Save(3, "d", 20);
	EXPECT_EQ(Names(), (std::vector<std::string>{"a", "d", "b", "c"}));
	// an improved name moves behind those with an equal time
	Save(2, "c", 10);
	EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "d", "b"}));
	// the last time given for a name is kept, even a worse one
	Save(0, "a", 40);
	EXPECT_EQ(Names(), (std::vector<std::string>{"c", "d", "b", "a"}));
	EXPECT_EQ(Store()->SearchName("a", nullptr, false)->m_Score, 40.0f);
}

TEST_F(FileScoreTest, NothingIsSavedWhileCheated)
{
	OpenStore();
	m_pGame->Server().SetClient(0, "cheater", true);
	Game()->Console()->m_HasCheated = true;
	Store()->SaveScore(0, 12.0f, nullptr); // the character is not even looked at
	Game()->Console()->m_HasCheated = false;
	EXPECT_TRUE(Names().empty());
	CloseStore();
	EXPECT_FALSE(std::filesystem::exists(RecordFile()));
}

TEST_F(FileScoreTest, SearchName)
{
	OpenStore();
	Save(0, "xabcx", 10);
	Save(1, "ABC", 20);
	Save(2, "other", 30);
	struct CCase
	{
		const char *m_pName;
		bool m_Partial;
		const char *m_pFound; // null: none
		int m_Pos;
	};
	const CCase aCases[] = {
		{"ABC", true, "ABC", 2}, // the exact match wins over the earlier partial one
		{"ab", true, nullptr, -1}, // in both: several
		{"xab", true, "xabcx", 1}, // one partial match
		{"zz", true, nullptr, 0},
		{"abc", false, nullptr, 2}, // exact only: the position of the last match is left
		{"other", false, "other", 3},
		{"OTHER", true, "other", 3},
	};
	for(const CCase &Case : aCases)
	{
		int Pos = 0;
		CFileScore::CPlayerScore *pFound = Store()->SearchName(Case.m_pName, &Pos, Case.m_Partial);
		if(Case.m_pFound)
		{
			ASSERT_NE(pFound, nullptr) << Case.m_pName;
			EXPECT_STREQ(pFound->m_aName, Case.m_pFound);
		}
		else
			EXPECT_EQ(pFound, nullptr) << Case.m_pName;
		EXPECT_EQ(Pos, Case.m_Pos) << Case.m_pName;
	}
}

TEST_F(FileScoreTest, ShowRankTexts)
{
	OpenStore();
	Save(0, "xabcx", 65.4321f);
	Save(1, "ABC", 59.996f);
	m_pGame->Server().SetClient(5, "nobody", true);
	CScoreTestServer &Server = m_pGame->Server();

	// own rank: to everybody
	Store()->ShowRank(0, "", false);
	ASSERT_EQ(Server.ChatToAll().size(), 1u);
	EXPECT_EQ(Server.ChatToAll()[0], "2. xabcx Time: 1 minute(s)  5.43 second(s)");
	EXPECT_EQ(Server.m_vChat.back().m_ClientID, -1);
	Server.m_vChat.clear();

	// searches: to the asking client only
	struct CCase
	{
		const char *m_pSearch;
		const char *m_pAnswer;
	};
	const CCase aCases[] = {
		{"ABC", "1. ABC Time: 0 minute(s) 60.00 second(s)"},
		{"ab", "Several players were found."},
		{"xab", "2. xabcx Time: 1 minute(s)  5.43 second(s)"},
		{"zz", "zz is not ranked"},
	};
	for(const CCase &Case : aCases)
	{
		Server.m_vChat.clear();
		Store()->ShowRank(5, Case.m_pSearch, true);
		ASSERT_EQ(Server.m_vChat.size(), 1u) << Case.m_pSearch;
		EXPECT_EQ(Server.m_vChat[0].m_To, 5);
		EXPECT_EQ(Server.m_vChat[0].m_Text, Case.m_pAnswer);
	}

	// own rank without a record
	Server.m_vChat.clear();
	Store()->ShowRank(5, "", false);
	ASSERT_EQ(Server.m_vChat.size(), 1u);
	EXPECT_EQ(Server.m_vChat[0].m_To, 5);
	EXPECT_EQ(Server.m_vChat[0].m_Text, "nobody is not ranked");

	// hidden scores show the time only
	g_Config.m_SvHideScore = 1;
	Server.m_vChat.clear();
	Store()->ShowRank(1, "", false);
	ASSERT_EQ(Server.m_vChat.size(), 1u);
	EXPECT_EQ(Server.m_vChat[0].m_Text, "Your time: 0 minute(s) 60.00 second(s)");
}

TEST_F(FileScoreTest, TopFive)
{
	OpenStore();
	for(int i = 0; i < 7; i++)
	{
		char aName[16];
		str_format(aName, sizeof(aName), "p%d", i + 1);
		Save(i, aName, 10.0f * (i + 1) + 0.5f);
	}

	CCollectResult Result;
	Store()->ShowTop5(&Result, 0, 1);
	ASSERT_EQ(Result.m_vLines.size(), 7u);
	EXPECT_EQ(Result.m_vLines[0].m_Text, gs_aTop5Head);
	EXPECT_EQ(Result.m_vLines[1].m_Text, "1. p1 Time: 0 minute(s) 10.50 second(s)");
	EXPECT_EQ(Result.m_vLines[5].m_Text, "5. p5 Time: 0 minute(s) 50.50 second(s)");
	EXPECT_EQ(Result.m_vLines[6].m_Text, gs_aTop5Foot);
	for(const CCollectResult::CLine &Line : Result.m_vLines)
	{
		EXPECT_EQ(Line.m_Level, 0);
		EXPECT_EQ(Line.m_From, "top5");
	}

	struct CCase
	{
		int m_Start;
		std::vector<std::string> m_vTexts;
	};
	const CCase aCases[] = {
		{6, {gs_aTop5Head, "6. p6 Time: 1 minute(s)  0.50 second(s)", "7. p7 Time: 1 minute(s) 10.50 second(s)", gs_aTop5Foot}},
		{7, {gs_aTop5Head, "7. p7 Time: 1 minute(s) 10.50 second(s)", gs_aTop5Foot}},
		{8, {gs_aTop5Head, gs_aTop5Foot}},
		// a start from the player's command outside the list reads nothing outside it: below
		// 1 it counts as 1, and huge ranks do not wrap around
		{0, {gs_aTop5Head, "1. p1 Time: 0 minute(s) 10.50 second(s)", "2. p2 Time: 0 minute(s) 20.50 second(s)", "3. p3 Time: 0 minute(s) 30.50 second(s)", "4. p4 Time: 0 minute(s) 40.50 second(s)", "5. p5 Time: 0 minute(s) 50.50 second(s)", gs_aTop5Foot}},
		{INT_MIN, {gs_aTop5Head, "1. p1 Time: 0 minute(s) 10.50 second(s)", "2. p2 Time: 0 minute(s) 20.50 second(s)", "3. p3 Time: 0 minute(s) 30.50 second(s)", "4. p4 Time: 0 minute(s) 40.50 second(s)", "5. p5 Time: 0 minute(s) 50.50 second(s)", gs_aTop5Foot}},
		{INT_MAX, {gs_aTop5Head, gs_aTop5Foot}},
		{INT_MAX - 2, {gs_aTop5Head, gs_aTop5Foot}},
	};
	for(const CCase &Case : aCases)
	{
		CCollectResult Range;
		Store()->ShowTop5(&Range, 0, Case.m_Start);
		EXPECT_EQ(Range.Texts(), Case.m_vTexts) << Case.m_Start;
	}
}

TEST_F(FileScoreTest, RecordsAreReadBackByTheNextStore)
{
	OpenStore();
	float aCps[NUM_CHECKPOINTS] = {0};
	aCps[3] = 4.5f;
	Save(0, "keeper", 33.25f, aCps);
	Save(1, "second", 40.0f);
	OpenStore(); // drains the first one, then reads what it wrote
	EXPECT_EQ(Names(), (std::vector<std::string>{"keeper", "second"}));
	EXPECT_EQ(Store()->SearchName("keeper", nullptr, false)->m_aCpTime[3], 4.5f);
	EXPECT_EQ(Game()->m_pController->m_CurrentRecord, 33.25f);
}

TEST_F(FileScoreTest, MapsInSubFoldersKeepTheirRecords)
{
	SetMap("club/long/race");
	OpenStore();
	EXPECT_STREQ(Store()->SaveFile(), "records/club/long/race_record.dtb");
	Save(0, "deep", 21.0f);
	OpenStore();
	EXPECT_EQ(Names(), (std::vector<std::string>{"deep"}));
	EXPECT_TRUE(std::filesystem::exists(m_Dir.Join("records/club/long/race_record.dtb")));

	// the path stays the one of the map the store was made for
	SetMap("other");
	Save(1, "late", 22.0f);
	CloseStore();
	EXPECT_FALSE(std::filesystem::exists(m_Dir.Join("records/other_record.dtb")));
	EXPECT_NE(ReadTextFile(m_Dir.Join("records/club/long/race_record.dtb")).find("late\n22\n"), std::string::npos);
}

TEST_F(FileScoreTest, FailedRewriteKeepsTheOldFile)
{
	WriteRecordFile("old\n10\n0 \n");
	OpenStore();
	// a directory in the way of the temporary file: the rewrite cannot even start
	std::filesystem::create_directories(RecordFile() + ".tmp");
	Save(0, "new", 5.0f);
	EXPECT_EQ(Names(), (std::vector<std::string>{"new", "old"})); // the list is right
	CloseStore();
	EXPECT_EQ(ReadTextFile(RecordFile()), "old\n10\n0 \n");
}

TEST_F(FileScoreTest, ReleaseWaitsForEveryRewrite)
{
	// a large list takes a while to write (1 ms pause every 50 records); several rewrites
	// queue behind each other
	std::string Text;
	for(int i = 0; i < 20000; i++)
		Text += "player" + std::to_string(i) + "\n" + std::to_string(100 + i) + "\n0 \n";
	WriteRecordFile(Text);
	OpenStore();
	for(int i = 0; i < 4; i++)
		Save(i, ("fresh" + std::to_string(i)).c_str(), 1.0f + i);
	CloseStore();
	// right after the release the file is complete and holds every change
	std::string Written = ReadTextFile(RecordFile());
	EXPECT_EQ(Written.substr(0, 8), "fresh0\n1");
	EXPECT_NE(Written.find("fresh3\n4\n"), std::string::npos);
	EXPECT_NE(Written.find("player19999\n20099\n"), std::string::npos);
	EXPECT_FALSE(std::filesystem::exists(RecordFile() + ".tmp"));
}

TEST_F(FileScoreTest, RewriteUsesTheSettingOfTheRequest)
{
	// the save thread writes checkpoint lines by the setting at the moment the save was asked
	// for, not by whatever it is when the thread gets to it
	for(int Round = 0; Round < 20; Round++)
	{
		g_Config.m_SvCheckpointSave = 1;
		OpenStore();
		Save(0, "me", 10.0f + Round);
		g_Config.m_SvCheckpointSave = 0;
		CloseStore();
		std::string Written = ReadTextFile(RecordFile());
		ASSERT_EQ(std::count(Written.begin(), Written.end(), '\n'), 3) << "round " << Round << ": " << Written;
	}
}

// The order after a record's time changed is the order a stable sort of the whole list gives,
// wherever the record stands and wherever it goes, equal times included.
TEST(FileScoreOrder, MovingARecordGivesTheOrderOfAFullSort)
{
	auto Check = [](const std::vector<float> &vTimes, int Index, float NewTime) {
		sorted_array<CFileScore::CPlayerScore> List;
		std::vector<CFileScore::CPlayerScore> vExpected;
		for(size_t i = 0; i < vTimes.size(); i++)
		{
			// the list as the store builds it: each record added in order of rank
			CFileScore::CPlayerScore Record(("r" + std::to_string(i)).c_str(), vTimes[i], nullptr);
			List.add(Record);
		}
		for(int i = 0; i < List.size(); i++)
			vExpected.push_back(List[i]);
		List[Index].m_Score = NewTime;
		vExpected[Index].m_Score = NewTime;
		std::stable_sort(vExpected.begin(), vExpected.end());
		CFileScore::MoveIntoPlace(List, Index);
		std::string Got, Want;
		for(int i = 0; i < List.size(); i++)
		{
			Got += std::string(List[i].m_aName) + " ";
			Want += std::string(vExpected[i].m_aName) + " ";
		}
		return Got == Want;
	};

	// Every list of up to six records with times from three values, every record, every new
	// time before, between, on and after them.
	const float aValues[] = {1, 2, 3};
	const float aNewTimes[] = {0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f};
	for(int Length = 1; Length <= 6; Length++)
	{
		int NumLists = 1;
		for(int i = 0; i < Length; i++)
			NumLists *= 3;
		for(int Code = 0; Code < NumLists; Code++)
		{
			std::vector<float> vTimes;
			for(int i = 0, c = Code; i < Length; i++, c /= 3)
				vTimes.push_back(aValues[c % 3]);
			std::sort(vTimes.begin(), vTimes.end());
			for(int Index = 0; Index < Length; Index++)
				for(float NewTime : aNewTimes)
					ASSERT_TRUE(Check(vTimes, Index, NewTime)) << "length " << Length << " list " << Code << " index " << Index << " to " << NewTime;
		}
	}

	// A list of the size that froze the game, moved to its ends, into its middle and onto
	// runs of equal times.
	std::vector<float> vBig;
	for(int i = 0; i < 150000; i++)
		vBig.push_back(1.0f + (i / 3) * 0.01f); // runs of three equal times
	const struct
	{
		int m_Index;
		float m_NewTime;
	} aMoves[] = {
		{149999, 0.5f}, // last to first
		{0, 5000.0f}, // first to last
		{100000, vBig[20001]}, // up onto a run of equal times
		{20001, vBig[100000]}, // down onto one
		{75000, vBig[75000]}, // unchanged
		{75000, vBig[75000] + 0.001f}, // a little worse, staying in place
	};
	for(const auto &Move : aMoves)
		EXPECT_TRUE(Check(vBig, Move.m_Index, Move.m_NewTime)) << Move.m_Index << " to " << Move.m_NewTime;
}

// A rewrite that is stuck on its file (here a pipe nobody reads from) holds up neither a
// finish nor a player who enters: the game changes the list while the old one is written.
TEST_F(FileScoreTest, ARewriteDoesNotHoldTheGame)
{
	std::string Text;
	for(int i = 0; i < 5000; i++)
		Text += "player" + std::to_string(i) + "\n" + std::to_string(100 + i) + "\n0 \n";
	WriteRecordFile(Text);
	OpenStore();
	const std::string Temp = RecordFile() + ".tmp";
	ASSERT_EQ(mkfifo(Temp.c_str(), 0600), 0);
	const int Reader = open(Temp.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(Reader, 0);

	// The first finish's rewrite starts writing (far more than the pipe holds) and then waits
	// for room until the end of the test.
	Save(0, "first", 1.0f);
	auto Writing = [&]() {
		int Held = 0;
		return ioctl(Reader, FIONREAD, &Held) == 0 && Held > 0;
	};
	auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while(!Writing() && std::chrono::steady_clock::now() < Deadline)
		std::this_thread::yield();
	if(!Writing())
	{
		close(Reader);
		FAIL() << "the rewrite did not start";
	}

	// Meanwhile the game goes on: another finish and a player entering.
	std::promise<void> Done;
	std::future<void> Finished = Done.get_future();
	std::thread Game([&]() {
		Save(1, "second", 2.0f);
		m_pGame->Server().SetClient(2, "player7", true);
		Store()->LoadScore(2);
		Done.set_value();
	});
	const bool NotHeld = Finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;

	// Let the stuck rewrite end (into the pipe: it cannot replace the record file).
	char aBuf[65536];
	while(Finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready || std::filesystem::exists(Temp))
	{
		if(read(Reader, aBuf, sizeof(aBuf)) <= 0)
			std::this_thread::yield();
	}
	Game.join();
	close(Reader);
	EXPECT_TRUE(NotHeld) << "the finish waited for the rewrite";
	EXPECT_EQ(Store()->PlayerData(2)->m_BestTime, 107.0f);

	// The rewrite after it holds both finishes.
	CloseStore();
	const std::string Written = ReadTextFile(RecordFile());
	EXPECT_EQ(Written.substr(0, 21), "first\n1\n0 0 0 0 0 0 0");
	EXPECT_NE(Written.find("second\n2\n"), std::string::npos);
	EXPECT_NE(Written.find("player4999\n5099\n"), std::string::npos);
}

// A finish while the record file cannot be written (a full disk: the temporary file leads to
// /dev/full) is logged with its name and time, stays in the list, and is in the file once a
// rewrite succeeds, at the latest when the store is released.
TEST_F(FileScoreTest, AFinishOnAFullDiskIsLoggedKeptAndWrittenLater)
{
	WriteRecordFile("old\n10\n0 \n");
	OpenStore();
	const std::string Temp = RecordFile() + ".tmp";
	auto DiskFull = [&]() { std::filesystem::create_symlink("/dev/full", Temp); };
	const std::string Logged = "ERROR: could not write the record file 'records/race_record.dtb' (No space left on device); "
							   "the finish of 'runner' in 12.500 second(s) is kept in memory and written with the next save";
	auto WaitLogged = [&](const std::string &Line) {
		auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while(!CLogCapture::Has("score", Line) && std::chrono::steady_clock::now() < Deadline)
			std::this_thread::yield();
		return CLogCapture::Has("score", Line);
	};

	DiskFull();
	Save(0, "runner", 12.5f);
	ASSERT_TRUE(WaitLogged(Logged));
	// the game still has it, the file is as before
	EXPECT_EQ(Names(), (std::vector<std::string>{"old", "runner"}));
	EXPECT_EQ(ReadTextFile(RecordFile()), "old\n10\n0 \n");

	// Space is back: the store's release writes what the file lacks.
	std::filesystem::remove(Temp);
	CloseStore();
	EXPECT_NE(ReadTextFile(RecordFile()).find("runner\n12.5\n"), std::string::npos);
	OpenStore();
	EXPECT_EQ(Names(), (std::vector<std::string>{"old", "runner"}));

	// Still full when the store goes: the last line names what the file lacks.
	DiskFull();
	Save(1, "late", 50.0f);
	ASSERT_TRUE(WaitLogged("ERROR: could not write the record file 'records/race_record.dtb' (No space left on device); "
						   "the finish of 'late' in 50.000 second(s) is kept in memory and written with the next save"));
	DiskFull(); // the failed rewrite removed its temporary file
	CloseStore();
	EXPECT_TRUE(CLogCapture::Has("score", "ERROR: the record file 'records/race_record.dtb' could not be written: the finish of 'late' in 50.000 second(s) is not in it"));
	std::filesystem::remove(Temp);
	EXPECT_EQ(ReadTextFile(RecordFile()).find("late"), std::string::npos);
}

TEST_F(FileScoreTest, TheTemporaryFileOfAKilledRewriteIsRemoved)
{
	WriteRecordFile("keep\n10\n0 \n");
	WriteTextFile(RecordFile() + ".tmp", "keep\n10\n0 \nhalf");
	OpenStore();
	EXPECT_FALSE(std::filesystem::exists(RecordFile() + ".tmp"));
	EXPECT_EQ(Names(), (std::vector<std::string>{"keep"}));
}

} // namespace
