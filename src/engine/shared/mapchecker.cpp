/*
 * Checks a map's name, CRC and size against a linked list of known maps. The list starts with the
 * built-in rows; the first list added from outside replaces them and later ones add to it. A name
 * that is not in the list is accepted, while a listed name needs one entry whose CRC and size both
 * match. Entries live in the heap m_Whitelist and are freed together.
 */
#include <base/system.h>
#include <engine/storage.h>

#include "datafile.h"
#include "mapchecker.h"

// The standard maps that come with the game: a file that bears one of these names must be
// that map. Numbers are big-endian.
static const CMapVersion s_aMapVersionList[] = {
	{"zdm1", {0x3c, 0x1a, 0x70, 0x52}, {0x00, 0x00, 0x1c, 0x40}},
	{"zdm2", {0x81, 0x4f, 0x0e, 0xd9}, {0x00, 0x00, 0x21, 0x8c}},
	{"zdm3", {0x5e, 0xa2, 0x93, 0x07}, {0x00, 0x00, 0x17, 0x3c}},
	{"zdm4", {0xc4, 0x05, 0x6b, 0xe1}, {0x00, 0x00, 0x2a, 0x18}},
	{"zdm5", {0x19, 0xd8, 0x44, 0x2f}, {0x00, 0x00, 0x1f, 0x64}},
	{"zdm6", {0xa7, 0x63, 0xbd, 0x90}, {0x00, 0x00, 0x25, 0xd0}},
	{"zctf1", {0x42, 0x9e, 0x31, 0xcb}, {0x00, 0x00, 0x33, 0xa8}},
	{"zctf2", {0xee, 0x12, 0x5a, 0x76}, {0x00, 0x00, 0x29, 0x04}},
	{"zctf3", {0x07, 0xb5, 0xc8, 0x3d}, {0x00, 0x00, 0x3e, 0x70}},
	{"zctf4", {0x93, 0x6c, 0x27, 0xf4}, {0x00, 0x00, 0x2d, 0x9c}},
	{"zctf5", {0x6d, 0xf1, 0x88, 0x0a}, {0x00, 0x00, 0x38, 0x2c}},
	{"zctf6", {0xb2, 0x37, 0xe5, 0x58}, {0x00, 0x00, 0x41, 0xe0}},
	{"zctf7", {0x28, 0xca, 0x16, 0xa3}, {0x00, 0x00, 0x30, 0x48}},
};
static const int gs_NumMapVersions = sizeof(s_aMapVersionList) / sizeof(s_aMapVersionList[0]);
// 8 name bytes, 4 CRC bytes and 4 size bytes, with no padding between them.
static_assert(sizeof(CMapVersion) == 16, "standard map row layout");
static_assert(sizeof(s_aMapVersionList) / sizeof(s_aMapVersionList[0]) == 13, "thirteen standard maps");

static unsigned ReadBigEndian(const unsigned char *pData)
{
	// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
	// overflow a signed int. The bytes 00 00 1c 40 give 0x1c40, which is 7232.
	return ((unsigned)pData[0] << 24) | ((unsigned)pData[1] << 16) | ((unsigned)pData[2] << 8) | (unsigned)pData[3];
}

CMapChecker::CMapChecker()
{
	Init();
	SetDefaults();
}

void CMapChecker::Init()
{
	// Resetting the heap frees every entry, so the list head must be cleared along with it.
	m_Whitelist.Reset();
	m_pFirst = 0;
	m_RemoveDefaultList = false;
}

void CMapChecker::SetDefaults()
{
	AddMaplist(s_aMapVersionList, gs_NumMapVersions);
	// Set only after the rows are in: AddMaplist empties the list when it finds this flag set, and
	// Init clears it again, so just the next call replaces the defaults.
	m_RemoveDefaultList = true;
}

const CMapVersion *CMapChecker::DefaultList(int *pNum)
{
	*pNum = gs_NumMapVersions;
	return s_aMapVersionList;
}

