/*
 * Counts ticks per second and sorts their lateness into a histogram, from which the figures of the
 * current window are read. Reset opens a window and fixes the clock frequency; AddTick then
 * updates the counters and one bucket per tick. Figures derives the percentiles and the lowest
 * second without changing any state, so it can be called at any moment, and Format turns its
 * result into text.
 */
#include "tick_timing.h"

#include <base/system.h>

CTickTiming::CTickTiming()
{
	// Only gives the members defined values; the figures are in real time units once Reset has
	// been given the true frequency.
	Reset(0, 1);
}

void CTickTiming::Reset(int64_t Now, int64_t Freq)
{
	// Kept at 1 or more because the other methods divide by it.
	m_Freq = Freq > 0 ? Freq : 1;
	m_WindowStart = Now;
	m_Ticks = 0;
	m_CurrentSecond = 0;
	m_CurrentSecondTicks = 0;
	m_LowestPerSecond = -1;
	m_LatenessMaxUs = 0;
	mem_zero(m_aLatenessBuckets, sizeof(m_aLatenessBuckets));
}

int CTickTiming::LatenessBucket(int64_t Us)
{
	if(Us < 0)
		Us = 0;
	if(Us > LATENESS_MAX_US)
		Us = LATENESS_MAX_US;
	if(Us < LATENESS_LINEAR_US)
		return (int)Us;
	// the shift that brings the value into [64, 128): its sub-bucket within its power of two
	int Shift = 0;
	while((Us >> Shift) >= LATENESS_LINEAR_US)
		Shift++;
	// Example: 1000 us needs a shift of 3 (1000 >> 3 = 125) and lands in bucket 64 * 3 + 125 =
	// 317. The largest value, 0x7fffffff, has shift 24 and lands in 1663, the last bucket.
	return LATENESS_SUB_BUCKETS * Shift + (int)(Us >> Shift);
}

int64_t CTickTiming::LatenessBucketTop(int Bucket)
{
	if(Bucket < LATENESS_LINEAR_US)
		return Bucket;
	// The shifted value is 64 to 127, so the division gives Shift + 1. Bucket 317 gives shift 3
	// and mantissa 125, hence a top of (126 << 3) - 1 = 1007.
	const int Shift = Bucket / LATENESS_SUB_BUCKETS - 1;
	const int64_t Mantissa = Bucket - LATENESS_SUB_BUCKETS * Shift;
	return ((Mantissa + 1) << Shift) - 1;
}

void CTickTiming::AddTick(int64_t Now, int64_t Lateness)
{
	const int64_t Second = Now > m_WindowStart ? (Now - m_WindowStart) / m_Freq : 0;
	if(Second > m_CurrentSecond)
	{
		// the second counted so far is whole now, and any seconds between held no tick at all
		if(m_LowestPerSecond < 0 || m_CurrentSecondTicks < m_LowestPerSecond)
			m_LowestPerSecond = m_CurrentSecondTicks;
		if(Second > m_CurrentSecond + 1)
			m_LowestPerSecond = 0;
		m_CurrentSecond = Second;
		m_CurrentSecondTicks = 0;
	}
	m_CurrentSecondTicks++;
	m_Ticks++;

	const int64_t Us = Lateness > 0 ? Lateness * 1000000 / m_Freq : 0;
	// Taken before LatenessBucket caps the value, so the maximum stays exact.
	if(Us > m_LatenessMaxUs)
		m_LatenessMaxUs = Us;
	m_aLatenessBuckets[LatenessBucket(Us)]++;
}

int64_t CTickTiming::Percentile(int Percent) const
{
	if(m_Ticks == 0)
		return 0;
	// the smallest lateness that at least Percent of the ticks did not exceed
	int64_t Rank = (m_Ticks * Percent + 99) / 100;
	if(Rank < 1)
		Rank = 1;
	int64_t Seen = 0;
	for(int i = 0; i < NUM_LATENESS_BUCKETS; i++)
	{
		Seen += m_aLatenessBuckets[i];
		if(Seen >= Rank)
		{
			const int64_t Top = LatenessBucketTop(i);
			// A bucket's top can lie above anything measured: a single tick 1000 us late has top
			// 1007, but 1000 is reported.
			return Top < m_LatenessMaxUs ? Top : m_LatenessMaxUs;
		}
	}
	return m_LatenessMaxUs;
}

CTickTiming::CFigures CTickTiming::Figures(int64_t Now) const
{
	CFigures Figures;
	Figures.m_Seconds = Now > m_WindowStart ? (double)(Now - m_WindowStart) / (double)m_Freq : 0.0;
	Figures.m_Ticks = m_Ticks;

	// Closes the last second the way AddTick would, but in a local copy. The second still running
	// at Now is left out, since its count would read too low.
	const int64_t WholeSeconds = Now > m_WindowStart ? (Now - m_WindowStart) / m_Freq : 0;
	int Lowest = m_LowestPerSecond;
	if(WholeSeconds > m_CurrentSecond)
	{
		// the second of the last tick has ended, and the ones after it had none
		if(Lowest < 0 || m_CurrentSecondTicks < Lowest)
			Lowest = m_CurrentSecondTicks;
		if(WholeSeconds > m_CurrentSecond + 1)
			Lowest = 0;
	}
	Figures.m_LowestPerSecond = Lowest;

	Figures.m_LatenessP50Us = Percentile(50);
	Figures.m_LatenessP99Us = Percentile(99);
	Figures.m_LatenessMaxUs = m_LatenessMaxUs;
	return Figures;
}

void CTickTiming::Format(const CFigures &Figures, char *pBuf, int BufSize)
{
	char aLowest[64];
	if(Figures.m_LowestPerSecond < 0)
		str_copy(aLowest, "no whole second yet", sizeof(aLowest));
	else
		str_format(aLowest, sizeof(aLowest), "lowest %d in one second", Figures.m_LowestPerSecond);
	str_format(pBuf, BufSize, "tick timing over %.2f s: %lld ticks, %s, lateness p50 %.3f ms, p99 %.3f ms, max %.3f ms",
		Figures.m_Seconds, (long long)Figures.m_Ticks, aLowest, Figures.m_LatenessP50Us / 1000.0, Figures.m_LatenessP99Us / 1000.0,
		Figures.m_LatenessMaxUs / 1000.0);
}
