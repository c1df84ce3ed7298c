/*
 * Times four stages of snapshot handling on generated data: building, creating a delta,
 * compressing it and unpacking it. A CFixture owns the buffers that link the stages; the delta
 * benchmarks fill its old snapshot at tick 1 and its new one at tick 2 before the timed loop
 * starts. The build functions seed their random numbers from the tick, so repeated runs measure
 * the same data.
 */
#include <engine/shared/compression.h>
#include <engine/shared/snapshot.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

// Item types and sizes in ints of a race server's snapshot, roughly: characters, player infos,
// the game info and a few map entities.
enum
{
	TYPE_CHARACTER = 9,
	SIZE_CHARACTER = 22,
	TYPE_PLAYERINFO = 11,
	SIZE_PLAYERINFO = 5,
	TYPE_GAMEINFO = 6,
	SIZE_GAMEINFO = 8,
	TYPE_LASER = 3,
	SIZE_LASER = 5,
};

struct CFixture
{
	// Dividing by 4 turns the byte limits into counts of ints; m_vComp holds bytes and takes its
	// limit as it is.
	std::vector<int> m_vOld = std::vector<int>(CSnapshot::MAX_SIZE / 4);
	std::vector<int> m_vNew = std::vector<int>(CSnapshot::MAX_SIZE / 4);
	std::vector<int> m_vDelta = std::vector<int>(CSnapshot::MAX_DELTA_SIZE / 4);
	std::vector<unsigned char> m_vComp = std::vector<unsigned char>(CSnapshot::MAX_COMPRESSED_DELTA_SIZE);
	std::vector<int> m_vOut = std::vector<int>(CSnapshot::MAX_SIZE / 4);
	std::unique_ptr<CSnapshotDelta> m_pDelta = std::make_unique<CSnapshotDelta>();
	std::unique_ptr<CSnapshotBuilder> m_pBuilder = std::make_unique<CSnapshotBuilder>();

	// A view into m_vOld, not a copy, so a build function has to fill the buffer first.
	CSnapshot *Old() { return (CSnapshot *)m_vOld.data(); }
	CSnapshot *New() { return (CSnapshot *)m_vNew.data(); }

	void Item(int Type, int ID, int Size, int Tick, std::mt19937 &Rng)
	{
		int *pData = (int *)m_pBuilder->NewItem(Type, ID, Size * 4);
		if(!pData)
			return;
		// The first four ints follow the tick and the rest hold only noise from 0 to 7. At tick 2,
		// i = 3 gives 2 * 4 = 8 plus noise, so 8 to 15.
		for(int i = 0; i < Size; i++)
			pData[i] = (i < 4 ? Tick * (i + 1) : 0) + (int)(Rng() % 8);
	}
};

// Sixteen players moving: every character changes each tick, the rest mostly stays.
void BuildPlayers(CFixture &Fixture, int Tick, std::vector<int> &vDst)
{
	// All items draw from this one generator in turn, so reordering the calls below changes the
	// measured data.
	std::mt19937 Rng(Tick);
	Fixture.m_pBuilder->Init();
	for(int i = 0; i < 16; i++)
	{
		Fixture.Item(TYPE_CHARACTER, i, SIZE_CHARACTER, Tick, Rng);
		Fixture.Item(TYPE_PLAYERINFO, i, SIZE_PLAYERINFO, 0, Rng);
	}
	Fixture.Item(TYPE_GAMEINFO, 0, SIZE_GAMEINFO, 0, Rng);
	for(int i = 0; i < 20; i++)
		Fixture.Item(TYPE_LASER, 100 + i, SIZE_LASER, 0, Rng);
	Fixture.m_pBuilder->Finish(vDst.data());
}

// 1023 items filling the item area, every one of them changed.
void BuildFull(CFixture &Fixture, int Tick, std::vector<int> &vDst)
{
	std::mt19937 Rng(Tick);
	Fixture.m_pBuilder->Init();
	// The ID i keeps items distinct while their types cycle through 20 to 27. Item 0 takes 30
	// ints, the others 15.
	for(int i = 0; i < CSnapshot::MAX_ITEMS; i++)
		Fixture.Item(20 + i % 8, i, i == 0 ? 30 : 15, Tick, Rng);
	Fixture.m_pBuilder->Finish(vDst.data());
}

