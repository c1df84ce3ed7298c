/*
 * Tests the growable array, its sorted variant, the ranges they hand out and the search and sort
 * functions working on those ranges. Most checks follow one path: fill a container, pass the range
 * from all() to insert, a search or sort_bubble, then compare keys and tags with a written-out
 * list. Ranges point into the container's storage, so a range or pointer must be taken after the
 * last add that can grow it. Two static counters, for comparisons and live instances, are shared
 * between tests, so a measurement needs a known starting value. The death tests at the end check
 * the failing preconditions in a child process.
 */
#include <base/tl/algorithm.h>
#include <base/tl/array.h>
#include <base/tl/range.h>
#include <base/tl/sorted_array.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace
{

// Sorted by key only; the tag tells equal keys apart.
struct CItem
{
	int m_Key = 0;
	int m_Tag = 0;

	// Shared by all instances and raised by operator< alone; a test sets it to 0 right before the
	// call it measures, because filling a sorted_array counts too.
	static int ms_Comparisons;

	bool operator<(const CItem &Other) const
	{
		ms_Comparisons++;
		return m_Key < Other.m_Key;
	}
	// Ignores the tag, in step with operator<, and leaves the counter alone, so equality checks do
	// not show up in measured comparisons.
	bool operator==(const CItem &Other) const { return m_Key == Other.m_Key; }
};
int CItem::ms_Comparisons = 0;

CItem Item(int Key, int Tag = 0)
{
	CItem Result;
	Result.m_Key = Key;
	Result.m_Tag = Tag;
	return Result;
}

// Reads through size() and operator[], so it serves both array and sorted_array.
template<class A>
std::vector<int> Keys(A &Array)
{
	std::vector<int> Result;
	for(int i = 0; i < Array.size(); i++)
		Result.push_back(Array[i].m_Key);
	return Result;
}

template<class A>
std::vector<int> Tags(A &Array)
{
	std::vector<int> Result;
	for(int i = 0; i < Array.size(); i++)
		Result.push_back(Array[i].m_Tag);
	return Result;
}

// Counts live instances to show the storage is released.
struct CTracked
{
	// Both constructors raise it and the destructor lowers it, so it counts every built slot of an
	// array, used or not.
	static int ms_Live;
	int m_Value = 0;
	CTracked() { ms_Live++; }
	CTracked(const CTracked &Other) :
		m_Value(Other.m_Value) { ms_Live++; }
	// Assigning into an existing slot neither builds nor destroys an instance, so the count must
	// stay as it is.
	CTracked &operator=(const CTracked &Other) = default;
	~CTracked() { ms_Live--; }
};
int CTracked::ms_Live = 0;

TEST(Array, NewArrayHoldsOneSlot)
{
	array<int> Array;
	EXPECT_EQ(Array.size(), 0);
	EXPECT_EQ(Array.capacity(), 1);
	EXPECT_TRUE(Array.all().empty());
}

TEST(Array, CapacityGrowsByHalfAgain)
{
	array<int> Array;
	std::vector<int> Capacities = {Array.capacity()};
	for(int i = 0; i < 63; i++)
	{
		Array.add(i);
		if(Array.capacity() != Capacities.back())
			Capacities.push_back(Array.capacity());
		ASSERT_EQ(Array.size(), i + 1);
	}
	// Each step adds half the capacity, rounded down, but at least one: 1 becomes 2, 9 becomes 9 +
	// 4 = 13, 42 becomes 42 + 21 = 63.
	EXPECT_EQ(Capacities, (std::vector<int>{1, 2, 3, 4, 6, 9, 13, 19, 28, 42, 63}));
	for(int i = 0; i < 63; i++)
		ASSERT_EQ(Array[i], i);
}

TEST(Array, AllocKeepsOrDropsElements)
{
	array<int> Array;
	for(int i = 0; i < 5; i++)
		Array.add(i * 10);
	// Shrinking below the size cuts the tail: of 0, 10, 20, 30, 40 the first three stay.
	Array.alloc(3);
	EXPECT_EQ(Array.capacity(), 3);
	EXPECT_EQ(Array.size(), 3);
	EXPECT_EQ(Array[2], 20);

	Array.alloc(20);
	EXPECT_EQ(Array.capacity(), 20);
	EXPECT_EQ(Array.size(), 3);
	// Goes into a slot that alloc reserved, so the capacity does not move.
	Array.add(99);
	EXPECT_EQ(Array.capacity(), 20);
	EXPECT_EQ(Array[3], 99);

	// Growth after a manual alloc continues from the capacity it set.
	Array.alloc(4);
	// The four slots are full with 0, 10, 20 and 99, so this add grows the array to 4 + 2 = 6.
	Array.add(5);
	EXPECT_EQ(Array.capacity(), 6);
}

TEST(Array, InsertAtRangeFront)
{
	array<CItem> Array;
	Array.add(Item(1));
	Array.add(Item(2));
	Array.add(Item(3));

	// Insert places the item before the range's front, here index 1, and returns that index. Three
	// adds leave the capacity of 3 full, so the insert moves the storage and this range must not
	// be used afterwards.
	plain_range<CItem> Range = Array.all();
	Range.pop_front();
	EXPECT_EQ(Array.insert(Item(7), Range), 1);
	EXPECT_EQ(Keys(Array), (std::vector<int>{1, 7, 2, 3}));

	EXPECT_EQ(Array.insert(Item(8), Array.all()), 0);
	EXPECT_EQ(Keys(Array), (std::vector<int>{8, 1, 7, 2, 3}));

	EXPECT_EQ(Array.insert(Item(9), plain_range<CItem>()), 5); // empty range appends
	EXPECT_EQ(Keys(Array), (std::vector<int>{8, 1, 7, 2, 3, 9}));

	plain_range<CItem> Last = Array.all();
	// Leaves a range over the last element, 9 at index 5; the new item takes that index and 9
	// moves to 6.
	while(Last.size() > 1)
		Last.pop_front();
	EXPECT_EQ(Array.insert(Item(4), Last), 5);
	EXPECT_EQ(Keys(Array), (std::vector<int>{8, 1, 7, 2, 3, 4, 9}));
}

TEST(Array, ClearStartsOver)
{
	array<int> Array;
	for(int i = 0; i < 10; i++)
		Array.add(i);
	Array.clear();
	EXPECT_EQ(Array.size(), 0);
	EXPECT_EQ(Array.capacity(), 1);
	Array.add(5);
	Array.add(6);
	EXPECT_EQ(Array.capacity(), 2);
	EXPECT_EQ(Array[0], 5);
	EXPECT_EQ(Array[1], 6);
}

TEST(Array, CopiesAreIndependent)
{
	array<int> Array;
	for(int i = 0; i < 7; i++)
		Array.add(i);
	array<int> Copy(Array);
	Copy[0] = 100;
	Copy.add(7);
	EXPECT_EQ(Array[0], 0);
	EXPECT_EQ(Array.size(), 7);
	EXPECT_EQ(Copy.size(), 8);

	array<int> Assigned;
	// Gives the target an element of its own, so the assignment has to replace contents and not
	// merely fill an empty array.
	Assigned.add(42);
	Assigned = Array;
	EXPECT_EQ(Assigned.size(), 7);
	EXPECT_EQ(Assigned[6], 6);
	// Through a reference, so that the compiler does not take the self-assignment for a slip.
	const array<int> &Self = Assigned;
	Assigned = Self;
	EXPECT_EQ(Assigned.size(), 7);
}

TEST(Array, StorageIsReleased)
{
	ASSERT_EQ(CTracked::ms_Live, 0);
	{
		array<CTracked> Array;
		EXPECT_EQ(CTracked::ms_Live, 1); // the first slot is built up front
		// Stays alive through the whole block and accounts for the extra one in the counts below.
		CTracked Value;
		for(int i = 0; i < 10; i++)
		{
			Value.m_Value = i;
			Array.add(Value);
			// Old storage goes when it grows: only the current slots and Value are alive.
			ASSERT_EQ(CTracked::ms_Live, Array.capacity() + 1);
		}
		EXPECT_EQ(Array[9].m_Value, 9);
		Array.clear();
		EXPECT_EQ(CTracked::ms_Live, 2);
	}
	EXPECT_EQ(CTracked::ms_Live, 0);
}

// An element of the array itself handed back to add or insert: growing frees the storage it
// lives in and moving the others up overwrites it, so it must be copied first.
TEST(Array, AddAndInsertOfOwnElement)
{
	struct
	{
		int m_Count; // elements before the call; 3 leaves the capacity full, 2 leaves a free slot
		bool m_Insert;
		int m_Source;
		std::vector<int> m_Expected;
	} aCases[] = {
		{3, false, 0, {10, 11, 12, 10}},
		{3, false, 2, {10, 11, 12, 12}},
		{2, false, 1, {10, 11, 11}},
		{3, true, 2, {12, 10, 11, 12}},
		{2, true, 1, {11, 10, 11}},
		{3, true, 0, {10, 10, 11, 12}},
	};
	for(const auto &Case : aCases)
	{
		array<CItem> Array;
		// Two plain adds would end at capacity 2, already full; reserving 3 leaves the free slot
		// that makes the call shift elements without growing. Three adds reach capacity 3 by
		// themselves.
		if(Case.m_Count == 2)
			Array.alloc(3);
		for(int i = 0; i < Case.m_Count; i++)
			Array.add(Item(10 + i));
		ASSERT_EQ(Array.capacity(), 3);
		// The range is the whole array, so the copy lands at index 0. With 10, 11 and source 1,
		// moving up first would leave 10 in slot 1, and reading the source then would give 10, 10,
		// 11 instead of 11, 10, 11.
		if(Case.m_Insert)
			Array.insert(Array[Case.m_Source], Array.all());
		else
			Array.add(Array[Case.m_Source]);
		EXPECT_EQ(Keys(Array), Case.m_Expected) << (Case.m_Insert ? "insert " : "add ") << Case.m_Source << " of " << Case.m_Count;
	}
}

TEST(SortedArray, FirstAndSecondElement)
{
	sorted_array<CItem> Array;
	Array.add(Item(5));
	EXPECT_EQ(Array.size(), 1);
	EXPECT_EQ(Array.capacity(), 1);
	EXPECT_EQ(Array[0].m_Key, 5);
	Array.add(Item(3));
	EXPECT_EQ(Array.capacity(), 2);
	EXPECT_EQ(Keys(Array), (std::vector<int>{3, 5}));
}

TEST(SortedArray, PlacementOfNewElements)
{
	sorted_array<CItem> Array;
	Array.add(Item(5, 1));
	Array.add(Item(5, 2)); // equal: in front of the existing one
	Array.add(Item(9, 3)); // greatest: appended
	Array.add(Item(1, 4)); // least: first
	Array.add(Item(5, 5));
	Array.add(Item(7, 6));
	EXPECT_EQ(Keys(Array), (std::vector<int>{1, 5, 5, 5, 7, 9}));
	// The three fives carry tags 5, 2, 1, the reverse of the order they were added in.
	EXPECT_EQ(Tags(Array), (std::vector<int>{4, 5, 2, 1, 6, 3}));
}

TEST(SortedArray, ManyAddsStaySorted)
{
	sorted_array<CItem> Array;
	unsigned Seed = 12345;
	std::vector<int> Added;
	for(int i = 0; i < 300; i++)
	{
		// The fixed seed and the wrapping unsigned arithmetic give the same keys on every run.
		Seed = Seed * 1103515245u + 12345u;
		// Keys lie in 0 to 49, so 300 adds are bound to produce many equal ones.
		int Key = (int)((Seed >> 16) % 50);
		Added.push_back(Key);
		Array.add(Item(Key, i));
	}
	ASSERT_EQ(Array.size(), 300);
	for(int i = 1; i < Array.size(); i++)
	{
		ASSERT_LE(Array[i - 1].m_Key, Array[i].m_Key);
		// Among equal keys the newest comes first.
		if(Array[i - 1].m_Key == Array[i].m_Key)
		{
			ASSERT_GT(Array[i - 1].m_Tag, Array[i].m_Tag);
		}
	}
}

TEST(Range, Basics)
{
	plain_range<int> Empty;
	EXPECT_TRUE(Empty.empty());
	EXPECT_EQ(Empty.size(), 0u);

	int aValues[] = {1, 2, 3, 4};
	plain_range<int> Range(aValues, aValues + 4);
	EXPECT_FALSE(Range.empty());
	EXPECT_EQ(Range.size(), 4u);
	EXPECT_EQ(Range.front(), 1);
	EXPECT_EQ(Range.back(), 4);
	EXPECT_EQ(Range.index(2), 3);
	Range.pop_front();
	Range.pop_back();
	EXPECT_EQ(Range.size(), 2u);
	EXPECT_EQ(Range.front(), 2);
	EXPECT_EQ(Range.back(), 3);
	// Index counts from the current front, which is aValues[1] after the pop, and writes through
	// to the underlying array.
	Range.index(0) = 20;
	EXPECT_EQ(aValues[1], 20);
	Range.pop_front();
	Range.pop_front();
	EXPECT_TRUE(Range.empty());
}

TEST(Algorithm, PartitionBinary)
{
	sorted_array<CItem> Array;
	for(int Key : {1, 3, 3, 5, 9})
		Array.add(Item(Key));
	// Taken after the last add, since growth would move the elements; subtracting it from a
	// result's address gives the index.
	CItem *pBase = &Array.all().front();

	struct
	{
		int m_Value;
		int m_Index; // -1: empty result
	} aCases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 4}, {9, 4}, {10, -1}};
	for(const auto &Case : aCases)
	{
		// The result is one element, the first that is not less than the value: among 1, 3, 3, 5,
		// 9 the value 4 gives index 3, the 5. A value above the last element gives an empty range.
		plain_range_sorted<CItem> Result = partition_binary(Array.all(), Item(Case.m_Value));
		if(Case.m_Index < 0)
		{
			EXPECT_TRUE(Result.empty()) << Case.m_Value;
			continue;
		}
		ASSERT_EQ(Result.size(), 1u) << Case.m_Value;
		EXPECT_EQ(&Result.front() - pBase, Case.m_Index) << Case.m_Value;
	}

	sorted_array<CItem> One;
	One.add(Item(4));
	EXPECT_EQ(partition_binary(One.all(), Item(4)).size(), 1u);
	EXPECT_EQ(partition_binary(One.all(), Item(3)).size(), 1u);
	EXPECT_TRUE(partition_binary(One.all(), Item(5)).empty());

	sorted_array<CItem> None;
	EXPECT_TRUE(partition_binary(None.all(), Item(1)).empty());
}

