// Test labels: threads (the job pool's worker)
#include <engine/shared/jobs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Waits for a condition that another thread makes true; gives up after a long time so a
// broken pool fails the test instead of hanging it.
template<typename TCond>
bool WaitFor(TCond Cond)
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while(!Cond())
	{
		if(std::chrono::steady_clock::now() > Deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// Keeps the pool's worker busy for as long as the test wants: Run reports its start through
// m_Started and then sleeps in short steps until m_Release is set.
struct CBlockingJob
{
	std::atomic<bool> m_Started{false};
	std::atomic<bool> m_Release{false};
	std::thread::id m_Thread;

	static int Run(void *pUser)
	{
		CBlockingJob *pJob = (CBlockingJob *)pUser;
		// Must come before m_Started is set: the id is a plain field, and the atomic store is what
		// publishes it to the test thread that waits for the flag.
		pJob->m_Thread = std::this_thread::get_id();
		pJob->m_Started = true;
		while(!pJob->m_Release)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return 7;
	}
};

struct COrderJob
{
	// The vector has no lock. It stays correct because a single worker appends to it and the test
	// reads it only after the last job is done.
	std::vector<int> *m_pOrder;
	int m_Index;

	static int Run(void *pUser)
	{
		COrderJob *pJob = (COrderJob *)pUser;
		pJob->m_pOrder->push_back(pJob->m_Index);
		return -pJob->m_Index;
	}
};

} // namespace

TEST(JobPool, StatusWordsProgressOnTheWorker)
{
	CJob Fresh;
	// A job that was never added also reads as done, so this state alone doesn't prove that a
	// function ran.
	EXPECT_EQ(Fresh.Status(), CJob::STATE_DONE);

	CJobPool Pool;
	Pool.Init(1);

	CBlockingJob Blocking;
	CJob First;
	EXPECT_EQ(Pool.Add(&First, CBlockingJob::Run, &Blocking), 0);
	// The worker may or may not have picked the job up yet, so pending and running are both right
	// here.
	EXPECT_NE(First.Status(), CJob::STATE_DONE);
	ASSERT_TRUE(WaitFor([&] { return Blocking.m_Started.load(); }));
	EXPECT_EQ(First.Status(), CJob::STATE_RUNNING);
	EXPECT_NE(Blocking.m_Thread, std::this_thread::get_id());

	// One worker, busy: the second job waits in the queue.
	std::vector<int> vOrder;
	COrderJob Second{&vOrder, 3};
	CJob SecondJob;
	Pool.Add(&SecondJob, COrderJob::Run, &Second);
	EXPECT_EQ(SecondJob.Status(), CJob::STATE_PENDING);

	Blocking.m_Release = true;
	// With one worker the second job can't start before the first has ended, so this wait covers
	// both.
	ASSERT_TRUE(WaitFor([&] { return SecondJob.Status() == CJob::STATE_DONE; }));
	EXPECT_EQ(First.Status(), CJob::STATE_DONE);
	EXPECT_EQ(First.Result(), 7);
	EXPECT_EQ(SecondJob.Result(), -3);
	EXPECT_EQ(vOrder, std::vector<int>{3});
}

TEST(JobPool, RunsJobsInQueueOrderAndCanBeReused)
{
	CJobPool Pool;
	Pool.Init(1);

	std::vector<int> vOrder;
	std::vector<COrderJob> vData(20);
	std::vector<CJob> vJobs(20);
	for(int Round = 0; Round < 2; Round++)
	{
		// The wait at the end of the previous round leaves no job that could still append here.
		vOrder.clear();
		for(int i = 0; i < 20; i++)
		{
			vData[i] = {&vOrder, i};
			Pool.Add(&vJobs[i], COrderJob::Run, &vData[i]);
		}
		// The last job added is the last to run on a single worker, so its end implies that of the
		// other 19.
		ASSERT_TRUE(WaitFor([&] { return vJobs.back().Status() == CJob::STATE_DONE; }));
		for(int i = 0; i < 20; i++)
		{
			EXPECT_EQ(vJobs[i].Status(), CJob::STATE_DONE);
			EXPECT_EQ(vJobs[i].Result(), -i);
		}
		std::vector<int> vExpected;
		for(int i = 0; i < 20; i++)
			vExpected.push_back(i);
		EXPECT_EQ(vOrder, vExpected);
	}
}
