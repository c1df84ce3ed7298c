#include "game_server_fixture.h"

#include <engine/shared/packer.h>
#include <game/mapitems.h>
#include <game/protocol.h>
#include <game/server/gamecontext.h>

#include <mapbuilder.h>

#include <chrono>

void CGameServerFixture::RaceRoom(CMapBuilder &Builder)
{
	Builder.FillBorder(TILE_SOLID);
	Builder.SetGame(5, 5, ENTITY_OFFSET + 1);
}

CTuningParams CGameServerFixture::RaceTuning()
{
	CTuningParams Tuning;
	Tuning.Set("gun_speed", 1400);
	Tuning.Set("gun_curvature", 0);
	Tuning.Set("shotgun_speed", 500);
	Tuning.Set("shotgun_speeddiff", 0);
	Tuning.Set("shotgun_curvature", 0);
	return Tuning;
}

bool CGameServerFixture::Start(const std::vector<std::string> &vCommands, const std::function<void(CMapBuilder &)> &pfnMap)
{
	if(!m_Server.Start(&m_Game, vCommands, pfnMap))
	{
		ADD_FAILURE() << "the server did not start: " << m_Server.Error();
		return false;
	}
	return true;
}

CTestClient *CGameServerFixture::Connect(const char *pBindIp)
{
	auto pClient = std::make_unique<CTestClient>();
	if(!pClient->Connect(m_Server.Port(), 3000, pBindIp))
	{
		ADD_FAILURE() << "could not connect: " << pClient->ErrorString();
		return nullptr;
	}
	m_vpClients.push_back(std::move(pClient));
	return m_vpClients.back().get();
}

CTestClient *CGameServerFixture::Join(const char *pName, const char *pBindIp, bool Enter)
{
	CTestClient *pClient = Connect(pBindIp);
	if(!pClient)
		return nullptr;
	if(!pClient->JoinGame("", pName, Enter))
	{
		ADD_FAILURE() << "could not join: " << pClient->m_Failure;
		return nullptr;
	}
	return pClient;
}

std::vector<CTestClient *> CGameServerFixture::Clients() const
{
	std::vector<CTestClient *> vpClients;
	for(const auto &pClient : m_vpClients)
		vpClients.push_back(pClient.get());
	return vpClients;
}

bool CGameServerFixture::WaitForChat(CTestClient *pClient, const std::string &Text, CChatLine *pLine, int TimeoutMs)
{
	return ::WaitForChat(*pClient, Text, pLine, TimeoutMs, Clients());
}

bool CGameServerFixture::WaitGame(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(true)
	{
		bool Holds = false;
		if(!m_Game.Run([&](CGameContext *pContext) { Holds = Pred(pContext); }))
			return false;
		if(Holds)
			return true;
		if(std::chrono::steady_clock::now() >= End)
			return false;
		Pump(5);
	}
}

bool CGameServerFixture::WaitAlive(int ClientID, int TimeoutMs)
{
	return WaitGame([ClientID](CGameContext *pContext) { return pContext->GetPlayerChar(ClientID) != nullptr; }, TimeoutMs);
}

void CGameServerFixture::Say(CTestClient *pClient, const char *pText, int Team)
{
	CNetMsg_Cl_Say Msg;
	Msg.m_Team = Team;
	Msg.m_pMessage = pText;
	Send(pClient, Msg);
}

void CGameServerFixture::TearDown()
{
	m_vpClients.clear();
	if(m_Server.Running())
		m_Server.Stop();
}
