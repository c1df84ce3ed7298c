/* The server engine under a full house: 16 clients in the game, first with a fake game that
 * snaps a world of moving characters and still pickups for each of them, then with the real
 * game context on a race map (world, players, controller and the snapshots of all of them).
 * Reports the server thread's CPU time per tick and per snapshot pass, its heap allocations
 * per tick, and the snapshot bytes each client receives per second, also against zlib at level
 * 9 of the same snapshots sent whole.
 *
 * The server runs at its own 50 ticks per second on its thread; each benchmark iteration pumps
 * the 16 clients for one tick's time on the benchmark thread, so the wall time per iteration
 * says nothing and the counters carry the results.
 *
 * BM_ScriptedGame runs the same real game in a scripted session (support/scripted_session.h):
 * one thread, a stepped clock, no waiting, the same work on every run. It is the one to profile
 * (valgrind --tool=callgrind --toggle-collect='CServer::*'), and its counters cover the server's
 * work of a tick without the main loop's waits. */
#include <support/game_context_harness.h>
#include <support/inprocess_server.h>
#include <support/race_course.h>
#include <support/scripted_session.h>
#include <support/test_client.h>

#include <engine/shared/network.h>
#include <game/mapitems.h>
#include <mapbuilder.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

// Heap allocations counted per thread: the benchmark program replaces the allocation functions
// (the libraries' own calls land here as well) and forwards them to the C library's. Under the
// address sanitizer, which owns malloc, only operator new is counted.
namespace
{
thread_local int64_t t_NumAllocs = 0;
}

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *__libc_malloc(size_t Size);
void *__libc_calloc(size_t Num, size_t Size);
void *__libc_realloc(void *pBlock, size_t Size);
void __libc_free(void *pBlock);

void *malloc(size_t Size)
{
	t_NumAllocs++;
	return __libc_malloc(Size);
}
void *calloc(size_t Num, size_t Size)
{
	t_NumAllocs++;
	return __libc_calloc(Num, Size);
}
void *realloc(void *pBlock, size_t Size)
{
	t_NumAllocs++;
	return __libc_realloc(pBlock, Size);
}
void free(void *pBlock)
{
	__libc_free(pBlock);
}
}
#endif

void *operator new(size_t Size)
{
#if defined(__SANITIZE_ADDRESS__)
	t_NumAllocs++;
#endif
	if(void *p = malloc(Size ? Size : 1))
		return p;
	throw std::bad_alloc();
}
void *operator new[](size_t Size)
{
	return operator new(Size);
}
void *operator new(size_t Size, const std::nothrow_t &) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
	t_NumAllocs++;
#endif
	return malloc(Size ? Size : 1);
}
void *operator new[](size_t Size, const std::nothrow_t &Tag) noexcept
{
	return operator new(Size, Tag);
}
// Not inlined: where GCC sees the free of a pointer from operator new, it takes the pair for a
// mismatch (-Wmismatched-new-delete), although both are the replacements above.
[[gnu::noinline]] void operator delete(void *p) noexcept
{
	free(p);
}
[[gnu::noinline]] void operator delete[](void *p) noexcept
{
	free(p);
}
[[gnu::noinline]] void operator delete(void *p, size_t) noexcept
{
	free(p);
}
[[gnu::noinline]] void operator delete[](void *p, size_t) noexcept
{
	free(p);
}

