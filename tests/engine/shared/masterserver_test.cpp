// Test labels: threads (host lookups run on the job pool's worker)
#include <engine/config.h>
#include <engine/engine.h>
#include <engine/kernel.h>
#include <engine/masterserver.h>
#include <engine/shared/config.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

std::string AddrText(const NETADDR &Addr)
{
	char aBuf[NETADDR_MAXSTRSIZE];
	net_addr_str(&Addr, aBuf, sizeof(aBuf));
	return aBuf;
}

class MasterServerTest : public ::testing::Test
{
protected:
	// Shared by all tests of the suite and registered anew with the kernel of each one.
	static IEngine *ms_pEngine;

	CTempDir m_Dir;
	// The order matters at the end of a test: members are destroyed in reverse, so the master list
	// goes first, then the kernel, the storage and the folder.
	std::unique_ptr<CDirStorage> m_pStorage;
	std::unique_ptr<IKernel> m_pKernel;
	std::unique_ptr<IEngineMasterServer> m_pMasters;

	static void SetUpTestSuite()
	{
		SetConfigSqlBuild(false);
		static IConfig *s_pConfig = CreateConfig();
		s_pConfig->Reset();
		CLogCapture::Install();
		ms_pEngine = CreateEngine("Zandrel");
	}

	void SetUp() override
	{
		CLogCapture::Clear();
		m_pStorage = std::make_unique<CDirStorage>(m_Dir.Path());
		m_pKernel.reset(IKernel::Create());
		m_pMasters.reset(CreateEngineMasterServer());
		ASSERT_TRUE(m_pKernel->RegisterInterface(ms_pEngine));
		ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IStorage *>(m_pStorage.get())));
		ASSERT_TRUE(m_pKernel->RegisterInterface(m_pMasters.get()));
		// The same object under its second interface, for callers that ask for the plain
		// IMasterServer.
		ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IMasterServer *>(m_pMasters.get())));
		m_pMasters->Init();
	}

	// Drives Update from the test's thread until the refresh is over. It returns silently after 30
	// seconds as well, so a caller has to check IsRefreshing itself.
	void WaitUntilReady()
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while(m_pMasters->IsRefreshing() && std::chrono::steady_clock::now() < Deadline)
		{
			m_pMasters->Update();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
};

IEngine *MasterServerTest::ms_pEngine = nullptr;

} // namespace

TEST_F(MasterServerTest, DefaultsAndMissingFile)
{
	EXPECT_EQ(m_pKernel->RequestInterface<IMasterServer>(), m_pMasters.get());
	// A new list already counts as not ready, before any refresh was asked for.
	EXPECT_NE(m_pMasters->IsRefreshing(), 0);
	for(int i = 0; i < IMasterServer::MAX_MASTERSERVERS; i++)
	{
		EXPECT_EQ(std::string(m_pMasters->GetName(i)), "master" + std::to_string(i + 1) + ".zandrel.net");
		EXPECT_FALSE(m_pMasters->IsValid(i));
	}
	EXPECT_EQ(m_pMasters->Load(), -1);

	// This one has neither a kernel nor a call to Init: loading and saving fail, while a refresh
	// still returns 0.
	std::unique_ptr<IEngineMasterServer> pLoose(CreateEngineMasterServer());
	EXPECT_EQ(pLoose->Load(), -1);
	EXPECT_EQ(pLoose->Save(), -1);
	EXPECT_EQ(pLoose->RefreshAddresses(NETTYPE_IPV4), 0);
}

TEST_F(MasterServerTest, LoadTakesTheFirstFourGoodLines)
{
	// Skipped are the line without an address, the one with a bad address and the empty one; h6
	// comes after four good lines and is dropped. Leading blanks, a tab as separator, trailing
	// words and a CR before the LF do no harm.
	m_Dir.WriteFile("masters.cfg",
		"lonely\n"
		"h1 1.2.3.4:8303\n"
		"h2 not-an-address\n"
		"\n"
		"h3 [::1]:8300\n"
		"  h4\t5.6.7.8:1 trailing words\r\n"
		"h5 10.0.0.1:2\n"
		"h6 10.0.0.2:3\n");
	ASSERT_EQ(m_pMasters->Load(), 0);

	const char *apNames[] = {"h1", "h3", "h4", "h5"};
	// The port in the file is not kept: 8303, 1 and 2 all come back as 8300.
	const char *apAddrs[] = {"1.2.3.4:8300", "[0:0:0:0:0:0:0:1]:8300", "5.6.7.8:8300", "10.0.0.1:8300"};
	for(int i = 0; i < 4; i++)
	{
		EXPECT_STREQ(m_pMasters->GetName(i), apNames[i]);
		EXPECT_EQ(AddrText(m_pMasters->GetAddr(i)), apAddrs[i]);
		// An address from the file is available through GetAddr but doesn't count as valid.
		EXPECT_FALSE(m_pMasters->IsValid(i));
	}

	ASSERT_EQ(m_pMasters->Save(), 0);
	// Saving writes the cleaned list: one blank between name and address, the fixed port and the
	// IPv6 address in its long form.
	EXPECT_EQ(m_Dir.ReadText("masters.cfg"), "h1 1.2.3.4:8300\nh3 [0:0:0:0:0:0:0:1]:8300\nh4 5.6.7.8:8300\nh5 10.0.0.1:8300\n");
}

