#include "lossy_relay.h"

#include <support/net_harness.h>

#include <poll.h>

namespace
{
// Larger than any datagram the protocol sends, so the relay never cuts one.
const int RELAY_BUFFER_SIZE = 65536;
// How long one wait for the lanes may take, so held datagrams leave close to their deadline.
const int RELAY_POLL_MS = 1;
} // namespace

CLossyRelay::~CLossyRelay()
{
	Stop();
}

bool CLossyRelay::Start(int NumLanes, int ServerPort, const CSettings &Settings)
{
	Stop();
	m_Settings = Settings;
	m_Random.seed(Settings.m_Seed);
	m_Server = NetLocalAddr(ServerPort);
	m_vLanes.assign(NumLanes, CLane());
	for(CLane &Lane : m_vLanes)
	{
		Lane.m_Port = NetOpenOnFreePort([&](NETADDR Addr) {
			Lane.m_Socket = net_udp_create(Addr);
			return Lane.m_Socket.type != NETTYPE_INVALID;
		});
		if(Lane.m_Port == 0)
		{
			Stop();
			return false;
		}
	}
	for(CAtomicStats &Stats : m_aStats)
	{
		Stats.m_Datagrams = 0;
		Stats.m_Dropped = 0;
		Stats.m_Held = 0;
		Stats.m_Overtaken = 0;
	}
	m_Running = true;
	m_Thread = std::thread([this]() { Run(); });
	return true;
}

void CLossyRelay::Stop()
{
	m_Running = false;
	if(m_Thread.joinable())
		m_Thread.join();
	for(CLane &Lane : m_vLanes)
	{
		if(Lane.m_Socket.type != NETTYPE_INVALID)
			net_udp_close(Lane.m_Socket);
	}
	m_vLanes.clear();
}

int CLossyRelay::LanePort(int Lane) const
{
	return Lane >= 0 && Lane < (int)m_vLanes.size() ? m_vLanes[Lane].m_Port : 0;
}

CLossyRelay::CStats CLossyRelay::Stats(int Direction) const
{
	CStats Stats;
	if(Direction < 0 || Direction >= NUM_DIRECTIONS)
		return Stats;
	Stats.m_Datagrams = m_aStats[Direction].m_Datagrams;
	Stats.m_Dropped = m_aStats[Direction].m_Dropped;
	Stats.m_Held = m_aStats[Direction].m_Held;
	Stats.m_Overtaken = m_aStats[Direction].m_Overtaken;
	return Stats;
}

bool CLossyRelay::Chance(double Rate)
{
	return Rate > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_Random) < Rate;
}

void CLossyRelay::Forward(CLane *pLane, int Direction, const NETADDR &To, const unsigned char *pData, int Size, int64_t Now)
{
	CAtomicStats &Stats = m_aStats[Direction];
	Stats.m_Datagrams++;
	if(Chance(m_Settings.m_LossRate))
	{
		Stats.m_Dropped++;
		return;
	}
	CHeld &Held = pLane->m_aHeld[Direction];
	if(!Held.m_Used && Chance(m_Settings.m_ReorderRate))
	{
		Held.m_Used = true;
		Held.m_Deadline = Now + time_freq() * m_Settings.m_MaxHoldMs / 1000;
		Held.m_To = To;
		Held.m_vData.assign(pData, pData + Size);
		Stats.m_Held++;
		return;
	}
	// counted before they go, so whoever receives them sees the figures already
	if(Held.m_Used)
		Stats.m_Overtaken++;
	net_udp_send(pLane->m_Socket, &To, pData, Size);
	if(Held.m_Used)
	{
		// the held one goes right behind the datagram that overtook it
		net_udp_send(pLane->m_Socket, &Held.m_To, Held.m_vData.data(), (int)Held.m_vData.size());
		Held.m_Used = false;
	}
}

void CLossyRelay::ReleaseExpired(int64_t Now)
{
	for(CLane &Lane : m_vLanes)
	{
		for(CHeld &Held : Lane.m_aHeld)
		{
			if(Held.m_Used && Now >= Held.m_Deadline)
			{
				net_udp_send(Lane.m_Socket, &Held.m_To, Held.m_vData.data(), (int)Held.m_vData.size());
				Held.m_Used = false;
			}
		}
	}
}

void CLossyRelay::Run()
{
	std::vector<pollfd> vFds(m_vLanes.size());
	for(size_t i = 0; i < m_vLanes.size(); i++)
	{
		vFds[i].fd = m_vLanes[i].m_Socket.ipv4sock;
		vFds[i].events = POLLIN;
	}
	std::vector<unsigned char> vBuffer(RELAY_BUFFER_SIZE);
	while(m_Running)
	{
		for(pollfd &Fd : vFds)
			Fd.revents = 0;
		poll(vFds.data(), (nfds_t)vFds.size(), RELAY_POLL_MS);
		const int64_t Now = time_get();
		for(size_t i = 0; i < m_vLanes.size(); i++)
		{
			if(!(vFds[i].revents & POLLIN))
				continue;
			CLane &Lane = m_vLanes[i];
			while(true)
			{
				NETADDR From;
				const int Bytes = net_udp_recv(Lane.m_Socket, &From, vBuffer.data(), (int)vBuffer.size());
				if(Bytes < 0)
					break;
				if(net_addr_comp(&From, &m_Server) == 0)
				{
					// nothing to answer to before the client spoke
					if(Lane.m_KnowsClient)
						Forward(&Lane, TO_CLIENT, Lane.m_Client, vBuffer.data(), Bytes, Now);
					continue;
				}
				// anyone else is the lane's client: a client that joins again comes from a new port
				Lane.m_Client = From;
				Lane.m_KnowsClient = true;
				Forward(&Lane, TO_SERVER, m_Server, vBuffer.data(), Bytes, Now);
			}
		}
		ReleaseExpired(Now);
	}
}
