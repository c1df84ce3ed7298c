#include "snapshot.h"

#include <cstring>

// CSnapshot

int CSnapshot::GetItemSize(int Index) const
{
	// The last item has no next offset to end it, so it runs to the end of the data. The key is
	// not counted in the size.
	if(Index == m_NumItems - 1)
		return m_DataSize - Offsets()[Index] - ITEM_KEY_SIZE;
	return Offsets()[Index + 1] - Offsets()[Index] - ITEM_KEY_SIZE;
}

int CSnapshot::GetItemIndex(int Key) const
{
	for(int i = 0; i < m_NumItems; i++)
	{
		if(GetItem(i)->Key() == Key)
			return i;
	}
	return -1;
}

int CSnapshot::Crc() const
{
	// The sum is taken modulo 2^32, so in the usual layout (ints one after the other from the
	// first item on) it is the sum of the whole item area less the keys.
	if(m_NumItems <= 0)
		return 0;
	const int *pOffsets = Offsets();
	bool Packed = m_DataSize % 4 == 0 && pOffsets[0] == 0;
	unsigned Keys = 0;
	// Adds up the keys while checking that the items are aligned and follow each other. One failed
	// check ends the loop and the partial key sum goes unused.
	for(int i = 0; i < m_NumItems && Packed; i++)
	{
		const int End = i + 1 < m_NumItems ? pOffsets[i + 1] : m_DataSize;
		Packed = pOffsets[i] % 4 == 0 && End - pOffsets[i] >= ITEM_KEY_SIZE;
		Keys += (unsigned)GetItem(i)->m_TypeAndID;
	}
	if(Packed)
	{
		const unsigned *pInts = (const unsigned *)DataStart();
		const int NumInts = m_DataSize / 4;
		unsigned Sum = 0;
		for(int i = 0; i < NumInts; i++)
			Sum += pInts[i];
		// With one item of key K and ints 3 and 4, the area sums to K + 7 and the result is 7, the
		// same as the item-by-item loop gives.
		return (int)(Sum - Keys);
	}

	unsigned Crc = 0;
	for(int i = 0; i < m_NumItems; i++)
	{
		const CSnapshotItem *pItem = GetItem(i);
		const int NumInts = GetItemSize(i) / 4;
		for(int b = 0; b < NumInts; b++)
			Crc += (unsigned)pItem->Data()[b];
	}
	return (int)Crc;
}

void CSnapshot::DebugDump() const
{
	dbg_msg("snapshot", "data_size=%d num_items=%d", m_DataSize, m_NumItems);
	for(int i = 0; i < m_NumItems; i++)
	{
		const CSnapshotItem *pItem = GetItem(i);
		const int NumInts = GetItemSize(i) / 4;
		dbg_msg("snapshot", "\ttype=%d id=%d", pItem->Type(), pItem->ID());
		for(int b = 0; b < NumInts; b++)
			dbg_msg("snapshot", "\t\t%3d %12d\t%08x", b, pItem->Data()[b], (unsigned)pItem->Data()[b]);
	}
}

// The checks build on each other: the counts are bounded before they are multiplied, and the exact
// total size proves that the offset table lies inside the data before it is read.
bool CSnapshot::IsValid(const void *pData, int Size)
{
	if(!pData || Size < HEADER_SIZE || Size > MAX_SIZE)
		return false;
	const int *pInts = (const int *)pData;
	const int DataSize = pInts[0];
	const int NumItems = pInts[1];
	if(DataSize < 0 || DataSize > MAX_DATA_SIZE || DataSize % 4 != 0 || NumItems < 0 || NumItems > MAX_ITEMS)
		return false;
	if(HEADER_SIZE + NumItems * 4 + DataSize != Size)
		return false;
	if(NumItems == 0)
		return DataSize == 0;

	const int *pOffsets = pInts + 2;
	if(pOffsets[0] != 0)
		return false;
	for(int i = 0; i < NumItems; i++)
	{
		const int End = i + 1 < NumItems ? pOffsets[i + 1] : DataSize;
		// Each item must have room for its key, which also makes the offsets strictly increasing,
		// so GetItemSize cannot come out negative.
		if(pOffsets[i] % 4 != 0 || End - pOffsets[i] < ITEM_KEY_SIZE || End > DataSize)
			return false;
	}
	return true;
}

// CSnapshotBuilder

CSnapshotBuilder::CSnapshotBuilder()
{
	Init();
}

void CSnapshotBuilder::Init()
{
	m_DataSize = 0;
	m_NumItems = 0;
}

