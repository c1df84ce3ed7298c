/* Snapshots built from item lists, for snapshot and demo tests, and the game's object sizes for
 * a delta. */
#ifndef TESTS_SUPPORT_SNAPSHOT_FIXTURES_H
#define TESTS_SUPPORT_SNAPSHOT_FIXTURES_H

#include <engine/shared/snapshot.h>
#include <game/protocol.h>

#include <map>
#include <vector>

struct CSnapTestItem
{
	int m_Type;
	int m_ID;
	std::vector<int> m_vData;
};

// A finished snapshot in an int-aligned buffer of exactly its size.
class CSnapBuffer
{
public:
	std::vector<int> m_vInts;
	int m_Size = 0;

	CSnapshot *Snap() { return (CSnapshot *)m_vInts.data(); }
	const CSnapshot *Snap() const { return (const CSnapshot *)m_vInts.data(); }
	const unsigned char *Bytes() const { return (const unsigned char *)m_vInts.data(); }
	std::vector<unsigned char> Vector() const { return std::vector<unsigned char>(Bytes(), Bytes() + m_Size); }
};

inline CSnapBuffer SnapFromBuilder(CSnapshotBuilder &Builder)
{
	std::vector<int> vFull(CSnapshot::MAX_SIZE / 4);
	CSnapBuffer Result;
	Result.m_Size = Builder.Finish(vFull.data());
	Result.m_vInts.assign(vFull.begin(), vFull.begin() + Result.m_Size / 4);
	return Result;
}

inline CSnapBuffer BuildSnap(const std::vector<CSnapTestItem> &vItems)
{
	static CSnapshotBuilder s_Builder;
	s_Builder.Init();
	for(const CSnapTestItem &Item : vItems)
	{
		int *pData = (int *)s_Builder.NewItem(Item.m_Type, Item.m_ID, (int)Item.m_vData.size() * 4);
		if(!pData)
			continue;
		for(size_t i = 0; i < Item.m_vData.size(); i++)
			pData[i] = Item.m_vData[i];
	}
	return SnapFromBuilder(s_Builder);
}

// Gives the delta the static sizes of the game's objects, as the game and its clients do.
inline void SetGameObjectSizes(CSnapshotDelta &Delta)
{
	CNetObjHandler Handler;
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
		Delta.SetStaticsize(i, Handler.GetObjSize(i));
}

// Items by key, so snapshots that hold the same items in another order compare equal.
inline std::map<int, std::vector<int>> SnapItems(const CSnapshot *pSnap)
{
	std::map<int, std::vector<int>> Items;
	for(int i = 0; i < pSnap->NumItems(); i++)
	{
		const CSnapshotItem *pItem = pSnap->GetItem(i);
		const int *pData = pItem->Data();
		Items[pItem->Key()] = std::vector<int>(pData, pData + pSnap->GetItemSize(i) / 4);
	}
	return Items;
}

#endif
