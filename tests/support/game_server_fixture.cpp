/*
 * Runs the real game on a server thread, hands out test clients that it owns, and turns conditions
 * on either side into waits with a time limit. Questions to the game go through m_Game.Run, so
 * they are answered on the server thread while the clients are pumped on the test thread. Start
 * comes first, because Connect takes the port from the running server. A failed start or join is
 * recorded with ADD_FAILURE and also returned as false or null, so the test must still check the
 * result.
 */
#include "game_server_fixture.h"

#include <engine/shared/packer.h>
#include <game/mapitems.h>
#include <game/protocol.h>
#include <game/server/gamecontext.h>

#include <mapbuilder.h>

#include <algorithm>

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
	pClient->AcknowledgeSnapshots(true);
	if(!pClient->Connect(m_Server.Port(), WAIT_TIMEOUT_MS, pBindIp))
	{
		ADD_FAILURE() << "could not connect: " << pClient->ErrorString();
		return nullptr;
	}
	// The vector owns the client through a pointer, so the raw pointer returned here stays valid
	// when more clients are added, until TearDown.
	m_vpClients.push_back(std::move(pClient));
	return m_vpClients.back().get();
}

CTestClient *CGameServerFixture::Join(const char *pName, const char *pBindIp, CTestClient::EJoinStep Until)
{
	CTestClient *pClient = Connect(pBindIp);
	if(!pClient)
		return nullptr;
	// A client whose join fails stays in m_vpClients and is still pumped with the others.
	if(!pClient->JoinGame("", pName, Until))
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

bool CGameServerFixture::Sync()
{
	const std::vector<CTestClient *> vpClients = Clients();
	for(CTestClient *pClient : vpClients)
	{
		if(pClient->NetState() != NETSTATE_OFFLINE && !pClient->RoundTrip(WAIT_TIMEOUT_MS, vpClients))
			return false;
	}
	// The empty job is a tick barrier: it runs after a tick that follows the first round trips,
	// and the second pass then fetches what that tick sent.
	if(!m_Game.Run([](CGameContext *) {}))
		return false;
	for(CTestClient *pClient : vpClients)
	{
		if(pClient->NetState() != NETSTATE_OFFLINE && !pClient->RoundTrip(WAIT_TIMEOUT_MS, vpClients))
			return false;
	}
	return true;
}

bool CGameServerFixture::PassClock(CFakeClock *pClock, int Seconds)
{
	// below the lowest connection time-out (conn_timeout 5) and the time a connected client has
	// to send its info
	const int STEP_SECONDS = 4;
	// Ten seconds pass as 4, 4 and 2; zero or less passes nothing and returns true.
	for(; Seconds > 0; Seconds -= STEP_SECONDS)
	{
		pClock->Advance(std::min(Seconds, STEP_SECONDS));
		const std::vector<CTestClient *> vpClients = Clients();
		for(CTestClient *pClient : vpClients)
		{
			if(pClient->NetState() != NETSTATE_OFFLINE && !pClient->RoundTrip(WAIT_TIMEOUT_MS, vpClients) && pClient->NetState() != NETSTATE_OFFLINE)
				return false;
		}
		if(!m_Game.Run([](CGameContext *) {}))
			return false;
	}
	return true;
}

bool CGameServerFixture::WaitForChat(CTestClient *pClient, const std::string &Text, CChatLine *pLine, int TimeoutMs)
{
	return ::WaitForChat(*pClient, Text, pLine, TimeoutMs, Clients());
}

bool CGameServerFixture::WaitGame(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs)
{
	// Ran turns false when the job did not run. The lambda then reports done, so the wait ends
	// without using up TimeoutMs, and the return value still says it failed.
	bool Ran = true;
	const bool Held = PumpUntil(
		[&]() {
			bool Holds = false;
			Ran = m_Game.Run([&](CGameContext *pContext) { Holds = Pred(pContext); });
			return Holds || !Ran;
		},
		TimeoutMs);
	return Held && Ran;
}

bool CGameServerFixture::WaitAlive(int ClientID, int TimeoutMs)
{
	return WaitGame([ClientID](CGameContext *pContext) { return pContext->GetPlayerChar(ClientID) != nullptr; }, TimeoutMs);
}

bool CGameServerFixture::WaitTicks(int Num, int TimeoutMs)
{
	// The first evaluation sets the base: first seen at tick 100 with Num 3, the condition holds
	// from tick 103.
	int First = -1;
	return WaitGame(
		[&](CGameContext *pContext) {
			if(First < 0)
				First = pContext->Server()->Tick();
			return pContext->Server()->Tick() >= First + Num;
		},
		TimeoutMs);
}

void CGameServerFixture::SetTeam(CTestClient *pClient, int Team)
{
	CNetMsg_Cl_SetTeam Msg;
	Msg.m_Team = Team;
	Send(pClient, Msg);
}

void CGameServerFixture::TearDown()
{
	m_vpClients.clear();
	if(m_Server.Running())
		m_Server.Stop();
}
