/*
 * Keeps the entities in one doubly linked list per type and runs their ticks, snapshots and
 * removal. Passes that call into entities go through WalkAll, whose single shared pointer lets an
 * entity be unlinked while the walk is under way. Removal is delayed: DestroyEntity sets a mark,
 * and RemoveEntities unlinks and destroys the marked ones after the ticks. The searches read the
 * same lists directly. A reset is requested by a flag and done at the start of the next tick.
 */
#include "gameworld.h"

#include "entities/character.h"
#include "entity.h"
#include "gamecontext.h"
#include "gamecontroller.h"

CGameWorld::CGameWorld()
{
	m_pGameServer = nullptr;
	m_pServer = nullptr;
	m_pNextTraverseEntity = nullptr;
	for(auto &pFirst : m_apFirstEntityTypes)
		pFirst = nullptr;
	m_ResetRequested = false;
	m_Paused = false;
	// CWorldCore starts with the default tuning and no characters
}

CGameWorld::~CGameWorld()
{
	// each deletion unlinks the entity through its destructor
	for(auto &pFirst : m_apFirstEntityTypes)
	{
		// pFirst refers to the list head itself, so each unlinking moves it on. A destructor that
		// did not unlink would make this delete the same entity again.
		while(pFirst)
			delete pFirst;
	}
}

// Needed before the first Tick, which reaches the controller through this pointer.
void CGameWorld::SetGameServer(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
}

CEntity *CGameWorld::FindFirst(int Type)
{
	return (Type >= 0 && Type < NUM_ENTTYPES) ? m_apFirstEntityTypes[Type] : nullptr;
}

// Stops at Max matches. ppEnts may be null to get the count alone, still limited by Max.
int CGameWorld::FindEntities(vec2 Pos, float Radius, CEntity **ppEnts, int Max, int Type)
{
	if(Type < 0 || Type >= NUM_ENTTYPES)
		return 0;

	int Num = 0;
	for(CEntity *pEnt = m_apFirstEntityTypes[Type]; pEnt && Num < Max; pEnt = pEnt->m_pNextTypeEntity)
	{
		if(distance(pEnt->m_Pos, Pos) < Radius + pEnt->m_ProximityRadius)
		{
			if(ppEnts)
				ppEnts[Num] = pEnt;
			Num++;
		}
	}
	return Num;
}

CCharacter *CGameWorld::ClosestCharacter(vec2 Pos, float Radius, CEntity *pNotThis)
{
	// A second limit besides the touching distance: with Radius 10 and a proximity radius of 28 a
	// character touches below 38 units, but only one nearer than 20 is taken.
	float ClosestRange = Radius * 2;
	CCharacter *pClosest = nullptr;
	for(CEntity *pEnt = m_apFirstEntityTypes[ENTTYPE_CHARACTER]; pEnt; pEnt = pEnt->m_pNextTypeEntity)
	{
		if(pEnt == pNotThis)
			continue;
		float Len = distance(Pos, pEnt->m_Pos);
		if(Len < Radius + pEnt->m_ProximityRadius && Len < ClosestRange)
		{
			ClosestRange = Len;
			pClosest = static_cast<CCharacter *>(pEnt);
		}
	}
	return pClosest;
}

// The point of the segment P0..P1 nearest to Pos. A segment of length 0 gives a point that is
// not a number, which touches nothing.
static vec2 ClosestPointOnSegment(vec2 Pos0, vec2 Pos1, vec2 Pos)
{
	const vec2 Dir = Pos1 - Pos0;
	// The share of the segment passed at the foot of the perpendicular. From (0, 0) to (100, 0)
	// with Pos (30, 40) the dot product is 30, so t = 0.3 and the point is (30, 0). Clamping t
	// keeps the result between the two ends.
	float t = dot(normalize(Dir), Pos - Pos0) / length(Dir);
	if(t < 0.0f)
		t = 0.0f;
	else if(t > 1.0f)
		t = 1.0f;
	return Pos0 + Dir * t;
}

