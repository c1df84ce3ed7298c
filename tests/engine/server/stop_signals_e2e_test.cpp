/* End-to-end: SIGTERM, SIGINT and SIGHUP stop the real server program as "shutdown" does.
 * Clients are dropped with the shutdown reason, a demo being recorded is finished so the demo
 * reader plays it to its end, a pending record save is waited for, and the exit status is 0. A
 * second signal while the server stops ends it at once. A SIGHUP ignored at the start (nohup)
 * stays ignored. */
#include <base/system.h>
#include <engine/shared/demo.h>
#include <engine/shared/snapshot.h>
#include <engine/storage.h>
#include <game/protocol.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/server_demo_reader.h>
#include <support/server_program_fixture.h>
#include <support/test_console.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class StopSignalsE2E : public CServerProgramTest
{
protected:
	// Where the file score store keeps the records of the fixture's map, in the working folder.
	std::string RecordPath() const { return "records/" + std::string(MapName()) + "_record.dtb"; }

	// A player with a record, whose entering the game makes the store rewrite its file; the
	// rewrite goes to a FIFO in place of the store's temporary file, so it waits, holding the
	// stop up, until the test reads it (or for ever). Starts the server, joins that player and
	// sends the signal: the server is then stopping. The player's client is returned.
	std::unique_ptr<CTestClient> StopWhileARecordSaveWaits(int Signal = SIGTERM, const char *pName = "SIGTERM")
	{
		// a FIFO of a run before has become the record file by its rename
		m_Dir.MakeDir("records");
		unlink(m_Dir.Join(RecordPath()).c_str());
		unlink(m_Dir.Join(RecordPath() + ".tmp").c_str());
		EXPECT_TRUE(m_Dir.WriteFile(RecordPath(), std::string("alice\n12.5\n0 \n")));
		EXPECT_EQ(mkfifo(m_Dir.Join(RecordPath() + ".tmp").c_str(), 0644), 0);
		EXPECT_TRUE(StartServer()) << m_Server.Log();
		auto pClient = Join("alice");
		if(!pClient)
			return nullptr;
		EXPECT_TRUE(m_Server.WaitForLog("player has entered the game. ClientID=0", 3000)) << m_Server.Log();
		EXPECT_TRUE(m_Server.Signal(Signal));
		EXPECT_TRUE(m_Server.WaitForLog(std::string("[server]: shutting down on ") + pName, 3000)) << m_Server.Log();
		return pClient;
	}
};
} // namespace

