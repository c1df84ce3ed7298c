/* An IStorage whose only search path is one directory, for reading what the server program
 * wrote there (demos). Header only. */
#ifndef TESTS_SUPPORT_RCON_DIR_STORAGE_H
#define TESTS_SUPPORT_RCON_DIR_STORAGE_H

#include <base/system.h>
#include <engine/storage.h>

#include <string>

/* Turns storage calls into file system calls on names below the root directory given at
   construction. The storage type selects no path, since there is one root, and remove, rename and
   folder creation turn a result of 0 into true. */
class CRconDirStorage : public IStorage
{
	std::string m_Root;
	std::string Full(const char *pName) const { return m_Root + "/" + pName; }

public:
	explicit CRconDirStorage(const std::string &Root) :
		m_Root(Root)
	{
	}

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override
	{
		/* A negative type reaches the callback as 0, the index of the one root. */
		fs_listdir(Full(pPath).c_str(), pfnCallback, Type < 0 ? 0 : Type, pUser);
	}
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		(void)Type;
		IOHANDLE File = io_open(Full(pFilename).c_str(), Flags);
		/* The caller's buffer gets the full path on success and an empty string on failure. */
		if(pBuffer && BufferSize > 0)
			str_copy(pBuffer, File ? Full(pFilename).c_str() : "", BufferSize);
		return File;
	}
	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override
	{
		(void)pFilename;
		(void)pPath;
		(void)Type;
		/* Every search reports not found and leaves an empty string in the buffer. */
		if(BufferSize > 0)
			pBuffer[0] = 0;
		return false;
	}
	bool RemoveFile(const char *pFilename, int) override { return fs_remove(Full(pFilename).c_str()) == 0; }
	bool RenameFile(const char *pOld, const char *pNew, int) override { return fs_rename(Full(pOld).c_str(), Full(pNew).c_str()) == 0; }
	bool CreateFolder(const char *pFoldername, int) override { return fs_makedir(Full(pFoldername).c_str()) == 0; }
};

#endif
