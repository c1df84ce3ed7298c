/* The server-info reply for server browsers, also pushed to connected clients. */
#include "server.h"

#include <engine/shared/config.h>
#include <engine/shared/packer.h>

#include "serverbrowse.h"

// Answers a server browser with one packet: the token, server details, counts, then a record for
// each occupied slot. Fields carry no labels, so their order is the format, and numbers go as
// decimal text. UpdateServerInfo reuses it to send the same data to the address of each occupied
// slot.
void CServer::SendServerInfo(const NETADDR *pAddr, int Token)
{
	CNetChunk Packet;
	CPacker p;
	char aBuf[128];

	int PlayerCount = 0, ClientCount = 0;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(m_aClients[i].m_State != CClient::STATE_EMPTY)
		{
			if(GameServer()->IsClientPlayer(i))
				PlayerCount++;
			ClientCount++;
		}
	}

	p.Reset();
	p.AddRaw(SERVERBROWSE_INFO, sizeof(SERVERBROWSE_INFO));
	str_format(aBuf, sizeof(aBuf), "%d", Token);
	p.AddString(aBuf, 6);

	p.AddString(GameServer()->Version(), 32);
	p.AddString(g_Config.m_SvName, 64);
	p.AddString(GetMapName(), 32);
	p.AddString(GameServer()->GameType(), 16);

	p.AddString(g_Config.m_Password[0] ? "1" : "0", 2);

	str_format(aBuf, sizeof(aBuf), "%d", PlayerCount);
	p.AddString(aBuf, 3);
	// never negative, whatever the slot settings add up to
	int MaxPlayers = m_NetServer.MaxClients() - g_Config.m_SvSpectatorSlots - g_Config.m_SvReservedSlots;
	// With 16 slots, 2 for spectators and 1 reserved, 13 is sent; 4 slots less 3 and 2 give -1,
	// sent as 0.
	if(MaxPlayers < 0)
		MaxPlayers = 0;
	str_format(aBuf, sizeof(aBuf), "%d", MaxPlayers);
	p.AddString(aBuf, 3);
	str_format(aBuf, sizeof(aBuf), "%d", ClientCount);
	p.AddString(aBuf, 3);
	str_format(aBuf, sizeof(aBuf), "%d", m_NetServer.MaxClients());
	p.AddString(aBuf, 3);

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		// Must match the test in the counting loop: ClientCount, already written, says how many
		// records follow.
		if(m_aClients[i].m_State == CClient::STATE_EMPTY)
			continue;
		p.AddString(ClientName(i), MAX_NAME_LENGTH);
		p.AddString(ClientClan(i), MAX_CLAN_LENGTH);
		str_format(aBuf, sizeof(aBuf), "%d", m_aClients[i].m_Country);
		p.AddString(aBuf, 6);
		str_format(aBuf, sizeof(aBuf), "%d", m_aClients[i].m_Score);
		p.AddString(aBuf, 6);
		p.AddString(GameServer()->IsClientPlayer(i) ? "1" : "0", 2);
	}

	// No slot is involved: the packet travels outside any connection, to the address alone.
	Packet.m_ClientID = -1;
	Packet.m_Address = *pAddr;
	Packet.m_Flags = NETSENDFLAG_CONNLESS;
	Packet.m_DataSize = p.Size();
	Packet.m_pData = p.Data();
	m_NetServer.Send(&Packet);
}

void CServer::UpdateServerInfo()
{
	for(int i = 0; i < MAX_CLIENTS; ++i)
	{
		if(m_aClients[i].m_State != CClient::STATE_EMPTY)
			SendServerInfo(m_NetServer.ClientAddr(i), -1);
	}
}
