/* Registration with a master server: the state machine driven once per pass of the main loop
 * and the master-server packets it consumes. */
#include "register.h"

#include <engine/clock.h>
#include <engine/console.h>
#include <engine/shared/config.h>
#include <engine/shared/network.h>

#include "serverbrowse.h"

// Starts without a chosen master and with a zeroed table. The three pointers stay null until Init,
// and RegisterUpdate uses them without a check once registration is enabled.
CRegister::CRegister()
{
	m_pNetServer = nullptr;
	m_pMasterServer = nullptr;
	m_pConsole = nullptr;

	m_RegisterState = REGISTERSTATE_START;
	m_RegisterStateStart = 0;
	m_RegisterFirst = 1;
	m_RegisterCount = 0;

	mem_zero(m_aMasterserverInfo, sizeof(m_aMasterserverInfo));
	m_RegisterRegisteredServer = -1;
}

// Stores the pointers without taking ownership; the objects have to outlive their use here.
void CRegister::Init(CNetServer *pNetServer, IEngineMasterServer *pMasterServer, IConsole *pConsole)
{
	m_pNetServer = pNetServer;
	m_pMasterServer = pMasterServer;
	m_pConsole = pConsole;
}

// Stamps the entry time along with the state. The state timeouts in RegisterUpdate count from this
// stamp, so assigning m_RegisterState directly would leave a timeout running from an earlier
// state. Entering the same state again restarts its clock.
void CRegister::RegisterNewState(int State)
{
	m_RegisterState = State;
	m_RegisterStateStart = CClock::Now();
}

// The chunk borrows the caller's data pointer and carries client id -1, since a master has no
// client slot.
void CRegister::SendConnless(const NETADDR *pAddr, const void *pData, int Size)
{
	CNetChunk Packet;
	Packet.m_ClientID = -1;
	Packet.m_Address = *pAddr;
	Packet.m_Flags = NETSENDFLAG_CONNLESS;
	Packet.m_DataSize = Size;
	Packet.m_pData = pData;
	m_pNetServer->Send(&Packet);
}

void CRegister::RegisterSendFwcheckresponse(NETADDR *pAddr)
{
	SendConnless(pAddr, SERVERBROWSE_FWRESPONSE, sizeof(SERVERBROWSE_FWRESPONSE));
}

void CRegister::RegisterSendHeartbeat(NETADDR Addr)
{
	// marker, then the port clients should use, big-endian
	unsigned char aData[sizeof(SERVERBROWSE_HEARTBEAT) + 2];
	unsigned short Port = g_Config.m_SvPort;
	if(g_Config.m_SvExternalPort)
		Port = g_Config.m_SvExternalPort;

	mem_copy(aData, SERVERBROWSE_HEARTBEAT, sizeof(SERVERBROWSE_HEARTBEAT));
	// High byte first: port 8303 is 0x206f, sent as 0x20 and then 0x6f.
	aData[sizeof(SERVERBROWSE_HEARTBEAT)] = Port >> 8;
	aData[sizeof(SERVERBROWSE_HEARTBEAT) + 1] = Port & 0xff;
	SendConnless(&Addr, aData, sizeof(aData));
}

void CRegister::RegisterSendCountRequest(NETADDR Addr)
{
	SendConnless(&Addr, SERVERBROWSE_GETCOUNT, sizeof(SERVERBROWSE_GETCOUNT));
}

void CRegister::RegisterGotCount(CNetChunk *pChunk)
{
	const unsigned char *pData = (const unsigned char *)pChunk->m_pData;
	// RegisterProcessPacket has checked that exactly two bytes follow the marker, so both reads
	// stay inside the packet. Bytes 0x01 0x2c give 256 + 44 = 300. The result lies in 0..65535 and
	// cannot be mistaken for the -1 of an unanswered request.
	int Count = (pData[sizeof(SERVERBROWSE_COUNT)] << 8) | pData[sizeof(SERVERBROWSE_COUNT) + 1];

	for(auto &Info : m_aMasterserverInfo)
	{
		if(net_addr_comp(&Info.m_Addr, &pChunk->m_Address) == 0)
		{
			Info.m_Count = Count;
			break;
		}
	}
}

