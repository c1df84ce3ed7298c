/*
 * Maps file names onto an ordered list of base directories and does all file access through it.
 * Init first works out the user, data and current directories, then fills the list from
 * storage.cfg, or from standard entries when that yields nothing. The other methods take a Type
 * that is either an index into this list or TYPE_ALL, which tries the entries in order, and
 * GetPath joins the chosen entry with the name. Writing goes to the TYPE_SAVE entry, so the order
 * in which paths are added decides where files land.
 */
#include <base/system.h>
#include <engine/storage.h>

#include "linereader.h"

class CStorage : public IStorage
{
public:
	enum
	{
		MAX_PATHS = 16,
		MAX_PATH_LENGTH = 512,
	};

private:
	// An empty string is a valid entry and means the current directory, so m_NumPaths alone tells
	// which slots are in use.
	char m_aaStoragePaths[MAX_PATHS][MAX_PATH_LENGTH];
	int m_NumPaths;
	char m_aDatadir[MAX_PATH_LENGTH];
	char m_aUserdir[MAX_PATH_LENGTH];
	char m_aCurrentdir[MAX_PATH_LENGTH];

	// Type is used directly as an array index, so this must pass before GetPath is called with a
	// Type from outside.
	bool ValidType(int Type) const { return Type >= 0 && Type < m_NumPaths; }

	// The search path, "/" unless the search path is empty, then the name.
	const char *GetPath(int Type, const char *pDir, char *pBuffer, unsigned BufferSize) const
	{
		// Entry "data" with "maps/a.map" gives "data/maps/a.map". An empty entry gives
		// "maps/a.map": a leading slash there would turn the relative name into an absolute one.
		str_format(pBuffer, BufferSize, "%s%s%s", m_aaStoragePaths[Type], !m_aaStoragePaths[Type][0] ? "" : "/", pDir);
		return pBuffer;
	}

	// Length of the directory part of the program path (up to the last separator), or -1.
	static int ProgramDirLength(const char *pArgv0)
	{
		// Stays -1 for a null path or a bare program name. "/opt/x/server" gives 6, the index of
		// the last slash.
		int Pos = -1;
		for(int i = 0; pArgv0 && pArgv0[i] && i < MAX_PATH_LENGTH; i++)
		{
			if(pArgv0[i] == '/' || pArgv0[i] == '\\')
				Pos = i;
		}
		return Pos;
	}

	// Variables with an unknown directory and plain paths that are not directories are skipped
	// without using a slot, so later entries move up.
	void AddPath(const char *pPath)
	{
		if(m_NumPaths >= MAX_PATHS)
			return;

		if(!str_comp(pPath, "$USERDIR"))
		{
			if(m_aUserdir[0])
			{
				str_copy(m_aaStoragePaths[m_NumPaths++], m_aUserdir, MAX_PATH_LENGTH);
				dbg_msg("storage", "added path '$USERDIR' ('%s')", m_aUserdir);
			}
		}
		else if(!str_comp(pPath, "$DATADIR"))
		{
			if(m_aDatadir[0])
			{
				str_copy(m_aaStoragePaths[m_NumPaths++], m_aDatadir, MAX_PATH_LENGTH);
				dbg_msg("storage", "added path '$DATADIR' ('%s')", m_aDatadir);
			}
		}
		else if(!str_comp(pPath, "$CURRENTDIR"))
		{
			// The slot is taken even if the current directory could not be read: m_aCurrentdir
			// only feeds the log line, and relative names resolve against the working directory at
			// the time of each call.
			m_aaStoragePaths[m_NumPaths++][0] = 0;
			dbg_msg("storage", "added path '$CURRENTDIR' ('%s')", m_aCurrentdir);
		}
		else if(fs_is_dir(pPath))
		{
			str_copy(m_aaStoragePaths[m_NumPaths++], pPath, MAX_PATH_LENGTH);
			dbg_msg("storage", "added path '%s'", pPath);
		}
	}

