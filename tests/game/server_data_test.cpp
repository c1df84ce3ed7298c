/*
 * Pins the game data tables behind g_pData to literal values: weapon specs, the sound list,
 * pickups and animations. Each table's count is asserted before the table is indexed, because a
 * fatal ASSERT leaves the test before a table that is too short could be read past its end. The
 * tests only read the shared data, so they do not depend on each other's order.
 */
#include <game/server_data.h>

#include <gtest/gtest.h>

TEST(ServerData, WeaponDefinitions)
{
	struct
	{
		int m_Weapon;
		const char *m_pName;
		int m_Firedelay;
		int m_Maxammo;
		int m_Ammoregentime;
		int m_Damage;
	} aCases[] = {
		{WEAPON_HAMMER, "hammer", 125, 10, 0, 3},
		{WEAPON_GUN, "gun", 125, 10, 500, 1},
		{WEAPON_SHOTGUN, "shotgun", 500, 10, 0, 1},
		{WEAPON_GRENADE, "grenade", 500, 10, 0, 1},
		{WEAPON_RIFLE, "rifle", 800, 10, 0, 5},
		{WEAPON_NINJA, "ninja", 800, 10, 0, 9},
	};
	// Two counts are needed: the first ties the table length to the enum, the second ties the enum
	// to the six rows above. A weapon added to both data and enum therefore fails here until it
	// gets a row.
	ASSERT_EQ(g_pData->m_Weapons.m_NumId, NUM_WEAPONS);
	ASSERT_EQ(NUM_WEAPONS, 6);
	for(const auto &Case : aCases)
	{
		const CDataWeaponspec &Spec = g_pData->m_Weapons.m_aId[Case.m_Weapon];
		EXPECT_STREQ(Spec.m_pName, Case.m_pName);
		// The weapon name is printed because values such as 125 and 10 repeat across rows and
		// would not show which one failed.
		EXPECT_EQ(Spec.m_Firedelay, Case.m_Firedelay) << Case.m_pName;
		EXPECT_EQ(Spec.m_Maxammo, Case.m_Maxammo) << Case.m_pName;
		EXPECT_EQ(Spec.m_Ammoregentime, Case.m_Ammoregentime) << Case.m_pName;
		EXPECT_EQ(Spec.m_Damage, Case.m_Damage) << Case.m_pName;
	}

	const CDataWeaponspecs &W = g_pData->m_Weapons;
	// each extra record belongs to its own weapon
	EXPECT_EQ(W.m_Hammer.m_pBase, &W.m_aId[WEAPON_HAMMER]);
	// Addresses are compared, not contents, so a base that pointed to an equal copy of the spec
	// would fail as well.
	EXPECT_EQ(W.m_Gun.m_pBase, &W.m_aId[WEAPON_GUN]);
	EXPECT_EQ(W.m_Shotgun.m_pBase, &W.m_aId[WEAPON_SHOTGUN]);
	EXPECT_EQ(W.m_Grenade.m_pBase, &W.m_aId[WEAPON_GRENADE]);
	EXPECT_EQ(W.m_Rifle.m_pBase, &W.m_aId[WEAPON_RIFLE]);
	EXPECT_EQ(W.m_Ninja.m_pBase, &W.m_aId[WEAPON_NINJA]);
	EXPECT_EQ(W.m_Ninja.m_Duration, 15000);
	EXPECT_EQ(W.m_Ninja.m_Movetime, 200);
	EXPECT_EQ(W.m_Ninja.m_Velocity, 50);
	EXPECT_EQ(W.m_Shotgun.m_Speed, 2200.0f);
	EXPECT_EQ(W.m_Shotgun.m_Lifetime, 0.25f);
	EXPECT_EQ(W.m_Shotgun.m_Speeddiff, 0.8f);
	EXPECT_EQ(W.m_Grenade.m_Curvature, 7.0f);
	EXPECT_EQ(W.m_Rifle.m_Reach, 800.0f);
	EXPECT_EQ(W.m_Rifle.m_BounceDelay, 150);
	EXPECT_EQ(W.m_Rifle.m_BounceNum, 1);
}

// Sound numbers travel in events and messages, so the order is part of the protocol.
TEST(ServerData, SoundNumbers)
{
	static const char *const s_apNames[] = {"gun_fire", "shotgun_fire", "grenade_fire", "hammer_fire",
		"hammer_hit", "ninja_fire", "grenade_explode", "ninja_hit", "rifle_fire", "rifle_bounce",
		"weapon_switch", "player_pain_short", "player_pain_long", "body_land", "player_airjump",
		"player_jump", "player_die", "player_spawn", "player_skid", "zib_cry", "hook_loop",
		"hook_attach_ground", "hook_attach_player", "hook_noattach", "pickup_health", "pickup_armor",
		"pickup_grenade", "pickup_shotgun", "pickup_ninja", "weapon_spawn", "weapon_noammo", "hit",
		"chat_server", "chat_client", "chat_highlight", "ctf_drop", "ctf_return", "ctf_grab_pl",
		"ctf_grab_en", "ctf_capture", "menu"};
	// The literal matches the 41 names above and keeps the loop from reading past s_apNames when a
	// sound is added to the enum.
	ASSERT_EQ(NUM_SOUNDS, 41);
	ASSERT_EQ(g_pData->m_NumSounds, NUM_SOUNDS);
	for(int i = 0; i < NUM_SOUNDS; i++)
		EXPECT_STREQ(g_pData->m_aSounds[i].m_pName, s_apNames[i]) << i;
	// The loop checks names by position only. These lines tie the enum constants to those
	// positions: hammer_hit is the fifth name, so 4, and menu the last, so 40.
	EXPECT_EQ(SOUND_HAMMER_HIT, 4);
	EXPECT_EQ(SOUND_PLAYER_JUMP, 15);
	EXPECT_EQ(SOUND_HOOK_ATTACH_PLAYER, 22);
	EXPECT_EQ(SOUND_MENU, 40);
}

TEST(ServerData, PickupsAndAnimations)
{
	ASSERT_EQ(g_pData->m_NumPickups, 4);
	EXPECT_STREQ(g_pData->m_aPickups[PICKUP_NINJA].m_pName, "ninja");
	EXPECT_EQ(g_pData->m_aPickups[PICKUP_NINJA].m_Respawntime, 90);
	EXPECT_EQ(g_pData->m_aPickups[PICKUP_NINJA].m_Spawndelay, 90);
	EXPECT_EQ(g_pData->m_aPickups[PICKUP_HEALTH].m_Respawntime, 15);
	EXPECT_EQ(g_pData->m_aPickups[PICKUP_HEALTH].m_Spawndelay, 0);
	ASSERT_EQ(g_pData->m_NumAnimations, 6);
	EXPECT_STREQ(g_pData->m_aAnimations[ANIM_BASE].m_pName, "base");
	EXPECT_STREQ(g_pData->m_aAnimations[ANIM_NINJA_SWING].m_pName, "ninja_swing");
}
