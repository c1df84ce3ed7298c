/*
 * Exercises the character physics on small tile maps by setting up cores, feeding them input and
 * comparing the resulting state with worked-out values. A test builds a world that owns the map,
 * the teams and the cores, places its cores, sets an input, and then calls Tick, which changes
 * velocity, hook and jump state, and Move, which turns velocity into position. Many tests call
 * just one of the two so that a wrong number points at one half of the step. Cores find each other
 * through the shared world's slot array, so one core's Tick can react to another or change it. The
 * last part plays a fixed input script for 80 ticks and compares the network records with a stored
 * table, so a change in rounding or step order shows up there.
 */
#include <game/collision.h>
#include <game/gamecore.h>
#include <game/mapitems.h>

#include <support/map_file_world.h>
#include <support/memory_map.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Tiles are 32 pixels. In the standard map the floor is tile row 5 (pixels
// 160..191); a core at y = 145 stands on it (probe 145 + 19 is solid, the box
// bottom 159 is not) and stays there. y = 48 is open air.
static const float s_GroundY = 145.0f;
static const float s_AirY = 48.0f;

// The map is 30 by 8 tiles with a floor three tiles thick. The vector holds pointers to string
// literals, so they stay valid after the return, and a caller may replace single rows in its copy
// before building a world.
static std::vector<const char *> StandardRows()
{
	return {
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"..............................",
		"##############################",
		"##############################",
		"##############################",
	};
}

// Owns everything a core needs for as long as a test runs. The world's slots point into m_aCores
// of the same object, so an instance has to stay where it was built: after a copy or move the
// slots would still point at the old cores.
class CCoreWorld
{
public:
	// Load replaces this object as a whole. A pointer taken from Collision() points into it and
	// ends with it, so load the map before adding cores.
	std::unique_ptr<CMemoryMapWorld> m_pMap;
	CWorldCore m_World;
	CTeamsCore m_Teams;
	CCharacterCore m_aCores[CWorldCore::MAX_CLIENTS];

	// The map width comes from the length of the first row, so there must be at least one row and
	// the rows must be equally long. ExtraFlags asks for further layers next to the game layer.
	explicit CCoreWorld(const std::vector<const char *> &vRows = StandardRows(), int ExtraFlags = 0)
	{
		CMemoryMapBuilder Builder = CMemoryMapBuilder::Single(TILESLAYERFLAG_GAME | ExtraFlags, (int)std::strlen(vRows[0]), (int)vRows.size());
		Builder.Layer().SetGameRows(vRows);
		Load(Builder);
	}
	// For tests that need single tiles with rotation flags, a front layer or door switches, which
	// they prepare in the builder first.
	explicit CCoreWorld(const CMemoryMapBuilder &Builder) { Load(Builder); }

	// A map that fails to load is recorded as a failure but does not end the test, because
	// EXPECT_TRUE lets the code after it run on.
	void Load(const CMemoryMapBuilder &Builder)
	{
		m_pMap.reset(new CMemoryMapWorld);
		EXPECT_TRUE(m_pMap->Load(Builder));
	}

	CCollision *Collision() { return &m_pMap->m_Collision; }

	// Prepares the slot's core and makes it visible to the others. The order matters: Init sets
	// the id to -1 and Reset moves the core and its hook to (0, 0), so position and id can be
	// written only after both. Id is used as an array index and must be below MAX_CLIENTS. The
	// returned reference points into m_aCores and stays valid while the world lives.
	CCharacterCore &Add(int Id, vec2 Pos)
	{
		CCharacterCore &Core = m_aCores[Id];
		Core.Init(&m_World, Collision(), &m_Teams);
		Core.Reset();
		Core.m_Pos = Pos;
		Core.m_HookPos = Pos;
		Core.m_Id = Id;
		// Hooks and pushes look for other cores in these slots. A core missing here is treated as
		// gone, even though its object still exists.
		m_World.m_apCharacters[Id] = &Core;
		return Core;
	}
};

// Replaces the whole input, so fields that have no parameter are zero and an omitted jump or hook
// counts as released. The input stays in the core, which is why several tests set it once and then
// tick many times. Tests that don't care about aim pass the target (1, 0), which means straight
// right and angle 0.
static void SetInput(CCharacterCore &Core, int Direction, int TargetX, int TargetY, int Jump = 0, int Hook = 0)
{
	std::memset(&Core.m_Input, 0, sizeof(Core.m_Input));
	Core.m_Input.m_Direction = Direction;
	Core.m_Input.m_TargetX = TargetX;
	Core.m_Input.m_TargetY = TargetY;
	Core.m_Input.m_Jump = Jump;
	Core.m_Input.m_Hook = Hook;
}

TEST(GameCore, SaturatedAddStopsAtTheBoundItMovesTowards)
{
	// The bounds are -10 and 10 in each case. A bound limits just the movement towards it: 9 + 2 =
	// 11 is cut to 10, whereas a value that is already outside is not pulled back in, so 12 + 2
	// stays 12. Coming back is a normal sum, as in -12 + 2 = -10.
	struct
	{
		float m_Current;
		float m_Change;
		float m_Result;
	} aCases[] = {
		{0, 2, 2},
		{9, 2, 10}, // clamped to max
		{12, 2, 12}, // already above max: stays
		{12, -2, 10}, // moving down from above max is a plain add
		{-9, -2, -10},
		{-12, -2, -12},
		{-12, 2, -10},
		{3, 0, 3},
		{11, 0, 11}, // a zero change counts as upward: above max stays
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(SaturatedAdd(-10, 10, Case.m_Current, Case.m_Change), Case.m_Result) << Case.m_Current << " + " << Case.m_Change;
}

TEST(GameCore, VelocityRampAndRounding)
{
	// Up to the start value of 550 the factor is 1. Beyond it the factor is 1 / 1.4^((value - 550)
	// / 2000), so 2550 gives the exponent 1 and 4550 the exponent 2.
	struct
	{
		float m_Value;
		float m_Ramp;
	} aRamps[] = {
		{0, 1.0f},
		{549, 1.0f},
		{550, 1.0f},
		{2550, 1.0f / 1.4f},
		{4550, 1.0f / (1.4f * 1.4f)},
	};
	for(const auto &Case : aRamps)
		EXPECT_FLOAT_EQ(VelocityRamp(Case.m_Value, 550, 2000, 1.4f), Case.m_Ramp) << Case.m_Value;

	// Halves round away from zero on both sides, so 10.5 becomes 11 and -10.5 becomes -11. A value
	// too large for an int ends at the largest int.
	struct
	{
		float m_Value;
		int m_Rounded;
	} aRounds[] = {{10.5f, 11}, {-10.5f, -11}, {10.49f, 10}, {-10.49f, -10}, {0.0f, 0}, {0.5f, 1}, {-0.5f, -1}, {1e20f, 0x7fffffff}};
	for(const auto &Case : aRounds)
		EXPECT_EQ(RoundToInt(Case.m_Value), Case.m_Rounded) << Case.m_Value;

	// The curve runs from 1 down to 0 and passes through one half in the middle: with 2t^3 - 3t^2
	// + 1, t = 0.5 gives 0.25 - 0.75 + 1 = 0.5. These values are exact in binary, so plain
	// equality works.
	EXPECT_EQ(HermiteBasis1(0), 1.0f);
	EXPECT_EQ(HermiteBasis1(1), 0.0f);
	EXPECT_EQ(HermiteBasis1(0.5f), 0.5f);
}

// Each tick adds 0.5 to the downward speed before the move, so the fall after ten ticks is 0.5 *
// (1 + 2 + ... + 10) = 27.5 pixels. The core ends near y = 75.5, well above the floor, and no
// landing disturbs the sums.
TEST(GameCore, GravityPerTickInAir)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(0, vec2(100, s_AirY));
	SetInput(Core, 0, 1, 0);
	float ExpectedY = s_AirY;
	for(int Tick = 1; Tick <= 10; Tick++)
	{
		Core.Tick(true);
		// Read between Tick and Move, because gravity belongs to Tick. Multiples of 0.5 have no
		// rounding error, so the comparison can be exact.
		EXPECT_EQ(Core.m_Vel.y, 0.5f * Tick) << Tick;
		Core.Move();
		ExpectedY += 0.5f * Tick;
		// the box move takes int(speed) + 1 sub-steps, so allow their rounding
		EXPECT_NEAR(Core.m_Pos.y, ExpectedY, 1e-4f) << Tick;
		EXPECT_EQ(Core.m_Pos.x, 100.0f);
	}
}

// Gravity also acts on a standing core. Because Move sets the vertical speed back to 0 when the
// floor blocks it, the next Tick starts from 0 again and shows 0.5 each time instead of a growing
// speed.
TEST(GameCore, StandingCoreRestsOnTheFloor)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	SetInput(Core, 0, 1, 0);
	for(int Tick = 0; Tick < 5; Tick++)
	{
		Core.Tick(true);
		EXPECT_EQ(Core.m_Vel.y, 0.5f); // gravity, then the floor takes it again
		Core.Move();
		EXPECT_EQ(Core.m_Pos, vec2(100, s_GroundY));
		EXPECT_EQ(Core.m_Vel.y, 0.0f);
	}
}

