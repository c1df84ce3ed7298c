/*
 * Creates storage objects over a real directory tree and checks which search paths they choose and
 * how they open, find, list, rename and remove files. The fixture first points HOME and the
 * working directory into a temporary tree. A test then lays out whatever the start-up search must
 * see, calls Create, and adds the remaining files afterwards. The chosen search paths are read
 * back from captured log lines, so the exact wording of those lines matters. HOME, the working
 * directory and the log capture belong to the whole process, so these tests cannot share a process
 * with parallel threads that use them.
 */
#include <base/system.h>
#include <engine/storage.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Runs each test with a temporary HOME and working directory; both are put back afterwards.
class Storage : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::string m_Home;
	std::string m_Work;
	std::string m_OldHome;
	// Tells an unset HOME from an empty one, so that TearDown can unset the variable instead of
	// leaving it set to "".
	bool m_HadHome = false;
	char m_aOldCwd[1024];

	// A failed ASSERT leaves SetUp at once; gtest then skips the test body but still calls
	// TearDown.
	void SetUp() override
	{
		ASSERT_TRUE(m_Dir.Valid());
		m_Home = m_Dir.Join("home");
		m_Work = m_Dir.Join("work");
		ASSERT_EQ(fs_makedir(m_Home.c_str()), 0);
		ASSERT_EQ(fs_makedir(m_Work.c_str()), 0);
		const char *pHome = getenv("HOME");
		m_HadHome = pHome != nullptr;
		if(pHome)
			m_OldHome = pHome;
		setenv("HOME", m_Home.c_str(), 1);
		// Must come before the chdir below, or TearDown would go back into the temporary tree. A
		// path that does not fit the buffer makes getcwd return null and fails the set-up.
		ASSERT_NE(getcwd(m_aOldCwd, sizeof(m_aOldCwd)), nullptr);
		ASSERT_EQ(chdir(m_Work.c_str()), 0);
		CLogCapture::Install();
		// Drops lines left by earlier tests, which CountLog would otherwise add to its totals.
		CLogCapture::Clear();
	}

	void TearDown() override
	{
		// Members are destroyed after TearDown, so the process has left the temporary tree before
		// m_Dir's destructor runs. ADD_FAILURE does not return, so HOME is put back even when this
		// step fails.
		if(chdir(m_aOldCwd) != 0)
			ADD_FAILURE() << "could not go back to " << m_aOldCwd;
		if(m_HadHome)
			setenv("HOME", m_OldHome.c_str(), 1);
		else
			unsetenv("HOME");
	}

	// The default program name has no directory part. Pass a name with a path to make that
	// program's directory a place where storage.cfg and data are looked for. The caller owns the
	// result.
	std::unique_ptr<IStorage> Create(const char *pArgv0 = "zandrel_srv")
	{
		const char *apArgs[] = {pArgv0};
		return std::unique_ptr<IStorage>(CreateStorage("Zandrel", 1, apArgs));
	}

	// The folder name is the application name given to Create, in lower case and with a leading
	// dot.
	std::string UserDir() const { return m_Home + "/.zandrel"; }
	// Asks the system instead of returning m_Work, because getcwd resolves symbolic links and the
	// two spellings may differ. Gives an empty string on failure.
	std::string Cwd() const
	{
		char aBuf[1024];
		return getcwd(aBuf, sizeof(aBuf)) ? aBuf : "";
	}

	// True for a directory or for a file that can be opened for reading; an existing but
	// unreadable file counts as absent. After io_close the handle is only compared with null.
	static bool Exists(const std::string &Path)
	{
		IOHANDLE File = io_open(Path.c_str(), IOFLAG_READ);
		if(File)
			io_close(File);
		return File != nullptr || fs_is_dir(Path.c_str());
	}

	// The result depends on the machine. Tests that expect no data directory ask this first and
	// drop that expectation when an installed one is present.
	static bool SystemDataDirExists()
	{
		for(const char *pDir : {"/usr/share/zandrel/data/mapres", "/usr/share/games/zandrel/data/mapres", "/usr/local/share/zandrel/data/mapres", "/usr/local/share/games/zandrel/data/mapres", "/opt/zandrel/data/mapres"})
		{
			if(fs_is_dir(pDir))
				return true;
		}
		return false;
	}

	int CountLog(const std::string &Prefix)
	{
		int Count = 0;
		// With start position 0, rfind can match only at the beginning of the line, so this adds
		// one for each line that starts with Prefix.
		for(const std::string &Line : CLogCapture::Messages("storage"))
			Count += Line.rfind(Prefix, 0) == 0;
		return Count;
	}

	// ASSERT_NE needs a function returning void, and its failure ends only this helper: the
	// calling test runs on.
	void WriteText(const std::string &Path, const std::string &Text)
	{
		IOHANDLE File = io_open(Path.c_str(), IOFLAG_WRITE);
		ASSERT_NE(File, nullptr) << Path;
		io_write(File, Text.data(), (unsigned)Text.size());
		io_close(File);
	}

	std::string ReadWith(IStorage *pStorage, const char *pName, int Type, std::string *pPath = nullptr)
	{
		// The marker shows whether OpenFile touched the buffer: a path of "" afterwards means it
		// was cleared, not left alone.
		char aPath[512] = "unchanged";
		IOHANDLE File = pStorage->OpenFile(pName, IOFLAG_READ, Type, aPath, sizeof(aPath));
		if(pPath)
			*pPath = aPath;
		if(!File)
			return "<none>";
		char aBuf[256];
		unsigned Bytes = io_read(File, aBuf, sizeof(aBuf));
		io_close(File);
		return std::string(aBuf, Bytes);
	}
};

