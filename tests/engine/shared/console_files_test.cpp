/*
 * Tests of how the console runs files, chains callbacks onto commands, lists commands per level
 * and takes command-line arguments. The fixture puts a storage over a temporary folder into a
 * kernel beside the console, so that exec can find files the test has just written. A test usually
 * writes its files, runs a line, then compares two records: the text replies, and the marks left
 * by a command that notes its argument and caller. Marks show what really ran, even where the
 * replies are silent about it. Settings live in the global g_Config, so loops over cases reset the
 * setting they look at before each case.
 */
#include <engine/config.h>
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <engine/shared/console.h>

#include <support/base_log_capture.h>
#include <support/test_console.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Expected lists are written as Strings({...}) inside the test macros because the round brackets
// keep the preprocessor from splitting the list at its commas.
typedef std::vector<std::string> Strings;

// The console, its collected replies and RunLine come from the base CTestConsole; the fixture adds
// the storage, the kernel and the mark command.
class ConsoleFilesTest : public ::testing::Test, protected CTestConsole
{
protected:
	CTempDir m_Dir;
	// Created in SetUp and deleted in TearDown. The concrete type is kept because tests read
	// m_vRequested, the names the storage was asked for.
	CDirStorage *m_pStorage = nullptr;
	IKernel *m_pKernel = nullptr;

	struct CMark
	{
		std::string m_Text;
		int m_ClientID;
	};
	std::vector<CMark> m_Marks;

	static void Mark(IConsole::IResult *pResult, void *pUser, int ClientID)
	{
		// The user pointer is the fixture given to Register. The text is copied into a
		// std::string, so a mark does not depend on the result object after the command returns.
		static_cast<ConsoleFilesTest *>(pUser)->m_Marks.push_back({pResult->GetString(0), ClientID});
	}

	void SetUp() override
	{
		m_pStorage = new CDirStorage(m_Dir.Path());
		m_pKernel = IKernel::Create();
		// The cast picks the IStorage type for the registration, so the console's lookup by
		// interface can find it.
		ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IStorage *>(m_pStorage)));
		ASSERT_TRUE(m_pKernel->RegisterInterface(m_pConsole));
		// Level 3 is deliberate ground for the level tests: a caller at level 2 may exec a file
		// but is refused at a mark line inside it.
		m_pConsole->Register("mark", "?r", CFGFLAG_SERVER, Mark, this, "", 3);
	}

	void TearDown() override
	{
		// The kernel was given a raw pointer to the storage, so it is deleted before the storage.
		delete m_pKernel;
		delete m_pStorage;
	}

	// Defaults to the server itself, client -1 at level 3. Marks are cleared first, so MarkTexts()
	// afterwards covers this one line; calls made straight on m_pConsole have to clear m_Replies
	// or m_Marks themselves.
	Strings Run(const char *pLine, int ClientID = -1, int Level = 3)
	{
		m_Marks.clear();
		return RunLine(pLine, ClientID, Level);
	}

	Strings MarkTexts() const
	{
		Strings Texts;
		for(const CMark &Mark : m_Marks)
			Texts.push_back(Mark.m_Text);
		return Texts;
	}
};

