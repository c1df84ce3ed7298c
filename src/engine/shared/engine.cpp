/*
 * Starts the debug loggers, the network and one worker thread as soon as the engine object is
 * built; Init then fetches console and storage from the kernel and registers two debug commands. A
 * host lookup goes through AddJob into the pool, and the worker writes the address into the
 * caller's CHostLookup. Both commands reach storage through the engine pointer registered with
 * them.
 */
#include <base/system.h>

#include <engine/console.h>
#include <engine/engine.h>
#include <engine/storage.h>
#include <engine/shared/config.h>
#include <engine/shared/network.h>

#if defined(__linux__)
#define ZR_PLATFORM_FAMILY "unix"
#define ZR_PLATFORM_NAME "linux"
#elif defined(__unix__) || defined(__APPLE__)
#define ZR_PLATFORM_FAMILY "unix"
#define ZR_PLATFORM_NAME "unknown"
#else
#define ZR_PLATFORM_FAMILY "unknown"
#define ZR_PLATFORM_NAME "unknown"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define ZR_PLATFORM_ARCH "amd64"
#elif defined(__i386__) || defined(_M_IX86)
#define ZR_PLATFORM_ARCH "ia32"
#elif defined(__aarch64__)
#define ZR_PLATFORM_ARCH "arm64"
#else
#define ZR_PLATFORM_ARCH "unknown"
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define ZR_ARCH_ENDIAN "big endian"
#else
// Also chosen when the compiler does not define __BYTE_ORDER__.
#define ZR_ARCH_ENDIAN "little endian"
#endif

class CEngine : public IEngine
{
public:
	enum
	{
		// With one worker, jobs run one after another in the order added, so a slow host lookup
		// delays those behind it.
		NUM_WORKER_THREADS = 1,
	};

	IConsole *m_pConsole;
	IStorage *m_pStorage;
	bool m_Logging;
	CJobPool m_JobPool;

	// Runs on the worker thread. The return value becomes the job's m_Result, and m_Addr may be
	// read once the job's status is done.
	static int HostLookupThread(void *pUser)
	{
		CHostLookup *pLookup = (CHostLookup *)pUser;
		return net_host_lookup(pLookup->m_aHostname, &pLookup->m_Addr, pLookup->m_Nettype);
	}

	static void Con_DbgDumpmem(IConsole::IResult *pResult, void *pUserData, int ClientID)
	{
		(void)pResult;
		(void)ClientID;
		CEngine *pEngine = (CEngine *)pUserData;
		char aTimestamp[32];
		str_timestamp(aTimestamp, sizeof(aTimestamp));
		char aFilename[128];
		str_format(aFilename, sizeof(aFilename), "dumps/memory_%s.txt", aTimestamp);
		// A file that does not open leaves the dump to the allocator's default file.
		mem_debug_dump(pEngine->m_pStorage->OpenFile(aFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE));
	}

	static void Con_DbgLognetwork(IConsole::IResult *pResult, void *pUserData, int ClientID)
	{
		(void)pResult;
		(void)ClientID;
		CEngine *pEngine = (CEngine *)pUserData;

		// Each call toggles: m_Logging tells whether this one closes the running log or opens a
		// new pair of files.
		if(pEngine->m_Logging)
		{
			CNetBase::CloseLog();
			pEngine->m_Logging = false;
		}
		else
		{
			char aTimestamp[32];
			str_timestamp(aTimestamp, sizeof(aTimestamp));
			char aFilename[128];

			str_format(aFilename, sizeof(aFilename), "dumps/network_recv_%s.txt", aTimestamp);
			IOHANDLE DataLogRecv = pEngine->m_pStorage->OpenFile(aFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE);
			str_format(aFilename, sizeof(aFilename), "dumps/network_sent_%s.txt", aTimestamp);
			IOHANDLE DataLogSent = pEngine->m_pStorage->OpenFile(aFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE);

			// The sent log goes first here, although the received one is opened first.
			CNetBase::OpenLog(DataLogSent, DataLogRecv);
			pEngine->m_Logging = true;
		}
	}

	explicit CEngine(const char *pAppname)
	{
		(void)pAppname;
		m_pConsole = nullptr;
		m_pStorage = nullptr;
		m_Logging = false;

		// The loggers are installed before the first dbg_msg so that the platform lines below
		// reach them.
		dbg_logger_stdout();
		dbg_logger_debugger();

		dbg_msg("engine", "running on %s-%s-%s", ZR_PLATFORM_FAMILY, ZR_PLATFORM_NAME, ZR_PLATFORM_ARCH);
		dbg_msg("engine", "arch is %s", ZR_ARCH_ENDIAN);

		net_init();
		CNetBase::Init();

		m_JobPool.Init(NUM_WORKER_THREADS);
	}

	void Init() override
	{
		m_pConsole = Kernel()->RequestInterface<IConsole>();
		m_pStorage = Kernel()->RequestInterface<IStorage>();
		// Without both interfaces no command is registered, so the callbacks never run with a null
		// m_pStorage.
		if(!m_pConsole || !m_pStorage)
			return;

		m_pConsole->Register("dbg_dumpmem", "", CFGFLAG_SERVER | CFGFLAG_CLIENT, Con_DbgDumpmem, this, "Dump the memory", IConsole::ACCESS_LEVEL_ADMIN);
		m_pConsole->Register("dbg_lognetwork", "", CFGFLAG_SERVER | CFGFLAG_CLIENT, Con_DbgLognetwork, this, "Log the network", IConsole::ACCESS_LEVEL_ADMIN);
	}

	void InitLogfile() override
	{
		if(g_Config.m_Logfile[0])
			dbg_logger_file(g_Config.m_Logfile);
	}

	// Returns at once. The job is embedded in pLookup and the pool keeps only pointers, so pLookup
	// must stay alive and in place until the job is done. The host name is copied, so the caller's
	// string may go away earlier.
	void HostLookup(CHostLookup *pLookup, const char *pHostname, int Nettype) override
	{
		str_copy(pLookup->m_aHostname, pHostname, sizeof(pLookup->m_aHostname));
		pLookup->m_Nettype = Nettype;
		AddJob(&pLookup->m_Job, HostLookupThread, pLookup);
	}

	void AddJob(CJob *pJob, JOBFUNC pfnFunc, void *pData) override
	{
		if(g_Config.m_Debug)
			dbg_msg("engine", "job added");
		m_JobPool.Add(pJob, pfnFunc, pData);
	}
};

IEngine *CreateEngine(const char *pAppname)
{
	return new CEngine(pAppname);
}
