// Packet layer costs: building and sending a full packet, decoding it, fetching its chunks.
#include <engine/shared/network.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

// Returning false keeps the datagram from being sent, which is why the benchmarks can pass
// invalid_socket.
bool DiscardDatagram(NETSOCKET, const NETADDR *, const void *, int, void *) { return false; }

NETADDR LocalAddr()
{
	NETADDR Addr;
	mem_zero(&Addr, sizeof(Addr));
	Addr.type = NETTYPE_IPV4;
	Addr.ip[0] = 127;
	Addr.ip[3] = 1;
	Addr.port = 8303;
	return Addr;
}

// A packet of 20 small vital chunks, as a tick of game messages would make.
void FillPacket(CNetPacketConstruct *pPacket)
{
	// The loop appends at m_DataSize and counts up m_NumChunks, so both must start at zero.
	mem_zero(pPacket, sizeof(*pPacket));
	for(int i = 0; i < 20; i++)
	{
		CNetChunkHeader Header;
		Header.m_Flags = NET_CHUNKFLAG_VITAL;
		Header.m_Size = 40;
		Header.m_Sequence = i + 1;
		// Pack returns the position just behind the header. The payload goes there, and the new
		// m_DataSize is where the next header starts.
		unsigned char *p = Header.Pack(&pPacket->m_aChunkData[pPacket->m_DataSize]);
		// Only 7 of the 40 bytes are nonzero (5, 10, up to 35), leaving plenty for the packet
		// coder to squeeze.
		for(int b = 0; b < 40; b++)
			p[b] = (unsigned char)(b % 5 == 0 ? b : 0);
		pPacket->m_DataSize = (int)(p - pPacket->m_aChunkData) + 40;
		pPacket->m_NumChunks++;
	}
}

void BM_SendPacket(benchmark::State &State)
{
	CNetBase::Init();
	CNetBase::SetSendFilter(DiscardDatagram, nullptr);
	NETADDR Addr = LocalAddr();
	CNetPacketConstruct Packet;
	FillPacket(&Packet);
	for(auto _ : State)
		CNetBase::SendPacket(invalid_socket, &Addr, &Packet);
	CNetBase::SetSendFilter(nullptr, nullptr);
	State.SetBytesProcessed((int64_t)State.iterations() * Packet.m_DataSize);
}
BENCHMARK(BM_SendPacket);

// Holds the last captured datagram; each send through CaptureDatagram overwrites it.
unsigned char gs_aWire[NET_MAX_PACKETSIZE];
int gs_WireSize;

bool CaptureDatagram(NETSOCKET, const NETADDR *, const void *pData, int Size, void *)
{
	memcpy(gs_aWire, pData, Size);
	gs_WireSize = Size;
	return false;
}

void BM_UnpackAndFetch(benchmark::State &State)
{
	CNetBase::Init();
	CNetBase::SetSendFilter(CaptureDatagram, nullptr);
	NETADDR Addr = LocalAddr();
	CNetPacketConstruct Packet;
	FillPacket(&Packet);
	// Sent once, outside the timing: the filter stores the wire form that every iteration decodes.
	CNetBase::SendPacket(invalid_socket, &Addr, &Packet);
	CNetBase::SetSendFilter(nullptr, nullptr);

	CNetRecvUnpacker Unpacker;
	for(auto _ : State)
	{
		unsigned char aDatagram[NET_MAX_PACKETSIZE];
		// Decoding works on a copy, so the captured bytes stay the same for every iteration; the
		// copy is part of the measured time.
		memcpy(aDatagram, gs_aWire, gs_WireSize);
		CNetBase::UnpackPacket(aDatagram, gs_WireSize, &Unpacker.m_Data);
		Unpacker.Start(&Addr, nullptr, 0);
		CNetChunk Chunk;
		int Num = 0;
		while(Unpacker.FetchChunk(&Chunk))
			Num++;
		benchmark::DoNotOptimize(Num);
	}
	// Counts chunk data before packet coding, not gs_WireSize, so the rate compares with
	// BM_SendPacket.
	State.SetBytesProcessed((int64_t)State.iterations() * Packet.m_DataSize);
}
BENCHMARK(BM_UnpackAndFetch);

} // namespace