// Index is not checked; it must be between 0 and m_NumItems - 1.
CSnapshotItem *CSnapshotBuilder::GetItem(int Index)
{
	return (CSnapshotItem *)&m_aData[m_aOffsets[Index]];
}

int CSnapshotBuilder::GetItemIndex(int Key) const
{
	for(int i = 0; i < m_NumItems; i++)
	{
		if(((const CSnapshotItem *)&m_aData[m_aOffsets[i]])->Key() == Key)
			return i;
	}
	return -1;
}

int CSnapshotBuilder::GetItemSize(int Index) const
{
	const int End = Index == m_NumItems - 1 ? m_DataSize : m_aOffsets[Index + 1];
	return End - m_aOffsets[Index] - CSnapshot::ITEM_KEY_SIZE;
}

int *CSnapshotBuilder::GetItemData(int Key)
{
	const int Index = GetItemIndex(Key);
	if(Index < 0)
		return nullptr;
	return GetItem(Index)->Data();
}

// Appends an item and returns its zeroed data, or null when an argument is out of range or the
// builder is full. Duplicate keys are not looked for; a caller that may repeat one asks
// GetItemIndex first, as UnpackDelta does.
void *CSnapshotBuilder::NewItem(int Type, int ID, int Size)
{
	if(Type < 0 || Type > CSnapshot::MAX_TYPE || ID < 0 || ID > CSnapshot::MAX_ID)
		return nullptr;
	// Whole ints keep the next item aligned, and bounding Size here keeps the sum in the next
	// check from overflowing.
	if(Size < 0 || Size % 4 != 0 || Size > MAX_DATA_SIZE)
		return nullptr;
	if(m_DataSize + CSnapshot::ITEM_KEY_SIZE + Size > MAX_DATA_SIZE || m_NumItems >= MAX_ITEMS)
		return nullptr;

	CSnapshotItem *pItem = (CSnapshotItem *)&m_aData[m_DataSize];
	// Init resets only the counts, so without this the bytes of an earlier snapshot would show
	// through in fields the caller leaves unset.
	mem_zero(pItem, CSnapshot::ITEM_KEY_SIZE + Size);
	pItem->m_TypeAndID = CSnapshot::Key(Type, ID);
	m_aOffsets[m_NumItems] = m_DataSize;
	m_DataSize += CSnapshot::ITEM_KEY_SIZE + Size;
	m_NumItems++;
	return pItem->Data();
}

// Returns the bytes written to pSnapdata, which must have room for header, offsets and data. The
// builder itself stays unchanged.
int CSnapshotBuilder::Finish(void *pSnapdata)
{
	CSnapshot *pSnap = (CSnapshot *)pSnapdata;
	// The counts go in first: the item area starts behind the offset table, whose length follows
	// from the number of items.
	pSnap->m_DataSize = m_DataSize;
	pSnap->m_NumItems = m_NumItems;
	mem_copy(pSnap->Offsets(), m_aOffsets, sizeof(int) * m_NumItems);
	mem_copy(pSnap->DataStart(), m_aData, m_DataSize);
	return CSnapshot::HEADER_SIZE + sizeof(int) * m_NumItems + m_DataSize;
}

// CSnapshotDelta

namespace
{

// The index of the first item with each key of a snapshot: open addressing over a power-of-two
// table kept at most half full. A snapshot with more items than the builder ever makes is looked
// up by a linear search instead.
class CKeyIndex
{
	enum
	{
		MAX_SLOTS = 2048, // twice the most items a snapshot holds, rounded up
		MIN_SLOTS = 64,
	};

	// Meaningful only where m_aIndex holds something other than -1.
	int m_aKeys[MAX_SLOTS];
	int m_aIndex[MAX_SLOTS]; // -1: a free slot
	unsigned m_Shift;
	unsigned m_Mask;
	const CSnapshot *m_pLinear;