struct CListed
{
	std::string m_Name;
	int m_IsDir;
	int m_Type;
};

// Skips names with a leading dot, which covers "." and "..". Returning 0 lets the listing go on;
// pUser must point to a vector of CListed.
int ListCallback(const char *pName, int IsDir, int Type, void *pUser)
{
	std::vector<CListed> *pList = (std::vector<CListed> *)pUser;
	if(pName[0] != '.')
		pList->push_back({pName, IsDir, Type});
	return 0;
}

} // namespace

TEST_F(Storage, StandardPathsWithAHome)
{
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	EXPECT_TRUE(CLogCapture::Has("storage", "couldn't open storage.cfg"));
	EXPECT_TRUE(CLogCapture::Has("storage", "using standard paths"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '$USERDIR' ('" + UserDir() + "')"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '$CURRENTDIR' ('" + Cwd() + "')"));
	if(!SystemDataDirExists())
	{
		EXPECT_TRUE(CLogCapture::Has("storage", "warning no data directory found"));
	}

	// The user directory is the save path, with its folders made.
	for(const char *pDir : {"screenshots", "screenshots/auto", "maps", "dumps", "downloadedmaps", "demos", "demos/auto", "ghosts"})
		EXPECT_TRUE(fs_is_dir((UserDir() + "/" + pDir).c_str())) << pDir;
	// Only the save path gets the folders; the working directory, though also a search path, stays
	// empty.
	EXPECT_FALSE(fs_is_dir((m_Work + "/maps").c_str()));

	char aPath[512];
	IOHANDLE File = pStorage->OpenFile("maps/new.map", IOFLAG_WRITE, IStorage::TYPE_ALL, aPath, sizeof(aPath));
	ASSERT_NE(File, nullptr);
	io_write(File, "m", 1);
	io_close(File);
	EXPECT_EQ(std::string(aPath), UserDir() + "/maps/new.map");

	// Reading searches the user directory first, then the working directory (named relatively).
	WriteText(m_Work + "/both.txt", "work");
	// The same name with different contents in both directories: the text that comes back tells
	// which one was searched first.
	WriteText(UserDir() + "/both.txt", "user");
	WriteText(m_Work + "/only.txt", "only");
	std::string Path;
	EXPECT_EQ(ReadWith(pStorage.get(), "both.txt", IStorage::TYPE_ALL, &Path), "user");
	EXPECT_EQ(Path, UserDir() + "/both.txt");
	EXPECT_EQ(ReadWith(pStorage.get(), "only.txt", IStorage::TYPE_ALL, &Path), "only");
	EXPECT_EQ(Path, "only.txt");
	// A type other than TYPE_ALL is an index into the search paths. Index 0 is the user directory,
	// which lacks this file, and 9 is past the end of the list; both fail and clear the path
	// buffer.
	EXPECT_EQ(ReadWith(pStorage.get(), "only.txt", 0, &Path), "<none>");
	EXPECT_EQ(Path, "");
	EXPECT_EQ(ReadWith(pStorage.get(), "only.txt", 9, &Path), "<none>");
	EXPECT_EQ(Path, "");
	// Without a result buffer.
	File = pStorage->OpenFile("only.txt", IOFLAG_READ, IStorage::TYPE_ALL);
	ASSERT_NE(File, nullptr);
	io_close(File);
}

