// Test labels: threads (the engine starts the job pool's worker)
#include <engine/config.h>
#include <engine/console.h>
#include <engine/engine.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Exercises the engine's start-up log, background host lookup, debug dump commands and log file.
// One engine and one config are created for the whole suite, while the config values and captured
// log are reset before each test. Console tests register their interfaces with a kernel before
// calling Init, which adds the debug commands only when a storage is there too. Lookups finish on
// another thread, so tests poll the job before reading its results.
bool WaitDone(const CJob &Job)
{
	// A steady clock keeps the 30 second limit unaffected by changes to the system time.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while(Job.Status() != CJob::STATE_DONE)
	{
		if(std::chrono::steady_clock::now() > Deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

class EngineTest : public ::testing::Test
{
protected:
	// The engine lives as long as the process, as in the server.
	static IEngine *ms_pEngine;
	// Copy of the engine's start-up messages, kept because SetUp clears the capture before the
	// first test body runs.
	static std::vector<std::string> ms_vCreationLog;
	static IConfig *ms_pConfig;

	static void SetUpTestSuite()
	{
		SetConfigSqlBuild(false);
		ms_pConfig = CreateConfig();
		ms_pConfig->Reset();
		// The capture must be in place before CreateEngine, or the messages logged during creation
		// would be missed.
		CLogCapture::Install();
		CLogCapture::Clear();
		ms_pEngine = CreateEngine("Zandrel");
		ms_vCreationLog = CLogCapture::Messages("engine");
	}

	void SetUp() override
	{
		// Undoes g_Config changes such as m_Debug or m_Logfile, so tests don't depend on their
		// order.
		ms_pConfig->Reset();
		CLogCapture::Clear();
	}
};

IEngine *EngineTest::ms_pEngine = nullptr;
std::vector<std::string> EngineTest::ms_vCreationLog;
IConfig *EngineTest::ms_pConfig = nullptr;

} // namespace

TEST_F(EngineTest, CreationLogsThePlatform)
{
	EXPECT_EQ(ms_vCreationLog, (std::vector<std::string>{"running on unix-linux-amd64", "arch is little endian"}));
}

TEST_F(EngineTest, HostLookupRunsOnTheWorker)
{
	CHostLookup Lookup;
	ms_pEngine->HostLookup(&Lookup, "localhost", NETTYPE_IPV4);
	// The result fields are read only once the job is done, since the worker fills them in.
	ASSERT_TRUE(WaitDone(Lookup.m_Job));
	ASSERT_EQ(Lookup.m_Job.Result(), 0);
	EXPECT_EQ(Lookup.m_Addr.type, (unsigned)NETTYPE_IPV4);
	EXPECT_EQ(Lookup.m_Addr.ip[0], 127);
	EXPECT_EQ(Lookup.m_Addr.ip[3], 1);
	EXPECT_STREQ(Lookup.m_aHostname, "localhost");
	// m_Debug is still at its reset value here; the same message is expected below once it is 1.
	EXPECT_FALSE(CLogCapture::Has("engine", "job added"));

	// A name that cannot be resolved fails without the network; the name is cut to 127.
	g_Config.m_Debug = 1;
	// 301 characters in all, so the stored host name must come out shortened.
	const std::string Long = "[" + std::string(300, 'x');
	CHostLookup Bad;
	ms_pEngine->HostLookup(&Bad, Long.c_str(), NETTYPE_IPV4);
	ASSERT_TRUE(WaitDone(Bad.m_Job));
	EXPECT_NE(Bad.m_Job.Result(), 0);
	EXPECT_EQ(str_length(Bad.m_aHostname), 127);
	EXPECT_TRUE(CLogCapture::Has("engine", "job added"));
}

TEST_F(EngineTest, DebugCommandsWriteDumps)
{
	CTempDir Dir;
	Dir.MakeDir("dumps");
	CDirStorage Storage(Dir.Path());
	IConsole *pConsole = CreateConsole(CFGFLAG_SERVER);
	std::unique_ptr<IKernel> pKernel(IKernel::Create());
	ASSERT_TRUE(pKernel->RegisterInterface(pConsole));
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IStorage *>(&Storage)));
	ASSERT_TRUE(pKernel->RegisterInterface(ms_pEngine));
	// Init comes after all three registrations because it needs both console and storage to add
	// the commands.
	ms_pEngine->Init();

	const IConsole::CCommandInfo *pInfo = pConsole->GetCommandInfo("dbg_lognetwork", CFGFLAG_SERVER);
	ASSERT_NE(pInfo, nullptr);
	EXPECT_NE(pConsole->GetCommandInfo("dbg_dumpmem", CFGFLAG_CLIENT), nullptr);

	pConsole->ExecuteLine("dbg_lognetwork", -1, IConsole::ACCESS_LEVEL_ADMIN);
	std::vector<std::string> vDumps = Dir.List("dumps");
	ASSERT_EQ(vDumps.size(), 2u);
	// Listing order isn't relied on: sorted, "network_recv_" comes before "network_sent_".
	std::sort(vDumps.begin(), vDumps.end());
	// rfind with position 0 can match only at the start, making this a prefix test.
	EXPECT_EQ(vDumps[0].rfind("network_recv_", 0), 0u) << vDumps[0];
	EXPECT_EQ(vDumps[1].rfind("network_sent_", 0), 0u) << vDumps[1];
	EXPECT_TRUE(CLogCapture::Has("network", "logging sent packages"));

	// The same command toggles: the second run stops the logging.
	pConsole->ExecuteLine("dbg_lognetwork", -1, IConsole::ACCESS_LEVEL_ADMIN);
	EXPECT_TRUE(CLogCapture::Has("network", "stopped logging sent packages"));

	// Moderators may not run them.
	pConsole->ExecuteLine("dbg_dumpmem", -1, IConsole::ACCESS_LEVEL_MOD);
	// Still two files, so neither the stop nor the refused command created a dump.
	EXPECT_EQ(Dir.List("dumps").size(), 2u);
	pConsole->ExecuteLine("dbg_dumpmem", -1, IConsole::ACCESS_LEVEL_ADMIN);
	vDumps = Dir.List("dumps");
	ASSERT_EQ(vDumps.size(), 3u);
	std::sort(vDumps.begin(), vDumps.end());
	// "memory_" sorts before "network_", so the new dump is at index 0.
	EXPECT_EQ(vDumps[0].rfind("memory_", 0), 0u) << vDumps[0];

	delete pConsole;
}

