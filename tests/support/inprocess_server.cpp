#include "inprocess_server.h"

#include "room_map.h"
#include "server_setup.h"
#include "temp_dir.h"
#include "test_client.h"

#include <base/system.h>
#include <engine/console.h>
#include <engine/server/server.h>
#include <engine/server/server_objects.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <game/mapitems.h>

#include <mapbuilder.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
// How long the harness waits for the loop to come up or to go down.
const int START_TIMEOUT_MS = 10000;
const int STOP_TIMEOUT_MS = 20000;
} // namespace

CTestGameServer::CTestGameServer() = default;

void CTestGameServer::OnInit()
{
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
		Server()->SnapSetStaticsize(i, m_NetObjHandler.GetObjSize(i));
	for(bool &Ready : m_aReady)
		Ready = false;
	OnTestInit();
	HarnessInit();
}

void CHarnessedGame::HarnessTick()
{
	m_LastTick = Server()->Tick();
	// the loop finishes this pass (snapshots, network) and then leaves
	if(m_pStopRequest && m_pStopRequest->load() && !m_ShutdownSent)
	{
		m_ShutdownSent = true;
		GameConsole()->ExecuteLine("shutdown", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
	}
}

void CTestGameServer::OnTick()
{
	OnTestTick();
	HarnessTick();
}

void CTestGameServer::OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	if(MsgID != NETMSGTYPE_CL_STARTINFO)
	{
		OnTestMessage(MsgID, pUnpacker, ClientID);
		return;
	}
	if(!m_NetObjHandler.SecureUnpackMsg(MsgID, pUnpacker) || m_aReady[ClientID])
		return;
	m_aReady[ClientID] = true;
	CNetMsg_Sv_ReadyToEnter Msg;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_FLUSH, ClientID);
}

void CTestGameServer::OnClientConnected(int ClientID)
{
	if(ClientID >= 0 && ClientID < MAX_CLIENTS)
		m_aReady[ClientID] = false;
	m_Connected.Add(ClientID);
}

void CTestGameServer::OnClientEnter(int ClientID)
{
	m_Entered.Add(ClientID);
}

void CTestGameServer::OnClientDrop(int ClientID, const char *pReason)
{
	if(ClientID >= 0 && ClientID < MAX_CLIENTS)
		m_aReady[ClientID] = false;
	m_Drops.Add({ClientID, pReason ? pReason : "(null)"});
}

bool CTestGameServer::IsClientReady(int ClientID)
{
	return ClientID >= 0 && ClientID < MAX_CLIENTS && m_aReady[ClientID];
}

CInProcessServer::CInProcessServer() = default;

CInProcessServer::~CInProcessServer()
{
	if(Running())
		Stop();
	Destroy();
	RemoveDir();
}

bool CInProcessServer::Start(CHarnessedGame *pGame, const std::vector<std::string> &vCommands,
	const std::function<void(CMapBuilder &)> &pfnMap, const char *pMapName)
{
	if(Running() || m_pObjects)
	{
		m_Error = "already started";
		return false;
	}

	// The test client resets the settings once per process on its first construction; that
	// must happen now, not while the server thread reads them.
	{
		CTestClient Warmup;
	}

	m_pDir = std::make_unique<CTempDir>();
	{
		CMapBuilder Builder(32, 32);
		if(pfnMap)
			pfnMap(Builder);
		else
			BuildWalledRoom(Builder, 3, 3);
		if(!m_pDir->Valid() || !WriteServerFolder(m_pDir->Path(), pMapName, Builder))
		{
			m_Error = "could not write the server folder";
			RemoveDir();
			return false;
		}
	}

	// The storage's "$CURRENTDIR" is the working directory: the server's files live in the
	// temporary directory for as long as it runs.
	char aCwd[1024];
	m_PrevCwd = fs_getcwd(aCwd, sizeof(aCwd)) ? aCwd : "";
	if(fs_chdir(m_pDir->Path().c_str()) != 0)
	{
		m_Error = "could not enter " + m_pDir->Path();
		RemoveDir();
		return false;
	}

	m_pGame = pGame;
	m_Port = FindFreeUdpPort();
	std::vector<std::string> vLines = LoopbackServerLines(m_Port, pMapName);
	vLines.insert(vLines.end(), vCommands.begin(), vCommands.end());
	m_pObjects = std::make_unique<CServerObjects>();
	CServerObjects::CParts Parts;
	Parts.m_pGameServer = pGame;
	if(!StartServerObjects(m_pObjects.get(), Parts, vLines, &m_Error))
	{
		Destroy();
		RemoveDir();
		return false;
	}
	CServer *pServer = m_pObjects->Server();
	// the tests hand the server thread work between single ticks, also while no client is there
	pServer->m_IdleTickBatch = 1;

	pGame->m_pServer = pServer;
	pGame->m_pConsole = m_pObjects->Console();
	pGame->m_pStopRequest = &m_StopRequest;
	pGame->m_ShutdownSent = false;
	pGame->m_Initialised = false;
	m_StopRequest = false;
	m_LoopDone = false;

	const bool TickOnRealTime = m_TickOnRealTime;
	m_pThread = new std::thread([this, pServer, TickOnRealTime]() {
		m_RunResult = TickOnRealTime ? RunTicksOnRealTime(pServer) : pServer->Run();
		m_LoopDone = true;
	});

	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
	while(!pGame->Initialised() && !m_LoopDone && std::chrono::steady_clock::now() < End)
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	if(!pGame->Initialised())
	{
		m_Error = m_LoopDone ? "the main loop returned " + std::to_string(m_RunResult.load()) + " before the game was initialised" : "the game was not initialised in time";
		if(!m_LoopDone)
			m_StopRequest = true;
		Stop();
		return false;
	}
	return true;
}

