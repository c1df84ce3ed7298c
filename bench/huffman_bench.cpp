// Huffman coder throughput on packet-sized payloads, and beside it zlib at level 1 on the
// payloads of a real game: what the server sends 16 clients racing on a map, packet by packet.
#include <engine/shared/demo.h>
#include <engine/shared/huffman.h>
#include <engine/shared/network.h>
#include <support/race_course.h>
#include <support/scripted_session.h>

#include <mapdesc.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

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

// The payloads (the chunks of a packet, before the packet coder) of every packet the server sent
// in a scripted session of the real game once it ran at the full rate: 16 clients on a race
// course that run, jump and hook, acknowledging every snapshot.
const std::vector<std::vector<unsigned char>> &GamePayloads()
{
	static const std::vector<std::vector<unsigned char>> s_vPayloads = [] {
		std::vector<std::vector<unsigned char>> vPayloads;
		static const char s_aMap[] =
			"layer game\n"
			"########################################\n"
			"#......................................#\n"
			"#......................................#\n"
			"#..........#####.........#####.........#\n"
			"#......................................#\n"
			"#.....####.........####.........####...#\n"
			"#......................................#\n"
			"#oooooooo.S.......0........1.......F...#\n"
			"#oooooooo.S.......0........1.......F...#\n"
			"#############~~~~#######~~~~############\n"
			"########################################\n"
			"end\n";
		std::string Error;
		std::unique_ptr<CMapBuilder> pMap = BuildMapFromDescription(s_aMap, &Error);
		CScriptedSession Session;
		if(!pMap || !Session.Start(*pMap, {"sv_spamprotection 0"}))
		{
			fprintf(stderr, "no game session: %s\n", pMap ? Session.Error().c_str() : Error.c_str());
			exit(1);
		}
		bool Record = false;
		Session.m_pfnOnServerDatagram = [&](const CScriptedSession::CServerDatagram &Datagram) {
			std::vector<unsigned char> Copy(Datagram.m_pData, Datagram.m_pData + Datagram.m_Size);
			CNetPacketConstruct Packet;
			if(Record && Datagram.m_Client >= 0 && CNetBase::UnpackPacket(Copy.data(), (int)Copy.size(), &Packet) == 0 &&
				!(Packet.m_Flags & NET_PACKETFLAG_CONTROL) && Packet.m_DataSize > 0)
				vPayloads.emplace_back(Packet.m_aChunkData, Packet.m_aChunkData + Packet.m_DataSize);
		};
		for(int i = 0; i < CScriptedSession::MAX_CLIENTS; i++)
		{
			char aName[16];
			snprintf(aName, sizeof(aName), "racer%d", i);
			if(!Session.Join(i, aName))
			{
				fprintf(stderr, "no game session: %s\n", Session.Error().c_str());
				exit(1);
			}
		}
		for(int Tick = 0; Tick < 400; Tick++)
		{
			Record = Tick >= 200;
			for(int i = 0; i < CScriptedSession::MAX_CLIENTS; i++)
				RacerInput(&Session.Input(i), i, Tick);
			Session.Tick();
		}
		return vPayloads;
	}();
	return s_vPayloads;
}

void CountPayloads(benchmark::State &State, int64_t OutBytes)
{
	int64_t InBytes = 0;
	for(const auto &Payload : GamePayloads())
		InBytes += (int64_t)Payload.size();
	State.SetBytesProcessed((int64_t)State.iterations() * InBytes);
	State.counters["packets"] = (double)GamePayloads().size();
	State.counters["avg_packet_bytes"] = GamePayloads().empty() ? 0.0 : (double)InBytes / GamePayloads().size();
	// what comes out against what went in
	State.counters["ratio"] = InBytes > 0 ? (double)OutBytes / InBytes : 0.0;
}

// One z_stream at level 1, reset for each payload: the same bytes as compress2 at level 1.
class CZlib1
{
	z_stream m_Stream = {};

public:
	CZlib1() { deflateInit(&m_Stream, 1); }
	~CZlib1() { deflateEnd(&m_Stream); }
	int Compress(const std::vector<unsigned char> &In, unsigned char *pOut, int OutSize)
	{
		deflateReset(&m_Stream);
		m_Stream.next_in = (Bytef *)In.data();
		m_Stream.avail_in = (uInt)In.size();
		m_Stream.next_out = pOut;
		m_Stream.avail_out = (uInt)OutSize;
		return deflate(&m_Stream, Z_FINISH) == Z_STREAM_END ? OutSize - (int)m_Stream.avail_out : -1;
	}
};

