#include "pickup.h"

#include <game/server/gameworld.h>

// Stub: replaced by the pickup.
CPickup::CPickup(CGameWorld *pGameWorld, int Type, int SubType, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_PICKUP)
{
	m_Type = Type;
	m_Subtype = SubType;
	m_Layer = Layer;
	m_Number = Number;
	m_ProximityRadius = ms_PhysSize;
}
void CPickup::Reset() {}
void CPickup::Tick() {}
void CPickup::Snap(int) {}
void CPickup::Move() {}