TEST_F(ConsoleFilesTest, ExecRunsAFileOnceAlongItsChain)
{
	// While self.cfg is running, its own exec line is skipped without an announcement or an error,
	// and the line after it still runs.
	m_Dir.WriteFile("self.cfg", "echo one\nexec self.cfg\necho two\n");
	EXPECT_EQ(Run("exec self.cfg"), Strings({"[console]: executing 'self.cfg'", "[Console]: one", "[Console]: two"}));

	// The files form a loop, a to b to a, and the inner exec of a.cfg is dropped because a.cfg is
	// still open further up. Carriage returns and a last line without a newline are covered on the
	// way.
	m_Dir.WriteFile("a.cfg", "echo a1\r\nexec b.cfg\r\necho a2");
	m_Dir.WriteFile("b.cfg", "echo b1\nexec a.cfg\necho b2\n");
	const Strings Expected = {"[console]: executing 'a.cfg'", "[Console]: a1", "[console]: executing 'b.cfg'", "[Console]: b1", "[Console]: b2", "[Console]: a2"};
	EXPECT_EQ(Run("exec a.cfg"), Expected);
	// the stack is empty again afterwards
	EXPECT_EQ(Run("exec a.cfg"), Expected);
	// a file may run twice one after the other from the same parent
	m_Dir.WriteFile("twice.cfg", "exec leaf.cfg\nexec leaf.cfg\n");
	m_Dir.WriteFile("leaf.cfg", "mark leaf\n");
	Run("exec twice.cfg");
	EXPECT_EQ(MarkTexts(), Strings({"leaf", "leaf"}));
}

TEST_F(ConsoleFilesTest, MissingFilesAndLongNames)
{
	EXPECT_EQ(Run("exec none.cfg"), Strings({"[console]: failed to open 'none.cfg'"}));
	std::string Long(300, 'f');
	m_Replies.Clear();
	m_pConsole->ExecuteFile(Long.c_str(), -1, 3, CConsoleReplies::Callback, &m_Replies);
	// The message is cut to 255 characters before the tag is put in front. "failed to open '"
	// takes 16 of them, which leaves 239 of the 300 letters and no closing quote.
	EXPECT_EQ(m_Replies.m_Lines, Strings({"[console]: " + ("failed to open '" + Long + "'").substr(0, 255)}));
}

// A line longer than the reader takes runs not at all, not even the text past the cut as a
// command of its own; the file is named with the line's number, and the next line runs. The
// longest line that fits runs (its statement cut as every statement is).
TEST_F(ConsoleFilesTest, OverlongLineIsRefusedWhole)
{
	// "mark " is 5 bytes, so with 4091 letters it fills exactly 4096. The injected mark therefore
	// starts at the very byte where a reader that merely split the line would begin its next
	// piece.
	const std::string Padding(4096, 'x');
	// cut at 4096 bytes, the rest would start with a command
	const std::string Long = "mark " + Padding.substr(0, 4091) + "mark injected " + std::string(100 * 1024, 'y');
	const std::string Longest = "mark " + Padding.substr(0, 4091);
	ASSERT_EQ(Longest.size(), 4096u);
	m_Dir.WriteFile("long.cfg", "mark before\n" + Long + "\r\n" + Longest + "\nmark after\n");
	EXPECT_EQ(Run("exec long.cfg"), Strings({"[console]: executing 'long.cfg'", "[console]: line 2 of 'long.cfg' is longer than 4096 bytes and was not run"}));
	// The 4096 byte line is accepted, but its statement is cut to 1024 bytes: 5 for "mark " and
	// 1019 letters of argument. No "injected" mark may appear.
	EXPECT_EQ(MarkTexts(), Strings({"before", Padding.substr(0, 1024 - 5), "after"}));

	// without a callback the refusal still reaches the log
	CLogCapture::Install();
	// Emptied so that the search below cannot be satisfied by a message logged before this call.
	CLogCapture::Clear();
	m_pConsole->ExecuteFile("long.cfg", -1, 3);
	EXPECT_TRUE(CLogCapture::Has("console", "line 2 of 'long.cfg' is longer than 4096 bytes and was not run"));
}

