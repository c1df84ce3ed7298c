/*
 * Simulates one character: Tick turns input, tuning, the hook and nearby characters into a new
 * velocity, and Move then turns that velocity into a new position. Init has to supply the world
 * and collision map before either runs. Characters meet through the world's character array, and
 * Tick writes to the velocity of a hooked character directly, so the order in which characters are
 * ticked affects the result. The tile cache filled at the start of Tick keeps such drags from
 * pulling anyone through a stopper. Write, Read and Quantize convert the state to and from its
 * integer form.
 */
#include "gamecore.h"

#include "collision.h"
#include "mapitems.h"

#include <base/system.h>

#include <math.h>

static const float gs_Pi = 3.1415926535f;

// Index 0 matches no stopper, so nothing is blocked until RefreshTileCache fills the cells; -1
// marks a point that has not been looked up.
void CTileCache::Clear()
{
	for(int p = 0; p < NUM_POINTS; p++)
	{
		m_aMapIndex[p] = -1;
		for(int l = 0; l < NUM_LAYERS; l++)
		{
			m_aaCells[p][l].m_Index = 0;
			m_aaCells[p][l].m_Flags = 0;
		}
	}
}

// Motion towards Side is stopped, in one layer, by a one-way stopper at the
// centre or at Side whose flags say it points against the motion, by a two-way
// stopper at Side lying along the axis of motion, or by an all-way stopper at Side.
static bool StopsTowards(const CTileCache::CCell &Center, const CTileCache::CCell &Side, int OneWayFlags, int AxisFlagsA, int AxisFlagsB)
{
	if(Center.m_Index == TILE_STOP && Center.m_Flags == OneWayFlags)
		return true;
	if(Side.m_Index == TILE_STOP && Side.m_Flags == OneWayFlags)
		return true;
	if(Side.m_Index == TILE_STOPS && (Side.m_Flags == AxisFlagsA || Side.m_Flags == AxisFlagsB))
		return true;
	return Side.m_Index == TILE_STOPA;
}

// Index and flags are always compared within one layer, and a stopper in any single layer is
// enough to block.
static bool CacheStops(const CTileCache &Cache, int SidePoint, int OneWayFlags, int AxisFlagsA, int AxisFlagsB)
{
	for(int l = 0; l < CTileCache::NUM_LAYERS; l++)
		if(StopsTowards(Cache.m_aaCells[CTileCache::POINT_CENTER][l], Cache.m_aaCells[SidePoint][l], OneWayFlags, AxisFlagsA, AxisFlagsB))
			return true;
	return false;
}

// The flags name the direction a stopper points in, as in CCollision::CpSpeed: 270 is left, so it
// opposes motion to the right. 90 and 270 together are the horizontal axis.
bool CTileCache::BlocksRight() const
{
	return CacheStops(*this, POINT_RIGHT, ROTATION_270, ROTATION_90, ROTATION_270);
}

bool CTileCache::BlocksLeft() const
{
	return CacheStops(*this, POINT_LEFT, ROTATION_90, ROTATION_90, ROTATION_270);
}

bool CTileCache::BlocksUp() const
{
	return CacheStops(*this, POINT_TOP, ROTATION_180, ROTATION_0, ROTATION_180);
}

bool CTileCache::BlocksDown() const
{
	return CacheStops(*this, POINT_BOTTOM, ROTATION_0, ROTATION_0, ROTATION_180);
}

// Clears only the component that runs into a stopper: (5, -2) with the right side blocked becomes
// (0, -2), and moving away stays possible.
vec2 CTileCache::StopperFilter(vec2 Vel) const
{
	if((Vel.x > 0 && BlocksRight()) || (Vel.x < 0 && BlocksLeft()))
		Vel.x = 0;
	if((Vel.y < 0 && BlocksUp()) || (Vel.y > 0 && BlocksDown()))
		Vel.y = 0;
	return Vel;
}

CCharacterCore::CCharacterCore()
{
	m_pWorld = nullptr;
	m_pCollision = nullptr;
	m_pTeams = nullptr;
	m_Direction = 0;
	m_Angle = 0;
	mem_zero(&m_Input, sizeof(m_Input));
	m_Id = -1;
	m_HookEvent = false;
	Reset();
}