TEST_F(Storage, WithoutHomeOrDataTheWorkingDirectoryIsTheSavePath)
{
	if(SystemDataDirExists())
		GTEST_SKIP() << "a system data directory exists";
	// Has to happen before Create, which works out the user directory. TearDown restores the
	// variable.
	unsetenv("HOME");
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	// With a single path added, the working directory is path 0 and so receives the save folders.
	EXPECT_EQ(CountLog("added path"), 1);
	EXPECT_TRUE(fs_is_dir((m_Work + "/demos/auto").c_str()));

	char aPath[512];
	// Written into search path 0 whatever the type.
	IOHANDLE File = pStorage->OpenFile("dumps/x.txt", IOFLAG_WRITE, 3, aPath, sizeof(aPath));
	ASSERT_NE(File, nullptr);
	io_close(File);
	EXPECT_EQ(std::string(aPath), "dumps/x.txt");
	EXPECT_TRUE(Exists(m_Work + "/dumps/x.txt"));
}

TEST_F(Storage, PathsFromStorageCfg)
{
	const std::string Extra = m_Dir.Join("extra");
	ASSERT_EQ(fs_makedir(Extra.c_str()), 0);
	// Of these seven lines only the second and the last add a path. The second shows that a
	// carriage return before the line end is dropped. The others are a comment, a directory that
	// does not exist, a longer keyword, a keyword in the wrong case and an empty path.
	WriteText(m_Work + "/storage.cfg",
		"# comment\n"
		"add_path $CURRENTDIR\r\n"
		"add_path " +
			m_Dir.Join("missing") + "\n"
									"add_pathx " +
			Extra + "\n"
					"Add_path " +
			Extra + "\n"
					"add_path \n"
					"add_path " +
			Extra + "\n");
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	EXPECT_FALSE(CLogCapture::Has("storage", "using standard paths"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '$CURRENTDIR' ('" + Cwd() + "')"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '" + Extra + "'"));
	// The missing directory and the malformed lines add nothing and say nothing.
	EXPECT_EQ(CountLog("added path"), 2);

	// The working directory is the save path and gets the save folders.
	EXPECT_TRUE(fs_is_dir((m_Work + "/maps").c_str()));
	// HOME is set here, but the configuration does not name $USERDIR, so that directory is not
	// even created.
	EXPECT_FALSE(fs_is_dir((UserDir()).c_str()));
	WriteText(Extra + "/extra.txt", "extra");
	std::string Path;
	EXPECT_EQ(ReadWith(pStorage.get(), "extra.txt", IStorage::TYPE_ALL, &Path), "extra");
	EXPECT_EQ(Path, Extra + "/extra.txt");
	// Indices follow the order of the lines in storage.cfg: the working directory is 0 and the
	// extra directory 1.
	EXPECT_EQ(ReadWith(pStorage.get(), "extra.txt", 1), "extra");
	EXPECT_EQ(ReadWith(pStorage.get(), "extra.txt", 0), "<none>");
}

