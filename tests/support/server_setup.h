/* What every way of running a whole server in a test shares, the real program (server_process.h)
 * and the engine in-process (inprocess_server.h, scripted_session.h, game_stepper.h): a free
 * loopback port, a server folder with a map, the settings that keep the server on loopback, and
 * the program's start-up of the server objects. */
#ifndef TESTS_SUPPORT_SERVER_SETUP_H
#define TESTS_SUPPORT_SERVER_SETUP_H

#include <string>
#include <vector>

#include <engine/server/server_objects.h>

class CMapBuilder;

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

// Builds a test host's server objects as the program builds its own (server_objects.h): made
// with what the host hands in, filed, initialised, and configured by vLines in the place of
// the program's command line (each a console line of the server itself at the configuration
// level; the host has no configuration file). A storage that the objects make reads
// "storage.cfg" in the working folder. False, and *pError, when a filing failed.
bool StartServerObjects(CServerObjects *pObjects, const CServerObjects::CParts &Parts, const std::vector<std::string> &vLines, std::string *pError);

#endif
