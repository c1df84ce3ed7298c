/*
 * Feeds text lines to a console and checks which command callbacks ran, with which arguments,
 * victim and client ID, and which replies came back. Add registers a command whose shared
 * callback, Record, appends to m_Calls; Run empties that list, executes one line and returns its
 * replies, so a test compares both halves after each Run. Tests that call the console directly
 * have to clear m_Calls, m_Replies or the captured log themselves before they look at them.
 * Expectations are mostly tables of cases run in order on one console, so settings and
 * registrations made by an earlier step still hold for later ones.
 */
#include <engine/config.h>
#include <engine/console.h>
#include <engine/shared/config.h>
#include <engine/shared/console.h>

#include <support/base_log_capture.h>
#include <support/test_console.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{

// One callback run, held as owned strings so that it can be compared after the IResult it came
// from is gone.
struct CCall
{
	std::string m_Name;
	std::vector<std::string> m_Args;
	int m_Victim;
	int m_ClientID;
};

class ConsoleTest : public ::testing::Test, protected CTestConsole
{
protected:
	// The user pointer behind one registered command. It tells the shared static callback which
	// fixture to write to and under which name.
	struct CRecorder
	{
		ConsoleTest *m_pTest;
		const char *m_pName;
		bool m_Reply;
	};

	std::vector<CCall> m_Calls;
	// A deque, because Register is given the address of an element: push_back on a deque leaves
	// existing elements where they are, while a growing vector would move them and leave earlier
	// commands with dangling pointers.
	std::deque<CRecorder> m_Recorders;

	// Static, since it is registered as a plain function pointer; the fixture is reached through
	// the CRecorder in pUser.
	static void Record(IConsole::IResult *pResult, void *pUser, int ClientID)
	{
		CRecorder *pRecorder = static_cast<CRecorder *>(pUser);
		CCall Call;
		Call.m_Name = pRecorder->m_pName;
		// Optional arguments that were left out are not counted, so the length of m_Args shows how
		// many the line really gave. A victim is not among them and is read separately.
		for(int i = 0; i < pResult->NumArguments(); i++)
			Call.m_Args.push_back(pResult->GetString(i));
		Call.m_Victim = pResult->GetVictim();
		Call.m_ClientID = ClientID;
		pRecorder->m_pTest->m_Calls.push_back(Call);
		// Printing through the result rather than the console lets the storing test see where a
		// command's own reply ends up.
		if(pRecorder->m_Reply)
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "test", "reply");
	}

	// Registers a recorded command. Only the pointer pName is kept in the recorder, so the name
	// must live as long as the fixture can run it: string literals do, and the format test uses a
	// static buffer for its generated names.
	void Add(const char *pName, const char *pFormat, int Flags = CFGFLAG_SERVER, int Level = 0, bool Reply = false)
	{
		m_Recorders.push_back({this, pName, Reply});
		m_pConsole->Register(pName, pFormat, Flags, Record, &m_Recorders.back(), "", Level);
	}

	// After this, m_Calls holds the calls of this line alone. By default the line comes from
	// client ID -1 at level 3, enough for every command here except the one registered with level
	// 100.
	std::vector<std::string> Run(const char *pLine, int ClientID = -1, int Level = 3)
	{
		m_Calls.clear();
		return RunLine(pLine, ClientID, Level);
	}

	// Reduces the calls to their arguments, so one comparison checks the number of calls, their
	// order and their contents together.
	std::vector<std::vector<std::string>> CallArgs() const
	{
		std::vector<std::vector<std::string>> Result;
		for(const CCall &Call : m_Calls)
			Result.push_back(Call.m_Args);
		return Result;
	}
};

typedef std::vector<std::string> Strings;

