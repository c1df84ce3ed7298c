/* A map written to a file by the map builder and loaded through the engine's own map object
 * (with a storage over the file's temporary folder), then turned into layers and a collision
 * map. */
#ifndef TESTS_SUPPORT_MAP_FILE_WORLD_H
#define TESTS_SUPPORT_MAP_FILE_WORLD_H

#include "dir_storage.h"
#include "temp_dir.h"

#include <engine/kernel.h>
#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>

#include <memory>

class CMapBuilder;

class CMapFileWorld
{
	CTempDir m_Dir;
	std::unique_ptr<IKernel> m_pKernel;
	std::unique_ptr<CDirStorage> m_pStorage;
	std::unique_ptr<IEngineMap> m_pMap;

public:
	CLayers m_Layers;
	CCollision m_Collision;

	CMapFileWorld();
	~CMapFileWorld();

	// Writes the map file, then loads the engine map from it; false when either fails.
	bool Save(const CMapBuilder &Builder);
	bool OpenSaved();
	bool Open(const CMapBuilder &Builder) { return Save(Builder) && OpenSaved(); }
	// Open, then the layers and the collision map; false when any step refuses.
	bool Load(const CMapBuilder &Builder);
	// From a map description (tools/mapbuild/mapdesc.h).
	bool Load(const char *pDescription);
	IEngineMap *Map() { return m_pMap.get(); }
	IKernel *Kernel() { return m_pKernel.get(); }
};

#endif
