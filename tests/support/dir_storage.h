/* The storage double of the tests: one directory is its only search path, whatever the storage
 * type, so tests read and write files without the real home or the storage set-up. It counts
 * the opens and keeps the names asked for, so tests can tell whether and what was read. */
#ifndef TESTS_SUPPORT_DIR_STORAGE_H
#define TESTS_SUPPORT_DIR_STORAGE_H

#include <engine/storage.h>

#include <string>
#include <vector>

class CDirStorage : public IStorage
{
	std::string m_Root;

public:
	// Every OpenFile, found or not, and the names in call order.
	int m_NumOpens = 0;
	std::vector<std::string> m_vRequested;

	explicit CDirStorage(const std::string &Root) :
		m_Root(Root)
	{
	}

	// The full path of a name below the directory.
	std::string PathOf(const std::string &Name) const { return m_Root + "/" + Name; }

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override;
	// Writes the full path into pBuffer, or "" when the file could not be opened.
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override;
	// Searches the folder pPath below the directory and its subfolders; the result is relative
	// to the directory.
	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override;
	bool RemoveFile(const char *pFilename, int Type) override;
	bool RenameFile(const char *pOldFilename, const char *pNewFilename, int Type) override;
	bool CreateFolder(const char *pFoldername, int Type) override;
};

#endif
