/*
 * Prepares a server folder on disk, runs the server program in it and connects test clients over
 * loopback. SetUp writes the folder that StartServer runs in, and StartServer picks the port that
 * Join connects to, so a test calls them in that order.
 */
#include "server_program_fixture.h"

#include <game/protocol.h>

#include <mapbuilder.h>
#include <support/room_map.h>

void CServerProgramTest::SetUp()
{
	ASSERT_TRUE(m_Dir.Valid());
	std::unique_ptr<CMapBuilder> pMap = BuildMap();
	ASSERT_TRUE(WriteServerFolder(m_Dir.Path(), MapName(), *pMap));
}

std::unique_ptr<CMapBuilder> CServerProgramTest::BuildMap() const
{
	auto pBuilder = std::make_unique<CMapBuilder>(16, 12);
	BuildWalledRoom(*pBuilder, 4, 4);
	return pBuilder;
}

bool CServerProgramTest::StartServer(const std::vector<std::string> &Extra)
{
	// The version is compiled into the test, so a server built with another GAME_NETVERSION never
	// matches.
	const char *pUp = "version " GAME_NETVERSION;
	const char *pPortTaken = "couldn't open socket";
	for(int Try = 0; Try < START_TRIES; Try++)
	{
		m_Server.Kill();
		m_Port = FindFreeUdpPort();
		std::vector<std::string> Args = LoopbackServerLines(m_Port, MapName());
		Args.insert(Args.end(), Extra.begin(), Extra.end());
		// the log is emptied before the program starts, so the wait never sees a previous run's lines
		if(!m_Server.Start(Program(), m_Dir.Path(), Args))
			return false;
		std::string Log;
		PumpUntil(
			{}, [&]() {
				// Kept outside the lambda, so the checks below judge the same text that ended the
				// wait.
				Log = m_Server.Log();
				return Log.find(pUp) != std::string::npos || Log.find(pPortTaken) != std::string::npos;
			},
			START_TIMEOUT_MS);
		if(Log.find(pUp) != std::string::npos)
			return true;
		// Only a taken port earns another try; a timeout or another start-up error fails at once.
		if(Log.find(pPortTaken) == std::string::npos)
			return false;
	}
	return false;
}

std::unique_ptr<CTestClient> CServerProgramTest::Join(const char *pName, const char *pBindIp)
{
	auto pClient = std::make_unique<CTestClient>();
	if(!pClient->Connect(m_Port, WAIT_TIMEOUT_MS, pBindIp))
	{
		// ADD_FAILURE does not end the test, so callers must check for null.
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

bool CServerProgramTest::RconReply(CTestClient &Client, const char *pLine, const std::string &Expected, int TimeoutMs)
{
	Client.SendRcon(pLine);
	return Client.WaitForRconLine(Expected, TimeoutMs);
}
