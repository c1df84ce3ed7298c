/* Freezing, unfreezing, death tiles, speedups and the stopper filter of the character. */
#include <game/collision.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <support/character_fixture.h>
#include <support/vmath_print.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A floor with tiles to stand on: freeze at x 10, death at x 14 (game) and 18 (front), a
// one-way stopper at x 26 ('<' stops motion to the right) and a two-way one lying along x at
// x 32.
const char gs_aMap[] = R"(
layer game
########################################
#......................................#
#......................................#
#......................................#
#......................................#
#.o.......~...X...........<.....-......#
########################################
end
layer front
........................................
........................................
........................................
........................................
........................................
..................X.....................
........................................
end
)";

class CharacterFreezeTest : public CCharacterFixture
{
protected:
	void SetUp() override { StartRace(gs_aMap, {}, "frosty"); }

	// Damage indicator events each client-0 snapshot held, per tick, for Ticks ticks.
	std::vector<size_t> IndicatorsPerTick(int Ticks)
	{
		std::vector<size_t> vCounts;
		for(int i = 0; i < Ticks; i++)
		{
			m_Game.Tick();
			vCounts.push_back(m_Game.Items(0, NETEVENTTYPE_DAMAGEIND).size());
		}
		return vCounts;
	}
};

TEST_F(CharacterFreezeTest, StandardFreezeCountsDownAndShowsTheSeconds)
{
	ASSERT_TRUE(m_pChr->Freeze());
	EXPECT_EQ(m_pChr->m_FreezeTime, 150);
	EXPECT_EQ(m_pChr->m_FreezeTick, m_Game.CurrentTick());
	EXPECT_EQ(m_pChr->m_Armor, 0);
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_GUN].m_Ammo, 0);
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_HAMMER].m_Ammo, 0);
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_SHOTGUN].m_Ammo, 0); // not owned: untouched (zero anyway)

	// walking and jumping are swallowed while frozen
	CNetObj_PlayerInput Input = m_Game.Input(0);
	Input.m_Direction = 1;
	Input.m_Jump = 1;
	m_Game.SetInput(0, Input);

	std::vector<size_t> vCounts = IndicatorsPerTick(149);
	// bursts at 150, 100 and 50 ticks left, with as many stars as whole seconds
	for(size_t t = 0; t < vCounts.size(); t++)
	{
		const size_t Expected = t == 0 ? 3 : t == 50 ? 2 :
			t == 100                                 ? 1 :
													   0;
		EXPECT_EQ(vCounts[t], Expected) << "tick " << t;
	}
	// 149 ticks later it is free again
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);
	EXPECT_EQ(m_pChr->m_FreezeTick, 0);
	EXPECT_EQ(m_pChr->m_Armor, 10);
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_GUN].m_Ammo, -1);
	EXPECT_EQ(m_pChr->m_Core.m_Jumped, 0);
	EXPECT_LT(std::fabs(m_pChr->m_Core.m_Vel.x), 0.001f);
}

TEST_F(CharacterFreezeTest, ArmorShowsTheFreezeCountdown)
{
	ASSERT_TRUE(m_pChr->Freeze());
	for(int i = 1; i <= 148; i++)
	{
		m_Game.Tick();
		// the armor is computed before the tick's decrement
		EXPECT_EQ(m_pChr->m_Armor, 10 - (150 - (i - 1)) / 15) << "tick " << i;
	}
	// a freeze longer than 150 ticks shows a negative armor at first
	m_Game.Tick(100);
	ASSERT_TRUE(m_pChr->Freeze(5));
	m_Game.Tick();
	EXPECT_EQ(m_pChr->m_Armor, 10 - 250 / 15);
}

TEST_F(CharacterFreezeTest, FreezeRefusalsAndRenewals)
{
	ASSERT_TRUE(m_pChr->Freeze(3));
	const int Start = m_Game.CurrentTick();
	// a shorter freeze never cuts a longer one
	m_Game.Tick(60);
	EXPECT_FALSE(m_pChr->Freeze(1));
	EXPECT_EQ(m_pChr->m_FreezeTime, 90);
	// a longer one replaces it once the last freeze is more than a second old
	EXPECT_TRUE(m_pChr->Freeze(5));
	EXPECT_EQ(m_pChr->m_FreezeTime, 250);
	EXPECT_EQ(m_pChr->m_FreezeTick, Start + 60);

	// exactly one second later is too early, one tick more renews it
	m_Game.Tick(50);
	EXPECT_FALSE(m_pChr->Freeze(5));
	m_Game.Tick();
	EXPECT_TRUE(m_pChr->Freeze(5));
	EXPECT_EQ(m_pChr->m_FreezeTime, 250);

	// seconds 0 and other negative values are refused
	EXPECT_FALSE(m_pChr->Freeze(0));
	EXPECT_FALSE(m_pChr->Freeze(-2));
}