TEST_F(ConsoleTest, SplitsStatements)
{
	// The optional rest argument lets a bare "rec" succeed with no arguments, yet an unclosed
	// quote still fails, which separates the two cases in the table.
	Add("rec", "?r");
	// An empty statement in the middle or a blank line is answered as a command with an empty
	// name, but nothing after a final semicolon is silent: "rec a;;rec b" gives two calls and one
	// reply, "rec a;" one call and none. A '#' outside quotes drops the rest of the whole line,
	// later semicolons included, and a failed statement does not stop the next one.
	struct
	{
		const char *m_pLine;
		std::vector<Strings> m_Calls;
		Strings m_Replies;
	} aCases[] = {
		{"rec a; rec b", {{"a"}, {"b"}}, {}},
		{"rec a # rec b; rec c", {{"a "}}, {}},
		{"rec a#b", {{"a"}}, {}},
		{"rec \"a;b # c\"", {{"a;b # c"}}, {}},
		{"rec \"a \\\" ; b\"; rec c", {{"a \" ; b"}, {"c"}}, {}},
		// an escaped quote outside quotes does not open a quoted part
		{"rec x\\\"; rec y", {{"x\\\""}, {"y"}}, {}},
		{"rec a;", {{"a"}}, {}},
		{"rec a;;rec b", {{"a"}, {"b"}}, {"[Console]: No such command: ."}},
		{"# only a comment", {}, {"[Console]: No such command: ."}},
		{"   ", {}, {"[Console]: No such command: ."}},
		{"", {}, {}},
		{"nosuch x y", {}, {"[Console]: No such command: nosuch."}},
		{"REC upper", {{"upper"}}, {}},
		{"\t rec   spaced  out  ", {{"spaced  out  "}}, {}},
		{"rec", {{}}, {}},
		{"rec \"open", {}, {"[Console]: Invalid arguments... Usage: rec ?r"}},
		{"rec \"open; rec b", {}, {"[Console]: Invalid arguments... Usage: rec ?r"}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		EXPECT_EQ(Run(Case.m_pLine), Case.m_Replies);
		EXPECT_EQ(CallArgs(), Case.m_Calls);
	}
}

// The reader that others use to see a line as it will run (the remote console's masking).
TEST(ConsoleReader, StatementsAndTheirCommandNames)
{
	// Here the reader reports the empty part after a final semicolon, unlike execution, which
	// passes over it: "a;" gives the statements "a" and "".
	struct
	{
		const char *m_pLine;
		Strings m_Statements;
		Strings m_Names;
	} aCases[] = {
		{"a 1; b 2", {"a 1", " b 2"}, {"a", "b"}},
		{"a \"x;y\" # c; d", {"a \"x;y\" "}, {"a"}},
		{"a \\\"; b", {"a \\\"", " b"}, {"a", "b"}},
		{"a;", {"a", ""}, {"a", ""}},
		{"\t\r\n x y", {"\t\r\n x y"}, {"x"}},
		{"login\nsecret", {"login\nsecret"}, {"login"}},
		// a carriage return is skipped before a name but does not end one
		{"login\rsecret", {"login\rsecret"}, {"login\rsecret"}},
		{"", {""}, {""}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		Strings Statements, Names;
		const char *p = Case.m_pLine;
		// Records before testing pNext, so the last statement is kept and an empty line still
		// gives one empty statement.
		while(true)
		{
			const char *pNext;
			const char *pEnd = CConsole::StatementEnd(p, &pNext);
			std::string Statement(p, pEnd);
			Statements.push_back(Statement);
			// SplitCommand takes a writable, zero-terminated string, while a statement inside the
			// line is neither, so each one is copied and terminated first.
			std::vector<char> vCopy(Statement.begin(), Statement.end());
			vCopy.push_back(0);
			char *pArgs;
			Names.push_back(CConsole::SplitCommand(vCopy.data(), &pArgs));
			// StatementEnd leaves a null pNext when no statement follows, either at the end of the
			// line or at a comment.
			if(!pNext)
				break;
			p = pNext;
		}
		EXPECT_EQ(Statements, Case.m_Statements);
		EXPECT_EQ(Names, Case.m_Names);
	}
}

// Runs each format against one argument text, as client 5 at level 3. The cases show that 's'
// takes a word or a quoted string, 'r' the rest of the line with its inner spaces, 'v' a victim,
// and '?' makes what follows optional. Numbers are not checked while parsing: "12abc" passes for
// 'i' and arrives as text.
TEST_F(ConsoleTest, ParsesArgumentFormats)
{
	const int VictimNone = IConsole::VICTIM_NONE;
	// Victim numbers are clamped to the slots 0 to 15, so 99 becomes 15 and -4 becomes 0. "me" and
	// a left-out optional victim give the caller, 5. The word "ALL" in capitals is no keyword and
	// gives slot 0, just as "nobody" does. A quoted "3" is an ordinary argument and sets no
	// victim.
	struct
	{
		const char *m_pFormat;
		const char *m_pArgs;
		bool m_Fails;
		Strings m_Expected;
		int m_Victim;
	} aCases[] = {
		{"s?ir", "word 5 rest of  it ", false, {"word", "5", "rest of  it "}, VictimNone},
		{"s?ir", "word", false, {"word"}, VictimNone},
		{"s?ir", "", true, {}, VictimNone},
		{"ss?r", "a", true, {}, VictimNone},
		{"?s?i", "", false, {}, VictimNone},
		{"ii", "1 2 3", false, {"1", "2"}, VictimNone},
		{"i", "12abc", false, {"12abc"}, VictimNone},
		{"f", "1.5", false, {"1.5"}, VictimNone},
		{"r", "  \"quoted\" tail", false, {"quoted"}, VictimNone},
		{"rs", "\"first\"second", false, {"first", "second"}, VictimNone},
		{"s", "\"a\\\\b\\\"c\\x\"", false, {"a\\b\"c\\x"}, VictimNone},
		{"s", "\"\"", false, {""}, VictimNone},
		{"s", "\"a\\\"", true, {}, VictimNone},
		{"s", "tab\tsep", false, {"tab"}, VictimNone},
		{"v?r", "3 bad  reason", false, {"bad  reason"}, 3},
		{"v?r", "\"3\" reason", false, {"3", "reason"}, VictimNone},
		{"v?r", "99", false, {}, 15},
		{"v?r", "-4", false, {}, 0},
		{"v?r", "nobody", false, {}, 0},
		{"v?r", "ALL", false, {}, 0},
		{"v?r", "me", false, {}, 5},
		{"v?r", "", true, {}, VictimNone},
		{"?v", "", false, {}, 5},
		{"?sv", "", false, {}, 5},
		{"?s", "", false, {}, VictimNone},
	};
	int n = 0;
	// Static storage keeps the names valid for the recorders that point at them. There are 64 rows
	// for 25 cases, and the longest name, "fmt25", fits well into 16 bytes.
	static char s_aaNames[64][16];
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(std::string(Case.m_pFormat) + " <" + Case.m_pArgs + ">");
		char *pName = s_aaNames[n++];
		// n has already been raised here, so row 0 holds "fmt1". A fresh name for each case keeps
		// an earlier registration from having any say and makes the usage reply identify its case.
		snprintf(pName, 16, "fmt%d", n);
		Add(pName, Case.m_pFormat);
		std::string Line = std::string(pName) + " " + Case.m_pArgs;
		Strings Replies = Run(Line.c_str(), 5, 3);
		// Arguments that do not fit are answered with the usage line, and the callback must not
		// run at all.
		if(Case.m_Fails)
		{
			EXPECT_EQ(Replies, Strings({std::string("[Console]: Invalid arguments... Usage: ") + pName + " " + Case.m_pFormat}));
			EXPECT_TRUE(m_Calls.empty());
			continue;
		}
		EXPECT_TRUE(Replies.empty());
		// Asserted rather than expected, because the lines below index m_Calls[0].
		ASSERT_EQ(m_Calls.size(), 1u);
		EXPECT_EQ(m_Calls[0].m_Args, Case.m_Expected);
		EXPECT_EQ(m_Calls[0].m_Victim, Case.m_Victim);
		EXPECT_EQ(m_Calls[0].m_ClientID, 5);
	}
}

// What the typed getters returned during one call. Record keeps only strings, so it can't show the
// conversions.
struct CGetterProbe
{
	int m_Int[3];
	float m_Float;
	std::string m_Past;
	int m_NumArgs;
};

// Reads fixed indices whether or not the line supplied them: 0 to 2 as integers, 3 as a float and
// 7, beyond every argument of the format, as a string.
static void ProbeGetters(IConsole::IResult *pResult, void *pUser, int)
{
	CGetterProbe *pProbe = static_cast<CGetterProbe *>(pUser);
	for(int i = 0; i < 3; i++)
		pProbe->m_Int[i] = pResult->GetInteger(i);
	pProbe->m_Float = pResult->GetFloat(3);
	pProbe->m_Past = pResult->GetString(7);
	pProbe->m_NumArgs = pResult->NumArguments();
}

// Conversion happens in the getter: "12abc" gives 12, "word" gives 0 and "-7" gives -7.
TEST_F(ConsoleTest, ConvertsArgumentsWhenRead)
{
	CGetterProbe Probe = {};
	m_pConsole->Register("probe", "?sssss", CFGFLAG_SERVER, ProbeGetters, &Probe, "", 0);
	Run("probe 12abc word -7 2.5");
	EXPECT_EQ(Probe.m_NumArgs, 4);
	EXPECT_EQ(Probe.m_Int[0], 12);
	EXPECT_EQ(Probe.m_Int[1], 0);
	EXPECT_EQ(Probe.m_Int[2], -7);
	EXPECT_FLOAT_EQ(Probe.m_Float, 2.5f);
	EXPECT_EQ(Probe.m_Past, "");
	// The probe still holds 12 and 2.5 from the first line and the callback overwrites every
	// field, so the zeros below come from the getters reading missing arguments.
	Run("probe");
	EXPECT_EQ(Probe.m_NumArgs, 0);
	EXPECT_EQ(Probe.m_Int[0], 0);
	EXPECT_FLOAT_EQ(Probe.m_Float, 0.0f);
}

// A statement is cut at 1024 characters: "rec " takes 4 of them, which leaves 1020 of the 2000
// letters.
TEST_F(ConsoleTest, CutsLongStatements)
{
	Add("rec", "r");
	std::string Long = "rec " + std::string(2000, 'x');
	Run(Long.c_str());
	ASSERT_EQ(m_Calls.size(), 1u);
	EXPECT_EQ(m_Calls[0].m_Args[0], std::string(1020, 'x'));

	// the unknown-command reply is formatted into 256 bytes
	std::string LongName(400, 'q');
	Strings Replies = Run(LongName.c_str());
	ASSERT_EQ(Replies.size(), 1u);
	// The cut applies to the message before the tag is put in front. "No such command: " has 17
	// characters, so 238 letters of the name fit into 255 and the closing dot is lost.
	EXPECT_EQ(Replies[0], "[Console]: " + std::string("No such command: " + LongName).substr(0, 255));
}

// A name starting with '+' is called on press and again on release, with "1" or "0" placed before
// its own arguments. The whole line is run for the press first, so "rec" sits between the two
// calls of "+fire".
TEST_F(ConsoleTest, StrokeCommandsRunInBothPasses)
{
	Add("+fire", "?s");
	Add("rec", "?s");
	Run("+fire left; rec once");
	ASSERT_EQ(m_Calls.size(), 3u);
	EXPECT_EQ(m_Calls[0].m_Args, Strings({"1", "left"}));
	EXPECT_EQ(m_Calls[1].m_Args, Strings({"once"}));
	EXPECT_EQ(m_Calls[2].m_Args, Strings({"0", "left"}));

	m_Calls.clear();
	// The release pass alone: ordinary and unknown commands are skipped without a call or a reply,
	// otherwise each error would be reported twice.
	m_pConsole->ExecuteLineStroked(0, "rec skipped; nosuch", -1, 3);
	EXPECT_TRUE(m_Calls.empty());
	EXPECT_TRUE(m_Replies.m_Lines.empty());
}

// A command runs or is found when its flags share a bit with the mask in use. Client-only commands
// and variables are therefore unknown to the console under test, while one flagged for both sides
// works.
TEST_F(ConsoleTest, FindsOnlyCommandsOfItsMask)
{
	Add("clientonly", "", CFGFLAG_CLIENT);
	Add("both", "", CFGFLAG_CLIENT | CFGFLAG_SERVER);
	EXPECT_EQ(Run("clientonly"), Strings({"[Console]: No such command: clientonly."}));
	EXPECT_EQ(Run("cl_predict_oldht 1"), Strings({"[Console]: No such command: cl_predict_oldht."}));
	EXPECT_TRUE(Run("both").empty());
	EXPECT_EQ(m_Calls.size(), 1u);

	EXPECT_EQ(m_pConsole->GetCommandInfo("clientonly", CFGFLAG_SERVER), nullptr);
	// The lookup ignores case, and the entry returned carries the registered spelling, "echo".
	const IConsole::CCommandInfo *pInfo = m_pConsole->GetCommandInfo("ECHO", CFGFLAG_SERVER);
	ASSERT_NE(pInfo, nullptr);
	EXPECT_STREQ(pInfo->m_pName, "echo");
	EXPECT_STREQ(pInfo->m_pHelp, "Echo the text");
	EXPECT_STREQ(pInfo->m_pParams, "r");
	ASSERT_NE(m_pConsole->GetCommandInfo("cl_predict_oldht", CFGFLAG_CLIENT), nullptr);
}

// The older "dup" takes no arguments and would accept the bare line. The usage reply with "s"
// proves that the later registration answered.
TEST_F(ConsoleTest, NewestRegistrationWins)
{
	Add("dup", "", CFGFLAG_SERVER);
	Add("dup", "s", CFGFLAG_SERVER);
	EXPECT_EQ(Run("dup"), Strings({"[Console]: Invalid arguments... Usage: dup s"}));
}

static void CollectName(const char *pName, void *pUser)
{
	static_cast<Strings *>(pUser)->push_back(pName);
}

// "zz_beta" matches the text but not the flag mask, so it is left out. The comparison also fixes
// the order in which names are handed out.
TEST_F(ConsoleTest, PossibleCommandsMatchWithoutCase)
{
	Add("zz_alpha", "");
	Add("zz_beta", "", CFGFLAG_CLIENT);
	Add("ZZ_gamma", "");
	Strings Names;
	m_pConsole->PossibleCommands("zZ_", CFGFLAG_SERVER, CollectName, &Names);
	EXPECT_EQ(Names, Strings({"ZZ_gamma", "zz_alpha"}));
}

TEST_F(ConsoleTest, EchoAndOutputLevels)
{
	EXPECT_EQ(Run("echo hello  world"), Strings({"[Console]: hello  world"}));

	m_Replies.Clear();
	// This level is above the current output level, so the line is kept from the callback but
	// still reaches the log.
	m_pConsole->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "tag", "hidden");
	EXPECT_TRUE(m_Replies.m_Lines.empty());
	EXPECT_TRUE(CLogCapture::Has("tag", "hidden"));

	// Raising the limit to 2 is what lets a debug line through to the callback.
	g_Config.m_ConsoleOutputLevel = 2;
	m_pConsole->Print(IConsole::OUTPUT_LEVEL_DEBUG, "tag", "shown");
	EXPECT_EQ(m_Replies.m_Lines, Strings({"[tag]: shown"}));

	m_Replies.Clear();
	std::string Long(3000, 'y');
	m_pConsole->Print(0, "t", Long.c_str());
	ASSERT_EQ(m_Replies.m_Lines.size(), 1u);
	// The limit of 1023 characters includes the tag: "[t]: " takes 5, leaving 1018 letters.
	EXPECT_EQ(m_Replies.m_Lines[0], ("[t]: " + Long).substr(0, 1023));

	// without any callback a line reaches only the log
	m_pConsole->RegisterPrintCallback(nullptr, nullptr);
	m_Replies.Clear();
	m_pConsole->ExecuteLine("echo quiet", -1, 3);
	EXPECT_TRUE(m_Replies.m_Lines.empty());
	EXPECT_TRUE(CLogCapture::Has("Console", "quiet"));
}

