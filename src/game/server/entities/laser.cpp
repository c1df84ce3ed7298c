/* A beam traced one segment per bounce delay: it ends at the first character it reaches (the
 * rifle unfreezes it, the shotgun pulls it) or when its energy or bounces are spent. */
#include "laser.h"

#include "character.h"
#include "device_rules.h"

#include <engine/shared/config.h>
#include <game/server/gamecontext.h>

namespace
{
// The reflected direction is probed this far from the wall.
constexpr float BOUNCE_PROBE = 4.0f;
constexpr float SHOTGUN_PULL = 10.0f;
} // namespace

CLaser::CLaser(CGameWorld *pGameWorld, vec2 Pos, vec2 Direction, float StartEnergy, int Owner, int Type) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Owner = Owner;
	m_Energy = StartEnergy;
	m_Dir = Direction;
	m_Bounces = 0;
	m_EvalTick = 0;
	m_From = vec2(0.0f, 0.0f);
	m_PrevPos = Pos;
	m_Type = Type;
	GameWorld()->InsertEntity(this);
	DoBounce();
}

bool CLaser::HitCharacter(vec2 From, vec2 To)
{
	CCharacter *pOwnerChar = GameServer()->GetPlayerChar(m_Owner);
	// with the old rule a beam never touches its shooter; else only until its first bounce
	CCharacter *pNotThis = (g_Config.m_SvOldLaser || m_Bounces == 0) ? pOwnerChar : nullptr;
	vec2 At;
	CCharacter *pHit = GameWorld()->IntersectCharacter(From, To, 0.0f, At, pNotThis, m_Owner);
	if(!pHit)
		return false;
	if(pHit == pOwnerChar)
	{
		if(g_Config.m_SvOldLaser)
			return false;
	}
	else if(!g_Config.m_SvHit)
		return false;

	m_From = From;
	m_Pos = At;
	m_Energy = -1;

	if(m_Type == TYPE_RIFLE)
		pHit->UnFreeze();
	else if(m_Type == TYPE_SHOTGUN && pOwnerChar)
	{
		// A beam whose shooter has no character any more pulls nobody: the old rule would pull
		// towards that character, and the pull never follows a shooter that is gone.
		const vec2 Towards = g_Config.m_SvOldLaser ? pOwnerChar->m_Pos : m_PrevPos;
		const vec2 Dir = normalize(Towards - pHit->m_Pos);
		pHit->m_Core.m_Vel = pHit->StopperFilter(pHit->m_Core.m_Vel + Dir * SHOTGUN_PULL);
	}
	return true;
}

void CLaser::DoBounce()
{
	CCharacter *pOwnerChar = GameServer()->GetPlayerChar(m_Owner);
	m_EvalTick = Server()->Tick();

	if(m_Energy < 0)
	{
		GameWorld()->DestroyEntity(this);
		return;
	}

	m_PrevPos = m_Pos;
	vec2 To = m_Pos + m_Dir * m_Energy;
	CCollision *pCollision = GameServer()->Collision();
	const int Hit = pCollision->IntersectLine(m_Pos, To, nullptr, &To, false);

	if(HitCharacter(m_Pos, To))
		return;

	m_From = m_Pos;
	m_Pos = To;
	if(!Hit)
	{
		// this segment is the last
		m_Energy = -1;
		return;
	}

	vec2 TempPos = m_Pos;
	vec2 TempDir = m_Dir * BOUNCE_PROBE;
	pCollision->MovePoint(&TempPos, &TempDir, 1.0f, nullptr);
	m_Pos = TempPos;
	m_Dir = normalize(TempDir);

	const CTuningParams *pTuning = GameServer()->Tuning();
	m_Energy -= distance(m_From, m_Pos) + pTuning->m_LaserBounceCost;
	m_Bounces++;
	if(m_Bounces > pTuning->m_LaserBounceNum)
		m_Energy = -1;

	GameServer()->CreateSound(m_Pos, SOUND_RIFLE_BOUNCE, pOwnerChar ? RaceTeamMask(GameServer(), pOwnerChar->Team()) : -1);
}

void CLaser::Reset()
{
	GameWorld()->DestroyEntity(this);
}

void CLaser::Tick()
{
	const float Delay = Server()->TickSpeed() * (float)GameServer()->Tuning()->m_LaserBounceDelay / 1000.0f;
	if(Server()->Tick() > m_EvalTick + Delay)
		DoBounce();
}

void CLaser::Snap(int SnappingClient)
{
	if(NetworkClipped(SnappingClient))
		return;
	// only those racing with the living shooter see the beam
	CCharacter *pOwnerChar = GameServer()->GetPlayerChar(m_Owner);
	CCharacter *pSnapChar = GameServer()->GetPlayerChar(SnappingClient);
	if(!pOwnerChar || !pSnapChar || pOwnerChar->Team() != pSnapChar->Team())
		return;
	SnapLaserItem(Server(), m_ID, m_Pos, m_From, m_EvalTick);
}
