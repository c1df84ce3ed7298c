#include "projectile.h"

#include <game/server/gameworld.h>

// Stub: replaced by the projectile.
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
	m_StartTick = 0;
	m_Bouncing = BOUNCE_NONE;
}
vec2 CProjectile::GetPos(float) { return m_Pos; }
void CProjectile::FillInfo(CNetObj_Projectile *) {}
void CProjectile::Reset() {}
void CProjectile::Tick() {}
void CProjectile::Snap(int) {}
