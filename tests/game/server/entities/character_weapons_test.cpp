#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/entities/laser.h>
#include <game/server/entities/projectile.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/collision.h>
#include <support/character_fixture.h>
#include <support/game_stepper.h>
#include <support/vmath_print.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
const vec2 SHOOTER_POS(300, 200);

// Characters float where they are put (no gravity) and do not push each other, so every
// velocity seen comes from the weapons.
bool StartRoom(CGameStepper &Game)
{
	// Set before the room starts, so a value left by another test cannot decide the outcome here.
	g_Config.m_SvHit = 1;
	g_Config.m_SvOldLaser = 0;
	CMapBuilder Room(40, 14);
	CGameStepper::BuildRoom(Room);
	if(!Game.Start(Room))
		return false;
	Game.StillCharacters();
	return true;
}

class CharacterWeapons : public testing::Test
{
protected:
	CGameStepper m_Game;

	// The stepper's error text is added so that a failed start shows its cause instead of a bare
	// false.
	void SetUp() override { ASSERT_TRUE(StartRoom(m_Game)) << m_Game.Error(); }
	void TearDown() override
	{
		g_Config.m_SvHit = 1;
		g_Config.m_SvOldLaser = 0;
	}

	// An ASSERT in a helper leaves only the helper. Callers wrap this in ASSERT_NO_FATAL_FAILURE
	// so that the test stops too and does not go on with a missing character.
	void Spawn(const std::vector<std::pair<int, vec2>> &vClients) { ASSERT_TRUE(m_Game.SpawnAt(vClients)) << "a client did not spawn"; }

	CCharacter *Chr(int ClientID) { return m_Game.Character(ClientID); }

	void Aim(int ClientID, int TargetX, int TargetY) { m_Game.Aim(ClientID, TargetX, TargetY); }
	void Hold(int ClientID, bool Held) { m_Game.HoldFire(ClientID, Held); }

	// Asks for a weapon through the wanted-weapon field: the switch happens on the direct
	// input that follows the tick that stamped the field.
	void Want(int ClientID, int Weapon)
	{
		CNetObj_PlayerInput Input = m_Game.Input(ClientID);
		// The field counts from 1 so that 0 can mean no wish.
		Input.m_WantedWeapon = Weapon + 1;
		m_Game.SetInput(ClientID, Input, false);
		m_Game.Tick();
		m_Game.SetInput(ClientID, Input, true);
		// Takes the wish back, or later ticks would go on asking for this weapon.
		Input.m_WantedWeapon = 0;
		m_Game.SetInput(ClientID, Input, false);
	}

	void PressNext(int ClientID, int Presses)
	{
		CNetObj_PlayerInput Input = m_Game.Input(ClientID);
		// The input counter steps once for a press and once for the release, so a full press adds
		// 2.
		Input.m_NextWeapon += 2 * Presses;
		m_Game.SetInput(ClientID, Input);
	}
};
} // namespace

TEST_F(CharacterWeapons, GiveWeaponKeepsTheMaximumAndIgnoresFullWeapons)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	ASSERT_TRUE(pChr);
	// spawned with hammer and gun, unlimited
	EXPECT_TRUE(pChr->m_aWeapons[WEAPON_HAMMER].m_Got);
	EXPECT_EQ(pChr->m_aWeapons[WEAPON_GUN].m_Ammo, -1);
	EXPECT_FALSE(pChr->m_aWeapons[WEAPON_SHOTGUN].m_Got);

	struct CCase
	{
		int m_Weapon;
		int m_Ammo;
		bool m_Result;
		int m_AmmoAfter;
	};
	// The order matters because all cases use one character: the shotgun goes to 5, is raised to
	// its maximum of 10 and then refuses 3. The gun's 4 replaces its unlimited ammo. An unlimited
	// rifle can be given again with success, and numbers outside the weapon range are refused.
	const CCase aCases[] = {
		{WEAPON_SHOTGUN, 5, true, 5},
		{WEAPON_SHOTGUN, 50, true, 10}, // not full at 5: raised, to the maximum
		{WEAPON_SHOTGUN, 3, false, 10}, // full
		{WEAPON_GUN, 4, true, 4}, // unlimited counts as not full
		{WEAPON_RIFLE, -1, true, -1},
		{WEAPON_RIFLE, -1, true, -1},
		{-1, 1, false, 0},
		{NUM_WEAPONS, 1, false, 0},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << "weapon " << Case.m_Weapon << " ammo " << Case.m_Ammo);
		EXPECT_EQ(pChr->GiveWeapon(Case.m_Weapon, Case.m_Ammo), Case.m_Result);
		// Keeps the test itself from indexing the weapon array with -1 or NUM_WEAPONS.
		if(Case.m_Weapon >= 0 && Case.m_Weapon < NUM_WEAPONS)
		{
			EXPECT_TRUE(pChr->m_aWeapons[Case.m_Weapon].m_Got);
			EXPECT_EQ(pChr->m_aWeapons[Case.m_Weapon].m_Ammo, Case.m_AmmoAfter);
		}
	}
}

