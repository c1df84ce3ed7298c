/* A shot on a curved path that clients compute from its start position, direction and tick:
 * the server only follows the same path to find what it hits. */
#include "projectile.h"

#include "character.h"
#include "device_rules.h"

#include <engine/shared/config.h>
#include <game/server/gamecontext.h>

#include <math.h>

namespace
{
// How near a character must come to the path to be hit.
constexpr float FREEZE_HIT_RADIUS = 1.0f;
constexpr float HIT_RADIUS = 6.0f;
// A bounce restarts the flight this far back from the wall.
constexpr float BOUNCE_BACKOFF = 4.0f;
constexpr int GUN_HIT_INDICATORS = 10;
} // namespace

CProjectile::CProjectile(CGameWorld *pGameWorld, int Type, int Owner, vec2 Pos, vec2 Dir, int Span,
	bool Freeze, bool Explosive, float Force, int SoundImpact, int Weapon, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_PROJECTILE)
{
	(void)Force;
	m_Type = Type;
	m_Owner = Owner;
	m_Pos = Pos;
	m_Direction = Dir;
	m_LifeSpan = Span;
	m_Freeze = Freeze;
	m_Explosive = Explosive;
	m_SoundImpact = SoundImpact;
	m_Weapon = Weapon;
	m_Layer = Layer;
	m_Number = Number;
	m_StartTick = Server()->Tick();
	m_Bouncing = BOUNCE_NONE;
	GameWorld()->InsertEntity(this);
}

void CProjectile::Reset()
{
	// endless turret shots stay for the whole map
	if(m_LifeSpan > LIFESPAN_ENDLESS)
		GameWorld()->DestroyEntity(this);
}

// The position after Time seconds comes from the start alone, so no error builds up from tick to
// tick. The bend grows with the square of the distance: at speed 1000, curvature 5 and Time 0.5,
// Travel is 500 and y gains 0.0005 * 250000 = 125. With a type other than these three the speed
// stays 0 and the shot rests at m_Pos.
vec2 CProjectile::GetPos(float Time)
{
	float Curvature = 0.0f;
	float Speed = 0.0f;
	const CTuningParams *pTuning = GameServer()->Tuning();
	switch(m_Type)
	{
	case WEAPON_GUN:
		Curvature = pTuning->m_GunCurvature;
		Speed = pTuning->m_GunSpeed;
		break;
	case WEAPON_SHOTGUN:
		Curvature = pTuning->m_ShotgunCurvature;
		Speed = pTuning->m_ShotgunSpeed;
		break;
	case WEAPON_GRENADE:
		Curvature = pTuning->m_GrenadeCurvature;
		Speed = pTuning->m_GrenadeSpeed;
		break;
	}
	Curvature /= 10000.0f;
	const float Travel = Time * Speed;
	vec2 Pos = m_Pos;
	Pos.x += m_Direction.x * Travel;
	Pos.y += m_Direction.y * Travel + Curvature * Travel * Travel;
	return Pos;
}

void CProjectile::FreezeHit(CCharacter *pChr)
{
	if(DeviceActsOn(GameServer()->Collision(), m_Layer, m_Number, pChr->Team()))
		pChr->Freeze();
}

