/*
 * Builds snapshots from literal item lists, seeded random generators and items sized to the
 * limits, then compares what the snapshot, builder, delta and storage classes return with expected
 * words, sizes and error codes. On the delta path BuildSnap makes an old and a new snapshot,
 * MakeDelta turns them into words, and Unpack applies those words to the same old snapshot. A
 * delta can be read only with that base and with the static sizes it was made with, so one
 * CSnapshotDelta object serves both directions. ReferenceDelta computes the same words by plain
 * lookups as a second opinion. The random generators have fixed seeds, so a failing round can be
 * repeated.
 */
#include <engine/shared/compression.h>
#include <engine/shared/snapshot.h>

#include <support/snapshot_fixtures.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{

// Delta output in a buffer of exactly the worst-case size, so an overrun shows in the sanitizer.
struct CDeltaBuffer
{
	// Counted in ints, while MAX_DELTA_SIZE and m_Size are in bytes.
	std::vector<int> m_vInts = std::vector<int>(CSnapshot::MAX_DELTA_SIZE / 4);
	int m_Size = 0;

	// Copies only the words of the latest delta. The buffer is reused between calls, so words of
	// an earlier, longer delta may still lie behind them. A size of 0 gives an empty vector, which
	// is how "no difference" is compared with {}.
	std::vector<int> Ints() const { return std::vector<int>(m_vInts.begin(), m_vInts.begin() + m_Size / 4); }
};

int MakeDelta(CSnapshotDelta &Delta, const CSnapBuffer &From, const CSnapBuffer &To, CDeltaBuffer &Out)
{
	// CreateDelta returns the delta's size in bytes, and 0 when the snapshots do not differ, so
	// callers can test the result as a flag.
	Out.m_Size = Delta.CreateDelta(From.Snap(), To.Snap(), Out.m_vInts.data());
	return Out.m_Size;
}

// Rebuilds from a delta; the result buffer is exactly MAX_SIZE bytes.
int Unpack(CSnapshotDelta &Delta, const CSnapBuffer &From, const std::vector<int> &vDelta, int Size, CSnapBuffer &Out)
{
	// The buffer must have its full size before the call because UnpackDelta is given no capacity
	// for its output. Size is passed apart from vDelta since callers hand over a longer buffer, or
	// a byte count that ends inside an int.
	Out.m_vInts.assign(CSnapshot::MAX_SIZE / 4, 0);
	// On failure this is a negative error code and not a size, so m_Size may be used only after
	// the result was checked.
	Out.m_Size = Delta.UnpackDelta(From.Snap(), Out.Snap(), vDelta.data(), Size);
	return Out.m_Size;
}

std::unique_ptr<CSnapshotDelta> NewDelta()
{
	return std::make_unique<CSnapshotDelta>();
}

} // namespace

TEST(Snapshot, FinishWritesHeaderOffsetsAndItems)
{
	CSnapBuffer Snap = BuildSnap({{3, 7, {10, 20}}, {0x8001, 0xffff, {-1}}});

	// Offsets count from the start of the data area, behind the offset table. The first item is a
	// 4-byte key and two ints, 12 bytes, so the second starts at 12. With the second item's 8
	// bytes the data size is 20, and the whole snapshot is 8 + 8 + 20 = 36 bytes.
	const std::vector<int> vExpected = {
		3 * 4 + 2 * 4, 2, // data size, items
		0, 12, // offsets
		(3 << 16) | 7, 10, 20,
		(int)0x8001ffff, -1};
	EXPECT_EQ(Snap.m_Size, (int)vExpected.size() * 4);
	EXPECT_EQ(Snap.m_vInts, vExpected);

	const CSnapshot *pSnap = Snap.Snap();
	EXPECT_EQ(pSnap->Size(), Snap.m_Size);
	// Item sizes leave out the key: 12 - 0 - 4 = 8. The last item has no following offset, so its
	// end is the data size: 20 - 12 - 4 = 4.
	EXPECT_EQ(pSnap->GetItemSize(0), 8);
	EXPECT_EQ(pSnap->GetItemSize(1), 4);
	// Type 0x8001 sets the sign bit of the key. The type must still come back positive; a shift
	// that keeps the sign would give -32767.
	EXPECT_EQ(pSnap->GetItem(1)->Type(), 0x8001);
	EXPECT_EQ(pSnap->GetItem(1)->ID(), 0xffff);
	EXPECT_EQ(pSnap->GetItemIndex(CSnapshot::Key(0x8001, 0xffff)), 1);
	EXPECT_EQ(pSnap->GetItemIndex(CSnapshot::Key(3, 8)), -1);
}

TEST(Snapshot, CrcSumsDataWordsOnly)
{
	// 1 + 2 - 3 is 0 only if the keys stay out of the sum. The next case wraps: 0x7fffffff + 1
	// becomes 0x80000000, which calls for unsigned addition.
	EXPECT_EQ(BuildSnap({{1, 1, {1, 2}}, {2, 5, {-3}}}).Snap()->Crc(), 0);
	EXPECT_EQ(BuildSnap({{9, 9, {0x7fffffff, 1}}}).Snap()->Crc(), (int)0x80000000u);
	EXPECT_EQ(BuildSnap({}).Snap()->Crc(), 0);
	EXPECT_EQ(BuildSnap({{1, 1, {}}, {4, 2, {6}}}).Snap()->Crc(), 6);
}

