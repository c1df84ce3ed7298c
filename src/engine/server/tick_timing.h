/* How well the main loop keeps its ticks: for every tick, how late it started after it fell
 * due, and how many ticks ran in each whole second. Kept over a window that starts when the
 * server starts and again at each "tick_timing reset", so an operator (or a load test) reads
 * the figures of exactly the stretch of time it cares about.
 *
 * The lateness goes into a histogram of fixed size instead of a list, so a window of any length
 * costs the same memory; a percentile reads at most 1/64 above the truth. */
#ifndef ENGINE_SERVER_TICK_TIMING_H
#define ENGINE_SERVER_TICK_TIMING_H

#include <cstdint>

class CTickTiming
{
public:
	enum
	{
		// Buckets below this many microseconds are one microsecond wide; above, each power of
		// two is split into LATENESS_SUB_BUCKETS.
		LATENESS_SUB_BUCKETS = 64,
		LATENESS_LINEAR_US = 2 * LATENESS_SUB_BUCKETS,
		// Lateness is counted up to 2^31 us (about 36 minutes); the maximum is kept exactly.
		LATENESS_MAX_US = 0x7fffffff,
		LATENESS_MAX_SHIFT = 30 - 6,
		NUM_LATENESS_BUCKETS = LATENESS_SUB_BUCKETS * (LATENESS_MAX_SHIFT + 2),
	};

	struct CFigures
	{
		double m_Seconds = 0.0; // the window's length
		int64_t m_Ticks = 0;
		// The fewest ticks that ran in one whole second of the window (seconds counted from its
		// start; a second without any tick counts 0); -1 before the first whole second.
		int m_LowestPerSecond = -1;
		int64_t m_LatenessP50Us = 0;
		int64_t m_LatenessP99Us = 0;
		int64_t m_LatenessMaxUs = 0;
	};

	CTickTiming();

	// Starts a new window at Now (platform clock units, Freq of them per second).
	void Reset(int64_t Now, int64_t Freq);
	// A tick that starts at Now, Lateness after it fell due (both in clock units).
	void AddTick(int64_t Now, int64_t Lateness);
	CFigures Figures(int64_t Now) const;

	// The line the "tick_timing" command prints.
	static void Format(const CFigures &Figures, char *pBuf, int BufSize);

	static int LatenessBucket(int64_t Us);
	// The highest lateness a bucket holds.
	static int64_t LatenessBucketTop(int Bucket);

private:
	int64_t m_Freq;
	int64_t m_WindowStart;
	int64_t m_Ticks;
	int64_t m_CurrentSecond; // whole seconds since the window start of the tick counted last
	int m_CurrentSecondTicks;
	int m_LowestPerSecond; // over the seconds before m_CurrentSecond; -1: none
	int64_t m_LatenessMaxUs;
	uint32_t m_aLatenessBuckets[NUM_LATENESS_BUCKETS];

	int64_t Percentile(int Percent) const;
};

#endif
