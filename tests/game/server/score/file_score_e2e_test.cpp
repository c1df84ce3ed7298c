/* End-to-end: the real gamesrv with its record file. A scripted client races a built map and
 * gets its time, the file keeps it across a restart, and a kill in the middle of a rewrite
 * leaves every earlier record in the file. */
#include <base/system.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/game_client_view.h>
#include <support/server_process.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

const char gs_aRecordPath[] = "records/e2e_record.dtb";

// A corridor: spawn, start line, finish line, each a full column so that walking right
// crosses them.
void BuildCorridor(const std::string &Path)
{
	CMapBuilder Builder(30, 8);
	Builder.FillBorder(TILE_SOLID);
	for(int x = 0; x < 30; x++)
		Builder.SetGame(x, 6, TILE_SOLID);
	Builder.SetGame(3, 5, ENTITY_OFFSET + 1);
	for(int y = 1; y < 6; y++)
	{
		Builder.SetGame(6, y, TILE_BEGIN);
		Builder.SetGame(16, y, TILE_END);
	}
	ASSERT_TRUE(Builder.SaveToFile(Path.c_str()));
}

std::string ReadText(const std::string &Path)
{
	std::ifstream File(Path, std::ios::binary);
	std::stringstream Buffer;
	Buffer << File.rdbuf();
	return Buffer.str();
}

bool WaitUntil(const std::function<bool()> &Pred, int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End)
	{
		if(Pred())
			return true;
		thread_sleep(1);
	}
	return Pred();
}

class FileScoreE2E : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	CServerProcess m_Server;
	int m_Port = 0;

	void SetUp() override
	{
		m_Dir.Write("storage.cfg", "add_path $CURRENTDIR\n");
		mkdir(m_Dir.File("maps").c_str(), 0755);
		BuildCorridor(m_Dir.File("maps/e2e.map"));
	}

	bool StartServer()
	{
		m_Port = FindFreeUdpPort();
		std::vector<std::string> Args = {"sv_port " + std::to_string(m_Port), "sv_map e2e", "sv_register 0",
			"sv_max_clients_per_ip 16", "sv_bindaddr 127.0.0.1"};
		if(!m_Server.Start(GameServerProgram(), m_Dir.Path(), Args))
			return false;
		return m_Server.WaitForLog("version " GAME_NETVERSION, 10000);
	}

	std::string RecordFile() const { return m_Dir.File(gs_aRecordPath); }
};

TEST_F(FileScoreE2E, KillDuringARewriteKeepsEveryEarlierRecord)
{
	// Many records, written in the store's own format and order, so that a complete rewrite
	// gives the same bytes. Writing them takes seconds: the store rests 1 ms after every 50.
	const int NumRecords = 150000;
	{
		std::filesystem::create_directories(m_Dir.File("records"));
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
	const std::string Original = ReadText(RecordFile());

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
	ASSERT_TRUE(WaitUntil([&]() { return SizeOf(Temp) > 100000 || SizeOf(RecordFile()) < Original.size(); }, 10000));
	m_Server.Kill(); // SIGKILL, and reaped

	// killed in the middle of the rewrite, and the record file is exactly the earlier one
	EXPECT_LT(SizeOf(Temp), Original.size());
	EXPECT_TRUE(ReadText(RecordFile()) == Original) << "the record file changed";

	// the next server reads all of it: a rewrite it makes completes and keeps every record
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	CTestClient Again;
	ASSERT_TRUE(Again.Connect(m_Port)) << Again.ErrorString() << m_Server.Log();
	ASSERT_TRUE(Again.JoinGame("", "player123456")) << Again.m_Failure << m_Server.Log();
	ASSERT_TRUE(WaitUntil([&]() { return !std::filesystem::exists(Temp) && ReadText(RecordFile()) == Original; }, 20000));
}

} // namespace
