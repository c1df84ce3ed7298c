/*
 * Checks which map files a list of known names, checksums and sizes lets through. The fixture
 * creates a temporary maps folder and 1000 bytes of content with their CRC; the tests write that
 * content under various names, build list rows with Row and ask the checker through Check. A name
 * off the list passes, while a listed one must fit one of its rows. The storage counts its opens,
 * which shows whether a file was read at all.
 */
#include <engine/shared/datafile.h>
#include <engine/shared/mapchecker.h>

#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds a list row in its byte layout: the name without a terminator if it fills all 8 bytes,
// then CRC and size with the highest byte first. A size of 1000 is 0x3E8 and becomes 0, 0, 3, 232.
CMapVersion Row(const char *pName, unsigned Crc, unsigned Size)
{
	CMapVersion Version;
	// Pads names shorter than 8 bytes with zeros, since the copy below brings no terminator along.
	memset(&Version, 0, sizeof(Version));
	memcpy(Version.m_aName, pName, strlen(pName) < 8 ? strlen(pName) : 8);
	for(int i = 0; i < 4; i++)
	{
		Version.m_aCrc[i] = (unsigned char)(Crc >> (24 - 8 * i));
		Version.m_aSize[i] = (unsigned char)(Size >> (24 - 8 * i));
	}
	return Version;
}

class MapChecker : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	// Declared after m_Dir, so it is destroyed before the folder it works on.
	std::unique_ptr<CDirStorage> m_pStorage;
	std::vector<unsigned char> m_vContent;
	unsigned m_Crc = 0;

	void SetUp() override
	{
		ASSERT_TRUE(m_Dir.Valid());
		m_pStorage.reset(new CDirStorage(m_Dir.Path()));
		ASSERT_EQ(fs_makedir(m_Dir.Join("maps").c_str()), 0);
		ASSERT_EQ(fs_makedir(m_Dir.Join("maps/sub").c_str()), 0);
		for(int i = 0; i < 1000; i++)
			m_vContent.push_back((unsigned char)(i * 7));
		// Starting from 0 gives zlib's plain CRC-32 of the whole content, the value that the last
		// test expects from the data file reader.
		m_Crc = (unsigned)crc32(0, m_vContent.data(), (uInt)m_vContent.size());
	}

	bool Check(CMapChecker *pChecker, const char *pPath)
	{
		return pChecker->ReadAndValidateMap(m_pStorage.get(), pPath, IStorage::TYPE_ALL);
	}
};

} // namespace

TEST_F(MapChecker, NamesOffTheListAreAcceptedWithoutReading)
{
	CMapChecker Checker;
	const CMapVersion aRows[] = {Row("std", m_Crc, 1000)};
	Checker.AddMaplist(aRows, 1);
	// None of these counts as the listed "std": the base name is longer, in other case or empty,
	// or the path has no extension after its last separator. A dot in a folder name, as in
	// "maps.v2/std", is no extension.
	for(const char *pPath : {"maps/other.map", "maps/stdx.map", "maps/STD.map", "maps/abcdefgh.map", "maps/sub/abcdefgh.map", "maps/std", "maps.v2/std", "maps/.map", "std.v2/std", "maps/sub.d\\std"})
	{
		// Reset for each path, so a failure points at the path that caused the open.
		m_pStorage->m_NumOpens = 0;
		EXPECT_TRUE(Check(&Checker, pPath)) << pPath;
		EXPECT_EQ(m_pStorage->m_NumOpens, 0) << pPath;
	}
}

TEST_F(MapChecker, ListedNamesMustMatchCrcAndSize)
{
	ASSERT_TRUE(m_Dir.WriteFile("maps/std.map", m_vContent));
	ASSERT_TRUE(m_Dir.WriteFile("maps/sub/std.map", m_vContent));
	// A backslash separates too: this file's base name is "std".
	ASSERT_TRUE(m_Dir.WriteFile("maps/sub\\std.map", m_vContent));
	struct
	{
		const char *m_pName;
		unsigned m_Crc;
		unsigned m_Size;
		bool m_Accepted;
	} aCases[] = {
		{"right crc and size", m_Crc, 1000, true},
		{"right crc, other size", m_Crc, 1001, false},
		{"other crc, right size", m_Crc ^ 1, 1000, false},
	};
	// Each case puts its values in the row while the file stays the same, so a CRC or a size that
	// is off by one is enough for a refusal.
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CMapChecker Checker;
		const CMapVersion aRows[] = {Row("std", Case.m_Crc, Case.m_Size)};
		Checker.AddMaplist(aRows, 1);
		EXPECT_EQ(Check(&Checker, "maps/std.map"), Case.m_Accepted);
		EXPECT_EQ(Check(&Checker, "maps/sub/std.map"), Case.m_Accepted);
		EXPECT_EQ(Check(&Checker, "maps/sub\\std.map"), Case.m_Accepted);
		// The direct query gets the file's real values and must agree with the three checks that
		// read them from disk.
		EXPECT_EQ(Checker.IsMapValid("std", m_Crc, 1000), Case.m_Accepted);
	}
}

