/*
 * Takes a map through a real file: the builder saves it, the engine map loads it, and layers and
 * collision are built from that. The constructor only picks the path and registers the interfaces,
 * so Open or Load must follow.
 */
#include "collision_filemap.h"
#include "collision_plainstorage.h"

#include <engine/storage.h>
#include <mapbuilder.h>
#include <mapdesc.h>

#include <unistd.h>

CCollisionFileWorld::CCollisionFileWorld() :
	m_pKernel(CreateKernel()), m_pStorage(new CCollisionPlainStorage), m_pMap(CreateEngineMap())
{
	static int s_Counter = 0;
	char aPath[128];
	// The process id separates test programs running at once, the counter separates worlds within
	// one.
	str_format(aPath, sizeof(aPath), "/tmp/zr_collision_%d_%d.map", (int)getpid(), s_Counter++);
	m_Path = aPath;
	m_pKernel->RegisterInterface(m_pStorage.get());
	m_pKernel->RegisterInterface(m_pMap.get());
	// Registered a second time as IMap, so that lookups by either interface reach the same object.
	m_pKernel->RegisterInterface(static_cast<IMap *>(m_pMap.get()));
}

CCollisionFileWorld::~CCollisionFileWorld()
{
	// Collision goes before the map it was built from, and the file last.
	m_Collision.Dest();
	m_pMap->Unload();
	fs_remove(m_Path.c_str());
}

bool CCollisionFileWorld::Open(const CMapBuilder &Builder)
{
	return Builder.SaveToFile(m_Path.c_str()) && m_pMap->Load(m_Path.c_str());
}

bool CCollisionFileWorld::Load(const CMapBuilder &Builder)
{
	if(!Open(Builder))
		return false;
	const bool LayersOk = m_Layers.Init(m_pKernel.get());
	const bool CollisionOk = m_Collision.Init(&m_Layers);
	return LayersOk && CollisionOk;
}

bool CCollisionFileWorld::Load(const char *pDescription)
{
	std::string Error;
	std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(pDescription, &Error);
	if(!pBuilder)
		return false;
	return Load(*pBuilder);
}