// A callback passed with the line receives both command output and console errors, and the
// fixture's registered callback then gets neither.
TEST_F(ConsoleTest, RepliesGoToTheCallersCallback)
{
	CConsoleReplies Own;
	m_pConsole->ExecuteLine("echo mine; nosuch", 3, 2, CConsoleReplies::Callback, &Own);
	EXPECT_EQ(Own.m_Lines, Strings({"[Console]: mine", "[Console]: No such command: nosuch."}));
	EXPECT_TRUE(m_Replies.m_Lines.empty());
}

TEST_F(ConsoleTest, AccessLevels)
{
	Add("lvl0", "", CFGFLAG_SERVER, 0);
	Add("lvl1", "", CFGFLAG_SERVER, 1);
	Add("lvl2", "", CFGFLAG_SERVER, 2);
	Add("lvl3", "", CFGFLAG_SERVER, 3);
	// Level 100 is out of reach for every caller tried here and has its own refusal, which names
	// no levels and leaves no line under "server" in the log.
	Add("never", "", CFGFLAG_SERVER, 100);
	const char *apNames[] = {"lvl0", "lvl1", "lvl2", "lvl3", "never"};
	const int aLevels[] = {0, 1, 2, 3, 100};
	for(int Caller = 0; Caller <= 3; Caller++)
	{
		for(int c = 0; c < 5; c++)
		{
			SCOPED_TRACE(std::string(apNames[c]) + " from level " + std::to_string(Caller));
			CLogCapture::Clear();
			Strings Replies = Run(apNames[c], 7, Caller);
			// Equal levels are enough: a level 2 caller may run "lvl2" but is refused "lvl3".
			if(aLevels[c] <= Caller)
			{
				EXPECT_TRUE(Replies.empty());
				EXPECT_EQ(m_Calls.size(), 1u);
			}
			else if(aLevels[c] == 100)
			{
				EXPECT_EQ(Replies, Strings({"[Console]: You can't use this command: never"}));
				EXPECT_TRUE(m_Calls.empty());
				EXPECT_TRUE(CLogCapture::Messages("server").empty());
			}
			else
			{
				char aExpected[256];
				snprintf(aExpected, sizeof(aExpected), "[Console]: You have too low level to use command: %s. Your level: %d. Need level: %d", apNames[c], Caller, aLevels[c]);
				EXPECT_EQ(Replies, Strings({aExpected}));
				EXPECT_TRUE(m_Calls.empty());
				char aLog[256];
				snprintf(aLog, sizeof(aLog), "client tried rcon command ('%s') without permisson. ClientID=7 ", apNames[c]);
				EXPECT_TRUE(CLogCapture::Has("server", aLog));
			}
		}
	}
	// the next statement still runs after a refusal
	Run("lvl3; lvl0", 1, 0);
	EXPECT_EQ(m_Calls.size(), 1u);
}