TEST_F(MapChecker, AnyRowOfTheNameMayMatchAndTheFileIsReadOnce)
{
	ASSERT_TRUE(m_Dir.WriteFile("maps/std.map", m_vContent));
	CMapChecker Checker;
	// The matching row comes first, so the two rows after it must not override the match. One open
	// shows that the file isn't read again for each row.
	const CMapVersion aRows[] = {Row("std", m_Crc, 1000), Row("std", 1, 2), Row("std", 3, 4)};
	Checker.AddMaplist(aRows, 3);
	m_pStorage->m_NumOpens = 0;
	EXPECT_TRUE(Check(&Checker, "maps/std.map"));
	EXPECT_EQ(m_pStorage->m_NumOpens, 1);
}

TEST_F(MapChecker, UnreadableListedFileIsAccepted)
{
	CMapChecker Checker;
	const CMapVersion aRows[] = {Row("std", m_Crc, 1000)};
	Checker.AddMaplist(aRows, 1);
	// No file was written, so there is no checksum to compare. Only a file that was read and
	// doesn't match is refused.
	EXPECT_TRUE(Check(&Checker, "maps/std.map"));
}

TEST_F(MapChecker, BuiltInListIsReplacedByTheFirstAddedList)
{
	int Num = 0;
	const CMapVersion *pDefaults = CMapChecker::DefaultList(&Num);
	ASSERT_EQ(Num, 13);
	// One byte more than the name field, so that a name of full length still ends in a zero.
	char aName[9] = {0};
	memcpy(aName, pDefaults[0].m_aName, 8);
	const std::string Path = std::string("maps/") + aName + ".map";
	ASSERT_TRUE(m_Dir.WriteFile(Path, m_vContent));

	CMapChecker Checker;
	// A file that bears a standard name without being that map is refused.
	EXPECT_FALSE(Check(&Checker, Path.c_str()));
	// Puts the bytes together highest first, the reverse of Row. The casts come before the shifts
	// because a byte of 128 or more, shifted by 24 as an int, would not fit.
	const unsigned DefaultCrc = ((unsigned)pDefaults[0].m_aCrc[0] << 24) | ((unsigned)pDefaults[0].m_aCrc[1] << 16) | ((unsigned)pDefaults[0].m_aCrc[2] << 8) | pDefaults[0].m_aCrc[3];
	const unsigned DefaultSize = ((unsigned)pDefaults[0].m_aSize[0] << 24) | ((unsigned)pDefaults[0].m_aSize[1] << 16) | ((unsigned)pDefaults[0].m_aSize[2] << 8) | pDefaults[0].m_aSize[3];
	EXPECT_TRUE(Checker.IsMapValid(aName, DefaultCrc, DefaultSize));

	const CMapVersion aFirst[] = {Row("one", 1, 1)};
	const CMapVersion aSecond[] = {Row("two", 2, 2)};
	Checker.AddMaplist(aFirst, 1);
	EXPECT_TRUE(Check(&Checker, Path.c_str())); // the built-in rows are gone
	Checker.AddMaplist(aSecond, 1);
	// A refusal proves that the name is still listed, as an unlisted one would be accepted with
	// any values.
	EXPECT_FALSE(Checker.IsMapValid("one", 5, 5)); // the first list stays
	EXPECT_FALSE(Checker.IsMapValid("two", 5, 5));
	EXPECT_TRUE(Checker.IsMapValid("two", 2, 2));
}

TEST_F(MapChecker, RowNamesAreCutToSevenCharacters)
{
	ASSERT_TRUE(m_Dir.WriteFile("maps/abcdefg.map", m_vContent));
	CMapChecker Checker;
	const CMapVersion aRows[] = {Row("abcdefgh", 1, 2)};
	Checker.AddMaplist(aRows, 1);
	// The row's 8 characters are compared as "abcdefg", so this file counts as listed and fails on
	// CRC 1 and size 2.
	EXPECT_FALSE(Check(&Checker, "maps/abcdefg.map"));
	EXPECT_TRUE(Checker.IsMapValid("abcdefgh", 1, 2));
}

TEST_F(MapChecker, CrcSizeMatchesTheReader)
{
	ASSERT_TRUE(m_Dir.WriteFile("maps/std.map", m_vContent));
	unsigned Crc = 0, Size = 0;
	ASSERT_TRUE(CDataFileReader::GetCrcSize(m_pStorage.get(), "maps/std.map", IStorage::TYPE_ALL, &Crc, &Size));
	EXPECT_EQ(Crc, m_Crc);
	EXPECT_EQ(Size, 1000u);
}