// The id becomes -1 again, so the owner has to set it after this call. Until then the core
// collides with everyone and its hook cannot grab characters.
void CCharacterCore::Init(CWorldCore *pWorld, CCollision *pCollision, CTeamsCore *pTeams)
{
	m_pWorld = pWorld;
	m_pCollision = pCollision;
	m_pTeams = pTeams;
	m_Id = -1;
}

// Clears motion, hook, jump and event state only; the world, teams, id, input, direction and angle
// stay as they are.
void CCharacterCore::Reset()
{
	m_Pos = vec2(0, 0);
	m_Vel = vec2(0, 0);
	m_HookPos = vec2(0, 0);
	m_HookDir = vec2(0, 0);
	m_HookTick = 0;
	m_HookState = HOOK_IDLE;
	m_HookedPlayer = -1;
	m_Jumped = 0;
	m_TriggeredEvents = 0;
}

// Tells whether the door at this index acts on the character. A switch that is on for its team
// means yes, and the super team is never held by doors.
bool CCharacterCore::IsRightTeam(int MapIndex) const
{
	if(!m_pCollision || !m_pCollision->m_pSwitchers)
		return false;
	int Team = m_pTeams ? m_pTeams->Team(m_Id) : TEAM_FLOCK;
	if(Team == TEAM_SUPER)
		return false;
	// SwitchStatus reads "off" for a number without a state and any team outside 0..15.
	return m_pCollision->SwitchStatus(m_pCollision->GetDTileNumber(MapIndex), Team);
}

bool CCharacterCore::CanCollideWith(int ClientID) const
{
	if(m_Id == -1 || !m_pTeams)
		return true;
	return m_pTeams->CanCollide(m_Id, ClientID);
}

// The state becomes retracted and not idle, so holding the hook key does not fire again: Tick
// returns to idle only once the key is released.
void CCharacterCore::ReleaseHook()
{
	m_HookedPlayer = -1;
	m_HookState = HOOK_RETRACTED;
	m_HookPos = m_Pos;
}

void CCharacterCore::RefreshTileCache(bool UseInput)
{
	const float Off = CTileCache::ms_ProbeOffset;
	// The order has to match the POINT constants that index the cache: centre, right, left, below,
	// above.
	const vec2 aProbes[CTileCache::NUM_POINTS] = {
		m_Pos,
		vec2(m_Pos.x + Off, m_Pos.y),
		vec2(m_Pos.x - Off, m_Pos.y),
		vec2(m_Pos.x, m_Pos.y + Off),
		vec2(m_Pos.x, m_Pos.y - Off),
	};
	for(int p = 0; p < CTileCache::NUM_POINTS; p++)
	{
		int Index = m_pCollision->GetPureMapIndex(aProbes[p]);
		CTileCache::CCell *pCells = m_TileCache.m_aaCells[p];
		m_TileCache.m_aMapIndex[p] = Index;
		pCells[CTileCache::LAYER_GAME].m_Index = m_pCollision->GetTileIndex(Index);
		pCells[CTileCache::LAYER_GAME].m_Flags = m_pCollision->GetTileFlags(Index);
		pCells[CTileCache::LAYER_FRONT].m_Index = m_pCollision->GetFTileIndex(Index);
		pCells[CTileCache::LAYER_FRONT].m_Flags = m_pCollision->GetFTileFlags(Index);
		// The door cells are set to 0 when the door does not apply, since a stopper from an
		// earlier tick would otherwise stay in the cache.
		if(UseInput && IsRightTeam(Index))
		{
			pCells[CTileCache::LAYER_DOOR].m_Index = m_pCollision->GetDTileIndex(Index);
			pCells[CTileCache::LAYER_DOOR].m_Flags = m_pCollision->GetDTileFlags(Index);
		}
		else
		{
			pCells[CTileCache::LAYER_DOOR].m_Index = 0;
			pCells[CTileCache::LAYER_DOOR].m_Flags = 0;
		}
	}
}

