/* A temporary folder that removes itself, for tests that write and read files without touching
 * the real home or the storage set-up (one name per operation; names are relative to the
 * folder), and whole-file reads by full path. */
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <cstddef>
#include <string>
#include <vector>

// A whole file by its full path, as bytes or as text; empty when it cannot be read.
std::vector<unsigned char> ReadBinaryFile(const std::string &Path);
std::string ReadTextFile(const std::string &Path);
// Writes a whole file by its full path (its folder must exist); false when that failed.
bool WriteBinaryFile(const std::string &Path, const void *pData, size_t Size);
inline bool WriteTextFile(const std::string &Path, const std::string &Text) { return WriteBinaryFile(Path, Text.data(), Text.size()); }

class CTempDir
{
	std::string m_Path;

public:
	CTempDir();
	~CTempDir();
	CTempDir(const CTempDir &) = delete;
	CTempDir &operator=(const CTempDir &) = delete;

	// False when no folder could be made.
	bool Valid() const { return !m_Path.empty(); }
	const std::string &Path() const { return m_Path; }
	// The full path of a name below the folder.
	std::string Join(const std::string &Name) const { return m_Path + "/" + Name; }

	// Makes a folder below it, with its parents.
	void MakeDir(const std::string &Name) const;
	bool Exists(const std::string &Name) const;
	// Writes a file below it (its folder must exist); false when that failed.
	bool WriteFile(const std::string &Name, const void *pData, size_t Size) const { return WriteBinaryFile(Join(Name), pData, Size); }
	bool WriteFile(const std::string &Name, const std::vector<unsigned char> &vData) const { return WriteFile(Name, vData.data(), vData.size()); }
	bool WriteFile(const std::string &Name, const std::string &Text) const { return WriteFile(Name, Text.data(), Text.size()); }
	// A file's bytes, or its text; empty when it cannot be read.
	std::vector<unsigned char> ReadFile(const std::string &Name) const;
	std::string ReadText(const std::string &Name) const;
	// The names of the entries of a folder below it ("" for the folder itself).
	std::vector<std::string> List(const std::string &Name) const;
};

#endif
