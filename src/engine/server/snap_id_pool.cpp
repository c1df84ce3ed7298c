#include "snap_id_pool.h"

CSnapIDPool::CSnapIDPool()
{
	Reset();
}

void CSnapIDPool::Reset()
{
	for(int i = 0; i < MAX_IDS; i++)
	{
		m_aIDs[i].m_Next = i + 1;
		m_aIDs[i].m_State = STATE_FREE;
		m_aIDs[i].m_Timeout = 0;
	}
	m_aIDs[MAX_IDS - 1].m_Next = -1;
	m_FirstFree = 0;
	m_FirstTimed = -1;
	m_LastTimed = -1;
	m_Usage = 0;
	m_InUsage = 0;
}

void CSnapIDPool::RemoveFirstTimeout()
{
	if(m_FirstTimed == -1)
		return;
	int NextTimed = m_aIDs[m_FirstTimed].m_Next;

	// back to the front of the free list
	m_aIDs[m_FirstTimed].m_Next = m_FirstFree;
	m_aIDs[m_FirstTimed].m_State = STATE_FREE;
	m_FirstFree = m_FirstTimed;

	m_FirstTimed = NextTimed;
	if(m_FirstTimed == -1)
		m_LastTimed = -1;

	m_Usage--;
}

int CSnapIDPool::NewID(int64_t Now)
{
	// reclaim lazily: ids whose hold has run out go back first
	while(m_FirstTimed != -1 && m_aIDs[m_FirstTimed].m_Timeout < Now)
		RemoveFirstTimeout();

	int ID = m_FirstFree;
	if(ID == -1)
	{
		// The map needs more live ids than the pool has; the entity goes without one.
		dbg_msg("server", "id error: all %d snapshot ids are in use", (int)MAX_IDS);
		return -1;
	}
	m_FirstFree = m_aIDs[m_FirstFree].m_Next;
	m_aIDs[ID].m_State = STATE_ALLOCATED;
	m_Usage++;
	m_InUsage++;
	return ID;
}

void CSnapIDPool::TimeoutIDs()
{
	while(m_FirstTimed != -1)
		RemoveFirstTimeout();
}

void CSnapIDPool::FreeID(int ID, int64_t Now)
{
	if(ID < 0)
		return;
	dbg_assert(ID < MAX_IDS && m_aIDs[ID].m_State == STATE_ALLOCATED, "id is not alloced");

	m_InUsage--;
	m_aIDs[ID].m_State = STATE_TIMED;
	m_aIDs[ID].m_Next = -1;
	m_aIDs[ID].m_Timeout = Now + time_freq() * (int64_t)HOLD_SECONDS;

	if(m_LastTimed != -1)
	{
		m_aIDs[m_LastTimed].m_Next = ID;
		m_LastTimed = ID;
	}
	else
	{
		m_FirstTimed = ID;
		m_LastTimed = ID;
	}
}