TEST_F(CharacterWeapons, WeaponsGivenWhileFrozenWorkAfterTheUnfreeze)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	ASSERT_TRUE(pChr->Freeze());
	pChr->GiveAllWeapons();
	EXPECT_TRUE(pChr->GiveWeapon(WEAPON_GRENADE, -1)); // not full at 0: owned, ammo untouched
	// Being frozen holds the ammo at 0, even for the gun, which was unlimited before, while
	// ownership is recorded. The unfreeze then sets the owned weapons to unlimited, so nothing
	// given in between is lost.
	for(int w = WEAPON_GUN; w <= WEAPON_RIFLE; w++)
	{
		EXPECT_TRUE(pChr->m_aWeapons[w].m_Got) << w;
		EXPECT_EQ(pChr->m_aWeapons[w].m_Ammo, 0) << w;
	}
	EXPECT_FALSE(pChr->m_aWeapons[WEAPON_NINJA].m_Got);

	ASSERT_TRUE(pChr->UnFreeze());
	for(int w = WEAPON_HAMMER; w <= WEAPON_RIFLE; w++)
		EXPECT_EQ(pChr->m_aWeapons[w].m_Ammo, -1) << w;

	// Repeated while unfrozen, to show that the ninja is left out for its own sake and not because
	// of the freeze.
	pChr->GiveAllWeapons();
	EXPECT_FALSE(pChr->m_aWeapons[WEAPON_NINJA].m_Got);
}

TEST_F(CharacterWeapons, GunFiresOncePerPressWithItsExtraProjectile)
{
	// The second client stands off the line of fire and is there to show that the extra projectile
	// message skips it.
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}, {1, vec2(300, 100)}}));
	ASSERT_EQ(Chr(0)->m_ActiveWeapon, WEAPON_GUN);
	Aim(0, 100, 0);
	m_Game.ClearMessages();
	// Read before the press, since the shot falls in the current tick and not the next.
	const int FireTick = m_Game.CurrentTick();

	Hold(0, true);
	std::vector<CProjectile *> vShots = m_Game.Entities<CProjectile>();
	ASSERT_EQ(vShots.size(), 1u);
	// 125 ms at 50 ticks a second are 6.25 ticks, cut to 6.
	EXPECT_EQ(Chr(0)->m_ReloadTimer, 6); // 125 ms
	EXPECT_EQ(Chr(0)->m_AttackTick, FireTick);

	CNetObj_Projectile Info;
	vShots[0]->FillInfo(&Info);
	// The shot starts 21 units from the shooter along the aim, and the direction is sent as whole
	// numbers scaled by 100, so (1, 0) becomes (100, 0).
	EXPECT_EQ(Info.m_X, (int)(SHOOTER_POS.x + 21));
	EXPECT_EQ(Info.m_Y, (int)SHOOTER_POS.y);
	EXPECT_EQ(Info.m_VelX, 100);
	EXPECT_EQ(Info.m_VelY, 0);
	EXPECT_EQ(Info.m_Type, WEAPON_GUN);
	EXPECT_EQ(Info.m_StartTick, FireTick);

	// the shooter alone gets it at once, not vital: a count and the six projectile fields
	std::vector<CGameStepper::CSentMsg> vExtra = m_Game.Messages(NETMSGTYPE_SV_EXTRAPROJECTILE);
	ASSERT_EQ(vExtra.size(), 1u);
	EXPECT_EQ(vExtra[0].m_ClientID, 0);
	EXPECT_EQ(vExtra[0].m_Flags & IServer::MSGFLAG_VITAL, 0);
	const std::vector<int> vExpected = {1, Info.m_X, Info.m_Y, Info.m_VelX, Info.m_VelY, Info.m_Type, Info.m_StartTick};
	EXPECT_EQ(MessageInts(vExtra[0]), vExpected);

	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_GUN_FIRE), 1);
	EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PROJECTILE).size(), 1u);

	// held down, the gun does not fire again
	int Shots = 0;
	// 60 ticks are ten times the reload, so it is the missing release that keeps the gun silent
	// and not the timer.
	for(int i = 0; i < 60; i++)
	{
		m_Game.Tick();
		Shots += m_Game.CountSound(0, SOUND_GUN_FIRE);
	}
	EXPECT_EQ(Shots, 0);
	EXPECT_EQ(Chr(0)->m_AttackTick, FireTick);

	// a new press fires again
	Hold(0, false);
	Hold(0, true);
	EXPECT_EQ(Chr(0)->m_AttackTick, m_Game.CurrentTick());
}

