/*
 * Keeps the freeze countdown and applies death tiles and speedups. VortrunTick runs at the start
 * of a character's tick, before its input reaches the core, while HandleSkippableTiles runs after
 * the core's tick and may kill the character, so its caller has to test m_Alive next.
 */
#include "character.h"

#include <engine/shared/config.h>
#include <game/collision.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <math.h>

bool CCharacter::Freeze(int Seconds)
{
	// Zero and negative values other than -1 are refused.
	if(Seconds <= 0 && Seconds != -1)
		return false;

	const int TickSpeed = Server()->TickSpeed();
	if(Seconds > 0)
	{
		// A shorter freeze never cuts a longer one, and one freeze at most per second.
		if(m_Super || m_FreezeTime == -1 || m_FreezeTime > Seconds * TickSpeed)
			return false;
		// With 50 ticks per second, a freeze at tick 1000 blocks the next until tick 1051.
		// UnFreeze zeroes m_FreezeTick, which lifts this wait.
		if(m_FreezeTick >= Server()->Tick() - TickSpeed)
			return false;
	}

	for(CWeaponStat &Weapon : m_aWeapons)
	{
		if(Weapon.m_Got)
			Weapon.m_Ammo = 0;
	}
	m_Armor = 0;
	m_FreezeTime = Seconds == -1 ? -1 : Seconds * TickSpeed;
	m_FreezeTick = Server()->Tick();
	return true;
}

bool CCharacter::Freeze()
{
	return Freeze(g_Config.m_SvFreezeDelay);
}

bool CCharacter::UnFreeze()
{
	// A freeze without end (-1) is not lifted here either.
	if(m_FreezeTime <= 0)
		return false;

	m_Armor = MAX_HEALTH;
	// The ammo held before the freeze is not remembered; every owned weapon comes back unlimited.
	for(CWeaponStat &Weapon : m_aWeapons)
	{
		if(Weapon.m_Got)
			Weapon.m_Ammo = -1;
	}
	if(!m_aWeapons[m_ActiveWeapon].m_Got)
		m_ActiveWeapon = WEAPON_GUN;
	m_FreezeTime = 0;
	m_FreezeTick = 0;
	if(m_ActiveWeapon == WEAPON_HAMMER)
		m_ReloadTimer = 0;
	return true;
}

void CCharacter::VortrunTick()
{
	const int TickSpeed = Server()->TickSpeed();

	// With 75 ticks left the armor shows 10 - 75 / 15 = 5.
	if(m_FreezeTime < 0)
		m_Armor = 0;
	else
		m_Armor = MAX_HEALTH - m_FreezeTime / FREEZE_ARMOR_TICKS;

	if(m_FreezeTime > 0 || m_FreezeTime == -1)
	{
		// One burst of stars per second, one star per remaining second, but never more than
		// an ordinary freeze shows: a long switch freeze would fill the tick's events.
		if(m_FreezeTime % TickSpeed == 0 || m_FreezeTime == -1)
		{
			int Stars = m_FreezeTime / TickSpeed;
			if(Stars > g_Config.m_SvFreezeDelay)
				Stars = g_Config.m_SvFreezeDelay;
			GameServer()->CreateDamageInd(m_Pos, 0, Stars, Teams()->TeamMask(Team()));
		}

		if(m_FreezeTime > 0)
			m_FreezeTime--;
		else
			m_Ninja.m_ActivationTick = Server()->Tick();

		m_Input.m_Direction = 0;
		m_Input.m_Jump = 0;
		m_Input.m_Hook = 0;

		// Stops at 1 because UnFreeze does nothing once the count is 0, and the weapons would stay
		// empty.
		if(m_FreezeTime == 1)
			UnFreeze();
	}

	m_Core.m_Id = CID();
}

bool CCharacter::DiesAt(vec2 Pos)
{
	// With a radius of 28 the corners lie about 9.3 pixels from the centre, well inside the body.
	const float Off = m_ProximityRadius / 3.f;
	const vec2 aCorners[] = {
		vec2(Pos.x + Off, Pos.y - Off),
		vec2(Pos.x + Off, Pos.y + Off),
		vec2(Pos.x - Off, Pos.y - Off),
		vec2(Pos.x - Off, Pos.y + Off),
	};
	for(const vec2 &Corner : aCorners)
	{
		if(Collision()->GetCollisionAt(Corner.x, Corner.y) & COLFLAG_DEATH)
			return true;
	}
	for(const vec2 &Corner : aCorners)
	{
		if(Collision()->GetFCollisionAt(Corner.x, Corner.y) & COLFLAG_DEATH)
			return true;
	}
	return GameLayerClipped(Pos);
}

void CCharacter::HandleSkippableTiles(int Index)
{
	if(!m_Super && DiesAt(m_Pos))
	{
		Die(CID(), WEAPON_WORLD);
		return;
	}

	if(Index < 0 || !Collision()->IsSpeedup(Index))
		return;

	vec2 Direction;
	int Force;
	int MaxSpeed = 0;
	Collision()->GetSpeedup(Index, &Direction, &Force, &MaxSpeed);

	if(Force == SPEEDUP_FORCE_SET && MaxSpeed != 0)
	{
		// Whole-number division: a maximum of 52 gives a speed of 10.
		m_Core.m_Vel = Direction * (float)(MaxSpeed / SPEEDUP_SPEED_UNIT);
		return;
	}

	vec2 TempVel = m_Core.m_Vel;
	if(MaxSpeed == 0)
		TempVel = TempVel + Direction * (float)Force;
	else
	{
		if(MaxSpeed < SPEEDUP_SPEED_UNIT)
			MaxSpeed = SPEEDUP_SPEED_UNIT;
		// The speed still to gain along the speedup.
		const float SpeedLeft = MaxSpeed / (float)SPEEDUP_SPEED_UNIT - dot(TempVel, Direction);
		// For maximum 50 (speed 10) and force 4: moving at 8 gains only the missing 2, at 3 gains
		// the full 4, and at 16 loses 4.
		if((int)fabsf(SpeedLeft) <= Force)
			TempVel = TempVel + Direction * SpeedLeft;
		else if(SpeedLeft > 1e-7f)
			TempVel = TempVel + Direction * (float)Force;
		else
			TempVel = TempVel - Direction * (float)Force;
	}
	// The filter reads the tile cache from the last HandleTiles call, which VortrunPostCoreTick
	// makes only after this step.
	m_Core.m_Vel = StopperFilter(TempVel);
}