TEST(SnapshotBuilder, ItemLimits)
{
	auto pBuilder = std::make_unique<CSnapshotBuilder>();

	// Items without data cost 4 bytes each for the key, so the item count runs out long before the
	// data area does.
	for(int i = 0; i < CSnapshot::MAX_ITEMS; i++)
		ASSERT_NE(pBuilder->NewItem(1, i, 0), nullptr) << i;
	EXPECT_EQ(pBuilder->NewItem(1, 2000, 0), nullptr);
	EXPECT_EQ(pBuilder->NumItems(), CSnapshot::MAX_ITEMS);

	// The area takes items up to 65535 bytes, keys included.
	pBuilder->Init();
	ASSERT_NE(pBuilder->NewItem(1, 0, 65528), nullptr);
	// 65528 bytes of data and a 4-byte key make 65532. Even an empty item would bring the area to
	// 65536, one byte over the limit, so the next call gets null.
	EXPECT_EQ(pBuilder->DataSize(), 65532);
	EXPECT_EQ(pBuilder->NewItem(1, 1, 0), nullptr);
	pBuilder->Init();
	ASSERT_NE(pBuilder->NewItem(1, 0, 65000), nullptr);
	// 65004 bytes are in use, and 528 + 4 more would make 65536. The refusal must leave the
	// builder as it was, since the 524-byte item after it has to fit and ends at 65532.
	EXPECT_EQ(pBuilder->NewItem(1, 1, 528), nullptr); // 65536 bytes
	EXPECT_NE(pBuilder->NewItem(1, 1, 524), nullptr);

	struct
	{
		// Types and ids must fit 16 bits each because they share one key, and sizes must be
		// non-negative multiples of 4. The last size, 0x7ffffffc, is a multiple of 4, but adding
		// the 4-byte key to it overflows a signed int, so the limit check must not rely on that
		// sum.
		int m_Type, m_ID, m_Size;
	} aBad[] = {{-1, 0, 4}, {0x10000, 0, 4}, {0, -1, 4}, {0, 0x10000, 4}, {0, 0, -4}, {0, 0, 6}, {0, 0, 0x7ffffffc}};
	for(const auto &Bad : aBad)
	{
		pBuilder->Init();
		EXPECT_EQ(pBuilder->NewItem(Bad.m_Type, Bad.m_ID, Bad.m_Size), nullptr) << Bad.m_Type << " " << Bad.m_ID << " " << Bad.m_Size;
		EXPECT_EQ(pBuilder->NumItems(), 0);
	}
}

TEST(SnapshotBuilder, NewItemIsClearedAndFindable)
{
	auto pBuilder = std::make_unique<CSnapshotBuilder>();
	int *pData = (int *)pBuilder->NewItem(2, 3, 8);
	// Leaves non-zero words behind, so that the item made after Init shows whether NewItem clears
	// its data. Init alone must also make key (2, 3) impossible to find.
	pData[0] = 11;
	pData[1] = 12;
	pBuilder->Init();
	pData = (int *)pBuilder->NewItem(2, 4, 8);
	EXPECT_EQ(pData[0], 0);
	EXPECT_EQ(pData[1], 0);
	EXPECT_EQ(pBuilder->GetItemData(CSnapshot::Key(2, 4)), pData);
	EXPECT_EQ(pBuilder->GetItemData(CSnapshot::Key(2, 3)), nullptr);
	EXPECT_EQ(pBuilder->GetItem(0)->Key(), CSnapshot::Key(2, 4));
}

TEST(SnapshotDelta, KnownDeltas)
{
	auto pDelta = NewDelta();
	// Both sides know the size of type 5, so its updates carry no size word. Type 40 has no static
	// size and its updates do carry one, counted in ints.
	pDelta->SetStaticsize(5, 8);

	const CSnapBuffer Base = BuildSnap({{5, 1, {100, 200}}, {40, 2, {1, 2, 3}}});
	struct
	{
		const char *m_pName;
		CSnapBuffer m_To;
		// The words are: deleted count, update count, 0, the deleted keys, then type, id, optional
		// size and data for each update. Data of a known item is new minus old: 205 - 200 gives
		// the 5 in "static item grew". An item without an old version carries its plain values,
		// such as 7, 8. Differences wrap as unsigned numbers.
		std::vector<int> m_vExpected;
	} aCases[] = {
		{"identical", BuildSnap({{5, 1, {100, 200}}, {40, 2, {1, 2, 3}}}), {}},
		{"reordered", BuildSnap({{40, 2, {1, 2, 3}}, {5, 1, {100, 200}}}), {}},
		{"added static item", BuildSnap({{5, 1, {100, 200}}, {40, 2, {1, 2, 3}}, {5, 9, {7, 8}}}), {0, 1, 0, 5, 9, 7, 8}},
		{"static item grew", BuildSnap({{5, 1, {100, 205}}, {40, 2, {1, 2, 3}}}), {0, 1, 0, 5, 1, 0, 5}},
		{"sized item grew", BuildSnap({{5, 1, {100, 200}}, {40, 2, {1, 7, 3}}}), {0, 1, 0, 40, 2, 3, 0, 5, 0}},
		{"item removed", BuildSnap({{40, 2, {1, 2, 3}}}), {1, 0, 0, CSnapshot::Key(5, 1)}},
		{"wrapping difference", BuildSnap({{5, 1, {(int)0x80000000, 200}}, {40, 2, {1, 2, 3}}}), {0, 1, 0, 5, 1, (int)(0x80000000u - 100u), 0}},
	};
	for(auto &Case : aCases)
	{
		CDeltaBuffer Out;
		MakeDelta(*pDelta, Base, Case.m_To, Out);
		// Compared apart from the words because Ints() divides by 4 and would hide a size that is
		// not a multiple of it.
		EXPECT_EQ(Out.m_Size, (int)Case.m_vExpected.size() * 4) << Case.m_pName;
		EXPECT_EQ(Out.Ints(), Case.m_vExpected) << Case.m_pName;
	}

	// An added item of a type with static size 8 takes 28 bytes.
	CDeltaBuffer Out;
	// 12 bytes of header, 4 for the type, 4 for the id and 8 of data; a size word would make it
	// 32.
	EXPECT_EQ(MakeDelta(*pDelta, BuildSnap({}), BuildSnap({{5, 3, {1, 2}}}), Out), 28);
	EXPECT_EQ(pDelta->EmptyDelta()->m_NumDeletedItems, 0);
	EXPECT_EQ(pDelta->EmptyDelta()->m_NumUpdateItems, 0);
}

