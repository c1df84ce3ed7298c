/*
 * Times two collision costs: loading a dense 1000 x 1000 map from disk into a ready CCollision,
 * and moving a box through an open room at full speed. Both maps are generated and written before
 * the timed loops, so their construction is not measured.
 */
#include <support/map_file_world.h>

#include <engine/kernel.h>
#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>
#include <mapbuilder.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <unistd.h>

namespace
{

// Deterministic filler, so every run compresses the same bytes.
unsigned NextRandom(unsigned *pState)
{
	*pState = *pState * 1103515245u + 12345u;
	// The low bits of such a generator repeat after short periods, so the upper 16 are used,
	// giving 0 to 65535.
	return *pState >> 16;
}

void BM_LoadMap1000AllLayers(benchmark::State &State)
{
	CMapBuilder Builder(1000, 1000);
	unsigned Seed = 7;
	for(int y = 0; y < 1000; y++)
		for(int x = 0; x < 1000; x++)
		{
			const unsigned r = NextRandom(&Seed);
			// Solid wins over freeze: r = 85 divides by both 5 and 17 and becomes solid.
			if(r % 5 == 0)
				Builder.SetGame(x, y, TILE_SOLID);
			else if(r % 17 == 0)
				Builder.SetGame(x, y, TILE_FREEZE);
			if(r % 23 == 0)
				Builder.SetFront(x, y, TILE_DEATH);
			if(r % 101 == 0)
				Builder.SetTele(x, y, TILE_TELEIN, r % 50 + 1);
			if(r % 103 == 0)
				Builder.SetSpeedup(x, y, 10, 0, (int)(r % 360));
			if(r % 107 == 0)
				Builder.SetSwitch(x, y, TILE_SWITCHOPEN, r % 200 + 1);
		}
	// every layer present even where the filler left it empty
	for(int Layer = 0; Layer < CMapBuilder::NUM_LAYERS; Layer++)
		Builder.AddLayer(Layer);
	CMapFileWorld Map;
	if(!Map.Save(Builder))
	{
		State.SkipWithError("map not written");
		return;
	}

	for(auto _ : State)
	{
		if(!Map.OpenSaved())
		{
			State.SkipWithError("map did not load");
			break;
		}
		CLayers Layers;
		CCollision Collision;
		const bool Ok = Layers.Init(Map.Kernel()) && Collision.Init(&Layers);
		benchmark::DoNotOptimize(Ok);
		benchmark::DoNotOptimize(Collision.GetTile(500 * 32, 500 * 32));
		// Torn down in reverse order of setup, before the map it was built from is unloaded.
		Collision.Dest();
		Map.Map()->Unload();
	}
}
BENCHMARK(BM_LoadMap1000AllLayers)->Unit(benchmark::kMillisecond);

// A walled room of 300 x 300 tiles: characters move their 28 x 28 box through it.
class CRoom
{
public:
	CMapFileWorld m_World;
	CCollision &m_Collision = m_World.m_Collision;
	bool m_Ok;

	CRoom()
	{
		CMapBuilder Builder(300, 300);
		Builder.FillBorder(TILE_SOLID);
		m_Ok = m_World.Load(Builder);
	}
};

// 6000 pixels per tick, the speed cap: 6001 sub-steps without contact.
void BM_MoveBoxSpeedCapOpen(benchmark::State &State)
{
	CRoom Room;
	if(!Room.m_Ok)
	{
		State.SkipWithError("map did not load");
		return;
	}
	for(auto _ : State)
	{
		// Length sqrt(4800 * 4800 + 3600 * 3600) = 6000. The path ends near (5800, 4600), inside
		// the 9600 pixel room, so it meets no wall. Set anew each time because MoveBox gets
		// pointers to both.
		vec2 Pos(1000, 1000), Vel(4800, 3600);
		Room.m_Collision.MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
		benchmark::DoNotOptimize(Pos);
		benchmark::DoNotOptimize(Vel);
	}
}
BENCHMARK(BM_MoveBoxSpeedCapOpen);

} // namespace