TEST_F(CharacterFreezeTest, EndlessFreeze)
{
	m_pChr->m_Super = true;
	EXPECT_FALSE(m_pChr->Freeze(3)); // super: no counted freeze
	EXPECT_TRUE(m_pChr->Freeze(-1)); // but the endless one
	m_pChr->m_Super = false;
	EXPECT_EQ(m_pChr->m_FreezeTime, -1);
	EXPECT_FALSE(m_pChr->UnFreeze());
	EXPECT_FALSE(m_pChr->Freeze(3));
	m_Game.Tick(300);
	EXPECT_EQ(m_pChr->m_FreezeTime, -1);
	EXPECT_EQ(m_pChr->m_Armor, 0);
	EXPECT_EQ(m_pChr->m_Ninja.m_ActivationTick, m_Game.CurrentTick());
	EXPECT_EQ(m_Game.Items(0, NETEVENTTYPE_DAMAGEIND).size(), 0u); // no stars for -1
}

TEST_F(CharacterFreezeTest, UnFreeze)
{
	m_pChr->m_aWeapons[WEAPON_GUN].m_Ammo = 5;
	EXPECT_FALSE(m_pChr->UnFreeze());
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_GUN].m_Ammo, 5);

	// an active weapon that is no longer owned becomes the gun
	m_pChr->m_ActiveWeapon = WEAPON_SHOTGUN;
	ASSERT_TRUE(m_pChr->Freeze());
	EXPECT_TRUE(m_pChr->UnFreeze());
	EXPECT_EQ(m_pChr->m_ActiveWeapon, WEAPON_GUN);
	EXPECT_EQ(m_pChr->m_aWeapons[WEAPON_GUN].m_Ammo, -1);
	EXPECT_EQ(m_pChr->m_Armor, 10);
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);
	EXPECT_EQ(m_pChr->m_FreezeTick, 0);

	// the hammer is ready at once
	m_Game.Tick(60);
	m_pChr->m_ActiveWeapon = WEAPON_HAMMER;
	m_pChr->m_ReloadTimer = 40;
	ASSERT_TRUE(m_pChr->Freeze());
	EXPECT_TRUE(m_pChr->UnFreeze());
	EXPECT_EQ(m_pChr->m_ReloadTimer, 0);
}

TEST_F(CharacterFreezeTest, StandingOnAFreezeTileRenewsOncePerSecondAndAHalf)
{
	m_Game.Place(0, TileCentre(10, 5));
	std::vector<int> vFreezeTicks;
	for(int i = 0; i < 160; i++)
	{
		m_Game.Tick();
		if(m_pChr->m_FreezeTick == m_Game.CurrentTick())
			vFreezeTicks.push_back(m_Game.CurrentTick());
	}
	ASSERT_GE(vFreezeTicks.size(), 3u);
	EXPECT_EQ(vFreezeTicks[1] - vFreezeTicks[0], 51);
	EXPECT_EQ(vFreezeTicks[2] - vFreezeTicks[1], 51);
	EXPECT_EQ(m_pChr->m_FreezeTime, 150 - (m_Game.CurrentTick() - vFreezeTicks.back()));

	// a super character is not frozen by the tile
	ASSERT_TRUE(m_pChr->UnFreeze());
	m_pChr->m_Super = true;
	m_Game.Tick(60);
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);
}

TEST_F(CharacterFreezeTest, DeathTilesKillUnderAnyCorner)
{
	// the death tiles lie in tile column 14 (game) and 18 (front) of row 5; a corner is r/3 =
	// 9.33 pixels off the centre
	struct CCase
	{
		float m_X;
		bool m_Dies;
	};
	const CCase aCases[] = {
		{14 * 32 + 16, true},
		{14 * 32 - 9.0f, true}, // right corners at 14 * 32 + 0.33: rounds to the tile
		{14 * 32 - 10.0f, false}, // right corners at 14 * 32 - 0.67: round to the tile before
		{15 * 32 + 8.5f, true}, // left corners at 15 * 32 - 0.83: round into the tile
		{15 * 32 + 9.0f, false},
		{18 * 32 + 16, true}, // the front layer kills the same way
		{18 * 32 - 9.0f, true},
		{17 * 32, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_X);
		if(!m_Game.Character(0))
		{
			m_Game.Tick(151);
			ASSERT_NE(m_Game.Character(0), nullptr);
		}
		m_pChr = m_Game.Character(0);
		m_Game.Place(0, vec2(Case.m_X, 5 * 32 + 16));
		m_pChr->HandleSkippableTiles(-1);
		EXPECT_EQ(!m_pChr->IsAlive(), Case.m_Dies);
		if(m_pChr->IsAlive())
			continue;
		std::vector<CGameStepper::CSentMsg> vKills = m_Game.Messages(NETMSGTYPE_SV_KILLMSG);
		ASSERT_FALSE(vKills.empty());
		EXPECT_EQ(MessageInts(vKills.back()), (std::vector<int>{0, 0, -1, 0}));
		m_Game.ClearMessages();
	}
}