void CRegister::RegisterUpdate(int Nettype)
{
	int64_t Now = CClock::Now();
	int64_t Freq = time_freq();

	// With the setting off the machine stands still but keeps its state and start time, so a
	// timeout may already be over when the setting comes back on.
	if(!g_Config.m_SvRegister)
		return;

	m_pMasterServer->Update();

	// One branch runs per call, so a state set below is acted on in the next pass at the earliest.
	if(m_RegisterState == REGISTERSTATE_START)
	{
		m_RegisterCount = 0;
		m_RegisterFirst = 1;
		RegisterNewState(REGISTERSTATE_UPDATE_ADDRS);
		// Only the first call starts lookups. A later restart goes over the addresses already
		// resolved and asks for fresh counts.
		m_pMasterServer->RefreshAddresses(Nettype);
		m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "refreshing ip addresses");
	}
	else if(m_RegisterState == REGISTERSTATE_UPDATE_ADDRS)
	{
		m_RegisterRegisteredServer = -1;

		if(!m_pMasterServer->IsRefreshing())
		{
			for(int i = 0; i < NUM_MASTERS; i++)
			{
				if(!m_pMasterServer->IsValid(i))
				{
					// m_Valid keeps this entry out of both the query and the choice.
					m_aMasterserverInfo[i].m_Valid = 0;
					m_aMasterserverInfo[i].m_Count = 0;
					continue;
				}

				NETADDR Addr = m_pMasterServer->GetAddr(i);
				m_aMasterserverInfo[i].m_Addr = Addr;
				m_aMasterserverInfo[i].m_Valid = 1;
				m_aMasterserverInfo[i].m_Count = -1;
				m_aMasterserverInfo[i].m_LastSend = 0;
			}

			m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "fetching server counts");
			RegisterNewState(REGISTERSTATE_QUERY_COUNT);
		}
	}
	else if(m_RegisterState == REGISTERSTATE_QUERY_COUNT)
	{
		int Left = 0;
		for(auto &Info : m_aMasterserverInfo)
		{
			if(!Info.m_Valid)
				continue;

			if(Info.m_Count == -1)
			{
				Left++;
				// An unanswered master is asked again about once a second, since a datagram can
				// get lost.
				if(Info.m_LastSend + Freq < Now)
				{
					Info.m_LastSend = Now;
					RegisterSendCountRequest(Info.m_Addr);
				}
			}
		}

		// the least loaded master wins once all answered or the wait is over
		if(Left == 0 || Now > m_RegisterStateStart + Freq * COUNT_QUERY_SECONDS)
		{
			// Masters still at -1 are passed over, and the strict comparison lets the lowest index
			// win a tie: counts of 300, 120, 120 and -1 choose index 1. Without any answer Best
			// stays -1.
			int Best = -1;
			int BestCount = -1;
			for(int i = 0; i < NUM_MASTERS; i++)
			{
				if(!m_aMasterserverInfo[i].m_Valid || m_aMasterserverInfo[i].m_Count == -1)
					continue;

				if(Best == -1 || m_aMasterserverInfo[i].m_Count < BestCount)
				{
					Best = i;
					BestCount = m_aMasterserverInfo[i].m_Count;
				}
			}

			m_RegisterRegisteredServer = Best;
			if(m_RegisterRegisteredServer == -1)
			{
				// The 60 is written out in the text and has to change together with
				// ERROR_RETRY_SECONDS.
				m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "WARNING: No master servers. Retrying in 60 seconds");
				RegisterNewState(REGISTERSTATE_ERROR);
			}
			else
			{
				char aBuf[256];
				str_format(aBuf, sizeof(aBuf), "chose '%s' as master, sending heartbeats", m_pMasterServer->GetName(m_RegisterRegisteredServer));
				m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", aBuf);
				// The field still holds the time of the last count request; left alone, it would
				// delay the first heartbeat by up to 15 seconds.
				m_aMasterserverInfo[m_RegisterRegisteredServer].m_LastSend = 0;
				RegisterNewState(REGISTERSTATE_HEARTBEAT);
			}
		}
	}
	else if(m_RegisterState == REGISTERSTATE_HEARTBEAT)
	{
		// A firewall confirmation can arrive before any master was chosen; there is then no
		// master to send heartbeats to, so start over instead of indexing past the table.
		if(m_RegisterRegisteredServer < 0)
		{
			RegisterNewState(REGISTERSTATE_START);
			return;
		}
		CMasterserverInfo &Chosen = m_aMasterserverInfo[m_RegisterRegisteredServer];
		// m_LastSend survives the visit to the registered state, so coming back from there keeps
		// the 15-second spacing.
		if(Now > Chosen.m_LastSend + Freq * HEARTBEAT_INTERVAL_SECONDS)
		{
			Chosen.m_LastSend = Now;
			RegisterSendHeartbeat(Chosen.m_Addr);
		}

		if(Now > m_RegisterStateStart + Freq * HEARTBEAT_GIVEUP_SECONDS)
		{
			// A firewall confirmation would have left this state, so none came for 60 seconds. The
			// restart asks for counts again, and a master that stays silent is then not chosen.
			m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "WARNING: Master server is not responding, switching master");
			RegisterNewState(REGISTERSTATE_START);
		}
	}
	else if(m_RegisterState == REGISTERSTATE_REGISTERED)
	{
		if(m_RegisterFirst)
			m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "server registered");

		// Keeps the success messages from repeating at each renewal; a restart sets it again.
		m_RegisterFirst = 0;

		if(Now > m_RegisterStateStart + Freq)
		{
			// With prompt confirmations each renewal takes about 15 seconds, so 120 of them last
			// some 30 minutes before the masters are compared anew.
			if(m_RegisterCount == MAX_REREGISTRATIONS)
				RegisterNewState(REGISTERSTATE_START);
			else
			{
				m_RegisterCount++;
				RegisterNewState(REGISTERSTATE_HEARTBEAT);
			}
		}
	}
	else if(m_RegisterState == REGISTERSTATE_ERROR)
	{
		if(Now > m_RegisterStateStart + Freq * ERROR_RETRY_SECONDS)
			RegisterNewState(REGISTERSTATE_START);
	}
}

