#include <game/server/entities/character.h>
#include <game/server/entities/device_rules.h>
#include <game/server/entities/light.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>
#include <support/room_map.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

namespace
{
const float DOWN = 0.0f;

// A room of 40 x 14 tiles with switch number 1 and a mover pointing right at (5, 2).
CMapBuilder LightRoom()
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder, 1);
	Builder.SetGame(5, 2, TILE_MOVER, ROTATION_90);
	return Builder;
}

// GoogleTest builds a new fixture for each test, so no light or switch state carries over. A fatal
// failure in SetUp skips the test body, which can therefore use m_Game without checking it.
class Lights : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override { ASSERT_TRUE(m_Game.Start(LightRoom())) << m_Game.Error(); }

	// As the controller makes one: full length unless it pulses from 0.
	CLight *Light(vec2 Pos, float Rotation, int Length, float AngularSpeed = 0.0f, int LengthStep = 0, bool FromZero = false, int Layer = ENTITYLAYER_GAME, int Number = 0)
	{
		CLight *pLight = new CLight(m_Game.World(), Pos, Rotation, Length, Layer, Number);
		pLight->m_AngularSpeed = AngularSpeed;
		pLight->m_CurveLength = FromZero ? 0 : Length;
		pLight->m_LengthL = LengthStep;
		return pLight;
	}
	// Runs to just after the next step of the lights (ticks that are multiples of 7).
	void NextStep()
	{
		// Ticks at least once: when the current tick is already a multiple of 7, the loop runs a
		// full seven ticks to the next one instead of returning at once.
		do
			m_Game.Tick();
		while(m_Game.CurrentTick() % 7 != 0);
	}
};
} // namespace

TEST_F(Lights, PulseBy21UnitsPerStepWithoutTurning)
{
	CLight *pLight = Light(TileCentre(20, 2), DOWN, 96, 0.0f, 3);
	// A length step of 3 over 7 ticks gives 21 per light step. After 12 the sum would be -9 and
	// the length reads 0; the next value is 12, which is -9 + 21, and not the 21 that counting up
	// from the 0 would give.
	const std::vector<int> vExpected = {75, 54, 33, 12, 0, 12, 33, 54, 75, 96, 75};
	std::vector<int> vLengths;
	for(size_t i = 0; i < vExpected.size(); i++)
	{
		NextStep();
		vLengths.push_back(pLight->m_CurveLength);
		EXPECT_FLOAT_EQ(pLight->m_Rotation, DOWN);
	}
	EXPECT_EQ(vLengths, vExpected);
}

TEST_F(Lights, TurnByTheirSpeedTimesTheStepAndWrapAround)
{
	const float TwoDegrees = 0.034906585f;
	CLight *pLight = Light(TileCentre(20, 2), 6.1f, 96, TwoDegrees);
	NextStep();
	// 6.1 + 0.2443 passes a full turn, so about 0.0612 remains. The light below turns backwards
	// past zero: 0.1 - 0.2443 + 6.2832 is about 6.1388.
	EXPECT_FLOAT_EQ(pLight->m_Rotation, 6.1f + 7 * TwoDegrees - 6.2831855f);
	CLight *pBack = Light(TileCentre(20, 5), 0.1f, 96, -TwoDegrees);
	NextStep();
	EXPECT_FLOAT_EQ(pBack->m_Rotation, 0.1f - 7 * TwoDegrees + 6.2831855f);
}

TEST_F(Lights, KeepDriftingAfterLeavingAMover)
{
	CLight *pLight = Light(TileCentre(5, 2), DOWN, 96);
	const float StartX = pLight->m_Pos.x;
	for(int i = 0; i < 20; i++)
		NextStep();
	// 20 steps of 4 units make 80, far more than the 32 units of the mover's tile, so most of the
	// way is covered without a mover underneath.
	EXPECT_FLOAT_EQ(pLight->m_Pos.x, StartX + 20 * 4);
	EXPECT_FLOAT_EQ(pLight->m_Pos.y, TileCentre(5, 2).y);
}

