/* The game world: every entity in one intrusive list per type, ticked, snapped and searched. */
#ifndef GAME_SERVER_GAMEWORLD_H
#define GAME_SERVER_GAMEWORLD_H

#include <game/gamecore.h>

#include <vector>

class CEntity;
class CCharacter;
class CGameContext;
class IServer;

class CGameWorld
{
public:
	enum
	{
		ENTTYPE_PROJECTILE = 0,
		ENTTYPE_LASER, // lasers and the map devices
		ENTTYPE_PICKUP,
		ENTTYPE_FLAG, // never used
		ENTTYPE_CHARACTER,
		NUM_ENTTYPES
	};

private:
	void Reset();
	void RemoveEntities();
	// Visits every entity, list by list from type 0 up, through the traverse pointer.
	template<class F>
	void WalkAll(F &&Visit);

	// The entity the walk in progress visits next; RemoveEntity moves it on, so an entity may
	// unlink itself or its successor while it is visited.
	CEntity *m_pNextTraverseEntity;
	CEntity *m_apFirstEntityTypes[NUM_ENTTYPES];

	CGameContext *m_pGameServer;
	IServer *m_pServer;

public:
	CGameContext *GameServer() { return m_pGameServer; }
	IServer *Server() { return m_pServer; }

	bool m_ResetRequested;
	bool m_Paused;
	CWorldCore m_Core;

	CGameWorld();
	~CGameWorld();

	void SetGameServer(CGameContext *pGameServer);

	CEntity *FindFirst(int Type);
	int FindEntities(vec2 Pos, float Radius, CEntity **ppEnts, int Max, int Type);
	CCharacter *ClosestCharacter(vec2 Pos, float Radius, CEntity *pNotThis);
	// CollideWith: a client id whose race team must be able to interact, or -1 for any.
	// pThisOnly is accepted for the callers' sake and has no effect.
	CCharacter *IntersectCharacter(vec2 Pos0, vec2 Pos1, float Radius, vec2 &NewPos, CCharacter *pNotThis = nullptr, int CollideWith = -1, CCharacter *pThisOnly = nullptr);
	// Every character the segment touches, in list order; each gets its touching point in
	// CCharacter::m_Intersection.
	std::vector<CCharacter *> IntersectedCharacters(vec2 Pos0, vec2 Pos1, float Radius, CEntity *pNotThis = nullptr);
	// The same into ppChars without allocating: returns how many there are, of which the first
	// min(that, MaxChars) are written (there are never more than MAX_CLIENTS).
	int IntersectedCharacters(vec2 Pos0, vec2 Pos1, float Radius, CCharacter **ppChars, int MaxChars, CEntity *pNotThis = nullptr);

	void InsertEntity(CEntity *pEntity);
	void RemoveEntity(CEntity *pEntity);
	void DestroyEntity(CEntity *pEntity);

	void Snap(int SnappingClient);
	void Tick();

	// Every character that holds this client with its hook lets go.
	void ReleaseHooked(int ClientID);
};

#endif
