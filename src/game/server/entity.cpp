#include "entity.h"

#include <base/system.h>
#include <engine/server.h>
#include <game/gamecore.h>

#include <cmath>

#include "gamecontext.h"
#include "player.h"

namespace
{
// The allocation tag of every heap entity, as the memory statistics show it.
const char *const ENTITY_ALLOC_FILE = "src/game/server/entity";
const int ENTITY_ALLOC_LINE = 59;

// How far a client's view reaches from its view position, in world pixels.
const float VIEW_RANGE_X = 1000.0f;
const float VIEW_RANGE_Y = 800.0f;
const float VIEW_RANGE = 1100.0f;

// Points this many tiles outside the game layer still count as inside it.
const int GAME_LAYER_MARGIN = 200;
} // namespace

void *CEntity::operator new(size_t Size)
{
	void *p = mem_alloc_debug(ENTITY_ALLOC_FILE, ENTITY_ALLOC_LINE, (unsigned)Size, sizeof(void *));
	mem_zero(p, (unsigned)Size);
	return p;
}

void CEntity::operator delete(void *pPtr)
{
	mem_free(pPtr);
}

CEntity::CEntity(CGameWorld *pGameWorld, int ObjType)
{
	m_pGameWorld = pGameWorld;
	m_ObjType = ObjType;
	m_pPrevTypeEntity = nullptr;
	m_pNextTypeEntity = nullptr;
	m_MarkedForDestroy = false;
	m_ProximityRadius = 0;
	m_Pos = vec2(0, 0);
	m_ID = Server()->SnapNewID();
}

CEntity::~CEntity()
{
	GameWorld()->RemoveEntity(this);
	Server()->SnapFreeID(m_ID);
}

CGameContext *CEntity::GameServer()
{
	return m_pGameWorld->GameServer();
}

IServer *CEntity::Server()
{
	return m_pGameWorld->Server();
}

bool CEntity::NetworkClipped(int SnappingClient)
{
	return NetworkClipped(SnappingClient, m_Pos);
}

bool CEntity::NetworkClipped(int SnappingClient, vec2 CheckPos)
{
	// the demo recorder sees everything
	if(SnappingClient == -1)
		return false;
	if(SnappingClient < 0 || SnappingClient >= MAX_CLIENTS || !GameServer()->m_apPlayers[SnappingClient])
		return true;

	const vec2 View = GameServer()->m_apPlayers[SnappingClient]->m_ViewPos;
	float dx = View.x - CheckPos.x;
	float dy = View.y - CheckPos.y;
	if(std::fabs(dx) > VIEW_RANGE_X || std::fabs(dy) > VIEW_RANGE_Y)
		return true;
	return distance(View, CheckPos) > VIEW_RANGE;
}

bool CEntity::GameLayerClipped(vec2 CheckPos)
{
	const int Width = GameServer()->Collision()->GetWidth();
	const int Height = GameServer()->Collision()->GetHeight();
	// whole pixels (halves away from zero), then tiles truncated toward zero
	const int TileX = RoundToInt(CheckPos.x) / 32;
	const int TileY = RoundToInt(CheckPos.y) / 32;
	return TileX < -GAME_LAYER_MARGIN || TileX > Width + GAME_LAYER_MARGIN || TileY < -GAME_LAYER_MARGIN || TileY > Height + GAME_LAYER_MARGIN;
}
