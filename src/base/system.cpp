/* Logging, assertions, the tracking allocator, time, threads and locks. */
#include "system.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

/* Logging */

static DBG_LOGGER gs_apLoggers[DBG_MAX_LOGGERS];
static int gs_NumLoggers = 0;

// The one log file of the process; it stays open until the process ends.
static IOHANDLE gs_LogFile = nullptr;

// Set by the main thread while others may be logging.
static std::atomic<DBG_LOG_FILTER> gs_pfnLogFilter{nullptr};

void dbg_log_filter(DBG_LOG_FILTER pfnFilter)
{
	gs_pfnLogFilter.store(pfnFilter);
}

void dbg_logger(DBG_LOGGER Logger)
{
	// The table is full only through misuse; later sinks are dropped rather than overrunning it.
	if(gs_NumLoggers >= DBG_MAX_LOGGERS)
		return;
	gs_apLoggers[gs_NumLoggers++] = Logger;
}

static void logger_stdout(const char *pLine)
{
	puts(pLine);
	fflush(stdout);
}

static void logger_debugger(const char *pLine)
{
	(void)pLine;
}

static void logger_file(const char *pLine)
{
	io_write(gs_LogFile, pLine, (unsigned)str_length(pLine));
	io_write(gs_LogFile, "\n", 1);
	io_flush(gs_LogFile);
}

void dbg_logger_stdout()
{
	dbg_logger(logger_stdout);
}

void dbg_logger_debugger()
{
	dbg_logger(logger_debugger);
}

void dbg_logger_file(const char *pFilename)
{
	IOHANDLE File = io_open(pFilename, IOFLAG_WRITE);
	if(File)
	{
		gs_LogFile = File;
		dbg_logger(logger_file);
	}
	else
		dbg_msg("dbg/logger", "failed to open '%s' for logging", pFilename);
}

void dbg_msg(const char *pSys, const char *pFmt, ...)
{
	const DBG_LOG_FILTER pfnFilter = gs_pfnLogFilter.load();
	if(pfnFilter && !pfnFilter(pSys))
		return;

	char aTime[80];
	time_t Now = time(nullptr);
	struct tm TimeInfo;
	localtime_r(&Now, &TimeInfo);
	strftime(aTime, sizeof(aTime), "%y-%m-%d %H:%M:%S", &TimeInfo);

	char aLine[DBG_LINE_SIZE];
	str_format(aLine, sizeof(aLine), "[%s][%s]: ", aTime, pSys);
	int Len = str_length(aLine);
	if(Len < (int)sizeof(aLine) - 1)
	{
		va_list Args;
		va_start(Args, pFmt);
		vsnprintf(aLine + Len, sizeof(aLine) - Len, pFmt, Args);
		va_end(Args);
	}
	aLine[sizeof(aLine) - 1] = 0;

	// A line carries no control characters to any sink: what a peer managed to put into a
	// message (a line break, a carriage return, terminal escapes) could otherwise forge lines
	// of its own or rewrite the terminal. Bytes of 128 and above stay, they are UTF-8.
	for(unsigned char *p = (unsigned char *)aLine; *p; p++)
	{
		if(*p < 32 || *p == 127)
			*p = ' ';
	}

	for(int i = 0; i < gs_NumLoggers; i++)
		gs_apLoggers[i](aLine);
}

void dbg_assert_imp(const char *pFilename, int Line, int Test, const char *pMsg)
{
	if(Test)
		return;
	// the process ends here: its last line is never held back
	gs_pfnLogFilter.store(nullptr);
	dbg_msg("assert", "%s(%d): %s", pFilename, Line, pMsg);
	dbg_break();
}

void dbg_break()
{
	abort();
}

/* Tracking allocator */

struct CMemHeader
{
	const char *m_pFilename;
	int m_Line;
	int m_Size;
	CMemHeader *m_pPrev;
	CMemHeader *m_pNext;
};

static const unsigned gs_MemGuard = 0xBAADC0DEu;
static CMemHeader *gs_pMemFirst = nullptr;
static MEMSTATS gs_MemStats = {0, 0, 0};

// The header keeps the size as a signed 32-bit number; read back as unsigned so a block of
// 2 GiB or more still finds its guard behind its bytes.
static unsigned char *MemGuardOf(CMemHeader *pHeader)
{
	return (unsigned char *)(pHeader + 1) + (unsigned)pHeader->m_Size;
}

