#include "laser.h"

#include <game/server/gameworld.h>

// Stub: replaced by the laser.
CLaser::CLaser(CGameWorld *pGameWorld, vec2 Pos, vec2 Direction, float StartEnergy, int Owner, int Type) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Dir = Direction;
	m_Energy = StartEnergy;
	m_Owner = Owner;
	m_Type = Type;
	m_Bounces = 0;
	m_EvalTick = 0;
}
void CLaser::Reset() {}
void CLaser::Tick() {}
void CLaser::Snap(int) {}
bool CLaser::HitCharacter(vec2, vec2) { return false; }
void CLaser::DoBounce() {}
