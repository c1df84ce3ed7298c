// Test labels: threads (lines logged from several threads at once)
#include <base/system.h>

#include <support/base_log_capture.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Captures logged lines in memory and starts each test with an empty capture. The set-up for the
// suite runs again for each suite built on this class, including LogFileTest and LogDeathTest.
class LogTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// Lines carry local time, so the zone is fixed at UTC to make them match stamps built with
		// gmtime_r; tzset makes the C library take up the new value.
		setenv("TZ", "UTC", 1);
		tzset();
		CLogCapture::Install();
	}
	void SetUp() override { CLogCapture::Clear(); }
};

// Builds the 17 characters between the brackets of a line, as in 26-12-26 00:00:00; with the
// brackets a stamp takes 19.
std::string StampAt(time_t Time)
{
	struct tm Info;
	gmtime_r(&Time, &Info);
	char aBuf[64];
	strftime(aBuf, sizeof(aBuf), "%y-%m-%d %H:%M:%S", &Info);
	return aBuf;
}

TEST_F(LogTest, LineHasTimeTagAndMessage)
{
	time_t Before = time(nullptr);
	dbg_msg("engine", "arch is %s", "little endian");
	time_t After = time(nullptr);

	std::vector<std::string> Lines = CLogCapture::Lines();
	ASSERT_EQ(Lines.size(), 1u);
	// The second may tick over between the call and the reads of the clock around it.
	bool Matched = false;
	for(time_t t = Before; t <= After; t++)
		Matched = Matched || Lines[0] == "[" + StampAt(t) + "][engine]: arch is little endian";
	EXPECT_TRUE(Matched) << Lines[0];
}

TEST_F(LogTest, TimeStampUsesLocalTime)
{
	// POSIX zone strings count west as positive, hence the minus sign for a zone ahead of UTC. The
	// expected stamp is therefore the UTC one for a moment 3 * 3600 seconds later.
	setenv("TZ", "UTC-3", 1); // three hours east of UTC
	tzset();
	time_t Before = time(nullptr);
	dbg_msg("t", "x");
	time_t After = time(nullptr);
	// Restored before the first assertion that could leave the test, because the zone is shared by
	// the whole process.
	setenv("TZ", "UTC", 1);
	tzset();

	std::vector<std::string> Lines = CLogCapture::Lines();
	ASSERT_EQ(Lines.size(), 1u);
	bool Matched = false;
	for(time_t t = Before; t <= After; t++)
		Matched = Matched || Lines[0] == "[" + StampAt(t + 3 * 3600) + "][t]: x";
	EXPECT_TRUE(Matched) << Lines[0];
}

TEST_F(LogTest, LongMessagesAreCutAt4095Characters)
{
	// The stamp takes 19 characters and "[t]: " five, so 24 come before the message. A message of
	// DBG_LINE_SIZE - 25 just fills the line, one character less leaves it one short, and anything
	// longer is cut.
	const int Prefix = (int)std::string("[00-00-00 00:00:00][t]: ").size();
	struct
	{
		int m_MessageLength;
		size_t m_LineLength;
	} aCases[] = {
		{DBG_LINE_SIZE - 1 - Prefix - 1, DBG_LINE_SIZE - 2},
		{DBG_LINE_SIZE - 1 - Prefix, DBG_LINE_SIZE - 1},
		{DBG_LINE_SIZE - Prefix, DBG_LINE_SIZE - 1},
		{10000, DBG_LINE_SIZE - 1},
	};
	for(const auto &Case : aCases)
	{
		CLogCapture::Clear();
		std::string Message(Case.m_MessageLength, 'x');
		Message[0] = 'A';
		dbg_msg("t", "%s", Message.c_str());
		std::vector<std::string> Lines = CLogCapture::Lines();
		ASSERT_EQ(Lines.size(), 1u);
		EXPECT_EQ(Lines[0].size(), Case.m_LineLength) << "message length " << Case.m_MessageLength;
		// Starts at index 18, the bracket that closes the stamp, and takes in the A that marks the
		// first message character; this shows that cutting happens at the end only.
		EXPECT_EQ(Lines[0].substr(Prefix - 6, 7), "][t]: A");
	}
}

TEST_F(LogTest, OverlongTagIsCutWithoutOverrun)
{
	// The tag alone is longer than a line, so the cut falls inside it and nothing of the message
	// remains.
	std::string Tag(5000, 'g');
	dbg_msg(Tag.c_str(), "message");
	std::vector<std::string> Lines = CLogCapture::Lines();
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Lines[0].size(), (size_t)DBG_LINE_SIZE - 1);
	EXPECT_EQ(Lines[0].find("message"), std::string::npos);
}

