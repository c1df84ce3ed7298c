/*
 * Checks how memory use is read and judged: the resident size is parsed from process status text,
 * allocator dumps are summed per call site, and a watch decides from samples of both whether
 * memory grew. The watch takes its warm-up time in seconds, then timed samples, and gives one
 * reason for each figure that grew beyond its limit. The helpers below build such a watch from a
 * function of the second, so a test only has to describe the shape of the curve.
 */
#include <memory_watch.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{

TEST(MemoryWatchTest, ReadsTheResidentSizeOfAProcess)
{
	EXPECT_EQ(ParseRssKb("Name:\tgamesrv\nVmPeak:\t  20000 kB\nVmRSS:\t   12512 kB\nThreads:\t2\n"), 12512);
	// A zombie has no VmRSS line, and -1 keeps that apart from a real size.
	EXPECT_EQ(ParseRssKb("Name:\tgamesrv\nState:\tZ (zombie)\n"), -1);
	EXPECT_GT(ReadRssKb(getpid()), 0);
}

TEST(MemoryWatchTest, SumsTheAllocatorDumpBySite)
{
	const CAllocatorDump Dump = ParseAllocatorDump(
		"src/engine/shared/snapshot.cpp(472): 1200\n"
		"src/engine/shared/snapshot.cpp(472): 800\n"
		"src/game/server/entity(59): 96\n"
		"src/odd (name).cpp(7): 4\n");
	EXPECT_TRUE(Dump.m_Valid);
	EXPECT_EQ(Dump.m_Blocks, 4);
	// 1200 + 800 + 96 + 4. The two lines with the same site are merged into one entry but still
	// count as two blocks.
	EXPECT_EQ(Dump.m_Bytes, 2100);
	ASSERT_EQ(Dump.m_Sites.count("src/engine/shared/snapshot.cpp(472)"), 1u);
	EXPECT_EQ(Dump.m_Sites.at("src/engine/shared/snapshot.cpp(472)").m_Blocks, 2);
	EXPECT_EQ(Dump.m_Sites.at("src/engine/shared/snapshot.cpp(472)").m_Bytes, 2000);
	EXPECT_EQ(Dump.m_Sites.count("src/odd (name).cpp(7)"), 1u);

	// An empty dump means no blocks are held, which is valid; one line that does not parse makes
	// the whole dump invalid.
	EXPECT_TRUE(ParseAllocatorDump("").m_Valid);
	EXPECT_FALSE(ParseAllocatorDump("src/a.cpp(1): 12\ngarbage\n").m_Valid);
	EXPECT_FALSE(ParseAllocatorDump("src/a.cpp(1): 12x\n").m_Valid);
}

TEST(MemoryWatchTest, ListsTheSitesThatChanged)
{
	const CAllocatorDump From = ParseAllocatorDump("a.cpp(1): 10\nb.cpp(2): 20\nc.cpp(3): 5\n");
	const CAllocatorDump To = ParseAllocatorDump("a.cpp(1): 10\nb.cpp(2): 20\nb.cpp(2): 20\nd.cpp(4): 100\n");
	const std::vector<std::string> vLines = AllocatorSiteChanges(From, To, 10);
	// a.cpp is unchanged and left out. b.cpp goes from one block to two, d.cpp is new and c.cpp is
	// gone, which gives negative numbers. The last argument caps the number of lines.
	ASSERT_EQ(vLines.size(), 3u);
	EXPECT_EQ(vLines[0], "d.cpp(4): +1 blocks, +100 bytes");
	EXPECT_EQ(vLines[1], "b.cpp(2): +1 blocks, +20 bytes");
	EXPECT_EQ(vLines[2], "c.cpp(3): -1 blocks, -5 bytes");
	EXPECT_EQ(AllocatorSiteChanges(From, To, 1).size(), 1u);
}

CAllocatorDump DumpOf(long Bytes, long Blocks)
{
	CAllocatorDump Dump;
	Dump.m_Valid = true;
	Dump.m_Bytes = Bytes;
	Dump.m_Blocks = Blocks;
	return Dump;
}

