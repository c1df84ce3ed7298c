/* The server object as a whole: construction, the main loop, map loading and the dispatch of
 * received datagrams. */
#include "server.h"

#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <engine/shared/linereader.h>
#include <engine/shared/map.h>
#include <game/layers.h>
#include <engine/shared/packer.h>

#include "serverbrowse.h"
#include "stop_signals.h"

#include <cstdlib>

void CServer::CClient::Reset()
{
	for(int &InputTick : m_aInputTicks)
		InputTick = -1;
	m_CurrentInput = 0;
	mem_zero(&m_LatestInput, sizeof(m_LatestInput));

	m_Snapshots.PurgeAll();
	m_LastAckedSnapshot = -1;
	m_LastInputTick = -1;
	m_SnapRate = SNAPRATE_INIT;
	m_Score = 0;
}

CServer::CServer() :
	m_DemoRecorder(&m_SnapshotDelta),
	m_InfoLimiter(RATE_LIMIT_INFO_ANSWERS),
	m_ClientLogLimiter(RATE_LIMIT_CLIENT_LOG_LINES)
{
	m_TickSpeed = TICK_SPEED;

	m_pGameServer = nullptr;
	m_pConsole = nullptr;
	m_pStorage = nullptr;
	m_pMap = nullptr;

	m_CurrentGameTick = 0;
	m_GameStartTime = 0;
	m_RunServer = 1;
	m_MapReload = 0;
	m_RconClientID = IServer::RCON_CID_SERV;

	m_aCurrentMap[0] = 0;
	m_CurrentMapCrc = 0;
	m_pCurrentMapData = nullptr;
	m_CurrentMapSize = 0;

	mem_zero(m_aAuthFailures, sizeof(m_aAuthFailures));
	m_NextAuthFailure = 0;
	m_aAnnouncementLine[0] = 0;

	Init();
	// The filter holds a line back only while this thread handles a client's message (the
	// cause lives as long as that), so it stays when the server is gone.
	dbg_log_filter(LogFilter);
}

CServer::~CServer()
{
	if(m_pCurrentMapData)
		mem_free(m_pCurrentMapData);
	m_pCurrentMapData = nullptr;
}

void CServer::Init()
{
	for(auto &Client : m_aClients)
	{
		Client.m_State = CClient::STATE_EMPTY;
		Client.m_aName[0] = 0;
		Client.m_aClan[0] = 0;
		Client.m_Country = -1;
		Client.m_Latency = 0;
		Client.m_Authed = AUTHED_NO;
		Client.m_AuthTries = 0;
		Client.m_Score = 0;
		mem_zero(&Client.m_Addr, sizeof(Client.m_Addr));
		Client.m_ConnectTime = 0;
		Client.m_Snapshots.Init();
		Client.Reset();
	}

	m_CurrentGameTick = 0;
	m_AnnouncementIndex = 0;
	for(int &State : m_aPrevStates)
		State = 0;
}

void CServer::InitRegister(CNetServer *pNetServer, IEngineMasterServer *pMasterServer, IConsole *pConsole)
{
	m_Register.Init(pNetServer, pMasterServer, pConsole);
}

int64_t CServer::TickStartTime(int Tick)
{
	return m_GameStartTime + (time_freq() * (int64_t)Tick) / TICK_SPEED;
}

const char *CServer::GetMapName()
{
	// the base name: what follows the last separator that is not the final character
	const char *pMapShortName = &g_Config.m_SvMap[0];
	for(int i = 0; i < str_length(g_Config.m_SvMap) - 1; i++)
	{
		if(g_Config.m_SvMap[i] == '/' || g_Config.m_SvMap[i] == '\\')
			pMapShortName = &g_Config.m_SvMap[i + 1];
	}
	return pMapShortName;
}

