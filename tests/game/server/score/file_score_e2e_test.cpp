/* End-to-end: the real gamesrv with its record file. A scripted client races a built map and
 * gets its time, the file keeps it across a restart, a kill in the middle of a rewrite leaves
 * every earlier record in the file, and a finish while the disk is full reaches the file once
 * there is room again. */
#include <base/system.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/game_client_view.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace
{

const char gs_aRecordPath[] = "records/e2e_record.dtb";


class FileScoreE2E : public CServerProgramTest
{
protected:
	const char *MapName() const override { return "e2e"; }
	// A corridor: spawn, start line, finish line, each a full column so that walking right
	// crosses them.
	std::unique_ptr<CMapBuilder> BuildMap() const override
	{
		auto pBuilder = std::make_unique<CMapBuilder>(30, 8);
		pBuilder->FillBorder(TILE_SOLID);
		for(int x = 0; x < 30; x++)
			pBuilder->SetGame(x, 6, TILE_SOLID);
		pBuilder->SetGame(3, 5, ENTITY_OFFSET + 1);
		for(int y = 1; y < 6; y++)
		{
			pBuilder->SetGame(6, y, TILE_BEGIN);
			pBuilder->SetGame(16, y, TILE_END);
		}
		return pBuilder;
	}

	std::string RecordFile() const { return m_Dir.Join(gs_aRecordPath); }

	// Walks right through the start line to the finish line; the announced time in seconds,
	// or 0 when no finish came.
	float RunToTheFinish(CTestClient &Client, const char *pName)
	{
		CNetObj_PlayerInput Input;
		mem_zero(&Input, sizeof(Input));
		Input.m_Direction = 1;
		Input.m_TargetX = 100;
		const std::string Announced = std::string(pName) + " finished in: 0 minute(s) ";
		CChatLine Finish;
		bool Finished = false;
		int Acked = -1;
		PumpUntil(
			{&Client}, [&]() {
				// the input goes with the acknowledgement of each new snapshot
				if(Client.LastSnapTick() != Acked)
				{
					Acked = Client.LastSnapTick();
					Client.SendInputData(Acked, Acked + 2, (const int *)&Input, sizeof(Input) / 4, sizeof(Input));
				}
				for(const CChatLine &Line : ChatLines(Client))
				{
					if(Line.m_Text.find(Announced) == 0)
					{
						Finish = Line;
						Finished = true;
					}
				}
				return Finished;
			},
			10000);
		if(!Finished)
			return 0;
		EXPECT_EQ(Finish.m_ClientID, -1); // from the server
		float Seconds = 0;
		EXPECT_EQ(sscanf(Finish.m_Text.c_str() + Announced.size(), "%f second(s)", &Seconds), 1) << Finish.m_Text;
		return Seconds;
	}
};

TEST_F(FileScoreE2E, RaceFinishIsAnnouncedStoredAndRankedAfterARestart)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	{
		CTestClient Client;
		ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
		ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << m_Server.Log();

		const float Seconds = RunToTheFinish(Client, "runner");
		ASSERT_GT(Seconds, 0) << m_Server.Log();
		// the time as announced, "%5.2f" seconds
		EXPECT_GT(Seconds, 0.5f);
		EXPECT_LT(Seconds, 5.0f);

		// the file holds it (the rewrite runs on a thread of its own)
		ASSERT_TRUE(PumpUntil(
			{}, [&]() { return ReadTextFile(RecordFile()).rfind("runner\n", 0) == 0; }, 5000))
			<< ReadTextFile(RecordFile());
		std::string Text = ReadTextFile(RecordFile());
		float Stored = 0;
		ASSERT_EQ(sscanf(Text.c_str(), "runner\n%f\n", &Stored), 1) << Text;
		EXPECT_NEAR(Stored, Seconds, 0.0051f);
		Client.Disconnect();
	}

	// a fresh server reads it back: the returning player asks for its rank
	m_Server.Kill();
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << m_Server.Log();
	Client.SendChat("/rank");
	CChatLine Rank;
	ASSERT_TRUE(WaitForChat(Client, "1. runner Time: 0 minute(s) ", &Rank, 5000)) << m_Server.Log();
}