	// The first directory containing "mapres" wins: working directory, program directory, then the
	// fixed list. With no hit m_aDatadir stays empty and $DATADIR adds nothing.
	void FindDatadir(const char *pArgv0)
	{
		if(fs_is_dir("data/mapres"))
		{
			str_copy(m_aDatadir, "data", sizeof(m_aDatadir));
			return;
		}

		int DirLength = ProgramDirLength(pArgv0);
		if(DirLength >= 0)
		{
			char aDir[MAX_PATH_LENGTH];
			// The size includes the terminator, so this copies exactly DirLength characters and
			// drops the separator. For "/server" the result is empty, and the format below still
			// yields "/data/mapres".
			str_copy(aDir, pArgv0, DirLength + 1);
			char aBuf[MAX_PATH_LENGTH];
			str_format(aBuf, sizeof(aBuf), "%s/data/mapres", aDir);
			if(fs_is_dir(aBuf))
			{
				str_format(m_aDatadir, sizeof(m_aDatadir), "%s/data", aDir);
				return;
			}
		}

		static const char *s_apDirs[] = {
			"/usr/share/zandrel/data",
			"/usr/share/games/zandrel/data",
			"/usr/local/share/zandrel/data",
			"/usr/local/share/games/zandrel/data",
			"/opt/zandrel/data",
		};
		for(const char *pDir : s_apDirs)
		{
			char aBuf[128];
			str_format(aBuf, sizeof(aBuf), "%s/mapres", pDir);
			if(fs_is_dir(aBuf))
			{
				str_copy(m_aDatadir, pDir, sizeof(m_aDatadir));
				return;
			}
		}

		dbg_msg("storage", "warning no data directory found");
	}

	// Must run after the three directories are known, because AddPath expands the variables from
	// them. Returning with no paths is not an error; Init then falls back to the standard ones.
	void LoadPaths(const char *pArgv0)
	{
		IOHANDLE File = io_open("storage.cfg", IOFLAG_READ);
		if(!File)
		{
			int DirLength = ProgramDirLength(pArgv0);
			if(DirLength >= 0)
			{
				char aDir[MAX_PATH_LENGTH];
				str_copy(aDir, pArgv0, DirLength + 1);
				char aBuf[MAX_PATH_LENGTH];
				str_format(aBuf, sizeof(aBuf), "%s/storage.cfg", aDir);
				File = io_open(aBuf, IOFLAG_READ);
			}
		}
		if(!File)
		{
			dbg_msg("storage", "couldn't open storage.cfg");
			return;
		}

		CLineReader LineReader;
		LineReader.Init(File);
		char *pLine;
		while((pLine = LineReader.Get()))
		{
			// The prefix is 9 characters, so a length of 10 guarantees at least one character of
			// path after it. Lines of other forms are ignored.
			if(str_length(pLine) >= 10 && !str_comp_num(pLine, "add_path ", 9) && m_NumPaths < MAX_PATHS)
				AddPath(pLine + 9);
		}
		io_close(File);

		if(!m_NumPaths)
			dbg_msg("storage", "no paths found in storage.cfg");
	}

	struct CFindCBData
	{
		const CStorage *m_pStorage;
		const char *m_pFilename;
		const char *m_pPath; // folder walked so far, relative to the search path
		char *m_pBuffer;
		int m_BufferSize;
	};

	// Walks depth first by passing itself to fs_listdir for each subfolder. A nonzero return means
	// the file was found and is handed up through every level to end the walk.
	static int FindFileCallback(const char *pName, int IsDir, int Type, void *pUser)
	{
		// Works on a copy, so that changing m_pPath for a subfolder leaves the path used for its
		// siblings intact. The result buffer is still shared through its pointer.
		CFindCBData Data = *static_cast<CFindCBData *>(pUser);
		if(IsDir)
		{
			// Skips "." and "..", which would repeat or leave the folder, along with hidden
			// folders.
			if(pName[0] == '.')
				return 0;

			// A folder whose path no longer fits is not entered: that also ends the walk in a
			// directory that links back to its parent.
			char aPath[MAX_PATH_LENGTH];
			if(str_format(aPath, sizeof(aPath), "%s/%s", Data.m_pPath, pName) >= (int)sizeof(aPath))
				return 0;
			char aFullPath[MAX_PATH_LENGTH];
			if(str_format(aFullPath, sizeof(aFullPath), "%s%s%s", Data.m_pStorage->m_aaStoragePaths[Type], !Data.m_pStorage->m_aaStoragePaths[Type][0] ? "" : "/", aPath) >= (int)sizeof(aFullPath))
				return 0;
			Data.m_pPath = aPath;
			fs_listdir(aFullPath, FindFileCallback, Type, &Data);
			if(Data.m_pBuffer[0])
				return 1;
		}
		else if(!str_comp(pName, Data.m_pFilename))
		{
			// The result leaves out the search path, for example "maps/sub/a.map", so it can be
			// passed back to OpenFile.
			str_format(Data.m_pBuffer, Data.m_BufferSize, "%s/%s", Data.m_pPath, pName);
			return 1;
		}
		return 0;
	}

public:
	CStorage()
	{
		mem_zero(m_aaStoragePaths, sizeof(m_aaStoragePaths));
		m_NumPaths = 0;
		m_aDatadir[0] = 0;
		m_aUserdir[0] = 0;
		m_aCurrentdir[0] = 0;
	}

