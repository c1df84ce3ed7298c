#include "ratelimit.h"

static const CRateLimitSpec gs_aRateLimitSpecs[NUM_RATE_LIMITS] = {
#define RATE_LIMIT_SPEC(Kind, What, Sources, AddrBurst, AddrIntervalMs, TotalBurst, TotalIntervalMs) {What, AddrBurst, AddrIntervalMs, TotalBurst, TotalIntervalMs, Sources},
	RATE_LIMITS(RATE_LIMIT_SPEC)
#undef RATE_LIMIT_SPEC
};

const CRateLimitSpec &RateLimitSpec(int Kind)
{
	dbg_assert(Kind >= 0 && Kind < NUM_RATE_LIMITS, "unknown rate limit");
	return gs_aRateLimitSpecs[Kind];
}

static int64_t IntervalTicks(int Ms)
{
	return (int64_t)Ms * time_freq() / 1000;
}

CRateLimiter::CRateLimiter(int Kind) :
	CRateLimiter(RateLimitSpec(Kind))
{
}

CRateLimiter::CRateLimiter(const CRateLimitSpec &Spec) :
	m_Spec(Spec)
{
	if(m_Spec.m_AddrBurst < 1)
		m_Spec.m_AddrBurst = 1;
	if(m_Spec.m_TotalBurst < 1)
		m_Spec.m_TotalBurst = 1;
	m_AddrInterval = IntervalTicks(m_Spec.m_AddrIntervalMs);
	m_TotalInterval = IntervalTicks(m_Spec.m_TotalIntervalMs);
	m_TotalFull = INT64_MIN;
	mem_zero(m_aEntries, sizeof(m_aEntries));
	mem_zero(m_aSlots, sizeof(m_aSlots));
	for(int i = 0; i < RATE_LIMIT_SLOTS; i++)
		ResetSlot(i);
	m_Started = false;
	m_MinuteStart = 0;
	m_Minute = 0;
	m_Dropped = 0;
	m_DroppedAddresses = 0;
	m_TotalDropped = 0;
}

// The set an address lives in (FNV-1a over its type and bytes).
static unsigned AddrSet(const NETADDR *pAddr)
{
	unsigned Hash = 2166136261u;
	Hash = (Hash ^ pAddr->type) * 16777619u;
	for(unsigned char Byte : pAddr->ip)
		Hash = (Hash ^ Byte) * 16777619u;
	return Hash % RATE_LIMIT_TABLE_SETS;
}

CRateLimiter::CEntry *CRateLimiter::Find(const NETADDR *pAddr, int64_t Now)
{
	NETADDR Addr = *pAddr;
	Addr.port = 0;
	CEntry *pSet = &m_aEntries[AddrSet(&Addr) * RATE_LIMIT_TABLE_WAYS];

	CEntry *pFree = nullptr;
	CEntry *pFullest = &pSet[0];
	for(int i = 0; i < RATE_LIMIT_TABLE_WAYS; i++)
	{
		CEntry *pEntry = &pSet[i];
		if(pEntry->m_Used && pEntry->m_Addr.type == Addr.type && mem_comp(pEntry->m_Addr.ip, Addr.ip, sizeof(Addr.ip)) == 0)
			return pEntry;
		if(!pFree && (!pEntry->m_Used || pEntry->m_Full <= Now))
			pFree = pEntry;
		if(pEntry->m_Full < pFullest->m_Full)
			pFullest = pEntry;
	}

	// A new address takes a way whose bucket is full again, or else pushes out the one that
	// is closest to full: it loses the least.
	CEntry *pEntry = pFree ? pFree : pFullest;
	pEntry->m_Addr = Addr;
	pEntry->m_Full = Now;
	pEntry->m_DropMinute = -1;
	pEntry->m_Used = true;
	return pEntry;
}

void CRateLimiter::CountDrop(CEntry *pEntry)
{
	m_Dropped++;
	m_TotalDropped++;
	if(pEntry->m_DropMinute != m_Minute)
	{
		pEntry->m_DropMinute = m_Minute;
		m_DroppedAddresses++;
	}
}

bool CRateLimiter::Take(CEntry *pEntry, int64_t Now)
{
	const int64_t AddrFrom = pEntry->m_Full > Now ? pEntry->m_Full : Now;
	const int64_t TotalFrom = m_TotalFull > Now ? m_TotalFull : Now;
	// A token is there when taking it leaves the bucket at most its burst away from full. The
	// shared bucket is asked only for what the source's own would let through, so one sender
	// cannot use it up for the others.
	if(AddrFrom - Now > (m_Spec.m_AddrBurst - 1) * m_AddrInterval ||
		TotalFrom - Now > (m_Spec.m_TotalBurst - 1) * m_TotalInterval)
	{
		CountDrop(pEntry);
		return false;
	}
	pEntry->m_Full = AddrFrom + m_AddrInterval;
	m_TotalFull = TotalFrom + m_TotalInterval;
	return true;
}

bool CRateLimiter::Allow(const NETADDR *pAddr, int64_t Now)
{
	Update(Now);
	return Take(Find(pAddr, Now), Now);
}

bool CRateLimiter::AllowSlot(int Slot, int64_t Now)
{
	dbg_assert(Slot >= 0 && Slot < RATE_LIMIT_SLOTS, "rate limit slot out of range");
	Update(Now);
	return Take(&m_aSlots[Slot], Now);
}

void CRateLimiter::ResetSlot(int Slot)
{
	dbg_assert(Slot >= 0 && Slot < RATE_LIMIT_SLOTS, "rate limit slot out of range");
	CEntry *pEntry = &m_aSlots[Slot];
	pEntry->m_Full = INT64_MIN;
	pEntry->m_DropMinute = -1;
	pEntry->m_Used = true;
}

void CRateLimiter::Update(int64_t Now)
{
	if(!m_Started)
	{
		m_Started = true;
		m_MinuteStart = Now;
		return;
	}
	if(Now - m_MinuteStart < RATE_LIMIT_SUMMARY_SECONDS * time_freq())
		return;

	if(m_Dropped > 0)
		dbg_msg("netserver", "rate limit: dropped %d %s in the last minute (%d %s)", m_Dropped, m_Spec.m_pWhat, m_DroppedAddresses,
			m_Spec.m_pSources ? m_Spec.m_pSources : "addresses");
	m_MinuteStart = Now;
	m_Minute++;
	m_Dropped = 0;
	m_DroppedAddresses = 0;
}