TEST(SnapshotDelta, RoundTrips)
{
	auto pDelta = NewDelta();
	pDelta->SetStaticsize(1, 8);
	pDelta->SetStaticsize(2, 4);

	// Each snapshot is paired with each one, itself included, so additions, deletions and changes
	// are tried in both directions. Among the items are one without data, keys with the sign bit
	// set and a value of 0x80000000.
	const std::vector<std::vector<CSnapTestItem>> vSnaps = {
		{},
		{{1, 0, {1, 2}}},
		{{1, 0, {1, 3}}, {2, 0, {9}}, {50, 1, {}}, {50, 2, {4, 5, 6, 7}}},
		{{2, 0, {9}}, {1, 1, {-5, -6}}, {0xffff, 0xffff, {123456789}}},
		{{0x8000, 3, {1}}, {100, 0x7fff, {0, 0, 0}}, {1, 0, {1, 2}}},
		{{50, 2, {4, 5, 6, 7}}, {2, 0, {(int)0x80000000}}},
	};
	for(size_t f = 0; f < vSnaps.size(); f++)
	{
		for(size_t t = 0; t < vSnaps.size(); t++)
		{
			const CSnapBuffer From = BuildSnap(vSnaps[f]);
			const CSnapBuffer To = BuildSnap(vSnaps[t]);
			CDeltaBuffer Delta;
			MakeDelta(*pDelta, From, To, Delta);
			CSnapBuffer Result;
			// There is nothing to unpack when the size is 0, so the two snapshots themselves must
			// hold the same items.
			if(Delta.m_Size == 0)
			{
				EXPECT_EQ(SnapItems(From.Snap()), SnapItems(To.Snap())) << f << "->" << t;
				continue;
			}
			// Going to the empty snapshot also gives a positive size, because the header alone
			// takes 8 bytes. That is why 0 counts as a failure here.
			ASSERT_GT(Unpack(*pDelta, From, Delta.m_vInts, Delta.m_Size, Result), 0) << f << "->" << t;
			EXPECT_EQ(SnapItems(Result.Snap()), SnapItems(To.Snap())) << f << "->" << t;
			EXPECT_EQ(Result.Snap()->Crc(), To.Snap()->Crc());
			EXPECT_EQ(Result.m_Size, To.m_Size);
			EXPECT_TRUE(CSnapshot::IsValid(Result.Snap(), Result.m_Size));
		}
	}
}

// 70 items whose keys share one hash bucket: the bucket holds 64, the rest must still be
// matched, not sent as deleted and new.
TEST(SnapshotDelta, FullHashBucketStillMatchesItems)
{
	auto pDelta = NewDelta();
	std::vector<CSnapTestItem> vItems;
	// The ids 5, 21, 37 and so on differ by 16 and so have the same low four bits. Items 64 to 69
	// are the ones beyond the bucket's capacity.
	for(int i = 0; i < 70; i++)
		vItems.push_back({0x13, i * 16 + 5, {i, 1000 + i}});
	const CSnapBuffer From = BuildSnap(vItems);

	CDeltaBuffer Delta;
	EXPECT_EQ(MakeDelta(*pDelta, From, BuildSnap(vItems), Delta), 0);

	// Item 68 is one of those that did not fit the bucket. If its old version were missed, the
	// delta would hold the plain values 68 and 1073 instead of the differences 0 and 5.
	vItems[68].m_vData[1] += 5;
	const CSnapBuffer To = BuildSnap(vItems);
	ASSERT_EQ(MakeDelta(*pDelta, From, To, Delta), 4 * 8);
	EXPECT_EQ(Delta.Ints(), (std::vector<int>{0, 1, 0, 0x13, 68 * 16 + 5, 2, 0, 5}));

	// Items 67 to 69 move up one place. Matching goes by key and not by position, so only the
	// erased key may appear in the delta.
	vItems.erase(vItems.begin() + 66);
	const CSnapBuffer Removed = BuildSnap(vItems);
	ASSERT_GT(MakeDelta(*pDelta, To, Removed, Delta), 0);
	EXPECT_EQ(Delta.Ints(), (std::vector<int>{1, 0, 0, CSnapshot::Key(0x13, 66 * 16 + 5)}));

	CSnapBuffer Result;
	ASSERT_GT(Unpack(*pDelta, To, Delta.m_vInts, Delta.m_Size, Result), 0);
	EXPECT_EQ(SnapItems(Result.Snap()), SnapItems(Removed.Snap()));
}