	// Keeps the top bits of the product, so m_Shift must match the table size: a shift of 26
	// leaves 6 bits, slots 0 to 63.
	unsigned Slot(int Key) const { return ((unsigned)Key * 0x9E3779B1u) >> m_Shift; }

public:
	void Build(const CSnapshot *pSnapshot)
	{
		const int NumItems = pSnapshot->NumItems();
		if(NumItems > MAX_SLOTS / 2)
		{
			// Find reads through this pointer later, so the snapshot must outlive the lookups.
			m_pLinear = pSnapshot;
			return;
		}
		m_pLinear = nullptr;
		unsigned Size = MIN_SLOTS;
		m_Shift = 26; // 32 - log2(MIN_SLOTS)
		// For 100 items the size goes 64, 128, 256 and the shift ends at 24.
		while(Size < 2 * (unsigned)NumItems)
		{
			Size *= 2;
			m_Shift--;
		}
		m_Mask = Size - 1;
		// Bytes of 0xff make every int -1. Only the slots in use for this size are cleared, so
		// small snapshots stay cheap.
		memset(m_aIndex, 0xff, Size * sizeof(m_aIndex[0]));
		for(int i = 0; i < NumItems; i++)
		{
			const int Key = pSnapshot->GetItem(i)->Key();
			unsigned s = Slot(Key);
			// A repeated key keeps its first index, in agreement with GetItemIndex.
			while(m_aIndex[s] != -1 && m_aKeys[s] != Key)
				s = (s + 1) & m_Mask;
			if(m_aIndex[s] == -1)
			{
				m_aKeys[s] = Key;
				m_aIndex[s] = i;
			}
		}
	}

	int Find(int Key) const
	{
		if(m_pLinear)
			return m_pLinear->GetItemIndex(Key);
		// Ends even for an absent key, because a table at most half full has a free slot on every
		// probe path.
		for(unsigned s = Slot(Key);; s = (s + 1) & m_Mask)
		{
			if(m_aIndex[s] == -1)
				return -1;
			if(m_aKeys[s] == Key)
				return m_aIndex[s];
		}
	}
};

// Writes the differences new - old of the first Common ints and the new ints after them into
// pOut, which lies apart from both; false when every difference is 0.
bool DiffItem(const int *__restrict pPast, const int *__restrict pCur, int *__restrict pOut, int Common, int Size)
{
	unsigned Changed = 0;
	for(int b = 0; b < Common; b++)
	{
		// Unsigned arithmetic wraps where a signed difference could overflow, and UndiffItem wraps
		// back: old 5 and new 3 give -2, and 5 + -2 is 3 again.
		const unsigned Diff = (unsigned)pCur[b] - (unsigned)pPast[b];
		pOut[b] = (int)Diff;
		Changed |= Diff;
	}
	for(int b = Common; b < Size; b++)
	{
		pOut[b] = pCur[b];
		Changed |= (unsigned)pCur[b];
	}
	return Changed != 0;
}

// Scratch space of the delta coder; the server and its demo recorder run on one thread.
thread_local CKeyIndex gs_FromIndex;
thread_local CKeyIndex gs_ToIndex;
thread_local CSnapshotBuilder gs_UnpackBuilder;

} // namespace

CSnapshotDelta::CSnapshotDelta()
{
	mem_zero(m_aItemSizes, sizeof(m_aItemSizes));
	mem_zero(m_aSnapshotDataRate, sizeof(m_aSnapshotDataRate));
	mem_zero(m_aSnapshotDataUpdates, sizeof(m_aSnapshotDataUpdates));
	m_SnapshotCurrent = 0;
	mem_zero(&m_Empty, sizeof(m_Empty));
}

// Size is in bytes, and 0 means that the size travels with each item. Items of a registered type
// must have exactly this size: CreateDelta writes the item's real length without a size field,
// while UnpackDelta reads the registered one.
void CSnapshotDelta::SetStaticsize(int ItemType, int Size)
{
	if(ItemType < 0 || ItemType >= MAX_NETOBJSIZES)
		return;
	m_aItemSizes[ItemType] = (short)Size;
}

int CSnapshotDelta::Staticsize(int ItemType) const
{
	if(ItemType < 0 || ItemType >= MAX_NETOBJSIZES)
		return 0;
	return m_aItemSizes[ItemType];
}

CSnapshotDelta::CData *CSnapshotDelta::EmptyDelta()
{
	return &m_Empty;
}

void CSnapshotDelta::UndiffItem(const int *pPast, const int *pDiff, int *pOut, int Size)
{
	for(int i = 0; i < Size; i++)
		pOut[i] = (int)((unsigned)pPast[i] + (unsigned)pDiff[i]);
}

