#include "door.h"

#include <game/server/gameworld.h>

// Stub: replaced by the door.
CDoor::CDoor(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	(void)Rotation;
	m_Pos = Pos;
	m_Length = Length;
	m_Number = Number;
	m_EvalTick = 0;
}
void CDoor::ResetCollision() {}
void CDoor::Open(int, bool[]) {}
void CDoor::Open(int) {}
void CDoor::Close(int) {}
void CDoor::Reset() {}
void CDoor::Tick() {}
void CDoor::Snap(int) {}