TEST_F(ConsoleFilesTest, ExecRefusesNamesOutsideTheStorage)
{
	// Covers a parent step at the start, in the middle and at the end, an absolute path, a
	// backslash and a control character.
	const char *apNames[] = {"../x.cfg", "/etc/passwd", "maps/../../x.cfg", "dir\\x.cfg", "x\x01.cfg", "..", "a/.."};
	for(const char *pName : apNames)
	{
		SCOPED_TRACE(pName);
		m_pStorage->m_vRequested.clear();
		std::string Line = std::string("exec \"") + pName + "\"";
		// a backslash inside quotes must reach the check as it is
		if(str_find(pName, "\\"))
			Line = std::string("exec ") + pName;
		EXPECT_EQ(Run(Line.c_str(), 2, 2), Strings({std::string("[console]: refused to execute '") + pName + "': the file name must stay inside the storage folders"}));
		// also for the server itself
		Run(Line.c_str());
		// An empty list shows that the name was refused before the storage was asked at all, for
		// the client and for the server.
		EXPECT_TRUE(m_pStorage->m_vRequested.empty());
	}
	m_pStorage->m_vRequested.clear();
	// The counterpart to the refusals: a plain subfolder is allowed. The file need not exist,
	// since the recorded request is what counts.
	Run("exec sub/x.cfg");
	EXPECT_EQ(m_pStorage->m_vRequested, Strings({"sub/x.cfg"}));
}

TEST_F(ConsoleFilesTest, ExecRunsTheFileWithTheCallersLevel)
{
	// The two lines need different levels: mark needs 3, while the setting can be changed at 2. At
	// level 2 the first line is refused and the second still runs; at level 1 exec itself is
	// refused, so the setting stays at 16.
	m_Dir.WriteFile("lvl.cfg", "mark from file\nsv_max_clients 5\n");
	struct
	{
		int m_ClientID;
		int m_Level;
		Strings m_Replies;
		Strings m_Marks;
		int m_MaxClients;
	} aCases[] = {
		{-1, 3, {"[console]: executing 'lvl.cfg'", "[Console]: sv_max_clients changed to 5"}, {"from file"}, 5},
		{4, 2, {"[console]: executing 'lvl.cfg'", "[Console]: You have too low level to use command: mark. Your level: 2. Need level: 3", "[Console]: sv_max_clients changed to 5"}, {}, 5},
		{4, 1, {"[Console]: You have too low level to use command: exec. Your level: 1. Need level: 2"}, {}, 16},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(std::to_string(Case.m_ClientID) + " at " + std::to_string(Case.m_Level));
		// Without this reset the last case would see the 5 left by the case before it.
		g_Config.m_SvMaxClients = 16;
		EXPECT_EQ(Run("exec lvl.cfg", Case.m_ClientID, Case.m_Level), Case.m_Replies);
		EXPECT_EQ(MarkTexts(), Case.m_Marks);
		EXPECT_EQ(g_Config.m_SvMaxClients, Case.m_MaxClients);
	}
	// the level of a nested file follows the caller too, and comes back afterwards
	m_Dir.WriteFile("outer.cfg", "exec lvl.cfg\nmark after\n");
	// "last" stands after the exec on the same line, so its mark shows that the level is still 3
	// once both files have ended.
	Run("exec outer.cfg; mark last", -1, 3);
	EXPECT_EQ(MarkTexts(), Strings({"from file", "after", "last"}));
	Run("exec outer.cfg", 4, 2);
	EXPECT_TRUE(m_Marks.empty());
	// the file's lines run as the caller
	Run("exec lvl.cfg", -1, 3);
	// An assertion that ends the test, because the next line indexes the first element.
	ASSERT_EQ(m_Marks.size(), 1u);
	EXPECT_EQ(m_Marks[0].m_ClientID, -1);
}