int CInProcessServer::Stop()
{
	if(!m_pThread)
		return m_RunResult;
	m_StopRequest = true;
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_TIMEOUT_MS);
	while(!m_LoopDone && std::chrono::steady_clock::now() < End)
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	if(!m_LoopDone)
	{
		// A loop that does not stop cannot be recovered from: fail loudly instead of hanging.
		fprintf(stderr, "in-process server did not shut down within %d ms\n", STOP_TIMEOUT_MS);
		abort();
	}
	m_pThread->join();
	delete m_pThread;
	m_pThread = nullptr;
	Destroy();
	RemoveDir();
	return m_RunResult;
}

void CInProcessServer::Destroy()
{
	if(m_pThread)
		return;
	// the program's teardown order; the game belongs to the test
	m_pObjects.reset();
	if(m_pGame)
	{
		m_pGame->m_pServer = nullptr;
		m_pGame->m_pConsole = nullptr;
		m_pGame->m_pStopRequest = nullptr;
		m_pGame = nullptr;
	}
}

int CInProcessServer::RunTicksOnRealTime(CServer *pServer)
{
	if(!pServer->BeginRun())
		return -1;
	const int64_t TickUs = 1000000 / CServer::TICK_SPEED;
	auto GameStart = std::chrono::steady_clock::now();
	while(pServer->KeepRunning())
	{
		if(pServer->ReloadMapIfAsked())
			GameStart = std::chrono::steady_clock::now();
		// as in the main loop: a tick runs once its time has passed, and those that fell due
		// meanwhile run back to back
		const int64_t SinceStartUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - GameStart).count();
		int NewTicks = 0;
		while(SinceStartUs > (pServer->Tick() + 1) * TickUs)
		{
			pServer->DoTick();
			NewTicks++;
		}
		if(NewTicks && (g_Config.m_SvHighBandwidth || pServer->Tick() % 2 == 0))
			pServer->DoSnapshot();
		pServer->PumpNetwork();
		const int64_t UntilTickMs = ((pServer->Tick() + 1) * TickUs - SinceStartUs) / 1000 + 1;
		// a datagram ends the wait at once, so the clients' answers come as fast as in the
		// program; at most a few milliseconds, so that the loop looks at the real time often
		const int64_t MaxWaitMs = 5;
		net_socket_read_wait(pServer->NetServer()->Socket(), (int)std::min<int64_t>(UntilTickMs, MaxWaitMs));
	}
	pServer->EndRun();
	return 0;
}

std::string CInProcessServer::Dir() const
{
	return m_pDir ? m_pDir->Path() : std::string();
}

void CInProcessServer::RemoveDir()
{
	if(!m_PrevCwd.empty())
	{
		if(fs_chdir(m_PrevCwd.c_str()) != 0)
			fprintf(stderr, "could not return to %s\n", m_PrevCwd.c_str());
		m_PrevCwd.clear();
	}
	m_pDir.reset();
}