// Stands in for the server's client slots; both callbacks below receive a pointer to it and index
// it by slot.
struct CClientTable
{
	bool m_aOnline[16];
	int m_aLevel[16];
};

// True when the caller may act on the victim. The comparison is strict, so clients of equal level
// can't target each other.
static bool TableCompare(int ClientLevel, int Victim, void *pUser)
{
	return ClientLevel > static_cast<CClientTable *>(pUser)->m_aLevel[Victim];
}

static bool TableOnline(int ClientID, void *pUser)
{
	return static_cast<CClientTable *>(pUser)->m_aOnline[ClientID];
}

// With neither callback registered there is no online or level test, so "all" calls the command
// once for each of the slots 0 to 15, in order.
TEST_F(ConsoleTest, VictimsWithoutServerCallbacksReachEverySlot)
{
	Add("kick", "v?r", CFGFLAG_SERVER, 2);
	Run("kick all");
	ASSERT_EQ(m_Calls.size(), 16u);
	for(int i = 0; i < 16; i++)
		EXPECT_EQ(m_Calls[i].m_Victim, i);
	// from the server itself "me" acts as "all"
	Run("kick me because");
	EXPECT_EQ(m_Calls.size(), 16u);
	EXPECT_EQ(m_Calls[15].m_Args, Strings({"because"}));
}

