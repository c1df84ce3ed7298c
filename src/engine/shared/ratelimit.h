/* Token buckets for what anyone on the network can make the server do: answer a server-info
 * request, answer a connect it refuses or a datagram of a banned address, take a new connection,
 * write a log line about a datagram it refuses or a connection that never got past the
 * handshake, and write the log lines that a client's messages cause. Each of those gets a bucket
 * per source (the address, where the port does not count, so a sender cannot get more by
 * changing it; or the client slot) and one for all sources together, so neither a forged source
 * address nor many of them turn the server into a traffic amplifier or fill its disk. What is
 * held back is counted, and once a minute one line says how much was dropped and for how many
 * sources. */
#ifndef ENGINE_SHARED_RATELIMIT_H
#define ENGINE_SHARED_RATELIMIT_H

#include <base/system.h>

#include "protocol.h"

/* The limits, one row per kind: what the summary line calls it and its sources, then the bucket
 * of each source and the bucket of all sources, each as the number of tokens it holds (the
 * burst) and the milliseconds in which one token comes back (the rate).
 *
 * They are far above what players and browsers do:
 * - a browser asks for the info once per refresh, and a few behind one address still stay
 *   within 20 at once and 5 a second;
 * - a joining player is refused at most once per attempt, and an accepted connect draws nothing
 *   from the refusals;
 * - a player connects once per join: a reconnecting player draws one connection every few
 *   seconds at most, 16 players joining from one address at once take half the burst of 32 and
 *   16 from as many addresses a quarter of the shared 64;
 * - a log line about a bad datagram comes from a broken or hostile sender only, and one about a
 *   connection that left before its info was taken from a client refused for a wrong version or
 *   password, a handful per attempt at most;
 * - a playing client's messages write a few lines when it joins, one per chat line (the spam
 *   protection lets one through every few seconds) and the replies of a chat command (up to a
 *   screenful); 40 at once and one a second leave room for a few commands in a row and for
 *   chatting with the spam protection off. The lines of a client logged in to the remote console
 *   are not limited: they are what its administrator did. */
#define RATE_LIMITS(X) \
	X(INFO_ANSWERS, "server-info answers", "addresses", 20, 200, 200, 5) \
	X(REFUSALS, "connect refusals and ban answers", "addresses", 5, 1000, 50, 20) \
	X(LOG_LINES, "log lines about refused datagrams and unfinished handshakes", "addresses", 5, 10000, 20, 1000) \
	X(CONNECTS, "new connections", "addresses", 32, 500, 64, 100) \
	X(CLIENT_LOG_LINES, "log lines caused by clients' messages", "clients", 40, 1000, 200, 100)

enum
{
#define RATE_LIMIT_KIND(Kind, What, Sources, AddrBurst, AddrIntervalMs, TotalBurst, TotalIntervalMs) RATE_LIMIT_##Kind,
	RATE_LIMITS(RATE_LIMIT_KIND)
#undef RATE_LIMIT_KIND
	NUM_RATE_LIMITS,

	// The per-address buckets live in a fixed table of sets; an address can only take a way of
	// its own set, so a flood of forged addresses costs a bounded search and bounded memory.
	RATE_LIMIT_TABLE_SETS = 64,
	RATE_LIMIT_TABLE_WAYS = 8,
	RATE_LIMIT_SUMMARY_SECONDS = 60,
	// Sources that are numbered instead of addressed (the client slots) have a bucket each.
	RATE_LIMIT_SLOTS = NET_MAX_CLIENTS,
};

struct CRateLimitSpec
{
	const char *m_pWhat;
	// the bucket of one source; "Addr" as most sources are addresses
	int m_AddrBurst;
	int m_AddrIntervalMs;
	int m_TotalBurst;
	int m_TotalIntervalMs;
	// what the summary line counts the sources as; null: "addresses"
	const char *m_pSources = nullptr;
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
	// The same for a numbered source, 0 to RATE_LIMIT_SLOTS - 1 (a client slot).
	bool AllowSlot(int Slot, int64_t Now);
	// A new source takes the slot: its bucket starts full.
	void ResetSlot(int Slot);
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
	CEntry m_aSlots[RATE_LIMIT_SLOTS];

	bool m_Started;
	int64_t m_MinuteStart;
	int m_Minute;
	int m_Dropped;
	int m_DroppedAddresses;
	int64_t m_TotalDropped;

	CEntry *Find(const NETADDR *pAddr, int64_t Now);
	bool Take(CEntry *pEntry, int64_t Now);
	void CountDrop(CEntry *pEntry);
};

#endif
