/* The character's weapons: ownership, switching, firing, the ninja dash and the push of a hit.
 * In the race nothing hurts: weapons push, unfreeze and pull, and ammo only tells whether a
 * weapon may fire (a frozen character has 0 of everything). */
#include "character.h"

#include "laser.h"
#include "projectile.h"

#include <engine/shared/config.h>
#include <game/collision.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

namespace
{
// How far ahead of the body shots start and the hammer reaches, as parts of the body radius.
constexpr float HAMMER_REACH_FACTOR = 0.5f;
constexpr float PROJECTILE_START_FACTOR = 0.75f;
constexpr int MAX_HAMMER_TARGETS = 16;
constexpr int HAMMER_DAMAGE = 3;
constexpr float HAMMER_PUSH = 10.0f;
constexpr float HAMMER_LIFT = -1.1f;

constexpr int NINJA_DAMAGE = 9;
constexpr float NINJA_HIT_PUSH = 10.0f;
constexpr int MAX_NINJA_TARGETS = 16;

// Switch presses counted beyond this are taken as a broken counter and ignored.
constexpr int MAX_SWITCH_PRESSES = 128;

bool IsAutomatic(int Weapon)
{
	return Weapon == WEAPON_SHOTGUN || Weapon == WEAPON_GRENADE || Weapon == WEAPON_RIFLE;
}
} // namespace

bool CCharacter::GiveWeapon(int Weapon, int Ammo)
{
	if(Weapon < 0 || Weapon >= NUM_WEAPONS)
		return false;
	const int MaxAmmo = g_pData->m_Weapons.m_aId[Weapon].m_Maxammo;
	// unlimited (-1) counts as not full, so giving a weapon again sets a finite count
	if(m_aWeapons[Weapon].m_Got && m_aWeapons[Weapon].m_Ammo >= MaxAmmo)
		return false;
	m_aWeapons[Weapon].m_Got = true;
	if(!m_FreezeTime)
		m_aWeapons[Weapon].m_Ammo = Ammo < MaxAmmo ? Ammo : MaxAmmo;
	return true;
}

void CCharacter::GiveAllWeapons()
{
	for(int i = WEAPON_GUN; i <= WEAPON_RIFLE; i++)
	{
		m_aWeapons[i].m_Got = true;
		if(!m_FreezeTime)
			m_aWeapons[i].m_Ammo = -1;
	}
}

void CCharacter::GiveNinja()
{
	const bool HadNinja = m_aWeapons[WEAPON_NINJA].m_Got;
	m_aWeapons[WEAPON_NINJA].m_Got = true;
	m_Ninja.m_ActivationTick = Server()->Tick();
	if(!m_FreezeTime)
		m_aWeapons[WEAPON_NINJA].m_Ammo = -1;
	m_LastWeapon = m_ActiveWeapon;
	m_ActiveWeapon = WEAPON_NINJA;
	if(!HadNinja)
		GameServer()->CreateSound(m_Pos, SOUND_PICKUP_NINJA, Teams()->TeamMask(Team()));
}

void CCharacter::SetWeapon(int Weapon)
{
	if(Weapon == m_ActiveWeapon)
		return;
	m_LastWeapon = m_ActiveWeapon;
	m_QueuedWeapon = -1;
	m_ActiveWeapon = Weapon;
	GameServer()->CreateSound(m_Pos, SOUND_WEAPON_SWITCH, Teams()->TeamMask(Team()));
	if(m_ActiveWeapon < 0 || m_ActiveWeapon >= NUM_WEAPONS)
		m_ActiveWeapon = WEAPON_HAMMER;
}

void CCharacter::DoWeaponSwitch()
{
	// the ninja holds the hands until it runs out
	if(m_ReloadTimer != 0 || m_QueuedWeapon == -1 || m_aWeapons[WEAPON_NINJA].m_Got)
		return;
	SetWeapon(m_QueuedWeapon);
}