int CRegister::RegisterProcessPacket(CNetChunk *pPacket)
{
	// only packets from the masters we know, ports ignored
	NETADDR From = pPacket->m_Address;
	From.port = 0;
	bool Valid = false;
	for(auto &Info : m_aMasterserverInfo)
	{
		// The port is cleared on copies only, because the reply to a firewall check goes to the
		// packet's full address.
		NETADDR Master = Info.m_Addr;
		Master.port = 0;
		if(Info.m_Addr.type != NETTYPE_INVALID && net_addr_comp(&From, &Master) == 0)
		{
			Valid = true;
			break;
		}
	}
	if(!Valid)
		return 0;

	const void *pData = pPacket->m_pData;
	int Size = pPacket->m_DataSize;

	// The exact size is tested first, so mem_comp cannot read past a shorter packet.
	if(Size == (int)sizeof(SERVERBROWSE_FWCHECK) && mem_comp(pData, SERVERBROWSE_FWCHECK, sizeof(SERVERBROWSE_FWCHECK)) == 0)
	{
		RegisterSendFwcheckresponse(&pPacket->m_Address);
		return 1;
	}
	else if(Size == (int)sizeof(SERVERBROWSE_FWOK) && mem_comp(pData, SERVERBROWSE_FWOK, sizeof(SERVERBROWSE_FWOK)) == 0)
	{
		if(m_RegisterFirst)
			m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "no firewall/nat problems detected");
		// Accepted in whatever state the machine is in; a repeated confirmation restarts the
		// one-second stay.
		RegisterNewState(REGISTERSTATE_REGISTERED);
		return 1;
	}
	else if(Size == (int)sizeof(SERVERBROWSE_FWERROR) && mem_comp(pData, SERVERBROWSE_FWERROR, sizeof(SERVERBROWSE_FWERROR)) == 0)
	{
		m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", "ERROR: the master server reports that clients can not connect to this server.");
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "ERROR: configure your firewall/nat to let through udp on port %d.", g_Config.m_SvPort);
		m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "register", aBuf);
		RegisterNewState(REGISTERSTATE_ERROR);
		return 1;
	}
	else if(Size == (int)sizeof(SERVERBROWSE_COUNT) + 2 && mem_comp(pData, SERVERBROWSE_COUNT, sizeof(SERVERBROWSE_COUNT)) == 0)
	{
		RegisterGotCount(pPacket);
		return 1;
	}

	// Unrecognised data from a known master is left to the caller's other checks.
	return 0;
}
