/* The base of everything that lives in the game world. */
#ifndef GAME_SERVER_ENTITY_H
#define GAME_SERVER_ENTITY_H

#include <base/vmath.h>

class CGameContext;
class CGameWorld;
class IServer;

// Entities are allocated from the tracking allocator and start zeroed, so members that a
// constructor does not set are 0. The character overrides this with its fixed pool.
#define MACRO_ALLOC_HEAP() \
public: \
	void *operator new(size_t Size); \
	void operator delete(void *pPtr); \
\
private:

class CEntity
{
	MACRO_ALLOC_HEAP()

	// The links of the world's list of this entity's type; both null while unlinked.
	friend class CGameWorld;
	CEntity *m_pPrevTypeEntity;
	CEntity *m_pNextTypeEntity;

protected:
	CGameWorld *m_pGameWorld;
	bool m_MarkedForDestroy;
	int m_ID; // snapshot item id from the server's pool
	int m_ObjType;

public:
	CEntity(CGameWorld *pGameWorld, int ObjType);
	virtual ~CEntity();

	CGameWorld *GameWorld() { return m_pGameWorld; }
	CGameContext *GameServer();
	IServer *Server();

	CEntity *TypeNext() { return m_pNextTypeEntity; }
	CEntity *TypePrev() { return m_pPrevTypeEntity; }
	int ObjType() const { return m_ObjType; }
	int ID() const { return m_ID; }
	bool IsMarkedForDestroy() const { return m_MarkedForDestroy; }

	// Deletes the entity (the character only marks itself dead instead).
	virtual void Destroy() { delete this; }
	virtual void Reset() {}
	virtual void Tick() {}
	virtual void TickDefered() {}
	virtual void Snap(int SnappingClient) { (void)SnappingClient; }

	// True when the snapping client's view does not reach the entity (or the point); client -1
	// (the demo) sees everything.
	bool NetworkClipped(int SnappingClient);
	bool NetworkClipped(int SnappingClient, vec2 CheckPos);
	// True when the point lies more than 200 tiles outside the game layer.
	bool GameLayerClipped(vec2 CheckPos);

	float m_ProximityRadius;
	vec2 m_Pos;
};

#endif