TEST_F(MasterServerTest, RefreshResolvesOnceAndSaves)
{
	m_Dir.WriteFile("masters.cfg",
		"localhost 9.9.9.9:8300\n"
		"[unterminated 1.2.3.4:8300\n"
		"localhost 9.9.9.8:8300\n"
		"localhost 9.9.9.7:8300\n");
	ASSERT_EQ(m_pMasters->Load(), 0);

	EXPECT_EQ(m_pMasters->RefreshAddresses(NETTYPE_IPV4), 0);
	EXPECT_TRUE(CLogCapture::Has("engine/mastersrv", "refreshing master server addresses"));
	// Expects the state to hold until Update is called, even if the worker has finished its
	// lookups by now.
	EXPECT_EQ(m_pMasters->IsRefreshing(), IMasterServer::STATE_REFRESHING);
	WaitUntilReady();
	ASSERT_EQ(m_pMasters->IsRefreshing(), 0);
	EXPECT_TRUE(CLogCapture::Has("engine/mastersrv", "saving addresses"));

	// The failed second entry stays invalid but keeps its old address, which is written back to
	// the file below.
	const bool aValid[] = {true, false, true, true};
	for(int i = 0; i < 4; i++)
		EXPECT_EQ(m_pMasters->IsValid(i), aValid[i]) << i;
	EXPECT_EQ(AddrText(m_pMasters->GetAddr(0)), "127.0.0.1:8300");
	EXPECT_EQ(AddrText(m_pMasters->GetAddr(3)), "127.0.0.1:8300");
	EXPECT_EQ(m_Dir.ReadText("masters.cfg"), "localhost 127.0.0.1:8300\n[unterminated 1.2.3.4:8300\nlocalhost 127.0.0.1:8300\nlocalhost 127.0.0.1:8300\n");

	// Resolved once per process: a second refresh does nothing.
	CLogCapture::Clear();
	EXPECT_EQ(m_pMasters->RefreshAddresses(NETTYPE_IPV4), 0);
	EXPECT_EQ(m_pMasters->IsRefreshing(), 0);
	EXPECT_TRUE(CLogCapture::Messages("engine/mastersrv").empty());

	// Indexes just outside 0 to 3 are answered, not followed: never valid, and an empty name.
	EXPECT_FALSE(m_pMasters->IsValid(-1));
	EXPECT_FALSE(m_pMasters->IsValid(4));
	EXPECT_STREQ(m_pMasters->GetName(4), "");
}

namespace
{

// Resolves on a job pool of its own without the network: "master3" fails, every other name
// gets 10.0.0.N with N its place in the order of the lookups.
class CFakeResolverEngine : public IEngine
{
	CJobPool m_Pool;
	// Gives each lookup its own slot in m_aRequests and its number. It is never reset, so one
	// engine can serve 16 lookups in its lifetime.
	std::atomic<int> m_NumLookups{0};

	struct CRequest
	{
		CFakeResolverEngine *m_pEngine;
		CHostLookup *m_pLookup;
		int m_Number;
	};
	// The requests live in the engine because the worker reads them after HostLookup has returned.
	CRequest m_aRequests[16];

	static int Resolve(void *pUser)
	{
		CRequest *pRequest = (CRequest *)pUser;
		// Only "master1" waits here, but with one worker each lookup queued behind it waits as
		// well.
		while(pRequest->m_pEngine->m_Hold && str_find(pRequest->m_pLookup->m_aHostname, "master1"))
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		if(str_find(pRequest->m_pLookup->m_aHostname, "master3"))
			return -1;
		NETADDR Addr;
		mem_zero(&Addr, sizeof(Addr));
		Addr.type = NETTYPE_IPV4;
		Addr.ip[0] = 10;
		// The fourth lookup, for example, yields 10.0.0.4. Failed lookups use up a number too.
		Addr.ip[3] = (unsigned char)pRequest->m_Number;
		// Differs from 8300 on purpose of the checks: the list has to put its own port in place of
		// the resolver's.
		Addr.port = 1234;
		pRequest->m_pLookup->m_Addr = Addr;
		return 0;
	}

public:
	// While set, the lookup of "master1" waits.
	std::atomic<bool> m_Hold{false};

