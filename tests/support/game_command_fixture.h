/* A game fixture for the command and vote tests: both remote-console passwords set and the spam
 * protection off, console lines with the replies they bring, logins at a level, and a server
 * clock that stands still until the test moves it (the ticks follow the real time). */
#ifndef TESTS_SUPPORT_GAME_COMMAND_FIXTURE_H
#define TESTS_SUPPORT_GAME_COMMAND_FIXTURE_H

#include "game_server_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGameCommandFixture : public CGameServerFixture
{
protected:
	static constexpr const char *MOD_PASSWORD = "modpw";
	static constexpr const char *ADMIN_PASSWORD = "adminpw";

	// The clock the server, the game and the protocol read: it stands still, and goes on where
	// the last test of the process left it (the game keeps the last option vote's time for the
	// life of the process).
	CFakeClock m_Clock;

	// Lets the in-process server tick on the real time, as its clock stands still.
	void SetUp() override;

	// Starts with both passwords set and without spam protection (so one client may call
	// votes and commands back to back); vCommands run after those.
	bool StartGame(const std::vector<std::string> &vCommands = {}, const std::function<void(CMapBuilder &)> &pfnMap = RaceRoom);

	// Moves the clock on as that much time passing would (PassClock): no connection times out
	// on the way.
	void AdvanceClock(int Seconds);

	// A remote-console line of the client and its replies (CTestClient::RconCommand), every
	// client pumped.
	std::vector<std::string> RconCommand(CTestClient *pClient, const std::string &Line) { return pClient->RconCommand(Line, WAIT_TIMEOUT_MS, Clients()); }
	// Runs a console line on the server thread for ClientID (-1 the server itself) at Level,
	// right after pfnBefore when given (in the same pause between two ticks), and returns its
	// replies without their "[origin]: " prefix.
	std::vector<std::string> ConsoleCommand(const std::string &Line, int Level = 3, int ClientID = -1,
		const std::function<void(CGameContext *)> &pfnBefore = nullptr);
	// Logs the client in to the remote console with the password of that level and waits for
	// the granted level.
	bool Login(CTestClient *pClient, int Level) { return pClient->Login(Level >= 2 ? ADMIN_PASSWORD : MOD_PASSWORD, Level, -1, WAIT_TIMEOUT_MS, Clients()); }
};

#endif
