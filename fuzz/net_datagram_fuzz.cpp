/* Datagrams as the server endpoint receives them: a fresh CNetServer on a loopback socket gets
 * the input's datagrams from four raw peers and decodes them in Recv (packet header, Huffman,
 * chunks, control and connectionless packets, admission, bans), on a held fake clock.
 *
 * Input: two setting bytes, then operations until the end.
 *
 *   setting 0   [debug:1][ban peer 3:1][per-address limit - 1:2][maximum clients - 1:4]
 *   setting 1   [unused:7][a ban-list server is configured:1]
 *
 *   0x00-0x7f   a datagram from peer (op & 3): a length byte, or with op & 4 a 16-bit length
 *               (the socket cuts it at 1400 bytes), then the bytes
 *   0x80-0x9f   a compressed datagram from peer (op & 3): three header bytes, a length byte
 *               and a payload that is Huffman-coded here, the compression flag set
 *   0xa0-0xbf   the clock moves ((op & 31) + 1) * 100 ms, then the endpoint's Update
 *   0xc0-0xdf   the server sends to slot (op & 15): a flags byte (vital, flush), a length
 *               byte and the data; skipped unless the slot is in use
 *   0xe0-0xef   the server bans peer (op & 3) for a byte's worth of seconds (0: for life)
 *   0xf0-0xff   the server drops slot (op & 15) when it is in use
 *
 * Checks: every chunk is either connectionless (client -1, flags 2, the datagram's data) or
 * belongs to a slot in use, comes from that slot's peer and lies inside the decoded payload of
 * its datagram; every datagram the endpoint answers with is a valid packet of at most 1400
 * bytes; client ids of the callbacks are slots below the maximum.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_packets.h"

#include <engine/shared/config.h>
#include <engine/shared/network.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>
#include <support/net_harness.h>
#include <support/net_peer.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

enum
{
	NUM_PEERS = 4,
	BANNED_PEER = 3,
	WAIT_MS = 5000,
};

// Peers 0 and 1 share 127.0.0.1 (the per-address limit), 2 is 127.0.0.2, 3 is 127.0.0.3.
CNetRawPeer *gs_apPeers[NUM_PEERS];
int gs_ServerPort = 0;
// Open clears the whole endpoint, so one object serves every input (a fresh one per input
// costs more than the input itself).
CNetServer *gs_pServer = nullptr;

struct CCallbackLog
{
	int m_MaxClients;
	int m_NumNew;
	int m_NumDropped;
};

int OnNewClient(int ClientID, void *pUser)
{
	CCallbackLog *pLog = (CCallbackLog *)pUser;
	FUZZ_CHECK(ClientID >= 0 && ClientID < pLog->m_MaxClients, "new client %d with %d slots", ClientID, pLog->m_MaxClients);
	pLog->m_NumNew++;
	return 0;
}

int OnDropClient(int ClientID, const char *pReason, void *pUser)
{
	CCallbackLog *pLog = (CCallbackLog *)pUser;
	FUZZ_CHECK(ClientID >= 0 && ClientID < NET_MAX_CLIENTS, "dropped client %d", ClientID);
	FUZZ_CHECK(pReason != nullptr, "drop without a reason");
	pLog->m_NumDropped++;
	return 0;
}

bool Contains(const std::vector<unsigned char> &vHaystack, const void *pNeedle, int Size)
{
	if(Size == 0)
		return true;
	if(Size > (int)vHaystack.size())
		return false;
	return memmem(vHaystack.data(), vHaystack.size(), pNeedle, Size) != nullptr;
}

class CEndpointRun
{
	CFakeClock m_Clock;
	CNetTap m_Tap{false};
	CNetServer *m_pServer = gs_pServer;
	CCallbackLog m_Log;
	NETADDR m_ServerAddr;
	bool m_Open = false;

	void CheckSent()
	{
		for(const CNetDatagram &Datagram : m_Tap.m_Sent)
		{
			const int Size = (int)Datagram.m_Data.size();
			FUZZ_CHECK(Size >= NET_PACKETHEADERSIZE && Size <= NET_MAX_PACKETSIZE, "the endpoint sent a datagram of %d bytes", Size);
			FUZZ_CHECK(NetDecode(Datagram).m_Valid, "the endpoint sent a datagram that does not decode (%d bytes)", Size);
		}
		m_Tap.Clear();
	}

	void CheckChunk(const CNetChunk &Chunk, const std::vector<unsigned char> &vDatagram, const NETADDR &From)
	{
		FUZZ_CHECK(Chunk.m_DataSize >= 0 && Chunk.m_DataSize <= NET_MAX_PAYLOAD, "chunk of %d bytes", Chunk.m_DataSize);
		FUZZ_CHECK(NetAddrEqual(&Chunk.m_Address, &From), "chunk from another address than its datagram");
		if(Chunk.m_ClientID == -1)
		{
			FUZZ_CHECK(Chunk.m_Flags == NETSENDFLAG_CONNLESS, "connectionless chunk with flags %d", Chunk.m_Flags);
			FUZZ_CHECK(vDatagram.size() >= NET_PACKETHEADERSIZE_CONNLESS && (vDatagram[0] & 0x20), "a chunk without a connection from a datagram that is not connectionless");
			FUZZ_CHECK(Chunk.m_DataSize == (int)vDatagram.size() - NET_PACKETHEADERSIZE_CONNLESS &&
					memcmp(Chunk.m_pData, vDatagram.data() + NET_PACKETHEADERSIZE_CONNLESS, Chunk.m_DataSize) == 0,
				"connectionless chunk is not the datagram's data");
			return;
		}

		FUZZ_CHECK(Chunk.m_Flags == 0, "connection chunk with flags %d", Chunk.m_Flags);
		FUZZ_CHECK(Chunk.m_ClientID >= 0 && Chunk.m_ClientID < m_pServer->MaxClients(), "chunk for client %d", Chunk.m_ClientID);
		FUZZ_CHECK(m_pServer->ClientState(Chunk.m_ClientID) != NET_CONNSTATE_OFFLINE, "chunk for a free slot");
		FUZZ_CHECK(NetAddrEqual(m_pServer->ClientAddr(Chunk.m_ClientID), &From), "chunk for a slot of another peer");
		FUZZ_CHECK(Chunk.m_DataSize <= NET_MAX_CHUNKSIZE, "chunk of %d bytes", Chunk.m_DataSize);

		// The chunk must be a piece of what the datagram decodes to.
		std::vector<unsigned char> vCopy = vDatagram;
		std::unique_ptr<CNetPacketConstruct> pPacket(new CNetPacketConstruct());
		FUZZ_CHECK(CNetBase::UnpackPacket(vCopy.data(), (int)vCopy.size(), pPacket.get()) == 0, "a chunk from a datagram that does not decode");
		const std::vector<unsigned char> vPayload(pPacket->m_aChunkData, pPacket->m_aChunkData + pPacket->m_DataSize);
		FUZZ_CHECK(Contains(vPayload, Chunk.m_pData, Chunk.m_DataSize), "a chunk of %d bytes that is not inside its packet", Chunk.m_DataSize);
	}

public:
	bool Open(unsigned Setting0, unsigned Setting1)
	{
		m_Log.m_MaxClients = (int)(Setting0 & 15) + 1;
		m_Log.m_NumNew = 0;
		m_Log.m_NumDropped = 0;
		g_Config.m_Debug = (Setting0 & 0x80) ? 1 : 0;

		auto OpenAt = [&](NETADDR Addr) { return m_pServer->Open(Addr, m_Log.m_MaxClients, (int)((Setting0 >> 4) & 3) + 1, 0) != 0; };
		if(!gs_ServerPort || !OpenAt(NetLocalAddr(gs_ServerPort)))
			gs_ServerPort = NetOpenOnFreePort(OpenAt);
		if(!gs_ServerPort)
			return false;
		m_Open = true;
		m_ServerAddr = NetLocalAddr(gs_ServerPort);
		m_pServer->SetCallbacks(OnNewClient, OnDropClient, &m_Log);

		if(Setting0 & 0x40)
			m_pServer->BanAdd(gs_apPeers[BANNED_PEER]->m_Addr, 0, "fuzz");
		if(Setting1 & 1)
			m_pServer->BanmasterAdd("127.0.0.4:8302");
		return true;
	}

	~CEndpointRun()
	{
		if(m_Open)
			net_udp_close(m_pServer->Socket());
		g_Config.m_Debug = 0;
	}

	void Datagram(int Peer, const std::vector<unsigned char> &vData)
	{
		gs_apPeers[Peer]->SendRaw(m_ServerAddr, vData);
		// What the socket hands over: at most one packet's worth.
		std::vector<unsigned char> vReceived(vData.begin(), vData.begin() + (vData.size() < NET_MAX_PACKETSIZE ? vData.size() : NET_MAX_PACKETSIZE));
		if(!net_socket_read_wait(m_pServer->Socket(), WAIT_MS))
			return;

		CNetChunk Chunk;
		int Guard = 0;
		while(m_pServer->Recv(&Chunk))
		{
			CheckChunk(Chunk, vReceived, gs_apPeers[Peer]->m_Addr);
			FUZZ_CHECK(++Guard <= 256, "one datagram gave more than 255 chunks");
		}
		CheckSent();
	}

	void Tick(int Ms)
	{
		m_Clock.AdvanceMs(Ms);
		m_Clock.AdvanceSeconds(Ms / 1000 + 1);
		m_pServer->Update();
		CheckSent();
	}

	void Send(int ClientID, int Flags, const unsigned char *pData, int Size)
	{
		if(ClientID >= m_pServer->MaxClients() || m_pServer->ClientState(ClientID) == NET_CONNSTATE_OFFLINE)
			return;
		CNetChunk Chunk;
		Chunk.m_ClientID = ClientID;
		Chunk.m_Address = *m_pServer->ClientAddr(ClientID);
		Chunk.m_Flags = Flags & (NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		Chunk.m_DataSize = Size;
		Chunk.m_pData = pData;
		m_pServer->Send(&Chunk);
		CheckSent();
	}

	void Ban(int Peer, int Seconds)
	{
		m_pServer->BanAdd(gs_apPeers[Peer]->m_Addr, Seconds, "fuzz");
		CheckSent();
	}

	void Drop(int ClientID)
	{
		if(ClientID >= m_pServer->MaxClients() || m_pServer->ClientState(ClientID) == NET_CONNSTATE_OFFLINE)
			return;
		m_pServer->Drop(ClientID, "fuzz");
		CheckSent();
	}
};

/* Seeds: the operations above, written out. */

