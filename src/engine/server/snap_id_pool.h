#ifndef ENGINE_SERVER_SNAP_ID_POOL_H
#define ENGINE_SERVER_SNAP_ID_POOL_H

#include <base/system.h>
#include <engine/clock.h>

// Snapshot item ids that entities take and give back. A freed id is held back for five seconds
// so that a client never mistakes a new entity for the one that had the id before.
class CSnapIDPool
{
public:
	enum
	{
		MAX_IDS = 16 * 1024,
		HOLD_SECONDS = 5,
	};

	enum
	{
		STATE_FREE = 0,
		STATE_ALLOCATED = 1,
		STATE_TIMED = 2,
	};

	CSnapIDPool();

	void Reset();
	void RemoveFirstTimeout();
	// -1 when every id is allocated or held back.
	int NewID() { return NewID(CClock::Now()); }
	void FreeID(int ID) { FreeID(ID, CClock::Now()); }
	void TimeoutIDs();

	// The same with the clock reading given, so the hold can be checked without waiting.
	int NewID(int64_t Now);
	void FreeID(int ID, int64_t Now);

	int InUsage() const { return m_InUsage; }
	int Usage() const { return m_Usage; }
	int State(int ID) const { return m_aIDs[ID].m_State; }

private:
	class CID
	{
	public:
		short m_Next;
		short m_State;
		int64_t m_Timeout;
	};

	CID m_aIDs[MAX_IDS];
	int m_FirstFree;
	int m_FirstTimed;
	int m_LastTimed;
	int m_Usage;
	int m_InUsage;
};

#endif