TEST_F(Storage, AtMostSixteenPaths)
{
	std::string Cfg;
	// All 17 directories exist, so only the limit can turn one down: p0 to p15 fill the list and
	// p16 is left out.
	for(int i = 0; i < 17; i++)
	{
		std::string Dir = m_Dir.Join("p" + std::to_string(i));
		ASSERT_EQ(fs_makedir(Dir.c_str()), 0);
		Cfg += "add_path " + Dir + "\n";
	}
	WriteText(m_Work + "/storage.cfg", Cfg);
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	EXPECT_EQ(CountLog("added path"), 16);
	EXPECT_FALSE(CLogCapture::Has("storage", "added path '" + m_Dir.Join("p16") + "'"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '" + m_Dir.Join("p15") + "'"));
}

TEST_F(Storage, StorageCfgWithoutPathsFallsBack)
{
	// The file is found and read but yields no usable path, which leads to the same standard paths
	// as having no file.
	WriteText(m_Work + "/storage.cfg", "add_path " + m_Dir.Join("missing") + "\n");
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	EXPECT_TRUE(CLogCapture::Has("storage", "no paths found in storage.cfg"));
	EXPECT_TRUE(CLogCapture::Has("storage", "using standard paths"));
}

TEST_F(Storage, ProgramDirectoryGivesStorageCfgAndData)
{
	const std::string Bin = m_Dir.Join("bin");
	const std::string Extra = m_Dir.Join("extra");
	ASSERT_EQ(fs_makedir(Bin.c_str()), 0);
	ASSERT_EQ(fs_makedir(Extra.c_str()), 0);
	ASSERT_EQ(fs_makedir((Bin + "/data").c_str()), 0);
	ASSERT_EQ(fs_makedir((Bin + "/data/mapres").c_str()), 0);
	// The file lies beside the program and not in the working directory, so it can be found only
	// through the path passed to Create.
	WriteText(Bin + "/storage.cfg", "add_path " + Extra + "\nadd_path $DATADIR\n");
	std::unique_ptr<IStorage> pStorage = Create((Bin + "/zandrel_srv").c_str());
	ASSERT_NE(pStorage, nullptr);
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '" + Extra + "'"));
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '$DATADIR' ('" + Bin + "/data')"));
}

TEST_F(Storage, DataDirectoryBelowTheWorkingDirectoryComesFirst)
{
	ASSERT_EQ(fs_makedir("data"), 0);
	ASSERT_EQ(fs_makedir("data/mapres"), 0);
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	EXPECT_TRUE(CLogCapture::Has("storage", "added path '$DATADIR' ('data')"));
	// Written after Create and still found, since lookups go to the disk and not to a list made at
	// start-up. Index 1 places the data directory right behind the user directory.
	WriteText(m_Work + "/data/d.txt", "data");
	EXPECT_EQ(ReadWith(pStorage.get(), "d.txt", 1), "data");
}

TEST_F(Storage, FindFileWalksFoldersRecursively)
{
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	// Parents come before their children, as fs_makedir makes one level at a time. "maps" itself
	// is needed because Create made that folder only in the user directory.
	for(const char *pDir : {"maps", "maps/race", "maps/.hidden", "maps/race/deep"})
		ASSERT_EQ(fs_makedir((m_Work + "/" + pDir).c_str()), 0) << pDir;
	WriteText(m_Work + "/maps/race/deep/target.map", "t");
	WriteText(m_Work + "/maps/.hidden/secret.map", "s");
	WriteText(UserDir() + "/maps/user.map", "u");

	char aBuf[512] = "untouched";
	// A buffer of size 0 makes the search fail without writing, although the file exists.
	EXPECT_FALSE(pStorage->FindFile("target.map", "maps", IStorage::TYPE_ALL, aBuf, 0));
	EXPECT_STREQ(aBuf, "untouched");

	EXPECT_TRUE(pStorage->FindFile("target.map", "maps", IStorage::TYPE_ALL, aBuf, sizeof(aBuf)));
	EXPECT_STREQ(aBuf, "maps/race/deep/target.map");
	EXPECT_TRUE(pStorage->FindFile("user.map", "maps", IStorage::TYPE_ALL, aBuf, sizeof(aBuf)));
	EXPECT_STREQ(aBuf, "maps/user.map");
	// Folders with a leading dot are not entered, and a failed search empties the buffer.
	EXPECT_FALSE(pStorage->FindFile("secret.map", "maps", IStorage::TYPE_ALL, aBuf, sizeof(aBuf)));
	EXPECT_STREQ(aBuf, "");
	EXPECT_FALSE(pStorage->FindFile("target.map", "maps", 0, aBuf, sizeof(aBuf)));
	EXPECT_FALSE(pStorage->FindFile("target.map", "maps", 7, aBuf, sizeof(aBuf)));
	// Directories are not files.
	EXPECT_FALSE(pStorage->FindFile("race", "maps", IStorage::TYPE_ALL, aBuf, sizeof(aBuf)));
}

TEST_F(Storage, FindFileSurvivesADirectoryThatLinksToItsParent)
{
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	ASSERT_EQ(fs_makedir((m_Work + "/maps").c_str()), 0);
	ASSERT_EQ(fs_makedir((m_Work + "/maps/loop").c_str()), 0);
	// The link resolves to maps itself, so maps/loop/up/loop/up and so on goes on without end. As
	// the wanted file is absent, no early hit can stop the search; it has to end by itself.
	ASSERT_EQ(symlink("..", (m_Work + "/maps/loop/up").c_str()), 0);
	char aBuf[512];
	EXPECT_FALSE(pStorage->FindFile("absent.map", "maps", IStorage::TYPE_ALL, aBuf, sizeof(aBuf)));
}

TEST_F(Storage, ListDirectoryVisitsEachSearchPath)
{
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	WriteText(UserDir() + "/maps/a.map", "a");
	ASSERT_EQ(fs_makedir((m_Work + "/maps").c_str()), 0);
	WriteText(m_Work + "/maps/b.map", "b");

	std::vector<CListed> vListed;
	pStorage->ListDirectory(IStorage::TYPE_ALL, "maps", ListCallback, &vListed);
	auto Find = [&](const std::string &Name) {
		return std::find_if(vListed.begin(), vListed.end(), [&](const CListed &l) { return l.m_Name == Name; });
	};
	ASSERT_NE(Find("a.map"), vListed.end());
	ASSERT_NE(Find("b.map"), vListed.end());
	EXPECT_EQ(Find("a.map")->m_Type, 0);
	// The working directory is path 1, or path 2 when a data directory comes before it, so only
	// "greater than 0" holds on every machine.
	EXPECT_GT(Find("b.map")->m_Type, 0);
	EXPECT_EQ(Find("a.map")->m_IsDir, 0);

	vListed.clear();
	// An empty folder name lists the root of the search path.
	pStorage->ListDirectory(0, "", ListCallback, &vListed);
	EXPECT_NE(Find("maps"), vListed.end());
	EXPECT_EQ(Find("maps")->m_IsDir, 1);

	vListed.clear();
	pStorage->ListDirectory(5, "maps", ListCallback, &vListed);
	EXPECT_TRUE(vListed.empty());

	// A callback that stops ends only the listing of that directory.
	struct CStop
	{
		std::vector<int> m_vTypes;
		static int Callback(const char *, int, int Type, void *pUser)
		{
			((CStop *)pUser)->m_vTypes.push_back(Type);
			return 1;
		}
	} Stop;
	// Every call returns 1, yet the recorded types start with 0 and end above 0: the next search
	// path is still visited after a stop.
	pStorage->ListDirectory(IStorage::TYPE_ALL, "maps", CStop::Callback, &Stop);
	ASSERT_GE(Stop.m_vTypes.size(), 2u);
	EXPECT_EQ(Stop.m_vTypes.front(), 0);
	EXPECT_GT(Stop.m_vTypes.back(), 0);
}

TEST_F(Storage, RemoveRenameAndCreateFolderNeedOnePath)
{
	std::unique_ptr<IStorage> pStorage = Create();
	ASSERT_NE(pStorage, nullptr);
	WriteText(UserDir() + "/f.txt", "f");

	EXPECT_FALSE(pStorage->RenameFile("f.txt", "g.txt", IStorage::TYPE_ALL));
	EXPECT_FALSE(pStorage->RenameFile("f.txt", "g.txt", 9));
	EXPECT_TRUE(pStorage->RenameFile("f.txt", "g.txt", 0));
	EXPECT_TRUE(Exists(UserDir() + "/g.txt"));
	// The first rename moved the source away, so repeating it has nothing to work on.
	EXPECT_FALSE(pStorage->RenameFile("f.txt", "h.txt", 0));

	EXPECT_FALSE(pStorage->RemoveFile("g.txt", IStorage::TYPE_ALL));
	EXPECT_TRUE(pStorage->RemoveFile("g.txt", 0));
	EXPECT_FALSE(Exists(UserDir() + "/g.txt"));
	EXPECT_FALSE(pStorage->RemoveFile("g.txt", 0));

	EXPECT_FALSE(pStorage->CreateFolder("newdir", IStorage::TYPE_ALL));
	EXPECT_TRUE(pStorage->CreateFolder("newdir", 0));
	EXPECT_TRUE(pStorage->CreateFolder("newdir", 0)); // already there
	EXPECT_TRUE(fs_is_dir((UserDir() + "/newdir").c_str()));
	// Only the last level is created; the missing parents a and a/b make the call fail.
	EXPECT_FALSE(pStorage->CreateFolder("a/b/c", 0));
}

TEST(StoragePath, SafeNames)
{
	// Two dots are refused only as a whole path component: "a..b" and "a/b../c" pass, "a/.." does
	// not. A leading slash, a backslash anywhere and control characters, 0x7f included, are
	// refused too. The empty name passes, a null pointer does not.
	struct
	{
		const char *m_pPath;
		bool m_Safe;
	} aCases[] = {
		{"", true},
		{"maps/race.map", true},
		{"autoexec.cfg", true},
		{"a..b", true},
		{"..a/b", true},
		{"a/b../c", true},
		{"./x", true},
		{"dir/", true},
		{"...", true},
		{"..", false},
		{"../x", false},
		{"a/../b", false},
		{"a/..", false},
		{"/etc/passwd", false},
		{"a\\b", false},
		{"..\\x", false},
		{"line\nbreak", false},
		{"tab\there", false},
		{"del\x7f", false},
		{"esc\x1b[0m", false},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(IsSafeStoragePath(Case.m_pPath), Case.m_Safe) << "'" << Case.m_pPath << "'";
	EXPECT_FALSE(IsSafeStoragePath(nullptr));
}