TEST(GameCore, GroundAndAirControlAndFriction)
{
	// On the ground a direction adds 2 up to a speed of 10, and without a direction the speed is
	// halved. In the air it adds 1.5 up to 5, and without a direction the speed is multiplied by
	// 0.95. A speed above the limit is kept while steering along with it (12 stays 12) but can be
	// steered down: 12 - 2 = 10 on the ground, 8 - 1.5 = 6.5 in the air.
	struct
	{
		bool m_Grounded;
		int m_Direction;
		float m_VelX;
		float m_Expected;
	} aCases[] = {
		{true, 1, 0, 2},
		{true, 1, 9, 10},
		{true, 1, 12, 12},
		{true, -1, 12, 10},
		{true, -1, 0, -2},
		{true, 0, 10, 5},
		{true, 0, -3, -1.5f},
		{false, 1, 0, 1.5f},
		{false, 1, 4, 5},
		{false, 1, 8, 8},
		{false, -1, 8, 6.5f},
		{false, 0, 10, 9.5f},
		{false, 0, -2, -1.9f},
	};
	for(const auto &Case : aCases)
	{
		// A new world for each case keeps velocity and jump state of one row out of the next.
		CCoreWorld World;
		CCharacterCore &Core = World.Add(0, vec2(300, Case.m_Grounded ? s_GroundY : s_AirY));
		Core.m_Vel.x = Case.m_VelX;
		SetInput(Core, Case.m_Direction, 1, 0);
		Core.Tick(true);
		EXPECT_FLOAT_EQ(Core.m_Vel.x, Case.m_Expected) << (Case.m_Grounded ? "ground " : "air ") << Case.m_Direction << " " << Case.m_VelX;
		EXPECT_EQ(Core.m_Direction, Case.m_Direction);
	}
}

TEST(GameCore, GroundJumpThenOneAirJump)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	// Each row is one Tick followed by one Move. In m_Jumped, bit 1 says that the press has
	// already been used and is cleared on release, and bit 2 says that the air jump is spent and
	// stays until the core is on the ground. That is why the values run 1, 1, 0, 3, 2, 2. A jump
	// replaces the vertical speed instead of adding to it, so the gravity of that tick leaves no
	// trace in -13.2 or -12.
	struct
	{
		int m_Jump;
		int m_Events;
		int m_Jumped;
		float m_VelY; // after Tick
	} aSteps[] = {
		{1, COREEVENT_GROUND_JUMP, 1, -13.2f},
		{1, 0, 1, -13.2f + 0.5f}, // held: nothing more
		{0, 0, 0, -13.2f + 0.5f + 0.5f},
		{1, COREEVENT_AIR_JUMP, 3, -12.0f},
		{0, 0, 2, -11.5f},
		{1, 0, 2, -11.0f}, // air jump used up: the press changes nothing
	};
	for(unsigned i = 0; i < sizeof(aSteps) / sizeof(aSteps[0]); i++)
	{
		SetInput(Core, 0, 1, 0, aSteps[i].m_Jump);
		Core.Tick(true);
		EXPECT_EQ(Core.m_TriggeredEvents, aSteps[i].m_Events) << "step " << i;
		EXPECT_EQ(Core.m_Jumped & 3, aSteps[i].m_Jumped) << "step " << i;
		EXPECT_FLOAT_EQ(Core.m_Vel.y, aSteps[i].m_VelY) << "step " << i;
		Core.Move();
	}

	// fall back to the floor: landing frees the air jump again
	SetInput(Core, 0, 1, 0);
	// Landing means moving down after Tick and having no vertical speed after Move. Both halves
	// are needed: at the top of the jump the speed passes through exactly 0 (-11 plus 22 times
	// 0.5), and the second half alone would take that for the floor. The limit of 200 ticks turns
	// a core that doesn't land into a failed assertion rather than an endless loop.
	bool Landed = false;
	for(int Tick = 0; Tick < 200 && !Landed; Tick++)
	{
		Core.Tick(true);
		Landed = Core.m_Vel.y > 0;
		Core.Move();
		Landed = Landed && Core.m_Vel.y == 0;
	}
	ASSERT_TRUE(Landed);
	// The Move that lands leaves the jump flags alone. They are cleared by the next Tick, which
	// finds the core on the ground, so for one step the core rests on the floor with the air jump
	// still marked as used.
	EXPECT_EQ(Core.m_Jumped, JUMPED_AIR);
	Core.Tick(true);
	EXPECT_EQ(Core.m_Jumped, 0);
	SetInput(Core, 0, 1, 0, 1);
	Core.Tick(true);
	EXPECT_EQ(Core.m_TriggeredEvents, COREEVENT_GROUND_JUMP);
}

TEST(GameCore, SecondPressInAirWithoutGroundJump)
{
	// walking off a ledge leaves the air jump, and only one
	CCoreWorld World;
	// No jump has happened yet and no ground is near, so the first press already takes the air
	// jump. The value 3 is the press bit together with the air jump bit.
	CCharacterCore &Core = World.Add(0, vec2(100, s_AirY));
	SetInput(Core, 0, 1, 0, 1);
	Core.Tick(true);
	EXPECT_EQ(Core.m_TriggeredEvents, COREEVENT_AIR_JUMP);
	EXPECT_EQ(Core.m_Vel.y, -12.0f);
	EXPECT_EQ(Core.m_Jumped, 3);
}

TEST(GameCore, AimAngle)
{
	// Angles are in units of 1/256 radian and cut towards zero, not rounded: -376.6 gives -376.
	// For a negative x, pi is added to atan(y / x), so the range goes on past pi instead of
	// wrapping to negative values. With x = 0 there is no quotient and atan(y) is used, so aiming
	// straight up gives an angle that depends on the length of the target.
	struct
	{
		int m_X;
		int m_Y;
		int m_Angle;
	} aCases[] = {
		{1, 0, 0},
		{1, 1, 201}, // pi/4 * 256 = 201.06
		{0, 1, 201}, // atan of the y target alone
		{0, -10, -376}, // atan(-10) * 256 = -376.6
		{-1, 0, 804}, // pi * 256 = 804.2
		{-1, -1, 1005}, // 5pi/4 * 256 = 1005.3
		{10, -10, -201},
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		CCharacterCore &Core = World.Add(0, vec2(100, s_AirY));
		SetInput(Core, 0, Case.m_X, Case.m_Y);
		Core.Tick(true);
		EXPECT_EQ(Core.m_Angle, Case.m_Angle) << Case.m_X << "," << Case.m_Y;
	}
}

TEST(GameCore, HookFliesEightyPixelsPerTickAndStopsAtFullLength)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	// One row per tick with the hook button held. The hook starts 42 out and gains 80 a tick,
	// giving 122, 202, 282 and 362. After it turns back it passes through the retract states one
	// tick at a time, and the position stays at 362 all the while.
	struct
	{
		int m_State;
		float m_HookX; // relative to the core
		int m_Events;
		bool m_HookEvent;
	} aSteps[] = {
		{HOOK_FLYING, 122, COREEVENT_HOOK_LAUNCH, false}, // 42 out, then 80 in the launch tick
		{HOOK_FLYING, 202, 0, false},
		{HOOK_FLYING, 282, 0, false},
		{HOOK_FLYING, 362, 0, false},
		// 442 would pass the 380 length: the hook turns back and keeps its last position
		{HOOK_RETRACT_START, 362, 0, true},
		{2, 362, 0, true},
		{HOOK_RETRACT_END, 362, 0, true},
		{HOOK_RETRACTED, 362, COREEVENT_HOOK_RETRACT, true},
		{HOOK_RETRACTED, 362, 0, true}, // stays until the input is released
	};
	for(unsigned i = 0; i < sizeof(aSteps) / sizeof(aSteps[0]); i++)
	{
		// The button stays pressed through the whole table. Because of that the hook ends in
		// HOOK_RETRACTED and does not launch again; it needs a release first.
		SetInput(Core, 0, 1, 0, 0, 1);
		Core.Tick(true);
		EXPECT_EQ(Core.m_HookState, aSteps[i].m_State) << "tick " << i;
		EXPECT_EQ(Core.m_HookPos, vec2(100 + aSteps[i].m_HookX, s_GroundY)) << "tick " << i;
		EXPECT_EQ(Core.m_TriggeredEvents, aSteps[i].m_Events) << "tick " << i;
		EXPECT_EQ(Core.m_HookEvent, aSteps[i].m_HookEvent) << "tick " << i;
		EXPECT_EQ(Core.m_HookDir, vec2(1, 0));
		Core.Move();
		// The expected hook positions are measured from x = 100, so a core that has shifted would
		// make the remaining rows meaningless.
		ASSERT_EQ(Core.m_Pos, vec2(100, s_GroundY));
	}

	// Releasing the button makes the hook idle, and an idle hook sits at the core's position.
	SetInput(Core, 0, 1, 0, 0, 0);
	Core.Tick(true);
	EXPECT_EQ(Core.m_HookState, HOOK_IDLE);
	EXPECT_EQ(Core.m_HookPos, Core.m_Pos);
	EXPECT_EQ(Core.m_HookedPlayer, -1);
}