// Changes velocity, hook and jump state but never the position, which Move updates afterwards.
// Without input, the last direction keeps acting and jump and hook keys are ignored.
void CCharacterCore::Tick(bool UseInput)
{
	dbg_assert(m_pWorld && m_pCollision, "character core ticked without a world");
	const CTuningParams &Tuning = m_pWorld->m_Tuning;
	const float PhysSize = ms_PhysSize;

	// Comes before any drag, because StopperFilter reads this cache, both below and in the ticks
	// of characters that have hooked this one.
	RefreshTileCache(UseInput);

	m_TriggeredEvents = 0;

	bool Grounded = false;
	// Looks 5 pixels below the two bottom corners; one solid corner is enough, so a character
	// standing half over an edge is still grounded.
	if(m_pCollision->CheckPoint(m_Pos.x + PhysSize / 2, m_Pos.y + (PhysSize / 2 + 5)))
		Grounded = true;
	if(m_pCollision->CheckPoint(m_Pos.x - PhysSize / 2, m_Pos.y + (PhysSize / 2 + 5)))
		Grounded = true;

	m_Vel.y += Tuning.m_Gravity;

	float MaxSpeed = Grounded ? Tuning.m_GroundControlSpeed : Tuning.m_AirControlSpeed;
	float Accel = Grounded ? Tuning.m_GroundControlAccel : Tuning.m_AirControlAccel;
	float Friction = Grounded ? Tuning.m_GroundFriction : Tuning.m_AirFriction;

	vec2 TargetDirection = normalize(vec2((float)m_Input.m_TargetX, (float)m_Input.m_TargetY));

	if(UseInput)
	{
		m_Direction = m_Input.m_Direction;

		float a;
		if(m_Input.m_TargetX == 0)
			a = atanf((float)m_Input.m_TargetY);
		else
		{
			// atanf covers only the right half of the circle, so half a turn is added for targets
			// on the left. A target of (-10, 0) gives pi, stored as 804 in units of 1/256 radian.
			a = atanf((float)m_Input.m_TargetY / (float)m_Input.m_TargetX);
			if(m_Input.m_TargetX < 0)
				a = a + gs_Pi;
		}
		m_Angle = (int)(a * 256.0f);

		if(m_Input.m_Jump)
		{
			// The held flag stays until the key is released, so one press gives one jump.
			if(!(m_Jumped & JUMPED_HELD))
			{
				if(Grounded)
				{
					m_TriggeredEvents |= COREEVENT_GROUND_JUMP;
					m_Vel.y = -Tuning.m_GroundJumpImpulse;
					m_Jumped |= JUMPED_HELD;
				}
				else if(!(m_Jumped & JUMPED_AIR))
				{
					m_TriggeredEvents |= COREEVENT_AIR_JUMP;
					m_Vel.y = -Tuning.m_AirJumpImpulse;
					// The air flag lasts until the character is grounded, which allows one air
					// jump per flight.
					m_Jumped |= JUMPED_HELD | JUMPED_AIR;
				}
			}
		}
		else
			m_Jumped &= ~JUMPED_HELD;

		if(m_Input.m_Hook)
		{
			if(m_HookState == HOOK_IDLE)
			{
				m_HookState = HOOK_FLYING;
				m_HookDir = TargetDirection;
				m_HookPos = m_Pos + TargetDirection * 42.0f;
				m_HookedPlayer = -1;
				m_HookTick = 0;
				m_TriggeredEvents |= COREEVENT_HOOK_LAUNCH;
			}
		}
		else
		{
			// Releasing the key ends the hook at once from any state, skipping the retract steps.
			m_HookedPlayer = -1;
			m_HookState = HOOK_IDLE;
			m_HookPos = m_Pos;
		}
	}

	if(m_Direction == -1)
		m_Vel.x = SaturatedAdd(-MaxSpeed, MaxSpeed, m_Vel.x, -Accel);
	else if(m_Direction == 1)
		m_Vel.x = SaturatedAdd(-MaxSpeed, MaxSpeed, m_Vel.x, Accel);
	else if(m_Direction == 0)
		m_Vel.x *= Friction;

	// Cleared after the jump code and also without input, so touching the ground always gives the
	// air jump back.
	if(Grounded)
		m_Jumped &= ~JUMPED_AIR;

	if(m_HookState == HOOK_IDLE)
	{
		m_HookedPlayer = -1;
		m_HookPos = m_Pos;
	}
	else if(m_HookState >= HOOK_RETRACT_START && m_HookState < HOOK_RETRACT_END)
		m_HookState++;
	else if(m_HookState == HOOK_RETRACT_END)
	{
		m_TriggeredEvents |= COREEVENT_HOOK_RETRACT;
		m_HookState = HOOK_RETRACTED;
	}
	else if(m_HookState == HOOK_FLYING)
	{
		vec2 NewPos = m_HookPos + m_HookDir * Tuning.m_HookFireSpeed;
		// The hook may not pass its full length: with a length of 380, an end point 400 away is
		// pulled back to 380 in the same direction.
		if(distance(m_Pos, NewPos) > Tuning.m_HookLength)
		{
			m_HookState = HOOK_RETRACT_START;
			NewPos = m_Pos + normalize(NewPos - m_Pos) * Tuning.m_HookLength;
			m_HookEvent = true;
		}

		bool GoingToHitGround = false;
		bool GoingToRetract = false;
		// NewPos is passed by value as the end and by address as the output, so afterwards it is
		// the hit point, or unchanged on a miss. Hook-through tiles let the hook pass.
		int Hit = m_pCollision->IntersectLine(m_HookPos, NewPos, &NewPos, nullptr, true);
		if(Hit)
		{
			m_HookEvent = true;
			if(Hit & COLFLAG_NOHOOK)
				GoingToRetract = true;
			else
				GoingToHitGround = true;
		}

		if(Tuning.m_PlayerHooking.Stored() != 0 && m_Id != -1)
		{
			float Distance = 0.0f;
			for(int i = 0; i < CWorldCore::MAX_CLIENTS; i++)
			{
				CCharacterCore *pCharCore = m_pWorld->m_apCharacters[i];
				if(!pCharCore || pCharCore == this || !CanCollideWith(i))
					continue;

				// NewPos already ends at a wall that was hit, so characters behind that wall are
				// out of reach.
				vec2 ClosestPoint = ClosestPointOnLine(m_HookPos, NewPos, pCharCore->m_Pos);
				if(distance(pCharCore->m_Pos, ClosestPoint) < PhysSize + 2.0f)
				{
					float HookDistance = distance(m_HookPos, pCharCore->m_Pos);
					// Of several characters in reach, the one nearest to the hook's old position
					// wins. A grab also overrides a retract that began above.
					if(m_HookedPlayer == -1 || HookDistance < Distance)
					{
						m_TriggeredEvents |= COREEVENT_HOOK_ATTACH_PLAYER;
						m_HookState = HOOK_GRABBED;
						m_HookedPlayer = i;
						Distance = HookDistance;
					}
				}
			}
		}

		// A hook that just reached its full length or grabbed a character
		// keeps its old position here.
		if(m_HookState == HOOK_FLYING)
		{
			if(GoingToHitGround)
			{
				m_TriggeredEvents |= COREEVENT_HOOK_ATTACH_GROUND;
				m_HookState = HOOK_GRABBED;
			}
			else if(GoingToRetract)
			{
				m_TriggeredEvents |= COREEVENT_HOOK_HIT_NOHOOK;
				m_HookState = HOOK_RETRACT_START;
			}
			m_HookPos = NewPos;
		}
	}

	// Tested separately from the states above, so a hook that attached in this tick already pulls
	// in this tick.
	if(m_HookState == HOOK_GRABBED)
	{
		if(m_HookedPlayer != -1)
		{
			CCharacterCore *pCharCore = m_pWorld->Character(m_HookedPlayer);
			if(pCharCore)
				m_HookPos = pCharCore->m_Pos;
			else
				ReleaseHook();
		}
		else if(distance(m_HookPos, m_Pos) > 46.0f)
		{
			// With a drag acceleration of 3 and a hook straight to the right, the pull is 2.85
			// when walking right and 2.25 otherwise.
			vec2 HookVel = normalize(m_HookPos - m_Pos) * Tuning.m_HookDragAccel;
			// Pull less downwards than upwards, and less against the walking direction.
			if(HookVel.y > 0)
				HookVel.y *= 0.3f;
			if((HookVel.x < 0 && m_Direction < 0) || (HookVel.x > 0 && m_Direction > 0))
				HookVel.x *= 0.95f;
			else
				HookVel.x *= 0.75f;

			vec2 NewVel = m_Vel + HookVel;
			// Never speed up beyond the drag speed, but never brake either.
			if(length(NewVel) < Tuning.m_HookDragSpeed || length(NewVel) < length(m_Vel))
				m_Vel = NewVel;
		}

		m_HookTick++;
		// The time limit applies only to hooked characters; a hook in the ground holds until the
		// key is released.
		if(m_HookedPlayer != -1 && (m_HookTick > ms_HookPlayerTicks || !m_pWorld->Character(m_HookedPlayer)))
			ReleaseHook();
	}

	for(int i = 0; i < CWorldCore::MAX_CLIENTS; i++)
	{
		CCharacterCore *pCharCore = m_pWorld->m_apCharacters[i];
		if(!pCharCore || pCharCore == this || !CanCollideWith(i))
			continue;

		float Distance = distance(m_Pos, pCharCore->m_Pos);
		if(Distance <= 0.0f)
			continue; // no direction to push or drag along
		vec2 Dir = (m_Pos - pCharCore->m_Pos) / Distance;

		if(Tuning.m_PlayerCollision.Stored() != 0 && Distance < PhysSize * 1.25f)
		{
			float Factor;
			// The push is strongest when moving straight at the other character (0.75) and 0 when
			// moving straight away. Standing still counts like moving sideways, 0.375.
			if(length(m_Vel) > 0.0001f)
				Factor = 0.75f * (1.0f - (dot(normalize(m_Vel), Dir) + 1.0f) / 2.0f);
			else
				Factor = 0.375f;
			// Standing still at a distance of 30.6 gives a push of 3.75, reduced to about 3.19 by
			// the damping. The damping also slows existing motion, once for each character in
			// range.
			m_Vel = (m_Vel + Dir * (40.6f - Distance) * Factor) * 0.85f;
		}

		if(m_HookedPlayer == i && Distance > PhysSize * 1.5f)
		{
			// The pull grows with distance: at half the hook length it is half the drag
			// acceleration.
			float HookAccel = Tuning.m_HookDragAccel * Distance / Tuning.m_HookLength;
			float DragSpeed = Tuning.m_HookDragSpeed;

			vec2 OtherVel;
			// Dir points from the hooked character to this one, so the other is drawn here with
			// factor 1.5 while this one is drawn the opposite way with 0.25.
			OtherVel.x = SaturatedAdd(-DragSpeed, DragSpeed, pCharCore->m_Vel.x, Dir.x * HookAccel * 1.5f);
			OtherVel.y = SaturatedAdd(-DragSpeed, DragSpeed, pCharCore->m_Vel.y, Dir.y * HookAccel * 1.5f);
			// Filtered with the other character's own cache, since the stoppers around it are what
			// count.
			pCharCore->m_Vel = pCharCore->m_TileCache.StopperFilter(OtherVel);

			vec2 OwnVel;
			OwnVel.x = SaturatedAdd(-DragSpeed, DragSpeed, m_Vel.x, -Dir.x * HookAccel * 0.25f);
			OwnVel.y = SaturatedAdd(-DragSpeed, DragSpeed, m_Vel.y, -Dir.y * HookAccel * 0.25f);
			m_Vel = m_TileCache.StopperFilter(OwnVel);
		}
	}

	// Comes last so that the limit covers gravity, hook and pushes together; the direction is
	// kept.
	if(length(m_Vel) > ms_MaxVelocity)
		m_Vel = normalize(m_Vel) * ms_MaxVelocity;
}