TEST(SnapshotDelta, MalformedDeltasAreRefused)
{
	auto pDelta = NewDelta();
	pDelta->SetStaticsize(1, 8);
	const CSnapBuffer From = BuildSnap({{1, 0, {1, 2}}, {7, 1, {3, 4, 5}}});

	std::vector<CSnapTestItem> vMany;
	// 1000 items kept from the old snapshot plus the 30 new ones below make 1030, more than
	// MAX_ITEMS. None has data, so the count is what breaks the limit and not the bytes.
	for(int i = 0; i < 1000; i++)
		vMany.push_back({7, i + 10, {}});
	const CSnapBuffer Many = BuildSnap(vMany);
	std::vector<int> vTooMany = {0, 30, 0};
	for(int i = 0; i < 30; i++)
	{
		vTooMany.push_back(9);
		vTooMany.push_back(i);
		vTooMany.push_back(0);
	}

	struct
	{
		const char *m_pName;
		const CSnapBuffer *m_pFrom;
		// Some cases aim at arithmetic: a size word of 0x40000000 ints is 2^32 bytes, which wraps
		// to 0 in 32 bits. "kept item changes size" gives one int for an item that has three in
		// the old snapshot.
		std::vector<int> m_vDelta;
		int m_SizeAdjust; // added to the delta's byte size
		// The code tells where reading stopped: UNPACK_ERR_DELETED for the header, the deleted
		// keys or a type and id, UNPACK_ERR_SIZE for a missing size word, UNPACK_ERR_DATA for the
		// data, and UNPACK_ERR_LIMIT when the result would grow too large.
		int m_Expected;
	} aCases[] = {
		{"short header", &From, {0, 0}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"deleted keys past the end", &From, {3, 0, 0, 1, 2}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"negative deleted count", &From, {-1, 0, 0}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"negative update count", &From, {0, -1, 0}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"update without its id", &From, {0, 1, 0, 7}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"type out of range", &From, {0, 1, 0, 0x10000, 0, 0}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"negative id", &From, {0, 1, 0, 7, -1, 0}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"size word missing", &From, {0, 1, 0, 7, 1}, 0, CSnapshotDelta::UNPACK_ERR_SIZE},
		{"data past the end", &From, {0, 1, 0, 7, 1, 3, 0, 0}, 0, CSnapshotDelta::UNPACK_ERR_DATA},
		{"static data past the end", &From, {0, 1, 0, 1, 4, 9}, 0, CSnapshotDelta::UNPACK_ERR_DATA},
		{"negative size", &From, {0, 1, 0, 7, 2, -1}, 0, CSnapshotDelta::UNPACK_ERR_DATA},
		{"huge size", &From, {0, 1, 0, 7, 2, 0x40000000}, 0, CSnapshotDelta::UNPACK_ERR_DATA},
		{"kept item changes size", &From, {0, 1, 0, 7, 1, 1, 0}, 0, CSnapshotDelta::UNPACK_ERR_DATA},
		{"second update cut off", &From, {0, 2, 0, 7, 1, 3, 0, 0, 0, 7}, 0, CSnapshotDelta::UNPACK_ERR_DELETED},
		{"size counts a partial int", &From, {0, 1, 0, 7, 9, 1, 0}, -1, CSnapshotDelta::UNPACK_ERR_DATA},
		{"too many items", &Many, vTooMany, 0, CSnapshotDelta::UNPACK_ERR_LIMIT},
	};
	for(auto &Case : aCases)
	{
		CSnapBuffer Result;
		Result.m_vInts.assign(CSnapshot::MAX_SIZE / 4, 0x5a5a5a5a);
		const int Size = (int)Case.m_vDelta.size() * 4 + Case.m_SizeAdjust;
		EXPECT_EQ(pDelta->UnpackDelta(Case.m_pFrom->Snap(), Result.Snap(), Case.m_vDelta.data(), Size), Case.m_Expected) << Case.m_pName;
		// The first word of a finished snapshot is its data size, so a changed value shows that
		// the result was written despite the error. This holds even for "second update cut off",
		// where the first update is well formed.
		EXPECT_EQ(Result.m_vInts[0], 0x5a5a5a5a) << Case.m_pName << ": result written";
	}

	// The well-formed forms of the same deltas pass.
	CSnapBuffer Result;
	EXPECT_GT(Unpack(*pDelta, From, {0, 1, 0, 7, 1, 3, 0, 0, 1}, 9 * 4, Result), 0);
	EXPECT_EQ(SnapItems(Result.Snap())[CSnapshot::Key(7, 1)], (std::vector<int>{3, 4, 6}));
	// An item may change its size if its key is also listed as deleted. Its data is still a
	// difference from the old item, so 3 + 5 gives 8.
	EXPECT_GT(Unpack(*pDelta, From, {1, 1, 0, CSnapshot::Key(7, 1), 7, 1, 1, 5}, 8 * 4, Result), 0);
	EXPECT_EQ(SnapItems(Result.Snap())[CSnapshot::Key(7, 1)], (std::vector<int>{8}));
}

