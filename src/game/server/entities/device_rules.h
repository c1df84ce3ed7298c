/* Rules the map devices share: which race teams a switch-layer device acts on and blinks for,
 * the mover step, and the laser item most devices are drawn with. */
#ifndef GAME_SERVER_ENTITIES_DEVICE_RULES_H
#define GAME_SERVER_ENTITIES_DEVICE_RULES_H

#include <base/vmath.h>

class CCharacter;
class CCollision;
class CEntity;
class CGameContext;
class IServer;

// The layer a map entity tile was read from (its argument of IGameController::OnEntity).
enum
{
	ENTITYLAYER_GAME = 0,
	ENTITYLAYER_FRONT = 1,
	ENTITYLAYER_SWITCH = 4,
};

// Blink periods: a device whose switch is off for the viewer is hidden (or, for lights, only
// shown) on the ticks where (tick mod tick speed) mod period is 0.
enum
{
	BLINK_PERIOD_DEVICE = 11, // doors, draggers, guns, pickups
	BLINK_PERIOD_LIGHT = 6,
	BLINK_PERIOD_EXPLOSIVE_SHOT = 6,
	BLINK_PERIOD_SHOT = 20,
};

// Whether the switch of that number is on for a race team. The super team has no switch
// state and is never indexed: it reads off here, and the callers below treat it before asking.
bool SwitchOnForTeam(const CCollision *pCollision, int Number, int Team);

// Whether a device of that layer acts on a character of race team Team: devices outside the
// switch layer always do; a switch-layer device only while its switch is on for that team,
// and never on the super team.
bool DeviceActsOn(const CCollision *pCollision, int Layer, int Number, int Team);

// Whether a switch-layer device is shown blinking to a viewer of race team Team, because its
// switch is off for that team. The super team sees every device steadily.
bool DeviceBlinksFor(const CCollision *pCollision, int Layer, int Number, int Team);
// Whether the switch of a door (which always follows its number) blinks for that team.
bool DoorBlinksFor(const CCollision *pCollision, int Number, int Team);

// True on the ticks where a blinking device goes missing (period as above).
bool BlinkTick(int Tick, int TickSpeed, int Period);
bool BlinkTick(const IServer *pServer, int Period);

// Lights, pickups, draggers and guns take a step every int(tick speed * 0.15) ticks.
int DeviceStepInterval(int TickSpeed);
int DeviceStepInterval(const IServer *pServer);
// The mover rule of one step: on a mover tile under the position (truncated to integers) the
// speed becomes that tile's mover speed; then the position moves by the speed, which a device
// keeps after it has left the mover.
void ApplyMoverStep(const CCollision *pCollision, vec2 *pPos, vec2 *pSpeed);
// On the ticks of a device step: records the tick (when pStepTick is given), applies the mover
// rule to the device's position and returns true; on other ticks false.
bool TakeDeviceStep(CEntity *pDevice, vec2 *pSpeed, int *pStepTick);

// The viewer of a beam from the device's position to To: the snapping client's living
// character, or null when the client has none or sees neither end.
CCharacter *BeamViewer(CEntity *pDevice, int SnappingClient, vec2 To);

// The start tick of a device beam, kept within the last four ticks before Now.
int ClampBeamStartTick(int Now, int StartTick);
int ClampBeamStartTick(const IServer *pServer, int StartTick);
// A new snapshot item for a device, or null when the snapshot has no room or the device got
// no snapshot id (every id was taken or held back when it was made): such a device is left out
// of the snapshots rather than handing the server an id it refuses.
void *SnapDeviceItem(IServer *pServer, int Type, int ID, int Size);
// Adds a laser item (x, y the position, from the start of the beam), as SnapDeviceItem.
void SnapLaserItem(IServer *pServer, int ID, vec2 Pos, vec2 From, int StartTick);

// The clients that receive an event of race team Team (CGameTeams::TeamMask of the running
// controller, no client left out).
int RaceTeamMask(CGameContext *pGameServer, int Team);

#endif
