#include <game/gamecore.h>
#include <game/tuning.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

// The integers every client expects for a fresh tuning, in index order.
static const int s_aDefaultStored[] = {1000, 200, 50, 1320, 1200, 500, 150, 95, 38000, 8000, 300, 1500, 50,
	55000, 200000, 140, 125, 220000, 200, 125, 275000, 80, 20, 700, 100000, 200, 80000, 15000, 100, 0, 500,
	100, 100};

static const char *const s_apDefaultNames[] = {"ground_control_speed", "ground_control_accel",
	"ground_friction", "ground_jump_impulse", "air_jump_impulse", "air_control_speed", "air_control_accel",
	"air_friction", "hook_length", "hook_fire_speed", "hook_drag_accel", "hook_drag_speed", "gravity",
	"velramp_start", "velramp_range", "velramp_curvature", "gun_curvature", "gun_speed", "gun_lifetime",
	"shotgun_curvature", "shotgun_speed", "shotgun_speeddiff", "shotgun_lifetime", "grenade_curvature",
	"grenade_speed", "grenade_lifetime", "laser_reach", "laser_bounce_delay", "laser_bounce_num",
	"laser_bounce_cost", "laser_damage", "player_collision", "player_hooking"};

TEST(Tuning, DefaultsStoreTheIntegersClientsExpect)
{
	// The loop below indexes the table up to NUM_PARAMS, so a parameter added without its integer
	// stops the build instead of reading past the end.
	static_assert(sizeof(s_aDefaultStored) / sizeof(s_aDefaultStored[0]) == CTuningParams::NUM_PARAMS, "table size");
	CTuningParams Tuning;
	ASSERT_EQ(CTuningParams::Num(), 33);
	for(int i = 0; i < CTuningParams::NUM_PARAMS; i++)
	{
		EXPECT_EQ(Tuning.StoredValue(i), s_aDefaultStored[i]) << s_apDefaultNames[i];
		EXPECT_STREQ(CTuningParams::m_apNames[i], s_apDefaultNames[i]) << i;
	}
	// Members and indices name the same values.
	EXPECT_EQ(Tuning.m_GroundJumpImpulse.Stored(), 1320);
	EXPECT_EQ(Tuning.m_AirFriction.Stored(), 95);
	EXPECT_EQ(Tuning.m_PlayerHooking.Stored(), 100);
	// Equal addresses show that the index and the member share one storage, so a write through
	// either is seen by both.
	EXPECT_EQ(Tuning.Param(CTuningParams::PARAM_Gravity), &Tuning.m_Gravity);
}

TEST(Tuning, SetStoresTruncatedSinglePrecisionProduct)
{
	struct
	{
		float m_Value;
		int m_Stored;
		float m_ReadBack;
	} aCases[] = {
		{13.2f, 1320, 13.2f},
		{0.95f, 95, 0.95f},
		{1.4f, 140, 1.4f},
		{0.2f, 20, 0.2f},
		{0.123f, 12, 0.12f},
		{-0.005f, 0, 0.0f},
		{-0.019f, -1, -0.01f},
		{-1.5f, -150, -1.5f},
		{0.25f, 25, 0.25f},
	};
	for(const auto &Case : aCases)
	{
		CTuningParams Tuning;
		ASSERT_TRUE(Tuning.Set(CTuningParams::PARAM_Gravity, Case.m_Value));
		EXPECT_EQ(Tuning.m_Gravity.Stored(), Case.m_Stored) << Case.m_Value;
		float Value = -99.0f;
		ASSERT_TRUE(Tuning.Get(CTuningParams::PARAM_Gravity, &Value));
		// exact: the reader divides the stored integer by 100 in float
		EXPECT_EQ(Value, Case.m_ReadBack) << Case.m_Value;
		EXPECT_EQ((float)Tuning.m_Gravity, Case.m_ReadBack) << Case.m_Value;
	}

	// Out of the int's range the encoding pins to its ends, and nan stores 0. Set refuses such
	// values (ValuesThatMakeMovementUnboundedAreRefused): only a direct write meets this.
	EXPECT_EQ(CTuneParam::Encode(1e20f), INT_MAX);
	EXPECT_EQ(CTuneParam::Encode(-1e20f), INT_MIN);
	EXPECT_EQ(CTuneParam::Encode(std::nanf("")), 0);
	CTuneParam Param;
	Param = 1e20f;
	EXPECT_EQ((float)Param, INT_MAX / 100.0f);
}

