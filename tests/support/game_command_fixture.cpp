#include "game_command_fixture.h"

#include <game/server/gamecontext.h>

#include <atomic>

namespace
{
std::atomic<int64_t> gs_VoteClockBase{0};
std::atomic<int64_t> gs_VoteClockOffset{0};

int64_t TestVoteClock()
{
	return gs_VoteClockBase.load() + gs_VoteClockOffset.load();
}
} // namespace

void CGameCommandFixture::SetUp()
{
	// never back in time, also from one test to the next: the game keeps the last option
	// vote's time for the life of the process
	if(gs_VoteClockBase == 0)
		gs_VoteClockBase = time_get();
	// before the server thread exists: the thread's start orders this write before its reads
	CGameContext::ms_pfnVoteClock = TestVoteClock;
}

void CGameCommandFixture::TearDown()
{
	CGameServerFixture::TearDown();
	CGameContext::ms_pfnVoteClock = time_get;
}

bool CGameCommandFixture::StartGame(const std::vector<std::string> &vCommands, const std::function<void(CMapBuilder &)> &pfnMap)
{
	std::vector<std::string> vAll = {std::string("sv_mod_pass ") + MOD_PASSWORD, std::string("sv_admin_pass ") + ADMIN_PASSWORD, "sv_spamprotection 0"};
	vAll.insert(vAll.end(), vCommands.begin(), vCommands.end());
	return Start(vAll, pfnMap);
}

void CGameCommandFixture::AdvanceVoteClock(int Seconds)
{
	gs_VoteClockOffset += time_freq() * Seconds;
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