	// 0 on success, -1 when no search path could be set.
	int Init(const char *pApplicationName, int NumArgs, const char *const *ppArguments)
	{
		const char *pArgv0 = NumArgs > 0 && ppArguments ? ppArguments[0] : 0;

		if(fs_storage_path(pApplicationName, m_aUserdir, sizeof(m_aUserdir)) != 0)
			m_aUserdir[0] = 0;

		FindDatadir(pArgv0);

		if(!fs_getcwd(m_aCurrentdir, sizeof(m_aCurrentdir)))
			m_aCurrentdir[0] = 0;

		LoadPaths(pArgv0);

		if(!m_NumPaths)
		{
			dbg_msg("storage", "using standard paths");
			AddPath("$USERDIR");
			AddPath("$DATADIR");
			AddPath("$CURRENTDIR");
		}

		if(!m_NumPaths)
			return -1;

		// Failing to create the save directory is not fatal: the search paths remain usable for
		// reading, and only the subfolders are skipped.
		if(m_aaStoragePaths[TYPE_SAVE][0] && fs_makedir(m_aaStoragePaths[TYPE_SAVE]) != 0)
			return 0;

		// Parents come before their children, so "demos" is there when "demos/auto" is created.
		static const char *s_apSaveDirs[] = {"screenshots", "screenshots/auto", "maps", "dumps", "downloadedmaps", "demos", "demos/auto", "ghosts"};
		char aPath[MAX_PATH_LENGTH];
		for(const char *pDir : s_apSaveDirs)
			fs_makedir(GetPath(TYPE_SAVE, pDir, aPath, sizeof(aPath)));
		return 0;
	}

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override
	{
		char aBuffer[MAX_PATH_LENGTH];
		if(Type == TYPE_ALL)
		{
			for(int i = 0; i < m_NumPaths; i++)
			{
				GetPath(i, pPath, aBuffer, sizeof(aBuffer));
				// An empty entry with an empty pPath gives an empty name, which is replaced by "."
				// to list the current directory. The callback receives the index i, not TYPE_ALL,
				// and so learns which entry a name came from.
				fs_listdir(aBuffer[0] ? aBuffer : ".", pfnCallback, i, pUser);
			}
		}
		else if(ValidType(Type))
		{
			GetPath(Type, pPath, aBuffer, sizeof(aBuffer));
			fs_listdir(aBuffer[0] ? aBuffer : ".", pfnCallback, Type, pUser);
		}
	}

	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		char aScratch[MAX_PATH_LENGTH];
		// With a scratch buffer in place, the code below can store the path without checking for
		// null.
		if(!pBuffer || BufferSize <= 0)
		{
			pBuffer = aScratch;
			BufferSize = sizeof(aScratch);
		}

		// The path is built in full before it is opened, so a short result buffer can never make
		// another file open than the one that was asked for.
		char aPath[MAX_PATH_LENGTH];
		// Writing ignores Type. The attempted path is reported even when opening fails, whereas a
		// failed read leaves the buffer empty.
		if(Flags & IOFLAG_WRITE)
		{
			IOHANDLE File = io_open(GetPath(TYPE_SAVE, pFilename, aPath, sizeof(aPath)), Flags);
			str_copy(pBuffer, aPath, BufferSize);
			return File;
		}

