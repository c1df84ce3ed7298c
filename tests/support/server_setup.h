/* What every way of running a whole server in a test shares, the real program (server_process.h)
 * and the engine in-process (inprocess_server.h): a free loopback port, a server folder with a
 * map, and the settings that keep the server on loopback. */
#ifndef TESTS_SUPPORT_SERVER_SETUP_H
#define TESTS_SUPPORT_SERVER_SETUP_H

#include <string>
#include <vector>

class CMapBuilder;
class CServer;
class IConfig;
class IConsole;
class IEngineMap;
class IGameServer;
class IKernel;
class IServer;
class IStorage;

// A UDP port on loopback that was free a moment ago (0 when none could be found). It lies
// below the range the system hands out to sockets bound to port 0 (every test client's), so
// only another test that picks the same port can take it before the server binds it.
int FindFreeUdpPort();

// Makes Dir a server folder: "storage.cfg" with the folder itself as the only search path, and
// the map "maps/<MapName>.map". False when a file could not be written.
bool WriteServerFolder(const std::string &Dir, const char *pMapName, const CMapBuilder &Map);

// The console lines that start a server on 127.0.0.1:Port with the map, without registration
// and with every slot open to one address (the test clients share 127.0.0.1).
std::vector<std::string> LoopbackServerLines(int Port, const char *pMapName);

// Files the objects by which a server and its game find each other with the kernel, as the
// program does: "server", "enginemap" and "map" (the same map), "gameserver", "console",
// "storage", "config". False when one of them could not be filed.
bool RegisterGameServerObjects(IKernel *pKernel, IServer *pServer, IEngineMap *pMap, IGameServer *pGame, IConsole *pConsole,
	IStorage *pStorage, IConfig *pConfig);

// The start's configuration, in the program's order: the settings reset, the server's and the
// game's commands registered, the lines run as the configuration files are (the server itself
// at configuration level), then the string settings taken over.
void ConfigureServer(IConfig *pConfig, CServer *pServer, IGameServer *pGame, IConsole *pConsole, const std::vector<std::string> &vLines);

#endif