void BM_GamePacketsHuffman(benchmark::State &State)
{
	unsigned char aOut[NET_MAX_PACKETSIZE * 2];
	int64_t OutBytes = 0;
	for(auto _ : State)
	{
		OutBytes = 0;
		for(const auto &Payload : GamePayloads())
		{
			const int Size = Coder().Compress(Payload.data(), (int)Payload.size(), aOut, sizeof(aOut));
			benchmark::DoNotOptimize(Size);
			OutBytes += Size;
		}
	}
	CountPayloads(State, OutBytes);
}
BENCHMARK(BM_GamePacketsHuffman);

void BM_GamePacketsZlib1(benchmark::State &State)
{
	CZlib1 Zlib;
	unsigned char aOut[NET_MAX_PACKETSIZE * 2];
	int64_t OutBytes = 0;
	for(auto _ : State)
	{
		OutBytes = 0;
		for(const auto &Payload : GamePayloads())
		{
			const int Size = Zlib.Compress(Payload, aOut, sizeof(aOut));
			benchmark::DoNotOptimize(Size);
			OutBytes += Size;
		}
	}
	CountPayloads(State, OutBytes);
}
BENCHMARK(BM_GamePacketsZlib1);

// The receiving side of both, in decoded bytes.
void BM_GamePacketsHuffmanDecompress(benchmark::State &State)
{
	std::vector<std::vector<unsigned char>> vPacked;
	int64_t OutBytes = 0;
	for(const auto &Payload : GamePayloads())
	{
		unsigned char aOut[NET_MAX_PACKETSIZE * 2];
		const int Size = Coder().Compress(Payload.data(), (int)Payload.size(), aOut, sizeof(aOut));
		vPacked.emplace_back(aOut, aOut + (Size > 0 ? Size : 0));
		OutBytes += Size;
	}
	unsigned char aBack[NET_MAX_PACKETSIZE * 2];
	for(auto _ : State)
	{
		for(const auto &Packed : vPacked)
			benchmark::DoNotOptimize(Coder().Decompress(Packed.data(), (int)Packed.size(), aBack, sizeof(aBack)));
	}
	CountPayloads(State, OutBytes);
}
BENCHMARK(BM_GamePacketsHuffmanDecompress);

void BM_GamePacketsZlib1Decompress(benchmark::State &State)
{
	CZlib1 Zlib;
	std::vector<std::vector<unsigned char>> vPacked;
	int64_t OutBytes = 0;
	for(const auto &Payload : GamePayloads())
	{
		unsigned char aOut[NET_MAX_PACKETSIZE * 2];
		const int Size = Zlib.Compress(Payload, aOut, sizeof(aOut));
		vPacked.emplace_back(aOut, aOut + (Size > 0 ? Size : 0));
		OutBytes += Size;
	}
	z_stream Stream = {};
	inflateInit(&Stream);
	unsigned char aBack[NET_MAX_PACKETSIZE * 2];
	for(auto _ : State)
	{
		for(const auto &Packed : vPacked)
		{
			inflateReset(&Stream);
			Stream.next_in = (Bytef *)Packed.data();
			Stream.avail_in = (uInt)Packed.size();
			Stream.next_out = aBack;
			Stream.avail_out = sizeof(aBack);
			benchmark::DoNotOptimize(inflate(&Stream, Z_FINISH));
		}
	}
	inflateEnd(&Stream);
	CountPayloads(State, OutBytes);
}
BENCHMARK(BM_GamePacketsZlib1Decompress);

void BM_HuffmanInit(benchmark::State &State)
{
	CHuffman *pHuffman = new CHuffman();
	for(auto _ : State)
		pHuffman->Init(gs_aFreqTable);
	delete pHuffman;
}
BENCHMARK(BM_HuffmanInit);

} // namespace
