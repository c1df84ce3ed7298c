#include "light.h"

#include <game/server/gameworld.h>

// Stub: replaced by the light.
CLight::CLight(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Rotation = Rotation;
	m_Length = Length;
	m_Layer = Layer;
	m_Number = Number;
	m_AngularSpeed = 0;
	m_CurveLength = 0;
	m_LengthL = 0;
	m_Speed = 0;
	m_Tick = 0;
	m_CurveOvershoot = 0;
}
void CLight::Reset() {}
void CLight::Tick() {}
void CLight::Snap(int) {}
bool CLight::HitCharacter() { return false; }
void CLight::Move() {}
void CLight::Step() {}
