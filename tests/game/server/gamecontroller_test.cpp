/* The race controller's rounds on the real game, stepped tick by tick: what a round start
 * (the restart command, the end of a warm-up) leaves of the map's devices. */
#include <engine/console.h>
#include <game/mapitems.h>
#include <game/server/entities/dragger.h>
#include <game/server/entities/gun.h>
#include <game/server/entities/light.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>

#include <support/game_stepper.h>
#include <support/room_map.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// Devices at row 3: a light pointing down one length step (x 20), the draggers of one tile
// (x 10) and a turret walled in (x 30) so that it has nobody to shoot at.
const int LIGHT_X = 20, DRAGGER_X = 10, GUN_X = 30, DEVICE_Y = 3;

CMapBuilder DeviceRoom()
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder);
	Builder.SetGame(LIGHT_X, DEVICE_Y, ENTITY_OFFSET + 15); // turns at speed 0
	Builder.SetGame(LIGHT_X, DEVICE_Y + 1, ENTITY_OFFSET + 19); // its length
	Builder.SetGame(DRAGGER_X, DEVICE_Y, ENTITY_OFFSET + 42);
	for(int x = GUN_X - 1; x <= GUN_X + 1; x++)
		for(int y = DEVICE_Y - 1; y <= DEVICE_Y + 1; y++)
			Builder.SetGame(x, y, TILE_SOLID);
	Builder.SetGame(GUN_X, DEVICE_Y, ENTITY_OFFSET + 32);
	return Builder;
}

// The beams of the devices in a client's last snapshot: light, draggers, turret.
struct CDeviceBeams
{
	int m_aCount[3];
	bool operator==(const CDeviceBeams &Other) const
	{
		return m_aCount[0] == Other.m_aCount[0] && m_aCount[1] == Other.m_aCount[1] && m_aCount[2] == Other.m_aCount[2];
	}
};

void PrintTo(const CDeviceBeams &Beams, std::ostream *pOut)
{
	*pOut << "light " << Beams.m_aCount[0] << ", draggers " << Beams.m_aCount[1] << ", turret " << Beams.m_aCount[2];
}

CDeviceBeams DeviceBeams(const CGameStepper &Game, int ClientID)
{
	CDeviceBeams Beams = {{0, 0, 0}};
	const int aX[3] = {LIGHT_X, DRAGGER_X, GUN_X};
	for(const CNetObj_Laser &Beam : Game.Beams(ClientID))
	{
		for(int i = 0; i < 3; i++)
			Beams.m_aCount[i] += Beam.m_X == (int)TileCentre(aX[i], DEVICE_Y).x && Beam.m_Y == (int)TileCentre(aX[i], DEVICE_Y).y;
	}
	return Beams;
}
} // namespace

TEST(ControllerRounds, RoundStartKeepsTheLightsDraggersAndTurretsOfTheMap)
{
	// restart at once, and the end of a warm-up of one second
	for(const char *pCommand : {"restart", "restart 1"})
	{
		SCOPED_TRACE(pCommand);
		CGameStepper Game;
		ASSERT_TRUE(Game.Start(DeviceRoom())) << Game.Error();
		ASSERT_TRUE(Game.SpawnAt({{0, TileCentre(5, 12)}}));
		Game.Tick();
		const CDeviceBeams Before = DeviceBeams(Game, 0);
		ASSERT_EQ(Before, (CDeviceBeams{{1, MAX_CLIENTS, 1}}));
		const size_t NumLights = Game.Entities<CLight>().size();
		const size_t NumDraggers = Game.Entities<CDragger>().size();
		const size_t NumGuns = Game.Entities<CGun>().size();

		// the round starts: the world resets, the character ends and comes back (the main
		// loop runs the commands of this kind at once from its start on)
		Game.Console()->StoreCommands(false, IConsole::CLIENT_SERVER);
		Game.Execute(pCommand);
		bool Ended = false;
		for(int i = 0; i < 500 && !(Ended && Game.Character(0)); i++)
		{
			Game.Tick();
			Ended = Ended || !Game.Character(0);
		}
		ASSERT_TRUE(Ended);
		ASSERT_NE(Game.Character(0), nullptr);
		EXPECT_EQ(Game.Game()->m_pController->Warmup(), 0);

		EXPECT_EQ(DeviceBeams(Game, 0), Before);
		EXPECT_EQ(Game.Entities<CLight>().size(), NumLights);
		EXPECT_EQ(Game.Entities<CDragger>().size(), NumDraggers);
		EXPECT_EQ(Game.Entities<CGun>().size(), NumGuns);
	}
}