// Writes three counts, the keys of deleted items, then for each new or changed item its type, id,
// size in ints (unless static) and ints. Returns the length in bytes, or 0 when nothing differs.
// pDstData is not bounds-checked, so it must have room for the largest delta.
int CSnapshotDelta::CreateDelta(const CSnapshot *pFrom, const CSnapshot *pTo, void *pDstData)
{
	CData *pDelta = (CData *)pDstData;
	int *pData = pDelta->m_aData;

	pDelta->m_NumDeletedItems = 0;
	pDelta->m_NumUpdateItems = 0;
	pDelta->m_NumTempItems = 0;

	gs_ToIndex.Build(pTo);
	for(int i = 0; i < pFrom->NumItems(); i++)
	{
		const int Key = pFrom->GetItem(i)->Key();
		if(gs_ToIndex.Find(Key) == -1)
		{
			*pData++ = Key;
			pDelta->m_NumDeletedItems++;
		}
	}

	gs_FromIndex.Build(pFrom);
	const int NumLookups = pTo->NumItems() < CSnapshot::MAX_ITEMS + 1 ? pTo->NumItems() : CSnapshot::MAX_ITEMS + 1;
	for(int i = 0; i < NumLookups; i++)
	{
		const CSnapshotItem *pCurItem = pTo->GetItem(i);
		const int ItemSize = pTo->GetItemSize(i) / 4;
		const int Type = pCurItem->Type();
		const bool SendSize = !(Type < MAX_NETOBJSIZES && m_aItemSizes[Type]);
		// The ints are written to their final place before it is known whether the item changed.
		// If it did not, pData stays put and the next item overwrites them.
		int *pItemData = pData + 2 + (SendSize ? 1 : 0);
		const int *pCurData = pCurItem->Data();
		const int PastIndex = gs_FromIndex.Find(pCurItem->Key());

		if(PastIndex != -1)
		{
			const int PastSize = pFrom->GetItemSize(PastIndex) / 4;
			// ints past the end of a shorter old item count as 0
			const int Common = PastSize < ItemSize ? PastSize : ItemSize;
			if(!DiffItem(pFrom->GetItem(PastIndex)->Data(), pCurData, pItemData, Common, ItemSize))
				continue;
		}
		else
			mem_copy(pItemData, pCurData, ItemSize * 4);

		// Without a static size, type 5, id 2 going from 10, 20 to 10, 23 is written as 5, 2, 2,
		// 0, 3.
		pData[0] = Type;
		pData[1] = pCurItem->ID();
		if(SendSize)
			pData[2] = ItemSize;
		pData = pItemData + ItemSize;
		pDelta->m_NumUpdateItems++;
	}

	if(!pDelta->m_NumDeletedItems && !pDelta->m_NumUpdateItems && !pDelta->m_NumTempItems)
		return 0;
	return (int)((char *)pData - (char *)pDstData);
}

