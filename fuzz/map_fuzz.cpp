/* The map data file reader and the layer checks, as the server loads a map and the game starts
 * on it. The input is a map file, served by an in-memory storage as "maps/fuzz.map":
 *
 *   1. its checksum and size are read (CDataFileReader::GetCrcSize);
 *   2. a second map object opens it and CLayers::CheckMap judges it, as the server does before
 *      it replaces the current map;
 *   3. the map object the game reads opens it, and every item and every data block is read
 *      (GetItem, GetItemSize, FindItem, GetType, GetData, GetDataSize, UnloadData);
 *   4. when the check accepted it: CLayers and CCollision are initialised over it and every
 *      tile is queried the way the game's map entities and race rules ask.
 *
 * Checks: the checksum of step 1 is the map's; item sizes and inflated block sizes can be read
 * in full (the sanitizer sees an overread); indices outside the tables give nothing; a map
 * the check accepted is accepted by CLayers and CCollision too.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_storage.h"

#include <engine/kernel.h>
#include <engine/map.h>
#include <engine/shared/datafile.h>
#include <engine/shared/map.h>
#include <game/collision.h>
#include <game/layers.h>
#include <mapbuilder.h>
#include <mapdesc.h>
#include <support/temp_dir.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char *const gs_pMapPath = "maps/fuzz.map";

IKernel *gs_pKernel = nullptr;
CFuzzStorage *gs_pStorage = nullptr;
CMap *gs_pMap = nullptr;
volatile unsigned gs_Sink;

// Reads every byte, so that a size larger than the memory behind it is an overread.
void Touch(const void *pData, int Size)
{
	const unsigned char *p = (const unsigned char *)pData;
	unsigned Sum = 0;
	for(int i = 0; i < Size; i++)
		Sum += p[i];
	gs_Sink = gs_Sink + Sum;
}

void ReadEverything(IMap *pMap)
{
	const int NumItems = pMap->NumItems();
	for(int i = 0; i < NumItems; i++)
	{
		int Type = -1, ID = -1;
		void *pItem = pMap->GetItem(i, &Type, &ID);
		FUZZ_CHECK(pItem != nullptr, "item %d of %d is missing", i, NumItems);
		FUZZ_CHECK(Type >= 0 && Type <= 0xffff && ID >= 0 && ID <= 0xffff, "item %d has type %d and id %d", i, Type, ID);
		const int Size = pMap->GetItemSize(i);
		FUZZ_CHECK(Size >= 0, "item %d has %d bytes", i, Size);
		Touch(pItem, Size);
		// The type table need not list an item under its own type: FindItem may miss it.
		gs_Sink = gs_Sink + (pMap->FindItem(Type, ID) != nullptr);
		int Start = 0, Num = 0;
		pMap->GetType(Type, &Start, &Num);
		for(int j = 0; j < Num && j < 4; j++)
			pMap->GetItem(Start + j, nullptr, nullptr);
	}
	FUZZ_CHECK(pMap->GetItem(-1) == nullptr && pMap->GetItem(NumItems) == nullptr, "an item outside the table");

	const int NumData = pMap->NumData();
	for(int i = 0; i < NumData; i++)
	{
		void *pData = pMap->GetData(i);
		if(pData)
		{
			Touch(pData, pMap->GetDataSize(i));
			FUZZ_CHECK(pMap->GetData(i) == pData, "block %d loaded twice", i);
		}
		pMap->UnloadData(i);
	}
	FUZZ_CHECK(pMap->GetData(-1) == nullptr && pMap->GetData(NumData) == nullptr, "a block outside the table");
}

// What the game asks of every tile when a map starts (map entities, teleporter exits,
// switches) and what the race rules ask along a character's way.
void QueryTiles(const CCollision &Collision, const CLayers &Layers)
{
	const int Width = Collision.GetWidth();
	const int Height = Collision.GetHeight();
	for(int y = 0; y < Height; y++)
	{
		for(int x = 0; x < Width; x++)
		{
			const int Index = y * Width + x;
			unsigned Sum = (unsigned)Collision.Entity(x, y, 0);
			if(Layers.FrontLayer())
				Sum += (unsigned)Collision.Entity(x, y, 1);
			if(Layers.TeleLayer())
				Sum += (unsigned)Collision.Entity(x, y, 2) + (unsigned)Collision.IsTeleport(Index) + (unsigned)Collision.IsEvilTeleport(Index);
			if(Layers.SpeedupLayer())
			{
				Sum += (unsigned)Collision.Entity(x, y, 3);
				vec2 Direction;
				int Force = 0, MaxSpeed = 0;
				if(Collision.IsSpeedup(Index))
					Collision.GetSpeedup(Index, &Direction, &Force, &MaxSpeed);
				Sum += (unsigned)(Force + MaxSpeed);
			}
			if(Layers.SwitchLayer())
				Sum += (unsigned)Collision.Entity(x, y, 4) + (unsigned)Collision.IsSwitch(Index) + (unsigned)Collision.GetSwitchNumber(Index) + (unsigned)Collision.GetSwitchDelay(Index);
			Sum += (unsigned)Collision.TileExists(Index) + (unsigned)Collision.IsCheckpoint(Index) + (unsigned)Collision.IsFCheckpoint(Index);
			Sum += (unsigned)Collision.GetDTileIndex(Index) + (unsigned)Collision.GetTileIndex(Index) + (unsigned)Collision.GetFTileIndex(Index);
			int Flags = 0;
			Sum += (unsigned)Collision.IsMover(x * 32, y * 32, &Flags);
			gs_Sink = gs_Sink + Sum;
		}
	}

	for(int i = 0; i < Collision.NumSwitchers(); i++)
		gs_Sink = gs_Sink + (unsigned)Collision.SwitchStatus(i, i % 16);

	// A walk and a ray across the whole map, and a box that falls from its corner.
	const vec2 From(-16.0f, -16.0f);
	const vec2 To(Width * 32.0f + 16.0f, Height * 32.0f + 16.0f);
	vec2 Hit, Before;
	gs_Sink = gs_Sink + (unsigned)Collision.IntersectLine(From, To, &Hit, &Before);
	gs_Sink = gs_Sink + (unsigned)Collision.GetMapIndices(vec2(16.0f, 16.0f), vec2(Width * 32.0f - 16.0f, 16.0f)).size();
	vec2 Pos(48.0f, 48.0f), Vel(3.0f, 20.0f);
	Collision.MoveBox(&Pos, &Vel, vec2(28.0f, 28.0f), 0.0f);
}

std::vector<unsigned char> SaveMap(const CMapBuilder &Builder)
{
	CTempDir Dir;
	const std::string Path = Dir.Join("seed.map");
	if(!Builder.SaveToFile(Path.c_str()))
		FuzzFail("cannot write a seed map");
	return Dir.ReadFile("seed.map");
}

unsigned ReadLE(const std::vector<unsigned char> &vFile, size_t Pos)
{
	return vFile[Pos] | (vFile[Pos + 1] << 8) | (vFile[Pos + 2] << 16) | ((unsigned)vFile[Pos + 3] << 24);
}

void WriteLE(std::vector<unsigned char> *pFile, size_t Pos, unsigned Value)
{
	for(int i = 0; i < 4; i++)
		(*pFile)[Pos + i] = (unsigned char)(Value >> (i * 8));
}

// The same map as a version 3 file, whose blocks are stored raw.
std::vector<unsigned char> ToVersion3(const std::vector<unsigned char> &vFile)
{
	const unsigned NumTypes = ReadLE(vFile, 16), NumItems = ReadLE(vFile, 20), NumData = ReadLE(vFile, 24);
	const unsigned ItemSize = ReadLE(vFile, 28), DataSize = ReadLE(vFile, 32);
	const size_t TypesPos = 36, ItemOffsetsPos = TypesPos + 12 * NumTypes, DataOffsetsPos = ItemOffsetsPos + 4 * NumItems;
	const size_t SizesPos = DataOffsetsPos + 4 * NumData, ItemsPos = SizesPos + 4 * NumData, DataPos = ItemsPos + ItemSize;

	std::vector<unsigned char> vOut(vFile.begin(), vFile.begin() + DataOffsetsPos);
	std::vector<unsigned char> vData;
	std::vector<unsigned> vOffsets;
	for(unsigned i = 0; i < NumData; i++)
	{
		const unsigned Start = ReadLE(vFile, DataOffsetsPos + 4 * i);
		const unsigned End = i + 1 < NumData ? ReadLE(vFile, DataOffsetsPos + 4 * (i + 1)) : DataSize;
		uLongf RawSize = ReadLE(vFile, SizesPos + 4 * i);
		std::vector<unsigned char> vRaw(RawSize);
		uncompress(vRaw.data(), &RawSize, &vFile[DataPos + Start], End - Start);
		vOffsets.push_back((unsigned)vData.size());
		vData.insert(vData.end(), vRaw.begin(), vRaw.begin() + RawSize);
	}
	for(unsigned Offset : vOffsets)
	{
		vOut.resize(vOut.size() + 4);
		WriteLE(&vOut, vOut.size() - 4, Offset);
	}
	vOut.insert(vOut.end(), vFile.begin() + ItemsPos, vFile.begin() + DataPos);
	vOut.insert(vOut.end(), vData.begin(), vData.end());
	WriteLE(&vOut, 4, 3);
	WriteLE(&vOut, 8, (unsigned)vOut.size() - 16);
	WriteLE(&vOut, 12, (unsigned)(vOut.size() - vData.size() - 16));
	WriteLE(&vOut, 32, (unsigned)vData.size());
	return vOut;
}

} // namespace

void FuzzSetup()
{
	gs_pKernel = IKernel::Create();
	gs_pStorage = new CFuzzStorage();
	gs_pMap = new CMap();
	if(!gs_pKernel->RegisterInterface(static_cast<IStorage *>(gs_pStorage)) ||
		!gs_pKernel->RegisterInterface(static_cast<IEngineMap *>(gs_pMap)) ||
		!gs_pKernel->RegisterInterface(static_cast<IMap *>(gs_pMap)))
		FuzzFail("cannot register the map's interfaces");
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	// The game layer alone.
	CMapBuilder Small(8, 6);
	Small.FillBorder(TILE_SOLID);
	Small.SetGame(2, 4, ENTITY_OFFSET + 1);
	Small.SetGame(3, 4, TILE_BEGIN);
	Small.SetGame(6, 4, TILE_END);
	const std::vector<unsigned char> vSmall = SaveMap(Small);
	pSeeds->Add(vSmall);

	// Every layer, with teleporters, speedups, switches, doors and stoppers.
	CMapBuilder All(12, 8);
	All.FillBorder(TILE_SOLID);
	All.SetGame(1, 6, ENTITY_OFFSET + 1);
	All.SetGame(2, 6, TILE_FREEZE);
	All.SetGame(3, 6, TILE_STOP, 8);
	All.SetGame(4, 6, TILE_MOVER, 3);
	All.SetGame(5, 6, TILE_NOHOOK);
	All.SetGame(6, 6, TILE_CP_FIRST + 4);
	All.SetFront(7, 6, TILE_DEATH);
	All.SetFront(8, 6, TILE_STOPA);
	All.SetFront(9, 5, ENTITY_OFFSET + 4);
	All.SetTele(2, 2, TILE_TELEIN, 1);
	All.SetTele(9, 2, TILE_TELEOUT, 1);
	All.SetTele(5, 2, TILE_TELEINEVIL, 2);
	All.SetSpeedup(4, 3, 10, 50, 90);
	All.SetSpeedup(6, 3, 5, 0, -45);
	All.SetSwitch(3, 4, ENTITY_OFFSET + 4, 3, 2);
	All.SetSwitch(7, 4, 22, 3, 5);
	All.SetSwitch(8, 4, 9, 200, 1);
	const std::vector<unsigned char> vAll = SaveMap(All);
	pSeeds->Add(vAll);

	// From a description, as the map tool makes them.
	std::string Error;
	std::unique_ptr<CMapBuilder> pDescribed = BuildMapFromDescription(
		"legend tele a 26 1\n"
		"legend tele b 27 1\n"
		"layer game\n"
		"##########\n"
		"#o.S~u.F.#\n"
		"#0^>v<-|+#\n"
		"##########\n"
		"end\n"
		"layer tele\n"
		"..........\n"
		"..a....b..\n"
		"end\n",
		&Error);
	if(!pDescribed)
		FuzzFail("seed map description: %s", Error.c_str());
	pSeeds->Add(SaveMap(*pDescribed));

	// Version 3 (raw blocks) and the reversed signature.
	pSeeds->Add(ToVersion3(vAll));
	std::vector<unsigned char> vReversed = vSmall;
	memcpy(vReversed.data(), "ATAD", 4);
	pSeeds->Add(vReversed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CFuzzAllocationCheck Allocations;
	gs_pStorage->SetFile(gs_pMapPath, pData, Size);

	unsigned Crc = 0, FileSize = 0;
	FUZZ_CHECK(CDataFileReader::GetCrcSize(gs_pStorage, gs_pMapPath, IStorage::TYPE_ALL, &Crc, &FileSize), "the file does not open for its checksum");
	FUZZ_CHECK(FileSize == Size, "checksum read %u of %zu bytes", FileSize, Size);

	bool Accepted = false;
	{
		CMap CheckMap;
		gs_pKernel->ReregisterInterface(static_cast<IEngineMap *>(&CheckMap));
		if(CheckMap.Load(gs_pMapPath))
			Accepted = CLayers::CheckMap(&CheckMap);
	}

	if(gs_pMap->Load(gs_pMapPath))
	{
		FUZZ_CHECK(gs_pMap->Crc() == Crc, "the map's checksum %08x differs from the file's %08x", gs_pMap->Crc(), Crc);
		ReadEverything(gs_pMap);

		if(Accepted)
		{
			CLayers Layers;
			std::unique_ptr<CCollision> pCollision(new CCollision());
			FUZZ_CHECK(Layers.Init(gs_pKernel), "the layers refused a map that their check accepted");
			FUZZ_CHECK(pCollision->Init(&Layers), "the collision refused a map that the layer check accepted");
			QueryTiles(*pCollision, Layers);
			pCollision->Dest();
			Layers.Dest();
		}
		gs_pMap->Unload();
	}
	else
		FUZZ_CHECK(!Accepted, "a map that opened for the check does not open again");
	return 0;
}