TEST_F(FileScoreE2E, KillDuringARewriteKeepsEveryEarlierRecord)
{
	// Many records, written in the store's own format and order, so that a complete rewrite
	// gives the same bytes. Writing them takes seconds: the store rests 1 ms after every 50.
	const int NumRecords = 150000;
	{
		std::filesystem::create_directories(m_Dir.Join("records"));
		std::ofstream File(RecordFile(), std::ios::binary);
		for(int i = 0; i < NumRecords; i++)
		{
			File << "player" << i << "\n"
				 << (float)(1 + i * 0.01) << "\n";
			for(int c = 0; c < 25; c++)
				File << (c == 0 ? (float)(0.5 + i * 0.001) : 0.0f) << " ";
			File << "\n";
		}
	}
	const std::string Original = ReadTextFile(RecordFile());

	ASSERT_TRUE(StartServer()) << m_Server.Log();
	// a player with a record who enters makes the store load it and rewrite the file
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame("", "player77")) << Client.m_Failure << m_Server.Log();

	// Wait until the rewrite is well under way: its temporary file has grown (or, were the
	// file rewritten in place, the record file was cut short).
	const std::string Temp = RecordFile() + ".tmp";
	auto SizeOf = [](const std::string &Path) -> uintmax_t {
		std::error_code Error;
		uintmax_t Size = std::filesystem::file_size(Path, Error);
		return Error ? 0 : Size;
	};
	ASSERT_TRUE(PumpUntil(
		{}, [&]() { return SizeOf(Temp) > 100000 || SizeOf(RecordFile()) < Original.size(); }, 10000));
	m_Server.Kill(); // SIGKILL, and reaped

	// killed in the middle of the rewrite, and the record file is exactly the earlier one
	EXPECT_LT(SizeOf(Temp), Original.size());
	EXPECT_TRUE(ReadTextFile(RecordFile()) == Original) << "the record file changed";

	// the next server reads all of it: a rewrite it makes completes and keeps every record
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTestClient Again;
	ASSERT_TRUE(Again.Connect(m_Port)) << Again.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Again.JoinGame("", "player123456")) << Again.m_Failure << m_Server.Log();
	ASSERT_TRUE(PumpUntil(
		{}, [&]() { return !std::filesystem::exists(Temp) && ReadTextFile(RecordFile()) == Original; }, 20000));
}

TEST_F(FileScoreE2E, AFinishOnAFullDiskIsWrittenOnceThereIsRoom)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	// The rewrite's temporary file leads to /dev/full, which takes no byte.
	const std::string Temp = RecordFile() + ".tmp";
	std::filesystem::create_directories(m_Dir.Join("records"));
	std::filesystem::create_symlink("/dev/full", Temp);
	{
		CTestClient Client;
		ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
		ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << m_Server.Log();
		ASSERT_GT(RunToTheFinish(Client, "runner"), 0) << m_Server.Log();

		// The failure names the finish; the disk stays full for a while.
		ASSERT_TRUE(m_Server.WaitForLog("(No space left on device); the finish of 'runner' in ", 5000)) << m_Server.Log();
		EXPECT_FALSE(std::filesystem::exists(RecordFile()));
		if(!std::filesystem::is_symlink(Temp))
			std::filesystem::create_symlink("/dev/full", Temp);

		// The game keeps it.
		Client.SendChat("/rank");
		ASSERT_TRUE(WaitForChat(Client, "1. runner Time: 0 minute(s) ", nullptr, 5000)) << m_Server.Log();
		Client.Disconnect();
	}

	// Room again: the store writes it when the server stops.
	std::filesystem::remove(Temp);
	ASSERT_TRUE(m_Server.Signal(SIGTERM));
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 0);
	EXPECT_EQ(ReadTextFile(RecordFile()).rfind("runner\n", 0), 0u) << ReadTextFile(RecordFile());

	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port)) << Client.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Client.JoinGame("", "runner")) << Client.m_Failure << m_Server.Log();
	Client.SendChat("/rank");
	EXPECT_TRUE(WaitForChat(Client, "1. runner Time: 0 minute(s) ", nullptr, 5000)) << m_Server.Log();
}

} // namespace
