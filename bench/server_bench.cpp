/* The server engine under a full house: 16 clients in the game, first with a fake game that
 * snaps a world of moving characters and still pickups for each of them, then with the real
 * game context on a race map (world, players, controller and the snapshots of all of them).
 * Reports the server thread's CPU time per tick and per snapshot pass, and the snapshot bytes
 * each client receives per second.
 *
 * The server runs at its own 50 ticks per second on its thread; each benchmark iteration pumps
 * the 16 clients for one tick's time on the benchmark thread, so the wall time per iteration
 * says nothing and the counters carry the results. */
#include <support/game_context_harness.h>
#include <support/inprocess_server.h>
#include <support/test_client.h>

#include <game/mapitems.h>
#include <mapbuilder.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

namespace
{
enum
{
	NUM_CLIENTS = 16,
	NUM_PICKUPS = 40,
	NUM_LASERS = 8,
};

int64_t ThreadCpuNs()
{
	timespec Now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
	return (int64_t)Now.tv_sec * 1000000000 + Now.tv_nsec;
}

// What a measured run counts on the server thread; read by the benchmark thread.
struct CServerMeter
{
	std::atomic<int64_t> m_TickCpuNs{0}; // the server thread's CPU time at its last tick
	std::atomic<int> m_Ticks{0};
	std::atomic<int64_t> m_SnapCpuNs{0};
	std::atomic<int64_t> m_SnapPasses{0};
	std::atomic<int64_t> m_GameTickCpuNs{0}; // summed over the game's own ticks, when measured
	int64_t m_TickStart = 0;
	int64_t m_SnapStart = 0;

	void TickDone()
	{
		m_TickCpuNs = ThreadCpuNs();
		m_Ticks++;
	}
	void SnapStart() { m_SnapStart = ThreadCpuNs(); }
	void SnapDone()
	{
		m_SnapCpuNs += ThreadCpuNs() - m_SnapStart;
		m_SnapPasses++;
	}
};

// Snaps what a race map with a full server roughly shows: every character moving, their player
// and client infos, pickups that never change and lasers that do. Hooks run on the server
// thread; the counters are read by the benchmark thread.
class CBenchGame : public CTestGameServer
{
public:
	CServerMeter m_Meter;

	void OnPreSnap() override { m_Meter.SnapStart(); }
	void OnPostSnap() override { m_Meter.SnapDone(); }