int CServer::LoadMap(const char *pMapName)
{
	if(!IsSafeStoragePath(pMapName))
	{
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "refusing map name '%s': it must stay inside the storage paths", pMapName);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		return 0;
	}

	char aBuf[512];
	char aBufMsg[600];
	str_format(aBuf, sizeof(aBuf), "maps/%s.map", pMapName);

	if(!m_MapChecker.ReadAndValidateMap(Storage(), aBuf, IStorage::TYPE_ALL))
	{
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "mapchecker", "invalid standard map");
		return 0;
	}

	// Third-party layers are checked on a second map object before the current map is replaced,
	// so a malformed file is refused while the old map stays in play.
	{
		CMap CheckMap;
		Kernel()->ReregisterInterface(static_cast<IEngineMap *>(&CheckMap));
		if(!CheckMap.Load(aBuf))
			return 0;
		if(!CLayers::CheckMap(&CheckMap))
		{
			str_format(aBufMsg, sizeof(aBufMsg), "refusing map '%s': its layers are malformed", aBuf);
			Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBufMsg);
			return 0;
		}
	}

	if(!m_pMap->Load(aBuf))
		return 0;

	// a recording ends with its map
	m_DemoRecorder.Stop();

	m_IDPool.TimeoutIDs();

	m_CurrentMapCrc = m_pMap->Crc();
	str_format(aBufMsg, sizeof(aBufMsg), "%s crc is %08x", aBuf, m_CurrentMapCrc);
	Console()->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "server", aBufMsg);

	str_copy(m_aCurrentMap, pMapName, sizeof(m_aCurrentMap));

	// keep the file's bytes for download
	IOHANDLE File = Storage()->OpenFile(aBuf, IOFLAG_READ, IStorage::TYPE_ALL);
	if(File)
	{
		long Length = io_length(File);
		if(m_pCurrentMapData)
			mem_free(m_pCurrentMapData);
		m_pCurrentMapData = nullptr;
		m_CurrentMapSize = 0;
		if(Length > 0)
		{
			m_pCurrentMapData = (unsigned char *)mem_alloc((unsigned)Length, 1);
			m_CurrentMapSize = (int)io_read(File, m_pCurrentMapData, (unsigned)Length);
		}
		io_close(File);
	}
	else
	{
		// The map object read the file a moment ago; without a second copy no client could
		// download it, so offer nothing rather than the previous map's bytes.
		if(m_pCurrentMapData)
			mem_free(m_pCurrentMapData);
		m_pCurrentMapData = nullptr;
		m_CurrentMapSize = 0;
		dbg_msg("server", "could not read '%s' a second time for download", aBuf);
	}

	for(int i = 0; i < MAX_CLIENTS; i++)
		m_aPrevStates[i] = m_aClients[i].m_State;

	return 1;
}

const char *CServer::GetAnnouncementLine(const char *pFileName)
{
	if(!IsSafeStoragePath(pFileName))
		return nullptr;
	IOHANDLE File = Storage()->OpenFile(pFileName, IOFLAG_READ, IStorage::TYPE_ALL);
	if(!File)
		return nullptr;

	enum
	{
		MAX_LINES = 256,
	};
	static char s_aaLines[MAX_LINES][sizeof(m_aAnnouncementLine)];
	unsigned NumLines = 0;

	CLineReader Reader;
	Reader.Init(File);
	char *pLine;
	while((pLine = Reader.Get()) && NumLines < MAX_LINES)
	{
		if(str_length(pLine) && pLine[0] != '#')
			str_copy(s_aaLines[NumLines++], pLine, sizeof(s_aaLines[0]));
	}
	io_close(File);

	if(NumLines == 0)
		return nullptr;

	if(NumLines == 1)
		m_AnnouncementIndex = 0;
	else if(g_Config.m_SvAnnouncementRandom)
	{
		unsigned Rand;
		do
			Rand = (unsigned)rand() % NumLines;
		while(Rand == m_AnnouncementIndex);
		m_AnnouncementIndex = Rand;
	}
	else
	{
		// sequential: each announcement moves on to the next line
		if(m_AnnouncementIndex >= NumLines)
			m_AnnouncementIndex %= NumLines;
		str_copy(m_aAnnouncementLine, s_aaLines[m_AnnouncementIndex], sizeof(m_aAnnouncementLine));
		m_AnnouncementIndex = (m_AnnouncementIndex + 1) % NumLines;
		return m_aAnnouncementLine;
	}

	str_copy(m_aAnnouncementLine, s_aaLines[m_AnnouncementIndex], sizeof(m_aAnnouncementLine));
	return m_aAnnouncementLine;
}

void CServer::PumpNetwork(bool Receive)
{
	m_NetServer.Update();
	DropClientsWithoutInfo();
	m_InfoLimiter.Update(CClock::Now());
	m_ClientLogLimiter.Update(CClock::Now());
	if(Receive)
		HandleDatagrams();
}

