/* The entry of both programs. gamesrv_sql is this file built with CONF_SQL, which switches on
 * the SQL store's settings before anything else exists. */
#include <base/system.h>
#include <engine/config.h>
#include <engine/console.h>
#include <engine/engine.h>
#include <engine/kernel.h>
#include <engine/map.h>
#include <engine/masterserver.h>
#include <engine/server.h>
#include <engine/storage.h>
#include <engine/shared/config.h>

#include "server.h"
#include "stop_signals.h"

#if defined(CONF_SQL)
#include <game/server/score/sql_score.h>
#endif

int main(int argc, const char **argv)
{
	// First of all, so a signal during the start-up also stops the server cleanly once it runs.
	InstallStopSignalHandlers();

#if defined(CONF_SQL)
	SetConfigSqlBuild(true);
	// The game context makes the SQL store and registers "times" through these hooks.
	InstallSqlScoreHooks();
#endif

	CServer *pServer = new CServer;
	IKernel *pKernel = IKernel::Create();

	IEngine *pEngine = CreateEngine("Zandrel");
	IEngineMap *pEngineMap = CreateEngineMap();
	IGameServer *pGameServer = CreateGameServer();
	IConsole *pConsole = CreateConsole(CFGFLAG_SERVER);
	IEngineMasterServer *pEngineMasterServer = CreateEngineMasterServer();
	IStorage *pStorage = CreateStorage("Zandrel", argc, argv);
	IConfig *pConfig = CreateConfig();

	pServer->InitRegister(pServer->NetServer(), pEngineMasterServer, pConsole);

	{
		bool RegisterFail = false;

		RegisterFail = RegisterFail || !pKernel->RegisterInterface(static_cast<IServer *>(pServer));
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(pEngine);
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(static_cast<IEngineMap *>(pEngineMap));
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(static_cast<IMap *>(pEngineMap));
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(pGameServer);
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(pConsole);
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(pStorage);
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(pConfig);
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(static_cast<IEngineMasterServer *>(pEngineMasterServer));
		RegisterFail = RegisterFail || !pKernel->RegisterInterface(static_cast<IMasterServer *>(pEngineMasterServer));

		if(RegisterFail)
			return -1;
	}

	pEngine->Init();
	pConfig->Init();
	pEngineMasterServer->Init();
	pEngineMasterServer->Load();

	pServer->RegisterCommands();
	pGameServer->OnConsoleInit();

	pConsole->ExecuteFile("autoexec.cfg", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);

	if(argc > 1)
		pConsole->ParseArguments(argc - 1, &argv[1]);

	pConfig->RestoreStrings();

	pEngine->InitLogfile();

	dbg_msg("server", "starting...");
	int Result = pServer->Run();

	delete pServer;
	delete pKernel;
	delete pEngineMap;
	delete pGameServer;
	delete pConsole;
	delete pEngineMasterServer;
	delete pStorage;
	delete pConfig;

	// A map or socket that failed before the loop is a failed start: supervisors must see it.
	return Result == 0 ? 0 : 1;
}
