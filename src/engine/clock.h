/* The clock the server runs on: the protocol (time-outs, resends, rate limits, ban expiry),
 * the main loop and its ticks, the master-server registration, votes, mutes and the away
 * check all read it here. It is the platform clock unless a test installs a clock of its own
 * for a scope, so that one fake clock moves all of them together. */
#ifndef ENGINE_CLOCK_H
#define ENGINE_CLOCK_H

#include <base/system.h>

#include <atomic>

class IClock
{
public:
	virtual ~IClock() {}
	// Monotonic time in time_get units (time_freq per second).
	virtual int64_t Now() = 0;
	// Wall-clock seconds, as time_timestamp gives them.
	virtual int Timestamp() = 0;
};

class CClock
{
public:
	static int64_t Now()
	{
		IClock *pClock = ms_pClock.load(std::memory_order_acquire);
		return pClock ? pClock->Now() : time_get();
	}
	static int Timestamp()
	{
		IClock *pClock = ms_pClock.load(std::memory_order_acquire);
		return pClock ? pClock->Timestamp() : time_timestamp();
	}

	// Puts a clock in place of the platform clock for as long as the scope lives; the clock
	// that was in place before comes back at its end. Every thread reads the installed clock,
	// so a test installs it before it starts threads that read it and ends the scope after
	// they stopped.
	class CScope
	{
		IClock *m_pPrevious;

	public:
		explicit CScope(IClock *pClock) :
			m_pPrevious(ms_pClock.exchange(pClock, std::memory_order_acq_rel))
		{
		}
		~CScope() { ms_pClock.store(m_pPrevious, std::memory_order_release); }
		CScope(const CScope &) = delete;
		CScope &operator=(const CScope &) = delete;
	};

private:
	static std::atomic<IClock *> ms_pClock;
};

#endif