TEST_F(CharacterWeapons, HeldRifleFiresEachTimeItsReloadHasRunOut)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	ASSERT_TRUE(pChr->GiveWeapon(WEAPON_RIFLE, -1));
	Want(0, WEAPON_RIFLE);
	ASSERT_EQ(pChr->m_ActiveWeapon, WEAPON_RIFLE);
	Aim(0, 0, -100);

	Hold(0, true);
	const int FirstShot = m_Game.CurrentTick();
	EXPECT_EQ(pChr->m_AttackTick, FirstShot);
	EXPECT_EQ(pChr->m_ReloadTimer, 40); // 800 ms
	EXPECT_EQ(m_Game.Entities<CLaser>().size(), 1u);

	std::vector<int> vShotTicks;
	int LastAttack = FirstShot;
	for(int i = 0; i < 130; i++)
	{
		// A changed attack tick marks a shot, and its sound has to be in the snapshot of that same
		// tick.
		m_Game.Tick();
		if(pChr->m_AttackTick != LastAttack)
		{
			LastAttack = pChr->m_AttackTick;
			vShotTicks.push_back(LastAttack - FirstShot);
			EXPECT_EQ(m_Game.CountSound(0, SOUND_RIFLE_FIRE), 1);
		}
	}
	// the reload counts 40 ticks down and the next tick fires
	const std::vector<int> vExpected = {41, 82, 123};
	EXPECT_EQ(vShotTicks, vExpected);
}

TEST_F(CharacterWeapons, ShotgunAndGrenadeFireTheirShots)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	pChr->GiveAllWeapons();
	Aim(0, 100, 0);

	Want(0, WEAPON_SHOTGUN);
	ASSERT_EQ(pChr->m_ActiveWeapon, WEAPON_SHOTGUN);
	m_Game.PressFire(0);
	// The shotgun's shot is a laser entity, not a projectile, which is why the grenade below is
	// the only projectile found.
	EXPECT_EQ(m_Game.Entities<CLaser>().size(), 1u);
	EXPECT_EQ(pChr->m_ReloadTimer, 25); // 500 ms
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_SHOTGUN_FIRE), 1);

	// Longer than the 25 ticks of reload, so the timer cannot hold up the switch or the next shot.
	m_Game.Tick(30);
	Want(0, WEAPON_GRENADE);
	ASSERT_EQ(pChr->m_ActiveWeapon, WEAPON_GRENADE);
	m_Game.ClearMessages();
	m_Game.PressFire(0);
	std::vector<CProjectile *> vShots = m_Game.Entities<CProjectile>();
	ASSERT_EQ(vShots.size(), 1u);
	CNetObj_Projectile Info;
	vShots[0]->FillInfo(&Info);
	EXPECT_EQ(Info.m_Type, WEAPON_GRENADE);
	EXPECT_EQ(m_Game.Messages(NETMSGTYPE_SV_EXTRAPROJECTILE).size(), 1u);
	EXPECT_EQ(pChr->m_ReloadTimer, 25);
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_GRENADE_FIRE), 1);
}