TEST_F(ConsoleFilesTest, OutputOfAFileWithoutCallback)
{
	m_Dir.WriteFile("quiet.cfg", "echo inside\n");
	m_Replies.Clear();
	m_pConsole->ExecuteFile("quiet.cfg", -1, 3);
	// the announcement reaches only the log; the file's own replies use the console's callback
	EXPECT_EQ(m_Replies.m_Lines, Strings({"[Console]: inside"}));
	EXPECT_TRUE(CLogCapture::Has("console", "executing 'quiet.cfg'"));

	// With a callback passed in, both the announcement and the replies of the file's lines go
	// there, and the console's own callback receives nothing.
	CConsoleReplies Own;
	m_Replies.Clear();
	m_pConsole->ExecuteFile("quiet.cfg", -1, 3, CConsoleReplies::Callback, &Own);
	EXPECT_EQ(Own.m_Lines, Strings({"[console]: executing 'quiet.cfg'", "[Console]: inside"}));
	EXPECT_TRUE(m_Replies.m_Lines.empty());
}

// "exec" from a remote administrator: the file's announcement and every reply of its lines go
// back to that caller's own output, the console's output sees nothing.
TEST_F(ConsoleFilesTest, ExecRepliesReachTheCaller)
{
	m_Dir.WriteFile("own.cfg", "echo inside\nnosuch\n");
	CConsoleReplies Own;
	m_Replies.Clear();
	m_pConsole->ExecuteLine("exec own.cfg; exec missing.cfg", 4, 2, CConsoleReplies::Callback, &Own);
	EXPECT_EQ(Own.m_Lines, Strings({"[console]: executing 'own.cfg'", "[Console]: inside", "[Console]: No such command: nosuch.", "[console]: failed to open 'missing.cfg'"}));
	EXPECT_TRUE(m_Replies.m_Lines.empty());

	// the overloads taking a result use that result's output
	CConsole::CResult Result;
	CConsoleReplies ViaResult;
	Result.SetPrintCallback(CConsoleReplies::Callback, &ViaResult);
	m_pConsole->ExecuteLine("exec own.cfg", 4, 2, &Result);
	m_pConsole->ExecuteFile("own.cfg", 4, 2, &Result);
	m_pConsole->ExecuteLineStroked(1, "echo stroked", 4, 2, &Result);
	// Seven is 3 + 3 + 1: own.cfg gives an announcement, the echo and the unknown command each
	// time it runs, and the stroked line gives one echo.
	EXPECT_EQ(ViaResult.m_Lines.size(), 7u);
	EXPECT_EQ(ViaResult.m_Lines.back(), "[Console]: stroked");
	EXPECT_TRUE(m_Replies.m_Lines.empty());
}

TEST_F(ConsoleFilesTest, WithoutStorageFilesAreSkipped)
{
	// This console is never registered in a kernel, so it has no storage to open files with. The
	// exec then ends without any reply, not even a failure message.
	IConsole *pLonely = CreateConsole(CFGFLAG_SERVER);
	CConsoleReplies Replies;
	pLonely->RegisterPrintCallback(CConsoleReplies::Callback, &Replies);
	pLonely->ExecuteLine("exec any.cfg", -1, 3);
	EXPECT_TRUE(Replies.m_Lines.empty());
	delete pLonely;
}

// Shared by several CChainInfo objects, so one list shows the order in which different chain links
// ran.
struct CChainLog
{
	std::vector<std::string> m_Order;
};

// User data of one chain link. The console is handed its address, so the object has to live as
// long as the chained command may still run.
struct CChainInfo
{
	CChainLog *m_pLog;
	const char *m_pName;
	bool m_CallPrevious;
};

// Notes the link's name and argument count before passing the call on, so outer links come first
// in the log. The setting is read or changed only if the call is passed down; a link with
// m_CallPrevious false swallows it.
void RecordChain(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData)
{
	CChainInfo *pInfo = static_cast<CChainInfo *>(pUserData);
	pInfo->m_pLog->m_Order.push_back(std::string(pInfo->m_pName) + ":" + std::to_string(pResult->NumArguments()));
	if(pInfo->m_CallPrevious)
		pfnCallback(pResult, pCallbackUserData, -1);
}

