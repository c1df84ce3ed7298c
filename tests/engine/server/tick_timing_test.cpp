/* The tick timing figures on a clock of the test's own (microseconds): the lateness percentiles
 * from the histogram, the fewest ticks of a whole second, and what a reset forgets. */
#include <engine/server/tick_timing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const int64_t FREQ = 1000000;
const int64_t TICK = FREQ / 50;
const int64_t START = 5 * FREQ;
} // namespace

TEST(TickTiming, PercentilesComeFromTheLatenessOfEveryTick)
{
	CTickTiming Timing;
	Timing.Reset(START, FREQ);
	// 1000 ticks late by 1 to 1000 us, in a shuffled order
	for(int i = 0; i < 1000; i++)
	{
		const int64_t Lateness = (i * 617) % 1000 + 1;
		Timing.AddTick(START + i * TICK + Lateness, Lateness);
	}
	const CTickTiming::CFigures Figures = Timing.Figures(START + 1000 * TICK);
	EXPECT_EQ(Figures.m_Ticks, 1000);
	EXPECT_DOUBLE_EQ(Figures.m_Seconds, 20.0);
	// a percentile is the top of its bucket: never below the truth, at most 1/64 above it
	EXPECT_GE(Figures.m_LatenessP50Us, 500);
	EXPECT_LE(Figures.m_LatenessP50Us, 500 + 500 / 64);
	EXPECT_GE(Figures.m_LatenessP99Us, 990);
	EXPECT_LE(Figures.m_LatenessP99Us, 990 + 990 / 64);
	EXPECT_EQ(Figures.m_LatenessMaxUs, 1000);
}

TEST(TickTiming, OneLateTickShowsInTheMaximumButNotInTheMedian)
{
	CTickTiming Timing;
	Timing.Reset(START, FREQ);
	for(int i = 0; i < 200; i++)
	{
		// a stall of 2.5 s before tick 100; the ones after it run back to back, each a little
		// less late, until the loop has caught up
		const int64_t Due = START + i * TICK;
		int64_t Lateness = 40;
		if(i >= 100 && i < 100 + 2500000 / TICK)
			Lateness = 2500000 - (i - 100) * TICK;
		Timing.AddTick(Due + Lateness, Lateness);
	}
	const CTickTiming::CFigures Figures = Timing.Figures(START + 5 * FREQ);
	EXPECT_EQ(Figures.m_LatenessMaxUs, 2500000);
	EXPECT_LE(Figures.m_LatenessP50Us, 40);
	// the stall held the loop for more than two whole seconds: one of them ran no tick at all
	EXPECT_EQ(Figures.m_LowestPerSecond, 0);
}

TEST(TickTiming, LowestTicksOfAWholeSecond)
{
	struct
	{
		const char *m_pName;
		std::vector<int> m_vTicksPerSecond; // ticks run in each second of the window
		int64_t m_EndUs; // when the figures are read, after the window start
		int m_Lowest;
	} aCases[] = {
		{"steady", {50, 50, 50}, 3 * FREQ, 50},
		{"one slow second", {50, 44, 50}, 3 * FREQ, 44},
		{"the second still running does not count", {50, 50, 3}, 2 * FREQ + FREQ / 2, 50},
		{"an ended second after the last tick counts", {50, 50, 3}, 3 * FREQ, 3},
		{"a second without ticks counts 0", {50, 0, 50}, 3 * FREQ, 0},
		{"seconds without ticks at the end count 0", {50, 50}, 4 * FREQ, 0},
		{"under one second", {20}, FREQ / 2, -1},
		{"no tick in a whole second", {}, FREQ, 0},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CTickTiming Timing;
		Timing.Reset(START, FREQ);
		for(size_t Second = 0; Second < Case.m_vTicksPerSecond.size(); Second++)
		{
			const int Num = Case.m_vTicksPerSecond[Second];
			for(int i = 0; i < Num; i++)
				Timing.AddTick(START + (int64_t)Second * FREQ + i * (FREQ / 60), 0);
		}
		EXPECT_EQ(Timing.Figures(START + Case.m_EndUs).m_LowestPerSecond, Case.m_Lowest);
	}
}