TEST(SnapshotDelta, WorstCaseFitsNamedSizes)
{
	auto pDelta = NewDelta();
	std::mt19937 Rng(7);
	auto pBuilder = std::make_unique<CSnapshotBuilder>();

	// 1023 items filling the area to 65532 bytes, with data that needs 5 bytes per packed int.
	auto Fill = [&](int Type) {
		pBuilder->Init();
		for(int i = 0; i < CSnapshot::MAX_ITEMS; i++)
		{
			// The one larger item evens out the total: 120 + 4 bytes, then 1022 times 60 + 4, make
			// 65532.
			const int Size = i == 0 ? 120 : 60;
			int *pData = (int *)pBuilder->NewItem(Type, i, Size);
			EXPECT_NE(pData, nullptr);
			if(!pData)
				break;
			for(int b = 0; b < Size / 4; b++)
				pData[b] = (int)(Rng() | 0x40000000u);
		}
		EXPECT_EQ(pBuilder->DataSize(), 65532);
		return SnapFromBuilder(*pBuilder);
	};
	const CSnapBuffer Old = Fill(20);
	// Another type means that no key is shared with the old snapshot. The delta must then list
	// each old key as deleted and send each new item whole, which is the largest form it can take
	// for these sizes.
	const CSnapBuffer New = Fill(21);
	EXPECT_LE(New.m_Size, (int)CSnapshot::MAX_SIZE);

	CDeltaBuffer Delta;
	MakeDelta(*pDelta, Old, New, Delta);
	// Header, deleted keys, then type, id and size for each item, then the data without the keys:
	// 12 + 4092 + 12276 + 61440 = 77820 bytes.
	EXPECT_EQ(Delta.m_Size, 12 + 1023 * 4 + 1023 * 12 + (65532 - 1023 * 4));
	EXPECT_LE(Delta.m_Size, (int)CSnapshot::MAX_DELTA_SIZE);

	std::vector<unsigned char> vComp(CSnapshot::MAX_COMPRESSED_DELTA_SIZE);
	const int CompSize = CVariableInt::Compress(Delta.m_vInts.data(), Delta.m_Size, vComp.data());
	EXPECT_GT(CompSize, 0);
	EXPECT_LE(CompSize, (int)CSnapshot::MAX_COMPRESSED_DELTA_SIZE);

	CSnapBuffer Result;
	ASSERT_GT(Unpack(*pDelta, Old, Delta.m_vInts, Delta.m_Size, Result), 0);
	EXPECT_EQ(Result.m_Size, New.m_Size);
	EXPECT_EQ(SnapItems(Result.Snap()), SnapItems(New.Snap()));
}

TEST(Snapshot, IsValidChecksUntrustedLayout)
{
	const CSnapBuffer Good = BuildSnap({{1, 1, {1}}, {2, 2, {2, 3}}});
	EXPECT_TRUE(CSnapshot::IsValid(Good.Snap(), Good.m_Size));
	// An empty snapshot is valid: two header words, both 0, with no offsets and no data.
	EXPECT_TRUE(CSnapshot::IsValid(BuildSnap({}).Snap(), 8));

	struct
	{
		const char *m_pName;
		// Several layouts have a total size that adds up, so that only the check they are named
		// after can refuse them. "first offset not 0" is 8 + 4 + 8 = 20 bytes, just as its five
		// ints are. "size mismatch" declares 24 bytes of data where 20 are present.
		std::vector<int> m_vInts;
	} aBad[] = {
		{"size mismatch", {24, 2, 0, 8, 1, 1, 2, 2, 3}},
		{"negative items", {0, -1}},
		{"items without data", {0, 1, 0}},
		{"first offset not 0", {8, 1, 4, 1, 2}},
		{"offset past the data", {16, 2, 0, 20, 1, 1, 2, 2}},
		{"offsets out of order", {16, 2, 0, 0, 1, 1, 2, 2}},
		{"item shorter than its key", {8, 2, 0, 2, 1, 2}},
		{"data not whole ints", {6, 1, 0, 1, 2}},
		{"data without items", {4, 0, 1}},
	};
	for(auto &Bad : aBad)
		EXPECT_FALSE(CSnapshot::IsValid(Bad.m_vInts.data(), (int)Bad.m_vInts.size() * 4)) << Bad.m_pName;
	// 4 bytes cannot hold the 8-byte header, so the size has to be checked before the item count
	// is read.
	EXPECT_FALSE(CSnapshot::IsValid(Good.Snap(), 4));
	EXPECT_FALSE(CSnapshot::IsValid(nullptr, 8));
}

