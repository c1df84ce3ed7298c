/* The game stepper's server reaches the game server and the storage as the program's server
 * does once its main loop has started. */
#include "game_stepper.h"

#include <engine/console.h>
#include <game/protocol.h>
#include <game/server/player.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(GameStepperServer, ReachesTheGameAndTheStorage)
{
	CGameStepper Stepper;
	CMapBuilder Builder(16, 16);
	CGameStepper::BuildRoom(Builder);
	ASSERT_TRUE(Stepper.Start(Builder, {"sv_announcement_interval 15", "sv_announcement_filename news.txt"}));
	ASSERT_TRUE(Stepper.AddClient(0, "alice"));

	// a logout from the chat lowers the server's level, which hands it on to the game's copy
	Stepper.Execute("admin 0");
	ASSERT_EQ(Stepper.Player(0)->m_Authed, 2);
	Stepper.Console()->ExecuteLine("logout", 0, 2);
	EXPECT_EQ(Stepper.Player(0)->m_Authed, 0);

	// the announcement file is read through the server's storage (the stepper's folder is the
	// working folder) when the first interval is over
	{
		std::ofstream News("news.txt");
		News << "# not this one\nGo fast\n";
	}
	Stepper.ClearMessages();
	Stepper.Tick(15 * 60 * 50);
	int Announced = 0;
	for(const CGameStepper::CSentMsg &Msg : Stepper.Messages(NETMSGTYPE_SV_CHAT))
	{
		CChatLine Line;
		Announced += DecodeChat(Msg, &Line) && Line.m_ClientID == -1 && Line.m_Text == "Go fast";
	}
	EXPECT_EQ(Announced, 1);
}