void CServer::HandleDatagrams()
{
	CNetChunk Packet;
	while(m_NetServer.Recv(&Packet))
	{
		if(Packet.m_ClientID != -1)
		{
			ProcessClientPacket(&Packet);
			continue;
		}

		if(m_Register.RegisterProcessPacket(&Packet))
			continue;

		if(Packet.m_DataSize == (int)sizeof(SERVERBROWSE_GETINFO) + 1 &&
			mem_comp(Packet.m_pData, SERVERBROWSE_GETINFO, sizeof(SERVERBROWSE_GETINFO)) == 0)
		{
			// A request of 9 bytes gets an answer of up to a whole packet: with a forged source
			// address that would be an amplifier.
			if(m_InfoLimiter.Allow(&Packet.m_Address, CClock::Now()))
				SendServerInfo(&Packet.m_Address, ((const unsigned char *)Packet.m_pData)[sizeof(SERVERBROWSE_GETINFO)]);
			continue;
		}

		if(g_Config.m_SvGlobalBanTime == 0 || m_NetServer.BanmasterCheck(&Packet.m_Address) == -1)
			continue;
		if(Packet.m_DataSize < (int)sizeof(BANMASTER_IPBAN) || mem_comp(Packet.m_pData, BANMASTER_IPBAN, sizeof(BANMASTER_IPBAN)) != 0)
			continue;

		CUnpacker Up;
		char aIp[32];
		char aReason[256];
		NETADDR Addr;
		Up.Reset((const unsigned char *)Packet.m_pData + sizeof(BANMASTER_IPBAN), Packet.m_DataSize - sizeof(BANMASTER_IPBAN));
		str_copy(aIp, Up.GetString(CUnpacker::SANITIZE_CC | CUnpacker::SKIP_START_WHITESPACES), sizeof(aIp));
		str_copy(aReason, Up.GetString(CUnpacker::SANITIZE_CC | CUnpacker::SKIP_START_WHITESPACES), sizeof(aReason));
		if(net_addr_from_str(&Addr, aIp))
		{
			dbg_msg("globalbans", "dropped weird message from banmaster");
			return;
		}

		m_NetServer.BanAdd(Addr, g_Config.m_SvGlobalBanTime * 60, aReason);
		dbg_msg("globalbans", "added ban, ip=%d.%d.%d.%d, reason=\"%s\"", Addr.ip[0], Addr.ip[1], Addr.ip[2], Addr.ip[3], aReason);
	}
}

bool CServer::KeepRunning()
{
	// A stop signal ends the loop as "shutdown" does, so everything after it runs the same way.
	const int Signal = StopSignalReceived();
	if(m_RunServer && Signal != 0)
	{
		dbg_msg("server", "shutting down on %s", StopSignalName(Signal));
		m_RunServer = 0;
	}
	return m_RunServer != 0;
}

void CServer::TakeKernelObjects()
{
	m_pGameServer = Kernel()->RequestInterface<IGameServer>();
	m_pMap = Kernel()->RequestInterface<IEngineMap>();
	m_pStorage = Kernel()->RequestInterface<IStorage>();
}