TEST(Algorithm, PartitionBinaryNeedsFewComparisons)
{
	sorted_array<CItem> Array;
	for(int i = 0; i < 1000; i++)
		Array.add(Item(i));
	CItem::ms_Comparisons = 0;
	plain_range_sorted<CItem> Result = partition_binary(Array.all(), Item(617));
	ASSERT_FALSE(Result.empty());
	EXPECT_EQ(Result.front().m_Key, 617);
	EXPECT_LE(CItem::ms_Comparisons, 12); // the last-element check and about log2(1000)
}

TEST(Algorithm, PartitionLinear)
{
	int aValues[] = {1, 2, 4, 4, 8};
	plain_range<int> Range(aValues, aValues + 5);
	// Unlike partition_binary, the result runs on to the end of the input: for 3 it holds 4, 4, 8.
	EXPECT_EQ(&partition_linear(Range, 3).front(), &aValues[2]);
	EXPECT_EQ(partition_linear(Range, 3).size(), 3u);
	EXPECT_EQ(partition_linear(Range, 0).size(), 5u);
	EXPECT_TRUE(partition_linear(Range, 9).empty());
}

TEST(Algorithm, FindBinary)
{
	sorted_array<CItem> Array;
	for(int Key : {2, 4, 4, 6})
		Array.add(Item(Key, Key * 10));
	CItem *pBase = &Array.all().front();

	plain_range_sorted<CItem> Found = find_binary(Array.all(), Item(4));
	ASSERT_FALSE(Found.empty());
	EXPECT_EQ(&Found.front() - pBase, 1); // the first of the equal ones
	EXPECT_EQ(Found.size(), 3u); // up to the end of the input

	EXPECT_EQ(find_binary(Array.all(), Item(6)).size(), 1u);
	// The first element not less than 3 is a 4, so the search must also test for equality before
	// it reports a hit.
	EXPECT_TRUE(find_binary(Array.all(), Item(3)).empty()); // a greater element exists
	EXPECT_TRUE(find_binary(Array.all(), Item(1)).empty());
	EXPECT_TRUE(find_binary(Array.all(), Item(7)).empty());
	sorted_array<CItem> None;
	EXPECT_TRUE(find_binary(None.all(), Item(1)).empty());
}

