/*
 * A storage that hands file names straight to the system, with no search paths and no regard for
 * the storage type. Only opening and removing do real work; the other operations report failure or
 * do nothing.
 */
#ifndef TESTS_SUPPORT_COLLISION_PLAINSTORAGE_H
#define TESTS_SUPPORT_COLLISION_PLAINSTORAGE_H

#include <base/system.h>
#include <engine/storage.h>

// Opens plain paths: test and benchmark maps live in temporary files outside every search path.
class CCollisionPlainStorage : public IStorage
{
public:
	void ListDirectory(int, const char *, FS_LISTDIR_CALLBACK, void *) override {}
	IOHANDLE OpenFile(const char *pFilename, int Flags, int, char *pBuffer = 0, int BufferSize = 0) override
	{
		IOHANDLE File = io_open(pFilename, Flags);
		// The caller's buffer gets the path on success and an empty string when the open fails.
		if(pBuffer && BufferSize > 0)
			str_copy(pBuffer, File ? pFilename : "", BufferSize);
		return File;
	}
	bool FindFile(const char *, const char *, int, char *, int) override { return false; }
	bool RemoveFile(const char *pFilename, int) override { return fs_remove(pFilename) == 0; }
	bool RenameFile(const char *, const char *, int) override { return false; }
	bool CreateFolder(const char *, int) override { return false; }
};

#endif