TEST_F(StopSignalsE2E, SignalStopsLikeShutdownAndFinishesTheDemo)
{
	const struct
	{
		int m_Signal;
		const char *m_pName;
	} aCases[] = {
		{SIGTERM, "SIGTERM"},
		{SIGINT, "SIGINT"},
		// what a closed terminal or ssh session sends
		{SIGHUP, "SIGHUP"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const std::string Demo = std::string("stop_") + Case.m_pName;
		ASSERT_TRUE(StartServer({"record " + Demo})) << m_Server.Log();
		ASSERT_TRUE(m_Server.WaitForLog("Recording to 'demos/" + Demo + ".demo'", 3000)) << m_Server.Log();
		auto pClient = Join("racer");
		ASSERT_TRUE(pClient);

		// some snapshots into the demo: they are recorded as they are sent
		pClient->AcknowledgeSnapshots(true);
		EXPECT_TRUE(PumpUntil(
			{pClient.get()}, [&]() { return pClient->Snaps().size() >= 10; }, 5000));
		ASSERT_GE(pClient->Snaps().size(), 10u);

		ASSERT_TRUE(m_Server.Signal(Case.m_Signal));
		EXPECT_EQ(pClient->DropReason(), "Server shutdown");
		int Code = -1;
		ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
		EXPECT_EQ(Code, 0) << m_Server.Log();
		const std::string Log = m_Server.Log();
		EXPECT_NE(Log.find(std::string("[server]: shutting down on ") + Case.m_pName), std::string::npos) << Log;
		EXPECT_NE(Log.find("Stopped recording"), std::string::npos) << Log;

		// The demo reader opens it and plays it to its end (the program saves into its folder).
		CTestConsole Console;
		CDirStorage Storage(m_Dir.Path());
		CServerDemoReader Reader;
		ASSERT_EQ(Reader.Load(&Storage, Console.m_pConsole, ("demos/" + Demo + ".demo").c_str()), 0) << m_Server.Log();
		CDemoPlayer &Player = Reader.Player();
		EXPECT_EQ(Player.Info()->m_DemoType, CDemoPlayer::DEMOTYPE_SERVER);
		EXPECT_STREQ(Player.Info()->m_Header.m_aMapName, MapName());
		EXPECT_GT(Player.Info()->m_LastTick, Player.Info()->m_FirstTick);
		EXPECT_EQ(CDemoFormat::ReadInt(Player.Info()->m_Header.m_aLength),
			(unsigned)((Player.Info()->m_LastTick - Player.Info()->m_FirstTick) / 50));

		ASSERT_EQ(Reader.PlayToEnd(), 0);
		EXPECT_TRUE(Player.IsPlaying()) << "playback stopped on a broken chunk";
		EXPECT_TRUE(Player.Info()->m_Paused);
		EXPECT_TRUE(CLogCapture::Has("demo_player", "end of file"));
		EXPECT_EQ(Player.Info()->m_CurrentTick, Player.Info()->m_LastTick);
		EXPECT_GE(Reader.m_NumSnapshots, 5);
		EXPECT_TRUE(Reader.m_SnapshotsValid);
		EXPECT_GT(Reader.m_vMessageBytes.size(), 0u);
		for(const std::string &Line : CLogCapture::Messages("demo_player"))
			EXPECT_EQ(Line.find("error"), std::string::npos) << Line;
		Player.Stop();
	}
}

// The stop waits for the record rewrite that is under way: the program does not end before the
// rewrite could finish, and then ends with status 0 and the record written.
TEST_F(StopSignalsE2E, StopWaitsForAPendingRecordSave)
{
	const struct
	{
		int m_Signal;
		const char *m_pName;
	} aCases[] = {
		{SIGTERM, "SIGTERM"},
		{SIGHUP, "SIGHUP"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		auto pClient = StopWhileARecordSaveWaits(Case.m_Signal, Case.m_pName);
		ASSERT_TRUE(pClient);
		EXPECT_EQ(pClient->DropReason(), "Server shutdown");
		int Code = -1;
		EXPECT_FALSE(m_Server.WaitExit(1, &Code)) << "ended before the record rewrite could finish";

		// reading the FIFO lets the rewrite through: until its writer has written and closed it
		int Fd = open(m_Dir.Join(RecordPath() + ".tmp").c_str(), O_RDONLY | O_NONBLOCK);
		ASSERT_GE(Fd, 0);
		std::string Written;
		const int64_t End = time_get() + time_freq() * 5;
		while(time_get() < End)
		{
			char aBuf[256];
			const ssize_t Got = read(Fd, aBuf, sizeof(aBuf));
			if(Got > 0)
				Written.append(aBuf, (size_t)Got);
			else if(Got == 0 && !Written.empty())
				break; // written and closed
			else
				thread_sleep(1); // no writer yet, or nothing written yet
		}
		close(Fd);
		EXPECT_EQ(Written.rfind("alice\n12.5\n", 0), 0u) << Written;

		ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
		EXPECT_EQ(Code, 0) << m_Server.Log();
	}
}

// Started with SIGHUP ignored, as nohup starts a program to outlive its terminal, the server
// goes on after one: the client's round trip after the signal is answered (the signal is handled
// before the server reads the datagram), and SIGTERM still stops it.
TEST_F(StopSignalsE2E, SighupIgnoredAtTheStartStaysIgnored)
{
	struct sigaction Ignore = {};
	Ignore.sa_handler = SIG_IGN;
	struct sigaction Old;
	ASSERT_EQ(sigaction(SIGHUP, &Ignore, &Old), 0);
	const bool Started = StartServer();
	sigaction(SIGHUP, &Old, nullptr);
	ASSERT_TRUE(Started) << m_Server.Log();

	auto pClient = Join("racer");
	ASSERT_TRUE(pClient);
	ASSERT_TRUE(m_Server.Signal(SIGHUP));
	EXPECT_TRUE(pClient->RoundTrip()) << m_Server.Log();
	EXPECT_EQ(m_Server.Log().find("shutting down"), std::string::npos) << m_Server.Log();

	ASSERT_TRUE(m_Server.Signal(SIGTERM));
	EXPECT_EQ(pClient->DropReason(), "Server shutdown");
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 0) << m_Server.Log();
}

// A second signal while the server stops ends it at once, with that signal, although the stop
// is still waiting.
TEST_F(StopSignalsE2E, SecondSignalEndsTheStopAtOnce)
{
	auto pClient = StopWhileARecordSaveWaits();
	ASSERT_TRUE(pClient);
	ASSERT_TRUE(m_Server.Signal(SIGINT));
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(10000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 128 + SIGINT) << m_Server.Log();
	// the old records are untouched
	EXPECT_EQ(ReadTextFile(m_Dir.Join(RecordPath())), "alice\n12.5\n0 \n");
}