bool CServer::BeginRun()
{
	TakeKernelObjects();

	Console()->RegisterPrintCallback(SendRconLineAuthed, this);
	Console()->RegisterClientOnlineCallback(ClientOnline, this);
	Console()->RegisterCompareClientsCallback(CompareClients, this);

	if(!LoadMap(g_Config.m_SvMap))
	{
		dbg_msg("server", "failed to load map. mapname='%s'", g_Config.m_SvMap);
		return false;
	}

	// The setting takes any int; cut to 16 bits it would open some other port without a word.
	if(g_Config.m_SvPort < 0 || g_Config.m_SvPort > NETADDR_MAX_PORT)
	{
		dbg_msg("server", "sv_port %d is not a port: it must lie in 0..%d", g_Config.m_SvPort, (int)NETADDR_MAX_PORT);
		return false;
	}

	NETADDR BindAddr;
	if(g_Config.m_SvBindaddr[0] && net_host_lookup(g_Config.m_SvBindaddr, &BindAddr, NETTYPE_ALL) == 0)
	{
		BindAddr.port = g_Config.m_SvPort;
	}
	else
	{
		// An operator who named one interface must learn that the server listens on all of them.
		if(g_Config.m_SvBindaddr[0])
			dbg_msg("server", "warning: could not resolve sv_bindaddr '%s'; binding to every IPv4 and IPv6 address instead, port %d",
				g_Config.m_SvBindaddr, g_Config.m_SvPort);
		mem_zero(&BindAddr, sizeof(BindAddr));
		BindAddr.type = NETTYPE_ALL;
		BindAddr.port = g_Config.m_SvPort;
	}
	m_BindNetType = BindAddr.type;

	// Opening clears the endpoint; ban-list servers that the configuration added before are kept,
	// since their "add_banmaster" already reported success.
	NETADDR aBanmasters[NET_MAX_BANMASTERS];
	int NumBanmasters = m_NetServer.BanmasterNum();
	for(int i = 0; i < NumBanmasters; i++)
		aBanmasters[i] = *m_NetServer.BanmasterGet(i);

	if(!m_NetServer.Open(BindAddr, g_Config.m_SvMaxClients, g_Config.m_SvMaxClientsPerIp, 0))
	{
		dbg_msg("server", "couldn't open socket. port %d might already be in use", g_Config.m_SvPort);
		return false;
	}

	for(int i = 0; i < NumBanmasters; i++)
	{
		char aAddr[NETADDR_MAXSTRSIZE];
		net_addr_str(&aBanmasters[i], aAddr, sizeof(aAddr));
		m_NetServer.BanmasterAdd(aAddr);
	}

	m_NetServer.SetCallbacks(NewClientCallback, DelClientCallback, this);

	Console()->ExecuteFile("banmasters.cfg", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "server name is '%s'", g_Config.m_SvName);
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	GameServer()->OnInit();
	str_format(aBuf, sizeof(aBuf), "version %s", GameServer()->NetVersion());
	Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);

	Console()->StoreCommands(false, IConsole::CLIENT_SERVER);

	m_GameStartTime = CClock::Now();
	m_TickTiming.Reset(m_GameStartTime, time_freq());

	if(g_Config.m_Debug)
	{
		str_format(aBuf, sizeof(aBuf), "baseline memory usage %dk", mem_stats()->allocated / 1024);
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "server", aBuf);
	}
	return true;
}

void CServer::DoTick()
{
	m_CurrentGameTick++;

	for(int c = 0; c < MAX_CLIENTS; c++)
	{
		CClient &Client = m_aClients[c];
		if(Client.m_State == CClient::STATE_EMPTY)
			continue;
		for(int i = 0; i < NUM_STORED_INPUTS; i++)
		{
			if(Client.m_aInputTicks[i] == Tick())
			{
				if(Client.m_State == CClient::STATE_INGAME)
					GameServer()->OnClientPredictedInput(c, Client.m_aInputs[i].m_aData);
				break;
			}
		}
	}

	GameServer()->OnTick();
}

void CServer::EndRun()
{
	for(int i = 0; i < MAX_CLIENTS; ++i)
	{
		if(m_aClients[i].m_State != CClient::STATE_EMPTY)
			m_NetServer.Drop(i, "Server shutdown");
	}

	GameServer()->OnShutdown();

	// a recording still running at shutdown is finished so it stays playable
	if(m_DemoRecorder.IsRecording())
		m_DemoRecorder.Stop();

	m_pMap->Unload();

	if(m_pCurrentMapData)
		mem_free(m_pCurrentMapData);
	m_pCurrentMapData = nullptr;
	m_CurrentMapSize = 0;
}

bool CServer::AllClientsInGame() const
{
	for(const CClient &Client : m_aClients)
	{
		if(Client.m_State != CClient::STATE_EMPTY && Client.m_State != CClient::STATE_INGAME)
			return false;
	}
	return true;
}

bool CServer::WakesForDatagrams() const
{
	// Someone joining waits for each answer (a map download for one per chunk), and an empty
	// server's only news is a newcomer: a datagram ends the wait then. A full game's datagrams
	// are inputs, their acknowledgements and the like, and a wake-up for each costs the kernel
	// more than handling it: they wait for the next of the loop's fixed times.
	for(const CClient &Client : m_aClients)
	{
		if(Client.m_State != CClient::STATE_EMPTY)
			return !AllClientsInGame();
	}
	return true;
}

