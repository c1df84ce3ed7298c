/* The fixture of the end-to-end tests that run the real server program (server, remote
 * console, registration, server info): the program in a temporary folder with a small map,
 * started on a free loopback port, and helpers to join clients, log them in and read why they
 * were dropped. Needs GoogleTest, unlike the rest of the support library. */
#ifndef TESTS_SUPPORT_SERVER_PROGRAM_FIXTURE_H
#define TESTS_SUPPORT_SERVER_PROGRAM_FIXTURE_H

#include <support/server_process.h>
#include <support/server_setup.h>
#include <support/temp_dir.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CMapBuilder;

class CServerProgramTest : public ::testing::Test
{
protected:
	enum
	{
		START_TIMEOUT_MS = 10000,
		START_TRIES = 3,
	};

	CTempDir m_Dir;
	CServerProcess m_Server;
	int m_Port = 0;

	// Writes the server folder with the map of MapName and BuildMap.
	void SetUp() override;

	// The map the server runs: by default a walled 16 x 12 room (room_map.h), "room".
	virtual const char *MapName() const { return "room"; }
	virtual std::unique_ptr<CMapBuilder> BuildMap() const;
	// The program it runs: gamesrv by default.
	virtual std::string Program() const { return GameServerProgram(); }

	// Starts the program on a free port with the loopback settings (server_setup.h); the extra
	// lines run after those, so they may override them. True once the program logged its
	// version; a running program is stopped first. A port that was taken between the choice
	// and the bind is given up for another.
	bool StartServer(const std::vector<std::string> &Extra = {});

	// A client that passed the whole join, connected from BindIp; null (with a test failure)
	// when the join did not complete.
	std::unique_ptr<CTestClient> Join(const char *pName, const char *pBindIp = "127.0.0.1");

	// Sends a remote-console line and waits for a reply line that contains Expected.
	static bool RconReply(CTestClient &Client, const char *pLine, const std::string &Expected, int TimeoutMs = WAIT_TIMEOUT_MS);
};

#endif