void CCharacterCore::Move()
{
	dbg_assert(m_pWorld && m_pCollision, "character core moved without a world");
	const CTuningParams &Tuning = m_pWorld->m_Tuning;

	float RampValue = VelocityRamp(length(m_Vel) * 50, Tuning.m_VelrampStart, Tuning.m_VelrampRange, Tuning.m_VelrampCurvature);

	// The ramp scales only the horizontal distance covered in this move. The division after
	// MoveBox restores the speed, so RampValue must not be 0; a wall hit leaves 0 either way.
	m_Vel.x = m_Vel.x * RampValue;

	vec2 NewPos = m_Pos;
	// With elasticity 0 a blocked axis simply loses its speed instead of bouncing.
	m_pCollision->MoveBox(&NewPos, &m_Vel, vec2(ms_PhysSize, ms_PhysSize), 0);

	m_Vel.x = m_Vel.x * (1.0f / RampValue);

	if(Tuning.m_PlayerCollision.Stored() != 0)
	{
		// Walk the path pixel by pixel and stop next to the first character in the way.
		float Distance = distance(m_Pos, NewPos);
		int End = (int)(Distance + 1);
		for(int i = 0; i < End; i++)
		{
			vec2 Pos = m_Pos;
			if(Distance > 0)
				Pos = m_Pos + (NewPos - m_Pos) * (float)i / Distance;
			for(int p = 0; p < CWorldCore::MAX_CLIENTS; p++)
			{
				CCharacterCore *pCharCore = m_pWorld->m_apCharacters[p];
				if(!pCharCore || pCharCore == this || !CanCollideWith(p))
					continue;
				float D = distance(Pos, pCharCore->m_Pos);
				// A distance of exactly 0 is ignored, so two characters on the same spot do not
				// hold each other in place.
				if(D < ms_PhysSize * 1.25f && D > 0.0f)
				{
					// Characters that overlap before the move starts get the full move, which lets
					// them separate. Otherwise the move ends at the first point found in range.
					if(i > 0)
						m_Pos = Pos;
					else
						m_Pos = NewPos;
					return;
				}
			}
		}
	}

	m_Pos = NewPos;
}