CCharacter *CGameWorld::IntersectCharacter(vec2 Pos0, vec2 Pos1, float Radius, vec2 &NewPos, CCharacter *pNotThis, int CollideWith, CCharacter *pThisOnly)
{
	(void)pThisOnly;
	// A touching point is never farther from Pos0 than the segment is long, so this start value
	// rules none out.
	float ClosestLen = distance(Pos0, Pos1) * 100.0f;
	CCharacter *pClosest = nullptr;

	for(CEntity *pEnt = m_apFirstEntityTypes[ENTTYPE_CHARACTER]; pEnt; pEnt = pEnt->m_pNextTypeEntity)
	{
		CCharacter *pChr = static_cast<CCharacter *>(pEnt);
		if(pChr == pNotThis)
			continue;
		if(CollideWith != -1 && !pChr->CanCollide(CollideWith))
			continue;

		vec2 IntersectPos = ClosestPointOnSegment(Pos0, Pos1, pChr->m_Pos);
		float Len = distance(pChr->m_Pos, IntersectPos);
		if(Len < pChr->m_ProximityRadius + Radius)
		{
			// Len now changes meaning, from the distance off the line to the distance from Pos0.
			// The winner is the first character along the segment, not the one nearest to it.
			// NewPos stays untouched when there is none.
			Len = distance(Pos0, IntersectPos);
			if(Len < ClosestLen)
			{
				NewPos = IntersectPos;
				ClosestLen = Len;
				pClosest = pChr;
			}
		}
	}
	return pClosest;
}

int CGameWorld::IntersectedCharacters(vec2 Pos0, vec2 Pos1, float Radius, CCharacter **ppChars, int MaxChars, CEntity *pNotThis)
{
	int Num = 0;
	for(CEntity *pEnt = m_apFirstEntityTypes[ENTTYPE_CHARACTER]; pEnt; pEnt = pEnt->m_pNextTypeEntity)
	{
		if(pEnt == pNotThis)
			continue;
		CCharacter *pChr = static_cast<CCharacter *>(pEnt);
		vec2 IntersectPos = ClosestPointOnSegment(Pos0, Pos1, pChr->m_Pos);
		if(distance(pChr->m_Pos, IntersectPos) < pChr->m_ProximityRadius + Radius)
		{
			// Stored in the character itself, so the next such search overwrites it. It is set
			// even for characters that no longer fit into ppChars.
			pChr->m_Intersection = IntersectPos;
			if(Num < MaxChars)
				ppChars[Num] = pChr;
			Num++;
		}
	}
	return Num;
}

std::vector<CCharacter *> CGameWorld::IntersectedCharacters(vec2 Pos0, vec2 Pos1, float Radius, CEntity *pNotThis)
{
	CCharacter *apChars[MAX_CLIENTS];
	const int Num = IntersectedCharacters(Pos0, Pos1, Radius, apChars, MAX_CLIENTS, pNotThis);
	return std::vector<CCharacter *>(apChars, apChars + (Num < MAX_CLIENTS ? Num : MAX_CLIENTS));
}

void CGameWorld::InsertEntity(CEntity *pEnt)
{
	// New entities go to the front. One inserted into the list being walked is therefore not
	// visited in that pass, while one put into a later list is. The entity must not be linked
	// already, or its old neighbours would keep pointing at it.
	CEntity *&pFirst = m_apFirstEntityTypes[pEnt->m_ObjType];
	pEnt->m_pPrevTypeEntity = nullptr;
	pEnt->m_pNextTypeEntity = pFirst;
	if(pFirst)
		pFirst->m_pPrevTypeEntity = pEnt;
	pFirst = pEnt;
}

