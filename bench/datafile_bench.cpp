/*
 * Measures how long CDataFileReader takes to open a large map, and to open it and unpack its data.
 * Both benchmarks share one generated file, which LargeMap builds on first use in a temporary
 * folder; each iteration then opens it with a fresh reader. A failed build is kept in m_Ok and
 * makes the benchmarks skip.
 */
#include <base/system.h>
#include <engine/shared/datafile.h>

#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <mapbuilder.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// A 1000 x 1000 map with all five layers, written once for every benchmark in this program.
struct CLargeMap
{
	CTempDir m_Dir;
	// Created only once the folder is known to be valid. Declared after m_Dir, so it is destroyed
	// before the folder object.
	std::unique_ptr<CDirStorage> m_pStorage;
	bool m_Ok = false;

	CLargeMap()
	{
		if(!m_Dir.Valid())
			return;
		m_pStorage.reset(new CDirStorage(m_Dir.Path()));
		CMapBuilder Builder(1000, 1000);
		Builder.FillBorder(TILE_SOLID);
		for(int y = 1; y < 999; y++)
		{
			for(int x = 1; x < 999; x++)
			{
				// Spreads tiles evenly without a random generator: 0 to 9 is solid, 10 to 19
				// freeze. For x = 1, y = 2 the sum is 217377 = 97 * 2241, so the hash is 0 and the
				// tile solid.
				const int Hash = (x * 7919 + y * 104729) % 97;
				if(Hash < 20)
					Builder.SetGame(x, y, Hash < 10 ? TILE_SOLID : TILE_FREEZE);
				if(Hash == 30)
					Builder.SetFront(x, y, TILE_DEATH);
				if(Hash == 40)
					Builder.SetTele(x, y, TILE_TELEIN, 1 + Hash % 5);
				if(Hash == 50)
					Builder.SetSpeedup(x, y, 10, 20, (x * 13) % 360);
				if(Hash == 60)
					Builder.SetSwitch(x, y, TILE_SWITCHOPEN, 1 + y % 8, 2);
			}
		}
		Builder.AddLayer(CMapBuilder::LAYER_FRONT);
		Builder.AddLayer(CMapBuilder::LAYER_TELE);
		Builder.AddLayer(CMapBuilder::LAYER_SPEEDUP);
		Builder.AddLayer(CMapBuilder::LAYER_SWITCH);
		m_Ok = Builder.Save(m_pStorage.get(), "large.map");
	}
};

CLargeMap &LargeMap()
{
	// Built by the first caller ahead of its timed loop, and kept until the program exits.
	static CLargeMap s_Map;
	return s_Map;
}

// Open only: the checksum pass, the header, tables and items.
void BM_OpenLargeMap(benchmark::State &State)
{
	CLargeMap &Map = LargeMap();
	if(!Map.m_Ok)
	{
		State.SkipWithError("could not build the map");
		return;
	}
	for(auto _ : State)
	{
		CDataFileReader Reader;
		bool Ok = Reader.Open(Map.m_pStorage.get(), "large.map", IStorage::TYPE_ALL);
		benchmark::DoNotOptimize(Ok);
	}
}
BENCHMARK(BM_OpenLargeMap)->Unit(benchmark::kMillisecond);

// Open and inflate every data block, as a map load with all layers does.
void BM_ReadLargeMap(benchmark::State &State)
{
	CLargeMap &Map = LargeMap();
	if(!Map.m_Ok)
	{
		State.SkipWithError("could not build the map");
		return;
	}
	long long Bytes = 0;
	for(auto _ : State)
	{
		CDataFileReader Reader;
		if(!Reader.Open(Map.m_pStorage.get(), "large.map", IStorage::TYPE_ALL))
		{
			State.SkipWithError("could not open the map");
			return;
		}
		for(int i = 0; i < Reader.NumData(); i++)
		{
			benchmark::DoNotOptimize(Reader.GetData(i));
			Bytes += Reader.GetUncompressedDataSize(i);
		}
	}
	// Bytes already sums over all iterations, so it is not multiplied by their number.
	State.SetBytesProcessed(Bytes);
}
BENCHMARK(BM_ReadLargeMap)->Unit(benchmark::kMillisecond);

} // namespace
