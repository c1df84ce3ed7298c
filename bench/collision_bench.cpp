#include <support/collision_plainstorage.h>

#include <engine/kernel.h>
#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>
#include <mapbuilder.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <unistd.h>

namespace {

// A map written once per process and loaded through the engine's map object.
class CBenchMap
{
	std::string m_Path;

public:
	std::unique_ptr<IKernel> m_pKernel;
	std::unique_ptr<IStorage> m_pStorage;
	std::unique_ptr<IEngineMap> m_pMap;

	explicit CBenchMap(const CMapBuilder &Builder) :
		m_pKernel(CreateKernel()), m_pStorage(new CCollisionPlainStorage), m_pMap(CreateEngineMap())
	{
		char aPath[128];
		str_format(aPath, sizeof(aPath), "/tmp/zr_collision_bench_%d_%p.map", (int)getpid(), (void *)this);
		m_Path = aPath;
		m_pKernel->RegisterInterface(m_pStorage.get());
		m_pKernel->RegisterInterface(m_pMap.get());
		m_pKernel->RegisterInterface(static_cast<IMap *>(m_pMap.get()));
		if(!Builder.SaveToFile(m_Path.c_str()))
			m_Path.clear();
	}
	~CBenchMap()
	{
		m_pMap->Unload();
		if(!m_Path.empty())
			fs_remove(m_Path.c_str());
	}
	bool Load() { return !m_Path.empty() && m_pMap->Load(m_Path.c_str()); }
};

// Deterministic filler, so every run compresses the same bytes.
unsigned NextRandom(unsigned *pState)
{
	*pState = *pState * 1103515245u + 12345u;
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
	CBenchMap Map(Builder);

	for(auto _ : State)
	{
		if(!Map.Load())
		{
			State.SkipWithError("map did not load");
			break;
		}
		CLayers Layers;
		CCollision Collision;
		const bool Ok = Layers.Init(Map.m_pKernel.get()) && Collision.Init(&Layers);
		benchmark::DoNotOptimize(Ok);
		benchmark::DoNotOptimize(Collision.GetTile(500 * 32, 500 * 32));
		Collision.Dest();
		Map.m_pMap->Unload();
	}
}
BENCHMARK(BM_LoadMap1000AllLayers)->Unit(benchmark::kMillisecond);

// A walled room of 300 x 300 tiles: characters move their 28 x 28 box through it.
class CRoom
{
public:
	std::unique_ptr<CBenchMap> m_pMap;
	CLayers m_Layers;
	CCollision m_Collision;
	bool m_Ok;

	CRoom()
	{
		CMapBuilder Builder(300, 300);
		Builder.FillBorder(TILE_SOLID);
		m_pMap.reset(new CBenchMap(Builder));
		m_Ok = m_pMap->Load() && m_Layers.Init(m_pMap->m_pKernel.get()) && m_Collision.Init(&m_Layers);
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
		vec2 Pos(1000, 1000), Vel(4800, 3600);
		Room.m_Collision.MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
		benchmark::DoNotOptimize(Pos);
		benchmark::DoNotOptimize(Vel);
	}
}
BENCHMARK(BM_MoveBoxSpeedCapOpen);

} // namespace
