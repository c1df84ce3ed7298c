/*
 * Implements the engine's map interface by passing each call on to one data file reader, so
 * indices, returned pointers and sizes are the reader's own. Load comes first, and it finds the
 * storage through the kernel.
 */
#include <base/system.h>
#include <engine/storage.h>

#include "map.h"

CMap::~CMap()
{
	m_DataFile.Close();
}

void *CMap::GetData(int Index) { return m_DataFile.GetData(Index); }
void *CMap::GetDataSwapped(int Index) { return m_DataFile.GetDataSwapped(Index); }
void CMap::UnloadData(int Index) { m_DataFile.UnloadData(Index); }
void *CMap::GetItem(int Index, int *pType, int *pID) { return m_DataFile.GetItem(Index, pType, pID); }
void CMap::GetType(int Type, int *pStart, int *pNum) { m_DataFile.GetType(Type, pStart, pNum); }
void *CMap::FindItem(int Type, int ID) { return m_DataFile.FindItem(Type, ID); }
int CMap::NumItems() { return m_DataFile.NumItems(); }
int CMap::GetItemSize(int Index) { return m_DataFile.GetItemPayloadSize(Index); }
int CMap::GetDataSize(int Index) { return m_DataFile.GetUncompressedDataSize(Index); }
int CMap::NumData() { return m_DataFile.NumData(); }

bool CMap::Load(const char *pMapName)
{
	// Without a kernel or a storage the call fails before the data file is touched, so a map that
	// was open before stays open.
	IStorage *pStorage = Kernel() ? Kernel()->RequestInterface<IStorage>() : 0;
	if(!pStorage)
		return false;
	return m_DataFile.Open(pStorage, pMapName, IStorage::TYPE_ALL);
}

bool CMap::IsLoaded() { return m_DataFile.IsOpen(); }
void CMap::Unload() { m_DataFile.Close(); }
unsigned CMap::Crc() { return m_DataFile.Crc(); }

IEngineMap *CreateEngineMap() { return new CMap; }