void CCharacter::HandleWeaponSwitch()
{
	int WantedWeapon = m_QueuedWeapon != -1 ? m_QueuedWeapon : m_ActiveWeapon;

	// the stepping below only ends on an owned weapon
	bool AnyOwned = false;
	for(int i = WEAPON_HAMMER; i <= WEAPON_RIFLE; i++)
		AnyOwned = AnyOwned || m_aWeapons[i].m_Got;
	if(!AnyOwned)
		return;

	int Next = CountInput(m_LatestPrevInput.m_NextWeapon, m_LatestInput.m_NextWeapon).m_Presses;
	int Prev = CountInput(m_LatestPrevInput.m_PrevWeapon, m_LatestInput.m_PrevWeapon).m_Presses;

	if(Next < MAX_SWITCH_PRESSES)
	{
		while(Next)
		{
			WantedWeapon = (WantedWeapon + 1) % NUM_WEAPONS;
			if(m_aWeapons[WantedWeapon].m_Got)
				Next--;
		}
	}
	if(Prev < MAX_SWITCH_PRESSES)
	{
		while(Prev)
		{
			WantedWeapon = WantedWeapon - 1 < 0 ? NUM_WEAPONS - 1 : WantedWeapon - 1;
			if(m_aWeapons[WantedWeapon].m_Got)
				Prev--;
		}
	}

	if(m_LatestInput.m_WantedWeapon)
		WantedWeapon = m_Input.m_WantedWeapon - 1;

	if(WantedWeapon >= 0 && WantedWeapon < NUM_WEAPONS && WantedWeapon != m_ActiveWeapon && m_aWeapons[WantedWeapon].m_Got)
		m_QueuedWeapon = WantedWeapon;

	DoWeaponSwitch();
}