TEST(GameCore, HookAttachesAWallInTheLaunchTickAndPulls)
{
	std::vector<const char *> vRows = StandardRows();
	// Places a solid tile in column 5 (x 160 to 191) and an unhookable one in column 10 (x 320 to
	// 351), both in row 4, which is the height of a standing core.
	vRows[4] = ".....#....u...................";
	CCoreWorld World(vRows);

	// wall tile 5 starts 80 pixels away; the hook's first solid pixel is x = 160
	CCharacterCore &Core = World.Add(0, vec2(80, s_GroundY));
	// The hook starts at 80 + 42 = 122 and would reach 202 in this tick. The wall at 160 lies
	// between, so launch and attach are reported together.
	SetInput(Core, 0, 1, 0, 0, 1);
	Core.Tick(true);
	EXPECT_EQ(Core.m_TriggeredEvents, COREEVENT_HOOK_LAUNCH | COREEVENT_HOOK_ATTACH_GROUND);
	EXPECT_EQ(Core.m_HookState, HOOK_GRABBED);
	EXPECT_EQ(Core.m_HookPos, vec2(160, s_GroundY));
	EXPECT_TRUE(Core.m_HookEvent);
	EXPECT_EQ(Core.m_HookTick, 1);
	// pull: unit(80, 0) * 3, x * 0.75 without a walking direction
	EXPECT_EQ(Core.m_Vel, vec2(2.25f, 0.5f));

	// walking towards the hook: x * 0.95
	Core.m_Vel = vec2(0, 0);
	// Tick does not change the position, so the hook is still 80 pixels away. Ground control acts
	// first and gives 2, then the pull adds 2.85, for 4.85 in all.
	SetInput(Core, 1, 1, 0, 0, 1);
	Core.Tick(true);
	EXPECT_FLOAT_EQ(Core.m_Vel.x, SaturatedAdd(-10, 10, 0, 2) + 3 * 0.95f);
	EXPECT_EQ(Core.m_HookTick, 2);
	EXPECT_EQ(Core.m_TriggeredEvents, 0);

	// launched from inside the wall the hook sticks where it starts, 42 out:
	// within 46 pixels of the hook there is no pull
	CCoreWorld Near(vRows);
	CCharacterCore &NearCore = Near.Add(0, vec2(120, s_GroundY));
	SetInput(NearCore, 0, 1, 0, 0, 1);
	NearCore.Tick(true);
	EXPECT_EQ(NearCore.m_HookState, HOOK_GRABBED);
	EXPECT_EQ(NearCore.m_HookPos.x, 162.0f);
	EXPECT_EQ(NearCore.m_Vel, vec2(0, 0.5f));

	// an unhookable tile (3) sends the hook back from where it hit
	CCoreWorld NoHook(vRows);
	// The path of the launch tick runs from 282 to 362 and meets the tile at 320. Unlike with the
	// wall, launch and rejection fall in the same tick and the hook goes straight to retracting.
	CCharacterCore &NoHookCore = NoHook.Add(0, vec2(240, s_GroundY));
	SetInput(NoHookCore, 0, 1, 0, 0, 1);
	NoHookCore.Tick(true);
	EXPECT_EQ(NoHookCore.m_TriggeredEvents, COREEVENT_HOOK_LAUNCH | COREEVENT_HOOK_HIT_NOHOOK);
	EXPECT_EQ(NoHookCore.m_HookState, HOOK_RETRACT_START);
	EXPECT_EQ(NoHookCore.m_HookPos, vec2(320, s_GroundY));
	EXPECT_TRUE(NoHookCore.m_HookEvent);
}

TEST(GameCore, HookDragsUpwardsFullyAndDownwardsAtThirty)
{
	std::vector<const char *> vRows = StandardRows();
	// Turns the top row into a ceiling. From y = 145 the hook starts at 103 and would reach 23,
	// which is past the ceiling's lowest pixel at 31.
	vRows[0] = "##############################";
	CCoreWorld World(vRows);
	// straight up to the ceiling (y = 31 is its last pixel)
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	SetInput(Core, 0, 0, -1, 0, 1);
	Core.Tick(true); // flies 42 + 80: reaches y = 23 < 31, so it attaches in the launch tick
	ASSERT_EQ(Core.m_HookState, HOOK_GRABBED);
	EXPECT_EQ(Core.m_HookPos, vec2(100, 31));
	EXPECT_FLOAT_EQ(Core.m_Vel.y, 0.5f - 3.0f);
	EXPECT_EQ(Core.m_Vel.x, 0.0f);

	// the same hook below the core pulls with 0.3 of the drag
	Core.m_HookPos = vec2(100, 300);
	Core.m_Vel = vec2(0, 0);
	Core.Tick(true);
	EXPECT_FLOAT_EQ(Core.m_Vel.y, 0.5f + 3.0f * 0.3f);
}

TEST(GameCore, HookDragNeverAcceleratesBeyondDragSpeed)
{
	std::vector<const char *> vRows = StandardRows();
	// The wall tile is column 21 and starts at x = 672, the hook position used for all the cases.
	vRows[4] = ".....................#........";
	CCoreWorld World(vRows);
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	// walking towards the hook: ground control first, then a pull of 3 * 0.95
	SetInput(Core, 1, 1, 0, 0, 1);

	// The pull is taken when the new speed is below 15 or lower than before. From 10, control
	// stays at its limit of 10 and the pull gives 12.85. From 15 the result would be 17.85, so
	// nothing is added. From -20, control gives -18 and the pull -15.15, which is over 15 but
	// slower than 18 and therefore accepted.
	struct
	{
		float m_VelX;
		float m_Expected;
	} aCases[] = {
		{10, 12.85f}, // below the drag speed: pulled
		{15, 15}, // would pass 15: kept
		{20, 20}, // faster already, and the pull would add: kept (no braking either)
		{-20, -15.15f}, // still above 15 but slower than before: taken
	};
	for(const auto &Case : aCases)
	{
		// The same core serves each case, so position, velocity and hook are put back by hand.
		// Clearing the vertical speed also keeps gravity from building up over the cases. The hook
		// may be 572 pixels away here, because the length of 380 limits the flight and not a hook
		// that already holds.
		Core.m_Pos = vec2(100, s_GroundY);
		Core.m_Vel = vec2(Case.m_VelX, 0);
		Core.m_HookState = HOOK_GRABBED;
		Core.m_HookPos = vec2(672, s_GroundY);
		Core.Tick(true);
		EXPECT_FLOAT_EQ(Core.m_Vel.x, Case.m_Expected) << Case.m_VelX;
	}
}

TEST(GameCore, HookGrabsCoresItMayInteractWith)
{
	// A grab needs the tuning switched on, an own id other than -1, and either equal teams or
	// TEAM_SUPER on one of the two sides.
	struct
	{
		int m_OwnId;
		int m_TeamA;
		int m_TeamB;
		int m_PlayerHooking;
		bool m_Grabbed;
	} aCases[] = {
		{0, 0, 0, 1, true},
		{0, 3, 3, 1, true},
		{0, 3, 4, 1, false},
		{0, 3, TEAM_SUPER, 1, true},
		{0, TEAM_SUPER, 4, 1, true},
		{0, 0, 0, 0, false},
		{-1, 0, 0, 1, false}, // without an id the core never hooks characters
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		World.m_World.m_Tuning.m_PlayerHooking = (float)Case.m_PlayerHooking;
		World.m_Teams.Team(0, Case.m_TeamA);
		World.m_Teams.Team(1, Case.m_TeamB);
		CCharacterCore &A = World.Add(0, vec2(80, s_GroundY));
		CCharacterCore &B = World.Add(1, vec2(200, s_GroundY));
		// Changed after Add, which set the id to the slot number. The core stays registered in
		// slot 0 and just loses its own id.
		A.m_Id = Case.m_OwnId;
		SetInput(A, 0, 1, 0, 0, 1);
		A.Tick(true);
		if(Case.m_Grabbed)
		{
			EXPECT_EQ(A.m_TriggeredEvents, COREEVENT_HOOK_LAUNCH | COREEVENT_HOOK_ATTACH_PLAYER);
			EXPECT_EQ(A.m_HookState, HOOK_GRABBED);
			EXPECT_EQ(A.m_HookedPlayer, 1);
			// The hook jumps to the centre of the grabbed core and doesn't stay at the point where
			// its path came near.
			EXPECT_EQ(A.m_HookPos, B.m_Pos);
			EXPECT_FALSE(A.m_HookEvent);
		}
		else
		{
			// A core that may not be hooked is no obstacle: the hook passes it and ends the launch
			// tick at 80 + 42 + 80 = 202.
			EXPECT_EQ(A.m_TriggeredEvents, COREEVENT_HOOK_LAUNCH);
			EXPECT_EQ(A.m_HookState, HOOK_FLYING);
			EXPECT_EQ(A.m_HookedPlayer, -1);
			EXPECT_EQ(A.m_HookPos, vec2(202, s_GroundY));
		}
	}
}

// The launch tick's hook path runs from x = 122 to 202 at the core's height.
TEST(GameCore, HookReachesCoresWithinThirtyOfItsPath)
{
	// The distance is measured to the piece of line flown in this tick, ends included, and must be
	// under 30. The last row shows that it is not measured per axis: 32 behind and 29 beside the
	// start make about 43.
	struct
	{
		vec2 m_Other;
		bool m_Grabbed;
	} aCases[] = {
		{vec2(160, s_GroundY - 29), true},
		{vec2(160, s_GroundY - 31), false},
		{vec2(230, s_GroundY), true}, // 28 past the end of this tick's path
		{vec2(240, s_GroundY), false},
		{vec2(95, s_GroundY), true}, // 27 behind the hook's start
		{vec2(90, s_GroundY - 29), false}, // 32 behind and 29 off the line
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		CCharacterCore &A = World.Add(0, vec2(80, s_GroundY));
		World.Add(1, Case.m_Other);
		SetInput(A, 0, 1, 0, 0, 1);
		A.Tick(true);
		EXPECT_EQ(A.m_HookedPlayer, Case.m_Grabbed ? 1 : -1) << Case.m_Other.x << "," << Case.m_Other.y;
	}
}