class CScript
{
public:
	std::vector<unsigned char> m_vOut;

	CScript(unsigned Setting0, unsigned Setting1)
	{
		FuzzPutU8(&m_vOut, Setting0);
		FuzzPutU8(&m_vOut, Setting1);
	}
	CScript &Datagram(int Peer, const std::vector<unsigned char> &vData)
	{
		FuzzPutDatagram(&m_vOut, (unsigned)Peer, 4, vData);
		return *this;
	}
	CScript &Compressed(int Peer, const std::vector<unsigned char> &vPacket)
	{
		FuzzPutCompressedDatagram(&m_vOut, 0x80 | (unsigned)Peer, vPacket);
		return *this;
	}
	CScript &Tick(int Steps)
	{
		FuzzPutU8(&m_vOut, 0xa0 | (unsigned)(Steps - 1));
		return *this;
	}
	CScript &Send(int ClientID, int Flags, const std::string &Data)
	{
		FuzzPutU8(&m_vOut, 0xc0 | (unsigned)ClientID);
		FuzzPutU8(&m_vOut, (unsigned)Flags);
		FuzzPutU8(&m_vOut, (unsigned)Data.size());
		FuzzPutBytes(&m_vOut, Data.data(), Data.size());
		return *this;
	}
	CScript &Ban(int Peer, int Seconds)
	{
		FuzzPutU8(&m_vOut, 0xe0 | (unsigned)Peer);
		FuzzPutU8(&m_vOut, (unsigned)Seconds);
		return *this;
	}
	CScript &Drop(int ClientID)
	{
		FuzzPutU8(&m_vOut, 0xf0 | (unsigned)ClientID);
		return *this;
	}
};