TEST_F(LogTest, ControlCharactersBecomeBlanksBeforeAnySink)
{
	// One control byte becomes one blank, so lengths do not change: "\x01\x1f" turns into two
	// blanks, and of an escape sequence the printable "[2J" stays.
	struct
	{
		const char *m_pMessage;
		const char *m_pLogged;
	} aCases[] = {
		// a line break must not start a line that looks like one of ours
		{"first\n[26-12-26 00:00:00][server]: forged line", "first [26-12-26 00:00:00][server]: forged line"},
		{"carriage\rreturn", "carriage return"},
		{"tab\tand bell\a", "tab and bell "},
		{"escape \x1b[2J and delete \x7f", "escape  [2J and delete  "},
		{"\x01\x1f", "  "},
		// bytes above 127 are UTF-8 and stay
		{"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
	};
	for(const auto &Case : aCases)
	{
		CLogCapture::Clear();
		dbg_msg("t", "%s", Case.m_pMessage);
		std::vector<std::string> Lines = CLogCapture::Lines();
		ASSERT_EQ(Lines.size(), 1u);
		EXPECT_EQ(CLogCapture::Messages("t"), std::vector<std::string>{Case.m_pLogged});
		EXPECT_EQ(Lines[0].find('\n'), std::string::npos);
	}

	// the tag is cleaned as well
	CLogCapture::Clear();
	dbg_msg("a\nb", "x");
	EXPECT_EQ(CLogCapture::Messages("a b"), std::vector<std::string>{"x"});
}

TEST_F(LogTest, MessageBoxOnlyLogs)
{
	gui_messagebox("Title", "the message");
	EXPECT_EQ(CLogCapture::Messages("gui/msgbox"), (std::vector<std::string>{"Title: the message"}));
}

// Written without a lock. That holds because the tag filter lets through only lines with the tag
// "order", which the test below logs from its own thread.
std::vector<int> g_SinkOrder;
// Only lines of their own tag count: the sinks stay registered while other tests log from threads.
bool IsOrderLine(const char *pLine) { return std::string(pLine).find("][order]: ") != std::string::npos; }
void SinkA(const char *pLine)
{
	if(IsOrderLine(pLine))
		g_SinkOrder.push_back(1);
}
void SinkB(const char *pLine)
{
	if(IsOrderLine(pLine))
		g_SinkOrder.push_back(2);
}

TEST_F(LogTest, SinksRunInRegistrationOrder)
{
	// Keeps a repeated run in the same process from adding the pair again; a single line would
	// then record 1, 2, 1, 2.
	static bool s_Registered = false;
	if(!s_Registered)
	{
		s_Registered = true;
		dbg_logger(SinkA);
		dbg_logger(SinkB);
	}
	g_SinkOrder.clear();
	dbg_msg("order", "one");
	dbg_msg("order", "two");
	// A line passes through both sinks before the next line starts, so the result is not 1, 1, 2,
	// 2.
	EXPECT_EQ(g_SinkOrder, (std::vector<int>{1, 2, 1, 2}));
}

// Runs Steps in a child whose standard output goes to a file and returns what it wrote.
template<class F>
std::string ChildStdout(F Steps)
{
	CTempDir Dir;
	const std::string Path = Dir.Join("stdout.txt");
	// Text still buffered here would be copied into the child by fork and written a second time
	// when freopen closes the old stream.
	fflush(stdout);
	pid_t Pid = fork();
	if(Pid == 0)
	{
		if(!freopen(Path.c_str(), "w", stdout))
			_exit(2);
		Steps();
		// No flush on the way out: the sink must have flushed by itself.
		_exit(0);
	}
	int Status = 0;
	// The child must have ended before its file is read, or lines could be missing.
	waitpid(Pid, &Status, 0);
	return Dir.ReadText("stdout.txt");
}

TEST_F(LogTest, StdoutSinkWritesLineAndNewline)
{
	std::string Text = ChildStdout([] {
		dbg_logger_stdout();
		dbg_msg("tag", "hello %d", 7);
		dbg_msg("tag", "bye");
	});
	// Two stamps of 19 characters plus 15 and 11 for the rest make 64. The first message part thus
	// starts at offset 19, and the second is the last 11 characters.
	ASSERT_EQ(Text.size(), 2 * std::string("[00-00-00 00:00:00]").size() + std::string("[tag]: hello 7\n[tag]: bye\n").size()) << Text;
	EXPECT_EQ(Text.substr(19, 15), "[tag]: hello 7\n");
	EXPECT_EQ(Text.substr(Text.size() - 11), "[tag]: bye\n");
}

TEST_F(LogTest, DebuggerSinkWritesNothing)
{
	std::string Text = ChildStdout([] {
		dbg_logger_debugger();
		dbg_msg("tag", "hidden");
	});
	EXPECT_EQ(Text, "");
}

class LogFileTest : public LogTest
{
protected:
	CTempDir m_Dir;

	// Hides the base version, so it has to call it; otherwise lines from an earlier test would
	// stay in the capture.
	void SetUp() override
	{
		LogTest::SetUp();
		ASSERT_TRUE(m_Dir.Valid());
	}
};

// Both cases run in children: a file sink registered here would stay for the other tests.
TEST_F(LogFileTest, FileSinkTruncatesAndWritesEachLineFlushed)
{
	std::string Path = m_Dir.Join("log.txt");
	// The old text is there to show that the sink starts an empty file: appending would make the
	// size differ from the 61 characters expected below.
	FILE *pOld = fopen(Path.c_str(), "wb");
	ASSERT_NE(pOld, nullptr);
	fputs("old content that must go\n", pOld);
	fclose(pOld);

	ChildStdout([&] {
		dbg_logger_file(Path.c_str());
		dbg_msg("a", "first");
		dbg_msg("b", "second");
	});
	std::string Text = m_Dir.ReadText("log.txt");
	ASSERT_EQ(Text.size(), 2 * 19 + std::string("[a]: first\n[b]: second\n").size()) << Text;
	EXPECT_EQ(Text.substr(19, 11), "[a]: first\n");
	EXPECT_EQ(Text.substr(Text.size() - 12), "[b]: second\n");
}

TEST_F(LogFileTest, UnopenableFileIsReportedAndAddsNoSink)
{
	std::string Path = m_Dir.Join("missing/log.txt");
	std::string Text = ChildStdout([&] {
		// Must come before the file sink, because the failure to open the file is itself reported
		// through the sinks registered so far.
		dbg_logger_stdout();
		dbg_logger_file(Path.c_str());
		dbg_msg("t", "still logging");
	});
	EXPECT_NE(Text.find("[dbg/logger]: failed to open '" + Path + "' for logging\n"), std::string::npos) << Text;
	EXPECT_NE(Text.find("[t]: still logging\n"), std::string::npos) << Text;
	EXPECT_FALSE(m_Dir.Exists("missing"));
}

// Death tests match against the child's standard error, so log lines have to be sent there to be
// seen.
void StderrSink(const char *pLine)
{
	fputs(pLine, stderr);
	fputs("\n", stderr);
}

using LogDeathTest = LogTest;

TEST_F(LogDeathTest, FailedAssertionLogsAndStops)
{
	// This style starts the test program anew for the child instead of going on in a forked copy,
	// which matters once other threads may exist. Sinks added inside the statement exist only in
	// that child.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			dbg_assert_imp("src/game/x.cpp", 42, 0, "too many items");
		},
		"\\]\\[assert\\]: src/game/x\\.cpp\\(42\\): too many items");
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			dbg_assert(1 == 2, "macro form");
		},
		"\\[assert\\]: .*system_log_test\\.cpp\\([0-9]+\\): macro form");
}

