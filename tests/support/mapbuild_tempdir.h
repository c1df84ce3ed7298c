/* A storage rooted in one directory, for tests that write and read files without touching the
 * real home or the storage set-up (the directory itself comes from temp_dir.h).
 */
#ifndef TESTS_SUPPORT_MAPBUILD_TEMPDIR_H
#define TESTS_SUPPORT_MAPBUILD_TEMPDIR_H

#include <base/system.h>
#include <engine/storage.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"


// Every name is taken below one directory, whatever the storage type; counts the opens, so
// tests can tell whether a file was read at all.
class CDirStorage : public IStorage
{
	std::string m_Root;

	std::string Full(const char *pName) const { return m_Root + "/" + pName; }

public:
	int m_NumOpens = 0;

	explicit CDirStorage(const std::string &Root) :
		m_Root(Root)
	{
	}

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override
	{
		fs_listdir(Full(pPath).c_str(), pfnCallback, Type < 0 ? 0 : Type, pUser);
	}
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		(void)Type;
		m_NumOpens++;
		IOHANDLE File = io_open(Full(pFilename).c_str(), Flags);
		if(pBuffer && BufferSize > 0)
			str_copy(pBuffer, File ? Full(pFilename).c_str() : "", BufferSize);
		return File;
	}
	bool FindFile(const char *, const char *, int, char *pBuffer, int BufferSize) override
	{
		if(pBuffer && BufferSize > 0)
			pBuffer[0] = 0;
		return false;
	}
	bool RemoveFile(const char *pFilename, int) override { return fs_remove(Full(pFilename).c_str()) == 0; }
	bool RenameFile(const char *pOld, const char *pNew, int) override { return fs_rename(Full(pOld).c_str(), Full(pNew).c_str()) == 0; }
	bool CreateFolder(const char *pFoldername, int) override { return fs_makedir(Full(pFoldername).c_str()) == 0; }
};

#endif
