/* A temporary directory that removes itself, for tests that write and read files without
 * touching the real home or the storage set-up. */
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <base/system.h>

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
	std::string File(const std::string &Name) const { return Join(Name); }
	void Write(const std::string &Name, const std::string &Text) const { WriteFile(Name, Text); }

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

#endif
