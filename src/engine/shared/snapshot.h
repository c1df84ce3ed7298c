/* Snapshots: the items one client may see at one tick, their delta against an acknowledged
 * snapshot, and the per-client store of the snapshots sent.
 *
 * Snapshot, 32-bit integers in host byte order:
 *
 *   [data size][num items][offset 0 .. offset n-1][item area: data size bytes]
 *   item:  [key = type << 16 | id][data ints ...]
 *
 * Delta, 32-bit integers:
 *
 *   [num deleted][num updated][num temp = 0][deleted keys ...]
 *   updated item:  [type][id][size in ints, only for types without a static size][data ints ...]
 *
 * An item kept from the old snapshot carries new - old word by word, a new item its data.
 */
#ifndef ENGINE_SHARED_SNAPSHOT_H
#define ENGINE_SHARED_SNAPSHOT_H

#include <base/system.h>

class CSnapshotItem
{
public:
	int m_TypeAndID;

	int *Data() { return (int *)(this + 1); }
	const int *Data() const { return (const int *)(this + 1); }
	int Type() const { return (int)((unsigned)m_TypeAndID >> 16); }
	int ID() const { return m_TypeAndID & 0xffff; }
	int Key() const { return m_TypeAndID; }
};

class CSnapshot
{
	friend class CSnapshotBuilder;

	int m_DataSize;
	int m_NumItems;

	int *Offsets() const { return (int *)(this + 1); }
	char *DataStart() const { return (char *)(Offsets() + m_NumItems); }

public:
	enum
	{
		MAX_ITEMS = 1023,
		MAX_DATA_SIZE = 65535, // bytes of the item area
		MAX_TYPE = 0xffff,
		MAX_ID = 0xffff,

		HEADER_SIZE = 2 * 4,
		ITEM_KEY_SIZE = 4,

		// Largest finished snapshot: header, every offset and a full item area, rounded to ints.
		MAX_SIZE = HEADER_SIZE + MAX_ITEMS * 4 + ((MAX_DATA_SIZE + 3) & ~3),

		// Largest delta: its header, every old key deleted, and every new item sent in full with
		// type, id and size word (8 bytes more than the item's key and data).
		DELTA_HEADER_SIZE = 3 * 4,
		MAX_DELTA_SIZE = DELTA_HEADER_SIZE + MAX_ITEMS * 4 + MAX_ITEMS * 8 + ((MAX_DATA_SIZE + 3) & ~3),

		// The delta as variable-length integers: at most 5 bytes per int.
		MAX_COMPRESSED_DELTA_SIZE = MAX_DELTA_SIZE / 4 * 5,
	};

	static int Key(int Type, int ID) { return (int)(((unsigned)Type << 16) | ((unsigned)ID & 0xffff)); }

	int DataSize() const { return m_DataSize; }
	int NumItems() const { return m_NumItems; }
	// Bytes of the whole snapshot: header, offsets and item area.
	int Size() const { return HEADER_SIZE + m_NumItems * 4 + m_DataSize; }

	CSnapshotItem *GetItem(int Index) const { return (CSnapshotItem *)(DataStart() + Offsets()[Index]); }
	// Bytes of the item's data, its key excluded.
	int GetItemSize(int Index) const;
	// Index of the first item with that key, -1 when there is none.
	int GetItemIndex(int Key) const;

	// Wrapping sum of every data int of every item; keys and sizes do not count.
	int Crc() const;
	void DebugDump() const;

	// Whether Size bytes from a source that is not trusted (a file, a peer) form a snapshot
	// that can be read without leaving those bytes: header, offsets in order, every item at
	// least its key, everything inside the limits above.
	static bool IsValid(const void *pData, int Size);
};

// Builds one snapshot in a fixed area without allocating.
class CSnapshotBuilder
{
public:
	enum
	{
		MAX_ITEMS = CSnapshot::MAX_ITEMS,
		MAX_DATA_SIZE = CSnapshot::MAX_DATA_SIZE,
	};

private:
	char m_aData[MAX_DATA_SIZE + 1];
	int m_DataSize;

	int m_aOffsets[MAX_ITEMS + 1];
	int m_NumItems;

public:
	CSnapshotBuilder();

	void Init();

	// Data of the new item, cleared to 0; null when the item would pass a limit, or when Size
	// is negative or not a whole number of ints (the delta counts sizes in ints).
	void *NewItem(int Type, int ID, int Size);

