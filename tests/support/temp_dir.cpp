/*
 * Creates a uniquely named folder, works on names below it and deletes the whole tree when the
 * object dies. An empty path marks a folder that could not be made, so callers check Valid before
 * using names. The member readers join the name to the path and use the free functions.
 */
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

CTempDir::CTempDir()
{
	std::string Template = (std::filesystem::temp_directory_path() / "zr_test_XXXXXX").string();
	// mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
	// zero.
	std::vector<char> vBuffer(Template.begin(), Template.end());
	vBuffer.push_back(0);
	if(mkdtemp(vBuffer.data()))
		m_Path = vBuffer.data();
}

CTempDir::~CTempDir()
{
	if(!m_Path.empty())
	{
		// The error code overload reports a failed removal without throwing, which a destructor
		// must not do.
		std::error_code Error;
		std::filesystem::remove_all(m_Path, Error);
	}
}

void CTempDir::MakeDir(const std::string &Name) const
{
	std::error_code Error;
	std::filesystem::create_directories(Join(Name), Error);
}

bool CTempDir::Exists(const std::string &Name) const
{
	std::error_code Error;
	return std::filesystem::exists(Join(Name), Error);
}

bool WriteBinaryFile(const std::string &Path, const void *pData, size_t Size)
{
	FILE *pFile = fopen(Path.c_str(), "wb");
	if(!pFile)
		return false;
	// A size of 0 skips the write, so pData may be null for an empty file.
	const bool Ok = Size == 0 || fwrite(pData, 1, Size, pFile) == Size;
	// fclose runs first so the file is closed even after a short write; it can also report
	// buffered data that failed to reach the file.
	return fclose(pFile) == 0 && Ok;
}

std::vector<unsigned char> ReadBinaryFile(const std::string &Path)
{
	std::ifstream File(Path, std::ios::binary);
	return std::vector<unsigned char>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string &Path)
{
	std::vector<unsigned char> vData = ReadBinaryFile(Path);
	return std::string(vData.begin(), vData.end());
}

std::vector<unsigned char> CTempDir::ReadFile(const std::string &Name) const
{
	return ReadBinaryFile(Join(Name));
}

std::string CTempDir::ReadText(const std::string &Name) const
{
	return ReadTextFile(Join(Name));
}

std::vector<std::string> CTempDir::List(const std::string &Name) const
{
	std::vector<std::string> vNames;
	std::error_code Error;
	// A folder that cannot be opened yields no entries, and the order of the names is unspecified.
	for(const auto &Entry : std::filesystem::directory_iterator(Join(Name), Error))
		vNames.push_back(Entry.path().filename().string());
	return vNames;
}