TEST_F(EngineTest, InitWithoutStorageRegistersNothing)
{
	IConsole *pConsole = CreateConsole(CFGFLAG_SERVER);
	std::unique_ptr<IKernel> pKernel(IKernel::Create());
	ASSERT_TRUE(pKernel->RegisterInterface(pConsole));
	// A separate engine, so the shared one, which other tests register elsewhere, stays out of
	// this kernel.
	IEngine *pEngine = CreateEngine("Zandrel");
	ASSERT_TRUE(pKernel->RegisterInterface(pEngine));
	pEngine->Init();
	EXPECT_EQ(pConsole->GetCommandInfo("dbg_dumpmem", CFGFLAG_SERVER), nullptr);
	delete pEngine;
	delete pConsole;
}

TEST_F(EngineTest, LogfileReceivesLaterLines)
{
	CTempDir Dir;
	ms_pEngine->InitLogfile(); // no logfile set: nothing happens
	str_copy(g_Config.m_Logfile, Dir.Join("server.log").c_str(), sizeof(g_Config.m_Logfile));
	ms_pEngine->InitLogfile();
	dbg_msg("test", "into the log file");
	// Read while the engine is still running, so the line must reach the file without waiting for
	// shutdown.
	const std::string Log = Dir.ReadText("server.log");
	EXPECT_NE(Log.find("[test]: into the log file"), std::string::npos) << Log;
}