// Returns the size of the new snapshot or an UNPACK_ERR_* code. pTo is written only by the final
// Finish, so a failed delta leaves it alone, though the statistics of updates already read remain
// counted.
int CSnapshotDelta::UnpackDelta(const CSnapshot *pFrom, CSnapshot *pTo, const void *pSrcData, int DataSize)
{
	if(!pSrcData || DataSize < (int)(3 * sizeof(int)))
		return UNPACK_ERR_DELETED;

	const CData *pDelta = (const CData *)pSrcData;
	const int *pData = pDelta->m_aData;
	const int *pEnd = (const int *)pSrcData + DataSize / 4;

	const int NumDeleted = pDelta->m_NumDeletedItems;
	const int NumUpdates = pDelta->m_NumUpdateItems;
	// The deleted keys are checked against the data as a whole; the updates vary in length, so the
	// loop below checks the rest before each read.
	if(NumDeleted < 0 || NumUpdates < 0 || NumDeleted > pEnd - pData)
		return UNPACK_ERR_DELETED;
	const int *pDeleted = pData;
	pData += NumDeleted;

	CSnapshotBuilder &Builder = gs_UnpackBuilder;
	Builder.Init();

	// Kept items go in first, which preserves their old order; items new in this delta follow
	// behind them.
	for(int i = 0; i < pFrom->NumItems(); i++)
	{
		const CSnapshotItem *pFromItem = pFrom->GetItem(i);
		const int Key = pFromItem->Key();
		bool Keep = true;
		for(int d = 0; d < NumDeleted; d++)
		{
			if(pDeleted[d] == Key)
			{
				Keep = false;
				break;
			}
		}
		if(!Keep)
			continue;

		const int ItemSize = pFrom->GetItemSize(i);
		void *pObj = Builder.NewItem(pFromItem->Type(), pFromItem->ID(), ItemSize);
		if(!pObj)
			return UNPACK_ERR_LIMIT;
		mem_copy(pObj, pFromItem->Data(), ItemSize);
	}

	for(int i = 0; i < NumUpdates; i++)
	{
		if(pEnd - pData < 2)
			return UNPACK_ERR_DELETED;
		const int Type = *pData++;
		const int ID = *pData++;
		// Checked before Type is used as an array index and before both are combined into a key.
		if(Type < 0 || Type > CSnapshot::MAX_TYPE || ID < 0 || ID > CSnapshot::MAX_ID)
			return UNPACK_ERR_DELETED;

		int ItemSize; // bytes
		if(Type < MAX_NETOBJSIZES && m_aItemSizes[Type])
			ItemSize = m_aItemSizes[Type];
		else
		{
			if(pEnd - pData < 1)
				return UNPACK_ERR_SIZE;
			const int NumInts = *pData++;
			// Bounded before the multiplication by 4, which could otherwise overflow.
			if(NumInts < 0 || NumInts > CSnapshot::MAX_DATA_SIZE / 4)
				return UNPACK_ERR_DATA;
			ItemSize = NumInts * 4;
		}
		if(ItemSize < 0 || ItemSize % 4 != 0 || pEnd - pData < ItemSize / 4)
			return UNPACK_ERR_DATA;

		const int Key = CSnapshot::Key(Type, ID);
		int *pNewData;
		const int BuilderIndex = Builder.GetItemIndex(Key);
		if(BuilderIndex >= 0)
		{
			// Kept from the old snapshot (or listed twice): it cannot change its size in place.
			if(Builder.GetItemSize(BuilderIndex) != ItemSize)
				return UNPACK_ERR_DATA;
			pNewData = Builder.GetItem(BuilderIndex)->Data();
		}
		else
		{
			pNewData = (int *)Builder.NewItem(Type, ID, ItemSize);
			if(!pNewData)
				return UNPACK_ERR_LIMIT;
		}

		// Old ints past the end of a shorter old item count as 0, as when the delta was made.
		const int FromIndex = pFrom->GetItemIndex(Key);
		const int NumInts = ItemSize / 4;
		if(FromIndex != -1)
		{
			const int *pPast = pFrom->GetItem(FromIndex)->Data();
			const int PastSize = pFrom->GetItemSize(FromIndex) / 4;
			const int Common = PastSize < NumInts ? PastSize : NumInts;
			// The base is the old snapshot, not the builder's copy, so an item listed twice takes
			// its last difference: old 10 with +1 and then +2 gives 12, not 13.
			UndiffItem(pPast, pData, pNewData, Common);
			mem_copy(pNewData + Common, pData + Common, (NumInts - Common) * 4);
		}
		else
			mem_copy(pNewData, pData, ItemSize);

		// The counters run as long as the reader does: they wrap instead of overflowing.
		if(Type < MAX_STAT_TYPES)
		{
			// Counts bits of item data only; type, id and size field are left out.
			m_aSnapshotDataRate[Type] = (int)((unsigned)m_aSnapshotDataRate[Type] + (unsigned)ItemSize * 8);
			m_aSnapshotDataUpdates[Type] = (int)((unsigned)m_aSnapshotDataUpdates[Type] + 1);
		}
		m_SnapshotCurrent = Type;
		pData += NumInts;
	}

	return Builder.Finish(pTo);
}

// CSnapshotStorage

CSnapshotStorage::CSnapshotStorage()
{
	Init();
}

CSnapshotStorage::~CSnapshotStorage()
{
	PurgeAll();
}

void CSnapshotStorage::Init()
{
	m_pFirst = nullptr;
	m_pLast = nullptr;
	m_NumSpare = 0;
	m_LargestCapacity = 0;
	m_Rising = true;
}

void CSnapshotStorage::Release(CHolder *pHolder)
{
	// Only blocks of the largest size made so far are kept: one made before a larger snapshot
	// came would not hold that one, and the next Add makes the largest size in its place.
	if(m_NumSpare < MAX_SPARE_HOLDERS && pHolder->m_Capacity >= m_LargestCapacity)
		m_apSpare[m_NumSpare++] = pHolder;
	else
		mem_free(pHolder);
}

void CSnapshotStorage::PurgeAll()
{
	CHolder *pHolder = m_pFirst;
	while(pHolder)
	{
		CHolder *pNext = pHolder->m_pNext;
		mem_free(pHolder);
		pHolder = pNext;
	}
	for(int i = 0; i < m_NumSpare; i++)
		mem_free(m_apSpare[i]);
	Init();
}

