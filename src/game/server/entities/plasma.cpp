/* The turret's shot: it speeds up every tick and acts on the first character of its race team
 * it meets, freezing or unfreezing it, or ends at the first wall or no-laser tile ahead. */
#include "plasma.h"

#include "character.h"
#include "device_rules.h"

#include <game/server/gamecontext.h>
#include <game/server/player.h>

namespace
{
constexpr float ACCELERATION = 1.1f;
constexpr float LIFETIME_SECONDS = 1.5f;
} // namespace

CPlasma::CPlasma(CGameWorld *pGameWorld, vec2 Pos, vec2 Dir, bool Freeze, bool Explosive, int ResponsibleTeam) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Pos = Pos;
	m_Core = Dir;
	m_Freeze = Freeze;
	m_Explosive = Explosive;
	m_EvalTick = Server()->Tick();
	m_LifeTime = (int)(Server()->TickSpeed() * LIFETIME_SECONDS);
	m_ResponsibleTeam = ResponsibleTeam;
	GameWorld()->InsertEntity(this);
}

void CPlasma::Move()
{
	m_Pos += m_Core;
	m_Core *= ACCELERATION;
}

void CPlasma::Explode()
{
	GameServer()->CreateExplosion(m_Pos, -1, WEAPON_GRENADE, true, m_ResponsibleTeam, RaceTeamMask(GameServer(), m_ResponsibleTeam));
}

bool CPlasma::HitCharacter()
{
	vec2 At;
	CCharacter *pHit = GameWorld()->IntersectCharacter(m_Pos, m_Pos + m_Core, 0.0f, At, nullptr, -1);
	if(!pHit || pHit->Team() != m_ResponsibleTeam)
		return false;
	if(m_Freeze)
		pHit->Freeze();
	else
		pHit->UnFreeze();
	if(m_Explosive)
		Explode();
	GameWorld()->DestroyEntity(this);
	return true;
}

void CPlasma::Reset()
{
	GameWorld()->DestroyEntity(this);
}

void CPlasma::Tick()
{
	if(m_LifeTime == 0)
	{
		Reset();
		return;
	}
	m_LifeTime--;
	Move();
	HitCharacter();

	// also after a hit in this tick: a hit right in front of a wall explodes twice
	if(GameServer()->Collision()->IntersectNoLaser(m_Pos, m_Pos + m_Core, nullptr, nullptr))
	{
		if(m_Explosive)
			Explode();
		Reset();
	}
}

void CPlasma::Snap(int SnappingClient)
{
	if(NetworkClipped(SnappingClient))
		return;
	CCharacter *pChr = GameServer()->GetPlayerChar(SnappingClient);
	if(!pChr)
		return;
	if(pChr->Team() != m_ResponsibleTeam)
	{
		// other teams' shots only for a mod client that asked to see the others
		const CPlayer *pPlayer = GameServer()->m_apPlayers[SnappingClient];
		if(!pPlayer || !pPlayer->m_IsUsingVortrunClient || !pPlayer->m_ShowOthers)
			return;
	}
	SnapLaserItem(Server(), m_ID, m_Pos, m_Pos, m_EvalTick);
}
