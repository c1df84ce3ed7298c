#include "gameworld.h"

#include "entities/character.h"
#include "entity.h"
#include "gamecontext.h"

// Stub: replaced by the world.
CGameWorld::CGameWorld()
{
	m_pNextTraverseEntity = nullptr;
	for(auto &pFirst : m_apFirstEntityTypes)
		pFirst = nullptr;
	m_pGameServer = nullptr;
	m_pServer = nullptr;
	m_ResetRequested = false;
	m_Paused = false;
}
CGameWorld::~CGameWorld() {}
void CGameWorld::SetGameServer(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
}
CEntity *CGameWorld::FindFirst(int Type) { return (Type >= 0 && Type < NUM_ENTTYPES) ? m_apFirstEntityTypes[Type] : nullptr; }
int CGameWorld::FindEntities(vec2, float, CEntity **, int, int) { return 0; }
CCharacter *CGameWorld::ClosestCharacter(vec2, float, CEntity *) { return nullptr; }
CCharacter *CGameWorld::IntersectCharacter(vec2, vec2, float, vec2 &, CCharacter *, int, CCharacter *) { return nullptr; }
std::vector<CCharacter *> CGameWorld::IntersectedCharacters(vec2, vec2, float, CEntity *) { return {}; }
void CGameWorld::InsertEntity(CEntity *) {}
void CGameWorld::RemoveEntity(CEntity *) {}
void CGameWorld::DestroyEntity(CEntity *pEntity) { pEntity->m_MarkedForDestroy = true; }
void CGameWorld::RemoveEntities() {}
void CGameWorld::Reset() {}
void CGameWorld::Snap(int) {}
void CGameWorld::Tick() {}
void CGameWorld::ReleaseHooked(int) {}
