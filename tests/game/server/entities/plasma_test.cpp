/*
 * Fires plasma shots in a closed room and checks their speed, life span, hits, explosions and
 * visibility. Shots are made directly in the world with a direction, a freeze and an explosion
 * flag and a race team, and then the world is ticked. Characters that serve as targets or viewers
 * are put back to their places before each tick, so that the result depends on the shot alone.
 * Explosions are events of a single tick and are therefore added up tick by tick. The last test
 * uses up the snapshot ids to show that entities without one still run but are not sent.
 */
#include <game/server/entities/character.h>
#include <game/server/entities/pickup.h>
#include <game/server/entities/plasma.h>
#include <game/server/entities/projectile.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
const vec2 START(200, 200);

class Plasma : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override
	{
		CMapBuilder Builder(60, 20);
		CGameStepper::BuildRoom(Builder);
		ASSERT_TRUE(m_Game.Start(Builder)) << m_Game.Error();
		m_Game.StillCharacters();
	}
	CPlasma *Shot(vec2 Pos, vec2 Dir, bool Freeze, bool Explosive, int Team) { return new CPlasma(m_Game.World(), Pos, Dir, Freeze, Explosive, Team); }
	// Placing comes before the tick, so a character is at most one tick of movement away from its
	// place when the shot looks for it. Use it with one tick at a time where the events of each
	// tick matter.
	void KeepPlaced(const std::vector<std::pair<int, vec2>> &vPlaces, int Ticks)
	{
		for(int i = 0; i < Ticks; i++)
		{
			for(const auto &Place : vPlaces)
				m_Game.Place(Place.first, Place.second);
			m_Game.Tick();
		}
	}
};
} // namespace

TEST_F(Plasma, StartsAtOneUnitATickAndSpeedsUpByATenth)
{
	CPlasma *pShot = Shot(START, vec2(1, 0), true, false, 0);
	float Expected = START.x;
	float Speed = 1.0f;
	for(int i = 0; i < 20; i++)
	{
		m_Game.Tick();
		// The shot moves first and speeds up afterwards: the first ticks add 1, 1.1 and 1.21,
		// which makes about 57.3 units after 20 ticks.
		Expected += Speed;
		Speed *= 1.1f;
		EXPECT_FLOAT_EQ(pShot->m_Pos.x, Expected) << "tick " << i;
	}
}

TEST_F(Plasma, LivesSeventyFiveTicks)
{
	// A zero direction stays zero when multiplied, so the shot cannot reach a wall and only its
	// age can end it: it is there after 75 ticks and gone after the 76th.
	CPlasma *pShot = Shot(START, vec2(0, 0), true, false, 0);
	m_Game.Tick(75);
	EXPECT_TRUE(m_Game.Exists(pShot));
	m_Game.Tick();
	EXPECT_FALSE(m_Game.Exists(pShot));
}

TEST_F(Plasma, PassesOtherTeamsAndFreezesTheFirstOfItsOwn)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, START + vec2(40, 0)}, {1, START + vec2(80, 0)}, {2, START + vec2(120, 0)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	m_Game.SetRaceTeam(0, 2);
	m_Game.SetRaceTeam(1, TEAM_SUPER);
	CPlasma *pShot = Shot(START, vec2(1, 0), true, false, 0);
	// 40 ticks are fewer than the life span and carry a shot about 443 units, well short of the
	// right wall. Its removal can thus only come from a hit, and 120 units are covered in 27
	// ticks.
	KeepPlaced(vPlaces, 40);
	EXPECT_FALSE(m_Game.Exists(pShot));
	EXPECT_EQ(m_Game.Character(0)->m_FreezeTime, 0);
	EXPECT_EQ(m_Game.Character(1)->m_FreezeTime, 0);
	EXPECT_NE(m_Game.Character(2)->m_FreezeTime, 0);
}

TEST_F(Plasma, NonFreezingShotUnfreezes)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, START + vec2(60, 0)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	ASSERT_TRUE(m_Game.Character(0)->Freeze());
	Shot(START, vec2(1, 0), false, false, 0);
	// 20 ticks bring the shot about 57 units, just short of the character's centre at 60, so the
	// hit comes from touching it and not from reaching its middle.
	KeepPlaced(vPlaces, 20);
	EXPECT_EQ(m_Game.Character(0)->m_FreezeTime, 0);
}

TEST_F(Plasma, ExplodesAtCharactersAndWallsForItsTeam)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, START + vec2(60, 0)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	Shot(START, vec2(1, 0), true, true, 0);
	int Explosions = 0;
	for(int i = 0; i < 20; i++)
	{
		// One tick per round, as the snapshot holds the explosions of the last tick only. The sum
		// of 1 shows that the shot goes off once and not again on later ticks.
		KeepPlaced(vPlaces, 1);
		Explosions += (int)m_Game.Items(0, NETEVENTTYPE_EXPLOSION).size();
	}
	EXPECT_EQ(Explosions, 1);
	EXPECT_NE(m_Game.Character(0)->m_FreezeTime, 0);

	// towards a wall with nobody in the way
	Shot(vec2(100, 200), vec2(-1, 0), true, true, 0);
	Explosions = 0;
	// The wall ends at x = 32, 68 units from the start, which takes 22 ticks. The character stands
	// to the right of the start and is never in the way.
	for(int i = 0; i < 40; i++)
	{
		KeepPlaced(vPlaces, 1);
		Explosions += (int)m_Game.Items(0, NETEVENTTYPE_EXPLOSION).size();
	}
	EXPECT_EQ(Explosions, 1);
	EXPECT_TRUE(m_Game.Entities<CPlasma>().empty());
}