	CFakeResolverEngine() { m_Pool.Init(1); }

	void Init() override {}
	void InitLogfile() override {}
	void HostLookup(CHostLookup *pLookup, const char *pHostname, int Nettype) override
	{
		// The name, the type and the request slot must be filled before AddJob, since the worker
		// may start on them at once.
		str_copy(pLookup->m_aHostname, pHostname, sizeof(pLookup->m_aHostname));
		pLookup->m_Nettype = Nettype;
		const int Index = m_NumLookups++;
		m_aRequests[Index] = {this, pLookup, Index + 1};
		AddJob(&pLookup->m_Job, Resolve, &m_aRequests[Index]);
	}
	void AddJob(CJob *pJob, JOBFUNC pfnFunc, void *pData) override { m_Pool.Add(pJob, pfnFunc, pData); }
};

} // namespace

// A master whose name did not resolve, and that had no address before, keeps its line in
// "masters.cfg": the next start reads the same four names in the same order.
TEST(MasterServerCache, UnresolvedNameKeepsItsLine)
{
	CTempDir Dir;
	CDirStorage Storage(Dir.Path());
	// Two names from the file; the last two entries keep their defaults and have no address.
	Dir.WriteFile("masters.cfg", "good1 1.2.3.4:8300\ngood2 1.2.3.5:8300\n");
	CFakeResolverEngine Engine;

	const std::string aNames[] = {"good1", "good2", "master3.zandrel.net", "master4.zandrel.net"};
	// The first round refreshes and saves; the second starts a new list from the file just written
	// and only compares the names.
	for(int Round = 0; Round < 2; Round++)
	{
		std::unique_ptr<IKernel> pKernel(IKernel::Create());
		ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IEngine *>(&Engine)));
		ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IStorage *>(&Storage)));
		// Declared after the kernel, so the list is destroyed first at the end of each round.
		std::unique_ptr<IEngineMasterServer> pMasters(CreateEngineMasterServer());
		ASSERT_TRUE(pKernel->RegisterInterface(pMasters.get()));
		pMasters->Init();
		ASSERT_EQ(pMasters->Load(), 0);
		for(int i = 0; i < 4; i++)
			EXPECT_EQ(pMasters->GetName(i), aNames[i]) << Round << " " << i;
		if(Round == 1)
			break;

		pMasters->RefreshAddresses(NETTYPE_IPV4);
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while(pMasters->IsRefreshing() && std::chrono::steady_clock::now() < Deadline)
		{
			pMasters->Update();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		ASSERT_EQ(pMasters->IsRefreshing(), 0);
		// Index 2 is "master3", which the resolver refuses; the entry after it must still get its
		// address.
		EXPECT_FALSE(pMasters->IsValid(2));
		EXPECT_TRUE(pMasters->IsValid(3));
		EXPECT_EQ(AddrText(pMasters->GetAddr(3)), "10.0.0.4:8300");
		const std::string Text = Dir.ReadText("masters.cfg");
		EXPECT_EQ(Text, "good1 10.0.0.1:8300\ngood2 10.0.0.2:8300\nmaster3.zandrel.net 0.0.0.0:8300\nmaster4.zandrel.net 10.0.0.4:8300\n") << Text;
	}
}

// The job worker outlives the list: destroying it while a lookup runs waits for the lookup
// instead of leaving the worker to write into freed memory.
TEST(MasterServerCache, DestructionWaitsForRunningLookups)
{
	CTempDir Dir;
	CDirStorage Storage(Dir.Path());
	CFakeResolverEngine Engine;
	// Set before the refresh, or the worker could finish the first lookup before the deletion
	// starts. The list isn't loaded from a file, so its first default name contains "master1" and
	// is held.
	Engine.m_Hold = true;
	std::unique_ptr<IKernel> pKernel(IKernel::Create());
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IEngine *>(&Engine)));
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IStorage *>(&Storage)));
	IEngineMasterServer *pMasters = CreateEngineMasterServer();
	ASSERT_TRUE(pKernel->RegisterInterface(pMasters));
	pMasters->Init();
	pMasters->RefreshAddresses(NETTYPE_IPV4);

	std::atomic<bool> Deleted{false};
	// The deletion needs a thread of its own because it blocks until the lookups end, and this
	// thread has to release them.
	std::thread Deleter([&] {
		delete pMasters;
		Deleted = true;
	});
	// Leaves a destructor that doesn't wait enough time to return and set the flag.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(Deleted.load());
	// Must come before the join: with the lookup still held, the deleting thread would never
	// finish.
	Engine.m_Hold = false;
	Deleter.join();
	EXPECT_TRUE(Deleted.load());
}