TEST_F(ConsoleFilesTest, ChainsNestNewestFirst)
{
	CChainLog Log;
	CChainInfo Older = {&Log, "older", true};
	CChainInfo Newer = {&Log, "newer", true};
	m_pConsole->Chain("sv_name", RecordChain, &Older);
	// The different case still finds the same setting. The later link wraps the earlier one, which
	// gives "newer" before "older".
	m_pConsole->Chain("SV_NAME", RecordChain, &Newer);
	EXPECT_TRUE(Run("sv_name chained name").empty());
	EXPECT_EQ(Log.m_Order, Strings({"newer:1", "older:1"}));
	EXPECT_STREQ(g_Config.m_SvName, "chained name");

	Log.m_Order.clear();
	// A query without arguments goes through the links as well, which the count 0 records.
	EXPECT_EQ(Run("sv_name"), Strings({"[Console]: sv_name is 'chained name'"}));
	EXPECT_EQ(Log.m_Order, Strings({"newer:0", "older:0"}));

	// a chain that does not pass the call on stops it
	CChainLog Other;
	CChainInfo Stop = {&Other, "stop", false};
	m_pConsole->Chain("sv_max_clients", RecordChain, &Stop);
	Run("sv_max_clients 3");
	EXPECT_EQ(Other.m_Order, Strings({"stop:1"}));
	// The stopping link keeps the 3 from reaching the setting.
	EXPECT_EQ(g_Config.m_SvMaxClients, 16);
}

TEST_F(ConsoleFilesTest, ChainOnAnUnknownCommandChangesNothing)
{
	CChainLog Log;
	CChainInfo Info = {&Log, "never", true};
	m_pConsole->Chain("no_such_setting", RecordChain, &Info);
	EXPECT_TRUE(CLogCapture::Has("console", "failed to chain 'no_such_setting'"));
	// client settings are out of the server console's reach
	m_pConsole->Chain("cl_predict", RecordChain, &Info);
	EXPECT_TRUE(CLogCapture::Has("console", "failed to chain 'cl_predict'"));
	// A failed chain does not create the command either.
	EXPECT_EQ(Run("no_such_setting 1"), Strings({"[Console]: No such command: no_such_setting."}));
	EXPECT_TRUE(Log.m_Order.empty());
}

void Nothing(IConsole::IResult *, void *, int) {}