TEST(GameCore, HookGrabsTheNearestOfTwoCores)
{
	CCoreWorld World;
	CCharacterCore &A = World.Add(0, vec2(80, s_GroundY));
	// Nearness is measured from the hook's start at x = 122. This core is 68 away, the other about
	// 34 (28 along and 20 across), so the one exactly on the line loses.
	World.Add(2, vec2(190, s_GroundY));
	World.Add(1, vec2(150, s_GroundY - 20)); // 20 off the line, nearer to the hook start
	SetInput(A, 0, 1, 0, 0, 1);
	A.Tick(true);
	EXPECT_EQ(A.m_HookedPlayer, 1);
	EXPECT_EQ(A.m_HookPos, vec2(150, s_GroundY - 20));
}

TEST(GameCore, HookedCoreIsDraggedAndReleasedAfterSixtyTicks)
{
	CCoreWorld World;
	CCharacterCore &A = World.Add(0, vec2(80, s_GroundY));
	CCharacterCore &B = World.Add(1, vec2(200, s_GroundY));
	SetInput(A, 0, 1, 0, 0, 1);
	// Tick of the hooking core changes the velocity of both cores. The hooked one does not tick in
	// this test, so its speed comes from the drag alone. Nobody calls Move either, so the distance
	// stays at 120 and each tick pulls with the same 0.947.
	A.Tick(true);
	ASSERT_EQ(A.m_HookedPlayer, 1);
	// accel = 3 * 120 / 380; the hooked core gets 1.5 of it, the hooker 0.25 the other way
	EXPECT_NEAR(B.m_Vel.x, -1.4210526f, 1e-6f);
	EXPECT_EQ(B.m_Vel.y, 0.0f);
	EXPECT_NEAR(A.m_Vel.x, 0.2368421f, 1e-6f);

	// dragging does not depend on player_hooking once hooked
	World.m_World.m_Tuning.m_PlayerHooking = 0.0f;
	B.m_Vel = vec2(0, 0);
	A.Tick(true);
	EXPECT_EQ(A.m_HookState, HOOK_GRABBED);
	EXPECT_NEAR(B.m_Vel.x, -1.4210526f, 1e-6f);

	// the grab tick counted 1, so the 61st grabbed tick lets go
	for(int HookTick = 3; HookTick <= 60; HookTick++)
	{
		A.Tick(true);
		ASSERT_EQ(A.m_HookState, HOOK_GRABBED) << HookTick;
		ASSERT_EQ(A.m_HookTick, HookTick);
	}
	// The button is still down, so the hook goes to HOOK_RETRACTED and not to idle, and it returns
	// to its owner.
	A.Tick(true);
	EXPECT_EQ(A.m_HookState, HOOK_RETRACTED);
	EXPECT_EQ(A.m_HookedPlayer, -1);
	EXPECT_EQ(A.m_HookPos, A.m_Pos);
}

TEST(GameCore, HookLetsGoOfACoreThatDisappears)
{
	CCoreWorld World;
	CCharacterCore &A = World.Add(0, vec2(80, s_GroundY));
	World.Add(1, vec2(200, s_GroundY));
	SetInput(A, 0, 1, 0, 0, 1);
	A.Tick(true);
	ASSERT_EQ(A.m_HookedPlayer, 1);
	// Emptying the slot is how a core leaves the world. The hooking core looks its target up by id
	// in each Tick and must cope with finding nothing.
	World.m_World.m_apCharacters[1] = nullptr;
	A.Tick(true);
	EXPECT_EQ(A.m_HookState, HOOK_RETRACTED);
	EXPECT_EQ(A.m_HookedPlayer, -1);
	EXPECT_EQ(A.m_HookPos, A.m_Pos);

	// a hooked id outside the slots reads as a missing core
	A.m_HookState = HOOK_GRABBED;
	// This id must not be used as an index before its range is checked. Outside the slots the
	// result is the same as for an emptied slot.
	A.m_HookedPlayer = 40;
	A.Tick(true);
	EXPECT_EQ(A.m_HookState, HOOK_RETRACTED);
	EXPECT_EQ(A.m_HookedPlayer, -1);
}

// Two cores 20 apart in open air without gravity or friction: only the push acts.
TEST(GameCore, PushBetweenNearCores)
{
	// The strength depends on the direction of the velocity: factor 0 when moving away, 0.375 at
	// rest or across, 0.75 when moving straight at the other core. Example for moving towards it:
	// (1 - 20.6 * 0.75) * 0.85 = -14.45 * 0.85 = -12.2825. The damping of 0.85 also applies to the
	// part of the velocity across the push, so 1 becomes 0.85.
	struct
	{
		vec2 m_Vel;
		vec2 m_Expected;
	} aCases[] = {
		// at rest: factor 0.375; (0 - 20.6 * 0.375) * 0.85
		{vec2(0, 0), vec2(-6.56625f, 0)},
		// moving towards the other: factor 0.75
		{vec2(1, 0), vec2(-12.2825f, 0)},
		// moving away: factor 0, only the damping
		{vec2(-1, 0), vec2(-0.85f, 0)},
		// across: factor 0.375
		{vec2(0, 1), vec2(-6.56625f, 0.85f)},
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		// With gravity at 0 and a friction factor of 1 an idle core keeps its velocity, so each
		// difference after Tick comes from the push.
		World.m_World.m_Tuning.m_Gravity = 0.0f;
		World.m_World.m_Tuning.m_AirFriction = 1.0f;
		CCharacterCore &A = World.Add(0, vec2(100, s_AirY));
		CCharacterCore &B = World.Add(1, vec2(120, s_AirY));
		A.m_Vel = Case.m_Vel;
		SetInput(A, 0, 1, 0);
		A.Tick(true);
		EXPECT_NEAR(A.m_Vel.x, Case.m_Expected.x, 1e-5f) << Case.m_Vel.x << "," << Case.m_Vel.y;
		EXPECT_NEAR(A.m_Vel.y, Case.m_Expected.y, 1e-5f) << Case.m_Vel.x << "," << Case.m_Vel.y;
		EXPECT_EQ(B.m_Vel, vec2(0, 0)); // only the ticking core changes
	}
}

TEST(GameCore, NoPushAcrossTeamsWithoutCollisionOrAtZeroDistance)
{
	// Pushing needs compatible teams, collision switched on, a distance above zero (two cores at
	// one spot have no direction to push in) and less than 35 pixels between them, where exactly
	// 35 is already too far.
	struct
	{
		const char *m_pName;
		int m_TeamA;
		int m_TeamB;
		int m_PlayerCollision;
		float m_OtherX;
		bool m_Pushed;
	} aCases[] = {
		{"same team", 0, 0, 1, 120, true},
		{"super team", 2, TEAM_SUPER, 1, 120, true},
		{"other team", 2, 3, 1, 120, false},
		{"collision off", 0, 0, 0, 120, false},
		{"same spot", 0, 0, 1, 100, false},
		{"35 apart", 0, 0, 1, 135, false},
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		World.m_World.m_Tuning.m_Gravity = 0.0f;
		World.m_World.m_Tuning.m_PlayerCollision = (float)Case.m_PlayerCollision;
		World.m_Teams.Team(0, Case.m_TeamA);
		World.m_Teams.Team(1, Case.m_TeamB);
		CCharacterCore &A = World.Add(0, vec2(100, s_AirY));
		World.Add(1, vec2(Case.m_OtherX, s_AirY));
		SetInput(A, 0, 1, 0);
		A.Tick(true);
		// The core starts at rest without gravity or input, so a velocity other than zero can come
		// just from the push.
		EXPECT_EQ(A.m_Vel != vec2(0, 0), Case.m_Pushed) << Case.m_pName;
	}
}

TEST(GameCore, MoveStopsBeforeAnotherCore)
{
	// A speed of 10 is 500 pixels per second and stays below the ramp, so the free core moves its
	// full 10 pixels. At 20 (1000 per second) the ramp leaves 18.5418 pixels unless another core
	// blocks the way. Being blocked shortens the position change and not the speed, so the
	// velocity check is the same for each row.
	struct
	{
		const char *m_pName;
		float m_VelX;
		float m_OtherX;
		int m_TeamB;
		int m_PlayerCollision;
		float m_ExpectedX;
	} aCases[] = {
		{"free", 10, 150, 0, 1, 110},
		// the ramp shortens the box move to 20 * 0.927088; the path stops 34 short of the other
		{"blocked", 20, 150, 0, 1, 116},
		{"other team", 20, 150, 5, 1, 118.5418f},
		{"collision off", 20, 150, 0, 0, 118.5418f},
		// already overlapping at the start: the core moves through
		{"overlapping", 20, 110, 0, 1, 118.5418f},
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		World.m_World.m_Tuning.m_PlayerCollision = (float)Case.m_PlayerCollision;
		World.m_Teams.Team(1, Case.m_TeamB);
		CCharacterCore &A = World.Add(0, vec2(100, s_AirY));
		World.Add(1, vec2(Case.m_OtherX, s_AirY));
		A.m_Vel = vec2(Case.m_VelX, 0);
		A.Move();
		EXPECT_NEAR(A.m_Pos.x, Case.m_ExpectedX, 1e-3f) << Case.m_pName;
		EXPECT_EQ(A.m_Pos.y, s_AirY) << Case.m_pName;
		EXPECT_NEAR(A.m_Vel.x, Case.m_VelX, 1e-4f) << Case.m_pName; // the ramp is undone
	}
}