// Mutated and truncated deltas never read or write out of bounds, and whatever they unpack to
// is a well-formed snapshot.
TEST(SnapshotDelta, FuzzedDeltasUnpackSafely)
{
	auto pDelta = NewDelta();
	pDelta->SetStaticsize(1, 8);
	pDelta->SetStaticsize(3, 12);
	std::mt19937 Rng(12345);

	auto RandomSnap = [&]() {
		std::vector<CSnapTestItem> vItems;
		const int Num = (int)(Rng() % 24);
		for(int i = 0; i < Num; i++)
		{
			const int Type = (int)(Rng() % 6);
			// Types 1 and 3 must have 2 and 3 ints, to agree with the static sizes of 8 and 12
			// bytes set above; the others vary from 0 to 5.
			const int Size = Type == 1 ? 2 : Type == 3 ? 3 :
														 (int)(Rng() % 6);
			// Six types and eight ids make only 48 keys, so the old and new snapshots often share
			// some and the delta holds differences as well as new items.
			CSnapTestItem Item{Type, (int)(Rng() % 8), {}};
			for(int b = 0; b < Size; b++)
				Item.m_vData.push_back((int)Rng());
			vItems.push_back(Item);
		}
		return BuildSnap(vItems);
	};

	int NumAccepted = 0;
	for(int Round = 0; Round < 1500; Round++)
	{
		const CSnapBuffer From = RandomSnap();
		const CSnapBuffer To = RandomSnap();
		CDeltaBuffer Delta;
		// An empty delta has no word to change, and the remainder by vMutated.size() below would
		// divide by zero.
		if(!MakeDelta(*pDelta, From, To, Delta))
			continue;

		std::vector<int> vMutated = Delta.Ints();
		int Size = Delta.m_Size;
		const int NumMutations = 1 + (int)(Rng() % 4);
		for(int m = 0; m < NumMutations; m++)
		{
			const int Index = (int)(Rng() % vMutated.size());
			switch(Rng() % 4)
			{
			case 0: vMutated[Index] = (int)Rng(); break;
			case 1: vMutated[Index] += (int)(Rng() % 5) - 2; break;
			case 2: vMutated[Index] = -vMutated[Index]; break;
			// The size only shrinks, so it never exceeds the words at hand. It may end inside an
			// int: 9 bytes keep three ints in vExact. Adding 1 keeps the remainder defined once
			// the size is 0.
			default: Size = (int)(Rng() % (Size + 1)); break;
			}
		}
		// Exactly the bytes the delta claims, so a read past them shows in the sanitizer.
		std::vector<int> vExact(vMutated.begin(), vMutated.begin() + (Size + 3) / 4);
		CSnapBuffer Result;
		const int Got = Unpack(*pDelta, From, vExact, Size, Result);
		// A negative result must be one of the error codes, with UNPACK_ERR_LIMIT as the lowest
		// accepted. A mutation that hits only data words can still give a valid snapshot with
		// other values.
		if(Got >= 0)
		{
			NumAccepted++;
			EXPECT_TRUE(CSnapshot::IsValid(Result.Snap(), Got));
		}
		else
			EXPECT_GE(Got, CSnapshotDelta::UNPACK_ERR_LIMIT);
	}
	// Without a single accepted delta the validity check above would never have run, and the test
	// would prove nothing about results.
	EXPECT_GT(NumAccepted, 0);
}

