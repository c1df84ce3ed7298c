/*
 * Serves reads from byte vectors keyed by exact file name and discards writes, so code under test
 * touches no real files. SetFile stores an input, OpenFile wraps it in a stdio stream, and Clear
 * forgets both the files and the recorded write names. Directory listing and searching find
 * nothing.
 */
#include "fuzz_storage.h"

#include <cstdio>

void CFuzzStorage::SetFile(const char *pName, const void *pData, size_t Size)
{
	const unsigned char *p = (const unsigned char *)pData;
	m_Files[pName].assign(p, p + Size);
}

void CFuzzStorage::Clear()
{
	m_Files.clear();
	m_vWritten.clear();
}

void CFuzzStorage::ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser)
{
	(void)Type;
	(void)pPath;
	(void)pfnCallback;
	(void)pUser;
}

// The stream reads the stored vector's own bytes, so the entry must not be replaced, cleared or
// removed until it is closed. Unknown names and other flag values give null and an empty pBuffer.
IOHANDLE CFuzzStorage::OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer, int BufferSize)
{
	(void)Type;
	FILE *pFile = nullptr;
	if(Flags == IOFLAG_WRITE)
	{
		m_vWritten.push_back(pFilename);
		pFile = fopen("/dev/null", "wb");
	}
	else if(Flags == IOFLAG_READ)
	{
		auto It = m_Files.find(pFilename);
		if(It != m_Files.end())
		{
			// fmemopen refuses an empty buffer; an empty file reads like /dev/null.
			if(It->second.empty())
				pFile = fopen("/dev/null", "rb");
			else
				pFile = fmemopen(It->second.data(), It->second.size(), "rb");
		}
	}
	if(pBuffer && BufferSize > 0)
		str_copy(pBuffer, pFile ? pFilename : "", BufferSize);
	return (IOHANDLE)pFile;
}

bool CFuzzStorage::FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize)
{
	(void)pFilename;
	(void)pPath;
	(void)Type;
	if(pBuffer && BufferSize > 0)
		pBuffer[0] = 0;
	return false;
}

bool CFuzzStorage::RemoveFile(const char *pFilename, int Type)
{
	(void)Type;
	return m_Files.erase(pFilename) > 0;
}

bool CFuzzStorage::RenameFile(const char *pOldFilename, const char *pNewFilename, int Type)
{
	(void)pOldFilename;
	(void)pNewFilename;
	(void)Type;
	return false;
}

bool CFuzzStorage::CreateFolder(const char *pFoldername, int Type)
{
	(void)pFoldername;
	(void)Type;
	return true;
}
