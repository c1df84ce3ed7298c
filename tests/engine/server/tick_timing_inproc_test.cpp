/* "tick_timing" on a running main loop: a moderator reads how late the ticks ran (here after a
 * tick that held the loop for a while) and starts a new window with "reset". */
#include <support/inprocess_server.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int STALL_TICK = 25;
const int STALL_MS = 300;

// A game whose tick STALL_TICK holds the server thread, as a slow map load or a stuck disk
// would.
class CStallingGame : public CTestGameServer
{
protected:
	void OnTestTick() override
	{
		if(Server()->Tick() == STALL_TICK)
			std::this_thread::sleep_for(std::chrono::milliseconds(STALL_MS));
	}
};

struct CTimingLine
{
	bool m_Found = false;
	double m_Seconds = 0.0;
	long long m_Ticks = 0;
	double m_P50Ms = 0.0, m_P99Ms = 0.0, m_MaxMs = 0.0;
	std::string m_Text;
};

CTimingLine FindTimingLine(const std::vector<std::string> &vLines)
{
	CTimingLine Line;
	for(const std::string &Text : vLines)
	{
		if(Text.rfind("tick timing over ", 0) != 0)
			continue;
		Line.m_Text = Text;
		const size_t Lateness = Text.find("lateness");
		Line.m_Found = std::sscanf(Text.c_str(), "tick timing over %lf s: %lld ticks", &Line.m_Seconds, &Line.m_Ticks) == 2 &&
			Lateness != std::string::npos &&
			std::sscanf(Text.c_str() + Lateness, "lateness p50 %lf ms, p99 %lf ms, max %lf ms", &Line.m_P50Ms, &Line.m_P99Ms, &Line.m_MaxMs) == 3;
	}
	return Line;
}
} // namespace

TEST(TickTimingCommand, ShowsTheLateTicksAndStartsANewWindowOnReset)
{
	CStallingGame Game;
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game, {"sv_mod_pass modpw"})) << Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(Server.Port()) && Client.JoinGame()) << Client.m_Failure;
	ASSERT_TRUE(Client.Login("modpw", 1));

	ASSERT_TRUE(PumpUntil({&Client}, [&]() { return Game.LastTick() >= STALL_TICK + 60; }));
	const CTimingLine First = FindTimingLine(Client.RconCommand("tick_timing"));
	ASSERT_TRUE(First.m_Found) << First.m_Text;
	EXPECT_GE(First.m_Ticks, STALL_TICK + 60);
	// the tick after the stall fell due a tick's time into it
	EXPECT_GE(First.m_MaxMs, STALL_MS - 20 - 1);
	EXPECT_LE(First.m_P50Ms, First.m_P99Ms);
	EXPECT_LE(First.m_P99Ms, First.m_MaxMs);
	EXPECT_NE(First.m_Text.find("lowest "), std::string::npos) << First.m_Text;

	const std::vector<std::string> vReset = Client.RconCommand("tick_timing reset");
	EXPECT_TRUE(FindTimingLine(vReset).m_Found);
	ASSERT_FALSE(vReset.empty());
	EXPECT_EQ(vReset.back(), "tick timing: a new window starts");

	// the new window holds only the ticks after the reset, none of them held up by the stall
	const int ResetTick = Game.LastTick();
	ASSERT_TRUE(PumpUntil({&Client}, [&]() { return Game.LastTick() >= ResetTick + 60; }));
	const CTimingLine Second = FindTimingLine(Client.RconCommand("tick_timing"));
	ASSERT_TRUE(Second.m_Found) << Second.m_Text;
	EXPECT_GE(Second.m_Ticks, 55);
	EXPECT_LT(Second.m_Ticks, First.m_Ticks + 60);
	EXPECT_LT(Second.m_MaxMs, First.m_MaxMs);

	const std::vector<std::string> vWrong = Client.RconCommand("tick_timing now");
	ASSERT_EQ(vWrong.size(), 1u);
	EXPECT_EQ(vWrong[0], "usage: tick_timing [reset]");
	EXPECT_EQ(Server.Stop(), 0);
}
