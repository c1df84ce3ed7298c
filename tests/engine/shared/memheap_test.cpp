#include <base/system.h>
#include <engine/shared/memheap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(Heap, ChunkBoundaries)
{
	CHeap Heap;
	const int Before = mem_stats()->active_allocations;

	// The whole first chunk in one block.
	char *pWhole = (char *)Heap.Allocate(CHeap::CHUNK_SIZE);
	ASSERT_NE(pWhole, nullptr);
	memset(pWhole, 0x11, CHeap::CHUNK_SIZE);
	EXPECT_EQ(mem_stats()->active_allocations, Before);

	// The next block needs a new chunk.
	void *pNext = Heap.Allocate(1);
	ASSERT_NE(pNext, nullptr);
	EXPECT_EQ(mem_stats()->active_allocations, Before + 1);
	EXPECT_TRUE((char *)pNext < pWhole || (char *)pNext >= pWhole + CHeap::CHUNK_SIZE);

	// Too large for any chunk: null, and the extra empty chunk stays.
	EXPECT_EQ(Heap.Allocate(CHeap::CHUNK_SIZE + 1), nullptr);
	EXPECT_EQ(mem_stats()->active_allocations, Before + 2);
	EXPECT_EQ(Heap.Allocate(0xffffffffu), nullptr);

	// Reset gives everything back and keeps one empty chunk.
	Heap.Reset();
	EXPECT_EQ(mem_stats()->active_allocations, Before - 1 + 1);
	EXPECT_NE(Heap.Allocate(CHeap::CHUNK_SIZE), nullptr);
}

TEST(Heap, BlocksFollowEachOtherAlignedAndDoNotOverlap)
{
	CHeap Heap;
	char *pA = (char *)Heap.Allocate(10);
	char *pB = (char *)Heap.Allocate(20);
	char *pC = (char *)Heap.Allocate(8);
	ASSERT_TRUE(pA && pB && pC);
	// Packed in order; sizes are rounded up to pointer alignment.
	EXPECT_GE(pB, pA + 10);
	EXPECT_LT(pB, pA + 10 + (int)sizeof(void *));
	EXPECT_GE(pC, pB + 20);
	EXPECT_EQ((uintptr_t)pB % sizeof(void *), 0u);
	EXPECT_EQ((uintptr_t)pC % sizeof(void *), 0u);

	// Many small blocks across several chunks keep their contents.
	char *apBlocks[20000];
	for(int i = 0; i < 20000; i++)
	{
		apBlocks[i] = (char *)Heap.Allocate(13);
		ASSERT_NE(apBlocks[i], nullptr);
		memset(apBlocks[i], i & 0xff, 13);
	}
	for(int i = 0; i < 20000; i++)
	{
		for(int k = 0; k < 13; k++)
			ASSERT_EQ((unsigned char)apBlocks[i][k], (unsigned char)(i & 0xff));
	}
}

TEST(Heap, DestructionFreesEveryChunk)
{
	const int Before = mem_stats()->active_allocations;
	{
		CHeap Heap;
		for(int i = 0; i < 10; i++)
			Heap.Allocate(CHeap::CHUNK_SIZE);
		EXPECT_EQ(mem_stats()->active_allocations, Before + 10);
	}
	EXPECT_EQ(mem_stats()->active_allocations, Before);
}
