/* The player's away check on the server's clock: warnings at half and at nine tenths of
 * sv_max_afk_time without a new aim, each once, and a new aim starts the time again. */
#include <game/protocol.h>
#include <game/server/player.h>

#include <mapbuilder.h>
#include <support/fake_clock.h>
#include <support/game_stepper.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The chat lines the client was told since the last call.
std::vector<std::string> TakeChat(CGameStepper &Stepper)
{
	std::vector<std::string> vLines;
	for(const CGameStepper::CSentMsg &Msg : Stepper.Messages(NETMSGTYPE_SV_CHAT))
	{
		CChatLine Line;
		if(DecodeChat(Msg, &Line) && Msg.m_ClientID == 0)
			vLines.push_back(Line.m_Text);
	}
	Stepper.ClearMessages();
	return vLines;
}
} // namespace

TEST(PlayerAway, WarnsAtHalfAndNineTenthsOfTheTimeOnTheClock)
{
	CFakeClock Clock;
	CGameStepper Stepper;
	CMapBuilder Builder(16, 16);
	CGameStepper::BuildRoom(Builder);
	ASSERT_TRUE(Stepper.Start(Builder, {"sv_max_afk_time 60"}));
	ASSERT_TRUE(Stepper.AddClient(0));
	CPlayer *pPlayer = Stepper.Player(0);
	const std::string Tail = " seconds now. Please note that you get kicked after not playing for 60 seconds.";

	pPlayer->AfkTimer(10, 10);
	Stepper.ClearMessages();
	Clock.Advance(30);
	pPlayer->AfkTimer(10, 10);
	EXPECT_TRUE(TakeChat(Stepper).empty()) << "not more than half yet";
	Clock.AdvanceMs(1);
	pPlayer->AfkTimer(10, 10);
	EXPECT_EQ(TakeChat(Stepper), std::vector<std::string>{"You have been afk for 30" + Tail});
	pPlayer->AfkTimer(10, 10);
	EXPECT_TRUE(TakeChat(Stepper).empty()) << "each warning once";

	Clock.Advance(24);
	pPlayer->AfkTimer(10, 10);
	EXPECT_EQ(TakeChat(Stepper), std::vector<std::string>{"You have been afk for 54" + Tail});

	// a new aim: the time starts again
	pPlayer->AfkTimer(11, 10);
	Clock.Advance(31);
	pPlayer->AfkTimer(11, 10);
	EXPECT_EQ(TakeChat(Stepper), std::vector<std::string>{"You have been afk for 30" + Tail});
}
