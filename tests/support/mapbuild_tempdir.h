/* A temporary directory that removes itself, and a storage rooted in one directory, for tests
 * that write and read files without touching the real home or the storage set-up.
 */
#ifndef TESTS_SUPPORT_MAPBUILD_TEMPDIR_H
#define TESTS_SUPPORT_MAPBUILD_TEMPDIR_H

#include <base/system.h>
#include <engine/storage.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class CTempDir
{
	std::string m_Path;

public:
	CTempDir()
	{
		std::string Template = (std::filesystem::temp_directory_path() / "zr_test_XXXXXX").string();
		std::vector<char> vBuffer(Template.begin(), Template.end());
		vBuffer.push_back(0);
		if(mkdtemp(vBuffer.data()))
			m_Path = vBuffer.data();
	}
	~CTempDir()
	{
		if(!m_Path.empty())
		{
			std::error_code Error;
			std::filesystem::remove_all(m_Path, Error);
		}
	}
	CTempDir(const CTempDir &) = delete;
	CTempDir &operator=(const CTempDir &) = delete;

	bool Valid() const { return !m_Path.empty(); }
	const std::string &Path() const { return m_Path; }
	std::string Join(const std::string &Name) const { return m_Path + "/" + Name; }

	// Writes bytes to a file below the directory (folders must exist).
	bool WriteFile(const std::string &Name, const void *pData, size_t Size) const
	{
		IOHANDLE File = io_open(Join(Name).c_str(), IOFLAG_WRITE);
		if(!File)
			return false;
		bool Ok = io_write(File, pData, (unsigned)Size) == Size;
		io_close(File);
		return Ok;
	}
	bool WriteFile(const std::string &Name, const std::vector<unsigned char> &vData) const { return WriteFile(Name, vData.data(), vData.size()); }
	bool WriteFile(const std::string &Name, const std::string &Text) const { return WriteFile(Name, Text.data(), Text.size()); }

	std::vector<unsigned char> ReadFile(const std::string &Name) const
	{
		std::vector<unsigned char> vData;
		IOHANDLE File = io_open(Join(Name).c_str(), IOFLAG_READ);
		if(!File)
			return vData;
		unsigned char aBuffer[4096];
		unsigned Bytes;
		while((Bytes = io_read(File, aBuffer, sizeof(aBuffer))) > 0)
			vData.insert(vData.end(), aBuffer, aBuffer + Bytes);
		io_close(File);
		return vData;
	}
};

// Every name is taken below one directory, whatever the storage type; counts the opens, so
// tests can tell whether a file was read at all.
class CDirStorage : public IStorage
{
	std::string m_Root;

	std::string Full(const char *pName) const { return m_Root + "/" + pName; }

public:
	int m_NumOpens = 0;

	explicit CDirStorage(const std::string &Root) :
		m_Root(Root)
	{
	}

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override
	{
		fs_listdir(Full(pPath).c_str(), pfnCallback, Type < 0 ? 0 : Type, pUser);
	}
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		(void)Type;
		m_NumOpens++;
		IOHANDLE File = io_open(Full(pFilename).c_str(), Flags);
		if(pBuffer && BufferSize > 0)
			str_copy(pBuffer, File ? Full(pFilename).c_str() : "", BufferSize);
		return File;
	}
	bool FindFile(const char *, const char *, int, char *pBuffer, int BufferSize) override
	{
		if(pBuffer && BufferSize > 0)
			pBuffer[0] = 0;
		return false;
	}
	bool RemoveFile(const char *pFilename, int) override { return fs_remove(Full(pFilename).c_str()) == 0; }
	bool RenameFile(const char *pOld, const char *pNew, int) override { return fs_rename(Full(pOld).c_str(), Full(pNew).c_str()) == 0; }
	bool CreateFolder(const char *pFoldername, int) override { return fs_makedir(Full(pFoldername).c_str()) == 0; }
};

#endif