void CGameWorld::RemoveEntity(CEntity *pEnt)
{
	CEntity *&pFirst = m_apFirstEntityTypes[pEnt->m_ObjType];
	// not linked
	if(!pEnt->m_pNextTypeEntity && !pEnt->m_pPrevTypeEntity && pFirst != pEnt)
		return;

	if(pEnt->m_pPrevTypeEntity)
		pEnt->m_pPrevTypeEntity->m_pNextTypeEntity = pEnt->m_pNextTypeEntity;
	else
		pFirst = pEnt->m_pNextTypeEntity;
	if(pEnt->m_pNextTypeEntity)
		pEnt->m_pNextTypeEntity->m_pPrevTypeEntity = pEnt->m_pPrevTypeEntity;

	// a walk that was about to visit this entity goes on with the one after it
	if(m_pNextTraverseEntity == pEnt)
		m_pNextTraverseEntity = pEnt->m_pNextTypeEntity;

	// Cleared links let a second call, such as the one from the destructor, see that the entity is
	// no longer linked.
	pEnt->m_pNextTypeEntity = nullptr;
	pEnt->m_pPrevTypeEntity = nullptr;
}

void CGameWorld::DestroyEntity(CEntity *pEnt)
{
	// The entity stays in its list, and searches still find it, until RemoveEntities runs.
	pEnt->m_MarkedForDestroy = true;
}

template<class F>
void CGameWorld::WalkAll(F &&Visit)
{
	for(auto &pFirst : m_apFirstEntityTypes)
	{
		for(CEntity *pEnt = pFirst; pEnt;)
		{
			// Read before the visit, since pEnt may be gone afterwards. Visit must not start
			// another walk: both would share this pointer, and the inner one leaves it null.
			m_pNextTraverseEntity = pEnt->m_pNextTypeEntity;
			Visit(pEnt);
			pEnt = m_pNextTraverseEntity;
		}
	}
	m_pNextTraverseEntity = nullptr;
}

void CGameWorld::RemoveEntities()
{
	WalkAll([this](CEntity *pEnt) {
		if(pEnt->m_MarkedForDestroy)
		{
			RemoveEntity(pEnt);
			pEnt->Destroy();
		}
	});
}

// Entities marked by their own Reset go before the controller respawns the players; the second
// removal takes what PostReset marked. Clearing the flag last also drops a request raised during
// the reset.
void CGameWorld::Reset()
{
	WalkAll([](CEntity *pEnt) { pEnt->Reset(); });
	RemoveEntities();

	GameServer()->m_pController->PostReset();
	RemoveEntities();

	m_ResetRequested = false;
}

void CGameWorld::Snap(int SnappingClient)
{
	WalkAll([SnappingClient](CEntity *pEnt) { pEnt->Snap(SnappingClient); });
}

void CGameWorld::Tick()
{
	// Comes before the pause check, so a reset works in a paused world too.
	if(m_ResetRequested)
		Reset();

	if(!m_Paused)
	{
		if(GameServer()->m_pController->IsForceBalanced())
			GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, "Teams have been balanced");

		// Two full passes: each TickDefered runs after every entity has had its Tick and can rely
		// on their new state.
		WalkAll([](CEntity *pEnt) { pEnt->Tick(); });
		WalkAll([](CEntity *pEnt) { pEnt->TickDefered(); });
	}

	RemoveEntities();
}

void CGameWorld::ReleaseHooked(int ClientID)
{
	for(CEntity *pEnt = m_apFirstEntityTypes[ENTTYPE_CHARACTER]; pEnt; pEnt = pEnt->m_pNextTypeEntity)
	{
		CCharacter *pChr = static_cast<CCharacter *>(pEnt);
		CCharacterCore *pCore = &pChr->m_Core;
		// Characters with m_Super set keep their hold.
		if(!pChr->m_Super && pCore->m_HookedPlayer == ClientID)
		{
			pCore->m_TriggeredEvents |= COREEVENT_HOOK_RETRACT;
			pCore->m_HookedPlayer = -1;
			pCore->m_HookState = HOOK_RETRACTED;
		}
	}
}
