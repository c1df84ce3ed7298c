/* A laser door. Its blocking lives in the door layer: all-way stoppers carrying its switch
 * number, which the character physics obeys only while that switch is on for the character's
 * race team. So switching a door needs nothing from the entity; it only draws the beam. */
#include "door.h"

#include "character.h"
#include "device_rules.h"

#include <game/server/gamecontext.h>

#include <math.h>

CDoor::CDoor(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Number = Number;
	m_Pos = Pos;
	m_Length = Length;
	m_Direction = vec2(sinf(Rotation), cosf(Rotation));
	m_EvalTick = 0;
	vec2 To = Pos + m_Direction * (float)Length;
	GameServer()->Collision()->IntersectNoLaser(Pos, To, &m_To, nullptr);
	ResetCollision();
	GameWorld()->InsertEntity(this);
}

void CDoor::ResetCollision()
{
	CCollision *pCollision = GameServer()->Collision();
	// a door standing on a collision tile of its own writes nothing
	const bool OnCollision = pCollision->GetTile((int)m_Pos.x, (int)m_Pos.y) || pCollision->GetFTile((int)m_Pos.x, (int)m_Pos.y);
	for(int i = 0; i < m_Length - 1; i++)
	{
		const vec2 CurrentPos = m_Pos + m_Direction * (float)i;
		if(pCollision->CheckPoint(CurrentPos) || OnCollision)
			break;
		pCollision->SetDCollisionAt(CurrentPos.x, CurrentPos.y, TILE_STOPA, 0, m_Number);
	}
}

void CDoor::Open(int Tick, bool ActivatedTeam[])
{
	(void)Tick;
	(void)ActivatedTeam;
	m_EvalTick = Server()->Tick();
}

void CDoor::Open(int Team)
{
	(void)Team;
}

void CDoor::Close(int Team)
{
	(void)Team;
}

// Doors last for the whole map.
void CDoor::Reset() {}
void CDoor::Tick() {}

void CDoor::Snap(int SnappingClient)
{
	CCharacter *pChr = BeamViewer(this, SnappingClient, m_To);
	if(!pChr)
		return;

	// the super team is never blocked by a door and sees it as a steady zero-length beam
	const int Team = pChr->Team();
	const CCollision *pCollision = GameServer()->Collision();
	if(DoorBlinksFor(pCollision, m_Number, Team) && BlinkTick(Server(), BLINK_PERIOD_DEVICE))
		return;
	const bool Closed = SwitchOnForTeam(pCollision, m_Number, Team);
	SnapLaserItem(Server(), m_ID, m_Pos, Closed ? m_To : m_Pos, Server()->Tick());
}