TEST(Algorithm, SortBubbleIsStableAndComplete)
{
	array<CItem> Array;
	int aKeys[] = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3};
	for(int i = 0; i < 10; i++)
		Array.add(Item(aKeys[i], i));
	sort_bubble(Array.all());
	EXPECT_EQ(Keys(Array), (std::vector<int>{1, 1, 2, 3, 4, 5, 5, 5, 6, 9}));
	EXPECT_EQ(Tags(Array), (std::vector<int>{1, 3, 6, 9, 2, 0, 4, 8, 7, 5}));

	// No early stop: n(n-1)/2 comparisons even for sorted input.
	CItem::ms_Comparisons = 0;
	sort_bubble(Array.all());
	EXPECT_EQ(CItem::ms_Comparisons, 10 * 9 / 2);

	// Zero or one element leaves no pair to compare; both sizes must pass through unharmed.
	sort_bubble(plain_range<CItem>());
	array<CItem> Single;
	Single.add(Item(1));
	sort_bubble(Single.all());
	EXPECT_EQ(Single[0].m_Key, 1);
}

TEST(Algorithm, SortBubbleRestoresOrderAfterKeyChange)
{
	// What the score store does when a record's time improves in place.
	sorted_array<CItem> Array;
	for(int i = 0; i < 6; i++)
		Array.add(Item(i * 10, i));
	// Writing through operator[] does not move the element, so the array is out of order, 0, 10,
	// 20, 30, 10, 50, until the sort below carries it past 30 and 20.
	Array[4].m_Key = 10; // now equal to the element at 1
	sort_bubble(Array.all());
	EXPECT_EQ(Keys(Array), (std::vector<int>{0, 10, 10, 20, 30, 50}));
	EXPECT_EQ(Tags(Array), (std::vector<int>{0, 1, 4, 2, 3, 5})); // stops behind the equal key
}

