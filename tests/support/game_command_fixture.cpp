/*
 * Runs the game server for command tests on a clock whose total shift is kept in gs_ClockSeconds,
 * so that SetUp can move each new test's clock to where the previous one ended.
 */
#include "game_command_fixture.h"

#include <game/server/gamecontext.h>

namespace
{
// How far the tests of this process moved the clock, so that the next one starts there.
int gs_ClockSeconds = 0;
} // namespace

void CGameCommandFixture::SetUp()
{
	m_Clock.Advance(gs_ClockSeconds);
	m_Server.TickOnRealTime(true);
}

bool CGameCommandFixture::StartGame(const std::vector<std::string> &vCommands, const std::function<void(CMapBuilder &)> &pfnMap)
{
	std::vector<std::string> vAll = {std::string("sv_mod_pass ") + MOD_PASSWORD, std::string("sv_admin_pass ") + ADMIN_PASSWORD, "sv_spamprotection 0"};
	// Appended last, so a test's own line can override the settings above, for example with
	// sv_spamprotection 1.
	vAll.insert(vAll.end(), vCommands.begin(), vCommands.end());
	return Start(vAll, pfnMap);
}

void CGameCommandFixture::AdvanceClock(int Seconds)
{
	gs_ClockSeconds += Seconds;
	// Without a running server there are no connections to keep alive, so a plain shift is enough.
	if(m_Server.Running())
	{
		EXPECT_TRUE(PassClock(&m_Clock, Seconds)) << "the clients and the server did not hear from each other";
	}
	else
		m_Clock.Advance(Seconds);
}

std::vector<std::string> CGameCommandFixture::ConsoleCommand(const std::string &Line, int Level, int ClientID,
	const std::function<void(CGameContext *)> &pfnBefore)
{
	std::vector<std::string> vLines;
	if(!m_Game.Execute(Line, &vLines, ClientID, Level, pfnBefore))
		return {"(the server did not run the line)"};
	for(std::string &Text : vLines)
		Text = StripConsoleOrigin(Text);
	return vLines;
}
