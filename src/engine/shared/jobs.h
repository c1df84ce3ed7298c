/* A pool of worker threads that run blocking work (host lookups) off the main thread. */
#ifndef ENGINE_SHARED_JOBS_H
#define ENGINE_SHARED_JOBS_H

#include <base/system.h>

#include <atomic>

typedef int (*JOBFUNC)(void *pData);

class CJobPool;

// Owned by the caller, who keeps it alive and untouched until its status is STATE_DONE. The
// status word is published by the worker with release order, so once the caller sees
// STATE_DONE the result and whatever the job wrote are visible too.
class CJob
{
	friend class CJobPool;

	CJob *m_pPrev;
	CJob *m_pNext;

	std::atomic<int> m_Status;
	int m_Result;

	JOBFUNC m_pfnFunc;
	void *m_pFuncData;

public:
	enum
	{
		STATE_PENDING = 0,
		STATE_RUNNING = 1,
		STATE_DONE = 2,
	};

	CJob() :
		m_pPrev(nullptr),
		m_pNext(nullptr),
		m_Status(STATE_DONE),
		m_Result(0),
		m_pfnFunc(nullptr),
		m_pFuncData(nullptr)
	{
	}
	CJob(const CJob &) = delete;
	CJob &operator=(const CJob &) = delete;

	int Status() const { return m_Status.load(std::memory_order_acquire); }
	// Meaningful only once Status() is STATE_DONE.
	int Result() const { return m_Result; }
};

class CJobPool
{
public:
	enum
	{
		MAX_THREADS = 16,
	};

private:
	LOCK m_Lock;
	// one count per queued job, and one per worker at shutdown: the workers sleep on it
	SEMAPHORE m_Work;
	CJob *m_pFirstJob;
	CJob *m_pLastJob;

	void *m_apThreads[MAX_THREADS];
	int m_NumThreads;
	std::atomic<bool> m_Shutdown;

	static void WorkerThread(void *pUser);

public:
	CJobPool();
	// Stops and joins the workers; jobs still queued are not run.
	~CJobPool();
	CJobPool(const CJobPool &) = delete;
	CJobPool &operator=(const CJobPool &) = delete;

	// Starts NumThreads workers (at most MAX_THREADS in all).
	int Init(int NumThreads);
	// Queues the job at the end; 0.
	int Add(CJob *pJob, JOBFUNC pfnFunc, void *pData);
};

#endif
