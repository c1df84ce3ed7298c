/* A turret: at each step it fires one plasma shot at the nearest visible character of every
 * race team that has one in range. */
#include "gun.h"

#include "character.h"
#include "device_rules.h"
#include "plasma.h"

#include <game/server/gamecontext.h>

namespace
{
constexpr int MAX_CANDIDATES = MAX_CLIENTS;
// One shot per race team 0..15 and step; the super team is never shot at.
constexpr int NUM_TARGET_TEAMS = MAX_CLIENTS;
} // namespace

CGun::CGun(CGameWorld *pGameWorld, vec2 Pos, bool Freeze, bool Explosive, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Layer = Layer;
	m_Number = Number;
	m_Pos = Pos;
	m_Core = vec2(0.0f, 0.0f);
	m_Freeze = Freeze;
	m_Explosive = Explosive;
	m_EvalTick = Server()->Tick();
	GameWorld()->InsertEntity(this);
}

void CGun::Fire()
{
	CEntity *apEnts[MAX_CANDIDATES];
	const int Num = GameWorld()->FindEntities(m_Pos, (float)RANGE, apEnts, MAX_CANDIDATES, CGameWorld::ENTTYPE_CHARACTER);
	CCharacter *apTargets[NUM_TARGET_TEAMS] = {};
	int aMinLen[NUM_TARGET_TEAMS] = {};
	const CCollision *pCollision = GameServer()->Collision();

	for(int i = 0; i < Num; i++)
	{
		CCharacter *pChr = static_cast<CCharacter *>(apEnts[i]);
		const int Team = pChr->Team();
		if(!pChr->IsAlive() || Team < 0 || Team >= NUM_TARGET_TEAMS)
			continue;
		if(!DeviceActsOn(pCollision, m_Layer, m_Number, Team))
			continue;
		if(pCollision->IntersectLine(m_Pos, pChr->m_Pos, nullptr, nullptr, false))
			continue;
		const int Len = (int)length(pChr->m_Pos - m_Pos);
		if(!apTargets[Team] || Len < aMinLen[Team] || aMinLen[Team] == 0)
		{
			apTargets[Team] = pChr;
			aMinLen[Team] = Len;
		}
	}

	for(int Team = 0; Team < NUM_TARGET_TEAMS; Team++)
	{
		if(apTargets[Team])
			new CPlasma(GameWorld(), m_Pos, normalize(apTargets[Team]->m_Pos - m_Pos), m_Freeze, m_Explosive, Team);
	}
}

// Turrets belong to the map: a world reset (a round start) keeps them, for nothing would make
// them again before the map is loaded anew. Their shots of the round go.
void CGun::Reset()
{
}

void CGun::Tick()
{
	if(TakeDeviceStep(this, &m_Core, &m_EvalTick))
		Fire();
}

void CGun::Snap(int SnappingClient)
{
	if(NetworkClipped(SnappingClient))
		return;
	CCharacter *pChr = GameServer()->GetPlayerChar(SnappingClient);
	if(pChr && DeviceBlinksFor(GameServer()->Collision(), m_Layer, m_Number, pChr->Team()) && BlinkTick(Server(), BLINK_PERIOD_DEVICE))
		return;
	SnapLaserItem(Server(), m_ID, m_Pos, m_Pos, m_EvalTick);
}
