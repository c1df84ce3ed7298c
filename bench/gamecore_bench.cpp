/*
 * Times the character physics without a server or a map file. CBenchMap serves a small generated
 * map from memory through the IMap interface, and CBenchWorld builds layers, collision and a full
 * set of character cores on it. One benchmark ticks all cores with scripted input, the other runs
 * a single core without input against the same collision.
 */
#include <engine/map.h>
#include <game/collision.h>
#include <game/gamecore.h>
#include <game/layers.h>
#include <game/mapitems.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// One group with one game layer, held in memory.
class CBenchMap : public IMap
{
	std::vector<int> m_vGroup;
	std::vector<int> m_vLayer;
	std::vector<CTileCell> m_vTiles;

public:
	CBenchMap(int Width, int Height)
	{
		m_vGroup = {2, 0, 0, 100, 100, 0, 1, 0, 0, 0, 0, 0};
		m_vLayer.assign(MAPITEMTILEMAP_WORDS_SWITCH, -1);
		m_vLayer[0] = 0;
		m_vLayer[1] = LAYERTYPE_TILES;
		m_vLayer[2] = 0;
		m_vLayer[3] = 3;
		m_vLayer[4] = Width;
		m_vLayer[5] = Height;
		m_vLayer[6] = TILESLAYERFLAG_GAME;
		for(int i = 7; i < 14; i++)
			m_vLayer[i] = 0;
		m_vLayer[14] = 0;
		m_vTiles.assign((size_t)Width * Height, CTileCell{0, 0, 0, 0});
		for(int y = 0; y < Height; y++)
			for(int x = 0; x < Width; x++)
			{
				// The floor is two tiles thick: at height 26, rows 24 and 25 are solid.
				bool Border = x == 0 || y == 0 || x == Width - 1 || y >= Height - 2;
				// Ledges five tiles wide, at columns 4 to 8 of every 12, on rows 4, 12 and 20 of a
				// map 26 high.
				bool Platform = y % 8 == 4 && x % 12 > 3 && x % 12 < 9;
				if(Border || Platform)
					m_vTiles[(size_t)y * Width + x].m_Index = TILE_SOLID;
			}
	}

	void *GetData(int Index) override { return Index == 0 ? m_vTiles.data() : nullptr; }
	void *GetDataSwapped(int Index) override { return GetData(Index); }
	// The vectors own the data, so pointers handed out stay valid for the life of the map.
	void UnloadData(int) override {}
	void *GetItem(int Index, int *pType, int *pID) override
	{
		if(pID)
			*pID = 0;
		if(pType)
			*pType = Index == 0 ? MAPITEMTYPE_GROUP : Index == 1 ? MAPITEMTYPE_LAYER :
																   0;
		return Index == 0 ? m_vGroup.data() : Index == 1 ? m_vLayer.data() :
														   nullptr;
	}
	// Item 0 is the group and item 1 the layer, the same numbering GetItem uses; other types
	// report a count of 0.
	void GetType(int Type, int *pStart, int *pNum) override
	{
		*pStart = Type == MAPITEMTYPE_LAYER ? 1 : 0;
		*pNum = Type == MAPITEMTYPE_GROUP || Type == MAPITEMTYPE_LAYER ? 1 : 0;
	}
	void *FindItem(int Type, int) override { return Type == MAPITEMTYPE_GROUP ? m_vGroup.data() : Type == MAPITEMTYPE_LAYER ? m_vLayer.data() :
																															  nullptr; }
	int NumItems() override { return 2; }
	int GetItemSize(int Index) override { return Index == 0 ? (int)m_vGroup.size() * 4 : Index == 1 ? (int)m_vLayer.size() * 4 :
																									  0; }
	int GetDataSize(int Index) override { return Index == 0 ? (int)(m_vTiles.size() * sizeof(CTileCell)) : 0; }
	int NumData() override { return 1; }
};

