#include <game/server/entities/character.h>
#include <game/server/entities/device_rules.h>
#include <game/server/entities/dragger.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
const vec2 DRAGGER_POS(300, 200);
// The weapon code of a death the game causes.
const int KILLED_BY_GAME = -3;

// A room of 60 x 20 tiles with switch number 1, a solid pillar at x = 15 tiles and a no-laser
// pillar at x = 25 tiles, rows 2..8.
CMapBuilder DraggerRoom()
{
	CMapBuilder Builder(60, 20);
	CGameStepper::BuildRoom(Builder, 1);
	for(int y = 2; y <= 8; y++)
	{
		Builder.SetGame(15, y, TILE_SOLID);
		Builder.SetGame(25, y, TILE_NOLASER);
	}
	return Builder;
}

class Draggers : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override
	{
		ASSERT_TRUE(m_Game.Start(DraggerRoom())) << m_Game.Error();
		// client 1 (team 0 too) waits out of every dragger's reach until a test needs it
		ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(100, 500)}, {1, vec2(1700, 500)}}));
		m_Game.StillCharacters();
	}

	void Draggers16(vec2 Pos, float Strength = 1.0f, bool NW = false, int Layer = ENTITYLAYER_GAME, int Number = 0)
	{
		CDraggerTeam Team(m_Game.World(), Pos, Strength, NW, Layer, Number);
	}
	// Runs to just after the next step of the draggers (ticks that are multiples of 7).
	void NextStep()
	{
		do
			m_Game.Tick();
		while(m_Game.CurrentTick() % 7 != 0);
	}
	// The beams of the client's last snapshot that start at a character (held targets).
	int HeldBeams(int ClientID, vec2 DraggerPos)
	{
		int Held = 0;
		for(const CNetObj_Laser &Beam : m_Game.Beams(ClientID))
			if(Beam.m_X == (int)DraggerPos.x && Beam.m_Y == (int)DraggerPos.y && (Beam.m_FromX != Beam.m_X || Beam.m_FromY != Beam.m_Y))
				Held++;
		return Held;
	}
	// Brings a dead client back at once (at the spawn point).
	bool Respawn(int ClientID)
	{
		m_Game.Player(ClientID)->m_RespawnTick = 0;
		m_Game.Player(ClientID)->Respawn();
		for(int i = 0; i < 5 && !m_Game.Character(ClientID); i++)
			m_Game.Tick();
		return m_Game.Character(ClientID) != nullptr;
	}
	// Keeps the client at Pos at rest and returns the velocity one tick gave it.
	vec2 PullOverOneTick(int ClientID, vec2 Pos)
	{
		m_Game.Place(ClientID, Pos);
		m_Game.Tick();
		vec2 Vel = m_Game.Character(ClientID)->m_Core.m_Vel;
		m_Game.Place(ClientID, Pos);
		return Vel;
	}
};
} // namespace

TEST_F(Draggers, OnlyTheDraggerOfTheCharactersTeamPulls)
{
	m_Game.SetRaceTeam(0, 3);
	Draggers16(DRAGGER_POS);
	ASSERT_EQ(m_Game.Entities<CDragger>().size(), 16u);
	const vec2 Pos = DRAGGER_POS + vec2(0, 200);
	m_Game.Place(0, Pos);
	NextStep();
	const vec2 Vel = PullOverOneTick(0, Pos);
	// one dragger of strength 1 pulls it towards itself
	EXPECT_NEAR(Vel.x, 0.0f, 0.01f);
	EXPECT_NEAR(Vel.y, -1.0f, 0.01f);
	EXPECT_EQ(HeldBeams(0, DRAGGER_POS), 1);
}