TEST(GameCore, VelocityRampShortensOnlyTheHorizontalMove)
{
	// The ramp works on pixels per second at 50 ticks, so a speed of 11 is 550, the last value
	// with factor 1, and 30 is 1500, which is 950 beyond it.
	struct
	{
		vec2 m_Vel;
		vec2 m_Moved;
	} aCases[] = {
		{vec2(11, 0), vec2(11, 0)}, // 550 pixels per second: no ramp yet
		{vec2(30, 0), vec2(25.5693f, 0)}, // 30 / 1.4^(950 / 2000)
		{vec2(0, 30), vec2(0, 30)}, // the ramp never touches y
	};
	for(const auto &Case : aCases)
	{
		// Open air throughout, so that the whole distance comes from the velocity and nothing
		// stops the box.
		CCoreWorld World({
			"..............................",
			"..............................",
			"..............................",
			"..............................",
			"..............................",
		});
		CCharacterCore &Core = World.Add(0, vec2(200, 20));
		Core.m_Vel = Case.m_Vel;
		Core.Move();
		EXPECT_NEAR(Core.m_Pos.x - 200, Case.m_Moved.x, 1e-3f) << Case.m_Vel.x << "," << Case.m_Vel.y;
		EXPECT_NEAR(Core.m_Pos.y - 20, Case.m_Moved.y, 1e-3f) << Case.m_Vel.x << "," << Case.m_Vel.y;
		// The horizontal speed is scaled for the move and scaled back afterwards, which may leave
		// a rounding error. The vertical speed is not scaled, so it is compared exactly.
		EXPECT_NEAR(Core.m_Vel.x, Case.m_Vel.x, 1e-4f);
		EXPECT_EQ(Core.m_Vel.y, Case.m_Vel.y);
	}
}

TEST(GameCore, SpeedIsCappedAtSixThousand)
{
	// The limit applies to the length of the vector and keeps its direction. (5000, 5000) has
	// length 7071 and is shortened to 6000, which leaves 4242.64 on each axis.
	struct
	{
		vec2 m_Vel;
		vec2 m_Expected;
	} aCases[] = {
		{vec2(5000, 5000), vec2(4242.6407f, 4242.6407f)},
		{vec2(-7000, 0), vec2(-6000, 0)},
		{vec2(3000, 0), vec2(3000, 0)},
	};
	for(const auto &Case : aCases)
	{
		CCoreWorld World;
		World.m_World.m_Tuning.m_Gravity = 0.0f;
		World.m_World.m_Tuning.m_AirFriction = 1.0f;
		CCharacterCore &Core = World.Add(0, vec2(100, s_AirY));
		Core.m_Vel = Case.m_Vel;
		SetInput(Core, 0, 1, 0);
		Core.Tick(true);
		EXPECT_NEAR(Core.m_Vel.x, Case.m_Expected.x, 1e-2f);
		EXPECT_NEAR(Core.m_Vel.y, Case.m_Expected.y, 1e-2f);
		// Shortening a vector involves a division in float, so the length may come out a hair
		// above 6000.
		EXPECT_LE(length(Core.m_Vel), 6000.0f * (1 + 1e-6f));
	}
}

TEST(GameCore, StopperFilter)
{
	// Short names for the probe points and layers, so that a case fits on one line of the table.
	enum
	{
		C = CTileCache::POINT_CENTER,
		R = CTileCache::POINT_RIGHT,
		L = CTileCache::POINT_LEFT,
		B = CTileCache::POINT_BOTTOM,
		A = CTileCache::POINT_TOP,
		G = CTileCache::LAYER_GAME,
		F = CTileCache::LAYER_FRONT,
		D = CTileCache::LAYER_DOOR,
	};
	// Each row puts one tile into an otherwise empty cache. For the one-way stopper, ROTATION_270
	// stops motion to the right, 90 to the left, 180 upwards and 0 downwards. The two-way stopper
	// uses 90 and 270 for the horizontal axis, 0 and 180 for the vertical one. The all-way stopper
	// ignores the flags. The axes are filtered separately, so (1, 1) against a stopper on the
	// right leaves (0, 1).
	struct
	{
		int m_Point;
		int m_Layer;
		int m_Index;
		int m_Flags;
		vec2 m_Vel;
		vec2 m_Expected;
	} aCases[] = {
		// one-way stopper pointing left (270) stops motion to the right only
		{R, G, TILE_STOP, ROTATION_270, vec2(1, 1), vec2(0, 1)},
		{R, G, TILE_STOP, ROTATION_270, vec2(-1, 1), vec2(-1, 1)},
		{C, G, TILE_STOP, ROTATION_270, vec2(1, 0), vec2(0, 0)},
		{R, G, TILE_STOP, ROTATION_90, vec2(1, 0), vec2(1, 0)},
		{L, G, TILE_STOP, ROTATION_90, vec2(-1, 0), vec2(0, 0)},
		{C, G, TILE_STOP, ROTATION_90, vec2(-1, 0), vec2(0, 0)},
		{C, G, TILE_STOP, ROTATION_90, vec2(1, 0), vec2(1, 0)},
		{A, G, TILE_STOP, ROTATION_180, vec2(0, -1), vec2(0, 0)},
		{C, G, TILE_STOP, ROTATION_180, vec2(0, 1), vec2(0, 1)},
		{B, G, TILE_STOP, ROTATION_0, vec2(0, 1), vec2(0, 0)},
		{B, G, TILE_STOP, ROTATION_180, vec2(0, 1), vec2(0, 1)},
		// the one-way stopper only counts at the centre and on the side moved towards
		{L, G, TILE_STOP, ROTATION_270, vec2(1, 0), vec2(1, 0)},
		// two-way stoppers act along their axis from the neighbouring tile
		{R, G, TILE_STOPS, ROTATION_90, vec2(1, 0), vec2(0, 0)},
		{R, G, TILE_STOPS, ROTATION_270, vec2(1, 0), vec2(0, 0)},
		{R, G, TILE_STOPS, ROTATION_0, vec2(1, 0), vec2(1, 0)},
		{L, G, TILE_STOPS, ROTATION_90, vec2(-1, 0), vec2(0, 0)},
		{A, G, TILE_STOPS, ROTATION_0, vec2(0, -1), vec2(0, 0)},
		{B, G, TILE_STOPS, ROTATION_180, vec2(0, 1), vec2(0, 0)},
		{B, G, TILE_STOPS, ROTATION_90, vec2(0, 1), vec2(0, 1)},
		{C, G, TILE_STOPS, ROTATION_90, vec2(1, 0), vec2(1, 0)},
		// all-way stoppers stop everything moving towards them
		{R, G, TILE_STOPA, 0, vec2(1, -1), vec2(0, -1)},
		{L, G, TILE_STOPA, 0, vec2(1, 0), vec2(1, 0)},
		{A, G, TILE_STOPA, 5, vec2(0, -1), vec2(0, 0)},
		{C, G, TILE_STOPA, 0, vec2(1, 1), vec2(1, 1)},
		// the front and door layers count the same
		{R, F, TILE_STOPA, 0, vec2(1, 0), vec2(0, 0)},
		{B, D, TILE_STOPA, 0, vec2(0, 1), vec2(0, 0)},
		{C, F, TILE_STOP, ROTATION_0, vec2(0, 1), vec2(0, 0)},
		// other tiles and a standing core
		{R, G, TILE_SOLID, 0, vec2(1, 0), vec2(1, 0)},
		{R, G, TILE_STOPA, 0, vec2(0, 0), vec2(0, 0)},
	};
	for(const auto &Case : aCases)
	{
		// A new cache per case, because a stopper left in another cell would add its own effect to
		// the result.
		CTileCache Cache;
		Cache.m_aaCells[Case.m_Point][Case.m_Layer].m_Index = Case.m_Index;
		Cache.m_aaCells[Case.m_Point][Case.m_Layer].m_Flags = Case.m_Flags;
		vec2 Result = Cache.StopperFilter(Case.m_Vel);
		EXPECT_EQ(Result, Case.m_Expected) << "point " << Case.m_Point << " layer " << Case.m_Layer << " tile " << Case.m_Index << "/" << Case.m_Flags << " vel " << Case.m_Vel.x << "," << Case.m_Vel.y;
	}
}

TEST(GameCore, OneWayStopperStopsAHookDragTowardsIt)
{
	// the dragged core stands in tile 4; a one-way stopper pointing left (flags 11)
	// lies in tile 5, under its right probe
	struct
	{
		float m_HookerX;
		int m_TargetX;
		bool m_Stopped;
	} aCases[] = {
		{264, -1, true}, // dragged to the right, against the stopper
		{24, 1, false}, // dragged to the left
	};
	for(const auto &Case : aCases)
	{
		CMemoryMapBuilder Builder = CMemoryMapBuilder::Single(TILESLAYERFLAG_GAME, 30, 8);
		Builder.Layer().SetGameRows(StandardRows());
		Builder.Layer().SetGame(5, 4, TILE_STOP, ROTATION_270);
		CCoreWorld World(Builder);
		CCharacterCore &A = World.Add(0, vec2(Case.m_HookerX, s_GroundY));
		CCharacterCore &B = World.Add(1, vec2(144, s_GroundY));
		SetInput(B, 0, 1, 0);
		// The drag in the other core's Tick filters this core's velocity with this core's cache,
		// so the cache has to be filled before that Tick runs.
		B.Tick(true); // fills its tile cache
		ASSERT_EQ(B.m_TileCache.m_aaCells[CTileCache::POINT_RIGHT][CTileCache::LAYER_GAME].m_Index, TILE_STOP);
		// The Tick above left one step of gravity in the velocity; the drag is to be measured from
		// rest.
		B.m_Vel = vec2(0, 0);

		SetInput(A, 0, Case.m_TargetX, 0, 0, 1);
		A.Tick(true);
		ASSERT_EQ(A.m_HookedPlayer, 1);
		if(Case.m_Stopped)
			EXPECT_EQ(B.m_Vel.x, 0.0f);
		else
			EXPECT_NEAR(B.m_Vel.x, -1.4210526f, 1e-6f);
	}
}

