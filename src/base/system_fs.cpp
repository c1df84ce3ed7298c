/* Files and directories. */
#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <stdio_ext.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Wraps C streams and POSIX directory calls behind the platform layer's handles. An IOHANDLE is
// just a FILE pointer cast to an opaque type, so position, buffering and error state live in the
// stream. Success codes differ: closing returns 1, most of the others return 0.
static FILE *StreamOf(IOHANDLE Io)
{
	return (FILE *)Io;
}

// The flags are compared whole, so a combination such as read plus write yields null. Opening for
// writing empties an existing file.
IOHANDLE io_open(const char *pFilename, int Flags)
{
	if(Flags == IOFLAG_READ)
		return (IOHANDLE)fopen(pFilename, "rb");
	if(Flags == IOFLAG_WRITE)
		return (IOHANDLE)fopen(pFilename, "wb");
	return nullptr;
}

unsigned io_read(IOHANDLE Io, void *pBuffer, unsigned Size)
{
	return (unsigned)fread(pBuffer, 1, Size, StreamOf(Io));
}

unsigned io_skip(IOHANDLE Io, int Size)
{
	fseek(StreamOf(Io), Size, SEEK_CUR);
	return (unsigned)Size;
}

unsigned io_write(IOHANDLE Io, const void *pBuffer, unsigned Size)
{
	return (unsigned)fwrite(pBuffer, 1, Size, StreamOf(Io));
}

int io_seek(IOHANDLE Io, int Offset, int Origin)
{
	int Whence;
	switch(Origin)
	{
	case IOSEEK_START: Whence = SEEK_SET; break;
	case IOSEEK_CUR: Whence = SEEK_CUR; break;
	case IOSEEK_END: Whence = SEEK_END; break;
	default: return -1;
	}
	return fseek(StreamOf(Io), Offset, Whence) == 0 ? 0 : -1;
}

long int io_tell(IOHANDLE Io)
{
	return ftell(StreamOf(Io));
}

// Leaves the position at the start wherever it was before, so a caller in mid-file must save and
// restore it.
long int io_length(IOHANDLE Io)
{
	io_seek(Io, 0, IOSEEK_END);
	long int Length = io_tell(Io);
	io_seek(Io, 0, IOSEEK_START);
	return Length;
}

int io_flush(IOHANDLE Io)
{
	return fflush(StreamOf(Io)) == 0 ? 0 : -1;
}

int io_close(IOHANDLE Io)
{
	// Closing writes what is still buffered; when that fails the data is lost, so say so.
	return fclose(StreamOf(Io)) == 0 ? 1 : 0;
}

int io_truncate(IOHANDLE Io, long int Size)
{
	FILE *pFile = StreamOf(Io);
	// Has to precede the seek below, which would otherwise write the pending bytes out.
	__fpurge(pFile);
	clearerr(pFile);
	const int Fd = fileno(pFile);
	if(Fd < 0 || Size < 0 || ftruncate(Fd, (off_t)Size) != 0)
		return -1;
	// ftruncate leaves the offset alone: after 100 bytes cut to 40, the next write would land at
	// 100 and leave a gap of zeros.
	return fseek(pFile, Size, SEEK_SET) == 0 ? 0 : -1;
}

IOHANDLE io_stdin()
{
	return (IOHANDLE)stdin;
}

IOHANDLE io_stdout()
{
	return (IOHANDLE)stdout;
}

IOHANDLE io_stderr()
{
	return (IOHANDLE)stderr;
}

// The callback also receives "." and "..", and a nonzero result from it ends the listing. An
// unopenable directory returns 0 too, like an empty one.
int fs_listdir(const char *pDir, FS_LISTDIR_CALLBACK pfnCallback, int Type, void *pUser)
{
	DIR *pDirHandle = opendir(pDir);
	if(!pDirHandle)
		return 0;

	char aBuffer[2048];
	str_format(aBuffer, sizeof(aBuffer), "%s/", pDir);
	int Length = str_length(aBuffer);

	struct dirent *pEntry;
	while((pEntry = readdir(pDirHandle)) != nullptr)
	{
		str_copy(aBuffer + Length, pEntry->d_name, (int)sizeof(aBuffer) - Length);
		if(pfnCallback(pEntry->d_name, fs_is_dir(aBuffer), Type, pUser))
			break;
	}

	closedir(pDirHandle);
	return 0;
}

int fs_storage_path(const char *pAppname, char *pPath, int Max)
{
	const char *pHome = getenv("HOME");
	if(!pHome)
		return -1;
	// With HOME "/home/me" (8 characters) and "Foo", lower-casing starts at index 10, just past
	// "/.", giving "/home/me/.foo".
	str_format(pPath, Max, "%s/.%s", pHome, pAppname);
	// Only the application's part is lower-cased; the home directory keeps its case.
	for(int i = str_length(pHome) + 2; i < Max && pPath[i]; i++)
	{
		if(pPath[i] >= 'A' && pPath[i] <= 'Z')
			pPath[i] = pPath[i] - 'A' + 'a';
	}
	return 0;
}

// Creates one level only; a missing parent gives -1.
int fs_makedir(const char *pPath)
{
	if(mkdir(pPath, 0755) == 0)
		return 0;
	// A file of that name is in the way, not a directory that already exists.
	if(errno == EEXIST && fs_is_dir(pPath))
		return 0;
	return -1;
}

// stat follows symbolic links, so a link to a directory counts as one.
int fs_is_dir(const char *pPath)
{
	struct stat Info;
	if(stat(pPath, &Info) != 0)
		return 0;
	return S_ISDIR(Info.st_mode) ? 1 : 0;
}

int fs_chdir(const char *pPath)
{
	if(fs_is_dir(pPath) && chdir(pPath) == 0)
		return 0;
	return 1;
}

char *fs_getcwd(char *pBuffer, int BufferSize)
{
	// Given a null buffer, glibc's getcwd would allocate one that the caller has to free.
	if(!pBuffer || BufferSize <= 0)
		return nullptr;
	return getcwd(pBuffer, (size_t)BufferSize);
}

// Cuts in place at the last separator: "a/b/c" becomes "a/b", "/a" becomes empty. Without a
// separator the path stays unchanged and the result is 1.
int fs_parent_dir(char *pPath)
{
	char *pSeparator = nullptr;
	for(char *p = pPath; *p; p++)
	{
		if(*p == '/' || *p == '\\')
			pSeparator = p;
	}
	if(!pSeparator)
		return 1;
	*pSeparator = 0;
	return 0;
}

int fs_remove(const char *pFilename)
{
	return remove(pFilename) == 0 ? 0 : 1;
}

// An existing file under the new name is replaced.
int fs_rename(const char *pOldname, const char *pNewname)
{
	return rename(pOldname, pNewname) == 0 ? 0 : 1;
}
