#include <game/server/entities/device_rules.h>

#include <game/teamscore.h>
#include <support/memory_map.h>

#include <gtest/gtest.h>

namespace
{
// A 10 x 10 map whose switch layer holds numbers 1 and 3 (so states 0..3 exist), or none.
struct CSwitchMap
{
	CMemoryMapWorld m_World;

	explicit CSwitchMap(bool WithNumbers = true)
	{
		CMemoryMapBuilder Builder = CMemoryMapBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 10, 10);
		if(WithNumbers)
		{
			Builder.Layer().Switch(2, 2) = {1, TILE_SWITCHOPEN, 0, 0};
			Builder.Layer().Switch(3, 2) = {3, TILE_SWITCHCLOSE, 0, 0};
		}
		Builder.Layer().SetGame(5, 5, TILE_MOVER, ROTATION_90);
		Builder.Layer().SetGame(5, 6, TILE_MOVER_FAST, ROTATION_180);
		EXPECT_TRUE(m_World.Load(Builder));
	}
	CCollision *Collision() { return &m_World.m_Collision; }
};
} // namespace

TEST(DeviceRules, SwitchStateIsReadOnlyInsideTheNumbersAndTeamsTheMapHas)
{
	CSwitchMap Map;
	ASSERT_EQ(Map.Collision()->NumSwitchers(), 4);
	Map.Collision()->m_pSwitchers[3].m_aStatus[2] = false;

	EXPECT_TRUE(SwitchOnForTeam(Map.Collision(), 3, 0));
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), 3, 2));
	EXPECT_TRUE(SwitchOnForTeam(Map.Collision(), 0, 15));
	// beyond the highest number, below 0, and the super team: off, without touching the array
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), 4, 0));
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), 255, 0));
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), -1, 0));
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), 3, TEAM_SUPER));
	EXPECT_FALSE(SwitchOnForTeam(Map.Collision(), 3, -1));

	CSwitchMap NoNumbers(false);
	EXPECT_EQ(NoNumbers.Collision()->NumSwitchers(), 0);
	EXPECT_FALSE(SwitchOnForTeam(NoNumbers.Collision(), 0, 0));
}

TEST(DeviceRules, GatingAndBlinkingByLayerSwitchAndTeam)
{
	CSwitchMap Map;
	Map.Collision()->m_pSwitchers[1].m_aStatus[5] = false;

	struct CCase
	{
		int m_Layer;
		int m_Number;
		int m_Team;
		bool m_Acts;
		bool m_Blinks;
	};
	const CCase aCases[] = {
		// devices of the game and front layers act on everyone and never blink
		{ENTITYLAYER_GAME, 0, 0, true, false},
		{ENTITYLAYER_FRONT, 0, 5, true, false},
		{ENTITYLAYER_GAME, 0, TEAM_SUPER, true, false},
		// switch layer: by the switch of the viewer's or target's team
		{ENTITYLAYER_SWITCH, 1, 0, true, false},
		{ENTITYLAYER_SWITCH, 1, 5, false, true},
		{ENTITYLAYER_SWITCH, 7, 0, false, true}, // a number the map does not have is off
		// the super team: no switch test, no switch-gated effect, no blinking
		{ENTITYLAYER_SWITCH, 1, TEAM_SUPER, false, false},
		{ENTITYLAYER_SWITCH, 7, TEAM_SUPER, false, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << "layer " << Case.m_Layer << " number " << Case.m_Number << " team " << Case.m_Team);
		EXPECT_EQ(DeviceActsOn(Map.Collision(), Case.m_Layer, Case.m_Number, Case.m_Team), Case.m_Acts);
		EXPECT_EQ(DeviceBlinksFor(Map.Collision(), Case.m_Layer, Case.m_Number, Case.m_Team), Case.m_Blinks);
	}

	// a door follows its number whatever its layer; the super team never sees it blink
	EXPECT_FALSE(DoorBlinksFor(Map.Collision(), 1, 0));
	EXPECT_TRUE(DoorBlinksFor(Map.Collision(), 1, 5));
	EXPECT_FALSE(DoorBlinksFor(Map.Collision(), 1, TEAM_SUPER));
	CSwitchMap NoNumbers(false);
	EXPECT_TRUE(DoorBlinksFor(NoNumbers.Collision(), 0, 0));
	EXPECT_FALSE(DoorBlinksFor(NoNumbers.Collision(), 0, TEAM_SUPER));
	EXPECT_TRUE(DeviceBlinksFor(NoNumbers.Collision(), ENTITYLAYER_SWITCH, 0, 3));
}

TEST(DeviceRules, BlinkTicksStepIntervalAndBeamStart)
{
	struct CCase
	{
		int m_Tick;
		int m_Period;
		bool m_Missing;
	};
	const CCase aCases[] = {
		{0, BLINK_PERIOD_DEVICE, true},
		{11, BLINK_PERIOD_DEVICE, true},
		{44, BLINK_PERIOD_DEVICE, true},
		{45, BLINK_PERIOD_DEVICE, false},
		{50, BLINK_PERIOD_DEVICE, true}, // counted within each second
		{61, BLINK_PERIOD_DEVICE, true},
		{12, BLINK_PERIOD_LIGHT, true},
		{13, BLINK_PERIOD_LIGHT, false},
		{40, BLINK_PERIOD_SHOT, true},
		{30, BLINK_PERIOD_SHOT, false},
	};
	for(const CCase &Case : aCases)
		EXPECT_EQ(BlinkTick(Case.m_Tick, 50, Case.m_Period), Case.m_Missing) << "tick " << Case.m_Tick << " period " << Case.m_Period;

	EXPECT_EQ(DeviceStepInterval(50), 7);

	EXPECT_EQ(ClampBeamStartTick(100, 90), 96);
	EXPECT_EQ(ClampBeamStartTick(100, 97), 97);
	EXPECT_EQ(ClampBeamStartTick(100, 100), 100);
	EXPECT_EQ(ClampBeamStartTick(100, 104), 100);
}

TEST(DeviceRules, MoverStepTakesTheTileSpeedAndKeepsItAfterwards)
{
	CSwitchMap Map;
	// on the mover pointing right (tile 5, 5)
	vec2 Pos(5 * 32 + 16, 5 * 32 + 16);
	vec2 Speed(0, 0);
	ApplyMoverStep(Map.Collision(), &Pos, &Speed);
	EXPECT_EQ(Speed, vec2(4, 0));
	EXPECT_EQ(Pos, vec2(5 * 32 + 20, 5 * 32 + 16));
	// off the mover the speed stays
	Pos = vec2(100, 32 * 8 + 1);
	ApplyMoverStep(Map.Collision(), &Pos, &Speed);
	EXPECT_EQ(Pos, vec2(104, 32 * 8 + 1));
	EXPECT_EQ(Speed, vec2(4, 0));
	// the fast mover pointing down: four times as fast
	Pos = vec2(5 * 32 + 1, 6 * 32 + 1);
	ApplyMoverStep(Map.Collision(), &Pos, &Speed);
	EXPECT_EQ(Speed, vec2(0, 16));
	EXPECT_EQ(Pos, vec2(5 * 32 + 1, 6 * 32 + 17));
	// a device that never met a mover stands still
	vec2 Still(40, 40);
	vec2 NoSpeed(0, 0);
	ApplyMoverStep(Map.Collision(), &Still, &NoSpeed);
	EXPECT_EQ(Still, vec2(40, 40));
}