// The world keeps pointers to the cores in this same object, so a copied or moved instance would
// still point into the old one.
struct CBenchWorld
{
	CBenchMap m_Map;
	CLayers m_Layers;
	CCollision m_Collision;
	CWorldCore m_World;
	CTeamsCore m_Teams;
	CCharacterCore m_aCores[CWorldCore::MAX_CLIENTS];
	bool m_Ok;

	CBenchWorld() :
		m_Map(48, 26)
	{
		m_Ok = m_Layers.Init(&m_Map) && m_Collision.Init(&m_Layers);
		for(int i = 0; i < CWorldCore::MAX_CLIENTS; i++)
		{
			CCharacterCore &Core = m_aCores[i];
			Core.Init(&m_World, &m_Collision, &m_Teams);
			Core.Reset();
			Core.m_Id = i;
			// The floor starts at 24 * 32 = 768, so the centre at 753 is 15 pixels above it.
			// Characters stand 80 pixels apart: id 2 starts at x = 224.
			Core.m_Pos = Core.m_HookPos = vec2(64.0f + i * 80.0f, 26 * 32 - 64 - 15.0f);
			m_World.m_apCharacters[i] = &Core;
		}
	}

	// Walks, jumps and hooks in patterns that differ per character and repeat.
	void Input(CCharacterCore &Core, int Tick)
	{
		// The offset of 17 ticks per id keeps characters out of step: at tick 0, id 3 is already
		// in phase 51.
		int Phase = (Tick + Core.m_Id * 17) % 200;
		std::memset(&Core.m_Input, 0, sizeof(Core.m_Input));
		Core.m_Input.m_Direction = Phase < 100 ? 1 : -1;
		Core.m_Input.m_TargetX = Phase < 100 ? 100 : -100;
		Core.m_Input.m_TargetY = -150 + (Core.m_Id % 4) * 60;
		// In every 40 ticks jump is held at 0 to 4 and again at 13 and 14; the release between
		// them makes the second a new press.
		Core.m_Input.m_Jump = Phase % 40 < 5 || (Phase % 40 > 12 && Phase % 40 < 15);
		Core.m_Input.m_Hook = Phase % 50 > 20;
	}
};

} // namespace

static void BM_CharacterTick16(benchmark::State &State)
{
	CBenchWorld World;
	if(!World.m_Ok)
	{
		State.SkipWithError("map refused");
		return;
	}
	int Tick = 0;
	for(auto _ : State)
	{
		for(CCharacterCore &Core : World.m_aCores)
		{
			World.Input(Core, Tick);
			Core.Tick(true);
		}
		// Moving waits until every core has ticked. In a single loop, later cores would tick
		// against neighbours that had already moved.
		for(CCharacterCore &Core : World.m_aCores)
		{
			Core.Move();
			Core.Quantize();
		}
		Tick++;
	}
	benchmark::DoNotOptimize(World.m_aCores[0].m_Pos);
	State.SetItemsProcessed(State.iterations() * CWorldCore::MAX_CLIENTS);
	// time per character tick
	State.counters["per_character"] = benchmark::Counter((double)State.iterations() * CWorldCore::MAX_CLIENTS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CharacterTick16);

// The input-free prediction a character runs every tick to decide whether to resend its core.
static void BM_ReckoningTick(benchmark::State &State)
{
	CBenchWorld World;
	if(!World.m_Ok)
	{
		State.SkipWithError("map refused");
		return;
	}
	// No characters are registered here, so the core meets only the map, not the 16 players' cores
	// in World.
	CWorldCore TempWorld;
	CCharacterCore Core;
	for(auto _ : State)
	{
		Core.Init(&TempWorld, &World.m_Collision, &World.m_Teams);
		// Restored every round, since the steps below change them and the work would otherwise
		// drift between iterations.
		Core.m_Pos = vec2(300, 200);
		Core.m_Vel = vec2(7.5f, -3.0f);
		Core.Tick(false);
		Core.Move();
		Core.Quantize();
		benchmark::DoNotOptimize(Core.m_Pos);
	}
}
BENCHMARK(BM_ReckoningTick);
