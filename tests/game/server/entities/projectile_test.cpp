/*
 * Drives projectiles through small test rooms and checks their flight, bouncing, hits, freezing,
 * visibility per client and removal. The fixture tests start the game first, then put shots
 * straight into its world and advance it tick by tick. What happened is read back from the
 * entities themselves, from the network form a shot fills in, or from the items in a client's
 * snapshot. The hit setting is a global shared by the tests, so it is set before a game starts and
 * put back afterwards.
 */
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/entities/projectile.h>
#include <game/server/gamecontext.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
// A closed room of 40 x 14 tiles; with a switch layer, switch number 1 exists (every state
// starts on). The floor's top edge is at y = 416.
CMapBuilder Room(bool Switch)
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder, Switch ? 1 : 0);
	return Builder;
}

// The room has 14 rows of 32 units, so row 13 is the floor and begins at 13 * 32 = 416.
const float FLOOR_Y = 13 * 32;

class Projectiles : public testing::Test
{
protected:
	CGameStepper m_Game;

	// Has to run before Shot(), which needs the world. A failed ASSERT in here only returns from
	// this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the test as well.
	void Start(bool Switch = false)
	{
		g_Config.m_SvHit = 1;
		ASSERT_TRUE(m_Game.Start(Room(Switch))) << m_Game.Error();
		m_Game.StillCharacters();
	}
	void TearDown() override { g_Config.m_SvHit = 1; }

	// Type is passed twice, as the projectile's type and again as its weapon, so a test cannot
	// make the two differ here. An Owner of -1 means that no client fired the shot.
	CProjectile *Shot(int Type, int Owner, vec2 Pos, vec2 Dir, int Span, bool Freeze, bool Explosive, int Sound, int Layer = 0, int Number = 0)
	{
		return new CProjectile(m_Game.World(), Type, Owner, Pos, Dir, Span, Freeze, Explosive, 0.0f, Sound, Type, Layer, Number);
	}
	static CNetObj_Projectile Info(CProjectile *pShot)
	{
		CNetObj_Projectile Obj;
		pShot->FillInfo(&Obj);
		return Obj;
	}
};
} // namespace

TEST_F(Projectiles, FlightFollowsTheTuningOfItsType)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	CProjectile *pGrenade = Shot(WEAPON_GRENADE, -1, vec2(100, 100), vec2(1, 0), 50, false, true, -1);
	const float Speed = m_Game.Game()->Tuning()->m_GrenadeSpeed;
	// The tuning value is stored 10000 times too large for the formula. The drop grows with the
	// square of the distance flown, which is why 0.1 * Speed appears twice in the expected y
	// below.
	const float Curvature = m_Game.Game()->Tuning()->m_GrenadeCurvature / 10000.0f;
	const vec2 At = pGrenade->GetPos(0.1f);
	EXPECT_FLOAT_EQ(At.x, 100 + 0.1f * Speed);
	EXPECT_FLOAT_EQ(At.y, 100 + Curvature * (0.1f * Speed) * (0.1f * Speed));
	// other types stand still
	CProjectile *pOdd = Shot(WEAPON_RIFLE, -1, vec2(100, 100), vec2(1, 0), 50, false, false, -1);
	EXPECT_EQ(pOdd->GetPos(1.0f), vec2(100, 100));
}

TEST_F(Projectiles, GrenadeExplodesAtTheWallAndIsRemoved)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(600, 150)}}));
	// The shot starts 116 units above the floor and straight over it, so the explosion must keep x
	// at 300 and lie within one unit of the floor's edge.
	CProjectile *pGrenade = Shot(WEAPON_GRENADE, 0, vec2(300, 300), vec2(0, 1), 100, false, true, SOUND_GRENADE_EXPLODE);
	bool Exploded = false;
	for(int i = 0; i < 30 && !Exploded; i++)
	{
		m_Game.Tick();
		std::vector<const CGameStepper::CSnapItem *> vBooms = m_Game.Items(0, NETEVENTTYPE_EXPLOSION);
		if(vBooms.empty())
			continue;
		Exploded = true;
		const CNetEvent_Explosion *pBoom = vBooms[0]->As<CNetEvent_Explosion>();
		EXPECT_EQ(pBoom->m_X, 300);
		EXPECT_NEAR(pBoom->m_Y, FLOOR_Y, 1.0);
		EXPECT_EQ(m_Game.CountSound(0, SOUND_GRENADE_EXPLODE), 1);
		EXPECT_FALSE(m_Game.Exists(pGrenade));
	}
	EXPECT_TRUE(Exploded);
}

