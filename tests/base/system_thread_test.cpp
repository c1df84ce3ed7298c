// Test labels: threads (the platform's threads, locks and semaphores)
#include <base/system.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

namespace
{

// Shared by all worker threads; while they run, m_Counter may be touched only with m_Lock held.
struct CCounterJob
{
	LOCK m_Lock;
	int m_Counter;
};

void AddMany(void *pUser)
{
	CCounterJob *pJob = (CCounterJob *)pUser;
	for(int i = 0; i < 20000; i++)
	{
		lock_wait(pJob->m_Lock);
		// The increment is a read, an add and a write. Without the lock two threads could read the
		// same value and lose a count.
		pJob->m_Counter++;
		lock_release(pJob->m_Lock);
	}
}

TEST(Threads, ThreadsRunWithUserPointerAndLockSerialises)
{
	CCounterJob Job;
	Job.m_Lock = lock_create();
	Job.m_Counter = 0;
	void *apThreads[4];
	for(void *&pThread : apThreads)
	{
		pThread = thread_create(AddMany, &Job);
		ASSERT_NE(pThread, nullptr);
	}
	thread_wait(apThreads[0]);
	thread_wait(apThreads[1]);
	// The counter is read right after this, so thread_destroy has to wait for its thread to end
	// just as thread_wait does.
	thread_destroy(apThreads[2]);
	thread_destroy(apThreads[3]);
	EXPECT_EQ(Job.m_Counter, 4 * 20000);
	lock_destroy(Job.m_Lock);
}

struct CTryJob
{
	LOCK m_Lock;
	int m_Result;
};

void TryFromOtherThread(void *pUser)
{
	CTryJob *pJob = (CTryJob *)pUser;
	pJob->m_Result = lock_try(pJob->m_Lock);
	// Zero means the lock was taken, and only then may this thread release it.
	if(pJob->m_Result == 0)
		lock_release(pJob->m_Lock);
}

TEST(Threads, TryFailsOnlyWhileAnotherThreadHoldsTheLock)
{
	CTryJob Job;
	Job.m_Lock = lock_create();

	lock_wait(Job.m_Lock);
	// Starts at the success value, so the check fails if the thread never stores a result. The
	// second round starts at -1 likewise.
	Job.m_Result = 0;
	thread_wait(thread_create(TryFromOtherThread, &Job));
	EXPECT_NE(Job.m_Result, 0);
	lock_release(Job.m_Lock);

	Job.m_Result = -1;
	thread_wait(thread_create(TryFromOtherThread, &Job));
	EXPECT_EQ(Job.m_Result, 0);

	EXPECT_EQ(lock_try(Job.m_Lock), 0);
	lock_release(Job.m_Lock);
	lock_destroy(Job.m_Lock);
}

TEST(Threads, SleepAndYieldReturn)
{
	thread_sleep(0);
	thread_sleep(-5);
	thread_sleep(1);
	thread_yield();
	SUCCEED();
}

TEST(Time, ClockIsMicrosecondsAndNeverGoesBack)
{
	EXPECT_EQ(time_freq(), 1000000);
	int64_t Last = time_get();
	for(int i = 0; i < 1000; i++)
	{
		int64_t Now = time_get();
		// Equal values are fine, as two reads can fall within one microsecond.
		ASSERT_GE(Now, Last);
		Last = Now;
	}
	// A 2 ms sleep must advance a microsecond clock by at least 2000 ticks.
	int64_t Before = time_get();
	thread_sleep(2);
	EXPECT_GE(time_get() - Before, 2000);
}

TEST(Time, TimestampIsWallClockSeconds)
{
	time_t Before = time(nullptr);
	// Taken between two time() calls, so a second that ticks over meanwhile doesn't fail the test.
	int Stamp = time_timestamp();
	time_t After = time(nullptr);
	EXPECT_GE(Stamp, (int)Before);
	EXPECT_LE(Stamp, (int)After);
}

} // namespace
