/*
 * Collects short-lived events in one byte buffer and copies them into the snapshot of each viewer
 * that may see them. Create appends a record to the parallel arrays and hands back its body for
 * the caller to fill. Snap walks the records for one client and changes none of them, so it can
 * run once per client before Clear drops them all by resetting two counters.
 */
#include "eventhandler.h"

#include <base/system.h>
#include <base/vmath.h>
#include <engine/server.h>

#include "gamecontext.h"
#include "player.h"

CEventHandler::CEventHandler()
{
	m_pGameServer = nullptr;
	Clear();
}

void CEventHandler::SetGameServer(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
}

void *CEventHandler::Create(int Type, int Size, int Mask)
{
	if(m_NumEvents == MAX_EVENTS)
		return nullptr;
	// an event that would end exactly at the end of the buffer is refused as well
	if(Size < 0 || m_CurrentOffset + Size >= MAX_DATASIZE)
		return nullptr;

	void *pData = &m_aData[m_CurrentOffset];
	m_aOffsets[m_NumEvents] = m_CurrentOffset;
	m_aTypes[m_NumEvents] = Type;
	m_aSizes[m_NumEvents] = Size;
	m_aClientMasks[m_NumEvents] = Mask;
	m_CurrentOffset += Size;
	m_NumEvents++;
	return pData;
}

void CEventHandler::Clear()
{
	m_NumEvents = 0;
	m_CurrentOffset = 0;
}

void CEventHandler::Snap(int SnappingClient)
{
	for(int i = 0; i < m_NumEvents; i++)
	{
		// Client -1 skips this block, so neither the mask nor the distance filters its events.
		if(SnappingClient != -1)
		{
			if(SnappingClient < 0 || SnappingClient >= MAX_CLIENTS || !(m_aClientMasks[i] & (1 << SnappingClient)))
				continue;
			CPlayer *pViewer = GameServer()->m_apPlayers[SnappingClient];
			if(!pViewer)
				continue;
			// every body starts with the position: x, y
			const int *pPos = (const int *)&m_aData[m_aOffsets[i]];
			if(distance(pViewer->m_ViewPos, vec2((float)pPos[0], (float)pPos[1])) >= (float)VIEW_DISTANCE)
				continue;
		}

		void *pItem = GameServer()->Server()->SnapNewItem(m_aTypes[i], i, m_aSizes[i]);
		if(pItem)
			mem_copy(pItem, &m_aData[m_aOffsets[i]], m_aSizes[i]);
	}
}