void CCharacter::FireWeapon()
{
	if(m_ReloadTimer != 0)
		return;
	DoWeaponSwitch();

	const int ClientID = m_pPlayer->GetCID();
	const int TickSpeed = Server()->TickSpeed();

	const bool Held = IsAutomatic(m_ActiveWeapon) && (m_LatestInput.m_Fire & 1) && m_aWeapons[m_ActiveWeapon].m_Ammo;
	if(!Held)
	{
		if(!CountInput(m_LatestPrevInput.m_Fire, m_LatestInput.m_Fire).m_Presses)
			return;
		if(!m_aWeapons[m_ActiveWeapon].m_Ammo)
		{
			// a frozen character pressing fire hears this at most once a second
			if(m_LastNoAmmoSound <= 0)
			{
				m_LastNoAmmoSound = TickSpeed;
				GameServer()->CreateSound(m_Pos, SOUND_PLAYER_PAIN_LONG, Teams()->TeamMask(Team()));
			}
			return;
		}
	}

	// a shot (made at most every few ticks): who hears it and where it starts
	const int Mask = Teams()->TeamMask(Team());
	const vec2 Direction = normalize(vec2(m_LatestInput.m_TargetX, m_LatestInput.m_TargetY));
	const vec2 ProjStartPos = m_Pos + Direction * m_ProximityRadius * PROJECTILE_START_FACTOR;

	switch(m_ActiveWeapon)
	{
	case WEAPON_HAMMER:
	{
		m_NumObjectsHit = 0;
		GameServer()->CreateSound(m_Pos, SOUND_HAMMER_FIRE, Mask);
		if(!g_Config.m_SvHit)
			break;

		const float Reach = m_ProximityRadius * HAMMER_REACH_FACTOR;
		CEntity *apEnts[MAX_HAMMER_TARGETS];
		const int Num = GameWorld()->FindEntities(ProjStartPos, Reach, apEnts, MAX_HAMMER_TARGETS, CGameWorld::ENTTYPE_CHARACTER);
		int Hits = 0;
		for(int i = 0; i < Num; i++)
		{
			CCharacter *pTarget = static_cast<CCharacter *>(apEnts[i]);
			if(pTarget == this || !pTarget->GetPlayer() || !CanCollide(pTarget->GetPlayer()->GetCID()))
				continue;

			if(length(pTarget->m_Pos - ProjStartPos) > 0.0f)
				GameServer()->CreateHammerHit(pTarget->m_Pos - normalize(pTarget->m_Pos - ProjStartPos) * Reach, Mask);
			else
				GameServer()->CreateHammerHit(ProjStartPos, Mask);

			vec2 Dir = length(pTarget->m_Pos - m_Pos) > 0.0f ? normalize(pTarget->m_Pos - m_Pos) : vec2(0.0f, -1.0f);
			vec2 Push = normalize(Dir + vec2(0.0f, HAMMER_LIFT)) * HAMMER_PUSH;
			vec2 Vel = pTarget->m_Core.m_Vel;
			vec2 NewVel = pTarget->StopperFilter(Vel + Push);
			pTarget->TakeDamage(vec2(NewVel.x - Vel.x, NewVel.y - Vel.y - 1.0f), HAMMER_DAMAGE, ClientID, WEAPON_HAMMER);
			pTarget->UnFreeze();
			Hits++;
		}
		if(Hits)
			m_ReloadTimer = TickSpeed / 3;
		break;
	}

	case WEAPON_GUN:
	case WEAPON_GRENADE:
	{
		const bool Grenade = m_ActiveWeapon == WEAPON_GRENADE;
		const float Lifetime = Grenade ? GameServer()->Tuning()->m_GrenadeLifetime : GameServer()->Tuning()->m_GunLifetime;
		CProjectile *pProj = new CProjectile(GameWorld(), m_ActiveWeapon, ClientID, ProjStartPos, Direction,
			(int)(TickSpeed * Lifetime), false, Grenade, 0.0f, Grenade ? SOUND_GRENADE_EXPLODE : -1, m_ActiveWeapon);

		// the shooter sees its own shot at once, before the next snapshot
		CNetObj_Projectile Proj;
		pProj->FillInfo(&Proj);
		CMsgPacker Msg(NETMSGTYPE_SV_EXTRAPROJECTILE);
		Msg.AddInt(1);
		for(unsigned i = 0; i < sizeof(CNetObj_Projectile) / sizeof(int); i++)
			Msg.AddInt(reinterpret_cast<int *>(&Proj)[i]);
		Server()->SendMsg(&Msg, 0, ClientID);

		GameServer()->CreateSound(m_Pos, Grenade ? SOUND_GRENADE_FIRE : SOUND_GUN_FIRE, Mask);
		break;
	}

	case WEAPON_SHOTGUN:
		new CLaser(GameWorld(), m_Pos, Direction, GameServer()->Tuning()->m_LaserReach, ClientID, CLaser::TYPE_SHOTGUN);
		GameServer()->CreateSound(m_Pos, SOUND_SHOTGUN_FIRE, Mask);
		break;

	case WEAPON_RIFLE:
		new CLaser(GameWorld(), m_Pos, Direction, GameServer()->Tuning()->m_LaserReach, ClientID, CLaser::TYPE_RIFLE);
		GameServer()->CreateSound(m_Pos, SOUND_RIFLE_FIRE, Mask);
		break;

	case WEAPON_NINJA:
		m_Ninja.m_ActivationDir = Direction;
		m_NumObjectsHit = 0;
		m_Ninja.m_CurrentMoveTime = g_pData->m_Weapons.m_Ninja.m_Movetime * TickSpeed / 1000;
		m_Ninja.m_OldVelAmount = (int)length(m_Core.m_Vel);
		GameServer()->CreateSound(m_Pos, SOUND_NINJA_FIRE, Mask);
		break;
	}

	m_AttackTick = Server()->Tick();
	if(!m_ReloadTimer)
		m_ReloadTimer = g_pData->m_Weapons.m_aId[m_ActiveWeapon].m_Firedelay * TickSpeed / 1000;
}

