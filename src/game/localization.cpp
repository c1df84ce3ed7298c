/*
 * Loads replacement texts from a file and looks them up by the hash of the source text; the source
 * itself is not stored. Load fills the table through AddString, and Localize searches it on every
 * call. CLocConstString searches only when the database version differs from the one it remembers,
 * so each successful load must change the version.
 */
#include "localization.h"

#include <base/system.h>
#include <engine/console.h>
#include <engine/shared/linereader.h>
#include <engine/storage.h>

CLocalizationDatabase g_Localization;

namespace
{
// Longest source text kept, terminator included.
const int LOC_MAX_SOURCE = 512;
const char LOC_REPLACEMENT_MARK[] = "== ";
} // namespace

CLocalizationDatabase::CLocalizationDatabase()
{
	m_VersionCounter = 0;
	m_CurrentVersion = 0;
}

CLocalizationDatabase::~CLocalizationDatabase()
{
	Clear();
}

// The records do not free their text themselves, so this must run before the array is emptied.
void CLocalizationDatabase::Clear()
{
	for(int i = 0; i < m_Strings.size(); i++)
		mem_free(m_Strings[i].m_pReplacement);
	m_Strings.clear();
}

bool CLocalizationDatabase::Load(const char *pFilename, IStorage *pStorage, IConsole *pConsole)
{
	if(pFilename[0] == 0)
	{
		Clear();
		// The counter is kept, so loading, dropping and loading again gives versions 1, 0 and 2,
		// and no cached string mistakes the new table for the old.
		m_CurrentVersion = 0;
		return true;
	}

	IOHANDLE File = pStorage->OpenFile(pFilename, IOFLAG_READ, IStorage::TYPE_ALL);
	if(!File)
		return false;

	char aBuf[LOC_MAX_SOURCE + 64];
	str_format(aBuf, sizeof(aBuf), "loaded '%s'", pFilename);
	pConsole->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "localization", aBuf);
	Clear();

	// File layout: pairs of lines, the source text and then "== " with its replacement;
	// empty lines and lines starting with '#' may stand before a source text.
	const int MarkLength = str_length(LOC_REPLACEMENT_MARK);
	char aOrigin[LOC_MAX_SOURCE];
	CLineReader LineReader;
	LineReader.Init(File);
	char *pLine;
	while((pLine = LineReader.Get()))
	{
		if(pLine[0] == 0 || pLine[0] == '#')
			continue;

		str_copy(aOrigin, pLine, sizeof(aOrigin));
		// The line after a source is taken as its replacement whatever it holds. A blank or '#'
		// line here counts as malformed, both lines are dropped and reading resumes with the next
		// source.
		char *pReplacement = LineReader.Get();
		if(!pReplacement)
		{
			pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "localization", "unexpected end of file");
			break;
		}

		if(str_comp_num(pReplacement, LOC_REPLACEMENT_MARK, MarkLength) != 0)
		{
			str_format(aBuf, sizeof(aBuf), "malform replacement line for '%s'", aOrigin);
			pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "localization", aBuf);
			continue;
		}

		AddString(aOrigin, pReplacement + MarkLength);
	}
	io_close(File);

	m_VersionCounter++;
	m_CurrentVersion = m_VersionCounter;
	return true;
}

void CLocalizationDatabase::AddString(const char *pOrgStr, const char *pNewStr)
{
	const char *pText = pNewStr[0] ? pNewStr : pOrgStr;
	const int Size = str_length(pText) + 1;

	CString String;
	String.m_Hash = str_quickhash(pOrgStr);
	String.m_pReplacement = (char *)mem_alloc(Size, 1);
	mem_copy(String.m_pReplacement, pText, Size);
	m_Strings.add(String);
}

// Null when the hash is absent. The search relies on the array being sorted by hash, and a hash
// stored more than once yields the first record of its range.
const char *CLocalizationDatabase::FindString(unsigned Hash)
{
	CString String;
	String.m_Hash = Hash;
	String.m_pReplacement = 0;
	sorted_array<CString>::range Range = find_binary(m_Strings.all(), String);
	if(Range.empty())
		return 0;
	return Range.front().m_pReplacement;
}

CLocConstString::CLocConstString(const char *pStr)
{
	m_pDefaultStr = pStr;
	m_pCurrentStr = pStr;
	m_Hash = str_quickhash(pStr);
	// Matches no database version, since those start at 0, so the first use calls Reload. The
	// constructor itself never touches g_Localization.
	m_Version = -1;
}

void CLocConstString::Reload()
{
	m_Version = g_Localization.Version();
	const char *pNewStr = g_Localization.FindString(m_Hash);
	m_pCurrentStr = pNewStr ? pNewStr : m_pDefaultStr;
}

const char *Localize(const char *pStr)
{
	const char *pNewStr = g_Localization.FindString(str_quickhash(pStr));
	return pNewStr ? pNewStr : pStr;
}