CFuzzChunk Vital(int Sequence, const std::vector<unsigned char> &vData) { return CFuzzChunk{true, Sequence, vData}; }
CFuzzChunk Plain(const std::vector<unsigned char> &vData) { return CFuzzChunk{false, 0, vData}; }

} // namespace

void FuzzSetup()
{
	gs_pServer = new CNetServer();
	for(int i = 0; i < NUM_PEERS; i++)
	{
		gs_apPeers[i] = new CNetRawPeer();
		const int Host = i == 0 ? 1 : i;
		if(!gs_apPeers[i]->Open(Host))
			FuzzFail("cannot open a loopback socket on 127.0.0.%d", Host);
	}
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	const std::vector<unsigned char> vInfo = CFuzzMsg(NETMSG_INFO, true).Str(GAME_NETVERSION).Str("").Data();
	const std::vector<unsigned char> vReady = CFuzzMsg(NETMSG_READY, true).Data();
	const std::vector<unsigned char> vInput = CFuzzMsg(NETMSG_INPUT, true).Int(10).Int(12).Int(40).Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Data();
	const std::vector<unsigned char> vSay = CFuzzMsg(17, false).Int(0).Str("hello world").Data();

	// Handshake, vital chunks in order, a duplicate, a gap, a keep-alive and a close.
	pSeeds->Add(CScript(0x0f, 0)
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_ACCEPT))
					.Datagram(0, FuzzPacket(0, 0, {Vital(1, vInfo)}))
					.Datagram(0, FuzzPacket(0, 0, {Vital(2, vReady), Vital(2, vReady)}))
					.Datagram(0, FuzzPacket(0, 0, {Vital(5, vSay), Plain(vInput)}))
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_KEEPALIVE))
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_CLOSE, std::string("bye", 4)))
					.m_vOut);

	// The server sends vital chunks; the peer acknowledges some and asks for a resend.
	pSeeds->Add(CScript(0x03, 0)
					.Datagram(2, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(2, FuzzPacket(0, 0, {Vital(1, vInfo)}))
					.Send(0, NETSENDFLAG_VITAL, "map change")
					.Send(0, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH, "map data")
					.Datagram(2, FuzzPacket(0, 1, {Plain(vInput)}))
					.Datagram(2, FuzzPacket(NET_PACKETFLAG_RESEND, 1, {}))
					.Tick(11)
					.Compressed(2, FuzzPacket(0, 2, {Vital(2, vSay), Plain(std::vector<unsigned char>(200, 0))}))
					.Tick(31)
					.Tick(31)
					.Tick(31)
					.Tick(31)
					.Tick(31)
					.m_vOut);

	// Admission: the per-address limit, a full server, a repeated connect, a banned peer and
	// a ban-list server that hears of every attempt.
	pSeeds->Add(CScript(0x41, 1)
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(0, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(1, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(2, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(2, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(3, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.Datagram(3, FuzzConnless({'g', 'i', 'e', '3', 0}))
					.Ban(2, 90)
					.Datagram(2, FuzzPacket(0, 0, {Plain(vInput)}))
					.Tick(32)
					.Drop(0)
					.m_vOut);

	// Connectionless traffic and malformed packets.
	pSeeds->Add(CScript(0x8f, 0)
					.Datagram(1, FuzzConnless({'g', 'i', 'e', '3', 0x12}))
					.Datagram(1, FuzzConnless({0xff, 0xff, 0xff, 0xff, 'i', 'p', 'b', 'a', '1', '.', '2', '.', '3', '.', '4', 0, 'x', 0}))
					.Datagram(1, {0x20, 0, 0, 0, 0})
					.Datagram(1, {0x00, 0x00})
					.Datagram(1, {0x10, 0x00, 0x00})
					.Datagram(1, FuzzPacket(0, 0, {Plain({1, 2, 3})}))
					.Datagram(1, std::vector<unsigned char>(1400, 0))
					.Compressed(1, FuzzControl(0, NET_CTRLMSG_CONNECT))
					.m_vOut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CNetConfigGuard Config;
	CFuzzAllocationCheck Allocations;
	CFuzzReader Reader(pData, Size);
	const unsigned Setting0 = Reader.U8();
	const unsigned Setting1 = Reader.U8();

	CEndpointRun Run;
	if(!Run.Open(Setting0, Setting1))
		FuzzFail("cannot open the endpoint on a loopback port");

	while(!Reader.AtEnd())
	{
		const unsigned Op = Reader.U8();
		size_t Got;
		if(Op < 0x80)
			Run.Datagram(Op & 3, FuzzReadDatagram(&Reader, (Op & 4) != 0));
		else if(Op < 0xa0)
		{
			std::vector<unsigned char> vDatagram;
			if(!FuzzReadCompressedDatagram(&Reader, &vDatagram))
				break;
			Run.Datagram(Op & 3, vDatagram);
		}
		else if(Op < 0xc0)
			Run.Tick(((Op & 31) + 1) * 100);
		else if(Op < 0xe0)
		{
			const int Flags = (int)Reader.U8();
			const unsigned char *pBytes = Reader.Bytes(Reader.U8(), &Got);
			Run.Send(Op & 15, Flags, pBytes, (int)Got);
		}
		else if(Op < 0xf0)
			Run.Ban(Op & 3, (int)Reader.U8());
		else
			Run.Drop(Op & 15);
	}
	return 0;
}
