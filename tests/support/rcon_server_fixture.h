/* A fixture for end-to-end tests of the remote console, the server info and the registration:
 * the real server program in a temporary directory with a small map, and helpers to join
 * clients and log them in. */
#ifndef TESTS_SUPPORT_RCON_SERVER_FIXTURE_H
#define TESTS_SUPPORT_RCON_SERVER_FIXTURE_H

#include <support/server_process.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CRconServerTest : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	CServerProcess m_Server;
	int m_Port = 0;

	void SetUp() override;

	// Starts the server on a free port with the map "rcon", no registration and 16 clients per
	// address; the extra lines run after those, so they may override them.
	bool StartServer(const std::vector<std::string> &Extra = {});

	// A client that passed the whole join, connected from BindIp; null (with a test failure)
	// when the join did not complete.
	std::unique_ptr<CTestClient> Join(const char *pName, const char *pBindIp = "127.0.0.1");

	// Sends the password and waits for the success line of the expected level.
	bool Login(CTestClient &Client, int ClientID, const char *pPassword, int Level);

	// Sends a remote-console line and waits for a reply line that contains Expected.
	bool RconReply(CTestClient &Client, const char *pLine, const std::string &Expected, int TimeoutMs = 3000);

	// The reason the client's connection was closed with, once it is closed.
	static std::string DropReason(CTestClient &Client, int TimeoutMs = 3000);
};

#endif
