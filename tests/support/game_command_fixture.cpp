#include "game_command_fixture.h"

#include <game/server/gamecontext.h>

#include <algorithm>

namespace
{
// How far the tests of this process moved the clock, so that the next one starts there.
int gs_ClockSeconds = 0;
// Below the lowest connection time-out (conn_timeout 5) and the info time-out of a client
// that has not sent its info.
const int CLOCK_STEP_SECONDS = 4;
} // namespace

void CGameCommandFixture::SetUp()
{
	m_Clock.Advance(gs_ClockSeconds);
	m_Server.TickOnRealTime(true);
}

bool CGameCommandFixture::StartGame(const std::vector<std::string> &vCommands, const std::function<void(CMapBuilder &)> &pfnMap)
{
	std::vector<std::string> vAll = {std::string("sv_mod_pass ") + MOD_PASSWORD, std::string("sv_admin_pass ") + ADMIN_PASSWORD, "sv_spamprotection 0"};
	vAll.insert(vAll.end(), vCommands.begin(), vCommands.end());
	return Start(vAll, pfnMap);
}

void CGameCommandFixture::AdvanceClock(int Seconds)
{
	while(Seconds > 0)
	{
		const int Step = std::min(Seconds, CLOCK_STEP_SECONDS);
		m_Clock.Advance(Step);
		gs_ClockSeconds += Step;
		Seconds -= Step;
		if(Seconds > 0 && m_Server.Running())
		{
			EXPECT_TRUE(Sync()) << "the clients and the server did not hear from each other";
		}
	}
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
