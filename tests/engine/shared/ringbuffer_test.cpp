#include <engine/shared/ringbuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace
{

// Each block starts with its serial number so iteration order can be checked.
struct CRing
{
	alignas(void *) unsigned char m_aBuffer[32768];
	CRingBufferBase m_Ring;

	explicit CRing(int Size = 32768, int Flags = 0) { m_Ring.Init(m_aBuffer, Size, Flags); }

	int *Add(int Serial, int Size)
	{
		int *pData = (int *)m_Ring.Allocate(Size);
		if(pData && Size >= (int)sizeof(int))
			*pData = Serial;
		return pData;
	}

	std::vector<int> Forward()
	{
		std::vector<int> vSerials;
		for(int *p = (int *)m_Ring.First(); p; p = (int *)m_Ring.Next(p))
		{
			vSerials.push_back(*p);
			if(vSerials.size() > 10000)
				break;
		}
		return vSerials;
	}
};

} // namespace

TEST(RingBuffer, BlockSizesInUnits)
{
	EXPECT_EQ((int)CRingBufferBase::UNIT, 24);
	CRing Ring(24 * 10);
	// size 0 takes one unit, 1..24 two, 25..48 three: 10 units hold 0,1,24,25 = 1+2+2+3 = 8 units.
	unsigned char *p0 = (unsigned char *)Ring.m_Ring.Allocate(0);
	unsigned char *p1 = (unsigned char *)Ring.m_Ring.Allocate(1);
	unsigned char *p24 = (unsigned char *)Ring.m_Ring.Allocate(24);
	unsigned char *p25 = (unsigned char *)Ring.m_Ring.Allocate(25);
	ASSERT_TRUE(p0 && p1 && p24 && p25);
	EXPECT_EQ(p1 - p0, 24);
	EXPECT_EQ(p24 - p1, 48);
	EXPECT_EQ(p25 - p24, 48);
	// Two units left: room for 24 bytes, not 25.
	EXPECT_EQ(Ring.m_Ring.Allocate(25), nullptr);
	EXPECT_NE(Ring.m_Ring.Allocate(24), nullptr);
	EXPECT_EQ(Ring.m_Ring.Allocate(0), nullptr);
	EXPECT_EQ(Ring.m_Ring.Allocate(-1), nullptr);
}

TEST(RingBuffer, FullSizeAllocationFillsTheRing)
{
	CRing Ring;
	// 32768 bytes are 1365 units (32760 bytes); one block of 1364 data units fills them.
	EXPECT_EQ(Ring.m_Ring.Allocate(32737), nullptr);
	void *pAll = Ring.m_Ring.Allocate(32736);
	ASSERT_NE(pAll, nullptr);
	EXPECT_EQ(Ring.m_Ring.First(), pAll);
	EXPECT_EQ(Ring.m_Ring.Allocate(0), nullptr);
	EXPECT_EQ(Ring.m_Ring.PopFirst(), 1);
	EXPECT_EQ(Ring.m_Ring.First(), nullptr);
	EXPECT_NE(Ring.m_Ring.Allocate(32736), nullptr);
}

TEST(RingBuffer, EmptyRing)
{
	CRing Ring;
	EXPECT_EQ(Ring.m_Ring.PopFirst(), 0);
	EXPECT_EQ(Ring.m_Ring.First(), nullptr);
	EXPECT_EQ(Ring.m_Ring.Last(), nullptr);
	Ring.Add(1, 100);
	Ring.Add(2, 100);
	EXPECT_EQ(Ring.m_Ring.PopFirst(), 1);
	EXPECT_EQ(Ring.m_Ring.PopFirst(), 1);
	EXPECT_EQ(Ring.m_Ring.PopFirst(), 0);
	EXPECT_EQ(Ring.m_Ring.First(), nullptr);
	EXPECT_EQ(Ring.m_Ring.Last(), nullptr);
}

