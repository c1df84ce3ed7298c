/* What the fleet reads from its servers: the tick_timing line as the server writes it, and the
 * CPU times of /proc. */
#include <fleet_figures.h>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

TEST(FleetFigures, ReadsTheServersTickTimingLine)
{
	CTickTiming::CFigures Written;
	Written.m_Seconds = 31.72;
	Written.m_Ticks = 1583;
	Written.m_LowestPerSecond = 48;
	Written.m_LatenessP50Us = 2751;
	Written.m_LatenessP99Us = 5049;
	Written.m_LatenessMaxUs = 125083;
	char aLine[256];
	CTickTiming::Format(Written, aLine, sizeof(aLine));

	for(const std::string &Line : {std::string(aLine), "[server]: " + std::string(aLine)})
	{
		SCOPED_TRACE(Line);
		CTickTiming::CFigures Read;
		ASSERT_TRUE(ParseTickTimingLine(Line, &Read));
		EXPECT_DOUBLE_EQ(Read.m_Seconds, 31.72);
		EXPECT_EQ(Read.m_Ticks, 1583);
		EXPECT_EQ(Read.m_LowestPerSecond, 48);
		EXPECT_EQ(Read.m_LatenessP50Us, 2751);
		EXPECT_EQ(Read.m_LatenessP99Us, 5049);
		EXPECT_EQ(Read.m_LatenessMaxUs, 125083);
	}

	Written.m_LowestPerSecond = -1;
	CTickTiming::Format(Written, aLine, sizeof(aLine));
	CTickTiming::CFigures Read;
	ASSERT_TRUE(ParseTickTimingLine(aLine, &Read)) << aLine;
	EXPECT_EQ(Read.m_LowestPerSecond, -1);
	EXPECT_EQ(Read.m_Ticks, 1583);

	EXPECT_FALSE(ParseTickTimingLine("tick timing: a new window starts", &Read));
	EXPECT_FALSE(ParseTickTimingLine("tick timing over 1.00 s: 50 ticks, lowest 50 in one second", &Read));
	EXPECT_FALSE(ParseTickTimingLine("status", &Read));
}

TEST(FleetFigures, ReadsCpuTimesFromProc)
{
	// the command name may hold blanks and parentheses; utime and stime are fields 14 and 15
	const std::string Stat = "4242 (game srv) (x)) S 1 4242 4242 0 -1 4194560 1 2 3 4 1234 567 0 0 20 0 2 0 100 1000 10";
	EXPECT_EQ(ParseStatCpuTicks(Stat), 1234 + 567);
	EXPECT_EQ(ParseStatCpuTicks("4242 (srv) S 1 2 3"), -1);
	EXPECT_EQ(ParseStatCpuTicks(""), -1);
	EXPECT_EQ(ParseSchedstatNs("190229086 68170 20\n"), 190229086);
	EXPECT_EQ(ParseSchedstatNs(""), -1);

	// this process: the main thread's time is part of the whole process's (within a clock
	// tick, the grain of /proc/<pid>/stat)
	const CProcessCpu Own = ReadProcessCpu(getpid());
	ASSERT_TRUE(Own.Valid());
	EXPECT_LE(Own.m_MainThreadUs, OwnCpuUs() + 1000000 / sysconf(_SC_CLK_TCK));
	EXPECT_FALSE(ReadProcessCpu(-5).Valid());
}
