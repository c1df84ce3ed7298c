#include <game/server/entities/character.h>
#include <game/server/entities/device_rules.h>
#include <game/server/entities/gun.h>
#include <game/server/entities/plasma.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
const vec2 GUN_POS(600, 200);

// A room of 60 x 20 tiles with switch number 1 and a solid pillar at x = 25 tiles, rows 2..8.
CMapBuilder GunRoom()
{
	CMapBuilder Builder(60, 20);
	CGameStepper::BuildRoom(Builder, 1);
	for(int y = 2; y <= 8; y++)
		Builder.SetGame(25, y, TILE_SOLID);
	return Builder;
}

class Guns : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override
	{
		ASSERT_TRUE(m_Game.Start(GunRoom())) << m_Game.Error();
		m_Game.StillCharacters();
	}
	// Runs to just after the next step of the turrets (ticks that are multiples of 7), with
	// the clients kept at their places.
	void NextStep(const std::vector<std::pair<int, vec2>> &vPlaces)
	{
		do
			NextTick(vPlaces);
		while(m_Game.CurrentTick() % 7 != 0);
	}
	void NextTick(const std::vector<std::pair<int, vec2>> &vPlaces)
	{
		for(const auto &Place : vPlaces)
			m_Game.Place(Place.first, Place.second);
		m_Game.Tick();
	}
	// The plasma shots fired in the last step: made at the gun, not yet moved far.
	std::vector<CPlasma *> FreshShots()
	{
		std::vector<CPlasma *> vFresh;
		for(CPlasma *pShot : m_Game.Entities<CPlasma>())
			if(distance(pShot->m_Pos, GUN_POS) < 2.0f)
				vFresh.push_back(pShot);
		return vFresh;
	}
};
} // namespace

TEST_F(Guns, FireOneShotPerRaceTeamAtItsNearestVisibleCharacter)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {
		{0, GUN_POS + vec2(-200, 0)}, // team 0, nearest of its team
		{1, GUN_POS + vec2(-300, 0)}, // team 0, farther
		{2, GUN_POS + vec2(0, 250)}, // team 2
		{3, GUN_POS + vec2(0, 100)}, // super team: never shot at
		{4, GUN_POS + vec2(300, 0)}, // team 4, behind the pillar
		{5, GUN_POS + vec2(900, 300)}, // team 6, out of range
	};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	m_Game.SetRaceTeam(2, 2);
	m_Game.SetRaceTeam(3, TEAM_SUPER);
	m_Game.SetRaceTeam(4, 4);
	m_Game.SetRaceTeam(5, 6);
	new CGun(m_Game.World(), GUN_POS, true, false);
	NextStep(vPlaces);
	const int StepTick = m_Game.CurrentTick();
	ASSERT_EQ(FreshShots().size(), 2u);

	// one tick later each shot has made its first move, of one unit towards its target
	NextTick(vPlaces);
	std::vector<CPlasma *> vShots = FreshShots();
	ASSERT_EQ(vShots.size(), 2u);
	std::vector<vec2> vDirs;
	for(CPlasma *pShot : vShots)
		vDirs.push_back(pShot->m_Pos - GUN_POS);
	bool Left = false, Down = false;
	for(vec2 Dir : vDirs)
	{
		Left = Left || (Dir.x < -0.9f && Dir.x > -1.1f);
		Down = Down || (Dir.y > 0.9f && Dir.y < 1.1f);
	}
	EXPECT_TRUE(Left);
	EXPECT_TRUE(Down);

	// the gun shows as a dot with its step tick
	bool GunSeen = false;
	for(const CNetObj_Laser &Beam : m_Game.Beams(0))
		GunSeen = GunSeen || (Beam.m_X == (int)GUN_POS.x && Beam.m_Y == (int)GUN_POS.y && Beam.m_FromX == Beam.m_X && Beam.m_StartTick == StepTick);
	EXPECT_TRUE(GunSeen);
}

TEST_F(Guns, SwitchLayerGunSkipsTeamsWithTheSwitchOffAndBlinksForThem)
{
	const std::vector<std::pair<int, vec2>> vPlaces = {{0, GUN_POS + vec2(-200, 0)}, {1, GUN_POS + vec2(0, 200)}};
	ASSERT_TRUE(m_Game.SpawnAt(vPlaces));
	m_Game.SetRaceTeam(1, 3);
	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[3] = false;
	CGun *pGun = new CGun(m_Game.World(), GUN_POS, true, false, ENTITYLAYER_SWITCH, 1);
	NextStep(vPlaces);
	EXPECT_EQ(FreshShots().size(), 1u);

	int Missing = 0;
	for(int i = 0; i < 50; i++)
	{
		m_Game.Tick();
		const bool Blink = (m_Game.CurrentTick() % 50) % 11 == 0;
		int Seen = 0;
		for(const CGameStepper::CSnapItem *pItem : m_Game.Items(1, NETOBJTYPE_LASER))
			Seen += pItem->m_ID == pGun->ID();
		EXPECT_EQ(Seen, Blink ? 0 : 1);
		Missing += Blink;
	}
	EXPECT_GT(Missing, 0);
}

// Turrets belong to the map: a world reset (a round start) keeps them; their shots go.
TEST_F(Guns, StayAfterAResetWithoutTheirShots)
{
	CGun *pGun = new CGun(m_Game.World(), GUN_POS, false, true);
	new CPlasma(m_Game.World(), GUN_POS, vec2(1, 0), false, true, 0);
	m_Game.Tick();
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	EXPECT_EQ(m_Game.Entities<CGun>(), (std::vector<CGun *>{pGun}));
	EXPECT_TRUE(m_Game.Entities<CPlasma>().empty());
}
