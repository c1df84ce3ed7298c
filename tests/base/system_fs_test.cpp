/*
 * Exercises file, directory and path calls of the platform layer against the real file system. The
 * fixture supplies a temporary directory; tests build paths with Join, act through the io_ or fs_
 * calls and often confirm the effect by a second route such as Exists, ReadText or stat. Directory
 * listings arrive through CollectEntry, which stores what the callback gets in a CListing for
 * later comparison. Tests that touch process-wide state, namely the umask, HOME and the working
 * directory, put it back on their normal path.
 */
#include <base/system.h>

#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class FsTest : public ::testing::Test
{
protected:
	CTempDir m_Dir;

	// A fatal failure here makes GoogleTest skip the test body, so no test works with paths in a
	// directory that was never created.
	void SetUp() override { ASSERT_TRUE(m_Dir.Valid()); }
};

TEST_F(FsTest, OpenFlags)
{
	EXPECT_EQ(io_open(m_Dir.Join("missing").c_str(), IOFLAG_READ), nullptr);
	EXPECT_FALSE(m_Dir.Exists("missing"));

	// Only plain reading and plain writing are modes; anything else opens nothing.
	for(int Flags : {0, 3, (int)IOFLAG_RANDOM, IOFLAG_READ | IOFLAG_RANDOM, 8})
	{
		EXPECT_EQ(io_open(m_Dir.Join("other").c_str(), Flags), nullptr) << Flags;
		EXPECT_FALSE(m_Dir.Exists("other")) << Flags;
	}

	ASSERT_TRUE(m_Dir.WriteFile("old", std::string("previous content")));
	// Opening for writing empties the file: 16 old bytes give way to 3, so the read below asks for
	// 32 and gets 3.
	IOHANDLE File = io_open(m_Dir.Join("old").c_str(), IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_write(File, "new", 3), 3u);
	// io_close answers 1 for success and 0 for failure, while io_flush answers 0 and -1; the two
	// must not be checked alike.
	EXPECT_EQ(io_close(File), 1);

	File = io_open(m_Dir.Join("old").c_str(), IOFLAG_READ);
	ASSERT_NE(File, nullptr);
	char aBuf[32] = {0};
	EXPECT_EQ(io_read(File, aBuf, sizeof(aBuf)), 3u);
	EXPECT_STREQ(aBuf, "new");
	io_close(File);

	EXPECT_EQ(io_open(m_Dir.Path().c_str(), IOFLAG_WRITE), nullptr);
}

TEST_F(FsTest, BinaryDataSeekTellSkipLength)
{
	std::string Data;
	// The byte at offset n has the value n up to 255, so a byte read back tells which position it
	// came from.
	for(int i = 0; i < 256; i++)
		Data.push_back((char)i);
	Data += "\r\n\n\r"; // no newline translation either way
	IOHANDLE File = io_open(m_Dir.Join("data").c_str(), IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_write(File, Data.data(), (unsigned)Data.size()), Data.size());
	EXPECT_EQ(io_flush(File), 0);
	io_close(File);

	File = io_open(m_Dir.Join("data").c_str(), IOFLAG_READ);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_skip(File, 10), 10u);
	EXPECT_EQ(io_tell(File), 10);
	EXPECT_EQ(io_length(File), (long)Data.size());
	EXPECT_EQ(io_tell(File), 0); // length rewinds to the start

	unsigned char aByte;
	// Reading byte 100 leaves the position at 101; five further on is 106, the value expected
	// next.
	EXPECT_EQ(io_seek(File, 100, IOSEEK_START), 0);
	ASSERT_EQ(io_read(File, &aByte, 1), 1u);
	EXPECT_EQ(aByte, 100);
	EXPECT_EQ(io_seek(File, 5, IOSEEK_CUR), 0);
	ASSERT_EQ(io_read(File, &aByte, 1), 1u);
	EXPECT_EQ(aByte, 106);
	// With 260 bytes, four before the end is offset 256, where the line-break tail starts. Eight
	// bytes are asked for, four are left, and the read after that returns 0.
	EXPECT_EQ(io_seek(File, -4, IOSEEK_END), 0);
	char aTail[8];
	ASSERT_EQ(io_read(File, aTail, sizeof(aTail)), 4u);
	EXPECT_EQ(std::string(aTail, 4), "\r\n\n\r");
	EXPECT_EQ(io_read(File, aTail, sizeof(aTail)), 0u);
	// A position before the start and an unknown origin are both refused with -1.
	EXPECT_EQ(io_seek(File, -1, IOSEEK_START), -1);
	EXPECT_EQ(io_seek(File, 0, 7), -1);
	io_close(File);

	File = io_open(m_Dir.Join("data").c_str(), IOFLAG_READ);
	std::string All(Data.size(), '\0');
	EXPECT_EQ(io_read(File, &All[0], (unsigned)All.size()), All.size());
	EXPECT_EQ(All, Data);
	io_close(File);
}