TEST(Tuning, ByNameIgnoresCaseAndChangesOnlyThatValue)
{
	CTuningParams Tuning;
	EXPECT_TRUE(Tuning.Set("GRAVITY", 0.25f));
	float Value = 0;
	// 12 is gravity's position in s_apDefaultNames, so this reads by index what was written by
	// name.
	EXPECT_TRUE(Tuning.Get(12, &Value));
	EXPECT_EQ(Value, 0.25f);
	EXPECT_TRUE(Tuning.Get("Gravity", &Value));
	EXPECT_EQ(Value, 0.25f);

	// Starts from defaults and changes gravity alone, so comparing whole objects also proves that
	// the other 32 values were left as they were.
	CTuningParams Expected;
	Expected.m_Gravity = 0.25f;
	EXPECT_TRUE(Tuning == Expected);
	EXPECT_TRUE(Tuning != CTuningParams());

	EXPECT_TRUE(Tuning.Set("Player_Hooking", 0.0f));
	EXPECT_EQ(Tuning.m_PlayerHooking.Stored(), 0);
	EXPECT_EQ(CTuningParams::IndexOf("laser_damage"), 30);
}

TEST(Tuning, UnknownNamesAndIndicesFailWithoutChanges)
{
	CTuningParams Tuning;
	const CTuningParams Defaults;
	// 33 is the first index past the end, as the valid ones run from 0 to 32.
	EXPECT_FALSE(Tuning.Set(33, 1.0f));
	EXPECT_FALSE(Tuning.Set(-1, 1.0f));
	// One letter too many and one too few: the whole name has to match, not a prefix in either
	// direction.
	EXPECT_FALSE(Tuning.Set("gravity2", 1.0f));
	EXPECT_FALSE(Tuning.Set("gravit", 1.0f));
	EXPECT_FALSE(Tuning.Set("", 1.0f));
	EXPECT_FALSE(Tuning.Set((const char *)nullptr, 1.0f));
	EXPECT_TRUE(Tuning == Defaults);

	// A failed Get must leave the caller's variable alone, so the 7 has to survive all three
	// calls.
	float Value = 7.0f;
	EXPECT_FALSE(Tuning.Get(-1, &Value));
	EXPECT_FALSE(Tuning.Get(33, &Value));
	EXPECT_FALSE(Tuning.Get("nothing", &Value));
	EXPECT_EQ(Value, 7.0f);
	EXPECT_EQ(Tuning.StoredValue(33), 0);
	EXPECT_EQ(Tuning.Param(-1), nullptr);
}

