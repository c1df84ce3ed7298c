/* A map item acting on every character that touches it, every tick: it is never used up. */
#include "pickup.h"

#include "character.h"
#include "device_rules.h"

#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

namespace
{
// Characters within this distance (plus their own radius) touch the pickup.
constexpr float TOUCH_RADIUS = 20.0f;
constexpr int MAX_TOUCHING = MAX_CLIENTS;
// The activation tick a disarmed ninja is left with.
constexpr int NINJA_CLEARED_TICK = -500;
} // namespace

CPickup::CPickup(CGameWorld *pGameWorld, int Type, int SubType, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_PICKUP)
{
	m_Type = Type;
	m_Subtype = SubType;
	m_Layer = Layer;
	m_Number = Number;
	m_Core = vec2(0.0f, 0.0f);
	m_ProximityRadius = ms_PhysSize;
	GameWorld()->InsertEntity(this);
}

// Pickups last for the whole map.
void CPickup::Reset() {}

void CPickup::Move()
{
	TakeDeviceStep(this, &m_Core, nullptr);
}

void CPickup::Disarm(CCharacter *pChr)
{
	if(pChr->Team() == TEAM_SUPER)
		return;
	bool Removed = false;
	for(int i = WEAPON_SHOTGUN; i <= WEAPON_NINJA; i++)
	{
		if(!pChr->m_aWeapons[i].m_Got || (i == WEAPON_NINJA && pChr->m_FreezeTime))
			continue;
		pChr->m_aWeapons[i].m_Got = false;
		pChr->m_aWeapons[i].m_Ammo = 0;
		Removed = true;
	}
	// A frozen character keeps its ninja, so its activation tick stays: a cleared one would
	// make the ninja expire at the character's next weapon step.
	pChr->m_Ninja.m_ActivationDir = vec2(0.0f, 0.0f);
	if(!pChr->m_aWeapons[WEAPON_NINJA].m_Got)
		pChr->m_Ninja.m_ActivationTick = NINJA_CLEARED_TICK;
	pChr->m_Ninja.m_CurrentMoveTime = 0;
	if(Removed)
	{
		pChr->m_LastWeapon = WEAPON_GUN;
		GameServer()->CreateSound(m_Pos, SOUND_PICKUP_ARMOR);
	}
	if(!pChr->m_FreezeTime)
		pChr->m_ActiveWeapon = WEAPON_HAMMER;
}

void CPickup::GiveWeaponTo(CCharacter *pChr)
{
	const int Weapon = m_Subtype;
	if(Weapon < 0 || Weapon >= NUM_WEAPONS)
		return;
	const CCharacter::CWeaponStat &Stat = pChr->m_aWeapons[Weapon];
	if(Stat.m_Got && (Stat.m_Ammo == -1 || pChr->m_FreezeTime))
		return;
	if(!pChr->GiveWeapon(Weapon, -1))
		return;
	if(Weapon == WEAPON_GRENADE)
		GameServer()->CreateSound(m_Pos, SOUND_PICKUP_GRENADE);
	else if(Weapon == WEAPON_SHOTGUN || Weapon == WEAPON_RIFLE)
		GameServer()->CreateSound(m_Pos, SOUND_PICKUP_SHOTGUN);
	GameServer()->SendWeaponPickup(pChr->GetPlayer()->GetCID(), Weapon);
}

void CPickup::Tick()
{
	Move();

	CEntity *apEnts[MAX_TOUCHING];
	const int Num = GameWorld()->FindEntities(m_Pos, TOUCH_RADIUS, apEnts, MAX_TOUCHING, CGameWorld::ENTTYPE_CHARACTER);
	const CCollision *pCollision = GameServer()->Collision();
	for(int i = 0; i < Num; i++)
	{
		CCharacter *pChr = static_cast<CCharacter *>(apEnts[i]);
		if(!pChr->IsAlive() || !DeviceActsOn(pCollision, m_Layer, m_Number, pChr->Team()))
			continue;

		switch(m_Type)
		{
		case TYPE_FREEZE:
			if(pChr->Freeze())
				GameServer()->CreateSound(m_Pos, SOUND_PICKUP_HEALTH, pChr->Teams()->TeamMask(pChr->Team()));
			break;
		case TYPE_DISARM:
			Disarm(pChr);
			break;
		case TYPE_WEAPON:
			GiveWeaponTo(pChr);
			break;
		case TYPE_NINJA:
			pChr->GiveNinja();
			break;
		}
	}
}

void CPickup::Snap(int SnappingClient)
{
	// pickups are not distance-clipped
	CCharacter *pChr = GameServer()->GetPlayerChar(SnappingClient);
	if(pChr && DeviceBlinksFor(GameServer()->Collision(), m_Layer, m_Number, pChr->Team()) && BlinkTick(Server(), BLINK_PERIOD_DEVICE))
		return;

	CNetObj_Pickup *pPickup = static_cast<CNetObj_Pickup *>(SnapDeviceItem(Server(), NETOBJTYPE_PICKUP, m_ID, sizeof(CNetObj_Pickup)));
	if(!pPickup)
		return;
	pPickup->m_X = (int)m_Pos.x;
	pPickup->m_Y = (int)m_Pos.y;
	pPickup->m_Type = m_Type;
	pPickup->m_Subtype = m_Subtype;
}