void CProjectile::Tick()
{
	const float TickSpeed = (float)Server()->TickSpeed();
	const float PrevTime = (Server()->Tick() - m_StartTick - 1) / TickSpeed;
	const float CurTime = (Server()->Tick() - m_StartTick) / TickSpeed;
	const vec2 PrevPos = GetPos(PrevTime);
	const vec2 CurPos = GetPos(CurTime);

	vec2 ColPos;
	vec2 FreePos;
	const int Collide = GameServer()->Collision()->IntersectLine(PrevPos, CurPos, &ColPos, &FreePos, false);
	CCharacter *pOwnerChar = m_Owner >= 0 ? GameServer()->GetPlayerChar(m_Owner) : nullptr;
	CCharacter *pTargetChr = GameWorld()->IntersectCharacter(PrevPos, ColPos, m_Freeze ? FREEZE_HIT_RADIUS : HIT_RADIUS, ColPos, pOwnerChar);

	if(m_LifeSpan > -1)
		m_LifeSpan--;

	// a shot passes through the race teams its owner does not race with
	const bool PassThrough = pTargetChr && pOwnerChar && !pTargetChr->CanCollide(m_Owner);
	const int Mask = pOwnerChar ? RaceTeamMask(GameServer(), pOwnerChar->Team()) : -1;
	const bool Outside = GameLayerClipped(CurPos);
	const bool Happens = (pTargetChr && (g_Config.m_SvHit || m_Owner == -1)) || Collide || Outside;

	if(!PassThrough && Happens)
	{
		if(m_Explosive)
		{
			if(pTargetChr && m_Freeze)
				FreezeHit(pTargetChr);
			else
			{
				GameServer()->CreateExplosion(ColPos, m_Owner, m_Weapon, m_Owner == -1, pTargetChr ? pTargetChr->Team() : -1, Mask);
				GameServer()->CreateSound(ColPos, m_SoundImpact, Mask);
			}
		}
		else if(pTargetChr && m_Freeze)
			FreezeHit(pTargetChr);

		if(Collide && m_Bouncing != BOUNCE_NONE)
		{
			m_StartTick = Server()->Tick();
			m_Pos = FreePos - m_Direction * BOUNCE_BACKOFF;
			if(m_Bouncing == BOUNCE_FLIP_X)
				m_Direction.x = -m_Direction.x;
			else if(m_Bouncing == BOUNCE_FLIP_Y)
				m_Direction.y = -m_Direction.y;
			m_Pos += m_Direction;
		}
		else if(m_Weapon == WEAPON_GUN)
		{
			GameServer()->CreateDamageInd(CurPos, -atan2f(m_Direction.x, m_Direction.y), GUN_HIT_INDICATORS, Mask);
			GameWorld()->DestroyEntity(this);
		}
		else if(!m_Freeze)
			GameWorld()->DestroyEntity(this);
	}

	// Outside the game layer a shot goes, endless or not: nothing there turns it back, and the
	// way it is followed along each tick only grows.
	if(m_LifeSpan == -1 || Outside)
		GameWorld()->DestroyEntity(this);
}

void CProjectile::FillInfo(CNetObj_Projectile *pProj)
{
	pProj->m_X = (int)m_Pos.x;
	pProj->m_Y = (int)m_Pos.y;
	// Two decimals survive as an integer: 0.707 is sent as 70.
	pProj->m_VelX = (int)(m_Direction.x * 100.0f);
	pProj->m_VelY = (int)(m_Direction.y * 100.0f);
	pProj->m_StartTick = m_StartTick;
	pProj->m_Type = m_Type;
}

void CProjectile::Snap(int SnappingClient)
{
	// m_Pos is the start of the flight, so clipping needs the current point on the path.
	const float CurTime = (Server()->Tick() - m_StartTick) / (float)Server()->TickSpeed();
	if(NetworkClipped(SnappingClient, GetPos(CurTime)))
		return;

	CCharacter *pSnapChar = GameServer()->GetPlayerChar(SnappingClient);
	if(pSnapChar)
	{
		if(DeviceBlinksFor(GameServer()->Collision(), m_Layer, m_Number, pSnapChar->Team()) &&
			BlinkTick(Server(), m_Explosive ? BLINK_PERIOD_EXPLOSIVE_SHOT : BLINK_PERIOD_SHOT))
			return;
		// Shots without an owner skip this test.
		if(m_Owner >= 0 && !pSnapChar->CanCollide(m_Owner))
			return;
	}

	CNetObj_Projectile *pProj = static_cast<CNetObj_Projectile *>(SnapDeviceItem(Server(), NETOBJTYPE_PROJECTILE, m_ID, sizeof(CNetObj_Projectile)));
	if(pProj)
		FillInfo(pProj);
}