TEST_F(CharacterFreezeTest, SuperSurvivesDeathTilesAndTheOutside)
{
	m_pChr->m_Super = true;
	m_Game.Place(0, TileCentre(14, 5));
	m_Game.Tick(3);
	EXPECT_TRUE(m_pChr->IsAlive());

	// more than 200 tiles outside the map: a super character lives on there too
	m_Game.Place(0, vec2(-202 * 32.0f, 5 * 32 + 16));
	m_pChr->HandleSkippableTiles(-1);
	EXPECT_TRUE(m_pChr->IsAlive());

	m_pChr->m_Super = false;
	m_Game.Place(0, vec2(-200 * 32.0f, 5 * 32 + 16)); // column -200 is still inside
	m_pChr->HandleSkippableTiles(-1);
	EXPECT_TRUE(m_pChr->IsAlive());
	m_Game.Place(0, vec2(-201 * 32.0f - 16, 5 * 32 + 16));
	m_pChr->HandleSkippableTiles(-1);
	EXPECT_FALSE(m_pChr->IsAlive());
}

// Speedups on a map of their own: one per column of row 5, the character is put on each.
class CharacterSpeedupTest : public CCharacterFixture
{
protected:
	struct CSpeedup
	{
		int m_Force;
		int m_MaxSpeed;
		int m_Angle;
	};
	static constexpr CSpeedup ms_aSpeedups[] = {
		{255, 40, 0}, // column 4
		{255, 3, 90}, // column 5: force 255 and a small maximum: integer fifth, 0
		{10, 0, 0}, // column 6: adds its force
		{255, 0, 0}, // column 7: adds 255
		{2, 3, 0}, // column 8: maximum 3 counts as 5
		{1, 50, 180}, // column 9: limited by its force
		{50, 20, 0}, // column 10: the whole remainder
	};

	void SetUp() override
	{
		CMapBuilder Map(20, 8);
		Map.FillBorder(TILE_SOLID);
		for(int x = 0; x < 20; x++)
			Map.SetGame(x, 6, TILE_SOLID);
		Map.SetGame(2, 5, ENTITY_OFFSET + 1);
		for(int i = 0; i < (int)(sizeof(ms_aSpeedups) / sizeof(ms_aSpeedups[0])); i++)
			Map.SetSpeedup(4 + i, 5, ms_aSpeedups[i].m_Force, ms_aSpeedups[i].m_MaxSpeed, ms_aSpeedups[i].m_Angle);
		// a stopper that blocks motion to the right, next to the speedup of column 7
		Map.SetGame(15, 3, TILE_STOP, ROTATION_270);
		Map.SetSpeedup(14, 3, 255, 0, 0);
		StartRace(Map);
	}

	vec2 Push(int Column, int Row, vec2 Vel)
	{
		m_Game.Place(0, TileCentre(Column, Row));
		m_pChr->m_Core.m_Vel = Vel;
		// the tile cache as the race tiles of the last tick left it
		m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
		m_pChr->HandleSkippableTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
		return m_pChr->m_Core.m_Vel;
	}
};

TEST_F(CharacterSpeedupTest, ForcesAndMaximumSpeeds)
{
	const vec2 Right(1, 0);
	vec2 Dir90;
	int Force, MaxSpeed;
	m_Game.Game()->Collision()->GetSpeedup(m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(5, 5)), &Dir90, &Force, &MaxSpeed);
	vec2 Dir180;
	m_Game.Game()->Collision()->GetSpeedup(m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(9, 5)), &Dir180, &Force, &MaxSpeed);

	// force 255 with a maximum sets the velocity to the maximum / 5 (integer)
	EXPECT_EQ(Push(4, 5, vec2(-3, 7)), Right * 8.0f);
	EXPECT_EQ(Push(5, 5, vec2(-3, 7)), Dir90 * 0.0f);
	// no maximum: the force is added
	EXPECT_EQ(Push(6, 5, vec2(1, 2)), vec2(1, 2) + Right * 10.0f);
	EXPECT_EQ(Push(7, 5, vec2(1, 2)), vec2(1, 2) + Right * 255.0f);
	// a maximum of 3 counts as 5: the speed still to gain is 1 - 0.25
	EXPECT_EQ(Push(8, 5, vec2(0.25f, 0)), vec2(1.0f, 0));
	// the remainder to a maximum of 10 along 180 degrees exceeds force 1: only the force
	const vec2 Vel(2, 0);
	const float Left = 50 / 5.0f - dot(Vel, Dir180);
	ASSERT_GT((int)std::fabs(Left), 1);
	EXPECT_EQ(Push(9, 5, Vel), Vel + Dir180 * 1.0f);
	// already faster than the maximum along the direction: pushed back by the force
	EXPECT_EQ(Push(10, 5, vec2(60, 0)), vec2(60, 0) - Right * 50.0f);
	// within reach: the whole remainder, fraction included
	EXPECT_EQ(Push(10, 5, vec2(0.5f, 0)), vec2(4.0f, 0));
}