TEST(GameCore, DoorCellsEnterTheTileCacheOnlyWhenClosedForTheTeam)
{
	// A door cell holds a switch number, and the switch has a status for each team. The door is
	// cached if the tick uses input, the number has a state, that state is on for the core's team,
	// and the team is not TEAM_SUPER.
	struct
	{
		const char *m_pName;
		int m_Team;
		bool m_UseInput;
		int m_DoorNumber;
		bool m_SwitchOn;
		bool m_InCache;
	} aCases[] = {
		{"switched on", 0, true, 1, true, true},
		{"race team", 7, true, 1, true, true},
		{"switched off", 0, true, 1, false, false},
		{"input-free tick", 0, false, 1, true, false},
		{"super team", TEAM_SUPER, true, 1, true, false},
		{"number without a state", 0, true, 9, true, false},
	};
	for(const auto &Case : aCases)
	{
		CMemoryMapBuilder Builder = CMemoryMapBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 30, 8);
		Builder.Layer().SetGameRows(StandardRows());
		Builder.Layer().Switch(0, 0).m_Number = 1; // switch states for the numbers 0 and 1
		CCoreWorld World(Builder);
		ASSERT_EQ(World.Collision()->NumSwitchers(), 2);
		// Pixel 176 lies in tile 5, and so does the right probe of the core at x = 150, which
		// reads at 168.
		World.Collision()->SetDCollisionAt(176, s_GroundY, TILE_STOPA, 0, Case.m_DoorNumber);
		if(!Case.m_SwitchOn)
			World.Collision()->m_pSwitchers[1].m_aStatus[Case.m_Team] = false;
		// The status was switched off just for the team under test, so the core must join that
		// team before its Tick.
		World.m_Teams.Team(0, Case.m_Team);

		CCharacterCore &Core = World.Add(0, vec2(150, s_GroundY));
		SetInput(Core, 1, 1, 0);
		Core.Tick(Case.m_UseInput);
		const CTileCache::CCell &Door = Core.m_TileCache.m_aaCells[CTileCache::POINT_RIGHT][CTileCache::LAYER_DOOR];
		EXPECT_EQ(Door.m_Index, Case.m_InCache ? TILE_STOPA : 0) << Case.m_pName;
		EXPECT_EQ(Core.m_TileCache.BlocksRight(), Case.m_InCache) << Case.m_pName;
		// IsRightTeam asks about the door itself and does not depend on how the tick ran. In the
		// input-free case it is therefore true although the door was not taken into the cache.
		EXPECT_EQ(Core.IsRightTeam(Core.m_TileCache.m_aMapIndex[CTileCache::POINT_RIGHT]), Case.m_DoorNumber == 1 && Case.m_SwitchOn && Case.m_Team != TEAM_SUPER) << Case.m_pName;
	}

	// a map without switch states has no closed doors
	CCoreWorld Plain;
	CCharacterCore &Core = Plain.Add(0, vec2(150, s_GroundY));
	EXPECT_FALSE(Core.IsRightTeam(Plain.Collision()->GetPureMapIndex(vec2(176, s_GroundY))));
}

TEST(GameCore, TileCacheProbesEighteenPixelsAround)
{
	CMemoryMapBuilder Builder = CMemoryMapBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, 30, 8);
	Builder.Layer().SetGameRows(StandardRows());
	// core at (80, 80): tile (2, 2); probes at x 98 / 62 and y 98 / 62 are tiles 3 and 1
	Builder.Layer().SetGame(2, 2, TILE_STOP, ROTATION_90);
	Builder.Layer().SetGame(3, 2, TILE_STOPS, ROTATION_270);
	Builder.Layer().SetFront(1, 2, TILE_STOPA, 0);
	Builder.Layer().SetGame(2, 3, TILE_FREEZE, 0);
	Builder.Layer().SetFront(2, 1, TILE_STOP, ROTATION_180);
	CCoreWorld World(Builder);
	CCharacterCore &Core = World.Add(0, vec2(80, 80));
	SetInput(Core, 0, 1, 0);
	Core.Tick(true);
	const CTileCache &Cache = Core.m_TileCache;
	// Map indices count row by row: row times the width of 30 plus column, so the centre tile (2,
	// 2) is 62.
	EXPECT_EQ(Cache.m_aMapIndex[CTileCache::POINT_CENTER], 2 * 30 + 2);
	EXPECT_EQ(Cache.m_aMapIndex[CTileCache::POINT_RIGHT], 2 * 30 + 3);
	EXPECT_EQ(Cache.m_aMapIndex[CTileCache::POINT_LEFT], 2 * 30 + 1);
	EXPECT_EQ(Cache.m_aMapIndex[CTileCache::POINT_BOTTOM], 3 * 30 + 2);
	EXPECT_EQ(Cache.m_aMapIndex[CTileCache::POINT_TOP], 1 * 30 + 2);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_CENTER][CTileCache::LAYER_GAME].m_Index, TILE_STOP);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_CENTER][CTileCache::LAYER_GAME].m_Flags, ROTATION_90);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_RIGHT][CTileCache::LAYER_GAME].m_Index, TILE_STOPS);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_RIGHT][CTileCache::LAYER_GAME].m_Flags, ROTATION_270);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_LEFT][CTileCache::LAYER_FRONT].m_Index, TILE_STOPA);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_BOTTOM][CTileCache::LAYER_GAME].m_Index, TILE_FREEZE);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_TOP][CTileCache::LAYER_FRONT].m_Index, TILE_STOP);
	EXPECT_EQ(Cache.m_aaCells[CTileCache::POINT_TOP][CTileCache::LAYER_FRONT].m_Flags, ROTATION_180);
	// Right is blocked by the two-way stopper, left by the all-way one, and up by the one-way
	// stopper above the core. The tile below is a freeze tile, which the cache stores like the
	// others but which stops nothing.
	EXPECT_TRUE(Cache.BlocksRight());
	EXPECT_TRUE(Cache.BlocksLeft());
	EXPECT_TRUE(Cache.BlocksUp());
	EXPECT_FALSE(Cache.BlocksDown());
}

TEST(GameCore, InputFreeTickKeepsDirectionAndIgnoresButtons)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(0, vec2(100, s_GroundY));
	Core.m_Direction = 1;
	// Each field differs from what the core would do by itself, so a value that slipped through
	// would show: walking left, turning the aim, jumping or launching the hook.
	SetInput(Core, -1, -5, 3, 1, 1);
	Core.Tick(false);
	EXPECT_EQ(Core.m_Direction, 1);
	EXPECT_EQ(Core.m_Vel.x, 2.0f); // walks on with the stored direction
	EXPECT_EQ(Core.m_TriggeredEvents, 0);
	EXPECT_EQ(Core.m_HookState, HOOK_IDLE);
	EXPECT_EQ(Core.m_Jumped, 0);
	EXPECT_EQ(Core.m_Angle, 0);
}

TEST(GameCore, NetworkFormRoundsAndQuantizes)
{
	CCoreWorld World;
	// The values are chosen at rounding edges. Positions become whole pixels, with halves going
	// away from zero, while velocity and hook direction are stored in steps of 1/256: 1/512 is
	// half a step and rounds up to 1.
	CCharacterCore &Core = World.Add(3, vec2(10.5f, -10.5f));
	Core.m_Vel = vec2(1.0f / 512, -1.0f / 512);
	Core.m_HookPos = vec2(99.49f, 0.5f);
	Core.m_HookDir = vec2(0.6f, -0.8f);
	Core.m_HookState = HOOK_GRABBED;
	Core.m_HookTick = 17;
	Core.m_HookedPlayer = 4;
	Core.m_Jumped = 3;
	Core.m_Direction = -1;
	Core.m_Angle = 804;

	CNetObj_CharacterCore Obj;
	// Write leaves m_Tick alone, and the whole record is compared byte by byte further down, so
	// its contents must be defined before.
	std::memset(&Obj, 0, sizeof(Obj));
	Obj.m_Tick = 1234;
	Core.Write(&Obj);
	EXPECT_EQ(Obj.m_Tick, 1234); // the sender fills it
	EXPECT_EQ(Obj.m_X, 11);
	EXPECT_EQ(Obj.m_Y, -11);
	EXPECT_EQ(Obj.m_VelX, 1);
	EXPECT_EQ(Obj.m_VelY, -1);
	EXPECT_EQ(Obj.m_HookX, 99);
	EXPECT_EQ(Obj.m_HookY, 1);
	EXPECT_EQ(Obj.m_HookDx, 154); // 153.6
	EXPECT_EQ(Obj.m_HookDy, -205); // -204.8
	EXPECT_EQ(Obj.m_HookState, HOOK_GRABBED);
	EXPECT_EQ(Obj.m_HookTick, 17);
	EXPECT_EQ(Obj.m_HookedPlayer, 4);
	EXPECT_EQ(Obj.m_Jumped, 3);
	EXPECT_EQ(Obj.m_Direction, -1);
	EXPECT_EQ(Obj.m_Angle, 804);

	// Puts the core's own state through the same rounding as the record, so that it goes on from
	// the values a receiver would get.
	Core.Quantize();
	EXPECT_EQ(Core.m_Pos, vec2(11, -11));
	EXPECT_EQ(Core.m_Vel, vec2(1.0f / 256, -1.0f / 256));
	EXPECT_EQ(Core.m_HookPos, vec2(99, 1));
	EXPECT_EQ(Core.m_HookDir, vec2(154.0f / 256, -205.0f / 256));
	EXPECT_EQ(Core.m_HookTick, 17);
	EXPECT_EQ(Core.m_HookedPlayer, 4);

	// a quantized core writes the same record again
	CNetObj_CharacterCore Again;
	std::memset(&Again, 0, sizeof(Again));
	// The tick must match as well, since memcmp covers it. The other fields agree because rounded
	// values fall exactly on their steps and a second rounding leaves them as they are.
	Again.m_Tick = 1234;
	Core.Write(&Again);
	EXPECT_EQ(std::memcmp(&Obj, &Again, sizeof(Obj)), 0);
}

