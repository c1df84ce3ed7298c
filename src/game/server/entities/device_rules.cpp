/*
 * Answers the questions map devices share: whether a switch lets them act or makes them blink,
 * when they step, and how their beams reach a snapshot. The switch tests all rest on
 * SwitchOnForTeam, and the overloads taking a server just pass its tick and tick speed to the
 * plain arithmetic versions. Nothing is stored here; positions, speeds and step ticks belong to
 * the calling device.
 */
#include "device_rules.h"

#include <engine/server.h>
#include <game/collision.h>
#include <game/protocol.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/teamscore.h>

bool SwitchOnForTeam(const CCollision *pCollision, int Number, int Team)
{
	if(Team == TEAM_SUPER)
		return false;
	return pCollision->SwitchStatus(Number, Team);
}

bool DeviceActsOn(const CCollision *pCollision, int Layer, int Number, int Team)
{
	if(Layer != ENTITYLAYER_SWITCH)
		return true;
	return Team != TEAM_SUPER && SwitchOnForTeam(pCollision, Number, Team);
}

bool DeviceBlinksFor(const CCollision *pCollision, int Layer, int Number, int Team)
{
	if(Layer != ENTITYLAYER_SWITCH)
		return false;
	return DoorBlinksFor(pCollision, Number, Team);
}

bool DoorBlinksFor(const CCollision *pCollision, int Number, int Team)
{
	// The super team needs its own test: SwitchOnForTeam reports off for it, which the negation
	// would turn into blinking.
	return Team != TEAM_SUPER && !SwitchOnForTeam(pCollision, Number, Team);
}

bool BlinkTick(int Tick, int TickSpeed, int Period)
{
	// The count restarts each second: at 50 ticks and period 11 it hits 0, 11, 22, 33 and 44, then
	// 50, a shorter gap.
	return (Tick % TickSpeed) % Period == 0;
}

bool BlinkTick(const IServer *pServer, int Period)
{
	return BlinkTick(pServer->Tick(), pServer->TickSpeed(), Period);
}

int DeviceStepInterval(int TickSpeed)
{
	// Truncated, so 50 ticks give 7. A tick speed below 7 would give 0, which TakeDeviceStep
	// cannot divide by.
	return (int)(TickSpeed * 0.15f);
}

int DeviceStepInterval(const IServer *pServer)
{
	return DeviceStepInterval(pServer->TickSpeed());
}

void ApplyMoverStep(const CCollision *pCollision, vec2 *pPos, vec2 *pSpeed)
{
	int Flags = 0;
	int Mover = pCollision->IsMover((int)pPos->x, (int)pPos->y, &Flags);
	// Mover 0 means no mover tile, so the old speed stays. The speed is set before the move, so a
	// new mover takes effect in this same step.
	if(Mover)
		*pSpeed = pCollision->CpSpeed(Mover, Flags);
	*pPos += *pSpeed;
}

bool TakeDeviceStep(CEntity *pDevice, vec2 *pSpeed, int *pStepTick)
{
	IServer *pServer = pDevice->Server();
	// Tested against the server tick, so devices step together whenever they were created.
	if(pServer->Tick() % DeviceStepInterval(pServer) != 0)
		return false;
	if(pStepTick)
		*pStepTick = pServer->Tick();
	ApplyMoverStep(pDevice->GameServer()->Collision(), &pDevice->m_Pos, pSpeed);
	return true;
}

CCharacter *BeamViewer(CEntity *pDevice, int SnappingClient, vec2 To)
{
	if(pDevice->NetworkClipped(SnappingClient, pDevice->m_Pos) && pDevice->NetworkClipped(SnappingClient, To))
		return nullptr;
	return pDevice->GameServer()->GetPlayerChar(SnappingClient);
}

int ClampBeamStartTick(int Now, int StartTick)
{
	// With Now at 100, a start of 90 becomes 96, 98 stays and 103 becomes 100.
	if(StartTick < Now - 4)
		return Now - 4;
	if(StartTick > Now)
		return Now;
	return StartTick;
}

int ClampBeamStartTick(const IServer *pServer, int StartTick)
{
	return ClampBeamStartTick(pServer->Tick(), StartTick);
}

void *SnapDeviceItem(IServer *pServer, int Type, int ID, int Size)
{
	if(ID < 0)
		return nullptr;
	return pServer->SnapNewItem(Type, ID, Size);
}

void SnapLaserItem(IServer *pServer, int ID, vec2 Pos, vec2 From, int StartTick)
{
	CNetObj_Laser *pObj = static_cast<CNetObj_Laser *>(SnapDeviceItem(pServer, NETOBJTYPE_LASER, ID, sizeof(CNetObj_Laser)));
	if(!pObj)
		return;
	pObj->m_X = (int)Pos.x;
	pObj->m_Y = (int)Pos.y;
	pObj->m_FromX = (int)From.x;
	pObj->m_FromY = (int)From.y;
	pObj->m_StartTick = StartTick;
}

int RaceTeamMask(CGameContext *pGameServer, int Team)
{
	// the controller lives for the whole map, as every device does
	CGameControllerVortrun *pController = static_cast<CGameControllerVortrun *>(pGameServer->m_pController);
	// The cast above is unchecked and relies on the running controller being of that type. Without
	// a controller, -1 has every bit set and so addresses every client.
	if(!pController)
		return -1;
	return pController->m_Teams.TeamMask(Team, -1);
}
