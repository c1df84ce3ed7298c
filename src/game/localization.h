#ifndef GAME_LOCALIZATION_H
#define GAME_LOCALIZATION_H

#include <base/tl/sorted_array.h>

class IConsole;
class IStorage;

// Replacement texts for the game's user-visible source texts, found by the hash of the source.
class CLocalizationDatabase
{
public:
	class CString
	{
	public:
		unsigned m_Hash;
		// Owned by the database; the array copies records by plain assignment.
		char *m_pReplacement;

		bool operator<(const CString &Other) const { return m_Hash < Other.m_Hash; }
		bool operator==(const CString &Other) const { return m_Hash == Other.m_Hash; }
	};

private:
	sorted_array<CString> m_Strings;
	int m_VersionCounter;
	int m_CurrentVersion;

	void Clear();

public:
	CLocalizationDatabase();
	~CLocalizationDatabase();

	CLocalizationDatabase(const CLocalizationDatabase &) = delete;
	CLocalizationDatabase &operator=(const CLocalizationDatabase &) = delete;

	// An empty file name drops every replacement and succeeds. A file that opens on none of the
	// storage paths fails and keeps the table as it was.
	bool Load(const char *pFilename, IStorage *pStorage, IConsole *pConsole);

	// 0 while nothing is loaded, else the number of loads so far.
	int Version() const { return m_CurrentVersion; }

	// An empty replacement stores the source text itself.
	void AddString(const char *pOrgStr, const char *pNewStr);
	const char *FindString(unsigned Hash);
};

extern CLocalizationDatabase g_Localization;

// A text constant that keeps its translation until the database loads another file.
class CLocConstString
{
	const char *m_pDefaultStr;
	const char *m_pCurrentStr;
	unsigned m_Hash;
	int m_Version;

public:
	CLocConstString(const char *pStr);
	void Reload();

	operator const char *()
	{
		if(m_Version != g_Localization.Version())
			Reload();
		return m_pCurrentStr;
	}
};

// The replacement of pStr in g_Localization, or pStr itself when there is none.
const char *Localize(const char *pStr);

#endif