// What the core divides by or raises to a power must stay positive, judged by the stored
// hundredths (0.001 stores 0); every parameter takes only numbers whose hundredths fit the int
// that is sent (up to 20000000 either way), so never nan or an infinity.
TEST(Tuning, ValuesThatMakeMovementUnboundedAreRefused)
{
	const struct
	{
		const char *m_pName;
		float m_Value;
		bool m_Allowed;
	} aCases[] = {
		{"velramp_curvature", 0.0f, false},
		{"velramp_curvature", -1.4f, false},
		{"velramp_curvature", 0.001f, false},
		{"velramp_curvature", std::nanf(""), false},
		{"velramp_curvature", 0.01f, false},
		{"velramp_curvature", 0.99f, false},
		{"velramp_curvature", 1.0f, true},
		{"velramp_curvature", 1.4f, true},
		{"velramp_range", 0.0f, false},
		{"velramp_range", -2000.0f, false},
		{"velramp_range", 1.0f, true},
		{"hook_length", 0.0f, false},
		{"hook_length", -380.0f, false},
		{"hook_length", 0.5f, true},
		{"velramp_start", -550.0f, true},
		{"gravity", 0.0f, true},
		{"gravity", -0.5f, true},
		{"player_collision", 0.0f, true},
		{"gravity", std::nanf(""), false},
		{"gravity", -std::nanf(""), false},
		{"gravity", std::numeric_limits<float>::infinity(), false},
		{"gravity", -std::numeric_limits<float>::infinity(), false},
		{"gravity", 1e38f, false},
		{"gravity", -1e38f, false},
		{"gravity", 20000000.0f, true},
		{"gravity", -20000000.0f, true},
		{"gravity", std::nextafter(20000000.0f, 1e38f), false},
		{"gravity", std::nextafter(-20000000.0f, -1e38f), false},
		{"hook_length", 20000000.0f, true},
		{"hook_length", std::numeric_limits<float>::infinity(), false},
		{"velramp_curvature", 1e38f, false},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(std::string(Case.m_pName) + " " + std::to_string(Case.m_Value));
		const int Index = CTuningParams::IndexOf(Case.m_pName);
		ASSERT_GE(Index, 0);
		EXPECT_EQ(CTuningParams::Allows(Index, Case.m_Value), Case.m_Allowed);
		CTuningParams Tuning;
		const CTuningParams Before = Tuning;
		EXPECT_EQ(Tuning.Set(Case.m_pName, Case.m_Value), Case.m_Allowed);
		EXPECT_EQ(Tuning.Set(Index, Case.m_Value), Case.m_Allowed);
		if(!Case.m_Allowed)
		{
			EXPECT_TRUE(Tuning == Before);
		}
	}

	for(int i = 0; i < CTuningParams::NUM_PARAMS; i++)
	{
		SCOPED_TRACE(CTuningParams::m_apNames[i]);
		// every default is allowed, and the largest value stores what it says
		EXPECT_TRUE(CTuningParams::Allows(i, CTuningParams().StoredValue(i) / 100.0f));
		CTuningParams Tuning;
		ASSERT_TRUE(Tuning.Set(i, CTuningParams::MAX_MAGNITUDE));
		EXPECT_EQ(Tuning.StoredValue(i), 2000000000);
	}
	EXPECT_STREQ(CTuningParams::AllowedRange(CTuningParams::PARAM_VelrampCurvature), "a number from 1 to 20000000");
	EXPECT_STREQ(CTuningParams::AllowedRange(CTuningParams::PARAM_HookLength), "a number from 0.01 to 20000000");
	EXPECT_STREQ(CTuningParams::AllowedRange(CTuningParams::PARAM_Gravity), "a number from -20000000 to 20000000");
}

// At the lowest allowed base the ramp never speeds a character up, whatever the other ramp
// values, so a box move at the speed cap stays within the cap's sub-steps; a base just below it
// already multiplies the cap by millions.
TEST(Tuning, LowestAllowedRampBaseNeverSpeedsUp)
{
	const float Speed = CCharacterCore::ms_MaxVelocity * 50;
	// 0.01 is the smallest range Set accepts and makes the exponent largest, yet a base of 1
	// raised to any power stays 1.
	for(float Start : {-1000.0f, 0.0f, 550.0f})
		for(float Range : {0.01f, 1.0f, 2000.0f})
			EXPECT_LE(VelocityRamp(Speed, Start, Range, 1.0f), 1.0f) << Start << " " << Range;
	// The counterexample uses the default start and range with a base of 0.9, which Set would
	// refuse because it stores 90.
	EXPECT_GT(VelocityRamp(Speed, 550.0f, 2000.0f, 0.9f) * CCharacterCore::ms_MaxVelocity, 1e9f);
}
