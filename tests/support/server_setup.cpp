#include "server_setup.h"

#include <engine/config.h>
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/map.h>
#include <engine/server.h>
#include <engine/shared/protocol.h>
#include <engine/storage.h>

#include <mapbuilder.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int FindFreeUdpPort()
{
	int Sock = socket(AF_INET, SOCK_DGRAM, 0);
	if(Sock < 0)
		return 0;
	sockaddr_in Addr;
	memset(&Addr, 0, sizeof(Addr));
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int Port = 0;
	if(bind(Sock, (sockaddr *)&Addr, sizeof(Addr)) == 0)
	{
		socklen_t Len = sizeof(Addr);
		if(getsockname(Sock, (sockaddr *)&Addr, &Len) == 0)
			Port = ntohs(Addr.sin_port);
	}
	close(Sock);
	return Port;
}

bool WriteServerFolder(const std::string &Dir, const char *pMapName, const CMapBuilder &Map)
{
	{
		std::ofstream Out(Dir + "/storage.cfg");
		Out << "add_path $CURRENTDIR\n";
		if(!Out)
			return false;
	}
	std::error_code Error;
	std::filesystem::create_directories(Dir + "/maps", Error);
	return !Error && Map.SaveToFile((Dir + "/maps/" + pMapName + ".map").c_str());
}

std::vector<std::string> LoopbackServerLines(int Port, const char *pMapName)
{
	return {"sv_port " + std::to_string(Port), std::string("sv_map ") + pMapName, "sv_register 0",
		"sv_max_clients_per_ip " + std::to_string(NET_MAX_CLIENTS), "sv_bindaddr 127.0.0.1"};
}

bool RegisterGameServerObjects(IKernel *pKernel, IServer *pServer, IEngineMap *pMap, IGameServer *pGame, IConsole *pConsole,
	IStorage *pStorage, IConfig *pConfig)
{
	bool Fail = !pServer || !pMap || !pGame || !pConsole || !pStorage || !pConfig;
	Fail = Fail || !pKernel->RegisterInterface(pServer);
	Fail = Fail || !pKernel->RegisterInterface(pMap);
	Fail = Fail || !pKernel->RegisterInterface(static_cast<IMap *>(pMap));
	Fail = Fail || !pKernel->RegisterInterface(pGame);
	Fail = Fail || !pKernel->RegisterInterface(pConsole);
	Fail = Fail || !pKernel->RegisterInterface(pStorage);
	Fail = Fail || !pKernel->RegisterInterface(pConfig);
	return !Fail;
}
