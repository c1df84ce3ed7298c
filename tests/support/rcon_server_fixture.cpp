/*
 * Runs the server program as a separate process in a temporary directory and talks to it through
 * test clients. SetUp writes the map and the storage file, StartServer picks the port that Join
 * later connects to, and the remaining helpers wait on a joined client for a reply line or a
 * disconnect, up to a time limit. StartServer must therefore succeed before Join.
 */
#include "rcon_server_fixture.h"

#include <game/protocol.h>
#include <mapbuilder.h>

#include <cstdio>
#include <sys/stat.h>

void CRconServerTest::SetUp()
{
	// Makes the server's working directory its search path, so that "sv_map rcon" resolves to
	// maps/rcon.map below.
	m_Dir.Write("storage.cfg", "add_path $CURRENTDIR\n");
	mkdir(m_Dir.File("maps").c_str(), 0755);
	CMapBuilder Builder(16, 12);
	Builder.FillBorder(TILE_SOLID);
	Builder.SetGame(4, 4, ENTITY_OFFSET + 1);
	ASSERT_TRUE(Builder.SaveToFile(m_Dir.File("maps/rcon.map").c_str()));
}

bool CRconServerTest::StartServer(const std::vector<std::string> &Extra)
{
	// a restart must not find the previous run's log and take it for its own
	m_Server.Kill();
	std::remove(m_Dir.File("server.log").c_str());
	m_Port = FindFreeUdpPort();
	std::vector<std::string> Args = {"sv_port " + std::to_string(m_Port), "sv_map rcon", "sv_register 0",
		"sv_max_clients_per_ip 16", "sv_bindaddr 127.0.0.1"};
	Args.insert(Args.end(), Extra.begin(), Extra.end());
	if(!m_Server.Start(GameServerProgram(), m_Dir.Path(), Args))
		return false;
	// A started process is not enough: the version line in its log is awaited too, for up to 10
	// seconds.
	return m_Server.WaitForLog("version " GAME_NETVERSION, 10000);
}

std::unique_ptr<CTestClient> CRconServerTest::Join(const char *pName, const char *pBindIp)
{
	auto pClient = std::make_unique<CTestClient>();
	if(!pClient->Connect(m_Port, 3000, pBindIp))
	{
		ADD_FAILURE() << "connect from " << pBindIp << ": " << pClient->ErrorString() << "\n"
			      << m_Server.Log();
		return nullptr;
	}
	if(!pClient->JoinGame("", pName))
	{
		ADD_FAILURE() << "join: " << pClient->m_Failure << "\n"
			      << m_Server.Log();
		return nullptr;
	}
	return pClient;
}

bool CRconServerTest::Login(CTestClient &Client, int ClientID, const char *pPassword, int Level)
{
	Client.SendRconAuth(pPassword);
	// The level is part of the line, so a login granted at another level counts as a failure.
	return Client.WaitForRconLine("Authentication successful. Remote console access granted for ClientID=" +
				      std::to_string(ClientID) + " with level=" + std::to_string(Level));
}

bool CRconServerTest::RconReply(CTestClient &Client, const char *pLine, const std::string &Expected, int TimeoutMs)
{
	Client.SendRcon(pLine);
	return Client.WaitForRconLine(Expected, TimeoutMs);
}

std::string CRconServerTest::DropReason(CTestClient &Client, int TimeoutMs)
{
	// Milliseconds become clock units: with a frequency of 1000000, 3000 ms add 3000000.
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(Client.NetState() != 0 && time_get() < End)
		Client.Pump(10);
	return Client.NetState() == 0 ? Client.ErrorString() : "(still connected)";
}
