/*
 * Checks the tracking allocator, with its counters, its guard behind each block and its list of
 * live blocks, and then the plain compare, copy, move and clear helpers. MemTest copies the
 * counters before each test and looks at differences, so blocks alive earlier do not disturb the
 * sums. The two tests that compare a whole dump do require that no block is alive at their start.
 * Damage reports travel through the log, where CLogCapture picks them up.
 */
#include <base/system.h>

#include <support/base_log_capture.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{

class MemTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { CLogCapture::Install(); }
	void SetUp() override
	{
		CLogCapture::Clear();
		// Stores the values and not the pointer, so later allocations cannot move the starting
		// point.
		m_Start = *mem_stats();
	}
	// Counter changes since the test began.
	int Allocated() const { return mem_stats()->allocated - m_Start.allocated; }
	int Active() const { return mem_stats()->active_allocations - m_Start.active_allocations; }
	int Total() const { return mem_stats()->total_allocations - m_Start.total_allocations; }

	MEMSTATS m_Start;
};


TEST_F(MemTest, CountersFollowAllocationsAndFrees)
{
	void *pA = mem_alloc(10, 1);
	void *pB = mem_alloc(20, 4);
	ASSERT_NE(pA, nullptr);
	ASSERT_NE(pB, nullptr);
	// Only the requested bytes count, 10 + 20; the allocator's own header and guard are left out.
	EXPECT_EQ(Allocated(), 30);
	EXPECT_EQ(Active(), 2);
	EXPECT_EQ(Total(), 2);

	mem_free(pA);
	EXPECT_EQ(Allocated(), 20);
	EXPECT_EQ(Active(), 1);
	EXPECT_EQ(Total(), 2);

	mem_free(nullptr);
	EXPECT_EQ(Allocated(), 20);
	EXPECT_EQ(Active(), 1);

	mem_free(pB);
	EXPECT_EQ(Allocated(), 0);
	EXPECT_EQ(Active(), 0);
	EXPECT_EQ(Total(), 2);
	EXPECT_TRUE(CLogCapture::Lines().empty());
}

TEST_F(MemTest, BlocksAreUsableAndIndependent)
{
	unsigned char *pA = (unsigned char *)mem_alloc(64, 8);
	// A block of size zero is a real list member with its own guard and has to be freed like the
	// others.
	unsigned char *pB = (unsigned char *)mem_alloc(0, 1);
	unsigned char *pC = (unsigned char *)mem_alloc(64, 8);
	memset(pA, 0xAA, 64);
	memset(pC, 0xCC, 64);
	EXPECT_EQ(mem_check_imp(), 1);
	for(int i = 0; i < 64; i++)
	{
		ASSERT_EQ(pA[i], 0xAA);
		ASSERT_EQ(pC[i], 0xCC);
	}
	// Freeing from the middle, the head and the tail must keep the list walkable.
	mem_free(pB);
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(pC);
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(pA);
	EXPECT_EQ(mem_check_imp(), 1);
	EXPECT_EQ(Active(), 0);
}

// The header keeps the size as a signed 32-bit number; a block of 2 GiB or more must still get
// its guard right after its last byte, not before the block.
TEST_F(MemTest, BlockAbove2GiBKeepsItsGuardBehindItsBytes)
{
	// One more than a signed 32-bit number can hold: read as int it is -2147483648, which would
	// place the guard before the block.
	const unsigned Size = 0x80000000u;
	unsigned char *pBlock = (unsigned char *)mem_alloc(Size, 1);
	if(!pBlock)
		GTEST_SKIP() << "the system cannot hand out 2 GiB here";
	pBlock[0] = 1;
	pBlock[Size - 1] = 2;
	EXPECT_EQ(mem_check_imp(), 1);
	// The counter may have turned negative, so the difference is taken in unsigned arithmetic,
	// which gives the exact size modulo 2^32.
	EXPECT_EQ((unsigned)mem_stats()->allocated - (unsigned)m_Start.allocated, Size);
	mem_free(pBlock);
	EXPECT_EQ(mem_stats()->allocated, m_Start.allocated);
	EXPECT_EQ(Active(), 0);
	EXPECT_TRUE(CLogCapture::Messages("mem").empty());
}

TEST_F(MemTest, OverwrittenGuardIsReportedAndBlockStillFreed)
{
	char *pBlock = (char *)mem_alloc(16, 1);
	void *pOther = mem_alloc(8, 1);
	pBlock[16] = 'X'; // one byte past the end

	char aExpected[64];
	snprintf(aExpected, sizeof(aExpected), "!! %p", (void *)pBlock);
	mem_free(pBlock);
	EXPECT_TRUE(CLogCapture::Has("mem", aExpected));
	EXPECT_EQ(CLogCapture::Messages("mem").size(), 1u);
	// The damaged block's 16 bytes are still taken off the count, which leaves the 8 of the other
	// block.
	EXPECT_EQ(Allocated(), 8);
	EXPECT_EQ(Active(), 1);
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(pOther);
	EXPECT_EQ(Active(), 0);
}

