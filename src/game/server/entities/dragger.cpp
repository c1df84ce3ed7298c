#include "dragger.h"

#include <game/server/gameworld.h>

// Stub: replaced by the dragger.
CDragger::CDragger(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int CaughtTeam, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Strength = Strength;
	m_NW = NW;
	m_CaughtTeam = CaughtTeam;
	m_Layer = Layer;
	m_Number = Number;
	m_TargetID = -1;
	m_EvalTick = 0;
}
void CDragger::Reset() {}
void CDragger::Tick() {}
void CDragger::Snap(int) {}
void CDragger::Move() {}
void CDragger::Drag() {}
CCharacter *CDragger::Target() { return nullptr; }
bool CDragger::InSight(vec2) const { return false; }

CDraggerTeam::CDraggerTeam(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int Layer, int Number)
{
	for(auto &pDragger : m_apDraggers)
		pDragger = nullptr;
	(void)pGameWorld;
	(void)Pos;
	(void)Strength;
	(void)NW;
	(void)Layer;
	(void)Number;
}