// A full device takes buffered bytes without complaint; the loss shows when they go out, and
// a large write that bypasses the buffer comes back short at once.
TEST(FsFull, FailedWritesAreReported)
{
	// This Linux device can be opened but answers writes with a no-space error, so the failure
	// paths run without filling a disk.
	IOHANDLE File = io_open("/dev/full", IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_write(File, "abc", 3), 3u);
	EXPECT_EQ(io_flush(File), -1);
	io_close(File); // what the flush could not write is gone already

	File = io_open("/dev/full", IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_write(File, "abc", 3), 3u);
	EXPECT_EQ(io_close(File), 0); // the close writes the buffer and fails

	File = io_open("/dev/full", IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	std::vector<char> Large(1 << 16, 'x');
	EXPECT_LT(io_write(File, Large.data(), (unsigned)Large.size()), Large.size());
	io_close(File);
}

// Cutting a file back drops what is still buffered, which would otherwise land behind the cut
// at the close, and writing goes on at the cut.
TEST_F(FsTest, TruncateDropsTheBufferAndWritesOnAtTheCut)
{
	IOHANDLE File = io_open(m_Dir.Join("cut").c_str(), IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_write(File, "0123456789", 10), 10u);
	EXPECT_EQ(io_flush(File), 0);
	EXPECT_EQ(io_write(File, "buffered", 8), 8u);
	// At this point ten digits are in the file and eight letters in the buffer. The cut leaves
	// 0123, and ab goes to offset 4, which gives 0123ab.
	EXPECT_EQ(io_truncate(File, 4), 0);
	EXPECT_EQ(io_tell(File), 4);
	EXPECT_EQ(io_write(File, "ab", 2), 2u);
	EXPECT_EQ(io_close(File), 1);
	EXPECT_EQ(m_Dir.ReadText("cut"), "0123ab");

	File = io_open(m_Dir.Join("cut").c_str(), IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	EXPECT_EQ(io_truncate(File, -1), -1);
	io_close(File);
}

TEST_F(FsTest, StandardStreams)
{
	EXPECT_EQ((void *)io_stdin(), (void *)stdin);
	EXPECT_EQ((void *)io_stdout(), (void *)stdout);
	EXPECT_EQ((void *)io_stderr(), (void *)stderr);
}

TEST_F(FsTest, MakeDirAndIsDir)
{
	EXPECT_EQ(fs_makedir(m_Dir.Join("sub").c_str()), 0);
	EXPECT_EQ(fs_is_dir(m_Dir.Join("sub").c_str()), 1);
	EXPECT_EQ(fs_makedir(m_Dir.Join("sub").c_str()), 0); // already there
	// Only the last path component is created; a missing parent makes the call fail.
	EXPECT_EQ(fs_makedir(m_Dir.Join("none/deeper").c_str()), -1);
	struct stat Info;
	ASSERT_EQ(stat(m_Dir.Join("sub").c_str(), &Info), 0);
	// The umask can be read only by setting it, so it is set to 0 and put back at once. A mask of
	// 022 leaves 0755 whole, while 077 leaves 0700.
	mode_t Mask = umask(0);
	umask(Mask);
	EXPECT_EQ(Info.st_mode & 0777, 0755 & ~Mask);

	ASSERT_TRUE(m_Dir.WriteFile("file", std::string("x")));
	EXPECT_EQ(fs_is_dir(m_Dir.Join("file").c_str()), 0);
	EXPECT_EQ(fs_makedir(m_Dir.Join("file").c_str()), -1); // a file in the way is no directory
	EXPECT_EQ(fs_is_dir(m_Dir.Join("none").c_str()), 0);
	// The directory check follows symbolic links, so a link to a directory counts as one.
	ASSERT_EQ(symlink(m_Dir.Join("sub").c_str(), m_Dir.Join("link").c_str()), 0);
	EXPECT_EQ(fs_is_dir(m_Dir.Join("link").c_str()), 1);
}

struct CEntry
{
	std::string m_Name;
	int m_IsDir;
	int m_Type;
	void *m_pUser;
};

struct CListing
{
	std::vector<CEntry> m_Entries;
	// A negative value means no limit. Because the check runs after an entry is added, 0 stops at
	// the first entry just as 1 does.
	int m_StopAfter = -1;
};

// A nonzero return ends the listing: with m_StopAfter at 2 the first call returns 0 and the second
// 1.
int CollectEntry(const char *pName, int IsDir, int Type, void *pUser)
{
	CListing *pListing = (CListing *)pUser;
	pListing->m_Entries.push_back({pName, IsDir, Type, pUser});
	return pListing->m_StopAfter >= 0 && (int)pListing->m_Entries.size() >= pListing->m_StopAfter;
}

TEST_F(FsTest, ListDir)
{
	ASSERT_EQ(fs_makedir(m_Dir.Join("maps").c_str()), 0);
	ASSERT_TRUE(m_Dir.WriteFile("a.cfg", std::string("")));
	ASSERT_TRUE(m_Dir.WriteFile("b.map", std::string("")));

	CListing Listing;
	EXPECT_EQ(fs_listdir(m_Dir.Path().c_str(), CollectEntry, 7, &Listing), 0);
	std::vector<std::string> Names;
	for(const CEntry &Entry : Listing.m_Entries)
	{
		Names.push_back(Entry.m_Name);
		EXPECT_EQ(Entry.m_Type, 7);
		EXPECT_EQ(Entry.m_pUser, &Listing);
		bool ExpectDir = Entry.m_Name == "." || Entry.m_Name == ".." || Entry.m_Name == "maps";
		EXPECT_EQ(Entry.m_IsDir, ExpectDir ? 1 : 0) << Entry.m_Name;
	}
	// The order in which a directory yields its entries is not fixed, so names are sorted before
	// the comparison.
	std::sort(Names.begin(), Names.end());
	EXPECT_EQ(Names, (std::vector<std::string>{".", "..", "a.cfg", "b.map", "maps"}));

	CListing Stopped;
	Stopped.m_StopAfter = 2;
	EXPECT_EQ(fs_listdir(m_Dir.Path().c_str(), CollectEntry, 0, &Stopped), 0);
	EXPECT_EQ(Stopped.m_Entries.size(), 2u);

	CListing Missing;
	// A missing directory, a listing stopped early and a full one all return 0; only the collected
	// entries tell them apart.
	EXPECT_EQ(fs_listdir(m_Dir.Join("missing").c_str(), CollectEntry, 0, &Missing), 0);
	EXPECT_TRUE(Missing.m_Entries.empty());
}

TEST_F(FsTest, StoragePathLowerCasesOnlyTheApplication)
{
	const char *pOldHome = getenv("HOME");
	// Copied because the text behind the getenv pointer may change once setenv runs.
	std::string OldHome = pOldHome ? pOldHome : "";

	setenv("HOME", "/home/Player", 1);
	char aPath[256];
	EXPECT_EQ(fs_storage_path("Zandrel", aPath, sizeof(aPath)), 0);
	EXPECT_STREQ(aPath, "/home/Player/.zandrel");

	// Twelve bytes hold eleven characters and the terminator, so the path is cut after
	// "/home/Playe", and the call still returns 0.
	char aShort[12];
	EXPECT_EQ(fs_storage_path("Zandrel", aShort, sizeof(aShort)), 0);
	EXPECT_STREQ(aShort, "/home/Playe");

	unsetenv("HOME");
	EXPECT_EQ(fs_storage_path("Zandrel", aPath, sizeof(aPath)), -1);

	if(pOldHome)
		setenv("HOME", OldHome.c_str(), 1);
}

TEST_F(FsTest, ChdirAndGetcwd)
{
	char aOld[1024];
	ASSERT_NE(fs_getcwd(aOld, sizeof(aOld)), nullptr);
	EXPECT_EQ(fs_getcwd(nullptr, 10), nullptr);
	// Two bytes hold just "/" and its terminator; a longer working directory gives null, not a cut
	// path.
	char aTiny[2];
	EXPECT_EQ(fs_getcwd(aTiny, sizeof(aTiny)), nullptr);

	ASSERT_TRUE(m_Dir.WriteFile("file", std::string("")));
	EXPECT_EQ(fs_chdir(m_Dir.Join("file").c_str()), 1);
	EXPECT_EQ(fs_chdir(m_Dir.Join("missing").c_str()), 1);
	ASSERT_EQ(fs_chdir(m_Dir.Path().c_str()), 0);
	char aNow[1024];
	ASSERT_EQ(fs_getcwd(aNow, sizeof(aNow)), aNow);
	char aReal[1024];
	// getcwd reports the directory with symbolic links resolved, so the temporary path must be
	// resolved too before the two can match.
	ASSERT_NE(realpath(m_Dir.Path().c_str(), aReal), nullptr);
	EXPECT_STREQ(aNow, aReal);
	// The working directory belongs to the whole process, so later tests would inherit the change.
	ASSERT_EQ(fs_chdir(aOld), 0);
}

TEST(FsPath, ParentDir)
{
	struct
	{
		const char *m_pIn;
		int m_Result;
		const char *m_pOut;
	} aCases[] = {
		{"maps/sub/file.map", 0, "maps/sub"},
		{"maps\\file.map", 0, "maps"},
		{"a/b\\c", 0, "a/b"},
		{"/file", 0, ""},
		{"dir/", 0, "dir"},
		{"file.map", 1, "file.map"},
		{"", 1, ""},
	};
	// The cut falls at the last separator of either kind, so "a/b\c" becomes "a/b". Without a
	// separator the result is 1 and the text stays as it was; "/file" does have one and leaves an
	// empty string.
	for(const auto &Case : aCases)
	{
		char aBuf[64];
		str_copy(aBuf, Case.m_pIn, sizeof(aBuf));
		EXPECT_EQ(fs_parent_dir(aBuf), Case.m_Result) << Case.m_pIn;
		EXPECT_STREQ(aBuf, Case.m_pOut) << Case.m_pIn;
	}
}

TEST_F(FsTest, RemoveAndRename)
{
	ASSERT_TRUE(m_Dir.WriteFile("a", std::string("content")));
	EXPECT_EQ(fs_rename(m_Dir.Join("a").c_str(), m_Dir.Join("b").c_str()), 0);
	EXPECT_FALSE(m_Dir.Exists("a"));
	EXPECT_TRUE(m_Dir.Exists("b"));
	// The first rename took "a" away, so this one has no source and returns 1, as does removing
	// "b" a second time.
	EXPECT_EQ(fs_rename(m_Dir.Join("a").c_str(), m_Dir.Join("c").c_str()), 1);
	EXPECT_EQ(fs_remove(m_Dir.Join("b").c_str()), 0);
	EXPECT_FALSE(m_Dir.Exists("b"));
	EXPECT_EQ(fs_remove(m_Dir.Join("b").c_str()), 1);
}

} // namespace
