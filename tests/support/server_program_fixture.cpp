#include "server_program_fixture.h"

#include <game/mapitems.h>
#include <game/protocol.h>

#include <mapbuilder.h>

void CServerProgramTest::SetUp()
{
	ASSERT_TRUE(m_Dir.Valid());
	std::unique_ptr<CMapBuilder> pMap = BuildMap();
	ASSERT_TRUE(WriteServerFolder(m_Dir.Path(), MapName(), *pMap));
}

std::unique_ptr<CMapBuilder> CServerProgramTest::BuildMap() const
{
	auto pBuilder = std::make_unique<CMapBuilder>(16, 12);
	pBuilder->FillBorder(TILE_SOLID);
	pBuilder->SetGame(4, 4, ENTITY_OFFSET + 1);
	return pBuilder;
}

bool CServerProgramTest::StartServer(const std::vector<std::string> &Extra)
{
	m_Server.Kill();
	m_Port = FindFreeUdpPort();
	std::vector<std::string> Args = LoopbackServerLines(m_Port, MapName());
	Args.insert(Args.end(), Extra.begin(), Extra.end());
	// the log is emptied before the program starts, so the wait never sees a previous run's lines
	if(!m_Server.Start(Program(), m_Dir.Path(), Args))
		return false;
	return m_Server.WaitForLog("version " GAME_NETVERSION, 10000);
}

std::unique_ptr<CTestClient> CServerProgramTest::Join(const char *pName, const char *pBindIp)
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

bool CServerProgramTest::Login(CTestClient &Client, int ClientID, const char *pPassword, int Level)
{
	Client.SendRconAuth(pPassword);
	return Client.WaitForRconLine("Authentication successful. Remote console access granted for ClientID=" +
				      std::to_string(ClientID) + " with level=" + std::to_string(Level));
}

bool CServerProgramTest::RconReply(CTestClient &Client, const char *pLine, const std::string &Expected, int TimeoutMs)
{
	Client.SendRcon(pLine);
	return Client.WaitForRconLine(Expected, TimeoutMs);
}

std::string CServerProgramTest::DropReason(CTestClient &Client, int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(Client.NetState() != 0 && time_get() < End)
		Client.Pump(10);
	return Client.NetState() == 0 ? Client.ErrorString() : "(still connected)";
}