TEST(GameCore, InitAndReset)
{
	CCoreWorld World;
	CCharacterCore &Core = World.Add(5, vec2(100, 100));
	// Fills the state with values that differ from the defaults, so that a field Reset forgets is
	// noticed.
	Core.m_Vel = vec2(3, 4);
	Core.m_HookState = HOOK_GRABBED;
	Core.m_HookedPlayer = 2;
	Core.m_HookTick = 9;
	Core.m_Jumped = 3;
	Core.m_TriggeredEvents = 0x7f;
	Core.Reset();
	EXPECT_EQ(Core.m_Pos, vec2(0, 0));
	EXPECT_EQ(Core.m_Vel, vec2(0, 0));
	EXPECT_EQ(Core.m_HookPos, vec2(0, 0));
	EXPECT_EQ(Core.m_HookDir, vec2(0, 0));
	EXPECT_EQ(Core.m_HookState, HOOK_IDLE);
	EXPECT_EQ(Core.m_HookedPlayer, -1);
	EXPECT_EQ(Core.m_HookTick, 0);
	EXPECT_EQ(Core.m_Jumped, 0);
	EXPECT_EQ(Core.m_TriggeredEvents, 0);
	EXPECT_EQ(Core.m_Id, 5); // Reset keeps the id
	// Init, unlike Reset, drops the id. Code that sets up a core therefore has to assign the id
	// after Init.
	Core.Init(&World.m_World, World.Collision(), &World.m_Teams);
	EXPECT_EQ(Core.m_Id, -1);
}


// A scripted run on a small map file: walk, jump, air jump, hook the platform,
// walk back, with a second core standing in the way. Every tick all cores tick,
// then all move, as the world does.
static const char s_aTraceMap[] =
	"layer game\n"
	"##########################\n"
	"#........................#\n"
	"#........................#\n"
	"#.....########...........#\n"
	"#........................#\n"
	"#........................#\n"
	"#........................#\n"
	"#........................#\n"
	"##########################\n"
	"end\n";

// One entry stays in force from m_FirstTick until the next entry begins, and the last one until
// the end of the run. Entries must be sorted by tick and the first has to start at 0.
struct CTraceInput
{
	int m_FirstTick;
	int m_Direction;
	int m_TargetX;
	int m_TargetY;
	int m_Jump;
	int m_Hook;
};

static const CTraceInput s_aTraceScript[] = {
	{0, 1, 1, 0, 0, 0}, // walk right
	{10, 1, 1, 0, 1, 0}, // jump and hold it
	{15, 1, 1, 0, 0, 0},
	{16, 1, 1, 0, 1, 0}, // air jump
	{17, 0, 1, 0, 0, 0},
	{20, 0, 1, -2, 0, 1}, // hook the platform up and right
	{40, -1, -1, 0, 0, 0}, // let go, walk left into the other core
	{50, 0, 1, 0, 0, 0},
};

// Plays the script with fresh cores on the given map and returns two records per tick: core 0 at
// index 2 * tick and core 1 right after it, 160 in all. Nothing but the map is shared between
// calls, so two calls can be compared.
static std::vector<CNetObj_CharacterCore> RunTrace(CCollision *pCollision)
{
	CWorldCore World;
	CTeamsCore Teams;
	CCharacterCore aCores[2];
	for(int i = 0; i < 2; i++)
	{
		aCores[i].Init(&World, pCollision, &Teams);
		aCores[i].Reset();
		aCores[i].m_Id = i;
		World.m_apCharacters[i] = &aCores[i];
	}
	// The floor of this map starts at 8 * 32 = 256, so y = 241 is the same standing height above
	// it as 145 is in the standard map.
	aCores[0].m_Pos = aCores[0].m_HookPos = vec2(80, 241);
	aCores[1].m_Pos = aCores[1].m_HookPos = vec2(200, 241);
	// Set once before the loop: core 1 gives no input for the whole run and moves just because
	// core 0 pushes it.
	SetInput(aCores[1], 0, 1, 0);

	std::vector<CNetObj_CharacterCore> vTrace;
	unsigned Step = 0;
	for(int Tick = 0; Tick < 80; Tick++)
	{
		// Moves on to the latest entry whose tick has come. The first condition keeps the index on
		// the last entry when the script has run out.
		while(Step + 1 < sizeof(s_aTraceScript) / sizeof(s_aTraceScript[0]) && s_aTraceScript[Step + 1].m_FirstTick <= Tick)
			Step++;
		const CTraceInput &In = s_aTraceScript[Step];
		SetInput(aCores[0], In.m_Direction, In.m_TargetX, In.m_TargetY, In.m_Jump, In.m_Hook);
		// The cores tick before the first one moves, so the push and hook checks of both see the
		// positions from the end of the previous tick. Moving a core inside this loop would change
		// the table.
		for(CCharacterCore &Core : aCores)
			Core.Tick(true);
		for(CCharacterCore &Core : aCores)
		{
			Core.Move();
			// Rounding each tick means that the next one starts from exactly what the record
			// holds, so rounding is part of the motion. In the table the final slide halves -658,
			// -329, -165, -83 and so on down to -1, and stays there, because half of 1/256 rounds
			// away from zero to 1/256 again.
			Core.Quantize();
		}
		CNetObj_CharacterCore Obj;
		// The records are later compared as raw bytes, so no undefined bytes may remain.
		std::memset(&Obj, 0, sizeof(Obj));
		Obj.m_Tick = Tick;
		aCores[0].Write(&Obj);
		vTrace.push_back(Obj);
		Obj.m_Tick = -Tick;
		aCores[1].Write(&Obj);
		vTrace.push_back(Obj);
	}
	return vTrace;
}