TEST_F(MemTest, CheckReportsFirstBrokenBlock)
{
	char *pBlock = (char *)mem_alloc_debug("src/game/thing.cpp", 77, 5, 1);
	// The newer block comes first in the list, so the check has to walk past an intact block to
	// reach the damaged one.
	void *pNewer = mem_alloc(3, 1);
	EXPECT_EQ(mem_check_imp(), 1);
	// Index 5 is the first guard byte behind a block of 5. Flipping the same bit twice restores
	// it, so the later free finds nothing to report.
	pBlock[5] ^= 0x01;
	EXPECT_EQ(mem_check_imp(), 0);
	EXPECT_TRUE(CLogCapture::Has("mem", "Memory check failed at src/game/thing.cpp(77): 5"));
	pBlock[5] ^= 0x01;
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(pNewer);
	mem_free(pBlock);
}

TEST_F(MemTest, DumpListsLiveBlocksNewestFirstAndClosesFile)
{
	ASSERT_EQ(mem_stats()->active_allocations, 0) << "another test leaked a block";
	void *pA = mem_alloc_debug("a.cpp", 1, 10, 1);
	void *pB = mem_alloc_debug("b.cpp", 22, 300, 1);
	void *pC = mem_alloc_debug("c.cpp", 333, 0, 1);
	// Freed before the dump so that the list has to close over a gap between two live blocks.
	mem_free(pB);

	CTempDir Dir;
	IOHANDLE File = io_open(Dir.Join("dump.txt").c_str(), IOFLAG_WRITE);
	ASSERT_NE(File, nullptr);
	mem_debug_dump(File); // closes File
	EXPECT_EQ(Dir.ReadText("dump.txt"), "c.cpp(333): 0\na.cpp(1): 10\n");

	mem_free(pA);
	mem_free(pC);
}

TEST_F(MemTest, DumpWithoutFileWritesMemoryTxtInWorkingDirectory)
{
	char aOld[1024];
	ASSERT_NE(getcwd(aOld, sizeof(aOld)), nullptr);
	CTempDir Dir;
	ASSERT_EQ(chdir(Dir.Path().c_str()), 0);

	ASSERT_EQ(mem_stats()->active_allocations, 0);
	mem_debug_dump(nullptr);
	EXPECT_EQ(Dir.ReadText("memory.txt"), "");

	void *pBlock = mem_alloc_debug("x.cpp", 9, 4, 1);
	mem_debug_dump(nullptr);
	// Holds one line only, so the second dump replaced the file of the first.
	EXPECT_EQ(Dir.ReadText("memory.txt"), "x.cpp(9): 4\n");
	mem_free(pBlock);

	ASSERT_EQ(chdir(aOld), 0);
}

TEST_F(MemTest, LockIsTrackedUnderPlatformSource)
{
	LOCK Lock = lock_create();
	ASSERT_NE(Lock, nullptr);
	EXPECT_EQ(Active(), 1);
	EXPECT_GE(Allocated(), 1);

	CTempDir Dir;
	// The dump closes the file, so its text is complete when ReadText opens it.
	mem_debug_dump(io_open(Dir.Join("dump.txt").c_str(), IOFLAG_WRITE));
	std::string Dump = Dir.ReadText("dump.txt");
	EXPECT_NE(Dump.find("base/system.cpp("), std::string::npos) << Dump;

	lock_destroy(Lock);
	EXPECT_EQ(Active(), 0);
}

TEST(MemPrimitives, CompareIsUnsignedBytewise)
{
	struct
	{
		const char *m_pA;
		const char *m_pB;
		int m_Size;
		int m_Expected;
	} aCases[] = {
		{"abc", "abc", 3, 0},
		{"abc", "abd", 3, -1},
		{"abd", "abc", 3, 1},
		{"abc", "xyz", 0, 0},
		{"ab\x01", "ab\xff", 3, -1}, // 0xff is large, not negative
		{"\x80", "\x7f", 1, 1},
		{"a\0b", "a\0c", 3, -1}, // NUL bytes are data
		{"abX", "abY", 2, 0},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(mem_comp(Case.m_pA, Case.m_pB, Case.m_Size), Case.m_Expected) << Case.m_pA << " vs " << Case.m_pB;
}

TEST(MemPrimitives, CopyMoveZero)
{
	char aBuf[16] = "0123456789";
	// Source and target overlap. Eight bytes from the start land at offset 2 and give 0101234567;
	// moving them back restores 01234567 and leaves the old 67 behind it.
	mem_move(aBuf + 2, aBuf, 8);
	EXPECT_STREQ(aBuf, "0101234567");
	mem_move(aBuf, aBuf + 2, 8);
	EXPECT_STREQ(aBuf, "0123456767");

	char aDst[8] = "xxxxxxx";
	mem_copy(aDst, "abc", 3);
	EXPECT_STREQ(aDst, "abcxxxx");
	mem_zero(aDst + 1, 2);
	// Compared by length because the zeroed bytes would end a string comparison after the first
	// character; the eighth byte is the terminator.
	EXPECT_EQ(mem_comp(aDst, "a\0\0xxxx", 8), 0);
}

} // namespace
