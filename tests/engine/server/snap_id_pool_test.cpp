#include <engine/server/snap_id_pool.h>

#include <support/stderr_logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

TEST(SnapIDPool, HandsOutAscendingIdsFromFresh)
{
	auto pPool = std::make_unique<CSnapIDPool>();
	for(int i = 0; i < 5; i++)
		EXPECT_EQ(pPool->NewID(1000), i);
	EXPECT_EQ(pPool->InUsage(), 5);
	EXPECT_EQ(pPool->Usage(), 5);
}

TEST(SnapIDPool, FreedIdIsHeldBackForFiveSeconds)
{
	auto pPool = std::make_unique<CSnapIDPool>();
	const int64_t Freq = time_freq();
	const int64_t t0 = 1000 * Freq;

	int A = pPool->NewID(t0);
	int B = pPool->NewID(t0);
	pPool->FreeID(A, t0);
	EXPECT_EQ(pPool->State(A), CSnapIDPool::STATE_TIMED);
	EXPECT_EQ(pPool->InUsage(), 1); // allocated
	EXPECT_EQ(pPool->Usage(), 2); // allocated plus held back

	// within the hold (and exactly at its end) the id is not handed out again
	EXPECT_NE(pPool->NewID(t0 + 4 * Freq), A);
	EXPECT_NE(pPool->NewID(t0 + 5 * Freq), A);
	// strictly after it, the id is back at the front of the free list
	EXPECT_EQ(pPool->NewID(t0 + 5 * Freq + 1), A);
	EXPECT_NE(A, B);
}

TEST(SnapIDPool, HeldIdsComeBackInOrderOfRelease)
{
	auto pPool = std::make_unique<CSnapIDPool>();
	const int64_t Freq = time_freq();
	int a = pPool->NewID(0), b = pPool->NewID(0), c = pPool->NewID(0);
	pPool->FreeID(b, 0);
	pPool->FreeID(a, Freq);
	pPool->FreeID(c, 10 * Freq);
	// b and a are due; each is pushed to the front of the free list, so a (released last) comes first
	EXPECT_EQ(pPool->NewID(7 * Freq), a);
	EXPECT_EQ(pPool->NewID(7 * Freq), b);
	EXPECT_EQ(pPool->State(c), CSnapIDPool::STATE_TIMED);
}

TEST(SnapIDPool, TimeoutIDsReleasesEveryHeldIdAtOnce)
{
	auto pPool = std::make_unique<CSnapIDPool>();
	int A = pPool->NewID(0);
	pPool->FreeID(A, 0);
	pPool->TimeoutIDs();
	EXPECT_EQ(pPool->State(A), CSnapIDPool::STATE_FREE);
	EXPECT_EQ(pPool->Usage(), 0);
	EXPECT_EQ(pPool->NewID(0), A);

	// with nothing held back both leave the pool as it is
	pPool->TimeoutIDs();
	pPool->RemoveFirstTimeout();
	EXPECT_EQ(pPool->Usage(), 1);
	EXPECT_EQ(pPool->NewID(0), A + 1);
}

TEST(SnapIDPool, NegativeFreeIsIgnoredAndExhaustionFailsSoftly)
{
	auto pPool = std::make_unique<CSnapIDPool>();
	pPool->FreeID(-1, 0);
	EXPECT_EQ(pPool->Usage(), 0);

	std::set<int> Seen;
	for(int i = 0; i < CSnapIDPool::MAX_IDS; i++)
		Seen.insert(pPool->NewID(0));
	EXPECT_EQ((int)Seen.size(), CSnapIDPool::MAX_IDS);
	EXPECT_EQ(pPool->NewID(0), -1);
}

TEST(SnapIDPoolDeathTest, FreeingAnIdThatIsNotAllocatedAsserts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	InstallStderrLogger();
	auto pPool = std::make_unique<CSnapIDPool>();
	EXPECT_DEATH(pPool->FreeID(3, 0), "id is not alloced");
}
