/* Test helpers for the network layer: a clock the test moves by hand (fake_clock.h) and a
 * datagram tap that records, drops or holds back what the endpoints send, so loss and
 * reordering are decided by the test instead of a real network.
 */
#ifndef TESTS_SUPPORT_NET_HARNESS_H
#define TESTS_SUPPORT_NET_HARNESS_H

#include "fake_clock.h"

#include <base/system.h>
#include <engine/shared/config.h>
#include <engine/shared/network.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

struct CNetDatagram
{
	NETSOCKET m_Socket;
	NETADDR m_To;
	std::vector<unsigned char> m_Data;
};

// Sees every datagram the protocol sends. By default it records and passes it on; the policy
// may drop it or hold it back for Release.
class CNetTap
{
public:
	enum EVerdict
	{
		PASS,
		DROP,
		HOLD,
	};
	typedef std::function<EVerdict(const CNetDatagram &)> FPolicy;

private:
	static bool FilterCb(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser)
	{
		CNetTap *pThis = (CNetTap *)pUser;
		CNetDatagram Datagram;
		Datagram.m_Socket = Socket;
		Datagram.m_To = *pAddr;
		Datagram.m_Data.assign((const unsigned char *)pData, (const unsigned char *)pData + Size);
		pThis->m_Sent.push_back(Datagram);
		const EVerdict Verdict = pThis->m_Policy ? pThis->m_Policy(Datagram) : (pThis->m_PassThrough ? PASS : DROP);
		if(Verdict == HOLD)
			pThis->m_Held.push_back(Datagram);
		return Verdict == PASS;
	}

public:
	std::vector<CNetDatagram> m_Sent;
	std::vector<CNetDatagram> m_Held;
	FPolicy m_Policy;
	bool m_PassThrough;

	// PassThrough false: nothing reaches a socket (unit tests of a connection without one).
	explicit CNetTap(bool PassThrough = true) :
		m_PassThrough(PassThrough)
	{
		CNetBase::SetSendFilter(FilterCb, this);
	}
	~CNetTap() { CNetBase::SetSendFilter(nullptr, nullptr); }

	void Clear() { m_Sent.clear(); }

	// Sends the held datagrams, newest first when Reverse is set, and forgets them.
	void Release(bool Reverse = false)
	{
		std::vector<CNetDatagram> Held;
		Held.swap(m_Held);
		if(Reverse)
			std::reverse(Held.begin(), Held.end());
		for(const CNetDatagram &Datagram : Held)
			net_udp_send(Datagram.m_Socket, &Datagram.m_To, Datagram.m_Data.data(), (int)Datagram.m_Data.size());
	}
};

// Records what the server endpoint reports through its callbacks: the slots that connected and
// the slots dropped with their reasons, in call order.
class CNetEndpointEvents
{
	static int OnNew(int ClientID, void *pUser)
	{
		((CNetEndpointEvents *)pUser)->m_New.push_back(ClientID);
		return 0;
	}
	static int OnDrop(int ClientID, const char *pReason, void *pUser)
	{
		CNetEndpointEvents *pThis = (CNetEndpointEvents *)pUser;
		pThis->m_Dropped.emplace_back(ClientID, pReason);
		char aAddr[NETADDR_MAXSTRSIZE];
		net_addr_str(pThis->m_pServer->ClientAddr(ClientID), aAddr, sizeof(aAddr));
		pThis->m_DroppedAddrs.emplace_back(aAddr);
		return 0;
	}

	CNetServer *m_pServer = nullptr;

public:
	std::vector<int> m_New;
	std::vector<std::pair<int, std::string>> m_Dropped;
	// The address the endpoint gave for each dropped slot while the drop was handled.
	std::vector<std::string> m_DroppedAddrs;

	void Attach(CNetServer *pServer)
	{
		m_pServer = pServer;
		pServer->SetCallbacks(OnNew, OnDrop, this);
	}
};

// Decoded view of a sent datagram.
struct CNetDecoded
{
	bool m_Valid;
	CNetPacketConstruct m_Packet;

	bool IsControl(int Msg) const
	{
		return m_Valid && (m_Packet.m_Flags & NET_PACKETFLAG_CONTROL) && m_Packet.m_DataSize >= 1 && m_Packet.m_aChunkData[0] == Msg;
	}
	// The text after the control byte of a close, up to its NUL.
	std::string CloseReason() const
	{
		if(!IsControl(NET_CTRLMSG_CLOSE) || m_Packet.m_DataSize < 2)
			return std::string();
		const char *pText = (const char *)&m_Packet.m_aChunkData[1];
		size_t Length = 0;
		while((int)Length < m_Packet.m_DataSize - 1 && pText[Length])
			Length++;
		return std::string(pText, Length);
	}
};

inline CNetDecoded NetDecode(const CNetDatagram &Datagram)
{
	CNetDecoded Decoded;
	std::vector<unsigned char> Copy = Datagram.m_Data;
	Decoded.m_Valid = CNetBase::UnpackPacket(Copy.data(), (int)Copy.size(), &Decoded.m_Packet) == 0;
	return Decoded;
}

inline NETADDR NetLocalAddr(int Port)
{
	NETADDR Addr;
	mem_zero(&Addr, sizeof(Addr));
	Addr.type = NETTYPE_IPV4;
	Addr.ip[0] = 127;
	Addr.ip[3] = 1;
	Addr.port = (unsigned short)Port;
	return Addr;
}

// Calls Open(Addr) on 127.0.0.1 ports until it returns non-zero; gives the port, or 0 when
// none could be opened. Ports start at a base that differs per process, so test programs
// running side by side rarely meet.
inline int &NetNextTestPort()
{
	static int s_Next = 20000 + (int)(getpid() % 2000) * 16;
	return s_Next;
}

template<class F>
int NetOpenOnFreePort(F Open)
{
	for(int Try = 0; Try < 400; Try++)
	{
		int &Next = NetNextTestPort();
		const int Port = Next++;
		if(Next > 60000)
			Next = 20000;
		if(Open(NetLocalAddr(Port)))
			return Port;
	}
	return 0;
}

// Settings the protocol reads, with their defaults, restored by the destructor.
class CNetConfigGuard
{
	int m_ConnTimeout;
	int m_Debug;

public:
	CNetConfigGuard() :
		m_ConnTimeout(g_Config.m_ConnTimeout),
		m_Debug(g_Config.m_Debug)
	{
		g_Config.m_ConnTimeout = 15;
		g_Config.m_Debug = 0;
	}
	~CNetConfigGuard()
	{
		g_Config.m_ConnTimeout = m_ConnTimeout;
		g_Config.m_Debug = m_Debug;
	}
};

#endif
