/*
 * Takes a built map through a real file and back into a playable world. The constructor registers
 * a storage and one engine map in a private kernel; loading then runs file, map, layers and
 * collision map in that order, each built on the one before.
 */
#include "map_file_world.h"

#include <mapbuilder.h>
#include <mapdesc.h>

namespace
{
const char *const MAP_FILE = "world.map";
}

CMapFileWorld::CMapFileWorld() :
	m_pKernel(CreateKernel()),
	m_pStorage(new CDirStorage(m_Dir.Path())),
	m_pMap(CreateEngineMap())
{
	m_pKernel->RegisterInterface(static_cast<IStorage *>(m_pStorage.get()));
	m_pKernel->RegisterInterface(m_pMap.get());
	// The same map object answers to both interfaces, IEngineMap and IMap.
	m_pKernel->RegisterInterface(static_cast<IMap *>(m_pMap.get()));
}

CMapFileWorld::~CMapFileWorld()
{
	// The collision map goes first, while the map is still loaded.
	m_Collision.Dest();
	m_pMap->Unload();
}

bool CMapFileWorld::Save(const CMapBuilder &Builder)
{
	return m_Dir.Valid() && Builder.SaveToFile(m_Dir.Join(MAP_FILE).c_str());
}

bool CMapFileWorld::OpenSaved()
{
	return m_pMap->Load(MAP_FILE);
}

bool CMapFileWorld::Load(const CMapBuilder &Builder)
{
	if(!Open(Builder))
		return false;
	const bool LayersOk = m_Layers.Init(m_pKernel.get());
	const bool CollisionOk = m_Collision.Init(&m_Layers);
	return LayersOk && CollisionOk;
}

bool CMapFileWorld::Load(const char *pDescription)
{
	std::string Error;
	std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(pDescription, &Error);
	if(!pBuilder)
		return false;
	return Load(*pBuilder);
}
