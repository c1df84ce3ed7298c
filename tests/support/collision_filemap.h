#ifndef TESTS_SUPPORT_COLLISION_FILEMAP_H
#define TESTS_SUPPORT_COLLISION_FILEMAP_H

#include <engine/kernel.h>
#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>

#include <memory>
#include <string>

class CMapBuilder;
class IStorage;

// A map written to a temporary file by the map builder and loaded through the
// engine's own map object, then turned into layers and a collision map.
class CCollisionFileWorld
{
	std::unique_ptr<IKernel> m_pKernel;
	std::unique_ptr<IStorage> m_pStorage;
	std::unique_ptr<IEngineMap> m_pMap;
	std::string m_Path;

public:
	CLayers m_Layers;
	CCollision m_Collision;

	CCollisionFileWorld();
	~CCollisionFileWorld();

	// Writes and opens the map file; false when that fails.
	bool Open(const CMapBuilder &Builder);
	// Open, then the layers and the collision map; false when any step refuses.
	bool Load(const CMapBuilder &Builder);
	// From a map description (tools/mapbuild/mapdesc.h).
	bool Load(const char *pDescription);
	IEngineMap *Map() { return m_pMap.get(); }
};

#endif
