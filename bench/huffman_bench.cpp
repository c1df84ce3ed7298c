// Huffman coder throughput on packet-sized payloads.
#include <engine/shared/demo.h>
#include <engine/shared/huffman.h>
#include <engine/shared/network.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const CHuffman &Coder()
{
	static CHuffman *s_pHuffman = [] {
		CHuffman *p = new CHuffman();
		p->Init(gs_aFreqTable);
		return p;
	}();
	return *s_pHuffman;
}

// Snapshot-like bytes: mostly zeros and small values, the traffic the weights were made for.
std::vector<unsigned char> Payload(int Size, bool Noise)
{
	std::mt19937 Rng(17);
	std::vector<unsigned char> Out(Size);
	for(unsigned char &c : Out)
	{
		if(Noise)
			c = (unsigned char)Rng();
		else
			c = (Rng() % 3) ? 0 : (unsigned char)(Rng() % 32);
	}
	return Out;
}

void BM_HuffmanCompress(benchmark::State &State)
{
	const std::vector<unsigned char> In = Payload((int)State.range(0), State.range(1) != 0);
	unsigned char aOut[NET_MAX_PACKETSIZE * 2];
	for(auto _ : State)
	{
		int Size = Coder().Compress(In.data(), (int)In.size(), aOut, sizeof(aOut));
		benchmark::DoNotOptimize(Size);
	}
	State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)In.size());
}
BENCHMARK(BM_HuffmanCompress)->Args({64, 0})->Args({400, 0})->Args({1394, 0})->Args({1394, 1});

void BM_HuffmanDecompress(benchmark::State &State)
{
	const std::vector<unsigned char> In = Payload((int)State.range(0), State.range(1) != 0);
	unsigned char aPacked[NET_MAX_PACKETSIZE * 2];
	const int PackedSize = Coder().Compress(In.data(), (int)In.size(), aPacked, sizeof(aPacked));
	unsigned char aOut[NET_MAX_PACKETSIZE];
	for(auto _ : State)
	{
		int Size = Coder().Decompress(aPacked, PackedSize, aOut, sizeof(aOut));
		benchmark::DoNotOptimize(Size);
	}
	// Measured in decoded bytes, as the receiver sees them.
	State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)In.size());
}
BENCHMARK(BM_HuffmanDecompress)->Args({64, 0})->Args({400, 0})->Args({1394, 0})->Args({1394, 1});

// A broken demo chunk: a stream cut before its end-of-data code, decoded into the room of a
// demo chunk; the cost should follow the input, not the output room.
void BM_HuffmanDecompressUnterminated(benchmark::State &State)
{
	const std::vector<unsigned char> In = Payload((int)State.range(0), false);
	unsigned char aPacked[NET_MAX_PACKETSIZE * 2];
	const int PackedSize = Coder().Compress(In.data(), (int)In.size(), aPacked, sizeof(aPacked));
	// Dropping the last two bytes always cuts into the 15-bit end-of-data code.
	const int CutSize = PackedSize - 2;
	static unsigned char s_aOut[CDemoFormat::MAX_PACKED_SIZE];
	for(auto _ : State)
	{
		int Size = Coder().Decompress(aPacked, CutSize, s_aOut, sizeof(s_aOut));
		benchmark::DoNotOptimize(Size);
	}
	State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)CutSize);
}
BENCHMARK(BM_HuffmanDecompressUnterminated)->Arg(64)->Arg(1394);

void BM_HuffmanInit(benchmark::State &State)
{
	CHuffman *pHuffman = new CHuffman();
	for(auto _ : State)
		pHuffman->Init(gs_aFreqTable);
	delete pHuffman;
}
BENCHMARK(BM_HuffmanInit);

} // namespace
