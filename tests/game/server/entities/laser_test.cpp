#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/entities/laser.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
// A closed room of 40 x 14 tiles with a wall column at x = 20 tiles (pixels 640..671).
CMapBuilder WallRoom()
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder);
	for(int y = 1; y < 13; y++)
		Builder.SetGame(20, y, TILE_SOLID);
	return Builder;
}

const float WALL_X = 640;
// The weapon code of a death the game causes.
const int KILLED_BY_GAME = -3;
const vec2 OWNER_POS(400, 200);

class Lasers : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override
	{
		g_Config.m_SvHit = 1;
		g_Config.m_SvOldLaser = 0;
		ASSERT_TRUE(m_Game.Start(WallRoom())) << m_Game.Error();
		m_Game.StillCharacters();
	}
	void TearDown() override
	{
		g_Config.m_SvHit = 1;
		g_Config.m_SvOldLaser = 0;
	}

	CLaser *Fire(vec2 From, vec2 Dir, int Owner, int Type) { return new CLaser(m_Game.World(), From, Dir, m_Game.Game()->Tuning()->m_LaserReach, Owner, Type); }
	// Ticks until every laser is gone (at most Max ticks); the ticks it took.
	int RunOut(int Max = 100)
	{
		for(int i = 0; i < Max; i++)
		{
			if(m_Game.Entities<CLaser>().empty())
				return i;
			m_Game.Tick();
		}
		return -1;
	}
};
} // namespace

TEST_F(Lasers, RifleBouncesOnceAndThenUnfreezesItsOwner)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}}));
	ASSERT_TRUE(m_Game.Character(0)->Freeze());
	Fire(OWNER_POS, vec2(1, 0), 0, CLaser::TYPE_RIFLE);
	// the first segment runs to the wall and leaves the owner alone
	EXPECT_NE(m_Game.Character(0)->m_FreezeTime, 0);
	m_Game.Tick();
	std::vector<CNetObj_Laser> vBeams = m_Game.Beams(0);
	ASSERT_EQ(vBeams.size(), 1u);
	EXPECT_EQ(vBeams[0].m_FromX, (int)OWNER_POS.x);
	EXPECT_NEAR(vBeams[0].m_X, WALL_X - 1, 1); // the last free point before the wall

	// after the bounce delay (150 ms: more than 7.5 ticks) the beam comes back
	EXPECT_GE(RunOut(), 0);
	EXPECT_EQ(m_Game.Character(0)->m_FreezeTime, 0);
}

TEST_F(Lasers, OldLaserNeverTouchesItsOwner)
{
	g_Config.m_SvOldLaser = 1;
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}}));
	ASSERT_TRUE(m_Game.Character(0)->Freeze());
	Fire(OWNER_POS, vec2(1, 0), 0, CLaser::TYPE_RIFLE);
	EXPECT_GE(RunOut(), 0);
	EXPECT_NE(m_Game.Character(0)->m_FreezeTime, 0);
}

TEST_F(Lasers, BounceCountAndCostEndTheBeam)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(100, 100)}}));
	const vec2 Start(400, 300);
	m_Game.Game()->Tuning()->Set("laser_bounce_cost", 100.0f);
	m_Game.Game()->Tuning()->Set("laser_reach", 800.0f);
	// owned by client 0 so that client 0 sees it
	Fire(Start, vec2(1, 0), 0, CLaser::TYPE_RIFLE);
	m_Game.Tick();
	std::vector<CNetObj_Laser> vFirst = m_Game.Beams(0);
	ASSERT_EQ(vFirst.size(), 1u);
	const float FirstLength = vFirst[0].m_X - vFirst[0].m_FromX;
	// the second segment: what is left after the first one and the cost of the bounce
	m_Game.Tick(8);
	std::vector<CNetObj_Laser> vSecond = m_Game.Beams(0);
	ASSERT_EQ(vSecond.size(), 1u);
	const float SecondLength = vSecond[0].m_FromX - vSecond[0].m_X;
	EXPECT_NEAR(SecondLength, 800 - FirstLength - 100, 6);
	// that segment runs out in the air: it was the last
	EXPECT_GE(RunOut(30), 0);
}