void CCharacter::NinjaDashStep()
{
	CCollision *pCol = Collision();
	const vec2 Size(m_ProximityRadius, m_ProximityRadius);
	vec2 Vel = m_Ninja.m_ActivationDir * (float)g_pData->m_Weapons.m_Ninja.m_Velocity;
	m_Ninja.m_Stepped = true;
	m_Ninja.m_StepFrom = m_Core.m_Pos;

	// The sub-steps of one box move (a wall stops the body as it stops any box), and between
	// them what stops a run: a stopper or a closed door in the way cancels the motion towards
	// it, and the step ends on a deadly tile. The race tiles of the tick then follow the way,
	// and kill there.
	const int SubSteps = CCollision::MoveBoxSubSteps(Vel);
	const float Fraction = SubSteps ? 1.0f / (float)SubSteps : 0.0f;
	CTileCache Cache;
	for(int i = 0; i < SubSteps; i++)
	{
		if(!m_Super && DiesAt(m_Core.m_Pos))
			break;
		FillTileCache(&Cache, pCol->GetPureMapIndex(m_Core.m_Pos), m_Core.m_Pos);
		Vel = Cache.StopperFilter(Vel);
		if(Vel.x == 0.0f && Vel.y == 0.0f)
			break;
		pCol->MoveBoxSubStep(&m_Core.m_Pos, &Vel, Fraction, Size, 0.0f);
	}

	m_Ninja.m_StepTo = m_Core.m_Pos;
	m_Core.m_Vel = vec2(0.0f, 0.0f);
}

void CCharacter::HandleNinja()
{
	m_Ninja.m_Stepped = false;
	if(m_ActiveWeapon != WEAPON_NINJA)
		return;

	const int TickSpeed = Server()->TickSpeed();
	if(Server()->Tick() - m_Ninja.m_ActivationTick > g_pData->m_Weapons.m_Ninja.m_Duration * TickSpeed / 1000)
	{
		// expired: back to the weapon from before, without a switch sound
		m_aWeapons[WEAPON_NINJA].m_Got = false;
		m_ActiveWeapon = m_LastWeapon == WEAPON_NINJA ? WEAPON_GUN : m_LastWeapon;
		return;
	}

	SetWeapon(WEAPON_NINJA);
	m_Ninja.m_CurrentMoveTime--;

	// the dash ends with the speed the character had when it fired
	if(m_Ninja.m_CurrentMoveTime == 0)
		m_Core.m_Vel = m_Ninja.m_ActivationDir * (float)m_Ninja.m_OldVelAmount;

	if(m_Ninja.m_CurrentMoveTime > 0)
	{
		NinjaDashStep();

		// the entity position is still the one from before the dash step (the race tiles of
		// the tick move it on)
		const float Reach = m_ProximityRadius * 2.0f;
		const int ClientID = m_pPlayer->GetCID();
		const int Mask = Teams()->TeamMask(Team());
		CEntity *apEnts[MAX_NINJA_TARGETS];
		const int Num = GameWorld()->FindEntities(m_Pos, Reach, apEnts, MAX_NINJA_TARGETS, CGameWorld::ENTTYPE_CHARACTER);
		for(int i = 0; i < Num; i++)
		{
			CCharacter *pTarget = static_cast<CCharacter *>(apEnts[i]);
			if(pTarget == this)
				continue;
			bool AlreadyHit = false;
			for(int j = 0; j < m_NumObjectsHit; j++)
				AlreadyHit = AlreadyHit || m_apHitObjects[j] == pTarget;
			if(AlreadyHit || distance(pTarget->m_Pos, m_Pos) > Reach)
				continue;

			GameServer()->CreateSound(pTarget->m_Pos, SOUND_NINJA_HIT, Mask);
			if(m_NumObjectsHit < MAX_HIT_OBJECTS)
				m_apHitObjects[m_NumObjectsHit++] = pTarget;
			pTarget->TakeDamage(vec2(0.0f, NINJA_HIT_PUSH), NINJA_DAMAGE, ClientID, WEAPON_NINJA);
		}
	}
}

void CCharacter::HandleWeapons()
{
	HandleNinja();

	if(m_LastNoAmmoSound > 0)
		m_LastNoAmmoSound--;

	if(m_ReloadTimer)
	{
		m_ReloadTimer--;
		return;
	}

	// held automatic weapons; presses are handled as the input arrives
	FireWeapon();
}

bool CCharacter::TakeDamage(vec2 Force, int Dmg, int From, int Weapon)
{
	// nothing hurts in the race: a hit only pushes
	(void)Dmg;
	(void)From;
	(void)Weapon;
	SetEmote(EMOTE_PAIN, Server()->Tick() + Server()->TickSpeed() / 2);
	m_Core.m_Vel = StopperFilter(m_Core.m_Vel + Force);
	return true;
}