	CSnapshotItem *GetItem(int Index);
	int *GetItemData(int Key);
	// Index of the first item with that key, -1 when there is none.
	int GetItemIndex(int Key) const;
	// Bytes of the item's data, its key excluded.
	int GetItemSize(int Index) const;

	int NumItems() const { return m_NumItems; }
	int DataSize() const { return m_DataSize; }

	// Writes the snapshot to pSnapdata, which holds at least CSnapshot::MAX_SIZE bytes (or the
	// size this snapshot takes); returns its size in bytes.
	int Finish(void *pSnapdata);
};

class CSnapshotDelta
{
public:
	class CData
	{
	public:
		int m_NumDeletedItems;
		int m_NumUpdateItems;
		int m_NumTempItems; // always 0
		int m_aData[1];
	};

	enum
	{
		MAX_NETOBJSIZES = 64,
		MAX_STAT_TYPES = 0xffff,

		// UnpackDelta failures.
		UNPACK_ERR_DELETED = -1, // header or deleted keys past the end, or an item's type and id
		UNPACK_ERR_SIZE = -2, // an item's size word past the end
		UNPACK_ERR_DATA = -3, // an item's data past the end, a bad size, or a size other than the old item's
		UNPACK_ERR_LIMIT = -4, // the result would pass the snapshot limits
	};

private:
	short m_aItemSizes[MAX_NETOBJSIZES];
	int m_aSnapshotDataRate[MAX_STAT_TYPES];
	int m_aSnapshotDataUpdates[MAX_STAT_TYPES];
	int m_SnapshotCurrent;
	CData m_Empty;

	static void UndiffItem(const int *pPast, const int *pDiff, int *pOut, int Size);

public:
	CSnapshotDelta();

	// Size in bytes; types 0-63 only, others are ignored.
	void SetStaticsize(int ItemType, int Size);
	int Staticsize(int ItemType) const;
	CData *EmptyDelta();

	// Writes the delta from pFrom to pTo into pDstData, which holds CSnapshot::MAX_DELTA_SIZE
	// bytes; returns the bytes written, or 0 when nothing changed.
	int CreateDelta(const CSnapshot *pFrom, const CSnapshot *pTo, void *pDstData);

	// Rebuilds the new snapshot from pFrom and a delta of DataSize bytes into pTo, which holds
	// CSnapshot::MAX_SIZE bytes. Returns its size, or an UNPACK_ERR_* code, leaving pTo unwritten.
	int UnpackDelta(const CSnapshot *pFrom, CSnapshot *pTo, const void *pSrcData, int DataSize);
};

// The snapshots sent to one client, oldest first.
//
// The server adds one snapshot per snapshot pass and purges the oldest: holders given back by a
// purge are kept (a few of them, with their room) and filled again by the next Add, so a client
// at a steady rate costs no allocation. While the ticks come in rising order, as the server adds
// them, Get looks from the newest end, where the acknowledged snapshot is.
class CSnapshotStorage
{
public:
	class CHolder
	{
	public:
		CHolder *m_pPrev;
		CHolder *m_pNext;

		int64_t m_Tagtime;
		int m_Tick;

		int m_SnapSize;
		CSnapshot *m_pSnap;
		CSnapshot *m_pAltSnap;

		int m_Capacity; // bytes of room after the holder
	};

	enum
	{
		MAX_SPARE_HOLDERS = 4,
	};

	CHolder *m_pFirst;
	CHolder *m_pLast;

	CSnapshotStorage();
	~CSnapshotStorage();
	CSnapshotStorage(const CSnapshotStorage &) = delete;
	CSnapshotStorage &operator=(const CSnapshotStorage &) = delete;

	// Forgets the list without freeing it.
	void Init();
	void PurgeAll();
	// Frees the oldest holders while their tick is below Tick.
	void PurgeUntil(int Tick);
	void Add(int Tick, int64_t Tagtime, int DataSize, const void *pData, int CreateAlt);
	// Size of the snapshot stored for Tick (the oldest one with it) and the requested fields,
	// -1 when none is stored.
	int Get(int Tick, int64_t *pTagtime, CSnapshot **ppData, CSnapshot **ppAltData);

private:
	CHolder *m_apSpare[MAX_SPARE_HOLDERS];
	int m_NumSpare;
	bool m_Rising; // every tick in the list is above the one before it

	void Release(CHolder *pHolder);
};

#endif