	void OnSnap(int ClientID) override
	{
		const int Tick = Server()->Tick();
		for(int i = 0; i < NUM_CLIENTS; i++)
		{
			if(!Server()->ClientIngame(i))
				continue;
			if(CNetObj_Character *pChr = (CNetObj_Character *)Server()->SnapNewItem(NETOBJTYPE_CHARACTER, i, sizeof(CNetObj_Character)))
			{
				pChr->m_Tick = Tick;
				pChr->m_X = 400 + i * 64 + (Tick * (i + 1)) % 300;
				pChr->m_Y = 600 + (Tick * 3 + i * 17) % 40;
				pChr->m_VelX = (i % 2 ? 1 : -1) * (Tick % 256);
				pChr->m_VelY = (Tick * 7 + i) % 128 - 64;
				pChr->m_Angle = (Tick * 11 + i * 3) % 628;
				pChr->m_Direction = (Tick / 25 + i) % 3 - 1;
				pChr->m_HookState = (Tick / 10 + i) % 4;
				pChr->m_HookX = pChr->m_X + 100;
				pChr->m_HookY = pChr->m_Y - 50;
			}
			if(CNetObj_PlayerInfo *pInfo = (CNetObj_PlayerInfo *)Server()->SnapNewItem(NETOBJTYPE_PLAYERINFO, i, sizeof(CNetObj_PlayerInfo)))
			{
				pInfo->m_Local = i == ClientID;
				pInfo->m_ClientID = i;
				pInfo->m_Latency = 20 + i;
			}
			if(CNetObj_ClientInfo *pInfo = (CNetObj_ClientInfo *)Server()->SnapNewItem(NETOBJTYPE_CLIENTINFO, i, sizeof(CNetObj_ClientInfo)))
				pInfo->m_Country = -1;
		}
		for(int i = 0; i < NUM_PICKUPS; i++)
		{
			if(CNetObj_Pickup *pPickup = (CNetObj_Pickup *)Server()->SnapNewItem(NETOBJTYPE_PICKUP, 100 + i, sizeof(CNetObj_Pickup)))
			{
				pPickup->m_X = 32 * (5 + i * 3);
				pPickup->m_Y = 32 * 20;
				pPickup->m_Type = i % 2;
			}
		}
		for(int i = 0; i < NUM_LASERS; i++)
		{
			if(CNetObj_Laser *pLaser = (CNetObj_Laser *)Server()->SnapNewItem(NETOBJTYPE_LASER, 200 + i, sizeof(CNetObj_Laser)))
			{
				pLaser->m_X = 32 * (10 + i);
				pLaser->m_Y = 32 * 8 + (Tick % 64);
				pLaser->m_FromX = pLaser->m_X;
				pLaser->m_FromY = 32 * 4;
				pLaser->m_StartTick = Tick - Tick % 50;
			}
		}
	}

protected:
	void OnTestTick() override { m_Meter.TickDone(); }
};

// Joins 16 clients, lets them reach their steady rate, runs the benchmark loop and sets the
// counters. Each benchmark iteration pumps the clients for one tick's time; pfnAck, when given,
// answers each newly received snapshot of client Index with an input.
void RunFullHouse(benchmark::State &State, CInProcessServer &Server, CServerMeter &Meter, const char *pNamePrefix,
	const std::function<void(CTestClient &Client, int Index, int Tick)> &pfnAck)
{
	std::vector<std::unique_ptr<CTestClient>> vpClients;
	for(int i = 0; i < NUM_CLIENTS; i++)
	{
		vpClients.push_back(std::make_unique<CTestClient>());
		char aName[16];
		snprintf(aName, sizeof(aName), "%s%d", pNamePrefix, i);
		if(!vpClients.back()->Connect(Server.Port()) || !vpClients.back()->JoinGame("", aName))
		{
			State.SkipWithError("a client could not join");
			return;
		}
	}
	std::vector<int> vLastAcked(NUM_CLIENTS, -1);

	auto PumpTick = [&]() {
		int64_t End = time_get() + time_freq() / 50;
		do
		{
			for(int i = 0; i < NUM_CLIENTS; i++)
			{
				CTestClient &Client = *vpClients[i];
				Client.PumpOnce();
				if(pfnAck && Client.LastSnapTick() != vLastAcked[i])
				{
					vLastAcked[i] = Client.LastSnapTick();
					pfnAck(Client, i, vLastAcked[i]);
				}
			}
			thread_sleep(1);
		} while(time_get() < End);
	};

	// let every client reach its steady rate before measuring
	for(int i = 0; i < 50; i++)
		PumpTick();
	for(auto &pClient : vpClients)
		pClient->Snaps().clear();

	const int64_t SnapCpu0 = Meter.m_SnapCpuNs, SnapPasses0 = Meter.m_SnapPasses;
	const int64_t TickCpu0 = Meter.m_TickCpuNs, GameCpu0 = Meter.m_GameTickCpuNs;
	const int Ticks0 = Meter.m_Ticks;
	const int64_t Start = time_get();
	for(auto _ : State)
		PumpTick();
	const double Seconds = (double)(time_get() - Start) / time_freq();

	const int Ticks = Meter.m_Ticks - Ticks0;
	const int64_t SnapPasses = Meter.m_SnapPasses - SnapPasses0;
	int64_t SnapBytes = 0, Snaps = 0, BadCrc = 0;
	for(auto &pClient : vpClients)
	{
		for(const auto &Snap : pClient->Snaps())
		{
			SnapBytes += Snap.CompressedSize();
			Snaps++;
			BadCrc += !Snap.m_CrcOk;
		}
	}

	State.counters["cpu_us_per_tick"] = Ticks > 0 ? (double)(Meter.m_TickCpuNs - TickCpu0) / 1000.0 / Ticks : 0.0;
	if(Meter.m_GameTickCpuNs > GameCpu0)
		State.counters["game_tick_cpu_us"] = Ticks > 0 ? (double)(Meter.m_GameTickCpuNs - GameCpu0) / 1000.0 / Ticks : 0.0;
	State.counters["snap_pass_cpu_us"] = SnapPasses > 0 ? (double)(Meter.m_SnapCpuNs - SnapCpu0) / 1000.0 / SnapPasses : 0.0;
	State.counters["snap_bytes_per_client_s"] = Seconds > 0 ? SnapBytes / Seconds / NUM_CLIENTS : 0.0;
	State.counters["snaps_per_client_s"] = Seconds > 0 ? Snaps / Seconds / NUM_CLIENTS : 0.0;
	State.counters["ticks"] = Ticks;
	if(BadCrc)
		State.SkipWithError("a snapshot failed its crc");
}

// Arg 1: the clients acknowledge every snapshot (deltas at the full rate); arg 0: they never do
// (a snapshot against the empty one every tenth tick).
void BM_ServerFullHouse(benchmark::State &State)
{
	const bool Acknowledge = State.range(0) != 0;
	CBenchGame Game;
	CInProcessServer Server;
	if(!Server.Start(&Game))
	{
		State.SkipWithError(Server.Error().c_str());
		return;
	}
	auto Ack = [](CTestClient &Client, int, int Tick) { Client.AutoInput(Tick + 2); };
	RunFullHouse(State, Server, Game.m_Meter, "bench", Acknowledge ? std::function<void(CTestClient &, int, int)>(Ack) : nullptr);
	Server.Stop();
}

// A race course that fits the harness's 32 x 32 map: spawn points, a start line, freeze pits
// under a row of platforms, a checkpoint, the finish, pickups and a turning light.
void RaceMap(CMapBuilder &Builder)
{
	Builder.FillBorder(TILE_SOLID);
	for(int x = 1; x < 31; x++)
	{
		Builder.SetGame(x, 28, TILE_SOLID);
		if(x % 6 == 3)
			Builder.SetGame(x, 27, TILE_FREEZE);
		if(x % 5 == 0)
			Builder.SetGame(x, 20, TILE_SOLID);
	}
	for(int i = 0; i < 8; i++)
		Builder.SetGame(2 + i, 26, ENTITY_OFFSET + 1);
	for(int y = 21; y < 28; y++)
	{
		Builder.SetGame(11, y, TILE_BEGIN);
		Builder.SetGame(20, y, TILE_CP_FIRST);
		Builder.SetGame(29, y, TILE_END);
	}
	for(int i = 0; i < 6; i++)
		Builder.SetGame(4 + i * 4, 18, ENTITY_OFFSET + 6 + i);
	Builder.SetGame(16, 10, ENTITY_OFFSET + 12);
	Builder.SetGame(17, 10, ENTITY_OFFSET + 21);
}

// Measures the real game through the harness's hooks.
void AttachMeter(CGameContextHarness &Game, CServerMeter &Meter)
{
	Game.m_pfnBeforeTick = [&Meter]() { Meter.m_TickStart = ThreadCpuNs(); };
	Game.m_pfnAfterTick = [&Meter]() {
		Meter.m_GameTickCpuNs += ThreadCpuNs() - Meter.m_TickStart;
		Meter.TickDone();
	};
	Game.m_pfnBeforeSnap = [&Meter]() { Meter.SnapStart(); };
	Game.m_pfnAfterSnap = [&Meter]() { Meter.SnapDone(); };
}

// The real game: 16 players run left and right, jump now and then and acknowledge every
// snapshot, so the server sends deltas at the full rate.
void BM_GameFullHouse(benchmark::State &State)
{
	CGameContextHarness Game;
	CServerMeter Meter;
	AttachMeter(Game, Meter);
	CInProcessServer Server;
	if(!Server.Start(&Game, {"sv_spamprotection 0"}, RaceMap))
	{
		State.SkipWithError(Server.Error().c_str());
		return;
	}
	RunFullHouse(State, Server, Meter, "racer", [](CTestClient &Client, int Index, int Tick) {
		// direction, aim, jump, fire, hook, flags, weapons
		const int Direction = ((Tick / 50 + Index) % 2) ? 1 : -1;
		const int aInput[10] = {Direction, 100, -50, (Tick / 10 + Index) % 7 == 0, 0, 0, 1, 0, 0, 0};
		Client.SendInputData(Tick, Tick + 2, aInput, 10, 40);
	});
	Server.Stop();
}
} // namespace

BENCHMARK(BM_ServerFullHouse)->Arg(1)->Arg(0)->Iterations(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFullHouse)->Iterations(150)->Unit(benchmark::kMillisecond);
