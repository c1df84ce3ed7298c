/*
 * Checks how translation files are parsed, stored and looked up. The fixture writes text files
 * into a temporary directory, loads them through a CDirStorage and records what the console
 * prints, so both the table and the messages can be compared. Most tests use a database of their
 * own. Those on Localize and CLocConstString go through the process-wide g_Localization, which
 * TearDown empties again.
 */
#include <game/localization.h>

#include <base/system.h>
#include <engine/console.h>
#include <engine/shared/config.h>

#include <support/test_console.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Owns the storage, the console and the captured replies. It also saves the global console output
// level, which would otherwise leak into other tests.
class Localization : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::unique_ptr<CDirStorage> m_pStorage;
	IConsole *m_pConsole = nullptr;
	CConsoleReplies m_Replies;
	int m_OldOutputLevel = 0;

	void SetUp() override
	{
		m_pStorage.reset(new CDirStorage(m_Dir.Path()));
		m_pConsole = CreateConsole(CFGFLAG_SERVER);
		// From here on the console's output lands in m_Replies, which is what the tests compare.
		m_pConsole->RegisterPrintCallback(CConsoleReplies::Callback, &m_Replies);
		// The "loaded" line is additional information.
		m_OldOutputLevel = g_Config.m_ConsoleOutputLevel;
		g_Config.m_ConsoleOutputLevel = IConsole::OUTPUT_LEVEL_ADDINFO;
	}

	void TearDown() override
	{
		// Loading the empty name clears the global table, so a test that expects version 0 does
		// not depend on the order in which tests run. It has to happen before the console is
		// deleted, since Load receives it.
		g_Localization.Load("", m_pStorage.get(), m_pConsole);
		g_Config.m_ConsoleOutputLevel = m_OldOutputLevel;
		delete m_pConsole;
	}

	// Writes the file first and then loads it by the same relative name, which the storage
	// resolves inside the temporary directory.
	bool Load(CLocalizationDatabase &Database, const std::string &Name, const std::string &Content)
	{
		m_Dir.WriteFile(Name, Content);
		return Database.Load(Name.c_str(), m_pStorage.get(), m_pConsole);
	}

	// Lookup takes only the hash of the source text. A null result becomes "(none)", so a missing
	// entry compares as an ordinary string and differs from any replacement used here.
	static std::string Find(CLocalizationDatabase &Database, const char *pSource)
	{
		const char *pFound = Database.FindString(str_quickhash(pSource));
		return pFound ? pFound : "(none)";
	}
};

TEST_F(Localization, NothingLoadedKeepsEveryText)
{
	const char *pText = "Hello world";
	// Compares addresses, not characters: without a translation Localize hands back the very
	// pointer it was given.
	EXPECT_EQ(Localize(pText), pText);
	EXPECT_EQ(g_Localization.Version(), 0);
	EXPECT_EQ(g_Localization.FindString(str_quickhash(pText)), nullptr);

	CLocConstString Const("Join game");
	EXPECT_STREQ((const char *)Const, "Join game");
}