TEST_F(CharacterWeapons, HammerPushesAndUnfreezesWhomItMayTouch)
{
	const vec2 TargetPos = SHOOTER_POS + vec2(38, 0);
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}, {1, TargetPos}}));
	Want(0, WEAPON_HAMMER);
	ASSERT_EQ(Chr(0)->m_ActiveWeapon, WEAPON_HAMMER);
	Aim(0, 100, 0);
	ASSERT_TRUE(Chr(1)->Freeze());
	// Puts the target back on its exact spot after the tick spent in Want, because the hit point
	// below is calculated from it.
	m_Game.Place(1, TargetPos);

	m_Game.PressFire(0);
	EXPECT_EQ(Chr(1)->m_FreezeTime, 0);
	// A third of 50 ticks is 16.67, cut to 16.
	EXPECT_EQ(Chr(0)->m_ReloadTimer, 16); // a hit reloads in a third of a second
	// the push: up and away, through the target's stoppers, minus one unit of lift
	const vec2 Push = normalize(vec2(1, 0) + vec2(0, -1.1f)) * 10.0f;
	EXPECT_FLOAT_EQ(Chr(1)->m_Core.m_Vel.x, Push.x);
	EXPECT_FLOAT_EQ(Chr(1)->m_Core.m_Vel.y, Push.y - 1.0f);
	EXPECT_EQ(Chr(1)->m_EmoteType, EMOTE_PAIN);

	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_HAMMER_FIRE), 1);
	std::vector<const CGameStepper::CSnapItem *> vHits = m_Game.Items(0, NETEVENTTYPE_HAMMERHIT);
	ASSERT_EQ(vHits.size(), 1u);
	const vec2 Start = SHOOTER_POS + vec2(21, 0);
	// The effect lies 14 units from the target's centre towards the hammer: 338 - 14 = 324.
	const vec2 HitAt = TargetPos - normalize(TargetPos - Start) * 14.0f;
	EXPECT_EQ(vHits[0]->As<CNetEvent_HammerHit>()->m_X, (int)HitAt.x);
}

// A plain test instead of the fixture, because every case needs a fresh game. It therefore has to
// put sv_hit back itself at the end.
TEST(CharacterWeaponsHammer, ReachByRaceTeamAndSetting)
{
	struct CCase
	{
		const char *m_pName;
		int m_SvHit;
		int m_ShooterTeam;
		int m_TargetTeam;
		bool m_Hit;
	};
	// A hit needs the same race team or one side in the super team, and sv_hit 0 stops even a hit
	// within the team.
	const CCase aCases[] = {
		{"same team", 1, 0, 0, true},
		{"other team", 1, 0, 1, false},
		{"target in the super team", 1, 2, TEAM_SUPER, true},
		{"shooter in the super team", 1, TEAM_SUPER, 3, true},
		{"sv_hit off", 0, 0, 0, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CGameStepper Game;
		ASSERT_TRUE(StartRoom(Game)) << Game.Error();
		ASSERT_TRUE(Game.SpawnAt({{0, SHOOTER_POS}, {1, SHOOTER_POS + vec2(38, 0)}}));
		Game.SetRaceTeam(0, Case.m_ShooterTeam);
		Game.SetRaceTeam(1, Case.m_TargetTeam);
		Game.Character(0)->m_Super = Case.m_ShooterTeam == TEAM_SUPER;
		// A super character would not freeze, so the flag is off for the freeze and gets its real
		// value afterwards.
		Game.Character(1)->m_Super = false; // frozen for the unfreeze test
		ASSERT_TRUE(Game.Character(1)->Freeze());
		Game.Character(1)->m_Super = Case.m_TargetTeam == TEAM_SUPER;
		Game.Character(0)->m_ActiveWeapon = WEAPON_HAMMER;
		// Has to come after StartRoom, which sets it to 1.
		g_Config.m_SvHit = Case.m_SvHit;

		Game.Aim(0, 100, 0);
		Game.PressFire(0);
		EXPECT_EQ(Game.Character(1)->m_FreezeTime == 0, Case.m_Hit);
		EXPECT_EQ(Game.Character(1)->m_Core.m_Vel.x > 0, Case.m_Hit);
		// A miss reloads in the 6 ticks of 125 ms, a hit in 16. The swing is heard either way, but
		// the hit effect appears only when someone was struck.
		EXPECT_EQ(Game.Character(0)->m_ReloadTimer, Case.m_Hit ? 16 : 6);
		Game.Tick();
		EXPECT_EQ(Game.CountSound(0, SOUND_HAMMER_FIRE), 1);
		EXPECT_EQ(Game.Items(0, NETEVENTTYPE_HAMMERHIT).size(), Case.m_Hit ? 1u : 0u);
	}
	g_Config.m_SvHit = 1;
}

TEST_F(CharacterWeapons, FrozenFireHearsTheNoAmmoSoundOncePerSecond)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	ASSERT_TRUE(Chr(0)->Freeze());
	int Heard = 0;
	m_Game.PressFire(0);
	m_Game.Tick();
	Heard += m_Game.CountSound(0, SOUND_PLAYER_PAIN_LONG);
	m_Game.Tick(20);
	// Comes 21 ticks after the first press, within the same second, and stays silent.
	m_Game.PressFire(0);
	m_Game.Tick();
	Heard += m_Game.CountSound(0, SOUND_PLAYER_PAIN_LONG);
	EXPECT_EQ(Heard, 1);
	EXPECT_TRUE(m_Game.Entities<CProjectile>().empty());

	// a second later the sound comes again
	m_Game.Tick(30);
	// This press is 52 ticks after the first but only 31 after the silent one, so a silent press
	// does not start the second anew.
	m_Game.PressFire(0);
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PLAYER_PAIN_LONG), 1);
}