TEST_F(Plasma, HitRightInFrontOfAWallExplodesTwice)
{
	// the character stands against the left wall (x 0..31): the shot reaches it and sees the
	// wall ahead in the same tick
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, vec2(47, 200)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	Shot(vec2(60, 200), vec2(-20, 0), true, true, 0);
	// The first tick takes the shot from 60 to 40, onto the character at 47. The next step of 22
	// would end at 18, inside the wall, so both causes for an explosion hold in this one tick.
	KeepPlaced(vPlaces, 1);
	EXPECT_EQ(m_Game.Items(-1, NETEVENTTYPE_EXPLOSION).size(), 2u);
	EXPECT_TRUE(m_Game.Entities<CPlasma>().empty());
}

TEST_F(Plasma, SeenByItsTeamAndByModClientsShowingOthers)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, vec2(300, 500)}, {1, vec2(350, 500)}, {2, vec2(400, 500)}, {3, vec2(450, 500)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	m_Game.SetRaceTeam(1, 4);
	// Clients 1 and 2 share team 4 and differ only in the two settings below, so those alone
	// explain why client 2 sees the shot of another team.
	m_Game.SetRaceTeam(2, 4);
	m_Game.Player(2)->m_IsUsingVortrunClient = true;
	m_Game.Player(2)->m_ShowOthers = true;
	m_Game.Player(3)->SetTeam(CPlayer::TEAM_SPECTATORS);
	Shot(START, vec2(0, 0), true, false, 0);
	KeepPlaced(vPlaces, 1);
	EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_LASER).size(), 1u);
	EXPECT_EQ(m_Game.Items(1, NETOBJTYPE_LASER).size(), 0u);
	EXPECT_EQ(m_Game.Items(2, NETOBJTYPE_LASER).size(), 1u);
	EXPECT_EQ(m_Game.Items(3, NETOBJTYPE_LASER).size(), 0u);
	const CNetObj_Laser *pDot = m_Game.Items(0, NETOBJTYPE_LASER)[0]->As<CNetObj_Laser>();
	EXPECT_EQ(pDot->m_X, pDot->m_FromX);
	EXPECT_EQ(pDot->m_Y, pDot->m_FromY);
}

// A busy map of turrets can take every snapshot id (freed ones are held back for seconds):
// shots and devices made then have none and are left out of the snapshots, the game runs on.
TEST_F(Plasma, ShotsAndDevicesWithoutASnapshotIdAreLeftOut)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, vec2(300, 500)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	// Has to be made before the ids run out: it is the one pickup with an id and must still be
	// sent at the end.
	CPickup *pSeen = new CPickup(m_Game.World(), CPickup::TYPE_FREEZE);
	pSeen->m_Pos = vec2(600, 500);
	// shots out of the viewer's sight, until the ids run out
	std::vector<CPlasma *> vShots;
	// The check for an empty list comes first because back() needs an element. The assertion in
	// the loop bounds it, so that the test fails instead of running on if the ids never run out.
	while(vShots.empty() || vShots.back()->ID() >= 0)
	{
		ASSERT_LT(vShots.size(), 20000u);
		vShots.push_back(Shot(vec2(1800, 100), vec2(0, 0), true, false, 0));
	}
	// Close to the viewer, unlike the shots above, so only the lack of an id can keep it out of
	// the snapshot.
	Shot(vec2(300, 400), vec2(0, 0), true, false, 0);
	CPickup *pPickup = new CPickup(m_Game.World(), CPickup::TYPE_FREEZE);
	pPickup->m_Pos = vec2(500, 500);
	CProjectile *pShot = new CProjectile(m_Game.World(), WEAPON_GUN, -1, vec2(300, 300), vec2(1, 0), 10, false, false, 0.0f, -1, WEAPON_GUN);
	EXPECT_LT(pPickup->ID(), 0);
	EXPECT_LT(pShot->ID(), 0);
	// Two ticks are far fewer than the life span of the shots, so none of them gives its id back
	// before the check.
	KeepPlaced(vPlaces, 2);
	EXPECT_TRUE(m_Game.Items(0, NETOBJTYPE_LASER).empty());
	EXPECT_TRUE(m_Game.Items(0, NETOBJTYPE_PROJECTILE).empty());
	ASSERT_EQ(m_Game.Items(0, NETOBJTYPE_PICKUP).size(), 1u);
	EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PICKUP)[0]->m_ID, pSeen->ID());
}
