/* Helpers for console and settings tests: a reply collector and a storage over one directory. */
#ifndef TESTS_SUPPORT_CONSOLE_HELPERS_H
#define TESTS_SUPPORT_CONSOLE_HELPERS_H

#include <engine/console.h>
#include <engine/storage.h>

#include <string>
#include <vector>

// Collects the lines an output callback receives.
class CConsoleReplies
{
public:
	std::vector<std::string> m_Lines;

	static void Callback(const char *pLine, void *pUser)
	{
		static_cast<CConsoleReplies *>(pUser)->m_Lines.push_back(pLine);
	}
	void Clear() { m_Lines.clear(); }
};

// A storage whose only search path is one directory; it remembers every name asked for.
class CConsoleTestStorage : public IStorage
{
	std::string m_Root;

public:
	std::vector<std::string> m_Requested;

	// Uses (and creates) the directory pBase/pName; tests pass their build tree as the base.
	CConsoleTestStorage(const char *pBase, const std::string &Name);

	const std::string &Root() const { return m_Root; }
	std::string PathOf(const std::string &Name) const { return m_Root + "/" + Name; }
	void WriteFile(const std::string &Name, const std::string &Content);
	std::string ReadFile(const std::string &Name) const;

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override;
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override;
	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override;
	bool RemoveFile(const char *pFilename, int Type) override;
	bool RenameFile(const char *pOldFilename, const char *pNewFilename, int Type) override;
	bool CreateFolder(const char *pFoldername, int Type) override;
};

#endif
