#include <game/server/entities/character.h>
#include <game/server/entities/door.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>
#include <support/room_map.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <math.h>

namespace
{
const float RIGHT = 1.5707964f; // direction (sin r, cos r) = (1, 0)
const float DOWN = 0.0f;

// A room of 40 x 14 tiles with a switch layer holding switch number 2 (states 0..2).
CMapBuilder DoorRoom(bool SwitchLayer = true)
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder, SwitchLayer ? 2 : 0);
	Builder.SetGame(10, 5, TILE_SOLID); // stops a door from (7, 5) pointing right
	Builder.SetGame(20, 5, TILE_DEATH); // a door standing here writes nothing
	return Builder;
}

class Doors : public testing::Test
{
protected:
	CGameStepper m_Game;

	void Start(bool SwitchLayer = true) { ASSERT_TRUE(m_Game.Start(DoorRoom(SwitchLayer))) << m_Game.Error(); }
	CCollision *Collision() { return m_Game.Game()->Collision(); }
	int DoorTile(int x, int y) { return Collision()->GetDTileIndex(y * Collision()->GetWidth() + x); }
	int DoorNumber(int x, int y) { return Collision()->GetDTileNumber(y * Collision()->GetWidth() + x); }
};
} // namespace

TEST_F(Doors, WriteAllWayStoppersAlongTheirLengthUpToAWall)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	// 96 long from (2, 3) to the right: points 0..94 out reach tiles 2..5
	new CDoor(m_Game.World(), TileCentre(2, 3), RIGHT, 96, 2);
	for(int x = 2; x <= 5; x++)
	{
		EXPECT_EQ(DoorTile(x, 3), TILE_STOPA) << x;
		EXPECT_EQ(DoorNumber(x, 3), 2) << x;
	}
	EXPECT_EQ(DoorTile(6, 3), 0);
	EXPECT_EQ(DoorTile(1, 3), 0);

	// from (7, 5) the solid tile (10, 5) ends it: tiles 7..9
	new CDoor(m_Game.World(), TileCentre(7, 5), RIGHT, 288, 1);
	EXPECT_EQ(DoorTile(9, 5), TILE_STOPA);
	EXPECT_EQ(DoorTile(10, 5), 0);
	EXPECT_EQ(DoorTile(11, 5), 0);

	// standing on a death tile: nothing
	new CDoor(m_Game.World(), TileCentre(20, 5), RIGHT, 96, 1);
	EXPECT_EQ(DoorTile(20, 5), 0);
	EXPECT_EQ(DoorTile(21, 5), 0);

	// a length of 1 writes nothing either; downwards works the same way
	new CDoor(m_Game.World(), TileCentre(30, 2), DOWN, 1, 1);
	EXPECT_EQ(DoorTile(30, 2), 0);
	new CDoor(m_Game.World(), TileCentre(30, 6), DOWN, 96, 1);
	EXPECT_EQ(DoorTile(30, 5), 0);
	EXPECT_EQ(DoorTile(30, 9), TILE_STOPA);
	EXPECT_EQ(DoorTile(30, 10), 0);
}

// A door of the game layer (number 0) on a map without switch states: every switch counts as
// off, so it blocks nobody and shows as a blinking dot.
TEST_F(Doors, MapWithoutSwitchLayerHasNoDoorGrid)
{
	ASSERT_NO_FATAL_FAILURE(Start(false));
	const vec2 Pos = TileCentre(12, 3);
	new CDoor(m_Game.World(), Pos, RIGHT, 96, 0);
	EXPECT_EQ(DoorTile(12, 3), 0);
	EXPECT_EQ(m_Game.Entities<CDoor>().size(), 1u);
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 200)}}));
	for(int i = 0; i < 30; i++)
	{
		m_Game.Tick();
		std::vector<CNetObj_Laser> vBeams = m_Game.Beams(0);
		ASSERT_EQ(vBeams.size(), (m_Game.CurrentTick() % 50) % 11 == 0 ? 0u : 1u);
		if(!vBeams.empty())
		{
			EXPECT_EQ(vBeams[0].m_FromX, (int)Pos.x);
		}
	}
}

TEST_F(Doors, BeamByViewerTeamSwitchAndSpectators)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 200)}, {1, vec2(350, 200)}, {2, vec2(400, 200)}, {3, vec2(450, 200)}}));
	m_Game.SetRaceTeam(1, 4);
	m_Game.SetRaceTeam(2, TEAM_SUPER);
	m_Game.Character(2)->m_Super = true;
	m_Game.Player(3)->SetTeam(CPlayer::TEAM_SPECTATORS);
	Collision()->m_pSwitchers[2].m_aStatus[4] = false;
	const vec2 Pos = TileCentre(12, 3);
	new CDoor(m_Game.World(), Pos, RIGHT, 96, 2);
	const vec2 End(Pos.x + 96, Pos.y);

	int MissingForOff = 0;
	for(int i = 0; i < 60; i++)
	{
		m_Game.Tick();
		const bool BlinkTick = (m_Game.CurrentTick() % 50) % 11 == 0;
		// switch on: the whole beam, every tick
		std::vector<CNetObj_Laser> vOn = m_Game.Beams(0);
		ASSERT_EQ(vOn.size(), 1u);
		EXPECT_EQ(vOn[0].m_X, (int)Pos.x);
		EXPECT_NEAR(vOn[0].m_FromX, End.x, 1);
		EXPECT_EQ(vOn[0].m_StartTick, m_Game.CurrentTick());
		// switch off: a dot, missing on the blink ticks
		std::vector<CNetObj_Laser> vOff = m_Game.Beams(1);
		MissingForOff += vOff.empty();
		EXPECT_EQ(vOff.empty(), BlinkTick);
		if(!vOff.empty())
		{
			EXPECT_EQ(vOff[0].m_FromX, (int)Pos.x);
		}
		// the super team: a steady dot, no switch to test
		std::vector<CNetObj_Laser> vSuper = m_Game.Beams(2);
		ASSERT_EQ(vSuper.size(), 1u);
		EXPECT_EQ(vSuper[0].m_FromX, (int)Pos.x);
		// no character, no doors
		EXPECT_TRUE(m_Game.Beams(3).empty());
	}
	EXPECT_GT(MissingForOff, 0);
}

TEST_F(Doors, BlockOnlyTheTeamsWhoseSwitchIsOnAndSurviveAReset)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	// a vertical door across the room at x = 12 tiles, rows 1..12
	for(int y = 1; y < 13; y += 3)
		new CDoor(m_Game.World(), TileCentre(12, y), DOWN, 96, 2);
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 200)}, {1, vec2(300, 300)}}));
	m_Game.StillCharacters();
	m_Game.SetRaceTeam(1, 4);
	Collision()->m_pSwitchers[2].m_aStatus[4] = false;

	for(int i = 0; i < 40; i++)
	{
		m_Game.Character(0)->m_Core.m_Vel.x = 8;
		m_Game.Character(1)->m_Core.m_Vel.x = 8;
		m_Game.Tick();
	}
	EXPECT_LT(m_Game.Character(0)->m_Pos.x, 12 * 32 + 16);
	EXPECT_GT(m_Game.Character(1)->m_Pos.x, 13 * 32);

	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	EXPECT_EQ(m_Game.Entities<CDoor>().size(), 4u);
}
