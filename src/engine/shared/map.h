/* The engine's map object over a data file reader. */
#ifndef ENGINE_SHARED_MAP_H
#define ENGINE_SHARED_MAP_H

#include <engine/map.h>

#include "datafile.h"

/* Holds exactly one data file at a time. Callers see it through IEngineMap and get an instance
   from CreateEngineMap. */
class CMap : public IEngineMap
{
	/* Held by value, so it lives as long as the map object; Unload and the destructor both close
	   it. */
	CDataFileReader m_DataFile;

public:
	CMap() {}
	~CMap() override;

	void *GetData(int Index) override;
	void *GetDataSwapped(int Index) override;
	void UnloadData(int Index) override;
	void *GetItem(int Index, int *pType = 0, int *pID = 0) override;
	void GetType(int Type, int *pStart, int *pNum) override;
	void *FindItem(int Type, int ID) override;
	int NumItems() override;
	int GetItemSize(int Index) override;
	int GetDataSize(int Index) override;
	int NumData() override;

	bool Load(const char *pMapName) override;
	bool IsLoaded() override;
	void Unload() override;
	unsigned Crc() override;
};

#endif