TEST_F(Projectiles, TurretShotBouncesOffTheFloorWithItsStartRenewed)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	CProjectile *pShot = Shot(WEAPON_SHOTGUN, -1, vec2(300, 300), vec2(0, 1), CProjectile::LIFESPAN_ENDLESS, true, false, -1);
	pShot->SetBouncing(CProjectile::BOUNCE_FLIP_Y);
	// A bounce restarts the flight with a new start tick, so a change of this value is how the
	// loop below notices it.
	const int Started = Info(pShot).m_StartTick;
	int Bounced = -1;
	for(int i = 0; i < 60 && Bounced < 0; i++)
	{
		m_Game.Tick();
		if(Info(pShot).m_StartTick != Started)
			Bounced = m_Game.CurrentTick();
	}
	ASSERT_GE(Bounced, 0);
	EXPECT_EQ(Info(pShot).m_StartTick, Bounced);
	// The direction travels as integers scaled by 100: (0, 1) flipped to (0, -1) arrives as -100.
	EXPECT_EQ(Info(pShot).m_VelY, -100);
	EXPECT_EQ(Info(pShot).m_VelX, 0);
	// restarted 4 units back from the last free point, plus one step of the new direction
	EXPECT_LT(Info(pShot).m_Y, FLOOR_Y);
	EXPECT_GT(Info(pShot).m_Y, FLOOR_Y - 8);
	m_Game.Tick(5);
	EXPECT_TRUE(m_Game.Exists(pShot));
	// GetPos takes seconds since the start of the current flight, so ticks are divided by 50. Five
	// ticks after the bounce this is 0.1.
	EXPECT_LT(pShot->GetPos((m_Game.CurrentTick() - Bounced) / 50.0f).y, FLOOR_Y - 20);
}

TEST_F(Projectiles, GunBulletByRaceTeamAndSetting)
{
	struct CCase
	{
		const char *m_pName;
		int m_SvHit;
		int m_TargetTeam;
		bool m_Stopped;
	};
	const CCase aCases[] = {
		{"same team", 1, 1, true},
		{"other team passes through", 1, 2, false},
		{"super team is hit", 1, TEAM_SUPER, true},
		{"sv_hit off flies through", 0, 1, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// A game of its own for each case, so no shot, character or team is left over from the one
		// before.
		CGameStepper Game;
		g_Config.m_SvHit = 1;
		ASSERT_TRUE(Game.Start(Room(false))) << Game.Error();
		Game.StillCharacters();
		ASSERT_TRUE(Game.SpawnAt({{0, vec2(100, 200)}, {1, vec2(400, 200)}}));
		Game.SetRaceTeam(0, 1);
		Game.SetRaceTeam(1, Case.m_TargetTeam);
		g_Config.m_SvHit = Case.m_SvHit;
		CProjectile *pShot = new CProjectile(Game.World(), WEAPON_GUN, 0, vec2(130, 200), vec2(1, 0), 100, false, false, 0.0f, -1, WEAPON_GUN);
		// 1400 units a second: the target is reached within 12 ticks, the wall within 40
		int Removed = -1;
		// At 28 units a tick the target, 270 units away, is reached in the 10th tick. After 20
		// ticks a shot that passed it has flown 560 units, well short of the wall 1118 units away,
		// so a removal can only come from the target.
		for(int i = 0; i < 20 && Removed < 0; i++)
		{
			Game.Tick();
			if(Game.Entities<CProjectile>().empty())
				Removed = i;
		}
		EXPECT_EQ(Removed >= 0, Case.m_Stopped);
		if(Case.m_Stopped)
		{
			EXPECT_EQ(Game.Items(-1, NETEVENTTYPE_DAMAGEIND).size(), 10u); // the gun's hit indicators
		}
		else
		{
			ASSERT_EQ(Game.Entities<CProjectile>().size(), 1u);
			EXPECT_EQ(Game.Entities<CProjectile>()[0], pShot);
		}
	}
	g_Config.m_SvHit = 1;
}

TEST_F(Projectiles, EndlessFreezingShotFreezesAndFliesOnUnlessItsSwitchIsOff)
{
	ASSERT_NO_FATAL_FAILURE(Start(true));
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 200)}, {1, vec2(600, 200)}}));
	m_Game.SetRaceTeam(1, 3);
	CCollision *pCollision = m_Game.Game()->Collision();
	// One more than the highest switch number, as index 0 counts too.
	ASSERT_EQ(pCollision->NumSwitchers(), 2);
	// The state is kept per race team: off for team 3 alone, so client 0 still meets the same
	// switch turned on.
	pCollision->m_pSwitchers[1].m_aStatus[3] = false;

	// two switch-layer turret shots falling on the two characters
	CProjectile *pOn = Shot(WEAPON_SHOTGUN, -1, vec2(300, 60), vec2(0, 1), CProjectile::LIFESPAN_ENDLESS, true, false, -1, 4, 1);
	CProjectile *pOff = Shot(WEAPON_SHOTGUN, -1, vec2(600, 60), vec2(0, 1), CProjectile::LIFESPAN_ENDLESS, true, false, -1, 4, 1);
	pOn->SetBouncing(CProjectile::BOUNCE_FLIP_Y);
	pOff->SetBouncing(CProjectile::BOUNCE_FLIP_Y);

	int HiddenTicks = 0;
	for(int i = 0; i < 30; i++)
	{
		m_Game.Tick();
		// Both characters are put back after every tick, so they stay in the path of the shots.
		m_Game.Place(0, vec2(300, 200));
		m_Game.Place(1, vec2(600, 200));
		// client 1 (team 3, switch off) sees the shot blink: missing every 20th tick of a second
		std::vector<const CGameStepper::CSnapItem *> vSeen = m_Game.Items(1, NETOBJTYPE_PROJECTILE);
		// True at ticks 0, 20 and 40 of a second. These are at most 20 apart, so 30 ticks in a row
		// must contain one. Both shots carry switch 1 and therefore vanish together.
		const bool Missing = (m_Game.CurrentTick() % 50) % 20 == 0;
		HiddenTicks += Missing;
		EXPECT_EQ(vSeen.size(), Missing ? 0u : 2u) << "tick " << m_Game.CurrentTick();
		EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PROJECTILE).size(), 2u);
	}
	EXPECT_GT(HiddenTicks, 0);
	EXPECT_NE(m_Game.Character(0)->m_FreezeTime, 0);
	EXPECT_EQ(m_Game.Character(1)->m_FreezeTime, 0);
	// Freezing a character does not use up the endless shot.
	EXPECT_EQ(m_Game.Entities<CProjectile>().size(), 2u);
}