TEST_F(Lights, FreezeWhatTheBeamTouchesOncePerSecondAndByTheirSwitch)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 200)}, {1, vec2(600, 200)}, {2, vec2(900, 200)}}));
	m_Game.StillCharacters();
	m_Game.SetRaceTeam(1, 3);
	// Switch states are kept per race team: number 1 is off for team 3 only, so the same kind of
	// light spares character 1 and freezes character 2.
	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[3] = false;
	// downwards through each character, from the ceiling; the two right ones on the switch layer
	Light(vec2(300, 40), DOWN, 288);
	Light(vec2(600, 40), DOWN, 288, 0.0f, 0, false, ENTITYLAYER_SWITCH, 1);
	Light(vec2(900, 40), DOWN, 288, 0.0f, 0, false, ENTITYLAYER_SWITCH, 1);

	m_Game.Tick();
	CCharacter *pFree = m_Game.Character(0);
	EXPECT_NE(pFree->m_FreezeTime, 0);
	EXPECT_EQ(m_Game.Character(1)->m_FreezeTime, 0); // its team's switch is off
	EXPECT_NE(m_Game.Character(2)->m_FreezeTime, 0);

	// freezes again only once the last freeze is more than a second old
	const int FreezeTick = pFree->m_FreezeTick;
	// The guard is strict: 50 ticks after the freeze the beam still leaves the character alone,
	// and the 51st tick renews it.
	m_Game.Tick(50);
	EXPECT_EQ(pFree->m_FreezeTick, FreezeTick);
	m_Game.Tick();
	EXPECT_EQ(pFree->m_FreezeTick, m_Game.CurrentTick());
}

TEST_F(Lights, SuperTeamIsNeitherFrozenByASwitchLightNorSeesItBlink)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(600, 200)}}));
	m_Game.StillCharacters();
	m_Game.SetRaceTeam(0, TEAM_SUPER);
	CLight *pLight = Light(vec2(600, 40), DOWN, 288, 0.0f, 0, false, ENTITYLAYER_SWITCH, 1);
	// No switch state is changed here, so what is checked comes from the race team alone. A light
	// that blinked for this viewer would be missing on most of these 30 ticks and fail the size
	// check.
	for(int i = 0; i < 30; i++)
	{
		m_Game.Tick();
		EXPECT_EQ(m_Game.Character(0)->m_FreezeTime, 0);
		// every tick, as a dot
		std::vector<CNetObj_Laser> vBeams = m_Game.Beams(0);
		ASSERT_EQ(vBeams.size(), 1u);
		EXPECT_EQ(vBeams[0].m_FromX, vBeams[0].m_X);
		EXPECT_EQ(vBeams[0].m_FromY, vBeams[0].m_Y);
	}
	(void)pLight;
}

TEST_F(Lights, BeamByViewerSwitchAndSpectators)
{
	ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(300, 300)}, {1, vec2(350, 300)}, {2, vec2(400, 300)}}));
	m_Game.StillCharacters();
	m_Game.SetRaceTeam(1, 3);
	m_Game.Player(2)->SetTeam(CPlayer::TEAM_SPECTATORS);
	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[3] = false;
	const vec2 Pos(500, 40);
	Light(Pos, DOWN, 96, 0.0f, 0, false, ENTITYLAYER_SWITCH, 1);
	int SeenOff = 0;
	// 50 ticks run through each value of the tick within a second once, so the dot is due on nine
	// of them (0, 6, up to 48), wherever the loop starts.
	for(int i = 0; i < 50; i++)
	{
		m_Game.Tick();
		const int Now = m_Game.CurrentTick();
		std::vector<CNetObj_Laser> vOn = m_Game.Beams(0);
		ASSERT_EQ(vOn.size(), 1u);
		EXPECT_EQ(vOn[0].m_X, (int)Pos.x);
		EXPECT_EQ(vOn[0].m_FromY, (int)Pos.y + 96);
		EXPECT_GE(vOn[0].m_StartTick, Now - 4);
		EXPECT_LE(vOn[0].m_StartTick, Now);
		// switch off: shown only on every sixth tick of a second, as a dot
		std::vector<CNetObj_Laser> vOff = m_Game.Beams(1);
		EXPECT_EQ(vOff.size(), (Now % 50) % 6 == 0 ? 1u : 0u);
		if(!vOff.empty())
		{
			SeenOff++;
			EXPECT_EQ(vOff[0].m_FromY, (int)Pos.y);
		}
		EXPECT_TRUE(m_Game.Beams(2).empty());
	}
	EXPECT_GT(SeenOff, 0);
}

// Lights belong to the map: a world reset (a round start) keeps them, as doors and pickups.
TEST_F(Lights, StayAfterAWorldReset)
{
	CLight *pFirst = Light(TileCentre(20, 2), DOWN, 96);
	CLight *pSecond = Light(TileCentre(22, 2), DOWN, 96);
	m_Game.Tick();
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	EXPECT_EQ(m_Game.Entities<CLight>(), (std::vector<CLight *>{pSecond, pFirst}));
}