TEST(SnapshotStorage, AddGetAndPurge)
{
	CSnapshotStorage Storage;
	const CSnapBuffer aSnaps[] = {BuildSnap({{1, 1, {1}}}), BuildSnap({{1, 1, {2}}, {2, 2, {}}}), BuildSnap({})};
	const int aTicks[] = {10, 20, 15}; // PurgeUntil stops at the first holder that is new enough
	// Only the second snapshot, at tick 20, is stored with an alternative copy.
	for(int i = 0; i < 3; i++)
		Storage.Add(aTicks[i], 1000 + i, aSnaps[i].m_Size, aSnaps[i].Snap(), i == 1);

	int64_t Tagtime = 0;
	CSnapshot *pSnap = nullptr;
	CSnapshot *pAlt = nullptr;
	EXPECT_EQ(Storage.Get(20, &Tagtime, &pSnap, &pAlt), aSnaps[1].m_Size);
	EXPECT_EQ(Tagtime, 1001);
	ASSERT_NE(pSnap, nullptr);
	ASSERT_NE(pAlt, nullptr);
	EXPECT_NE(pSnap, pAlt);
	EXPECT_EQ(SnapItems(pSnap), SnapItems(aSnaps[1].Snap()));
	EXPECT_EQ(SnapItems(pAlt), SnapItems(aSnaps[1].Snap()));

	// pAlt still points to the copy from tick 20, so a null here shows that Get writes the pointer
	// even when there is no alternative.
	EXPECT_EQ(Storage.Get(10, nullptr, &pSnap, &pAlt), aSnaps[0].m_Size);
	EXPECT_EQ(pAlt, nullptr);
	// The three output pointers are optional, and -1 marks a tick that is not stored.
	EXPECT_EQ(Storage.Get(11, nullptr, nullptr, nullptr), -1);

	// The holders stand in the order they were added: 10, 20, 15. Tick 10 goes and the purge stops
	// at 20, so tick 15 stays although it is older than 18.
	Storage.PurgeUntil(18);
	EXPECT_EQ(Storage.Get(10, nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(Storage.Get(20, nullptr, nullptr, nullptr), aSnaps[1].m_Size);
	EXPECT_EQ(Storage.Get(15, nullptr, nullptr, nullptr), aSnaps[2].m_Size);
	EXPECT_EQ(Storage.m_pFirst->m_pPrev, nullptr);

	Storage.PurgeUntil(100);
	EXPECT_EQ(Storage.m_pFirst, nullptr);
	EXPECT_EQ(Storage.m_pLast, nullptr);
	// Adding to an emptied list must set both ends again.
	Storage.Add(30, 5, aSnaps[0].m_Size, aSnaps[0].Snap(), 0);
	EXPECT_EQ(Storage.Get(30, nullptr, nullptr, nullptr), aSnaps[0].m_Size);

	Storage.PurgeAll();
	EXPECT_EQ(Storage.Get(30, nullptr, nullptr, nullptr), -1);
	Storage.PurgeAll();
}

TEST(SnapshotStorage, StoredCopyIsIndependent)
{
	CSnapshotStorage Storage;
	CSnapBuffer Snap = BuildSnap({{4, 4, {40, 41}}});
	Storage.Add(1, 0, Snap.m_Size, Snap.Snap(), 0);
	// Changes the caller's last data int, from 41 to 99, after the snapshot was stored.
	Snap.m_vInts.back() = 99;
	CSnapshot *pStored = nullptr;
	ASSERT_EQ(Storage.Get(1, nullptr, &pStored, nullptr), Snap.m_Size);
	EXPECT_EQ(pStored->GetItem(0)->Data()[1], 41);
}

// The reader's statistics add up bits per type for as long as the reader lives; a long
// demo's worth of large items must not overflow them (the sanitizer build traps on that).
TEST(SnapshotDelta, LongRunsOfUpdatesKeepCountersDefined)
{
	auto pDelta = NewDelta();
	const CSnapBuffer Empty = BuildSnap({});
	const int NumInts = (CSnapshot::MAX_DATA_SIZE - 4) / 4;
	// One new item of type 40 with its size word. The base is empty, so the same delta can be
	// unpacked again and again on the same object, which keeps adding to the same counters.
	std::vector<int> vDelta = {0, 1, 0, 40, 1, NumInts};
	vDelta.resize(vDelta.size() + NumInts, 3);
	CSnapBuffer Result;
	Result.m_vInts.assign(CSnapshot::MAX_SIZE / 4, 0);
	// 65528 bytes of data are 524224 bits: past 2^31 after 4097 updates.
	for(int i = 0; i < 4200; i++)
		ASSERT_GT(pDelta->UnpackDelta(Empty.Snap(), Result.Snap(), vDelta.data(), (int)vDelta.size() * 4), 0) << i;
}

// The delta written out from its description, with the plainest lookups: an old item is the
// first one with the new item's key, an item is deleted when the new snapshot has no item with
// its key.
static std::vector<int> ReferenceDelta(const CSnapshot *pFrom, const CSnapshot *pTo, const std::vector<int> &vStaticSizes)
{
	std::vector<int> vDeleted, vUpdates;
	for(int i = 0; i < pFrom->NumItems(); i++)
	{
		// A key that stands twice in the old snapshot and is gone from the new one is listed
		// twice.
		if(pTo->GetItemIndex(pFrom->GetItem(i)->Key()) == -1)
			vDeleted.push_back(pFrom->GetItem(i)->Key());
	}
	int NumUpdates = 0;
	for(int i = 0; i < pTo->NumItems(); i++)
	{
		const CSnapshotItem *pItem = pTo->GetItem(i);
		const int Size = pTo->GetItemSize(i) / 4;
		const int Past = pFrom->GetItemIndex(pItem->Key());
		std::vector<int> vData(pItem->Data(), pItem->Data() + Size);
		// An item without an old version skips the comparison and is sent even when its data is
		// all zeros or empty.
		if(Past != -1)
		{
			const int PastSize = pFrom->GetItemSize(Past) / 4;
			bool Changed = false;
			for(int b = 0; b < Size; b++)
			{
				// Words beyond the old item's end are taken as differences from 0: old {1} and new
				// {1, 9} give 0, 9. The unsigned subtraction wraps where a signed one could
				// overflow.
				vData[b] = (int)((unsigned)vData[b] - (b < PastSize ? (unsigned)pFrom->GetItem(Past)->Data()[b] : 0u));
				Changed = Changed || vData[b] != 0;
			}
			if(!Changed)
				continue;
		}
		vUpdates.push_back(pItem->Type());
		vUpdates.push_back(pItem->ID());
		// Types beyond the table, such as 5 with a table of four entries, count as having no
		// static size.
		if(pItem->Type() >= (int)vStaticSizes.size() || !vStaticSizes[pItem->Type()])
			vUpdates.push_back(Size);
		vUpdates.insert(vUpdates.end(), vData.begin(), vData.end());
		NumUpdates++;
	}
	// No header is made when nothing changed, to agree with the size of 0 from CreateDelta.
	if(vDeleted.empty() && !NumUpdates)
		return {};
	std::vector<int> vDelta = {(int)vDeleted.size(), NumUpdates, 0};
	vDelta.insert(vDelta.end(), vDeleted.begin(), vDeleted.end());
	vDelta.insert(vDelta.end(), vUpdates.begin(), vUpdates.end());
	return vDelta;
}

// Snapshots of up to a full builder's worth of items, with keys that crowd together, items that
// come, go, change size or stay, and keys that stand twice: every delta is the reference one.
TEST(SnapshotDelta, DeltasMatchTheReferenceLookups)
{
	auto pDelta = NewDelta();
	const std::vector<int> vStaticSizes = {0, 8, 0, 12};
	for(int Type = 0; Type < (int)vStaticSizes.size(); Type++)
		pDelta->SetStaticsize(Type, vStaticSizes[Type]);

	std::mt19937 Rng(7);
	auto RandomItems = [&](int Num) {
		std::vector<CSnapTestItem> vItems;
		for(int i = 0; i < Num; i++)
		{
			const int Type = (int)(Rng() % 6);
			// few ids, so keys repeat within a snapshot and between snapshots
			const int ID = (int)(Rng() % 300) * 16;
			const int Size = Type == 1 ? 2 : (Type == 3 ? 3 : (int)(Rng() % 5));
			std::vector<int> vData(Size);
			// Values run from -1 to 2, so equal words and zero differences come up often.
			for(int &Value : vData)
				Value = (int)(Rng() % 4) - 1;
			vItems.push_back({Type, ID, vData});
		}
		return vItems;
	};
	for(int Round = 0; Round < 60; Round++)
	{
		const int NumItems = Round % 10 == 9 ? CSnapshot::MAX_ITEMS : (int)(Rng() % 400);
		std::vector<CSnapTestItem> vFrom = RandomItems(NumItems);
		// the next snapshot: most items again, some changed or gone, some new
		std::vector<CSnapTestItem> vTo;
		for(const CSnapTestItem &Item : vFrom)
		{
			// Out of ten outcomes, 0 drops the item, 1 and 2 raise its first value, 3 appends a
			// word, and the rest keep it unchanged. Types 1 and 3 are never lengthened because
			// their static size must stay true.
			const unsigned Fate = Rng() % 10;
			if(Fate == 0)
				continue;
			vTo.push_back(Item);
			if(Fate < 3 && !vTo.back().m_vData.empty())
				vTo.back().m_vData[0] += 1;
			if(Fate == 3 && vTo.back().m_Type != 1 && vTo.back().m_Type != 3)
				vTo.back().m_vData.push_back(9);
		}
		std::vector<CSnapTestItem> vNew = RandomItems((int)(Rng() % 40));
		vTo.insert(vTo.end(), vNew.begin(), vNew.end());

		const CSnapBuffer From = BuildSnap(vFrom);
		const CSnapBuffer To = BuildSnap(vTo);
		CDeltaBuffer Delta;
		MakeDelta(*pDelta, From, To, Delta);
		ASSERT_EQ(Delta.Ints(), ReferenceDelta(From.Snap(), To.Snap(), vStaticSizes)) << "round " << Round;
	}
}

// A snapshot whose items do not lie one after the other from the start (offsets that go back):
// the checksum is still the sum of each item's own data ints.
TEST(Snapshot, CrcOfAnUnusualLayoutSumsEachItem)
{
	// data size 20, 2 items at offsets 8 and 0: item 0 [key 30 40] has the size 0 - 8 - 4 < 0
	// and so no data, item 1 (the last) runs from 0 to the end: [key 10 key 30 40]
	const int aInts[] = {20, 2, 8, 0, (1 << 16) | 1, 10, (2 << 16) | 2, 30, 40};
	const CSnapshot *pSnap = (const CSnapshot *)aInts;
	unsigned Expected = 0;
	// Item 0 has the size -12, which divides to -3, so the inner loop does not run for it.
	for(int i = 0; i < pSnap->NumItems(); i++)
	{
		for(int b = 0; b < pSnap->GetItemSize(i) / 4; b++)
			Expected += (unsigned)pSnap->GetItem(i)->Data()[b];
	}
	EXPECT_EQ(pSnap->Crc(), (int)Expected);
	// Written out by hand so that a fault shared by Crc and GetItemSize cannot hide. Item 1 has 20
	// - 0 - 4 = 16 bytes of data, and the second of its four ints is the key of item 0.
	EXPECT_EQ(pSnap->Crc(), 10 + ((2 << 16) | 2) + 30 + 40);
}

// Snapshots added and purged as the server does, at a steady rate with sizes going up and down:
// every stored one reads back as it was, and once the sizes have been seen the store takes no
// more memory from the allocator.
TEST(SnapshotStorage, PurgedHoldersAreFilledAgainWithTheRightBytes)
{
	CSnapshotStorage Storage;
	std::map<int, CSnapBuffer> Sent;
	auto SnapFor = [](int Tick) {
		std::vector<CSnapTestItem> vItems;
		// 7 and 60 have no common factor, so the count takes 60 different values from 20 to 79
		// before it repeats. Tick 1 has 27 items.
		const int NumItems = 20 + (Tick * 7) % 60;
		for(int i = 0; i < NumItems; i++)
			vItems.push_back({1 + i % 3, i, {Tick, i, Tick * i}});
		return BuildSnap(vItems);
	};
	int TotalAllocations = 0;
	for(int Tick = 1; Tick <= 400; Tick++)
	{
		// By now the sizes have gone through three full rounds, so the store has met each size
		// before the allocation count is taken.
		if(Tick == 200)
			TotalAllocations = mem_stats()->total_allocations;
		// Purging comes before adding, so that the holders given up here can take the new
		// snapshot. At tick 100 this leaves 70 to 99, and the model in Sent is trimmed by the same
		// rule.
		Storage.PurgeUntil(Tick - 30);
		for(auto It = Sent.begin(); It != Sent.end() && It->first < Tick - 30;)
			It = Sent.erase(It);
		Sent[Tick] = SnapFor(Tick);
		Storage.Add(Tick, Tick * 1000, Sent[Tick].m_Size, Sent[Tick].Snap(), 0);
		for(int Back : {0, 1, 5, 29})
		{
			if(!Sent.count(Tick - Back))
				continue;
			CSnapshot *pStored = nullptr;
			int64_t Tagtime = 0;
			ASSERT_EQ(Storage.Get(Tick - Back, &Tagtime, &pStored, nullptr), Sent[Tick - Back].m_Size) << Tick << " " << Back;
			EXPECT_EQ(Tagtime, (Tick - Back) * 1000);
			// The comparison covers the header, offsets and data. Each item's data contains the
			// tick, so bytes left from an earlier use of the holder would differ.
			ASSERT_EQ(mem_comp(pStored, Sent[Tick - Back].Snap(), Sent[Tick - Back].m_Size), 0) << Tick << " " << Back;
		}
		// The tick just outside the window must be gone. In the first 31 rounds it is 0 or less
		// and was never added, which also gives -1.
		EXPECT_EQ(Storage.Get(Tick - 31, nullptr, nullptr, nullptr), -1);
	}
	// the sizes repeat every 60 ticks: the last 200 ticks reused what the first 200 made
	EXPECT_EQ(mem_stats()->total_allocations, TotalAllocations);
	Storage.PurgeAll();
}