// The pull: towards where the segment started (here the shot's start), or with the old rule
// towards the owner.
TEST_F(Lasers, ShotgunPullsTowardsTheSegmentStartOrTheOwner)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}, {1, OWNER_POS + vec2(150, 0)}}));
	const vec2 ShotFrom = OWNER_POS + vec2(0, -60);
	for(int OldLaser = 0; OldLaser <= 1; OldLaser++)
	{
		SCOPED_TRACE(OldLaser ? "sv_old_laser 1" : "sv_old_laser 0");
		g_Config.m_SvOldLaser = OldLaser;
		m_Game.Place(1, OWNER_POS + vec2(150, 0));
		CCharacter *pTarget = m_Game.Character(1);
		Fire(ShotFrom, normalize(pTarget->m_Pos - ShotFrom), 0, CLaser::TYPE_SHOTGUN);
		const vec2 Pull = normalize((OldLaser ? OWNER_POS : ShotFrom) - pTarget->m_Pos) * 10.0f;
		EXPECT_FLOAT_EQ(pTarget->m_Core.m_Vel.x, Pull.x);
		EXPECT_FLOAT_EQ(pTarget->m_Core.m_Vel.y, Pull.y);
		RunOut();
	}
}

// A shot whose owner has no character any more pulls nobody, under either laser rule; the
// beam still ends at the character it reached.
TEST_F(Lasers, ShotgunOfAnOwnerWithoutCharacterDoesNotPull)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}, {1, OWNER_POS + vec2(150, 0)}}));
	m_Game.Player(0)->KillCharacter(KILLED_BY_GAME);
	ASSERT_EQ(m_Game.Character(0), nullptr);
	for(int OldLaser = 0; OldLaser <= 1; OldLaser++)
	{
		SCOPED_TRACE(OldLaser ? "sv_old_laser 1" : "sv_old_laser 0");
		g_Config.m_SvOldLaser = OldLaser;
		m_Game.Place(1, OWNER_POS + vec2(150, 0));
		CLaser *pLaser = Fire(OWNER_POS, vec2(1, 0), 0, CLaser::TYPE_SHOTGUN);
		EXPECT_EQ(m_Game.Character(1)->m_Core.m_Vel, vec2(0, 0));
		// the beam ended at the character: the next step removes it
		m_Game.Tick(9);
		for(CLaser *pLeft : m_Game.Entities<CLaser>())
			EXPECT_NE(pLeft, pLaser);
	}
	// nor does one of a client that never had a player
	m_Game.Place(1, OWNER_POS + vec2(150, 0));
	Fire(OWNER_POS, vec2(1, 0), 9, CLaser::TYPE_SHOTGUN);
	EXPECT_EQ(m_Game.Character(1)->m_Core.m_Vel, vec2(0, 0));
}

TEST_F(Lasers, OthersAreOnlyHitWithSvHitAndInTheOwnersRaceTeam)
{
	struct CCase
	{
		const char *m_pName;
		int m_SvHit;
		int m_TargetTeam;
		bool m_Unfrozen;
	};
	const CCase aCases[] = {
		{"same team", 1, 0, true},
		{"other team", 1, 2, false},
		{"super team", 1, TEAM_SUPER, true},
		{"sv_hit off", 0, 0, false},
	};
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}, {1, OWNER_POS + vec2(150, 0)}}));
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		g_Config.m_SvHit = Case.m_SvHit;
		m_Game.SetRaceTeam(1, Case.m_TargetTeam);
		m_Game.Tick(60); // past the one-second refreeze guard
		CCharacter *pTarget = m_Game.Character(1);
		ASSERT_TRUE(pTarget);
		pTarget->m_Super = false;
		ASSERT_TRUE(pTarget->Freeze());
		Fire(OWNER_POS, vec2(1, 0), 0, CLaser::TYPE_RIFLE);
		EXPECT_EQ(pTarget->m_FreezeTime == 0, Case.m_Unfrozen);
		pTarget->UnFreeze();
		RunOut();
	}
}

TEST_F(Lasers, OnlyTheOwnersRaceTeamSeesTheBeam)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, OWNER_POS}, {1, vec2(300, 100)}, {2, vec2(300, 300)}}));
	m_Game.SetRaceTeam(2, 6);
	CLaser *pLaser = Fire(OWNER_POS + vec2(0, -40), vec2(1, 0), 0, CLaser::TYPE_RIFLE);
	m_Game.Tick();
	EXPECT_EQ(m_Game.Beams(0).size(), 1u);
	EXPECT_EQ(m_Game.Beams(1).size(), 1u);
	EXPECT_EQ(m_Game.Beams(2).size(), 0u);
	EXPECT_EQ(m_Game.Beams(-1).size(), 0u); // no demo viewer has a character

	// an owner that died takes its beam out of sight
	m_Game.Player(0)->KillCharacter(KILLED_BY_GAME);
	m_Game.Tick();
	bool Alive = false;
	for(CLaser *p : m_Game.Entities<CLaser>())
		Alive = Alive || p == pLaser;
	EXPECT_TRUE(Alive);
	EXPECT_EQ(m_Game.Beams(1).size(), 0u);
}
