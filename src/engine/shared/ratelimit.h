/* Token buckets for what anyone on the network can make the server do without a connection:
 * answer a server-info request, answer a connect it refuses or a datagram of a banned address,
 * and write a log line about a datagram it refuses. Each of those gets a bucket per source
 * address (the port does not count, so a sender cannot get more by changing it) and one for all
 * addresses together, so neither a forged source address nor many of them turn the server into
 * a traffic amplifier or fill its disk. What is held back is counted, and once a minute one
 * line says how much was dropped and for how many addresses. */
#ifndef ENGINE_SHARED_RATELIMIT_H
#define ENGINE_SHARED_RATELIMIT_H

#include <base/system.h>

/* The limits, one row per kind: what the summary line calls it, then the bucket of each source
 * address and the bucket of all addresses, each as the number of tokens it holds (the burst)
 * and the milliseconds in which one token comes back (the rate).
 *
 * They are far above what players and browsers do: a browser asks for the info once per
 * refresh, and a few behind one address still stay within 20 at once and 5 a second; a joining
 * player is refused at most once per attempt; 16 players joining at once draw nothing from
 * these buckets, since an accepted connect is not limited. A log line about a bad datagram
 * comes from a broken or hostile sender only. */
#define RATE_LIMITS(X) \
	X(INFO_ANSWERS, "server-info answers", 20, 200, 200, 5) \
	X(REFUSALS, "connect refusals and ban answers", 5, 1000, 50, 20) \
	X(LOG_LINES, "log lines about refused datagrams", 5, 10000, 20, 1000)

enum
{
#define RATE_LIMIT_KIND(Kind, What, AddrBurst, AddrIntervalMs, TotalBurst, TotalIntervalMs) RATE_LIMIT_##Kind,
	RATE_LIMITS(RATE_LIMIT_KIND)
#undef RATE_LIMIT_KIND
	NUM_RATE_LIMITS,

	// The per-address buckets live in a fixed table of sets; an address can only take a way of
	// its own set, so a flood of forged addresses costs a bounded search and bounded memory.
	RATE_LIMIT_TABLE_SETS = 64,
	RATE_LIMIT_TABLE_WAYS = 8,
	RATE_LIMIT_SUMMARY_SECONDS = 60,
};

struct CRateLimitSpec
{
	const char *m_pWhat;
	int m_AddrBurst;
	int m_AddrIntervalMs;
	int m_TotalBurst;
	int m_TotalIntervalMs;
};

// The row of a kind (RATE_LIMIT_*).
const CRateLimitSpec &RateLimitSpec(int Kind);

class CRateLimiter
{
public:
	// Kind is one of RATE_LIMIT_*.
	explicit CRateLimiter(int Kind);
	// A limiter with limits of its own (tests).
	explicit CRateLimiter(const CRateLimitSpec &Spec);

	// Whether one more may go to (or be about) this address now; a refusal is counted. Now is in
	// time_get units.
	bool Allow(const NETADDR *pAddr, int64_t Now);
	// Ends the minute when it is over: writes the summary line when something was dropped in it
	// and starts the next. Allow does this as well; the owner calls it regularly so the line
	// also comes when the flood has stopped.
	void Update(int64_t Now);

	// This minute's drops and the addresses they were for (an address that was pushed out of
	// the table and came back may count twice), and the drops since construction.
	int Dropped() const { return m_Dropped; }
	int DroppedAddresses() const { return m_DroppedAddresses; }
	int64_t TotalDropped() const { return m_TotalDropped; }

private:
	// A bucket as the time at which it is full again: it holds Burst - ceil((Full - Now) /
	// Interval) tokens, and a token is taken by moving Full one interval on. A bucket whose
	// time has passed is full and tells nothing, so its entry may be reused.
	struct CEntry
	{
		NETADDR m_Addr; // port 0
		int64_t m_Full;
		int m_DropMinute; // the minute of its last counted drop, -1 none
		bool m_Used;
	};

	CRateLimitSpec m_Spec;
	int64_t m_AddrInterval;
	int64_t m_TotalInterval;
	int64_t m_TotalFull;

	CEntry m_aEntries[RATE_LIMIT_TABLE_SETS * RATE_LIMIT_TABLE_WAYS];

	bool m_Started;
	int64_t m_MinuteStart;
	int m_Minute;
	int m_Dropped;
	int m_DroppedAddresses;
	int64_t m_TotalDropped;

	CEntry *Find(const NETADDR *pAddr, int64_t Now);
	void CountDrop(CEntry *pEntry);
};

#endif
