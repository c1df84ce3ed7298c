/* A clock that a test installs in place of the server's clock (engine/clock.h) for as long as
 * it lives: the protocol, the main loop, the registration and the game all read it. A held
 * clock stands still until the test moves it; a running one follows the platform clock, and
 * what the test moves shifts it ahead. It is read and moved from any thread; install it before
 * the threads that read it start and let it go after they stopped. */
#ifndef TESTS_SUPPORT_FAKE_CLOCK_H
#define TESTS_SUPPORT_FAKE_CLOCK_H

#include <base/system.h>
#include <engine/clock.h>

#include <atomic>

class CFakeClock : public IClock
{
public:
	enum EKind
	{
		HELD,
		RUNNING,
	};

	// A held clock starts at an arbitrary large value, so that differences, not absolute
	// values, matter.
	explicit CFakeClock(EKind Kind = HELD) :
		m_Kind(Kind),
		m_Now(Kind == HELD ? 1000 * time_freq() : 0),
		m_Timestamp(Kind == HELD ? 1700000000 : 0),
		m_Scope(this)
	{
	}
	CFakeClock(const CFakeClock &) = delete;
	CFakeClock &operator=(const CFakeClock &) = delete;

	int64_t Now() override { return m_Now.load() + (m_Kind == RUNNING ? time_get() : 0); }
	int Timestamp() override { return m_Timestamp.load() + (m_Kind == RUNNING ? time_timestamp() : 0); }

	// Moves the monotonic clock by Ms milliseconds.
	void AdvanceMs(int64_t Ms) { m_Now += Ms * time_freq() / 1000; }
	// Moves the wall clock (ban expiry) by Seconds.
	void AdvanceSeconds(int Seconds) { m_Timestamp += Seconds; }
	// Both, as that much time passing would.
	void Advance(int Seconds)
	{
		AdvanceMs(1000 * (int64_t)Seconds);
		AdvanceSeconds(Seconds);
	}

private:
	const EKind m_Kind;
	// held: the reading; running: what the test moved it ahead
	std::atomic<int64_t> m_Now;
	std::atomic<int> m_Timestamp;
	CClock::CScope m_Scope;
};

#endif
