/* A storage over files held in memory: a target puts its input in as a named file and the
 * code under test opens it through the storage, as it opens a map or a demo on disk. Files
 * opened for writing go to /dev/null; their names are recorded.
 */
#ifndef FUZZ_SUPPORT_FUZZ_STORAGE_H
#define FUZZ_SUPPORT_FUZZ_STORAGE_H

#include <engine/storage.h>

#include <map>
#include <string>
#include <vector>

class CFuzzStorage : public IStorage
{
	std::map<std::string, std::vector<unsigned char>> m_Files;

public:
	std::vector<std::string> m_vWritten;

	// Must not be called while the file is open.
	void SetFile(const char *pName, const void *pData, size_t Size);
	void Clear();

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override;
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override;
	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override;
	bool RemoveFile(const char *pFilename, int Type) override;
	bool RenameFile(const char *pOldFilename, const char *pNewFilename, int Type) override;
	bool CreateFolder(const char *pFoldername, int Type) override;
};

#endif