TEST_F(LogDeathTest, PassingAssertionDoesNothing)
{
	dbg_assert_imp("f", 1, 1, "never");
	dbg_assert(true, "never");
	EXPECT_TRUE(CLogCapture::Lines().empty());
}

TEST_F(LogDeathTest, BreakStopsWithoutMessage)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The pattern accepts only empty output, and since StderrSink is registered, a logged line
	// would break the match.
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			dbg_break();
		},
		"^$");
}

void NoopSink(const char *) {}

TEST_F(LogDeathTest, SinkTableOverflowIsIgnored)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The loop fills the table and goes beyond it, so StderrSink comes too late for a slot. Its
	// line must therefore be absent, leaving "survived" as the whole output; that word also proves
	// the surplus calls returned.
	EXPECT_EXIT(
		{
			for(int i = 0; i < 3 * DBG_MAX_LOGGERS; i++)
				dbg_logger(NoopSink);
			dbg_logger(StderrSink);
			dbg_msg("t", "after overflow");
			fputs("survived", stderr);
			fflush(stderr);
			_exit(0);
		},
		::testing::ExitedWithCode(0), "^survived$");
}

struct CThreadLogJob
{
	int m_Id;
};

// The 64 dots at the end make a torn or mixed line visible, since the reader checks their exact
// number.
void LogManyLines(void *pUser)
{
	CThreadLogJob *pJob = (CThreadLogJob *)pUser;
	for(int i = 0; i < 300; i++)
		dbg_msg("thread", "worker %d line %d %s", pJob->m_Id, i, "................................................................");
}

TEST_F(LogTest, ConcurrentLinesStayWhole)
{
	CThreadLogJob aJobs[4];
	void *apThreads[4];
	for(int i = 0; i < 4; i++)
	{
		aJobs[i].m_Id = i;
		// Threads get pointers into aJobs, so the array has to outlive them; the waits below see
		// to that.
		apThreads[i] = thread_create(LogManyLines, &aJobs[i]);
		ASSERT_NE(apThreads[i], nullptr);
	}
	for(void *pThread : apThreads)
		thread_wait(pThread);

	std::vector<std::string> Messages = CLogCapture::Messages("thread");
	ASSERT_EQ(Messages.size(), 4u * 300u);
	int aNext[4] = {0, 0, 0, 0};
	for(const std::string &m : Messages)
	{
		int Id = -1, Line = -1;
		char aDots[128] = {0};
		// The width 127 leaves room for the terminator in aDots. A line that lost its number or
		// its tail gives fewer than three fields.
		ASSERT_EQ(sscanf(m.c_str(), "worker %d line %d %127s", &Id, &Line, aDots), 3) << m;
		ASSERT_TRUE(Id >= 0 && Id < 4) << m;
		// Each worker's lines arrive whole and in its own order.
		EXPECT_EQ(Line, aNext[Id]++) << m;
		EXPECT_EQ(std::string(aDots), std::string(64, '.')) << m;
	}
}

} // namespace