int64_t CServer::WaitTime()
{
	// An empty server sleeps through IDLE_TICK_BATCH ticks (100 ms) and runs them back to back,
	// as the loop catches up after any stall: nobody sees its ticks, except a demo being
	// recorded, whose snapshots follow them; while one records, the server wakes for each tick.
	// With someone joining it waits until the next tick is due (a datagram ends the wait
	// earlier). With everyone in the game it wakes DATAGRAM_TIMES_PER_TICK times a tick: at the
	// tick, whose due inputs it reads first, and at even times in between. A tick or time counts
	// once its moment has passed, so each wait lasts one unit longer.
	bool Empty = true;
	for(const CClient &Client : m_aClients)
		Empty = Empty && Client.m_State == CClient::STATE_EMPTY;
	int64_t Until;
	if(Empty)
		Until = TickStartTime(m_CurrentGameTick + (m_DemoRecorder.IsRecording() ? 1 : m_IdleTickBatch));
	else
	{
		const int64_t Now = CClock::Now();
		const int64_t Start = TickStartTime(m_CurrentGameTick);
		const int64_t Length = TickStartTime(m_CurrentGameTick + 1) - Start;
		const int Times = AllClientsInGame() ? DATAGRAM_TIMES_PER_TICK : 1;
		int i = 1;
		while(i < Times && Start + Length * i / Times < Now)
			i++;
		Until = Start + Length * i / Times;
	}
	const int64_t Left = Until - CClock::Now();
	return Left < 0 ? 0 : Left + 1;
}

bool CServer::ReloadMapIfAsked()
{
	// Compare on the stored name's cut, so a longer setting does not reload every pass.
	if(str_comp_num(g_Config.m_SvMap, m_aCurrentMap, sizeof(m_aCurrentMap) - 1) == 0 && !m_MapReload)
		return false;
	m_MapReload = 0;

	if(!LoadMap(g_Config.m_SvMap))
	{
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "failed to load map. mapname='%s'", g_Config.m_SvMap);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", aBuf);
		str_copy(g_Config.m_SvMap, m_aCurrentMap, sizeof(g_Config.m_SvMap));
		return false;
	}

	GameServer()->OnShutdown();

	for(int c = 0; c < MAX_CLIENTS; c++)
	{
		if(m_aClients[c].m_State <= CClient::STATE_AUTH)
			continue;

		SendMap(c);
		m_aClients[c].Reset();
		m_aClients[c].m_State = CClient::STATE_CONNECTING;
	}

	m_GameStartTime = CClock::Now();
	m_CurrentGameTick = 0;
	Kernel()->ReregisterInterface(GameServer());
	GameServer()->OnInit();
	UpdateServerInfo();
	return true;
}

int CServer::Run()
{
	if(!BeginRun())
		return -1;

	bool Readable = true; // whether the last wait saw a datagram (the first pass looks anyway)
	while(KeepRunning())
	{
		// What a pass sends waits in the endpoint's queue and goes out in one batch, in the
		// order it was sent, before the loop waits again.
		m_NetServer.SendQueue()->Open();
		int NewTicks = 0;

		ReloadMapIfAsked();

		// The datagrams come in before the ticks run: an input that arrived in time for a tick
		// that is due now is used by it.
		PumpNetwork(Readable);

		const int64_t t = CClock::Now();
		while(t > TickStartTime(m_CurrentGameTick + 1))
		{
			// A tick the loop catches up on takes the input that came while the one before ran.
			if(NewTicks > 0)
				HandleDatagrams();
			const int64_t TickStart = CClock::Now();
			m_TickTiming.AddTick(TickStart, TickStart - TickStartTime(m_CurrentGameTick + 1));
			DoTick();
			NewTicks++;
		}

		if(NewTicks)
		{
			if(g_Config.m_SvHighBandwidth || (m_CurrentGameTick % 2) == 0)
				DoSnapshot();
		}

		m_Register.RegisterUpdate(m_BindNetType);

		m_NetServer.SendQueue()->Close();

		const int64_t WaitNs = WaitTime() * 1000000000 / time_freq();
		// Datagrams that a pass left in the endpoint (it stopped early) are handled at once.
		if(m_NetServer.RecvPending())
			Readable = true;
		else if(WakesForDatagrams())
			Readable = net_socket_read_wait_ns(m_NetServer.Socket(), WaitNs) > 0;
		else
		{
			thread_sleep_ns(WaitNs);
			Readable = true;
		}
	}

	EndRun();
	return 0;
}
