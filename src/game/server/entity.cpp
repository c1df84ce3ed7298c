#include "entity.h"

#include <base/system.h>

#include "gamecontext.h"

// Stub: replaced by the world and entity base.
void *CEntity::operator new(size_t Size)
{
	void *p = mem_alloc_debug("src/game/server/entity", 59, (unsigned)Size, 8);
	mem_zero(p, (unsigned)Size);
	return p;
}
void CEntity::operator delete(void *pPtr) { mem_free(pPtr); }

CEntity::CEntity(CGameWorld *pGameWorld, int ObjType)
{
	m_pGameWorld = pGameWorld;
	m_ObjType = ObjType;
	m_pPrevTypeEntity = nullptr;
	m_pNextTypeEntity = nullptr;
	m_MarkedForDestroy = false;
	m_ID = -1;
	m_ProximityRadius = 0;
	m_Pos = vec2(0, 0);
}
CEntity::~CEntity() {}
CGameContext *CEntity::GameServer() { return m_pGameWorld->GameServer(); }
IServer *CEntity::Server() { return m_pGameWorld->Server(); }
bool CEntity::NetworkClipped(int SnappingClient) { return NetworkClipped(SnappingClient, m_Pos); }
bool CEntity::NetworkClipped(int SnappingClient, vec2 CheckPos)
{
	(void)SnappingClient;
	(void)CheckPos;
	return false;
}
bool CEntity::GameLayerClipped(vec2 CheckPos)
{
	(void)CheckPos;
	return false;
}