// The counters are 32-bit; like the total they wrap rather than overflow.
static void MemCount(int *pCounter, unsigned Amount)
{
	*pCounter = (int)((unsigned)*pCounter + Amount);
}

static bool MemGuardIntact(CMemHeader *pHeader)
{
	unsigned Guard;
	memcpy(&Guard, MemGuardOf(pHeader), sizeof(Guard));
	return Guard == gs_MemGuard;
}

void *mem_alloc_debug(const char *pFilename, int Line, unsigned Size, unsigned Alignment)
{
	(void)Alignment;
	CMemHeader *pHeader = (CMemHeader *)malloc(sizeof(CMemHeader) + (size_t)Size + sizeof(gs_MemGuard));
	if(!pHeader)
		return nullptr;
	pHeader->m_pFilename = pFilename;
	pHeader->m_Line = Line;
	pHeader->m_Size = (int)Size;
	pHeader->m_pPrev = nullptr;
	pHeader->m_pNext = gs_pMemFirst;
	memcpy(MemGuardOf(pHeader), &gs_MemGuard, sizeof(gs_MemGuard));

	if(gs_pMemFirst)
		gs_pMemFirst->m_pPrev = pHeader;
	gs_pMemFirst = pHeader;

	MemCount(&gs_MemStats.allocated, (unsigned)pHeader->m_Size);
	MemCount(&gs_MemStats.active_allocations, 1u);
	MemCount(&gs_MemStats.total_allocations, 1u);
	return pHeader + 1;
}

void mem_free(void *pBlock)
{
	if(!pBlock)
		return;
	CMemHeader *pHeader = (CMemHeader *)pBlock - 1;
	if(!MemGuardIntact(pHeader))
		dbg_msg("mem", "!! %p", pBlock);

	MemCount(&gs_MemStats.allocated, 0u - (unsigned)pHeader->m_Size);
	MemCount(&gs_MemStats.active_allocations, 0u - 1u);

	if(pHeader->m_pPrev)
		pHeader->m_pPrev->m_pNext = pHeader->m_pNext;
	else
		gs_pMemFirst = pHeader->m_pNext;
	if(pHeader->m_pNext)
		pHeader->m_pNext->m_pPrev = pHeader->m_pPrev;

	free(pHeader);
}

int mem_check_imp()
{
	for(CMemHeader *pHeader = gs_pMemFirst; pHeader; pHeader = pHeader->m_pNext)
	{
		if(!MemGuardIntact(pHeader))
		{
			dbg_msg("mem", "Memory check failed at %s(%d): %d", pHeader->m_pFilename, pHeader->m_Line, pHeader->m_Size);
			return 0;
		}
	}
	return 1;
}

void mem_debug_dump(IOHANDLE File)
{
	if(!File)
	{
		File = io_open("memory.txt", IOFLAG_WRITE);
		if(!File)
			return;
	}

	char aBuf[1024];
	for(CMemHeader *pHeader = gs_pMemFirst; pHeader; pHeader = pHeader->m_pNext)
	{
		str_format(aBuf, sizeof(aBuf), "%s(%d): %d\n", pHeader->m_pFilename, pHeader->m_Line, pHeader->m_Size);
		io_write(File, aBuf, (unsigned)str_length(aBuf));
	}
	io_close(File);
}

const MEMSTATS *mem_stats()
{
	return &gs_MemStats;
}


/* Time */

int64_t time_get()
{
	struct timespec Now;
	clock_gettime(CLOCK_MONOTONIC, &Now);
	return (int64_t)Now.tv_sec * 1000000 + Now.tv_nsec / 1000;
}

int64_t time_freq()
{
	return 1000000;
}

int time_timestamp()
{
	return (int)time(nullptr);
}

/* Threads */

namespace
{
struct CThreadStart
{
	void (*m_pfnFunc)(void *);
	void *m_pUser;
};
}

static void *ThreadTrampoline(void *pArg)
{
	// The start record is released by the new thread, so it must not come from the tracking
	// allocator, which only the main thread may touch.
	CThreadStart Start = *(CThreadStart *)pArg;
	free(pArg);
	Start.m_pfnFunc(Start.m_pUser);
	return nullptr;
}

