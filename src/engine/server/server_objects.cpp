#include "server_objects.h"

#include <base/system.h>
#include <engine/config.h>
#include <engine/console.h>
#include <engine/engine.h>
#include <engine/kernel.h>
#include <engine/map.h>
#include <engine/masterserver.h>
#include <engine/server.h>
#include <engine/shared/config.h>
#include <engine/storage.h>

#include "server.h"

const char *const CServerObjects::APP_NAME = "Zandrel";

namespace
{
// One engine per process: its factory adds the standard-output log sink and starts the job
// worker, and both stay until the process ends, also when a process runs servers one after
// another (the tests).
IEngine *ProcessEngine()
{
	static IEngine *s_pEngine = CreateEngine(CServerObjects::APP_NAME);
	return s_pEngine;
}
} // namespace

CServerObjects::~CServerObjects()
{
	delete m_pServer;
	delete m_pKernel;
	delete m_pMap;
	if(m_OwnGameServer)
		delete m_pGameServer;
	delete m_pConsole;
	delete m_pMasterServer;
	if(m_OwnStorage)
		delete m_pStorage;
	delete m_pConfig;
}

bool CServerObjects::Create(int NumArgs, const char **ppArgs, const CParts &Parts)
{
	dbg_assert(!m_pKernel, "the server objects were made already");

	// In the order of the program's start: the engine's factory is the first that logs.
	m_pServer = Parts.m_pServer ? Parts.m_pServer : new CServer;
	m_pKernel = IKernel::Create();
	m_pEngine = Parts.m_pEngine ? Parts.m_pEngine : ProcessEngine();
	m_pMap = CreateEngineMap();
	m_OwnGameServer = !Parts.m_pGameServer;
	m_pGameServer = Parts.m_pGameServer ? Parts.m_pGameServer : CreateGameServer();
	m_pConsole = CreateConsole(CFGFLAG_SERVER);
	m_pMasterServer = CreateEngineMasterServer();
	m_OwnStorage = !Parts.m_pStorage;
	m_pStorage = Parts.m_pStorage ? Parts.m_pStorage : CreateStorage(APP_NAME, NumArgs, ppArgs);
	m_pConfig = CreateConfig();

	m_pServer->InitRegister(m_pServer->NetServer(), m_pMasterServer, m_pConsole);

	// The map and the master-server list answer to two names each. At the first failure the
	// rest is not filed.
	IKernel *pKernel = m_pKernel;
	bool Filed = pKernel->RegisterInterface(static_cast<IServer *>(m_pServer));
	Filed = Filed && pKernel->RegisterInterface(m_pEngine);
	Filed = Filed && pKernel->RegisterInterface(m_pMap);
	Filed = Filed && pKernel->RegisterInterface(static_cast<IMap *>(m_pMap));
	Filed = Filed && pKernel->RegisterInterface(m_pGameServer);
	Filed = Filed && pKernel->RegisterInterface(m_pConsole);
	Filed = Filed && pKernel->RegisterInterface(m_pStorage);
	Filed = Filed && pKernel->RegisterInterface(m_pConfig);
	Filed = Filed && pKernel->RegisterInterface(m_pMasterServer);
	Filed = Filed && pKernel->RegisterInterface(static_cast<IMasterServer *>(m_pMasterServer));
	return Filed;
}

void CServerObjects::Init()
{
	m_pEngine->Init();
	m_pConfig->Init();
	m_pMasterServer->Init();
	m_pMasterServer->Load();

	m_pServer->RegisterCommands();
	m_pGameServer->OnConsoleInit();
}

void CServerObjects::Configure(const char *pConfigFile, int NumArgs, const char **ppArgs)
{
	if(pConfigFile)
		m_pConsole->ExecuteFile(pConfigFile, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
	if(NumArgs > 0)
		m_pConsole->ParseArguments(NumArgs, ppArgs);
	m_pConfig->RestoreStrings();
	m_pEngine->InitLogfile();
}