template<void (*BUILD)(CFixture &, int, std::vector<int> &)>
void BM_CreateDelta(benchmark::State &State)
{
	CFixture Fixture;
	// The size is given in bytes, 22 * 4 = 88. BuildFull creates no item of this type, so this
	// matters only for BuildPlayers.
	Fixture.m_pDelta->SetStaticsize(TYPE_CHARACTER, SIZE_CHARACTER * 4);
	BUILD(Fixture, 1, Fixture.m_vOld);
	BUILD(Fixture, 2, Fixture.m_vNew);
	int Size = 0;
	for(auto _ : State)
	{
		Size = Fixture.m_pDelta->CreateDelta(Fixture.Old(), Fixture.New(), Fixture.m_vDelta.data());
		benchmark::DoNotOptimize(Size);
	}
	State.counters["delta_bytes"] = Size;
	// Throughput is counted over the new snapshot's size, not over the smaller or larger delta it
	// produces.
	State.SetBytesProcessed((int64_t)State.iterations() * Fixture.New()->Size());
}

template<void (*BUILD)(CFixture &, int, std::vector<int> &)>
void BM_CompressDelta(benchmark::State &State)
{
	CFixture Fixture;
	BUILD(Fixture, 1, Fixture.m_vOld);
	BUILD(Fixture, 2, Fixture.m_vNew);
	const int DeltaSize = Fixture.m_pDelta->CreateDelta(Fixture.Old(), Fixture.New(), Fixture.m_vDelta.data());
	int Size = 0;
	for(auto _ : State)
	{
		Size = CVariableInt::Compress(Fixture.m_vDelta.data(), DeltaSize, Fixture.m_vComp.data());
		benchmark::DoNotOptimize(Size);
	}
	State.counters["compressed_bytes"] = Size;
	State.SetBytesProcessed((int64_t)State.iterations() * DeltaSize);
}

template<void (*BUILD)(CFixture &, int, std::vector<int> &)>
void BM_UnpackDelta(benchmark::State &State)
{
	CFixture Fixture;
	BUILD(Fixture, 1, Fixture.m_vOld);
	BUILD(Fixture, 2, Fixture.m_vNew);
	const int DeltaSize = Fixture.m_pDelta->CreateDelta(Fixture.Old(), Fixture.New(), Fixture.m_vDelta.data());
	for(auto _ : State)
	{
		// The base must be the snapshot the delta was created against. Output goes to m_vOut,
		// apart from both inputs, so each pass can reuse them.
		int Size = Fixture.m_pDelta->UnpackDelta(Fixture.Old(), (CSnapshot *)Fixture.m_vOut.data(), Fixture.m_vDelta.data(), DeltaSize);
		benchmark::DoNotOptimize(Size);
	}
}

void BM_BuildPlayers(benchmark::State &State)
{
	CFixture Fixture;
	int Tick = 0;
	for(auto _ : State)
	{
		// The rising tick gives each pass a new seed; seeding the generator is part of the
		// measured time.
		BuildPlayers(Fixture, Tick++, Fixture.m_vNew);
		benchmark::DoNotOptimize(Fixture.m_vNew.data());
	}
}

} // namespace

BENCHMARK_TEMPLATE(BM_CreateDelta, BuildPlayers)->Name("CreateDelta/16Characters");
BENCHMARK_TEMPLATE(BM_CreateDelta, BuildFull)->Name("CreateDelta/Full1023Items");
BENCHMARK_TEMPLATE(BM_CompressDelta, BuildPlayers)->Name("CompressDelta/16Characters");
BENCHMARK_TEMPLATE(BM_CompressDelta, BuildFull)->Name("CompressDelta/Full1023Items");
BENCHMARK_TEMPLATE(BM_UnpackDelta, BuildPlayers)->Name("UnpackDelta/16Characters");
BENCHMARK_TEMPLATE(BM_UnpackDelta, BuildFull)->Name("UnpackDelta/Full1023Items");
BENCHMARK(BM_BuildPlayers)->Name("Build/16Characters");