void *thread_create(void (*pfnThreadFunc)(void *), void *pUser)
{
	static_assert(sizeof(pthread_t) <= sizeof(void *), "thread handle must fit a pointer");
	CThreadStart *pStart = (CThreadStart *)malloc(sizeof(CThreadStart));
	if(!pStart)
		return nullptr;
	pStart->m_pfnFunc = pfnThreadFunc;
	pStart->m_pUser = pUser;
	pthread_t Id;
	if(pthread_create(&Id, nullptr, ThreadTrampoline, pStart) != 0)
	{
		free(pStart);
		return nullptr;
	}
	void *pHandle = nullptr;
	memcpy(&pHandle, &Id, sizeof(Id));
	return pHandle;
}

static pthread_t ThreadIdOf(void *pThread)
{
	pthread_t Id;
	memset(&Id, 0, sizeof(Id));
	memcpy(&Id, &pThread, sizeof(Id));
	return Id;
}

void thread_wait(void *pThread)
{
	pthread_join(ThreadIdOf(pThread), nullptr);
}

void thread_destroy(void *pThread)
{
	void *pResult = nullptr;
	pthread_join(ThreadIdOf(pThread), &pResult);
}

void thread_sleep(int Milliseconds)
{
	if(Milliseconds <= 0)
		return;
	struct timespec Req;
	Req.tv_sec = Milliseconds / 1000;
	Req.tv_nsec = (long)(Milliseconds % 1000) * 1000000L;
	struct timespec Rem;
	while(nanosleep(&Req, &Rem) != 0)
		Req = Rem;
}

void thread_sleep_ns(int64_t Nanoseconds)
{
	if(Nanoseconds <= 0)
		return;
	struct timespec Req;
	Req.tv_sec = (time_t)(Nanoseconds / 1000000000);
	Req.tv_nsec = (long)(Nanoseconds % 1000000000);
	clock_nanosleep(CLOCK_MONOTONIC, 0, &Req, nullptr);
}

void thread_yield()
{
	sched_yield();
}

/* Locks */

LOCK lock_create()
{
	pthread_mutex_t *pMutex = (pthread_mutex_t *)mem_alloc(sizeof(pthread_mutex_t), 8);
	if(pMutex)
		pthread_mutex_init(pMutex, nullptr);
	return pMutex;
}

void lock_destroy(LOCK Lock)
{
	pthread_mutex_destroy((pthread_mutex_t *)Lock);
	mem_free(Lock);
}

int lock_try(LOCK Lock)
{
	return pthread_mutex_trylock((pthread_mutex_t *)Lock);
}

void lock_wait(LOCK Lock)
{
	pthread_mutex_lock((pthread_mutex_t *)Lock);
}

void lock_release(LOCK Lock)
{
	pthread_mutex_unlock((pthread_mutex_t *)Lock);
}

/* Semaphores */

SEMAPHORE semaphore_create()
{
	sem_t *pSem = (sem_t *)mem_alloc(sizeof(sem_t), 8);
	if(pSem && sem_init(pSem, 0, 0) != 0)
	{
		mem_free(pSem);
		pSem = nullptr;
	}
	return pSem;
}

void semaphore_destroy(SEMAPHORE Sem)
{
	if(!Sem)
		return;
	sem_destroy((sem_t *)Sem);
	mem_free(Sem);
}

void semaphore_wait(SEMAPHORE Sem)
{
	// a signal handler's interruption is not a post
	while(sem_wait((sem_t *)Sem) != 0 && errno == EINTR)
	{
	}
}

void semaphore_signal(SEMAPHORE Sem)
{
	sem_post((sem_t *)Sem);
}

/* Other */

void swap_endian(void *pData, unsigned ElemSize, unsigned NumElements)
{
	unsigned char *pByte = (unsigned char *)pData;
	for(unsigned e = 0; e < NumElements; e++, pByte += ElemSize)
	{
		for(unsigned i = 0; i < ElemSize / 2; i++)
		{
			unsigned char Tmp = pByte[i];
			pByte[i] = pByte[ElemSize - 1 - i];
			pByte[ElemSize - 1 - i] = Tmp;
		}
	}
}

void gui_messagebox(const char *pTitle, const char *pMessage)
{
	// A dedicated server has no display to show a box on; the text goes to the log instead.
	dbg_msg("gui/msgbox", "%s: %s", pTitle, pMessage);
}