TEST_F(CharacterWeapons, SwitchingSkipsWeaponsNotOwned)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	ASSERT_TRUE(pChr->GiveWeapon(WEAPON_RIFLE, -1));
	ASSERT_EQ(pChr->m_ActiveWeapon, WEAPON_GUN);

	// From the gun, the shotgun and grenade are passed over because they are not owned.
	PressNext(0, 1);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_RIFLE);
	EXPECT_EQ(pChr->m_LastWeapon, WEAPON_GUN);
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_WEAPON_SWITCH), 1);
	// past the ninja slot, which is not owned, back to the hammer
	PressNext(0, 1);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_HAMMER);
	// Two presses in one input: hammer to gun, then on to the rifle.
	PressNext(0, 2);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_RIFLE);

	// the wanted-weapon field counts from 1: 3 is the shotgun, once owned
	Want(0, WEAPON_SHOTGUN);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_RIFLE);
	ASSERT_TRUE(pChr->GiveWeapon(WEAPON_SHOTGUN, -1));
	Want(0, WEAPON_SHOTGUN);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_SHOTGUN);
}

TEST_F(CharacterWeapons, NinjaHoldsTheHandsDashesAndExpires)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	const int Given = m_Game.CurrentTick();
	pChr->GiveNinja();
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_NINJA);
	EXPECT_EQ(pChr->m_LastWeapon, WEAPON_GUN);
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_NINJA), 1);
	pChr->GiveNinja(); // again: no sound
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_NINJA), 0);
	// The second GiveNinja, one tick after the first, made no sound but started the time again, so
	// the expiry below counts from there.
	const int Activated = Given + 1;

	// queued switches wait while the ninja is owned (this one is taken back again)
	PressNext(0, 1);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_NINJA);
	EXPECT_NE(pChr->m_QueuedWeapon, -1);
	// Left in the queue, this switch would be carried out once the ninja is gone and spoil the
	// check for the gun.
	pChr->m_QueuedWeapon = -1;

	// the dash: 50 units a tick for the move time, then the speed from before
	m_Game.Place(0, vec2(200, 200));
	pChr->m_Core.m_Vel = vec2(0, 3.5f);
	Aim(0, 100, 0);
	m_Game.PressFire(0);
	EXPECT_EQ(pChr->m_Ninja.m_CurrentMoveTime, 10);
	// The speed before the dash is kept as a whole number: a length of 3.5 becomes 3.
	EXPECT_EQ(pChr->m_Ninja.m_OldVelAmount, 3);
	float LastX = pChr->m_Core.m_Pos.x;
	// Nine of the ten ticks of move time show the full 50 units. The tenth ends the dash and
	// already moves at the kept speed of 3, now in the dash's direction.
	for(int i = 0; i < 9; i++)
	{
		m_Game.Tick();
		EXPECT_NEAR(pChr->m_Core.m_Pos.x - LastX, 50.0f, 0.01f) << "dash tick " << i;
		LastX = pChr->m_Core.m_Pos.x;
	}
	m_Game.Tick();
	EXPECT_EQ(pChr->m_Ninja.m_CurrentMoveTime, 0);
	EXPECT_NEAR(pChr->m_Core.m_Pos.x - LastX, 3.0f, 0.2f);

	// 750 ticks after the activation it still holds, at 751 it is gone without a switch sound
	m_Game.Tick(Activated + 750 - m_Game.CurrentTick());
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_NINJA);
	m_Game.Tick();
	EXPECT_FALSE(pChr->m_aWeapons[WEAPON_NINJA].m_Got);
	// The weapon held before the ninja comes back, taken from m_LastWeapon.
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_GUN);
	EXPECT_EQ(m_Game.CountSound(0, SOUND_WEAPON_SWITCH), 0);
}

