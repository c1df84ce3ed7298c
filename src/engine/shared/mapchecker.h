/* Refuses a map file that bears the name of one of the game's standard maps without being it. */
#ifndef ENGINE_SHARED_MAPCHECKER_H
#define ENGINE_SHARED_MAPCHECKER_H

#include "memheap.h"

class IStorage;

// A row of a standard-map list as stored: numbers big-endian.
struct CMapVersion
{
	char m_aName[8];
	unsigned char m_aCrc[4];
	unsigned char m_aSize[4];
};

class CMapChecker
{
	enum
	{
		MAX_MAP_NAME = 8, // 7 characters and the terminator
	};

	struct CWhitelistEntry
	{
		char m_aMapName[MAX_MAP_NAME];
		unsigned m_MapCrc;
		unsigned m_MapSize;
		CWhitelistEntry *m_pNext;
	};

	CHeap m_Whitelist;
	CWhitelistEntry *m_pFirst;
	bool m_RemoveDefaultList; // the list holds only the built-in rows

	void Init();
	void SetDefaults();

	// Base name of a map path (after the last separator, up to the last '.'); false when the
	// path has no such name of 1 to 7 characters.
	static bool MapBaseName(const char *pPath, char *pName, int NameSize);

public:
	CMapChecker();

	void AddMaplist(const CMapVersion *pMaplist, int Num);
	bool IsMapValid(const char *pMapName, unsigned MapCrc, unsigned MapSize);
	bool ReadAndValidateMap(IStorage *pStorage, const char *pFilename, int StorageType);

	// The built-in rows.
	static const CMapVersion *DefaultList(int *pNum);
};

#endif