TEST_F(Localization, LoadsPairsAndReportsBadLines)
{
	CLocalizationDatabase Database;
	// A source line takes the next line as its replacement, whatever that holds. "Broken"
	// therefore uses up "no marker here", and reading resumes at "Bare marker". The marker is "==
	// " with its blank: "== " alone is an empty replacement, while "==" is malformed.
	const std::string Content =
		"# a comment\n"
		"\n"
		"Hello\n"
		"== Hallo\n"
		"\n"
		"# pairs may be separated by comments\n"
		"Good bye\n"
		"== Auf Wiedersehen\n"
		"Same\n"
		"== \n"
		"Broken\n"
		"no marker here\n"
		"Bare marker\n"
		"==\n"
		"After broken\n"
		"== Nach kaputt\n"
		"Windows line\r\n"
		"== Zeilenende\r\n"
		"Last without replacement\n";
	// Malformed lines are reported but do not make the load fail.
	ASSERT_TRUE(Load(Database, "de.txt", Content));
	EXPECT_EQ(Database.Version(), 1);

	struct
	{
		const char *m_pSource;
		const char *m_pReplacement;
	} aCases[] = {
		{"Hello", "Hallo"},
		{"Good bye", "Auf Wiedersehen"},
		// An empty replacement keeps the source text.
		{"Same", "Same"},
		{"Broken", "(none)"},
		// The line after a malformed one is skipped with it, not read as a source text.
		{"no marker here", "(none)"},
		{"Bare marker", "(none)"},
		{"After broken", "Nach kaputt"},
		{"Windows line", "Zeilenende"},
		// Pairs read before the end stay.
		{"Last without replacement", "(none)"},
		{"# a comment", "(none)"},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(Find(Database, Case.m_pSource), Case.m_pReplacement) << Case.m_pSource;

	// The order matters: "loaded" is printed before the lines are parsed, so it comes ahead of the
	// complaints even though they concern the same file.
	EXPECT_EQ(m_Replies.m_Lines, (std::vector<std::string>{
									 "[localization]: loaded 'de.txt'",
									 "[localization]: malform replacement line for 'Broken'",
									 "[localization]: malform replacement line for 'Bare marker'",
									 "[localization]: unexpected end of file",
								 }));
}

TEST_F(Localization, MissingFileFailsAndKeepsTheTable)
{
	CLocalizationDatabase Database;
	ASSERT_TRUE(Load(Database, "first.txt", "One\n== Eins\n"));
	// Drops the "loaded" line of the first file, so the check below sees only what the failed load
	// prints, which is nothing.
	m_Replies.Clear();

	EXPECT_FALSE(Database.Load("missing.txt", m_pStorage.get(), m_pConsole));
	EXPECT_EQ(Database.Version(), 1);
	EXPECT_EQ(Find(Database, "One"), "Eins");
	EXPECT_TRUE(m_Replies.m_Lines.empty());
}

TEST_F(Localization, ReloadReplacesAndEmptyNameClears)
{
	CLocalizationDatabase Database;
	ASSERT_TRUE(Load(Database, "first.txt", "One\n== Eins\n"));
	ASSERT_TRUE(Load(Database, "second.txt", "Two\n== Zwei\n"));
	EXPECT_EQ(Database.Version(), 2);
	EXPECT_EQ(Find(Database, "One"), "(none)");
	EXPECT_EQ(Find(Database, "Two"), "Zwei");

	EXPECT_TRUE(Database.Load("", m_pStorage.get(), m_pConsole));
	EXPECT_EQ(Database.Version(), 0);
	EXPECT_EQ(Find(Database, "Two"), "(none)");

	// The load counter goes on after a clear.
	ASSERT_TRUE(Load(Database, "first.txt", "One\n== Eins\n"));
	// Version reports 0 while the table is empty, but the counter behind it is kept: two loads, a
	// clear, then the third load gives 3. Reusing a number could make an outdated cached text look
	// current.
	EXPECT_EQ(Database.Version(), 3);
}

// Only the first 511 of the 600 characters are stored. The hash of the full text differs from that
// of the cut text, so looking up the full text finds nothing.
TEST_F(Localization, LongSourceTextIsCut)
{
	CLocalizationDatabase Database;
	const std::string Source(600, 's');
	ASSERT_TRUE(Load(Database, "long.txt", Source + "\n== short\n"));
	EXPECT_EQ(Find(Database, Source.substr(0, 511).c_str()), "short");
	EXPECT_EQ(Find(Database, Source.c_str()), "(none)");
}

TEST_F(Localization, LookupOverManyAndEqualHashes)
{
	CLocalizationDatabase Database;
	std::vector<std::string> Sources;
	// 7919 leaves 59 modulo 60, which shares no factor with 60, so the numbers are 0, 59, 58 and
	// so on down to 1. Each occurs once, and the entries are not added in ascending order.
	for(int i = 0; i < 60; i++)
		Sources.push_back("text number " + std::to_string(i * 7919 % 60));
	for(const std::string &Source : Sources)
		Database.AddString(Source.c_str(), ("<" + Source + ">").c_str());
	for(const std::string &Source : Sources)
		EXPECT_EQ(Find(Database, Source.c_str()), "<" + Source + ">");

	// "aA" and "b " share a hash; the record added last stands first and is the one found.
	ASSERT_EQ(str_quickhash("aA"), str_quickhash("b "));
	// The database sees only hashes in a lookup and cannot tell these two texts apart, so even
	// "aA" yields the other text's replacement.
	Database.AddString("aA", "first");
	Database.AddString("b ", "second");
	EXPECT_EQ(Find(Database, "aA"), "second");
	EXPECT_EQ(Find(Database, "b "), "second");

	Database.AddString("empty", "");
	EXPECT_EQ(Find(Database, "empty"), "empty");
}

TEST_F(Localization, GlobalDatabaseServesLocalizeAndConstStrings)
{
	// Const is created before any file is loaded and used throughout, so it has to notice each
	// change of the table by itself.
	CLocConstString Const("Spectate");
	EXPECT_STREQ((const char *)Const, "Spectate");

	m_Dir.WriteFile("fr.txt", "Spectate\n== Observer\nPlay\n== Jouer\n");
	ASSERT_TRUE(g_Localization.Load("fr.txt", m_pStorage.get(), m_pConsole));
	EXPECT_STREQ(Localize("Play"), "Jouer");
	EXPECT_STREQ(Localize("Unknown"), "Unknown");
	EXPECT_STREQ((const char *)Const, "Observer");

	// A later load invalidates the cached text.
	m_Dir.WriteFile("fr2.txt", "Spectate\n== Regarder\n");
	ASSERT_TRUE(g_Localization.Load("fr2.txt", m_pStorage.get(), m_pConsole));
	EXPECT_STREQ((const char *)Const, "Regarder");

	ASSERT_TRUE(g_Localization.Load("", m_pStorage.get(), m_pConsole));
	// Clearing must also drop the cached "Regarder" and return to the source text.
	EXPECT_STREQ((const char *)Const, "Spectate");
	EXPECT_STREQ(Localize("Play"), "Play");
}
} // namespace
