#include "gun.h"

#include <game/server/gameworld.h>

// Stub: replaced by the turret.
CGun::CGun(CGameWorld *pGameWorld, vec2 Pos, bool Freeze, bool Explosive, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Freeze = Freeze;
	m_Explosive = Explosive;
	m_Layer = Layer;
	m_Number = Number;
	m_EvalTick = 0;
}
void CGun::Reset() {}
void CGun::Tick() {}
void CGun::Snap(int) {}
void CGun::Fire() {}