// Positions become whole pixels, while velocity and hook direction keep 1/256 steps: a velocity of
// 1.5 is stored as 384. Input and triggered events are not part of the object.
void CCharacterCore::Write(CNetObj_CharacterCore *pObjCore) const
{
	pObjCore->m_X = RoundToInt(m_Pos.x);
	pObjCore->m_Y = RoundToInt(m_Pos.y);
	pObjCore->m_VelX = RoundToInt(m_Vel.x * 256.0f);
	pObjCore->m_VelY = RoundToInt(m_Vel.y * 256.0f);
	pObjCore->m_HookState = m_HookState;
	pObjCore->m_HookTick = m_HookTick;
	pObjCore->m_HookX = RoundToInt(m_HookPos.x);
	pObjCore->m_HookY = RoundToInt(m_HookPos.y);
	pObjCore->m_HookDx = RoundToInt(m_HookDir.x * 256.0f);
	pObjCore->m_HookDy = RoundToInt(m_HookDir.y * 256.0f);
	pObjCore->m_HookedPlayer = m_HookedPlayer;
	pObjCore->m_Jumped = m_Jumped;
	pObjCore->m_Direction = m_Direction;
	pObjCore->m_Angle = m_Angle;
}

// Undoes the scaling in Write, so a factor changed in one has to change in the other. The id,
// events, input and tile cache keep their values.
void CCharacterCore::Read(const CNetObj_CharacterCore *pObjCore)
{
	m_Pos.x = (float)pObjCore->m_X;
	m_Pos.y = (float)pObjCore->m_Y;
	m_Vel.x = pObjCore->m_VelX / 256.0f;
	m_Vel.y = pObjCore->m_VelY / 256.0f;
	m_HookState = pObjCore->m_HookState;
	m_HookTick = pObjCore->m_HookTick;
	m_HookPos.x = (float)pObjCore->m_HookX;
	m_HookPos.y = (float)pObjCore->m_HookY;
	m_HookDir.x = pObjCore->m_HookDx / 256.0f;
	m_HookDir.y = pObjCore->m_HookDy / 256.0f;
	m_HookedPlayer = pObjCore->m_HookedPlayer;
	m_Jumped = pObjCore->m_Jumped;
	m_Direction = pObjCore->m_Direction;
	m_Angle = pObjCore->m_Angle;
}

// Writes the state out and reads it back, so simulation continues from exactly the values the
// integer form can hold: a position of 100.4 becomes 100.
void CCharacterCore::Quantize()
{
	CNetObj_CharacterCore Core;
	mem_zero(&Core, sizeof(Core));
	Write(&Core);
	Read(&Core);
}