TEST_F(CharacterWeapons, NinjaDashHitsEveryTeamOncePerDash)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, vec2(200, 200)}, {1, vec2(300, 200)}, {2, vec2(400, 200)}}));
	// Puts client 2 in another race team. The hammer would not reach it there, but the dash does.
	m_Game.SetRaceTeam(2, 5);
	CCharacter *pChr = Chr(0);
	pChr->GiveNinja();
	Aim(0, 100, 0);
	m_Game.PressFire(0);
	int NinjaHits = 0;
	for(int i = 0; i < 10; i++)
	{
		m_Game.Tick();
		NinjaHits += m_Game.CountSound(-1, SOUND_NINJA_HIT);
	}
	// One hit for each target although the dash lasts several ticks: those already struck are
	// remembered for the rest of it.
	EXPECT_EQ(NinjaHits, 2);
	EXPECT_EQ(pChr->m_NumObjectsHit, 2);
	EXPECT_EQ(Chr(1)->m_EmoteType, EMOTE_PAIN);
	EXPECT_EQ(Chr(2)->m_EmoteType, EMOTE_PAIN);
}

TEST_F(CharacterWeapons, TakeDamageOnlyPushesThroughTheStoppers)
{
	ASSERT_NO_FATAL_FAILURE(Spawn({{0, SHOOTER_POS}}));
	CCharacter *pChr = Chr(0);
	pChr->m_Core.m_Vel = vec2(1, 2);
	// The damage of 100 leaves the health at 10. Just the force counts, added to the speed: (1, 2)
	// + (3, -5) = (4, -3).
	EXPECT_TRUE(pChr->TakeDamage(vec2(3, -5), 100, 1, WEAPON_GRENADE));
	EXPECT_EQ(pChr->m_Core.m_Vel, vec2(4, -3));
	EXPECT_EQ(pChr->m_Health, 10);
	EXPECT_EQ(pChr->m_EmoteType, EMOTE_PAIN);
	// The pained look lasts 25 ticks, half a second.
	EXPECT_EQ(pChr->m_EmoteStop, m_Game.CurrentTick() + 25);

	// an all-way stopper to the right in the tile cache cancels the push that way
	pChr->m_TileCache.m_aaCells[CTileCache::POINT_RIGHT][CTileCache::LAYER_GAME].m_Index = TILE_STOPA;
	pChr->m_Core.m_Vel = vec2(0, 0);
	// Zero damage pushes as well. Of the force (5, 5) the stopper takes the part to the right and
	// the downward 5 remains.
	pChr->TakeDamage(vec2(5, 5), 0, 0, WEAPON_HAMMER);
	EXPECT_EQ(pChr->m_Core.m_Vel, vec2(0, 5));
}

