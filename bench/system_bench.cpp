/*
 * Small, independent benchmarks of the base library: logging, allocation, formatting, UTF-8
 * decoding, address parsing and the sorted array. Each hands its result or buffer to DoNotOptimize
 * where needed, so that the compiler can't drop the work being timed.
 */
#include <base/system.h>
#include <base/tl/algorithm.h>
#include <base/tl/sorted_array.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void NullSink(const char *pLine)
{
	benchmark::DoNotOptimize(pLine);
}

// Every line of the server passes through here, from the main loop and from worker threads.
void BM_DbgMsg(benchmark::State &State)
{
	// The benchmark library may enter this function several times while it settles the iteration
	// count; the static flag keeps the sink registered once.
	static bool s_Registered = false;
	if(!s_Registered)
	{
		s_Registered = true;
		dbg_logger(NullSink);
	}
	int i = 0;
	for(auto _ : State)
		dbg_msg("bench", "client %d sent %s", i++, "a message of ordinary length for a chat line");
}
BENCHMARK(BM_DbgMsg);

void BM_MemAllocFree(benchmark::State &State)
{
	for(auto _ : State)
	{
		void *p = mem_alloc((unsigned)State.range(0), 1);
		benchmark::DoNotOptimize(p);
		mem_free(p);
	}
}
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(4096);

void BM_StrFormat(benchmark::State &State)
{
	char aBuf[256];
	for(auto _ : State)
	{
		str_format(aBuf, sizeof(aBuf), "%s: %d/%d '%s'", "player", 12, 16, "some name");
		benchmark::DoNotOptimize(aBuf);
	}
}
BENCHMARK(BM_StrFormat);

void BM_Utf8Walk(benchmark::State &State)
{
	std::string Text;
	// One repetition has 3 + 2 + 3 + 4 = 12 bytes for 6 characters, covering every UTF-8 length;
	// 64 of them make 768 bytes.
	for(int i = 0; i < 64; i++)
		Text += "abc\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
	for(auto _ : State)
	{
		const char *p = Text.c_str();
		int Sum = 0;
		int Chr;
		// Decoding advances p and the terminator's 0 ends the walk, so p must restart on each
		// pass.
		while((Chr = str_utf8_decode(&p)) != 0)
			Sum += Chr;
		benchmark::DoNotOptimize(Sum);
	}
	State.SetBytesProcessed(State.iterations() * (int64_t)Text.size());
}
BENCHMARK(BM_Utf8Walk);

void BM_NetAddrFromStr(benchmark::State &State)
{
	NETADDR Addr;
	for(auto _ : State)
	{
		// One iteration covers two parses, IPv4 and IPv6.
		net_addr_from_str(&Addr, "192.168.100.200:8303");
		benchmark::DoNotOptimize(Addr);
		net_addr_from_str(&Addr, "[2001:db8::ff00:42:8329]:8303");
		benchmark::DoNotOptimize(Addr);
	}
}
BENCHMARK(BM_NetAddrFromStr);

struct CKey
{
	unsigned m_Hash;
	bool operator<(const CKey &Other) const { return m_Hash < Other.m_Hash; }
	bool operator==(const CKey &Other) const { return m_Hash == Other.m_Hash; }
};

// A language file's worth of strings added and looked up.
void BM_SortedArrayAddFind(benchmark::State &State)
{
	const int Count = (int)State.range(0);
	for(auto _ : State)
	{
		// A fresh array per pass puts all insertions, with their string building and hashing, into
		// the measured time. "17" is among the keys at both sizes.
		sorted_array<CKey> Array;
		for(int i = 0; i < Count; i++)
			Array.add(CKey{str_quickhash(std::to_string(i).c_str())});
		CKey Probe{str_quickhash("17")};
		benchmark::DoNotOptimize(find_binary(Array.all(), Probe));
	}
}
BENCHMARK(BM_SortedArrayAddFind)->Arg(100)->Arg(1000);

} // namespace
