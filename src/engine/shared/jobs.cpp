/*
 * Runs queued jobs on worker threads in the order they were added. Add links the caller's CJob
 * into a list guarded by m_Lock and signals m_Work once; a worker wakes, unlinks the head and runs
 * it outside the lock. The job's status goes from pending through running to done.
 */
#include "jobs.h"

CJobPool::CJobPool()
{
	m_Lock = lock_create();
	m_Work = semaphore_create();
	m_pFirstJob = nullptr;
	m_pLastJob = nullptr;
	m_NumThreads = 0;
	m_Shutdown = false;
}

CJobPool::~CJobPool()
{
	// The flag is set before the signals, one per thread, so each worker wakes and sees it. A
	// running job finishes first; jobs still queued are not run.
	m_Shutdown.store(true, std::memory_order_release);
	for(int i = 0; i < m_NumThreads; i++)
		semaphore_signal(m_Work);
	for(int i = 0; i < m_NumThreads; i++)
		thread_wait(m_apThreads[i]);
	semaphore_destroy(m_Work);
	lock_destroy(m_Lock);
}

void CJobPool::WorkerThread(void *pUser)
{
	CJobPool *pPool = (CJobPool *)pUser;

	while(true)
	{
		// asleep until a job is queued (or the pool goes away)
		semaphore_wait(pPool->m_Work);
		if(pPool->m_Shutdown.load(std::memory_order_acquire))
			break;

		CJob *pJob = nullptr;
		lock_wait(pPool->m_Lock);
		if(pPool->m_pFirstJob)
		{
			pJob = pPool->m_pFirstJob;
			pPool->m_pFirstJob = pJob->m_pNext;
			if(pPool->m_pFirstJob)
				pPool->m_pFirstJob->m_pPrev = nullptr;
			else
				pPool->m_pLastJob = nullptr;
			pJob->m_pNext = nullptr;
		}
		lock_release(pPool->m_Lock);

		if(pJob)
		{
			pJob->m_Status.store(CJob::STATE_RUNNING, std::memory_order_release);
			pJob->m_Result = pJob->m_pfnFunc(pJob->m_pFuncData);
			// Publishes the result and whatever the job wrote together with the status.
			pJob->m_Status.store(CJob::STATE_DONE, std::memory_order_release);
		}
	}
}

int CJobPool::Init(int NumThreads)
{
	for(int i = 0; i < NumThreads && m_NumThreads < MAX_THREADS; i++)
	{
		void *pThread = thread_create(WorkerThread, this);
		if(!pThread)
			break;
		// Counts only threads that started, since the destructor signals and joins exactly this
		// many.
		m_apThreads[m_NumThreads++] = pThread;
	}
	return 0;
}

// The pool does not own or copy pJob. Adding it again while still queued would overwrite its links
// and break the list.
int CJobPool::Add(CJob *pJob, JOBFUNC pfnFunc, void *pData)
{
	pJob->m_pPrev = nullptr;
	pJob->m_pNext = nullptr;
	pJob->m_Result = 0;
	pJob->m_pfnFunc = pfnFunc;
	pJob->m_pFuncData = pData;
	pJob->m_Status.store(CJob::STATE_PENDING, std::memory_order_release);

	lock_wait(m_Lock);
	if(m_pLastJob)
	{
		m_pLastJob->m_pNext = pJob;
		pJob->m_pPrev = m_pLastJob;
	}
	else
		m_pFirstJob = pJob;
	m_pLastJob = pJob;
	lock_release(m_Lock);
	semaphore_signal(m_Work);

	return 0;
}