// The ninja dash moves the body 50 units a tick by itself, in one box move per tick: its way
// passes the race tiles, stoppers and doors just as a run's way does.
namespace
{
const int DASH_TICKS = 10; // the move time; the last tick gives back the speed from before
const int LANE_X = 10; // the tiles the dashes cross: x 320 to 351
// Dashes start here; at 50 units a tick they are at x 268, 318 and 368 after their first three
// ticks, so the centre never stops on a tile of column LANE_X, and corners touch it at 318 only.
const float DASH_START_X = 218.0f;

// One lane per row of interest, each with one tile at LANE_X: freeze (row 2), deep freeze (4),
// checkpoint 5 (6), finish (8), start (10), a teleporter entrance with its exit at (3, 1) (12)
// and switch 1 off (14).
CMapBuilder DashLanes()
{
	CMapBuilder Builder(30, 17);
	BuildWalledRoom(Builder, 1, 15);
	Builder.SetGame(LANE_X, 2, TILE_FREEZE);
	Builder.SetGame(LANE_X, 4, TILE_DFREEZE);
	Builder.SetGame(LANE_X, 6, TILE_CP_FIRST + 5);
	Builder.SetGame(LANE_X, 8, TILE_END);
	Builder.SetGame(LANE_X, 10, TILE_BEGIN);
	Builder.SetTele(LANE_X, 12, TILE_TELEIN, 1);
	Builder.SetTele(3, 1, TILE_TELEOUT, 1);
	Builder.SetSwitch(LANE_X, 14, TILE_SWITCHCLOSE, 1);
	return Builder;
}

// A corridor of three rows over a floor (row 4); at LANE_X an all-way stopper column or a door
// from (LANE_X, 1) down to the floor. The switch tile in the corner gives the map switch
// states, so the door (number 0) is closed for every race team.
CMapBuilder DashCorridor(bool Door)
{
	CMapBuilder Builder(30, 6);
	BuildWalledRoom(Builder, 1, 3);
	for(int x = 1; x < Builder.Width() - 1; x++)
		Builder.SetGame(x, 4, TILE_SOLID);
	if(Door)
	{
		Builder.SetGame(LANE_X, 1, ENTITY_OFFSET + 49); // the door
		Builder.SetGame(LANE_X, 2, ENTITY_OFFSET + 19); // its length: 96 units, down
		Builder.SetSwitch(28, 1, TILE_SWITCHOPEN, 1);
	}
	else
	{
		for(int y = 1; y <= 3; y++)
			Builder.SetGame(LANE_X, y, TILE_STOPA);
	}
	return Builder;
}

// Where a character standing on the corridor's floor has its centre.
const float FLOOR_STAND_Y = 4 * 32 - 15;

class NinjaDash : public CCharacterFixture
{
protected:
	// Dashes from Pos towards the target (relative to the character) until the dash is over,
	// once the ninja has reloaded from a dash before.
	void Dash(vec2 Pos, int TargetX, int TargetY)
	{
		for(int i = 0; i < 100 && m_pChr->m_ReloadTimer; i++)
			m_Game.Tick();
		m_Game.Place(0, Pos);
		m_pChr->GiveNinja();
		m_Game.Aim(0, TargetX, TargetY);
		m_Game.PressFire(0);
		ASSERT_EQ(m_pChr->m_Ninja.m_CurrentMoveTime, DASH_TICKS);
		m_Game.Tick(DASH_TICKS);
	}
	void Racing()
	{
		m_pChr->m_RaceState = CCharacter::RACE_STARTED;
		m_pChr->m_StartTime = m_Game.CurrentTick() - 100;
		m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	}
};

struct CDashLaneCase
{
	const char *m_pName;
	int m_Row;
	bool m_Racing;
	std::function<bool(CCharacter *, CGameContext *)> m_Passed;
};

void PrintTo(const CDashLaneCase &Case, std::ostream *pOut)
{
	*pOut << Case.m_pName;
}

class NinjaDashLanes : public NinjaDash, public testing::WithParamInterface<CDashLaneCase>
{
};
} // namespace

TEST_P(NinjaDashLanes, HandlesTheTileItDashesOver)
{
	const CDashLaneCase &Case = GetParam();
	ASSERT_NO_FATAL_FAILURE(StartRace(DashLanes()));
	if(Case.m_Racing)
		Racing();
	ASSERT_NO_FATAL_FAILURE(Dash(vec2(DASH_START_X, Case.m_Row * 32 + 16), 100, 0));
	ASSERT_TRUE(m_pChr->IsAlive());
	EXPECT_TRUE(Case.m_Passed(m_pChr, m_Game.Game())) << "at " << m_pChr->m_Core.m_Pos.x << ", " << m_pChr->m_Core.m_Pos.y;
}

INSTANTIATE_TEST_SUITE_P(Tiles, NinjaDashLanes,
	testing::Values(
		CDashLaneCase{"Freeze", 2, false, [](CCharacter *pChr, CGameContext *) { return pChr->m_FreezeTime > 0; }},
		CDashLaneCase{"DeepFreeze", 4, false, [](CCharacter *pChr, CGameContext *) { return pChr->m_DeepFreeze; }},
		CDashLaneCase{"Checkpoint", 6, true, [](CCharacter *pChr, CGameContext *) { return pChr->m_CpActive == 5; }},
		CDashLaneCase{"Finish", 8, true, [](CCharacter *pChr, CGameContext *) { return pChr->m_RaceState == CCharacter::RACE_FINISHED; }},
		CDashLaneCase{"Start", 10, false, [](CCharacter *pChr, CGameContext *) { return pChr->m_RaceState == CCharacter::RACE_STARTED; }},
		// the rest of the dash goes on from the exit, along its row
		CDashLaneCase{"Teleporter", 12, false, [](CCharacter *pChr, CGameContext *) { return std::fabs(pChr->m_Core.m_Pos.y - (1 * 32 + 16)) < 1.0f; }},
		CDashLaneCase{"Switch", 14, false, [](CCharacter *, CGameContext *pGame) { return !pGame->Collision()->SwitchStatus(1, 0); }}),
	[](const testing::TestParamInfo<CDashLaneCase> &Info) { return std::string(Info.param.m_pName); });

