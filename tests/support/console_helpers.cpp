/*
 * Keeps console test files in a directory of their own and records each name requested through
 * OpenFile. WriteFile and ReadFile let a test prepare and inspect files without adding to that
 * record.
 */
#include "console_helpers.h"

#include <base/system.h>

CConsoleTestStorage::CConsoleTestStorage(const char *pBase, const std::string &Name)
{
	m_Root = std::string(pBase) + "/console_test_files";
	// The parent is made first, since a directory cannot be created inside a missing one.
	fs_makedir(m_Root.c_str());
	m_Root += "/" + Name;
	fs_makedir(m_Root.c_str());
}

void CConsoleTestStorage::WriteFile(const std::string &Name, const std::string &Content)
{
	IOHANDLE File = io_open(PathOf(Name).c_str(), IOFLAG_WRITE);
	if(!File)
		return;
	io_write(File, Content.data(), (unsigned)Content.size());
	io_close(File);
}

std::string CConsoleTestStorage::ReadFile(const std::string &Name) const
{
	std::string Content;
	IOHANDLE File = io_open(PathOf(Name).c_str(), IOFLAG_READ);
	if(!File)
		return Content;
	char aBuf[4096];
	unsigned Read;
	// A file of 10000 bytes arrives as 4096, 4096 and 1808, and then 0 ends the loop. Appending by
	// length keeps zero bytes.
	while((Read = io_read(File, aBuf, sizeof(aBuf))) > 0)
		Content.append(aBuf, Read);
	io_close(File);
	return Content;
}

void CConsoleTestStorage::ListDirectory(int, const char *, FS_LISTDIR_CALLBACK, void *) {}

IOHANDLE CConsoleTestStorage::OpenFile(const char *pFilename, int Flags, int, char *pBuffer, int BufferSize)
{
	// Recorded before the open, so requests for missing files are listed too.
	m_Requested.push_back(pFilename);
	std::string Path = PathOf(pFilename);
	if(pBuffer && BufferSize > 0)
		str_copy(pBuffer, Path.c_str(), BufferSize);
	return io_open(Path.c_str(), Flags);
}

bool CConsoleTestStorage::FindFile(const char *, const char *, int, char *, int) { return false; }
bool CConsoleTestStorage::RemoveFile(const char *, int) { return false; }
bool CConsoleTestStorage::RenameFile(const char *, const char *, int) { return false; }
bool CConsoleTestStorage::CreateFolder(const char *, int) { return false; }