TEST_F(Draggers, StrengthDistanceAndSight)
{
	struct CCase
	{
		const char *m_pName;
		vec2 m_Pos;
		bool m_NW;
		bool m_Pulled;
	};
	const CCase aCases[] = {
		{"in reach", DRAGGER_POS + vec2(0, 300), false, true},
		{"too close to pull", DRAGGER_POS + vec2(20, 0), false, false},
		{"beyond 700", DRAGGER_POS + vec2(720, 200), false, false},
		{"behind the solid pillar", DRAGGER_POS + vec2(300, 0), false, false},
		{"through walls, behind the solid pillar", DRAGGER_POS + vec2(300, 0), true, true},
		{"through walls, behind the no-laser pillar", DRAGGER_POS + vec2(600, 0), true, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		for(CDragger *pDragger : m_Game.Entities<CDragger>())
			m_Game.World()->DestroyEntity(pDragger);
		m_Game.Tick();
		Draggers16(DRAGGER_POS, 2.0f, Case.m_NW);
		m_Game.Place(0, Case.m_Pos);
		NextStep();
		const vec2 Vel = PullOverOneTick(0, Case.m_Pos);
		EXPECT_EQ(length(Vel) > 0.0f, Case.m_Pulled);
		if(Case.m_Pulled)
		{
			// strength 2, less the air friction of the character's tick along x
			EXPECT_GT(length(Vel), 1.85f);
			EXPECT_LE(length(Vel), 2.0f);
		}
	}
}

TEST_F(Draggers, DropTargetsThatMoveOutOfReachOrSight)
{
	Draggers16(DRAGGER_POS);
	m_Game.Place(0, DRAGGER_POS + vec2(200, 200));
	NextStep();
	EXPECT_GT(length(PullOverOneTick(0, DRAGGER_POS + vec2(200, 200))), 0.0f);
	// behind the pillar between two steps: dropped at once, not caught again there
	EXPECT_EQ(length(PullOverOneTick(0, DRAGGER_POS + vec2(300, 0))), 0.0f);
	EXPECT_EQ(HeldBeams(0, DRAGGER_POS), 0);
	// a held target is kept when a nearer one comes (client 1, same team)
	m_Game.Place(0, DRAGGER_POS + vec2(0, 200));
	NextStep();
	EXPECT_GT(length(PullOverOneTick(0, DRAGGER_POS + vec2(0, 200))), 0.0f);
	m_Game.Place(1, DRAGGER_POS + vec2(0, 100));
	NextStep();
	EXPECT_GT(length(PullOverOneTick(0, DRAGGER_POS + vec2(0, 200))), 0.0f);
	EXPECT_EQ(length(m_Game.Character(1)->m_Core.m_Vel), 0.0f);
}

TEST_F(Draggers, DropADeadTargetAndNeverHoldItsNextCharacter)
{
	Draggers16(DRAGGER_POS);
	const vec2 Pos = DRAGGER_POS + vec2(0, 200);
	m_Game.Place(0, Pos);
	NextStep();
	ASSERT_GT(length(PullOverOneTick(0, Pos)), 0.0f);

	// dies between two steps: the hold ends with it
	m_Game.Player(0)->KillCharacter(KILLED_BY_GAME);
	m_Game.Tick();
	EXPECT_EQ(HeldBeams(-1, DRAGGER_POS), 0);
	ASSERT_TRUE(Respawn(0));
	m_Game.Place(0, Pos);
	NextStep();
	ASSERT_GT(length(PullOverOneTick(0, Pos)), 0.0f);

	// The client dies and comes back within one tick in which the world does not run: the
	// hold on the old character does not pass to the new one.
	while(m_Game.CurrentTick() % 7 >= 5)
		m_Game.Tick();
	m_Game.World()->m_Paused = true;
	m_Game.Player(0)->KillCharacter(KILLED_BY_GAME);
	m_Game.Player(0)->m_RespawnTick = 0;
	m_Game.Player(0)->Respawn();
	m_Game.Tick();
	ASSERT_TRUE(m_Game.Character(0));
	m_Game.World()->m_Paused = false;
	// on a tick without a dragger step
	EXPECT_EQ(length(PullOverOneTick(0, Pos)), 0.0f);
	EXPECT_EQ(HeldBeams(-1, DRAGGER_POS), 0);

	// caught again at the next step; then a pause of a few ticks gives the hold up too
	NextStep();
	ASSERT_GT(length(PullOverOneTick(0, Pos)), 0.0f);
	while(m_Game.CurrentTick() % 7 >= 3)
		m_Game.Tick();
	m_Game.World()->m_Paused = true;
	m_Game.Tick(2);
	m_Game.World()->m_Paused = false;
	EXPECT_EQ(length(PullOverOneTick(0, Pos)), 0.0f);
}

TEST_F(Draggers, SuperAndSwitchedOffTargetsAreDropped)
{
	Draggers16(DRAGGER_POS, 1.0f, false, ENTITYLAYER_SWITCH, 1);
	const vec2 Pos = DRAGGER_POS + vec2(0, 200);
	m_Game.Place(0, Pos);
	NextStep();
	ASSERT_GT(length(PullOverOneTick(0, Pos)), 0.0f);

	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[0] = false;
	NextStep();
	EXPECT_EQ(length(PullOverOneTick(0, Pos)), 0.0f);

	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[0] = true;
	NextStep();
	ASSERT_GT(length(PullOverOneTick(0, Pos)), 0.0f);
	m_Game.Character(0)->m_Super = true;
	m_Game.SetRaceTeam(0, TEAM_SUPER);
	NextStep();
	EXPECT_EQ(length(PullOverOneTick(0, Pos)), 0.0f);
	NextStep();
	EXPECT_EQ(length(PullOverOneTick(0, Pos)), 0.0f);
}

TEST_F(Draggers, WhoSeesWhichBeam)
{
	ASSERT_TRUE(m_Game.SpawnAt({{2, vec2(200, 500)}, {3, vec2(250, 500)}}));
	m_Game.SetRaceTeam(1, 5);
	m_Game.Player(3)->SetTeam(CPlayer::TEAM_SPECTATORS);
	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[5] = false;
	Draggers16(DRAGGER_POS, 1.0f, false, ENTITYLAYER_SWITCH, 1);
	m_Game.Place(0, DRAGGER_POS + vec2(0, 200));
	m_Game.Place(1, DRAGGER_POS + vec2(100, 350));
	m_Game.Place(2, vec2(1500, 500));
	NextStep();
	m_Game.Place(0, DRAGGER_POS + vec2(0, 200));
	for(int i = 0; i < 50; i++)
	{
		m_Game.Tick();
		m_Game.Place(0, DRAGGER_POS + vec2(0, 200));
		const bool Blink = (m_Game.CurrentTick() % 50) % 11 == 0;
		// team 0: the 15 idle draggers and the one holding client 0
		EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_LASER).size(), 16u);
		EXPECT_EQ(HeldBeams(0, DRAGGER_POS), 1);
		// team 5 (switch off): blinks, and never sees the beam that holds team 0
		EXPECT_EQ(m_Game.Items(1, NETOBJTYPE_LASER).size(), Blink ? 0u : 15u);
		// without a character: every dragger, whomever it holds
		EXPECT_EQ(m_Game.Items(3, NETOBJTYPE_LASER).size(), 16u);
	}
}

// Draggers belong to the map: a world reset (a round start) keeps them, and they let go of the
// characters it ends.
TEST_F(Draggers, StayAfterAResetWithoutTheirHold)
{
	Draggers16(DRAGGER_POS);
	m_Game.Place(0, DRAGGER_POS + vec2(0, 200));
	NextStep();
	ASSERT_EQ(HeldBeams(0, DRAGGER_POS), 1);
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	EXPECT_EQ(m_Game.Entities<CDragger>().size(), 16u);
	// client 0, now without a character, sees every dragger, holding nobody
	EXPECT_EQ(m_Game.Beams(0).size(), 16u);
	EXPECT_EQ(HeldBeams(0, DRAGGER_POS), 0);
}