TEST(TickTiming, ResetStartsAWindowWithoutTheEarlierTicks)
{
	CTickTiming Timing;
	Timing.Reset(START, FREQ);
	for(int i = 0; i < 100; i++)
		Timing.AddTick(START + i * TICK, i == 50 ? 300000 : 100);
	const int64_t ResetAt = START + 100 * TICK;
	Timing.Reset(ResetAt, FREQ);
	CTickTiming::CFigures Figures = Timing.Figures(ResetAt);
	EXPECT_EQ(Figures.m_Ticks, 0);
	EXPECT_EQ(Figures.m_LatenessMaxUs, 0);
	EXPECT_EQ(Figures.m_LatenessP99Us, 0);
	EXPECT_EQ(Figures.m_LowestPerSecond, -1);

	for(int i = 0; i < 60; i++)
		Timing.AddTick(ResetAt + i * TICK + 200, 200);
	Figures = Timing.Figures(ResetAt + 60 * TICK);
	EXPECT_EQ(Figures.m_Ticks, 60);
	EXPECT_EQ(Figures.m_LatenessMaxUs, 200);
	EXPECT_EQ(Figures.m_LatenessP99Us, 200);
	// seconds count from the reset: 50 ticks in its first second
	EXPECT_EQ(Figures.m_LowestPerSecond, 50);
}

TEST(TickTiming, BucketsCoverEveryLatenessWithoutOverflow)
{
	// every bucket's top is the value just below the next bucket's first
	for(int Bucket = 0; Bucket + 1 < CTickTiming::NUM_LATENESS_BUCKETS; Bucket++)
	{
		const int64_t Top = CTickTiming::LatenessBucketTop(Bucket);
		ASSERT_EQ(CTickTiming::LatenessBucket(Top), Bucket);
		ASSERT_EQ(CTickTiming::LatenessBucket(Top + 1), Bucket + 1);
	}
	EXPECT_EQ(CTickTiming::LatenessBucket(-5), 0);
	EXPECT_EQ(CTickTiming::LatenessBucket(CTickTiming::LATENESS_MAX_US), CTickTiming::NUM_LATENESS_BUCKETS - 1);
	EXPECT_EQ(CTickTiming::LatenessBucket(int64_t(1) << 40), CTickTiming::NUM_LATENESS_BUCKETS - 1);

	// an hour's stall: the maximum is exact, the percentile stays within the histogram
	CTickTiming Timing;
	Timing.Reset(START, FREQ);
	Timing.AddTick(START + 3600 * FREQ, 3600 * FREQ);
	const CTickTiming::CFigures Figures = Timing.Figures(START + 3600 * FREQ);
	EXPECT_EQ(Figures.m_LatenessMaxUs, 3600 * FREQ);
	EXPECT_EQ(Figures.m_LatenessP50Us, CTickTiming::LatenessBucketTop(CTickTiming::NUM_LATENESS_BUCKETS - 1));
}

TEST(TickTiming, TheLineShowsEveryFigure)
{
	CTickTiming::CFigures Figures;
	Figures.m_Seconds = 30.021;
	Figures.m_Ticks = 1501;
	Figures.m_LowestPerSecond = 49;
	Figures.m_LatenessP50Us = 412;
	Figures.m_LatenessP99Us = 4803;
	Figures.m_LatenessMaxUs = 15120;
	char aBuf[256];
	CTickTiming::Format(Figures, aBuf, sizeof(aBuf));
	EXPECT_STREQ(aBuf, "tick timing over 30.02 s: 1501 ticks, lowest 49 in one second, lateness p50 0.412 ms, p99 4.803 ms, max 15.120 ms");

	Figures.m_LowestPerSecond = -1;
	CTickTiming::Format(Figures, aBuf, sizeof(aBuf));
	EXPECT_NE(std::string(aBuf).find("1501 ticks, no whole second yet, lateness"), std::string::npos) << aBuf;
}