// Core 0's network record after each tick, and core 1's position. Checked by
// hand at the turning points: walking reaches 10 px per tick (2560) in five
// ticks; the jump at tick 10 leaves -13.2 (-3379) and is cut short by the other
// core in the way; the air jump at 16 gives -12 (-3072) and jumped 3; the hook
// at 20 (aim atan(-2) * 256 = -283) starts inside the platform and holds at
// once (state 5); releasing at 40 leaves the hook tick as it was; the landing at
// 62 clears jumped in the next tick, and ground friction halves the speed.
static const struct
{
	// The numbers follow the record's layout: tick, x, y, velocity x and y, angle, direction,
	// jumped, hooked player, hook state, hook tick, hook x and y, hook direction x and y. The
	// position of an idle hook is one tick behind the core, because Tick sets it before Move: in
	// tick 1 the core is at 86 and the hook at 82.
	int m_aCore[15];
	int m_OtherX;
	int m_OtherY;
} s_aTraceGolden[] = {
	{{0, 82, 241, 512, 0, 0, 1, 0, -1, 0, 0, 80, 241, 0, 0}, 200, 241},
	{{1, 86, 241, 1024, 0, 0, 1, 0, -1, 0, 0, 82, 241, 0, 0}, 200, 241},
	{{2, 92, 241, 1536, 128, 0, 1, 0, -1, 0, 0, 86, 241, 0, 0}, 200, 241},
	{{3, 100, 241, 2048, 0, 0, 1, 0, -1, 0, 0, 92, 241, 0, 0}, 200, 241},
	{{4, 110, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 100, 241, 0, 0}, 200, 241},
	{{5, 120, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 110, 241, 0, 0}, 200, 241},
	{{6, 130, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 120, 241, 0, 0}, 200, 241},
	{{7, 140, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 130, 241, 0, 0}, 200, 241},
	{{8, 150, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 140, 241, 0, 0}, 200, 241},
	{{9, 160, 241, 2560, 0, 0, 1, 0, -1, 0, 0, 150, 241, 0, 0}, 200, 241},
	{{10, 166, 232, 2560, -3379, 0, 1, 1, -1, 0, 0, 160, 241, 0, 0}, 200, 241},
	{{11, 167, 231, 2560, -3251, 0, 1, 1, -1, 0, 0, 166, 232, 0, 0}, 200, 241},
	{{12, 173, 220, 1516, -2855, 0, 1, 1, -1, 0, 0, 167, 231, 0, 0}, 201, 241},
	{{13, 179, 209, 1516, -2727, 0, 1, 1, -1, 0, 0, 173, 220, 0, 0}, 202, 241},
	{{14, 185, 199, 1516, -2599, 0, 1, 1, -1, 0, 0, 179, 209, 0, 0}, 202, 241},
	{{15, 191, 189, 1516, -2471, 0, 1, 0, -1, 0, 0, 185, 199, 0, 0}, 202, 241},
	{{16, 197, 177, 1516, -3072, 0, 1, 3, -1, 0, 0, 191, 189, 0, 0}, 202, 241},
	{{17, 203, 166, 1440, -2944, 0, 0, 2, -1, 0, 0, 197, 177, 0, 0}, 202, 241},
	{{18, 208, 155, 1368, -2816, 0, 0, 2, -1, 0, 0, 203, 166, 0, 0}, 202, 241},
	{{19, 213, 145, 1300, -2688, 0, 0, 2, -1, 0, 0, 208, 155, 0, 0}, 202, 241},
	{{20, 218, 142, 1235, 0, -283, 0, 2, -1, 5, 1, 232, 107, 114, -229}, 202, 241},
	{{21, 223, 143, 1173, 128, -283, 0, 2, -1, 5, 2, 232, 107, 114, -229}, 202, 241},
	{{22, 227, 144, 1114, 256, -283, 0, 2, -1, 5, 3, 232, 107, 114, -229}, 202, 241},
	{{23, 231, 146, 1058, 384, -283, 0, 2, -1, 5, 4, 232, 107, 114, -229}, 202, 241},
	{{24, 235, 148, 1005, 512, -283, 0, 2, -1, 5, 5, 232, 107, 114, -229}, 202, 241},
	{{25, 239, 151, 955, 640, -283, 0, 2, -1, 5, 6, 232, 107, 114, -229}, 202, 241},
	{{26, 243, 154, 907, 768, -283, 0, 2, -1, 5, 7, 232, 107, 114, -229}, 202, 241},
	{{27, 246, 155, 730, 148, -283, 0, 2, -1, 5, 8, 232, 107, 114, -229}, 202, 241},
	{{28, 248, 153, 532, -461, -283, 0, 2, -1, 5, 9, 232, 107, 114, -229}, 202, 241},
	{{29, 249, 149, 316, -1058, -283, 0, 2, -1, 5, 10, 232, 107, 114, -229}, 202, 241},
	{{30, 250, 145, 300, -930, -283, 0, 2, -1, 5, 11, 232, 107, 114, -229}, 202, 241},
	{{31, 251, 142, 285, -802, -283, 0, 2, -1, 5, 12, 232, 107, 114, -229}, 202, 241},
	{{32, 252, 142, 271, 0, -283, 0, 2, -1, 5, 13, 232, 107, 114, -229}, 202, 241},
	{{33, 253, 143, 257, 128, -283, 0, 2, -1, 5, 14, 232, 107, 114, -229}, 202, 241},
	{{34, 254, 144, 244, 256, -283, 0, 2, -1, 5, 15, 232, 107, 114, -229}, 202, 241},
	{{35, 255, 146, 232, 384, -283, 0, 2, -1, 5, 16, 232, 107, 114, -229}, 202, 241},
	{{36, 256, 148, 220, 512, -283, 0, 2, -1, 5, 17, 232, 107, 114, -229}, 202, 241},
	{{37, 256, 148, -82, -23, -283, 0, 2, -1, 5, 18, 232, 107, 114, -229}, 202, 241},
	{{38, 255, 146, -369, -558, -283, 0, 2, -1, 5, 19, 232, 107, 114, -229}, 202, 241},
	{{39, 254, 144, -351, -430, -283, 0, 2, -1, 5, 20, 232, 107, 114, -229}, 202, 241},
	{{40, 251, 143, -735, -302, 804, -1, 2, -1, 0, 20, 254, 144, 114, -229}, 202, 241},
	{{41, 247, 142, -1119, -174, 804, -1, 2, -1, 0, 20, 251, 143, 114, -229}, 202, 241},
	{{42, 242, 142, -1280, -46, 804, -1, 2, -1, 0, 20, 247, 142, 114, -229}, 202, 241},
	{{43, 237, 142, -1280, 82, 804, -1, 2, -1, 0, 20, 242, 142, 114, -229}, 202, 241},
	{{44, 232, 143, -1280, 210, 804, -1, 2, -1, 0, 20, 237, 142, 114, -229}, 202, 241},
	{{45, 227, 144, -1280, 338, 804, -1, 2, -1, 0, 20, 232, 143, 114, -229}, 202, 241},
	{{46, 222, 146, -1280, 466, 804, -1, 2, -1, 0, 20, 227, 144, 114, -229}, 202, 241},
	{{47, 217, 148, -1280, 594, 804, -1, 2, -1, 0, 20, 222, 146, 114, -229}, 202, 241},
	{{48, 212, 151, -1280, 722, 804, -1, 2, -1, 0, 20, 217, 148, 114, -229}, 202, 241},
	{{49, 207, 154, -1280, 850, 804, -1, 2, -1, 0, 20, 212, 151, 114, -229}, 202, 241},
	{{50, 202, 158, -1216, 978, 0, 0, 2, -1, 0, 20, 207, 154, 114, -229}, 202, 241},
	{{51, 197, 162, -1155, 1106, 0, 0, 2, -1, 0, 20, 202, 158, 114, -229}, 202, 241},
	{{52, 193, 167, -1097, 1234, 0, 0, 2, -1, 0, 20, 197, 162, 114, -229}, 202, 241},
	{{53, 189, 172, -1042, 1362, 0, 0, 2, -1, 0, 20, 193, 167, 114, -229}, 202, 241},
	{{54, 185, 178, -990, 1490, 0, 0, 2, -1, 0, 20, 189, 172, 114, -229}, 202, 241},
	{{55, 181, 184, -941, 1618, 0, 0, 2, -1, 0, 20, 185, 178, 114, -229}, 202, 241},
	{{56, 178, 191, -894, 1746, 0, 0, 2, -1, 0, 20, 181, 184, 114, -229}, 202, 241},
	{{57, 175, 198, -849, 1874, 0, 0, 2, -1, 0, 20, 178, 191, 114, -229}, 202, 241},
	{{58, 172, 206, -807, 2002, 0, 0, 2, -1, 0, 20, 175, 198, 114, -229}, 202, 241},
	{{59, 169, 214, -767, 2130, 0, 0, 2, -1, 0, 20, 172, 206, 114, -229}, 202, 241},
	{{60, 166, 223, -729, 2258, 0, 0, 2, -1, 0, 20, 169, 214, 114, -229}, 202, 241},
	{{61, 163, 232, -693, 2386, 0, 0, 2, -1, 0, 20, 166, 223, 114, -229}, 202, 241},
	{{62, 160, 241, -658, 0, 0, 0, 2, -1, 0, 20, 163, 232, 114, -229}, 202, 241},
	{{63, 159, 241, -329, 0, 0, 0, 0, -1, 0, 20, 160, 241, 114, -229}, 202, 241},
	{{64, 158, 241, -165, 0, 0, 0, 0, -1, 0, 20, 159, 241, 114, -229}, 202, 241},
	{{65, 158, 241, -83, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{66, 158, 241, -42, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{67, 158, 241, -21, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{68, 158, 241, -11, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{69, 158, 241, -6, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{70, 158, 241, -3, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{71, 158, 241, -2, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{72, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{73, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{74, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{75, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{76, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{77, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{78, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
	{{79, 158, 241, -1, 0, 0, 0, 0, -1, 0, 20, 158, 241, 114, -229}, 202, 241},
};

TEST(GameCore, ScriptedTraceOnAMapFile)
{
	CMapFileWorld Map;
	ASSERT_TRUE(Map.Load(s_aTraceMap));
	std::vector<CNetObj_CharacterCore> vTrace = RunTrace(&Map.m_Collision);
	// Twice the number of table rows, as each tick delivers a record for both cores.
	ASSERT_EQ(vTrace.size(), 2 * sizeof(s_aTraceGolden) / sizeof(s_aTraceGolden[0]));
	for(size_t t = 0; t < vTrace.size() / 2; t++)
	{
		// The loop reads the record as 15 plain ints. If a field were added to the record, the
		// columns would no longer match, and this stops the build instead.
		static_assert(sizeof(CNetObj_CharacterCore) == sizeof(s_aTraceGolden[0].m_aCore), "record layout");
		const int *pGot = reinterpret_cast<const int *>(&vTrace[2 * t]);
		for(int f = 0; f < 15; f++)
			EXPECT_EQ(pGot[f], s_aTraceGolden[t].m_aCore[f]) << "tick " << t << " field " << f;
		EXPECT_EQ(vTrace[2 * t + 1].m_X, s_aTraceGolden[t].m_OtherX) << "tick " << t;
		EXPECT_EQ(vTrace[2 * t + 1].m_Y, s_aTraceGolden[t].m_OtherY) << "tick " << t;
	}

	// the same script gives the same bytes again
	std::vector<CNetObj_CharacterCore> vAgain = RunTrace(&Map.m_Collision);
	// The sizes must agree before memcmp, which reads as many bytes from both buffers as the first
	// trace has.
	ASSERT_EQ(vAgain.size(), vTrace.size());
	EXPECT_EQ(std::memcmp(vAgain.data(), vTrace.data(), vTrace.size() * sizeof(vTrace[0])), 0);
}