TEST_F(ConsoleFilesTest, CommandListPerLevel)
{
	const std::string A22(22, 'a'), B26(26, 'b');
	// Static strings keep the name pointers given to Register valid after the test body returns,
	// while the fixture's console still exists.
	static std::string s_A22, s_B26;
	s_A22 = A22;
	s_B26 = B26;
	m_pConsole->Register(s_A22.c_str(), "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register(s_B26.c_str(), "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register("sv_hidden", "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register("dbg_hidden", "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register("Sv_upper", "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register("clientonly", "", CFGFLAG_CLIENT, Nothing, nullptr, "", 0);
	m_pConsole->Register("l1_cmd", "", CFGFLAG_SERVER, Nothing, nullptr, "", 1);
	m_pConsole->Register("cccc", "", CFGFLAG_SERVER, Nothing, nullptr, "", 0);
	m_pConsole->Register("both_flags", "", CFGFLAG_SERVER | CFGFLAG_CLIENT, Nothing, nullptr, "", 0);

	// Commands are listed newest first, for exactly the asked level, and must carry all bits of
	// the mask. Names starting with sv_ or dbg_ are left out, case-sensitively, so Sv_upper stays.
	// Negative levels act as 0; from 3 up the list is refused. Names are joined up to 50
	// characters a line: 26 + 2 + 22 still fits, while adding ", password" to the 41 characters
	// before it would make 51.
	struct
	{
		int m_Level;
		int m_FlagMask;
		Strings m_Lines;
	} aCases[] = {
		{0, CFGFLAG_SERVER, {"=== cmdlist ===", "both_flags, cccc, Sv_upper", B26 + ", " + A22, "logfile"}},
		{-1, CFGFLAG_SERVER, {"=== cmdlist ===", "both_flags, cccc, Sv_upper", B26 + ", " + A22, "logfile"}},
		{0, CFGFLAG_SERVER | CFGFLAG_CLIENT, {"=== cmdlist ===", "both_flags, logfile"}},
		{1, CFGFLAG_SERVER, {"=== cmdlist for mods ===", "l1_cmd", "see 'cmdlist 0' for more commands, which don't require mod rights"}},
		{2, CFGFLAG_SERVER, {"=== cmdlist for admins ===", "conn_timeout, debug, console_output_level", "password, exec, echo", "see 'cmdlist 0,1' for more commands, which don't require admin rights"}},
		{3, CFGFLAG_SERVER, {"command cmdlist is not allowed for config files"}},
		{7, CFGFLAG_SERVER, {"command cmdlist is not allowed for config files"}},
		{1, CFGFLAG_STORE, {"=== cmdlist for mods ===", "see 'cmdlist 0' for more commands, which don't require mod rights"}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(std::to_string(Case.m_Level) + " mask " + std::to_string(Case.m_FlagMask));
		CConsoleReplies Replies;
		CConsole::CResult Result;
		Result.SetPrintCallback(CConsoleReplies::Callback, &Replies);
		m_pConsole->List(&Result, Case.m_Level, Case.m_FlagMask);
		Strings Expected;
		for(const std::string &Line : Case.m_Lines)
			Expected.push_back("[console]: " + Line);
		EXPECT_EQ(Replies.m_Lines, Expected);
	}
}

TEST_F(ConsoleFilesTest, CommandLine)
{
	m_Dir.WriteFile("first.cfg", "mark file\nsv_port 1000\n");
	// Arguments are handled in order, so the port goes to 1000 from the file and then to 1234. -f
	// takes the next argument as a file name and does nothing when it comes last; -s and --silent
	// are skipped; anything else, including -F and -silent, runs as a console line.
	struct
	{
		std::vector<const char *> m_Args;
		Strings m_Marks;
		Strings m_Requested;
		Strings m_Replies;
	} aCases[] = {
		{{"-f", "first.cfg", "sv_port 1234", "mark arg"}, {"file", "arg"}, {"first.cfg"}, {"[Console]: sv_port changed to 1000", "[Console]: sv_port changed to 1234"}},
		{{"-s", "--silent", "mark x; echo hi"}, {"x"}, {}, {"[Console]: hi"}},
		{{"mark a", "-f"}, {"a"}, {}, {}},
		// the operator's own file may lie anywhere
		{{"-f", "../elsewhere.cfg"}, {}, {"../elsewhere.cfg"}, {}},
		{{"-F", "-silent"}, {}, {}, {"[Console]: No such command: -F.", "[Console]: No such command: -silent."}},
		{{}, {}, {}, {}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Args.empty() ? "(none)" : Case.m_Args[0]);
		g_Config.m_SvPort = 8303;
		m_Marks.clear();
		m_Replies.Clear();
		m_pStorage->m_vRequested.clear();
		std::vector<const char *> Args = Case.m_Args;
		// The array holds no program name, so the first element is already treated as an argument.
		m_pConsole->ParseArguments((int)Args.size(), Args.data());
		EXPECT_EQ(MarkTexts(), Case.m_Marks);
		EXPECT_EQ(m_pStorage->m_vRequested, Case.m_Requested);
		EXPECT_EQ(m_Replies.m_Lines, Case.m_Replies);
		// Marks from the file and from the arguments alike carry -1, the server's own client
		// number.
		for(const CMark &Mark : m_Marks)
			EXPECT_EQ(Mark.m_ClientID, -1);
	}
	// The announcement is found in the log although the expected replies above do not contain it:
	// files given by -f run without a reply callback.
	EXPECT_TRUE(CLogCapture::Has("console", "executing 'first.cfg'"));
}

} // namespace