using ContainersDeathTest = ::testing::Test;

// EXPECT_DEATH matches its pattern against the child's stderr, so the assert message has to be
// sent there.
void StderrSink(const char *pLine)
{
	fputs(pLine, stderr);
	fputs("\n", stderr);
}

TEST(ContainersDeathTest, PreconditionsStopWithFixedLocation)
{
	// In this style the child runs the test binary anew up to the death statement, which is why
	// each statement installs the logger itself.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// A regular expression, hence the escaped brackets; every precondition below must report this
	// same location.
	const char *pExpected = "\\[assert\\]: src/base/tl/base\\(10\\): assert!";
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			plain_range<int>().front();
		},
		pExpected);
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			plain_range<int>().back();
		},
		pExpected);
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			plain_range<int>().pop_front();
		},
		pExpected);
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			plain_range<int>().pop_back();
		},
		pExpected);
	// Two elements allow indices 0 and 1, so 2 is the first one out of range. The values are
	// assigned singly because the comma in a braced list would split the macro's arguments.
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			int aValues[2];
			aValues[0] = 1;
			aValues[1] = 2;
			plain_range<int>(aValues, aValues + 2).index(2);
		},
		pExpected);
	// The index equals the size, one past the last element, and must be refused for writing too.
	EXPECT_DEATH(
		{
			dbg_logger(StderrSink);
			array<int> Array;
			Array.add(1);
			Array[1] = 0;
		},
		pExpected);
}

} // namespace