// Drops holders from the oldest end and stops at the first whose tick is not below Tick, so a
// lower tick added behind that one stays.
void CSnapshotStorage::PurgeUntil(int Tick)
{
	CHolder *pHolder = m_pFirst;
	while(pHolder && pHolder->m_Tick < Tick)
	{
		CHolder *pNext = pHolder->m_pNext;
		Release(pHolder);
		pHolder = pNext;
	}
	m_pFirst = pHolder;
	if(pHolder)
		pHolder->m_pPrev = nullptr;
	else
	{
		m_pLast = nullptr;
		// An empty list has no order to violate, so Get may use the short search again.
		m_Rising = true;
	}
}

void CSnapshotStorage::Add(int Tick, int64_t Tagtime, int DataSize, const void *pData, int CreateAlt)
{
	if(DataSize < 0 || DataSize > CSnapshot::MAX_SIZE || !pData)
		return;

	// Holder, snapshot and the optional alternative in one block.
	const int CopySize = (DataSize + 7) & ~7;
	const int NeedSize = CopySize * (CreateAlt ? 2 : 1);
	CHolder *pHolder = nullptr;
	for(int i = m_NumSpare - 1; i >= 0; i--)
	{
		if(m_apSpare[i]->m_Capacity >= NeedSize)
		{
			pHolder = m_apSpare[i];
			m_apSpare[i] = m_apSpare[--m_NumSpare];
			break;
		}
	}
	if(!pHolder)
	{
		// Sizes go up and down with what a client sees: a new block is as large as the largest
		// one before it, or, for a snapshot larger than that, half as large again as the
		// snapshot, so that once a client's sizes have been seen and the store has turned over
		// once, every block fits every snapshot, and the largest size moves only a few times.
		// A spare too small for this snapshot is too small from now on.
		if(m_NumSpare > 0)
			mem_free(m_apSpare[--m_NumSpare]);
		int Capacity = m_LargestCapacity;
		if(Capacity < NeedSize)
			Capacity = (NeedSize + NeedSize / 2 + 255) & ~255;
		m_LargestCapacity = Capacity;
		pHolder = (CHolder *)mem_alloc((unsigned)(sizeof(CHolder) + Capacity), 8);
		pHolder->m_Capacity = Capacity;
	}

	pHolder->m_Tick = Tick;
	pHolder->m_Tagtime = Tagtime;
	pHolder->m_SnapSize = DataSize;
	pHolder->m_pSnap = (CSnapshot *)(pHolder + 1);
	mem_copy(pHolder->m_pSnap, pData, DataSize);
	if(CreateAlt)
	{
		pHolder->m_pAltSnap = (CSnapshot *)((char *)pHolder->m_pSnap + CopySize);
		mem_copy(pHolder->m_pAltSnap, pData, DataSize);
	}
	else
		pHolder->m_pAltSnap = nullptr;

	if(m_pLast && Tick <= m_pLast->m_Tick)
		m_Rising = false;
	pHolder->m_pNext = nullptr;
	pHolder->m_pPrev = m_pLast;
	if(m_pLast)
		m_pLast->m_pNext = pHolder;
	else
		m_pFirst = pHolder;
	m_pLast = pHolder;
}

// Returns the snapshot's size, or -1 with the outputs untouched. Each output may be null. The
// pointers lead into the storage's own block, which a purge may free or pass on to a later Add.
int CSnapshotStorage::Get(int Tick, int64_t *pTagtime, CSnapshot **ppData, CSnapshot **ppAltData)
{
	CHolder *pFound = nullptr;
	if(m_Rising)
	{
		// each tick once, in order: the newest ones first, up to the first one older
		for(CHolder *pHolder = m_pLast; pHolder && pHolder->m_Tick >= Tick; pHolder = pHolder->m_pPrev)
		{
			if(pHolder->m_Tick == Tick)
			{
				pFound = pHolder;
				break;
			}
		}
	}
	else
	{
		// Searches from the oldest, so of several snapshots with the same tick the one added first
		// is found.
		for(CHolder *pHolder = m_pFirst; pHolder; pHolder = pHolder->m_pNext)
		{
			if(pHolder->m_Tick == Tick)
			{
				pFound = pHolder;
				break;
			}
		}
	}
	if(!pFound)
		return -1;
	if(pTagtime)
		*pTagtime = pFound->m_Tagtime;
	if(ppData)
		*ppData = pFound->m_pSnap;
	if(ppAltData)
		*ppAltData = pFound->m_pAltSnap;
	return pFound->m_SnapSize;
}
