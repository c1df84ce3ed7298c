#include "durable_file.h"

#include <base/system.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The platform layer has no call that flushes a file to the disk: these use POSIX directly.

bool SyncFileToDisk(const char *pPath)
{
	// Not blocking: a path that is no plain file (a pipe) must fail here, not wait.
	const int Fd = open(pPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if(Fd < 0)
		return false;
	const int Result = fsync(Fd);
	const int Error = errno;
	close(Fd);
	errno = Error;
	return Result == 0;
}

// The folder of a path ("." for a bare name), flushed so that a rename in it is on the disk.
static void SyncParentFolder(const char *pPath)
{
	char aFolder[1024];
	str_copy(aFolder, pPath, sizeof(aFolder));
	char *pSlash = nullptr;
	for(char *p = aFolder; *p; p++)
		if(*p == '/')
			pSlash = p;
	if(!pSlash)
		str_copy(aFolder, ".", sizeof(aFolder));
	else if(pSlash == aFolder)
		aFolder[1] = 0;
	else
		*pSlash = 0;

	const int Fd = open(aFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if(Fd < 0)
		return;
	// Some file systems cannot flush a folder; the rename is done all the same.
	fsync(Fd);
	close(Fd);
}

bool ReplaceFileDurably(const char *pTempPath, const char *pPath)
{
	if(!SyncFileToDisk(pTempPath) || rename(pTempPath, pPath) != 0)
	{
		const int Error = errno;
		unlink(pTempPath);
		errno = Error;
		return false;
	}
	SyncParentFolder(pPath);
	return true;
}

bool RemoveLeftoverTempFile(const char *pTempPath)
{
	struct stat Info;
	return lstat(pTempPath, &Info) == 0 && S_ISREG(Info.st_mode) && unlink(pTempPath) == 0;
}

bool WriteFileDurably(const char *pPath, const std::string &Content, std::string *pError)
{
	char aTempPath[1024];
	str_format(aTempPath, sizeof(aTempPath), "%s.tmp", pPath);

	const int Fd = open(aTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if(Fd < 0)
	{
		if(pError)
			*pError = std::string("cannot create ") + aTempPath + ": " + strerror(errno);
		return false;
	}
	size_t Done = 0;
	while(Done < Content.size())
	{
		const ssize_t Written = write(Fd, Content.data() + Done, Content.size() - Done);
		if(Written < 0 && errno == EINTR)
			continue;
		if(Written <= 0)
		{
			if(pError)
				*pError = std::string("cannot write ") + aTempPath + ": " + strerror(Written < 0 ? errno : ENOSPC);
			close(Fd);
			unlink(aTempPath);
			return false;
		}
		Done += (size_t)Written;
	}
	const bool Synced = fsync(Fd) == 0;
	int Error = errno;
	const bool Closed = close(Fd) == 0;
	if(Synced && !Closed)
		Error = errno;
	if(!Synced || !Closed)
	{
		if(pError)
			*pError = std::string("cannot write ") + aTempPath + ": " + strerror(Error);
		unlink(aTempPath);
		return false;
	}
	if(rename(aTempPath, pPath) != 0)
	{
		if(pError)
			*pError = std::string("cannot rename ") + aTempPath + ": " + strerror(errno);
		unlink(aTempPath);
		return false;
	}
	SyncParentFolder(pPath);
	return true;
}
