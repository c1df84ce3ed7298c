/* A test fixture with the real game context under the in-process server, and clients that
 * join it: the base of the game server tests. */
#ifndef TESTS_SUPPORT_GAME_SERVER_FIXTURE_H
#define TESTS_SUPPORT_GAME_SERVER_FIXTURE_H

#include "game_client_view.h"
#include "game_context_harness.h"
#include "inprocess_server.h"
#include "test_client.h"

#include <game/tuning.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMapBuilder;

class CGameServerFixture : public ::testing::Test
{
protected:
	// The game must outlive the server, so it is declared first.
	CGameContextHarness m_Game;
	CInProcessServer m_Server;
	std::vector<std::unique_ptr<CTestClient>> m_vpClients;

	// A race room: the harness's 32 x 32 map with a solid border and a spawn point at (5, 5).
	static void RaceRoom(CMapBuilder &Builder);
	// The tuning of a first map: the defaults with the race values the game context sets.
	static CTuningParams RaceTuning();

	bool Start(const std::vector<std::string> &vCommands = {}, const std::function<void(CMapBuilder &)> &pfnMap = RaceRoom);
	// A client that joins the game under that name (from another loopback address when given);
	// null when the join failed. The fixture keeps it.
	CTestClient *Join(const char *pName, const char *pBindIp = nullptr, bool Enter = true);
	// Waits until the client's character lives.
	bool WaitAlive(int ClientID, int TimeoutMs = 5000);
	// Connects a client without joining (it is left at the connection step).
	CTestClient *Connect(const char *pBindIp = nullptr);
	// Every client the fixture holds.
	std::vector<CTestClient *> Clients() const;
	void Pump(int Ms) { PumpPlayingClients(Clients(), Ms); }
	// Waits for a chat line while every client is pumped.
	bool WaitForChat(CTestClient *pClient, const std::string &Text, CChatLine *pLine = nullptr, int TimeoutMs = 3000);
	// Waits for a condition of the game, pumping the clients meanwhile.
	bool WaitGame(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs = 5000);
	// Sends a game message from a client, vital and flushed.
	template<class T>
	void Send(CTestClient *pClient, const T &Msg)
	{
		CMsgPacker Packer(Msg.MsgID());
		Msg.Pack(&Packer);
		pClient->SendGame(&Packer, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	}
	void Say(CTestClient *pClient, const char *pText, int Team = 0);

	void TearDown() override;
};

#endif
