/* A test fixture with the real game context under the in-process server, and clients that
 * join it: the base of the game server tests. Its clients acknowledge every snapshot (they
 * play), and its waits pump all of them. */
#ifndef TESTS_SUPPORT_GAME_SERVER_FIXTURE_H
#define TESTS_SUPPORT_GAME_SERVER_FIXTURE_H

#include "fake_clock.h"
#include "game_client_view.h"
#include "game_context_harness.h"
#include "inprocess_server.h"
#include "room_map.h"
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

	// A race room: the harness's 32 x 32 map walled in with a spawn point at (5, 5).
	static void RaceRoom(CMapBuilder &Builder) { BuildWalledRoom(Builder, 5, 5); }
	// The tuning of a first map: the defaults with the race values the game context sets.
	static CTuningParams RaceTuning();

	bool Start(const std::vector<std::string> &vCommands = {}, const std::function<void(CMapBuilder &)> &pfnMap = RaceRoom);
	// A client that joins the game under that name (from another loopback address when given),
	// as far as Until; null when the join failed. The fixture keeps it.
	CTestClient *Join(const char *pName, const char *pBindIp = nullptr, CTestClient::EJoinStep Until = CTestClient::JOIN_IN_GAME);
	// Connects a client without joining (it is left at the connection step).
	CTestClient *Connect(const char *pBindIp = nullptr);
	// Every client the fixture holds.
	std::vector<CTestClient *> Clients() const;
	// Pumps every client until Done holds; whether it did in time.
	bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs = WAIT_TIMEOUT_MS) { return ::PumpUntil(Clients(), Done, TimeoutMs); }
	// Waits until the server has handled everything the clients sent, a game tick has run after
	// that, and every client has received what the server sent it until then (round trips
	// through the server, test_client.h). What the server did not do by then, it does not do
	// for those messages.
	bool Sync();
	// Moves a fake clock (fake_clock.h) that the server runs on by Seconds, in steps every
	// connection lives through, as if that much time passed: after each step every client still
	// connected and the server hear from each other (a round trip; one that fails because the
	// server dropped the client meanwhile does not count) and a tick runs.
	bool PassClock(CFakeClock *pClock, int Seconds);
	// The chat readers of game_client_view.h with every client pumped.
	bool WaitForChat(CTestClient *pClient, const std::string &Text, CChatLine *pLine = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS);
	bool TakeChatUntil(CTestClient *pClient, const std::string &Text, std::vector<std::string> *pSeen = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS)
	{
		return ::TakeChatUntil(*pClient, Text, pSeen, TimeoutMs, Clients());
	}
	std::vector<std::string> ChatCommand(CTestClient *pClient, const std::string &Line, const std::function<void()> &pfnSettled = nullptr)
	{
		return ::ChatCommand(*pClient, Line, Clients(), pfnSettled);
	}
	// Waits for a condition of the game, pumping the clients meanwhile.
	bool WaitGame(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs = WAIT_TIMEOUT_MS);
	// Waits until the client's character lives.
	bool WaitAlive(int ClientID, int TimeoutMs = WAIT_TIMEOUT_MS);
	// Waits until Num more game ticks have run.
	bool WaitTicks(int Num, int TimeoutMs = WAIT_TIMEOUT_MS);
	// A game message from a client, vital and flushed.
	template<class T>
	void Send(CTestClient *pClient, const T &Msg)
	{
		pClient->SendGameMsg(Msg);
	}
	void Say(CTestClient *pClient, const char *pText, int Team = 0) { pClient->SendChat(pText, Team); }
	// Asks for a team (-1 the spectators).
	void SetTeam(CTestClient *pClient, int Team);

	void TearDown() override;
};

#endif
