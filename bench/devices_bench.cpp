/* One game tick on a device-heavy map: hundreds of draggers, lights, turrets and pickups, and
 * 16 characters running through them with random inputs. Reports the CPU time of the game's
 * tick and of the snapshot pass for the 16 clients, each against the 20 ms tick budget. */
#include <support/game_stepper.cpp>

#include <game/server/entities/character.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace
{
enum
{
	MAP_W = 200,
	MAP_H = 100,
	CELL = 8, // one device cluster every 8 x 8 tiles
	NUM_CLIENTS = 16,
	TICK_BUDGET_NS = 20 * 1000 * 1000, // 50 ticks per second
	WARMUP_TICKS = 100,
};

int64_t ThreadCpuNs()
{
	timespec Now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
	return (int64_t)Now.tv_sec * 1000000000 + Now.tv_nsec;
}

int Entity(int Number) { return ENTITY_OFFSET + Number; }

// A cluster in every cell: a dragger tile (16 draggers), a light tile with two beams, a
// turret and a pickup, alternating between the game and the switch layer; floors every other
// cell row so the characters have somewhere to run.
CMapBuilder DeviceHeavyMap(int *pNumClusters)
{
	CMapBuilder B(MAP_W, MAP_H);
	CGameStepper::BuildRoom(B);
	int Clusters = 0;
	for(int cy = 1; cy + 1 < MAP_H / CELL; cy++)
	{
		for(int cx = 1; cx + 1 < MAP_W / CELL; cx++)
		{
			const int x = cx * CELL;
			const int y = cy * CELL;
			const bool Switch = (cx + cy) % 2 == 1;
			auto Put = [&](int px, int py, int Tile) {
				if(Switch)
					B.SetSwitch(px, py, Tile, 1 + (cx % 4));
				else
					B.SetGame(px, py, Tile);
			};
			Put(x, y, Entity(42 + (cx % 6)));
			Put(x + 2, y, Entity(12 + (cy % 7)));
			Put(x + 3, y, Entity(20));
			Put(x + 2, y + 1, Entity(21));
			Put(x + 4, y + 2, Entity(29 + (cx % 4)));
			Put(x + 6, y + 2, Entity(6 + ((cx + cy) % 6)));
			if(cy % 2 == 0)
				for(int i = 0; i < CELL - 2; i++)
					B.SetGame(x + i, y + 5, TILE_SOLID);
			Clusters++;
		}
	}
	for(int i = 0; i < NUM_CLIENTS; i++)
		B.SetGame(4 + i * 10, MAP_H - 2, Entity(1));
	*pNumClusters = Clusters;
	return B;
}

void RandomInput(CGameStepper &Game, std::mt19937 &Rng, int ClientID)
{
	CNetObj_PlayerInput Input = Game.Input(ClientID);
	Input.m_Direction = (int)(Rng() % 3) - 1;
	Input.m_TargetX = (int)(Rng() % 800) - 400;
	Input.m_TargetY = (int)(Rng() % 800) - 400;
	Input.m_Jump = Rng() % 5 == 0;
	Input.m_Hook = Rng() % 3 == 0;
	if(Rng() % 4 == 0)
		Input.m_Fire++;
	Game.SetInput(ClientID, Input, true);
}

void BM_DeviceHeavyWorldTick(benchmark::State &State)
{
	int Clusters = 0;
	CGameStepper Game;
	if(!Game.Start(DeviceHeavyMap(&Clusters)))
	{
		State.SkipWithError(Game.Error().c_str());
		return;
	}
	for(int i = 0; i < NUM_CLIENTS; i++)
		Game.AddClient(i);
	std::mt19937 Rng(7);
	Game.Tick(2);
	// spread the characters over the device clusters, in several race teams
	for(int i = 0; i < NUM_CLIENTS; i++)
	{
		Game.Place(i, vec2((8 + i * 12) * 32, (8 + (i % 10) * 9) * 32));
		Game.SetRaceTeam(i, i % 5);
		if(CCharacter *pChr = Game.Character(i))
			pChr->GiveAllWeapons();
	}
	for(int t = 0; t < WARMUP_TICKS; t++)
	{
		for(int i = 0; i < NUM_CLIENTS; i++)
			RandomInput(Game, Rng, i);
		Game.Tick();
	}

	int64_t TickNs = 0;
	int64_t SnapNs = 0;
	int64_t Ticks = 0;
	for(auto _ : State)
	{
		State.PauseTiming();
		for(int i = 0; i < NUM_CLIENTS; i++)
			RandomInput(Game, Rng, i);
		State.ResumeTiming();

		const int64_t Start = ThreadCpuNs();
		Game.TickGame();
		const int64_t Ticked = ThreadCpuNs();
		Game.SnapAll();
		const int64_t Snapped = ThreadCpuNs();
		TickNs += Ticked - Start;
		SnapNs += Snapped - Ticked;
		Ticks++;
	}
	if(!Ticks)
		return;
	const double TickAvg = (double)TickNs / Ticks;
	const double SnapAvg = (double)SnapNs / Ticks;
	State.counters["tick_cpu_us"] = TickAvg / 1000.0;
	State.counters["snap_cpu_us"] = SnapAvg / 1000.0;
	State.counters["tick_budget_fraction"] = TickAvg / TICK_BUDGET_NS;
	State.counters["tick_and_snap_budget_fraction"] = (TickAvg + SnapAvg) / TICK_BUDGET_NS;
	State.counters["device_clusters"] = Clusters;
	std::vector<CEntity *> vEntities = Game.Entities<CEntity>();
	State.counters["entities"] = (double)vEntities.size();
	// shots made while every snapshot id was taken or held back (the benchmark runs faster
	// than real time, so freed ids come back later than in play)
	int WithoutID = 0;
	for(CEntity *pEnt : vEntities)
		WithoutID += pEnt->ID() < 0;
	State.counters["entities_without_snap_id"] = WithoutID;
}
BENCHMARK(BM_DeviceHeavyWorldTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);
} // namespace