TEST_F(NinjaDash, StopsAtAStopperWhereAWalkerStops)
{
	ASSERT_NO_FATAL_FAILURE(StartRace(DashCorridor(false)));
	const float StopperLeft = LANE_X * 32.0f;

	// a walker from the same place comes to a halt with its side probe in the stopper
	m_Game.Place(0, vec2(DASH_START_X, FLOOR_STAND_Y));
	Walk(1);
	float WalkerX = m_pChr->m_Core.m_Pos.x;
	for(int i = 0; i < 200; i++)
	{
		m_Game.Tick();
		if(m_pChr->m_Core.m_Pos.x == WalkerX)
			break;
		WalkerX = m_pChr->m_Core.m_Pos.x;
	}
	ASSERT_LT(WalkerX, StopperLeft);
	ASSERT_GT(WalkerX, StopperLeft - 40);
	Walk(0);

	ASSERT_NO_FATAL_FAILURE(Dash(vec2(DASH_START_X, FLOOR_STAND_Y), 100, 0));
	EXPECT_LT(m_pChr->m_Core.m_Pos.x, StopperLeft);
	EXPECT_NEAR(m_pChr->m_Core.m_Pos.x, WalkerX, 12.0f);

	// from the other side as well
	ASSERT_NO_FATAL_FAILURE(Dash(vec2(StopperLeft + 32 + 100, FLOOR_STAND_Y), -100, 0));
	EXPECT_GT(m_pChr->m_Core.m_Pos.x, StopperLeft + 32);
	EXPECT_LT(m_pChr->m_Core.m_Pos.x, StopperLeft + 32 + 20);
}

TEST_F(NinjaDash, StopsAtAClosedDoorAndPassesAnOpenOne)
{
	ASSERT_NO_FATAL_FAILURE(StartRace(DashCorridor(true)));
	CCollision *pCol = m_Game.Game()->Collision();
	ASSERT_EQ(pCol->GetDTileIndex(pCol->GetPureMapIndex(TileCentre(LANE_X, 3))), TILE_STOPA);
	const float DoorLeft = LANE_X * 32.0f;

	ASSERT_NO_FATAL_FAILURE(Dash(vec2(DASH_START_X, FLOOR_STAND_Y), 100, 0));
	EXPECT_LT(m_pChr->m_Core.m_Pos.x, DoorLeft);
	EXPECT_GT(m_pChr->m_Core.m_Pos.x, DoorLeft - 20);

	// switched off for race team 0, the door lets the dash through
	pCol->SwitchState(0)->m_aStatus[0] = false;
	ASSERT_NO_FATAL_FAILURE(Dash(vec2(DASH_START_X, FLOOR_STAND_Y), 100, 0));
	EXPECT_GT(m_pChr->m_Core.m_Pos.x, DoorLeft + 32);
}

// Where nothing stops it, the dash goes exactly as one box move of 50 units a tick, sliding
// along a wall it runs into.
TEST_F(NinjaDash, WithNothingInTheWayMovesAsABoxMove)
{
	ASSERT_NO_FATAL_FAILURE(StartRace(DashLanes()));
	const vec2 Start(100.0f, 15 * 32 + 10);
	vec2 Expected = Start;
	const vec2 Dir = normalize(vec2(100, 30)); // down into the floor, then along it
	for(int i = 0; i < DASH_TICKS - 1; i++)
	{
		vec2 Vel = Dir * 50.0f;
		m_Game.Game()->Collision()->MoveBox(&Expected, &Vel, vec2(28, 28), 0.0f);
		// the deferred tick sends the body on from whole pixels
		Expected = vec2((float)(int)(Expected.x + 0.5f), (float)(int)(Expected.y + 0.5f));
	}
	ASSERT_NO_FATAL_FAILURE(Dash(Start, 100, 30));
	// the last tick of the dash gives the speed from before it (none) back: no more move
	EXPECT_EQ(m_pChr->m_Core.m_Pos, Expected);
	EXPECT_GT(Expected.x, Start.x + 400);
}