TEST_F(Projectiles, OwnedShotsAreHiddenFromOtherRaceTeams)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(100, 100)}, {1, vec2(200, 100)}}));
	m_Game.SetRaceTeam(1, 4);
	Shot(WEAPON_GUN, 0, vec2(300, 300), vec2(1, 0), 100, false, false, -1);
	m_Game.Tick();
	EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PROJECTILE).size(), 1u);
	EXPECT_EQ(m_Game.Items(1, NETOBJTYPE_PROJECTILE).size(), 0u);
	EXPECT_EQ(m_Game.Items(-1, NETOBJTYPE_PROJECTILE).size(), 1u);
}

TEST_F(Projectiles, LifeSpanOutsideTheMapAndWorldReset)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	CProjectile *pShort = Shot(WEAPON_GRENADE, -1, vec2(300, 100), vec2(0, -1), 2, false, false, -1);
	// 8000 / 32 = 250 tiles beyond the corner.
	CProjectile *pFar = Shot(WEAPON_GUN, -1, vec2(-8000, -8000), vec2(-1, 0), 100, false, false, -1);
	CProjectile *pEndless = Shot(WEAPON_SHOTGUN, -1, vec2(300, 300), vec2(1, 0), CProjectile::LIFESPAN_ENDLESS, true, false, -1);
	pEndless->SetBouncing(CProjectile::BOUNCE_FLIP_X);
	// Neither its life span of 500 ticks nor a wall can end this one within the few ticks here, so
	// its removal below is due to the reset.
	CProjectile *pLong = Shot(WEAPON_GUN, -1, vec2(200, 200), vec2(1, 0), 500, false, false, -1);
	m_Game.Tick();
	EXPECT_FALSE(m_Game.Exists(pFar)); // more than 200 tiles out
	EXPECT_TRUE(m_Game.Exists(pShort));
	m_Game.Tick(2);
	EXPECT_FALSE(m_Game.Exists(pShort));

	// a world reset removes shots but the endless turret shots
	EXPECT_TRUE(m_Game.Exists(pLong));
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	std::vector<CProjectile *> vLeft = m_Game.Entities<CProjectile>();
	ASSERT_EQ(vLeft.size(), 1u);
	EXPECT_EQ(vLeft[0], pEndless);
}

namespace
{
// A room whose floor has a hole at x 10, and over it a turret shot of the map flying down
// (an endless freezing shot, entity 34 with flags 0).
CMapBuilder PitRoom()
{
	CMapBuilder Builder(20, 12);
	CGameStepper::BuildRoom(Builder);
	// Must come after BuildRoom, as it replaces a tile of the floor that BuildRoom laid in the
	// bottom row.
	Builder.SetGame(10, 11, TILE_AIR);
	Builder.SetGame(10, 2, ENTITY_OFFSET + 34, ROTATION_0);
	return Builder;
}
} // namespace

// Nothing outside the game layer turns a shot back: an endless one falling through the pit is
// removed in the tick it gets there, like any other shot.
TEST(ProjectilesOutside, EndlessShotFallingOutOfTheMapIsGoneInTheTickItLeaves)
{
	CGameStepper Game;
	ASSERT_TRUE(Game.Start(PitRoom())) << Game.Error();
	std::vector<CProjectile *> vShots = Game.Entities<CProjectile>();
	ASSERT_EQ(vShots.size(), 1u);
	CProjectile *pShot = vShots[0];

	bool Gone = false;
	for(int i = 0; i < 5000 && !Gone; i++)
	{
		CNetObj_Projectile Obj;
		pShot->FillInfo(&Obj);
		const int NextTick = Game.CurrentTick() + 1;
		const vec2 Next = pShot->GetPos((NextTick - Obj.m_StartTick) / 50.0f);
		// Worked out before the tick, because the shot may be gone after it and can no longer be
		// asked.
		const bool Leaves = pShot->GameLayerClipped(Next);
		Game.Tick();
		Gone = !Game.Exists(pShot);
		// Compared in both directions: a shot removed too early fails as well as one kept too
		// long. Failing here also ends the loop.
		ASSERT_EQ(Gone, Leaves) << "at y " << Next.y;
	}
	EXPECT_TRUE(Gone);
}
