/*
 * Maps each storage call onto the file system below one root directory: PathOf, or a path join in
 * the search, gives the place, and a base or standard library call does the work. Opening also
 * updates the count and the list of names, both before the file is tried, so that failed opens
 * show up too.
 */
#include "dir_storage.h"

#include <base/system.h>

#include <filesystem>

void CDirStorage::ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser)
{
	// A negative Type is handed on as 0; other values pass unchanged.
	fs_listdir(PathOf(pPath).c_str(), pfnCallback, Type < 0 ? 0 : Type, pUser);
}

IOHANDLE CDirStorage::OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer, int BufferSize)
{
	(void)Type;
	m_NumOpens++;
	m_vRequested.push_back(pFilename);
	IOHANDLE File = io_open(PathOf(pFilename).c_str(), Flags);
	if(pBuffer && BufferSize > 0)
		str_copy(pBuffer, File ? PathOf(pFilename).c_str() : "", BufferSize);
	return File;
}

bool CDirStorage::FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize)
{
	(void)Type;
	if(!pBuffer || BufferSize <= 0)
		return false;
	pBuffer[0] = 0;
	std::error_code Error;
	const std::filesystem::path Root(m_Root);
	// Errors go to Error instead of being thrown here, so a missing folder ends the loop at once
	// and counts as not found.
	for(auto It = std::filesystem::recursive_directory_iterator(Root / pPath, Error); !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
	{
		if(It->is_regular_file() && It->path().filename() == pFilename)
		{
			// Relative to the root, not to pPath: a hit in sub below the folder maps gives
			// maps/sub/name.
			str_copy(pBuffer, std::filesystem::relative(It->path(), Root).string().c_str(), BufferSize);
			return true;
		}
	}
	return false;
}

bool CDirStorage::RemoveFile(const char *pFilename, int Type)
{
	(void)Type;
	return fs_remove(PathOf(pFilename).c_str()) == 0;
}

bool CDirStorage::RenameFile(const char *pOldFilename, const char *pNewFilename, int Type)
{
	(void)Type;
	return fs_rename(PathOf(pOldFilename).c_str(), PathOf(pNewFilename).c_str()) == 0;
}

bool CDirStorage::CreateFolder(const char *pFoldername, int Type)
{
	(void)Type;
	return fs_makedir(PathOf(pFoldername).c_str()) == 0;
}