void CMapChecker::AddMaplist(const CMapVersion *pMaplist, int Num)
{
	if(m_RemoveDefaultList)
		Init();

	for(int i = 0; i < Num; i++)
	{
		CWhitelistEntry *pEntry = (CWhitelistEntry *)m_Whitelist.Allocate(sizeof(CWhitelistEntry));
		if(!pEntry)
			return;
		// The row's name field need not be terminated.
		int Length = 0;
		// Stops at 7 characters, which leaves room for the terminator even when all 8 bytes of the
		// field are used.
		while(Length < MAX_MAP_NAME - 1 && pMaplist[i].m_aName[Length])
			Length++;
		mem_copy(pEntry->m_aMapName, pMaplist[i].m_aName, Length);
		pEntry->m_aMapName[Length] = 0;
		pEntry->m_MapCrc = ReadBigEndian(pMaplist[i].m_aCrc);
		pEntry->m_MapSize = ReadBigEndian(pMaplist[i].m_aSize);
		// Linked in at the front once it is filled, so a failed allocation leaves a valid list of
		// the rows added so far.
		pEntry->m_pNext = m_pFirst;
		m_pFirst = pEntry;
	}
}

bool CMapChecker::MapBaseName(const char *pPath, char *pName, int NameSize)
{
	const char *pStart = pPath;
	const char *pDot = 0;
	for(const char *p = pPath; *p; p++)
	{
		if(*p == '/' || *p == '\\')
			pStart = p + 1;
		else if(*p == '.')
			pDot = p;
	}
	// A last '.' in front of the last separator is no extension.
	if(!pDot || pDot < pStart)
		return false;
	// For "maps/zdm1.map" the start is at 'z' and the dot follows "zdm1", so the length is 4;
	// ".map" gives 0 and is refused.
	int Length = (int)(pDot - pStart);
	if(Length <= 0 || Length >= MAX_MAP_NAME || Length >= NameSize)
		return false;
	mem_copy(pName, pStart, Length);
	pName[Length] = 0;
	return true;
}

bool CMapChecker::IsMapValid(const char *pMapName, unsigned MapCrc, unsigned MapSize)
{
	bool StandardMap = false;
	for(CWhitelistEntry *pCurrent = m_pFirst; pCurrent; pCurrent = pCurrent->m_pNext)
	{
		if(str_comp(pCurrent->m_aMapName, pMapName) == 0)
		{
			// The search goes on after a mismatch, because several entries may share a name with
			// different CRCs and sizes.
			StandardMap = true;
			if(pCurrent->m_MapCrc == MapCrc && pCurrent->m_MapSize == MapSize)
				return true;
		}
	}
	return !StandardMap;
}

bool CMapChecker::ReadAndValidateMap(IStorage *pStorage, const char *pFilename, int StorageType)
{
	char aMapName[MAX_MAP_NAME];
	// List names have at most 7 characters, so a path without a base name of that kind cannot
	// match any entry.
	if(!MapBaseName(pFilename, aMapName, sizeof(aMapName)))
		return true;

	bool StandardMap = false;
	bool FileRead = false;
	unsigned MapCrc = 0;
	unsigned MapSize = 0;
	for(CWhitelistEntry *pCurrent = m_pFirst; pCurrent; pCurrent = pCurrent->m_pNext)
	{
		if(str_comp(pCurrent->m_aMapName, aMapName) != 0)
			continue;

		StandardMap = true;
		// The file is read at the first entry with its name and at most once; a map whose name is
		// not listed costs no file access.
		if(!FileRead)
		{
			// An unreadable file is let through: the load that follows reports it.
			if(!CDataFileReader::GetCrcSize(pStorage, pFilename, StorageType, &MapCrc, &MapSize))
				return true;
			FileRead = true;
		}
		if(pCurrent->m_MapCrc == MapCrc && pCurrent->m_MapSize == MapSize)
			return true;
	}
	return !StandardMap;
}