TEST(RingBuffer, IterationBothWays)
{
	CRing Ring;
	int *p1 = Ring.Add(1, 40);
	int *p2 = Ring.Add(2, 400);
	int *p3 = Ring.Add(3, 4);
	EXPECT_EQ(Ring.Forward(), (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(Ring.m_Ring.Last(), p3);
	EXPECT_EQ(Ring.m_Ring.Prev(p3), p2);
	EXPECT_EQ(Ring.m_Ring.Prev(p2), p1);
	// Not full: the ends give null.
	EXPECT_EQ(Ring.m_Ring.Prev(p1), nullptr);
	EXPECT_EQ(Ring.m_Ring.Next(p3), nullptr);
	Ring.m_Ring.PopFirst();
	EXPECT_EQ(Ring.m_Ring.First(), p2);
	EXPECT_EQ(Ring.m_Ring.Prev(p2), nullptr);
}

TEST(RingBuffer, WrapsToTheStartWhenTheTailIsTooSmall)
{
	CRing Ring(24 * 10);
	int *pA = Ring.Add(1, 72); // 4 units
	Ring.Add(2, 72); // 4 units, 2 left at the end
	EXPECT_EQ(Ring.Add(3, 48), nullptr); // 3 units: the start is still in use
	Ring.m_Ring.PopFirst();
	int *pC = Ring.Add(3, 48);
	ASSERT_NE(pC, nullptr);
	EXPECT_EQ(pC, pA); // continued at the buffer's start
	EXPECT_EQ(Ring.Forward(), (std::vector<int>{2, 3}));
	EXPECT_EQ(Ring.m_Ring.Last(), pC);
}

TEST(RingBuffer, RecyclingFreesTheOldestUntilTheBlockFits)
{
	CRing Ring(32768, CRingBufferBase::FLAG_RECYCLE);
	// 41 blocks of 33 units fill 1353 of the 1365 units; 12 stay free at the end.
	for(int Serial = 0; Serial < 41; Serial++)
		ASSERT_NE(Ring.Add(Serial, 768), nullptr);
	// 98 units fit neither the tail nor the start until three blocks are freed and merged.
	ASSERT_NE(Ring.Add(1000, 2328), nullptr);
	std::vector<int> vExpected;
	for(int Serial = 3; Serial < 41; Serial++)
		vExpected.push_back(Serial);
	vExpected.push_back(1000);
	EXPECT_EQ(Ring.Forward(), vExpected);
	// Without recycling the same request fails and nothing is freed.
	CRing Plain;
	for(int Serial = 0; Serial < 41; Serial++)
		ASSERT_NE(Plain.Add(Serial, 768), nullptr);
	EXPECT_EQ(Plain.Add(1000, 2328), nullptr);
	EXPECT_EQ(Plain.Forward().size(), 41u);
}

// A random mix of allocations and pops, checked against a queue: iteration always yields the
// blocks in use in allocation order, with their contents intact.
TEST(RingBuffer, MatchesAQueueUnderRandomUse)
{
	for(int Flags : {0, (int)CRingBufferBase::FLAG_RECYCLE})
	{
		SCOPED_TRACE(Flags);
		std::mt19937 Random(1234 + Flags);
		for(int Round = 0; Round < 20; Round++)
		{
			const int Size = 24 * (8 + Random() % 120) + Random() % 24;
			CRing Ring(Size, Flags);
			std::deque<std::pair<int, int>> Model; // serial, size
			int Serial = 0;
			for(int Step = 0; Step < 3000; Step++)
			{
				if(Random() % 3 != 0)
				{
					int BlockSize = 4 + Random() % (Size / 3);
					int *p = (int *)Ring.m_Ring.Allocate(BlockSize);
					if(p)
					{
						memset(p, Serial & 0xff, BlockSize);
						p[0] = Serial;
						if(Flags)
						{
							// Recycling dropped the oldest blocks; the queue follows the ring.
							std::vector<int> vNow = Ring.Forward();
							while(!Model.empty() && (vNow.empty() || Model.front().first != vNow.front()))
								Model.pop_front();
						}
						Model.push_back({Serial, BlockSize});
						Serial++;
					}
				}
				else
				{
					EXPECT_EQ(Ring.m_Ring.PopFirst(), Model.empty() ? 0 : 1);
					if(!Model.empty())
						Model.pop_front();
				}

				std::vector<int> vSerials;
				int *p = (int *)Ring.m_Ring.First();
				for(size_t i = 0; p && i <= Model.size(); i++, p = (int *)Ring.m_Ring.Next(p))
				{
					vSerials.push_back(p[0]);
					if(i < Model.size())
					{
						const unsigned char *pBytes = (const unsigned char *)p;
						for(int k = 4; k < Model[i].second; k++)
							ASSERT_EQ(pBytes[k], (unsigned char)(Model[i].first & 0xff));
					}
				}
				std::vector<int> vExpected;
				for(const auto &Entry : Model)
					vExpected.push_back(Entry.first);
				ASSERT_EQ(vSerials, vExpected) << "round " << Round << " step " << Step;
				if(!Model.empty())
				{
					ASSERT_EQ(*(int *)Ring.m_Ring.Last(), Model.back().first);
				}
			}
		}
	}
}

TEST(RingBuffer, StaticRingHandsOutTypedBlocks)
{
	TStaticRingBuffer<int, 1024> Ring;
	int *p = Ring.Allocate(sizeof(int));
	ASSERT_NE(p, nullptr);
	*p = 7;
	EXPECT_EQ(*Ring.First(), 7);
	Ring.Init();
	EXPECT_EQ(Ring.First(), nullptr);
}
