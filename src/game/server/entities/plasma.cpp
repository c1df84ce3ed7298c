#include "plasma.h"

#include <game/server/gameworld.h>

// Stub: replaced by the plasma shot.
CPlasma::CPlasma(CGameWorld *pGameWorld, vec2 Pos, vec2 Dir, bool Freeze, bool Explosive, int ResponsibleTeam) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Core = Dir;
	m_Freeze = Freeze;
	m_Explosive = Explosive;
	m_ResponsibleTeam = ResponsibleTeam;
	m_EvalTick = 0;
	m_LifeTime = 0;
}
void CPlasma::Reset() {}
void CPlasma::Tick() {}
void CPlasma::Snap(int) {}
bool CPlasma::HitCharacter() { return false; }
void CPlasma::Move() {}