TEST_F(CharacterSpeedupTest, AddedForceMeetsTheStopper)
{
	// the stopper next to it blocks motion to the right: the added force is filtered away,
	// the vertical part stays
	EXPECT_EQ(Push(14, 3, vec2(1, 2)), vec2(0, 2));
}

TEST_F(CharacterSpeedupTest, SpeedupActsInTheTick)
{
	m_Game.Place(0, TileCentre(4, 5));
	m_Game.Tick();
	// set to 8 to the right in the post-core step, then moved by it
	EXPECT_EQ(m_pChr->m_Core.m_Vel.x, 8.0f);
	EXPECT_GT(m_pChr->m_Core.m_Pos.x, TileCentre(4, 5).x + 7.0f);
}

class CharacterStopperTest : public CharacterFreezeTest
{
};

TEST_F(CharacterStopperTest, OneWayStopperStopsOneDirection)
{
	// moving right onto the stopper that points against it: stopped in front of it
	m_Game.Place(0, TileCentre(22, 5));
	Walk(1);
	m_Game.Tick(100);
	EXPECT_LT(m_pChr->m_Core.m_Pos.x, 26 * 32.0f);
	EXPECT_GT(m_pChr->m_Core.m_Pos.x, 23 * 32.0f);

	// moving left through it: it passes
	m_Game.Place(0, TileCentre(27, 5));
	Walk(-1);
	m_Game.Tick(20);
	EXPECT_LT(m_pChr->m_Core.m_Pos.x, 24 * 32.0f);
}

TEST_F(CharacterStopperTest, FilterOfTheTileCache)
{
	// on the one-way stopper (60, flags 11): motion right is cancelled, motion left kept
	m_Game.Place(0, TileCentre(26, 5));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(3, 1)), vec2(0, 1));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(-3, 1)), vec2(-3, 1));

	// next to a two-way stopper lying along x: motion towards it is blocked from both sides,
	// motion away from it is not
	m_Game.Place(0, TileCentre(31, 5));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(3, 0)), vec2(0, 0));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(-3, 0)), vec2(-3, 0));
	m_Game.Place(0, TileCentre(33, 5));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(-3, 0)), vec2(0, 0));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(3, 0)), vec2(3, 0));
	m_Game.Place(0, TileCentre(34, 5));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->StopperFilter(vec2(-3, 0)), vec2(-3, 0)); // two tiles off: nothing
}


// A switch freeze of 200 seconds at (5, 3).
const char gs_aSwitchFreezeMap[] = R"(
legend switch g 9 1 200
layer game
####################
#..................#
#..................#
#.o................#
####################
end
layer switch
....................
....................
....................
.....g..............
....................
end
)";

using CharacterSwitchFreezeTest = CCharacterFixture;

// Its bursts of stars show no more of them than an ordinary freeze does, so they leave the
// tick's events room for the rest of the tick (here a sound).
TEST_F(CharacterSwitchFreezeTest, LongFreezeShowsAtMostTheOrdinaryStars)
{
	StartRace(gs_aSwitchFreezeMap);
	StepOn(5, 3);
	ASSERT_EQ(m_pChr->m_FreezeTime, 200 * 50);
	m_Game.Place(0, TileCentre(10, 3));
	m_Game.TickGame(); // the burst of the freeze's first second
	m_Game.Game()->CreateSound(m_pChr->m_Pos, SOUND_HAMMER_HIT, -1);
	m_Game.SnapAll();
	EXPECT_EQ(m_Game.Items(0, NETEVENTTYPE_DAMAGEIND).size(), 3u);
	EXPECT_EQ(m_Game.CountSound(0, SOUND_HAMMER_HIT), 1);

	// its last seconds count down as any freeze does
	m_pChr->m_FreezeTime = 2 * 50 + 1;
	std::vector<size_t> vBursts;
	for(int i = 0; i < 60; i++)
	{
		m_Game.Tick();
		if(size_t Stars = m_Game.Items(0, NETEVENTTYPE_DAMAGEIND).size())
			vBursts.push_back(Stars);
	}
	EXPECT_EQ(vBursts, (std::vector<size_t>{2, 1}));
}

} // namespace
