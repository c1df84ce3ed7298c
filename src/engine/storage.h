/* File access along the storage search paths. Search path 0 is the save path: every file that
 * is written goes there.
 */
#ifndef ENGINE_STORAGE_H
#define ENGINE_STORAGE_H

#include <base/system.h>

#include "kernel.h"

class IStorage : public IInterface
{
	MACRO_INTERFACE("storage")
public:
	enum
	{
		// Storage types: every search path in order, or the index of one of them.
		TYPE_SAVE = 0,
		TYPE_ALL = -1,
	};

	virtual ~IStorage() {}

	// The callback receives the entry name, whether it is a directory, the search-path index and
	// the user data; a non-zero return ends the listing of that directory.
	virtual void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) = 0;
	// Flags are IOFLAG_READ or IOFLAG_WRITE; writing always happens in the save path. The buffer
	// receives the path that was opened (empty when nothing opened).
	virtual IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) = 0;
	// Searches pPath below the search path(s) recursively for a file named pFilename; the buffer
	// receives its path relative to the search path.
	virtual bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) = 0;
	// These three need a valid search-path index as type.
	virtual bool RemoveFile(const char *pFilename, int Type) = 0;
	virtual bool RenameFile(const char *pOldFilename, const char *pNewFilename, int Type) = 0;
	virtual bool CreateFolder(const char *pFoldername, int Type) = 0;
};

// Only the first argument (the program path) is used. Null when no search path could be set.
IStorage *CreateStorage(const char *pApplicationName, int NumArgs, const char *const *ppArguments);

// Whether a relative name stays below the directory it is appended to: false for null, a
// leading "/", any ".." path segment, a backslash or a control character. Names that remote
// users can set (settings, commands) must pass it before they reach the storage or the file
// system; an empty name passes (callers decide what empty means).
bool IsSafeStoragePath(const char *pPath);

#endif