namespace
{
enum
{
	NUM_CLIENTS = 16,
	NUM_PICKUPS = 40,
	NUM_LASERS = 8,
};

// The context switches of a thread so far (voluntary and not), from /proc.
int64_t ThreadSwitches(int Tid)
{
	std::ifstream Status("/proc/self/task/" + std::to_string(Tid) + "/status");
	std::string Line;
	int64_t Switches = 0;
	while(std::getline(Status, Line))
	{
		if(Line.rfind("voluntary_ctxt_switches:", 0) == 0 || Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
			Switches += std::stoll(Line.substr(Line.find(':') + 1));
	}
	return Switches;
}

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
	std::atomic<int64_t> m_TickAllocs{0}; // the server thread's allocations at its last tick
	std::atomic<int> m_Tid{0}; // the server thread
	int64_t m_TickStart = 0;
	int64_t m_SnapStart = 0;

	void TickDone()
	{
		if(!m_Tid)
			m_Tid = (int)syscall(SYS_gettid);
		m_TickCpuNs = ThreadCpuNs();
		m_TickAllocs = t_NumAllocs;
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

// The whole snapshots the clients rebuilt, kept to be compressed with zlib after the measuring.
class CFullSnaps
{
	std::vector<std::vector<unsigned char>> m_vSnaps;

public:
	void Keep(const CSnapshot *pSnap)
	{
		if(pSnap)
		{
			const unsigned char *pData = (const unsigned char *)pSnap;
			m_vSnaps.emplace_back(pData, pData + pSnap->Size());
		}
	}
	// The bytes zlib at level 9 makes of each of them alone, summed.
	int64_t Zlib9Bytes() const
	{
		int64_t Total = 0;
		std::vector<unsigned char> Out;
		for(const auto &Snap : m_vSnaps)
		{
			uLongf Size = compressBound(Snap.size());
			Out.resize(Size);
			if(compress2(Out.data(), &Size, Snap.data(), Snap.size(), 9) == Z_OK)
				Total += Size;
		}
		return Total;
	}
	size_t Num() const { return m_vSnaps.size(); }
};

// Counts the bytes of every datagram the server sends to the clients, as they go on the wire
// (packet header, chunks, after the packet coder). Runs on the thread that sends.
class CWireBytes
{
	static bool Count(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser)
	{
		(void)Socket;
		(void)pData;
		CWireBytes *pThis = (CWireBytes *)pUser;
		if(pAddr->port != pThis->m_ServerPort && pThis->m_Counting)
			pThis->m_Bytes += Size;
		return true;
	}

public:
	int m_ServerPort = 0;
	std::atomic<bool> m_Counting{false};
	std::atomic<int64_t> m_Bytes{0};

	CWireBytes() { CNetBase::SetSendFilter(Count, this); }
	~CWireBytes() { CNetBase::SetSendFilter(nullptr, nullptr); }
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
	CFullSnaps FullSnaps;
	bool KeepSnaps = false;
	CWireBytes WireBytes;
	WireBytes.m_ServerPort = Server.Port();

	auto PumpTick = [&]() {
		int64_t End = time_get() + time_freq() / 50;
		do
		{
			for(int i = 0; i < NUM_CLIENTS; i++)
			{
				CTestClient &Client = *vpClients[i];
				const size_t NumSnaps = Client.Snaps().size();
				Client.PumpOnce();
				if(KeepSnaps)
				{
					for(size_t n = NumSnaps; n < Client.Snaps().size(); n++)
						FullSnaps.Keep(Client.StoredSnap(Client.Snaps()[n].m_Tick));
				}
				if(pfnAck && Client.LastSnapTick() != vLastAcked[i])
				{
					vLastAcked[i] = Client.LastSnapTick();
					pfnAck(Client, i, vLastAcked[i]);
				}
			}
			thread_sleep(1);
		} while(time_get() < End);
	};

	// let every client reach its steady rate before measuring, and every client's store of sent
	// snapshots fill up (three seconds)
	for(int i = 0; i < 200; i++)
		PumpTick();
	for(auto &pClient : vpClients)
		pClient->Snaps().clear();
	KeepSnaps = true;

	const int64_t SnapCpu0 = Meter.m_SnapCpuNs, SnapPasses0 = Meter.m_SnapPasses;
	const int64_t TickCpu0 = Meter.m_TickCpuNs, GameCpu0 = Meter.m_GameTickCpuNs;
	const int64_t Allocs0 = Meter.m_TickAllocs;
	const int Ticks0 = Meter.m_Ticks;
	const int64_t Switches0 = ThreadSwitches(Meter.m_Tid);
	const int64_t Start = time_get();
	WireBytes.m_Counting = true;
	for(auto _ : State)
		PumpTick();
	WireBytes.m_Counting = false;
	const double Seconds = (double)(time_get() - Start) / time_freq();
	const int64_t Switches = ThreadSwitches(Meter.m_Tid) - Switches0;
	const int64_t Allocs = Meter.m_TickAllocs - Allocs0;
	KeepSnaps = false;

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

	const int64_t Zlib9Bytes = FullSnaps.Zlib9Bytes();

	State.counters["cpu_us_per_tick"] = Ticks > 0 ? (double)(Meter.m_TickCpuNs - TickCpu0) / 1000.0 / Ticks : 0.0;
	State.counters["allocs_per_tick"] = Ticks > 0 ? (double)Allocs / Ticks : 0.0;
	if(Meter.m_GameTickCpuNs > GameCpu0)
		State.counters["game_tick_cpu_us"] = Ticks > 0 ? (double)(Meter.m_GameTickCpuNs - GameCpu0) / 1000.0 / Ticks : 0.0;
	State.counters["snap_pass_cpu_us"] = SnapPasses > 0 ? (double)(Meter.m_SnapCpuNs - SnapCpu0) / 1000.0 / SnapPasses : 0.0;
	// What the server sent for the snapshots, against zlib at level 9 of the same snapshots sent
	// whole (each on its own, without a delta): the bytes on the wire (every datagram to the
	// clients, headers and all, after the packet coder; the snapshots are nearly all of them)
	// and the snapshot data in the messages (the compressed deltas, before the packet coder).
	const bool AllRebuilt = Zlib9Bytes > 0 && (int64_t)FullSnaps.Num() == Snaps;
	State.counters["snap_bytes_per_client_s"] = Seconds > 0 ? WireBytes.m_Bytes / Seconds / NUM_CLIENTS : 0.0;
	State.counters["snap_vs_zlib9_full"] = AllRebuilt ? (double)WireBytes.m_Bytes / Zlib9Bytes : 0.0;
	State.counters["snap_data_bytes_per_client_s"] = Seconds > 0 ? SnapBytes / Seconds / NUM_CLIENTS : 0.0;
	State.counters["snap_data_vs_zlib9_full"] = AllRebuilt ? (double)SnapBytes / Zlib9Bytes : 0.0;
	State.counters["snaps_per_client_s"] = Seconds > 0 ? Snaps / Seconds / NUM_CLIENTS : 0.0;
	// how often the server thread went to sleep and woke up again (or was preempted)
	State.counters["switches_per_tick"] = Ticks > 0 ? (double)Switches / Ticks : 0.0;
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

// The race course on the harness's 32 x 32 map (support/race_course.h).
void RaceMap(CMapBuilder &Builder)
{
	BuildRaceCourse(Builder, 29, 3);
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
// The real game in a scripted session: 16 players run left and right, jump and hook now and
// then, and acknowledge every snapshot (as in BM_GameFullHouse, nobody shoots: a shot makes an
// entity, which comes from the heap). One iteration is one tick; the counters are
// the server's own work of a tick (its tick, the snapshots of a pass on every second tick and
// the handling of the clients' datagrams), measured in the thread's CPU time.
void BM_ScriptedGame(benchmark::State &State)
{
	CMapBuilder Builder(32, 32);
	RaceMap(Builder);
	CScriptedSession Session;
	if(!Session.Start(Builder, {"sv_spamprotection 0"}))
	{
		State.SkipWithError(Session.Error().c_str());
		return;
	}
	int64_t ServerCpuNs = 0, ServerAllocs = 0, WorkStart = 0, AllocsStart = 0;
	Session.m_pfnBeforeServerWork = [&]() {
		WorkStart = ThreadCpuNs();
		AllocsStart = t_NumAllocs;
	};
	Session.m_pfnAfterServerWork = [&]() {
		ServerCpuNs += ThreadCpuNs() - WorkStart;
		ServerAllocs += t_NumAllocs - AllocsStart;
	};
	for(int i = 0; i < NUM_CLIENTS; i++)
	{
		char aName[16];
		snprintf(aName, sizeof(aName), "racer%d", i);
		if(!Session.Join(i, aName))
		{
			State.SkipWithError(Session.Error().c_str());
			return;
		}
	}
	auto Step = [&]() {
		const int Tick = Session.CurrentTick();
		for(int i = 0; i < NUM_CLIENTS; i++)
			RacerInput(&Session.Input(i), i, Tick);
		return Session.Tick();
	};
	// past the start-up rate and the first full snapshots, until every client's store of sent
	// snapshots is full (three seconds)
	for(int i = 0; i < 200; i++)
	{
		if(!Step())
		{
			State.SkipWithError(Session.Error().c_str());
			return;
		}
	}

	ServerCpuNs = 0;
	ServerAllocs = 0;
	int64_t Ticks = 0;
	for(auto _ : State)
	{
		if(!Step())
		{
			State.SkipWithError(Session.Error().c_str());
			return;
		}
		Ticks++;
	}
	State.counters["cpu_us_per_tick"] = Ticks > 0 ? (double)ServerCpuNs / 1000.0 / Ticks : 0.0;
	State.counters["allocs_per_tick"] = Ticks > 0 ? (double)ServerAllocs / Ticks : 0.0;
}
} // namespace

BENCHMARK(BM_ServerFullHouse)->Arg(1)->Arg(0)->Iterations(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFullHouse)->Iterations(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptedGame)->Iterations(2000)->Unit(benchmark::kMicrosecond);
