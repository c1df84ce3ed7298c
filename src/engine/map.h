/* The loaded map: its items and data blocks (read side for the game), plus load, unload and
 * checksum for the server. One object serves both interfaces.
 */
#ifndef ENGINE_MAP_H
#define ENGINE_MAP_H

#include "kernel.h"

class IMap : public IInterface
{
	MACRO_INTERFACE("map")
public:
	virtual ~IMap() {}

	// Every index outside 0..count-1 gives null (or 0), as does a map that is not loaded.
	virtual void *GetData(int Index) = 0;
	virtual void *GetDataSwapped(int Index) = 0;
	virtual void UnloadData(int Index) = 0;
	virtual void *GetItem(int Index, int *pType = 0, int *pID = 0) = 0;
	virtual void GetType(int Type, int *pStart, int *pNum) = 0;
	virtual void *FindItem(int Type, int ID) = 0;
	virtual int NumItems() = 0;

	// Sizes for callers that lay structures over items and blocks: the payload length of an
	// item in bytes (without its 8-byte head) and the inflated length of a data block.
	virtual int GetItemSize(int Index) = 0;
	virtual int GetDataSize(int Index) = 0;
	virtual int NumData() = 0;
};

class IEngineMap : public IMap
{
	MACRO_INTERFACE("enginemap")
public:
	// The name is the path along the storage paths, e.g. "maps/%s.map".
	virtual bool Load(const char *pMapName) = 0;
	virtual bool IsLoaded() = 0;
	virtual void Unload() = 0;
	virtual unsigned Crc() = 0;
};

IEngineMap *CreateEngineMap();

#endif
