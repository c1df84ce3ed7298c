/* A raw UDP peer for endpoint tests: sends hand-made datagrams and reads what comes back. */
#ifndef TESTS_SUPPORT_NET_PEER_H
#define TESTS_SUPPORT_NET_PEER_H

#include "net_harness.h"

#include <string>
#include <vector>

class CNetRawPeer
{
public:
	NETSOCKET m_Socket = invalid_socket;
	NETADDR m_Addr;

	// Binds on 127.0.0.<Host>, on a free port.
	bool Open(int Host = 1)
	{
		int Port = NetOpenOnFreePort([&](NETADDR Addr) {
			Addr.ip[3] = (unsigned char)Host;
			m_Socket = net_udp_create(Addr);
			if(m_Socket.type == NETTYPE_INVALID)
				return false;
			m_Addr = Addr;
			return true;
		});
		return Port != 0;
	}
	~CNetRawPeer()
	{
		if(m_Socket.type != NETTYPE_INVALID)
			net_udp_close(m_Socket);
	}

	void SendRaw(const NETADDR &To, const std::vector<unsigned char> &Data)
	{
		net_udp_send(m_Socket, &To, Data.data(), (int)Data.size());
	}
	void SendControl(const NETADDR &To, int Msg, int Ack = 0, const char *pExtra = nullptr, int ExtraSize = 0)
	{
		CNetBase::SendControlMsg(m_Socket, &To, Ack, Msg, pExtra, ExtraSize);
	}
	void SendConnless(const NETADDR &To, const std::string &Data)
	{
		CNetBase::SendPacketConnless(m_Socket, &To, Data.data(), (int)Data.size());
	}
	// One packet with the given chunks (vital ones numbered from FirstSeq on).
	void SendChunks(const NETADDR &To, const std::vector<std::string> &Chunks, bool Vital, int FirstSeq, int Ack = 0)
	{
		CNetPacketConstruct Packet;
		mem_zero(&Packet, sizeof(Packet));
		Packet.m_Ack = Ack;
		for(size_t i = 0; i < Chunks.size(); i++)
		{
			CNetChunkHeader Header;
			Header.m_Flags = Vital ? NET_CHUNKFLAG_VITAL : 0;
			Header.m_Size = (int)Chunks[i].size();
			Header.m_Sequence = (FirstSeq + (int)i) % NET_MAX_SEQUENCE;
			unsigned char *p = Header.Pack(&Packet.m_aChunkData[Packet.m_DataSize]);
			mem_copy(p, Chunks[i].data(), Header.m_Size);
			Packet.m_DataSize = (int)(p - Packet.m_aChunkData) + Header.m_Size;
			Packet.m_NumChunks++;
		}
		CNetBase::SendPacket(m_Socket, &To, &Packet);
	}

	// Every datagram waiting now, after waiting up to WaitMs for the first.
	std::vector<CNetDatagram> Receive(int WaitMs = 100)
	{
		std::vector<CNetDatagram> Out;
		net_socket_read_wait(m_Socket, WaitMs);
		while(true)
		{
			unsigned char aBuf[NET_MAX_PACKETSIZE];
			NETADDR From;
			int Bytes = net_udp_recv(m_Socket, &From, aBuf, sizeof(aBuf));
			if(Bytes <= 0)
				break;
			// the sender's address goes where a sent datagram has its receiver's
			Out.push_back(CNetDatagram{m_Socket, From, std::vector<unsigned char>(aBuf, aBuf + Bytes)});
		}
		return Out;
	}
};

#endif