		if(Type == TYPE_ALL)
		{
			for(int i = 0; i < m_NumPaths; i++)
			{
				IOHANDLE File = io_open(GetPath(i, pFilename, aPath, sizeof(aPath)), Flags);
				if(File)
				{
					str_copy(pBuffer, aPath, BufferSize);
					return File;
				}
			}
		}
		else if(ValidType(Type))
		{
			IOHANDLE File = io_open(GetPath(Type, pFilename, aPath, sizeof(aPath)), Flags);
			if(File)
			{
				str_copy(pBuffer, aPath, BufferSize);
				return File;
			}
		}

		pBuffer[0] = 0;
		return 0;
	}

	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override
	{
		if(BufferSize <= 0 || !pBuffer)
			return false;

		// The buffer doubles as the found flag: the loop over the entries, the recursion and the
		// return value all test its first character.
		pBuffer[0] = 0;
		CFindCBData Data;
		Data.m_pStorage = this;
		Data.m_pFilename = pFilename;
		Data.m_pPath = pPath;
		Data.m_pBuffer = pBuffer;
		Data.m_BufferSize = BufferSize;

		char aBuf[MAX_PATH_LENGTH];
		if(Type == TYPE_ALL)
		{
			for(int i = 0; i < m_NumPaths && !pBuffer[0]; i++)
				fs_listdir(GetPath(i, pPath, aBuf, sizeof(aBuf)), FindFileCallback, i, &Data);
		}
		else if(ValidType(Type))
			fs_listdir(GetPath(Type, pPath, aBuf, sizeof(aBuf)), FindFileCallback, Type, &Data);

		return pBuffer[0] != 0;
	}

	bool RemoveFile(const char *pFilename, int Type) override
	{
		if(!ValidType(Type))
			return false;
		char aBuffer[MAX_PATH_LENGTH];
		return !fs_remove(GetPath(Type, pFilename, aBuffer, sizeof(aBuffer)));
	}

	bool RenameFile(const char *pOldFilename, const char *pNewFilename, int Type) override
	{
		if(!ValidType(Type))
			return false;
		// Both paths must exist at once during the fs_rename call, hence two buffers. Old and new
		// name share one entry, so a rename cannot move a file between entries.
		char aOldBuffer[MAX_PATH_LENGTH];
		char aNewBuffer[MAX_PATH_LENGTH];
		return !fs_rename(GetPath(Type, pOldFilename, aOldBuffer, sizeof(aOldBuffer)), GetPath(Type, pNewFilename, aNewBuffer, sizeof(aNewBuffer)));
	}

	bool CreateFolder(const char *pFoldername, int Type) override
	{
		if(!ValidType(Type))
			return false;
		char aBuffer[MAX_PATH_LENGTH];
		return !fs_makedir(GetPath(Type, pFoldername, aBuffer, sizeof(aBuffer)));
	}
};

// The caller owns the returned object; null means that Init failed.
IStorage *CreateStorage(const char *pApplicationName, int NumArgs, const char *const *ppArguments)
{
	CStorage *pStorage = new CStorage();
	if(pStorage->Init(pApplicationName, NumArgs, ppArguments) != 0)
	{
		dbg_msg("storage", "initialisation failed");
		delete pStorage;
		return 0;
	}
	return pStorage;
}

// Accepts relative paths separated by '/' that have no ".." segment, backslash or control
// character. The empty string passes.
bool IsSafeStoragePath(const char *pPath)
{
	if(!pPath)
		return false;
	if(pPath[0] == '/')
		return false;

	const char *pSegment = pPath;
	for(const char *p = pPath;; p++)
	{
		// Unsigned, so that bytes from 128 up, as in UTF-8 names, do not become negative and fail
		// the test against 32.
		unsigned char c = (unsigned char)*p;
		// The terminator closes a segment just like a slash, which catches a trailing ".." as in
		// "maps/..". Only a segment of exactly two dots is refused: "a..b" and "..." pass.
		if(c == 0 || c == '/')
		{
			if(p - pSegment == 2 && pSegment[0] == '.' && pSegment[1] == '.')
				return false;
			if(c == 0)
				break;
			pSegment = p + 1;
		}
		else if(c == '\\' || c < 32 || c == 127)
			return false;
	}
	return true;
}