// 100 s with a warm-up of 10 s: one sample a second, the values given per second.
template<class F>
CMemoryWatch WatchOf(F Value)
{
	CMemoryWatch Watch(10);
	for(int Second = 0; Second <= 100; Second++)
	{
		const long v = Value(Second);
		Watch.AddRss(Second, 10000 + v);
		Watch.AddDump(Second, DumpOf(1000000 + v * 100, 1500 + v / 100));
	}
	return Watch;
}

TEST(MemoryWatchTest, UpsAndDownsAreNoGrowth)
{
	// what the server holds for a moment swings widely, but around the same level; the
	// warm-up itself rises steeply and does not count
	CMemoryWatch Watch = WatchOf([](int Second) { return Second < 10 ? Second * 1000L : (Second % 7) * 500L; });
	EXPECT_TRUE(Watch.Growth(CMemoryWatch::CLimits()).empty());
	const CMemoryWatch::CFigures Figures = Watch.Figures();
	EXPECT_TRUE(Figures.m_RssKb.m_Valid);
	// The highest value after the warm-up is 10000 + 6 * 500; the 19000 reached at second 9 is
	// left out. The first size and the number of dumps do include the warm-up.
	EXPECT_EQ(Figures.m_RssKb.m_Peak, 13000);
	EXPECT_EQ(Figures.m_RssFirstKb, 10000);
	EXPECT_EQ(Figures.m_NumDumps, 101);
}

TEST(MemoryWatchTest, ASteadyRiseIsGrowth)
{
	CMemoryWatch Watch = WatchOf([](int Second) { return Second * 100L; });
	// the medians of the first third (10..40 s) and the last (70..100 s) lie 60 s apart
	const std::vector<std::string> vReasons = Watch.Growth(CMemoryWatch::CLimits());
	ASSERT_EQ(vReasons.size(), 3u);
	EXPECT_NE(vReasons[0].find("resident size"), std::string::npos) << vReasons[0];
	EXPECT_NE(vReasons[1].find("allocator bytes"), std::string::npos) << vReasons[1];
	EXPECT_NE(vReasons[2].find("allocator blocks"), std::string::npos) << vReasons[2];
	// The medians fall at 25 s and 85 s, so the resident size grows by 8500 - 2500 = 6000. Bytes
	// grow 100 times as much, blocks a hundredth.
	EXPECT_EQ(Watch.Figures().m_RssKb.Growth(), 6000);
	EXPECT_EQ(Watch.Figures().m_AllocatorBytes.Growth(), 600000);
	EXPECT_EQ(Watch.Figures().m_AllocatorBlocks.Growth(), 60);

	// Limits equal to the growth give no reason: only growth above a limit counts.
	CMemoryWatch::CLimits Wide;
	Wide.m_RssKb = 6000;
	Wide.m_AllocatorBytes = 600000;
	Wide.m_AllocatorBlocks = 60;
	EXPECT_TRUE(Watch.Growth(Wide).empty());
}

TEST(MemoryWatchTest, NoSamplesAfterTheWarmupIsAFailure)
{
	CMemoryWatch Watch(10);
	Watch.AddRss(1, 10000);
	Watch.AddDump(1, DumpOf(1000, 10));
	// The samples at 1 s lie inside the warm-up, so none of the three figures can be judged, and
	// each is reported rather than passed.
	EXPECT_EQ(Watch.Growth(CMemoryWatch::CLimits()).size(), 3u);

	CMemoryWatch Broken(0);
	Broken.AddRss(0, 1);
	Broken.AddRss(10, 1);
	Broken.AddDump(0, DumpOf(1, 1));
	Broken.AddDump(10, ParseAllocatorDump("nonsense\n"));
	const std::vector<std::string> vReasons = Broken.Growth(CMemoryWatch::CLimits());
	ASSERT_FALSE(vReasons.empty());
	EXPECT_NE(vReasons.back().find("did not parse"), std::string::npos);
}

} // namespace
