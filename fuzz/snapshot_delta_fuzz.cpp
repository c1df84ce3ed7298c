/* Snapshot delta unpacking against a base snapshot taken from the input, with the static item
 * sizes the game sets from the protocol tables.
 *
 * Input: [base length: 16 bits][base items: base length bytes][delta: the rest]
 *
 *   base item   [type: 8 bits][id: 16 bits][ints: 8 bits][ints x 32 bits]; a type with a
 *               static size takes that many ints whatever the count says; an item whose key
 *               is already there is left out, as no snapshot holds a key twice
 *   delta       32-bit ints in host order, as a received delta
 *
 * Checks: a result is a valid snapshot within the limits; creating the delta from the base to
 * the result and unpacking that gives the result back: the same items with the same data (the
 * order may differ, as a delta that deletes an item and adds it again moves it to the end),
 * unless an item kept its key but changed its size, which no game snapshot does.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_snapshots.h"

#include <engine/shared/snapshot.h>
#include <game/protocol.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{

CSnapshotDelta *gs_pDelta = nullptr;

struct CBuffers
{
	alignas(4) unsigned char m_aBase[CSnapshot::MAX_SIZE];
	alignas(4) unsigned char m_aResult[CSnapshot::MAX_SIZE];
	alignas(4) unsigned char m_aDelta[CSnapshot::MAX_DELTA_SIZE];
	alignas(4) unsigned char m_aAgain[CSnapshot::MAX_SIZE];
	CSnapshotBuilder m_Builder;
};
CBuffers *gs_pBuffers = nullptr;

int BuildBase(CFuzzReader *pReader, unsigned char *pOut)
{
	CSnapshotBuilder &Builder = gs_pBuffers->m_Builder;
	Builder.Init();
	std::set<int> Keys;
	while(!pReader->AtEnd())
	{
		const int Type = (int)pReader->U8();
		const int ID = (int)pReader->U16();
		int NumInts = (int)pReader->U8();
		if(gs_pDelta->Staticsize(Type))
			NumInts = gs_pDelta->Staticsize(Type) / 4;
		int aData[256];
		for(int i = 0; i < NumInts; i++)
			aData[i] = (int)pReader->U32();
		if(!Keys.insert(CSnapshot::Key(Type, ID)).second)
			continue;
		void *pItem = Builder.NewItem(Type, ID, NumInts * 4);
		if(pItem)
			memcpy(pItem, aData, NumInts * 4);
	}
	return Builder.Finish(pOut);
}

// Items by key, each with its data.
std::map<int, std::vector<int>> ItemsOf(const CSnapshot *pSnap)
{
	std::map<int, std::vector<int>> Items;
	for(int i = 0; i < pSnap->NumItems(); i++)
	{
		const CSnapshotItem *pItem = pSnap->GetItem(i);
		Items[pItem->Key()].assign(pItem->Data(), pItem->Data() + pSnap->GetItemSize(i) / 4);
	}
	return Items;
}

// Whether some key is in both snapshots with different sizes.
bool ResizesAnItem(const CSnapshot *pFrom, const CSnapshot *pTo)
{
	for(int i = 0; i < pTo->NumItems(); i++)
	{
		const int Index = pFrom->GetItemIndex(pTo->GetItem(i)->Key());
		if(Index >= 0 && pFrom->GetItemSize(Index) != pTo->GetItemSize(i))
			return true;
	}
	return false;
}

void PutBaseItem(std::vector<unsigned char> *pOut, int Type, int ID, const std::vector<int> &vData)
{
	FuzzPutU8(pOut, (unsigned)Type);
	FuzzPutU16(pOut, (unsigned)ID);
	FuzzPutU8(pOut, (unsigned)vData.size());
	for(int Value : vData)
		FuzzPutU32(pOut, (unsigned)Value);
}

// A base made of these items and a delta from it to a changed copy, both through the real
// builder and delta coder.
std::vector<unsigned char> MakeSeed(const std::vector<std::pair<int, std::vector<int>>> &vItems, int Change)
{
	std::vector<unsigned char> vBase;
	CSnapshotBuilder &Builder = gs_pBuffers->m_Builder;
	Builder.Init();
	int ID = 0;
	for(const auto &Item : vItems)
	{
		PutBaseItem(&vBase, Item.first, ID, Item.second);
		void *p = Builder.NewItem(Item.first, ID, (int)Item.second.size() * 4);
		if(!Item.second.empty())
			memcpy(p, Item.second.data(), Item.second.size() * 4);
		ID++;
	}
	Builder.Finish(gs_pBuffers->m_aBase);

	// The changed copy: every Change-th item moves, one item is gone, one is new.
	Builder.Init();
	ID = 0;
	for(const auto &Item : vItems)
	{
		if(ID != 1)
		{
			std::vector<int> vData = Item.second;
			if(Change && ID % Change == 0 && !vData.empty())
				vData[0] += 7 * ID + 1;
			void *p = Builder.NewItem(Item.first, ID, (int)vData.size() * 4);
			if(!vData.empty())
				memcpy(p, vData.data(), vData.size() * 4);
		}
		ID++;
	}
	int *pNew = (int *)Builder.NewItem(NETOBJTYPE_PICKUP, 500, 16);
	pNew[0] = 320;
	pNew[1] = 640;
	Builder.Finish(gs_pBuffers->m_aResult);

	const int DeltaSize = gs_pDelta->CreateDelta((const CSnapshot *)gs_pBuffers->m_aBase, (const CSnapshot *)gs_pBuffers->m_aResult, gs_pBuffers->m_aDelta);
	std::vector<unsigned char> vOut;
	FuzzPutU16(&vOut, (unsigned)vBase.size());
	FuzzPutBytes(&vOut, vBase.data(), vBase.size());
	FuzzPutBytes(&vOut, gs_pBuffers->m_aDelta, DeltaSize);
	return vOut;
}

} // namespace

void FuzzSetup()
{
	gs_pDelta = FuzzNewGameDelta();
	gs_pBuffers = new CBuffers();
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	CNetObjHandler Handler;
	auto Obj = [&](int Type, int Seed) {
		std::vector<int> vData(Handler.GetObjSize(Type) / 4);
		for(size_t i = 0; i < vData.size(); i++)
			vData[i] = Seed * 31 + (int)i;
		return std::make_pair(Type, vData);
	};

	// A typical game snapshot: game info, players, characters, a projectile and a laser.
	pSeeds->Add(MakeSeed({Obj(NETOBJTYPE_GAMEINFO, 1), Obj(NETOBJTYPE_PLAYERINFO, 2), Obj(NETOBJTYPE_CHARACTER, 3),
							 Obj(NETOBJTYPE_PLAYERINFO, 4), Obj(NETOBJTYPE_CHARACTER, 5), Obj(NETOBJTYPE_PROJECTILE, 6),
							 Obj(NETOBJTYPE_LASER, 7), Obj(NETOBJTYPE_CLIENTINFO, 8)},
		2));
	// Items without a static size, so the delta carries their sizes.
	pSeeds->Add(MakeSeed({{40, {1, 2, 3}}, {41, {}}, {200, {5, 6, 7, 8, 9}}, Obj(NETOBJTYPE_PICKUP, 1)}, 1));
	// Many items of one hash bucket (same low four bits of type and id).
	std::vector<std::pair<int, std::vector<int>>> vBucket;
	for(int i = 0; i < 70; i++)
		vBucket.push_back(Obj(i % 2 ? NETOBJTYPE_PICKUP : NETOBJTYPE_PICKUP + 16, i));
	pSeeds->Add(MakeSeed(vBucket, 3));
	// Nothing but a delta against an empty base.
	pSeeds->Add(MakeSeed({}, 0));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CFuzzReader Reader(pData, Size);
	size_t BaseGot;
	const unsigned char *pBaseBytes = Reader.Bytes(Reader.U16(), &BaseGot);
	CFuzzReader BaseReader(pBaseBytes, BaseGot);
	const int BaseSize = BuildBase(&BaseReader, gs_pBuffers->m_aBase);
	const CSnapshot *pBase = (const CSnapshot *)gs_pBuffers->m_aBase;
	FUZZ_CHECK(CSnapshot::IsValid(pBase, BaseSize), "the builder made an invalid snapshot");

	// The delta as it arrives: a copy of exactly its size, so that reading past it is caught.
	size_t DeltaGot;
	const unsigned char *pDeltaBytes = Reader.Rest(&DeltaGot);
	std::unique_ptr<int[]> pDelta(new int[DeltaGot / 4 + 1]);
	if(DeltaGot)
		memcpy(pDelta.get(), pDeltaBytes, DeltaGot);

	CSnapshot *pResult = (CSnapshot *)gs_pBuffers->m_aResult;
	const int ResultSize = gs_pDelta->UnpackDelta(pBase, pResult, pDelta.get(), (int)DeltaGot);
	if(ResultSize < 0)
	{
		FUZZ_CHECK(ResultSize >= CSnapshotDelta::UNPACK_ERR_LIMIT, "unpacking gave %d", ResultSize);
		return 0;
	}
	FUZZ_CHECK(CSnapshot::IsValid(pResult, ResultSize), "unpacking gave an invalid snapshot of %d bytes", ResultSize);
	FUZZ_CHECK(pResult->Size() == ResultSize, "size %d, the snapshot says %d", ResultSize, pResult->Size());

	if(ResizesAnItem(pBase, pResult))
		return 0;
	const int DeltaSize = gs_pDelta->CreateDelta(pBase, pResult, gs_pBuffers->m_aDelta);
	FUZZ_CHECK(DeltaSize >= 0 && DeltaSize <= CSnapshot::MAX_DELTA_SIZE, "created a delta of %d bytes", DeltaSize);
	const void *pAgainDelta = DeltaSize ? (const void *)gs_pBuffers->m_aDelta : (const void *)gs_pDelta->EmptyDelta();
	const int AgainDeltaSize = DeltaSize ? DeltaSize : (int)(3 * sizeof(int));
	const int AgainSize = gs_pDelta->UnpackDelta(pBase, (CSnapshot *)gs_pBuffers->m_aAgain, pAgainDelta, AgainDeltaSize);
	FUZZ_CHECK(AgainSize == ResultSize, "the delta made from the result gives %d bytes instead of the result's %d", AgainSize, ResultSize);
	FUZZ_CHECK(ItemsOf((const CSnapshot *)gs_pBuffers->m_aAgain) == ItemsOf(pResult), "the delta made from the result gives other items");
	return 0;
}
