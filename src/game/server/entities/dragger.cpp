/* A dragger pulls the nearest character of its race team that it can see. It holds the target
 * by client id and looks the character up each tick, so a target that died (or came back as a
 * new character) is dropped and never touched after its release. */
#include "dragger.h"

#include "character.h"
#include "device_rules.h"

#include <game/server/gamecontext.h>
#include <game/server/player.h>

namespace
{
// No pull closer than this: the target is already at the dragger.
constexpr float MIN_PULL_DISTANCE = 28.0f;
constexpr int MAX_CANDIDATES = MAX_CLIENTS;
} // namespace

CDragger::CDragger(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int CaughtTeam, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Layer = Layer;
	m_Number = Number;
	m_Pos = Pos;
	m_Core = vec2(0.0f, 0.0f);
	m_Strength = Strength;
	m_NW = NW;
	m_CaughtTeam = CaughtTeam;
	m_TargetID = -1;
	m_TargetEntityID = -1;
	m_TargetSeenTick = 0;
	m_EvalTick = Server()->Tick();
	GameWorld()->InsertEntity(this);
}

CCharacter *CDragger::HeldCharacter()
{
	if(m_TargetID < 0)
		return nullptr;
	// Only the character that was caught counts: one that came back for that client is a
	// new one (another snapshot id, as ids are held back for seconds after their release).
	// The hold is also renewed tick by tick, and lost after a tick without a look (the world
	// did not run), whatever happened meanwhile.
	CCharacter *pChr = GameServer()->GetPlayerChar(m_TargetID);
	if(!pChr || pChr->ID() != m_TargetEntityID || m_TargetSeenTick < Server()->Tick() - 1)
		return nullptr;
	return pChr;
}

CCharacter *CDragger::Target()
{
	CCharacter *pChr = HeldCharacter();
	if(!pChr)
	{
		Hold(nullptr);
		return nullptr;
	}
	m_TargetSeenTick = Server()->Tick();
	return pChr;
}

void CDragger::Hold(CCharacter *pChr)
{
	m_TargetID = pChr ? pChr->GetPlayer()->GetCID() : -1;
	m_TargetEntityID = pChr ? pChr->ID() : -1;
	m_TargetSeenTick = Server()->Tick();
}

bool CDragger::InSight(vec2 To)
{
	const CCollision *pCollision = GameServer()->Collision();
	if(m_NW)
		return !pCollision->IntersectNoLaserNW(m_Pos, To, nullptr, nullptr);
	return !pCollision->IntersectNoLaser(m_Pos, To, nullptr, nullptr);
}

void CDragger::Move()
{
	const CCollision *pCollision = GameServer()->Collision();
	if(m_TargetID >= 0)
	{
		CCharacter *pTarget = Target();
		if(!pTarget)
			return; // lost: the next step searches
		// the super team is no one's to catch and has no switch state to test
		const int Team = pTarget->Team();
		if(pTarget->m_Super || Team == TEAM_SUPER || !DeviceActsOn(pCollision, m_Layer, m_Number, Team))
			Hold(nullptr);
		else
			return; // a held target is not exchanged for a nearer one
	}

	if(!DeviceActsOn(pCollision, m_Layer, m_Number, m_CaughtTeam))
		return;

	CEntity *apEnts[MAX_CANDIDATES];
	const int Num = GameWorld()->FindEntities(m_Pos, (float)RANGE, apEnts, MAX_CANDIDATES, CGameWorld::ENTTYPE_CHARACTER);
	CCharacter *pBest = nullptr;
	int BestLen = 0;
	for(int i = 0; i < Num; i++)
	{
		CCharacter *pChr = static_cast<CCharacter *>(apEnts[i]);
		if(!pChr->IsAlive() || pChr->Team() != m_CaughtTeam || !InSight(pChr->m_Pos))
			continue;
		const int Len = (int)distance(pChr->m_Pos, m_Pos);
		if(!pBest || Len < BestLen || BestLen == 0)
		{
			pBest = pChr;
			BestLen = Len;
		}
	}
	Hold(pBest);
}

void CDragger::Drag()
{
	CCharacter *pTarget = Target();
	if(!pTarget)
		return;
	if(!InSight(pTarget->m_Pos))
	{
		Hold(nullptr);
		return;
	}
	const float Dist = distance(m_Pos, pTarget->m_Pos);
	if(Dist > RANGE)
	{
		Hold(nullptr);
		return;
	}
	if(Dist <= MIN_PULL_DISTANCE)
		return;
	const vec2 Dir = normalize(m_Pos - pTarget->m_Pos);
	pTarget->m_Core.m_Vel = pTarget->StopperFilter(pTarget->m_Core.m_Vel + Dir * m_Strength);
}

// Draggers belong to the map: a world reset (a round start) keeps them, for nothing would make
// them again before the map is loaded anew. The characters are reset too, so the hold goes.
void CDragger::Reset()
{
	Hold(nullptr);
}

void CDragger::Tick()
{
	if(TakeDeviceStep(this, &m_Core, &m_EvalTick))
		Move();
	Drag();
}

void CDragger::Snap(int SnappingClient)
{
	CCharacter *pTarget = HeldCharacter();
	if(NetworkClipped(SnappingClient, m_Pos) && (!pTarget || NetworkClipped(SnappingClient, pTarget->m_Pos)))
		return;

	CCharacter *pChr = GameServer()->GetPlayerChar(SnappingClient);
	if(pChr)
	{
		const int Team = pChr->Team();
		if(DeviceBlinksFor(GameServer()->Collision(), m_Layer, m_Number, Team) && BlinkTick(Server(), BLINK_PERIOD_DEVICE))
			return;
		if(pTarget && pTarget->Team() != Team)
			return;
	}

	SnapLaserItem(Server(), m_ID, m_Pos, pTarget ? pTarget->m_Pos : m_Pos, ClampBeamStartTick(Server(), m_EvalTick));
}

CDraggerTeam::CDraggerTeam(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int Layer, int Number)
{
	for(int Team = 0; Team < MAX_CLIENTS; Team++)
		m_apDraggers[Team] = new CDragger(pGameWorld, Pos, Strength, NW, Team, Layer, Number);
}