// Slots 1, 3, 5 and 8 are online, and the caller is client 5 at level 2. "kick all" reaches only 1
// and 8, because 3 and the caller's own slot have level 2 as well, and the skipped slots cause no
// replies. Naming one slot does report why it was refused, and naming oneself, as "5" or "me",
// bypasses the comparison. A quoted number is no victim, so neither test applies to it.
TEST_F(ConsoleTest, VictimDispatch)
{
	CClientTable Clients = {};
	Clients.m_aOnline[1] = Clients.m_aOnline[3] = Clients.m_aOnline[5] = Clients.m_aOnline[8] = true;
	Clients.m_aLevel[3] = 2; // an administrator
	Clients.m_aLevel[5] = 2; // the caller below, also an administrator
	m_pConsole->RegisterCompareClientsCallback(TableCompare, &Clients);
	m_pConsole->RegisterClientOnlineCallback(TableOnline, &Clients);
	Add("kick", "v?r", CFGFLAG_SERVER, 1);
	Add("plain", "?r", CFGFLAG_SERVER, 1);

	struct
	{
		const char *m_pLine;
		std::vector<int> m_Victims;
		Strings m_Replies;
	} aCases[] = {
		{"kick 1 reason", {1}, {}},
		{"kick 2", {}, {"[Console]: client is offline"}},
		{"kick 3", {}, {"[Console]: you can not use commands on players with the same or higher level than you"}},
		{"kick 5", {5}, {}}, // the caller's own slot
		{"kick me", {5}, {}},
		{"kick", {}, {"[Console]: Invalid arguments... Usage: kick v?r"}},
		{"kick all", {1, 8}, {}},
		{"kick \"3\"", {IConsole::VICTIM_NONE}, {}},
		{"plain 3", {IConsole::VICTIM_NONE}, {}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		EXPECT_EQ(Run(Case.m_pLine, 5, 2), Case.m_Replies);
		std::vector<int> Victims;
		for(const CCall &Call : m_Calls)
		{
			Victims.push_back(Call.m_Victim);
			EXPECT_EQ(Call.m_ClientID, 5);
		}
		EXPECT_EQ(Victims, Case.m_Victims);
	}

	// a caller that outranks everyone reaches itself through "all" only when the compare
	// callback allows it
	Run("kick all", 5, 3);
	// At level 3 the comparison passes for all four online slots, the caller's included.
	EXPECT_EQ(m_Calls.size(), 4u);
}

TEST_F(ConsoleTest, TestingCommandRules)
{
	Add("tele", "?r", CFGFLAG_SERVER | CFGFLAG_TEST, 1);
	const std::string Broadcast = g_Config.m_SvBroadcast;
	// With testing off on a registered server, as in the second row, the reply is the one about
	// disabled testing, so that check comes before the registration check.
	struct
	{
		int m_TestCmds;
		int m_Register;
		Strings m_Replies;
		const char *m_pLog;
	} aRefused[] = {
		{0, 0, {"[Console]: Testing commands are disabled ( currently sv_test_cmds 0 )"}, "client tried testing command ('tele') with testing commands off. ClientID=4"},
		{0, 1, {"[Console]: Testing commands are disabled ( currently sv_test_cmds 0 )"}, "client tried testing command ('tele') with testing commands off. ClientID=4"},
		{1, 1, {"[Console]: Testing commands are not allowed on registered servers"}, "client tried testing command ('tele') with registered server. ClientID=4"},
	};
	for(const auto &Case : aRefused)
	{
		SCOPED_TRACE(std::to_string(Case.m_TestCmds) + "/" + std::to_string(Case.m_Register));
		g_Config.m_SvTestCmds = Case.m_TestCmds;
		g_Config.m_SvRegister = Case.m_Register;
		CLogCapture::Clear();
		EXPECT_EQ(Run("tele", 4, 1), Case.m_Replies);
		EXPECT_TRUE(m_Calls.empty());
		EXPECT_TRUE(CLogCapture::Has("server", Case.m_pLog));
		EXPECT_FALSE(m_pConsole->m_HasCheated);
		EXPECT_EQ(Broadcast, g_Config.m_SvBroadcast);
	}

	// the level check comes first
	g_Config.m_SvTestCmds = 1;
	g_Config.m_SvRegister = 0;
	EXPECT_EQ(Run("tele", 4, 0), Strings({"[Console]: You have too low level to use command: tele. Your level: 0. Need level: 1"}));
	EXPECT_FALSE(m_pConsole->m_HasCheated);

	// The first permitted use marks the console as cheated, sets the broadcast and warns the
	// caller, and the command itself still runs.
	EXPECT_EQ(Run("tele", 4, 1), Strings({"[Cheated]: You have cheated, no records will be saved until server shutdown"}));
	EXPECT_EQ(m_Calls.size(), 1u);
	EXPECT_TRUE(m_pConsole->m_HasCheated);
	EXPECT_STREQ(g_Config.m_SvBroadcast, "Cheated: No records will be saved");

	// Emptied by hand to show that a second use neither writes the broadcast again nor repeats the
	// warning.
	g_Config.m_SvBroadcast[0] = 0;
	EXPECT_TRUE(Run("tele", 4, 1).empty());
	EXPECT_EQ(m_Calls.size(), 1u);
	EXPECT_STREQ(g_Config.m_SvBroadcast, "");

	// switching testing off again refuses, but the cheat stays
	g_Config.m_SvTestCmds = 0;
	Run("tele", 4, 1);
	EXPECT_TRUE(m_Calls.empty());
	EXPECT_TRUE(m_pConsole->m_HasCheated);
}

// A console starts out storing: commands with CFGFLAG_STORE are parsed and queued, while others
// run at once. StoreCommands(false, -1) ends that state and runs the queue in the order it was
// filled.
TEST_F(ConsoleTest, StoreFlaggedCommandsAreQueuedUntilStoringEnds)
{
	Add("ban", "s?r", CFGFLAG_SERVER | CFGFLAG_STORE, 2, true);
	Add("now", "", CFGFLAG_SERVER, 0);

	EXPECT_TRUE(Run("ban first spaced  reason; now").empty());
	ASSERT_EQ(m_Calls.size(), 1u);
	EXPECT_EQ(m_Calls[0].m_Name, "now");
	// parsing still happens before queueing
	EXPECT_EQ(Run("ban"), Strings({"[Console]: Invalid arguments... Usage: ban s?r"}));
	// queueing skips the level check: only configuration sources run while storing
	Run("ban second", 9, 0);
	EXPECT_TRUE(m_Calls.empty());
	// enough queued entries to need more than one heap chunk
	for(int i = 0; i < 40; i++)
		Run(("ban n" + std::to_string(i)).c_str());

	m_Calls.clear();
	m_Replies.Clear();
	CLogCapture::Clear();
	m_pConsole->StoreCommands(false, -1);
	// The lines "first" and "second" plus the 40 from the loop; the bare "ban" failed to parse and
	// was never queued.
	ASSERT_EQ(m_Calls.size(), 42u);
	EXPECT_EQ(m_Calls[0].m_Args, Strings({"first", "spaced  reason"}));
	EXPECT_EQ(m_Calls[1].m_Args, Strings({"second"}));
	EXPECT_EQ(m_Calls[41].m_Args, Strings({"n39"}));
	for(const CCall &Call : m_Calls)
	{
		// Queued commands run under the ID given to StoreCommands, not the one that sent them:
		// "ban second" came from client 9 and still arrives as -1.
		EXPECT_EQ(Call.m_ClientID, -1);
		EXPECT_EQ(Call.m_Victim, IConsole::VICTIM_NONE);
	}
	// replies of queued commands reach only the log
	EXPECT_TRUE(m_Replies.m_Lines.empty());
	EXPECT_EQ(CLogCapture::Messages("test").size(), 42u);

	// afterwards store-flagged commands run at once, with the usual checks
	Run("ban later");
	EXPECT_EQ(m_Calls.size(), 1u);
	EXPECT_EQ(Run("ban later", 2, 1), Strings({"[Console]: You have too low level to use command: ban. Your level: 1. Need level: 2"}));
	// Ending the storing state again finds an empty queue, so nothing is replayed a second time.
	m_pConsole->StoreCommands(false, -1);
	EXPECT_TRUE(m_Calls.empty());
}

// A line is valid only if each of its statements names a command of the console's mask and its
// arguments parse. Null and empty lines are invalid, though an empty part after a final semicolon
// is accepted.
TEST_F(ConsoleTest, LineIsValid)
{
	Add("two", "ss");
	struct
	{
		const char *m_pLine;
		bool m_Valid;
	} aCases[] = {
		{nullptr, false},
		{"", false},
		{"echo hi", true},
		{"two a b; echo x", true},
		{"two a; echo x", false},
		{"echo x; nosuch", false},
		{"echo \"open", false},
		{"cl_predict 1", false},
		{"sv_max_clients 4 # two", true},
		{"echo a;", true},
		// levels and testing rules are not judged
		{"sv_sql_pw x", false}, // not in this build
		{"sv_admin_pass x", true},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine ? Case.m_pLine : "(null)");
		EXPECT_EQ(m_pConsole->LineIsValid(Case.m_pLine), Case.m_Valid);
	}
	// Judging a line must not execute it, although "two a b" was accepted.
	EXPECT_TRUE(m_Calls.empty());
}

} // namespace
