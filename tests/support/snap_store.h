/* The snapshots a test client has received, by tick. It has the calls of the engine's
 * per-client snapshot storage that a client needs, but keeps its copies in standard containers:
 * the engine's tracking allocator takes no lock and belongs to the server's thread, so a client
 * that runs beside an in-process server must never touch it. */
#ifndef TESTS_SUPPORT_SNAP_STORE_H
#define TESTS_SUPPORT_SNAP_STORE_H

#include <engine/shared/snapshot.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class CTestSnapStore
{
	struct CEntry
	{
		int64_t m_Tagtime;
		std::vector<int> m_vData; // ints keep the snapshot aligned for its readers
		int m_Size;
	};
	std::map<int, CEntry> m_Snaps;

public:
	void Init() { m_Snaps.clear(); }
	void PurgeAll() { m_Snaps.clear(); }
	// Forgets every snapshot whose tick is below Tick.
	void PurgeUntil(int Tick) { m_Snaps.erase(m_Snaps.begin(), m_Snaps.lower_bound(Tick)); }
	void Add(int Tick, int64_t Tagtime, int DataSize, const void *pData, int CreateAlt)
	{
		(void)CreateAlt;
		if(DataSize < 0 || DataSize > CSnapshot::MAX_SIZE || !pData)
			return;
		CEntry &Entry = m_Snaps[Tick];
		Entry.m_Tagtime = Tagtime;
		Entry.m_Size = DataSize;
		Entry.m_vData.assign((DataSize + 3) / 4, 0);
		memcpy(Entry.m_vData.data(), pData, DataSize);
	}
	// Size of the snapshot stored for Tick, -1 when there is none.
	int Get(int Tick, int64_t *pTagtime, CSnapshot **ppData, CSnapshot **ppAltData)
	{
		auto It = m_Snaps.find(Tick);
		if(It == m_Snaps.end())
			return -1;
		if(pTagtime)
			*pTagtime = It->second.m_Tagtime;
		if(ppData)
			*ppData = (CSnapshot *)It->second.m_vData.data();
		if(ppAltData)
			*ppAltData = nullptr;
		return It->second.m_Size;
	}
};

#endif
