#include "server_setup.h"

#include <engine/shared/protocol.h>

#include <mapbuilder.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The ports the servers of the tests take: below the system's ephemeral range (32768 and up on
// Linux) and below the ports the network tests walk through (net_harness.h, from 20000).
const int SERVER_PORT_FIRST = 10000;
// With the first port at 10000, the choices run from 10000 to 19999.
const int SERVER_PORT_COUNT = 10000;
const int SERVER_PORT_TRIES = 200;

bool UdpPortFree(int Port)
{
	int Sock = socket(AF_INET, SOCK_DGRAM, 0);
	if(Sock < 0)
		return false;
	sockaddr_in Addr;
	memset(&Addr, 0, sizeof(Addr));
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = htons((unsigned short)Port);
	// Binding is the test itself. The socket is closed right after, so the port is not reserved
	// and the caller should use it soon.
	const bool Free = bind(Sock, (sockaddr *)&Addr, sizeof(Addr)) == 0;
	close(Sock);
	return Free;
}
} // namespace

int FindFreeUdpPort()
{
	// test programs running side by side start at places of their own
	static std::minstd_rand s_Random((unsigned)getpid() * 2654435761u ^ (unsigned)std::chrono::steady_clock::now().time_since_epoch().count());
	for(int Try = 0; Try < SERVER_PORT_TRIES; Try++)
	{
		// A random value of 12345678 leaves 5678 after the modulo, giving port 15678. Picks may
		// repeat, as tried ports are not remembered.
		const int Port = SERVER_PORT_FIRST + (int)(s_Random() % SERVER_PORT_COUNT);
		if(UdpPortFree(Port))
			return Port;
	}
	return 0;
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
	// A folder that already exists is no error; if creating it failed, the map is not saved.
	return !Error && Map.SaveToFile((Dir + "/maps/" + pMapName + ".map").c_str());
}

std::vector<std::string> LoopbackServerLines(int Port, const char *pMapName)
{
	return {"sv_port " + std::to_string(Port), std::string("sv_map ") + pMapName, "sv_register 0",
		"sv_max_clients_per_ip " + std::to_string(NET_MAX_CLIENTS), "sv_bindaddr 127.0.0.1"};
}

bool StartServerObjects(CServerObjects *pObjects, const CServerObjects::CParts &Parts, const std::vector<std::string> &vLines, std::string *pError)
{
	// the program's path: a bare name, so the storage looks for "storage.cfg" in the working
	// folder only
	std::vector<const char *> vpArgs = {"gamesrv"};
	for(const std::string &Line : vLines)
		vpArgs.push_back(Line.c_str());
	if(!pObjects->Create(1, vpArgs.data(), Parts))
	{
		*pError = "kernel registration failed";
		return false;
	}
	pObjects->Init();
	pObjects->Configure(nullptr, (int)vpArgs.size() - 1, vpArgs.data() + 1);
	return true;
}
