#ifndef GAME_GAMECORE_H
#define GAME_GAMECORE_H

#include <base/vmath.h>

#include "protocol.h"
#include "teamscore.h"
#include "tuning.h"

#include <math.h>

class CCollision;
class CCharacterCore;

// The number of client slots; every per-client table of the game has this many entries.
enum
{
	MAX_CLIENTS = NETPROTO_MAX_CLIENTS,
};

// Float to whole pixel, half away from zero, the same way the collision map
// rounds. Values outside the int range are pinned to its ends.
inline int RoundToInt(float f)
{
	float r = f > 0 ? f + 0.5f : f - 0.5f;
	if(r != r)
		return 0;
	if(r >= 2147483647.0f)
		return 0x7fffffff;
	if(r <= -2147483648.0f)
		return -0x7fffffff - 1;
	return (int)r;
}

// Adds Modifier to Current without crossing the bound it moves towards; a
// value already beyond that bound is left alone instead of being pulled back.
inline float SaturatedAdd(float Min, float Max, float Current, float Modifier)
{
	if(Modifier < 0)
	{
		if(Current < Min)
			return Current;
		Current += Modifier;
		if(Current < Min)
			Current = Min;
		return Current;
	}
	if(Current > Max)
		return Current;
	Current += Modifier;
	if(Current > Max)
		Current = Max;
	return Current;
}

// 1 below Start, then falling off as 1 / Curvature^((Value - Start) / Range).
inline float VelocityRamp(float Value, float Start, float Range, float Curvature)
{
	if(Value < Start)
		return 1.0f;
	return 1.0f / powf(Curvature, (Value - Start) / Range);
}

inline float HermiteBasis1(float v)
{
	return 2 * v * v * v - 3 * v * v + 1;
}

// The point of the segment [LineA, LineB] nearest to Point (LineA for an empty segment).
inline vec2 ClosestPointOnLine(vec2 LineA, vec2 LineB, vec2 Point)
{
	vec2 AB = LineB - LineA;
	float SquaredLength = dot(AB, AB);
	if(SquaredLength <= 0.0f)
		return LineA;
	float t = dot(Point - LineA, AB) / SquaredLength;
	if(t < 0.0f)
		t = 0.0f;
	else if(t > 1.0f)
		t = 1.0f;
	return LineA + AB * t;
}

// Game, front and door cells at five probe points around a character: the
// centre and 18 pixels to the right, left, below and above. Stoppers are
// judged from it.
struct CTileCache
{
	enum
	{
		POINT_CENTER = 0,
		POINT_RIGHT,
		POINT_LEFT,
		POINT_BOTTOM,
		POINT_TOP,
		NUM_POINTS,

		LAYER_GAME = 0,
		LAYER_FRONT,
		LAYER_DOOR,
		NUM_LAYERS,
	};

	struct CCell
	{
		int m_Index;
		int m_Flags;
	};

	// Distance of the side probes from the centre, in pixels.
	static constexpr float ms_ProbeOffset = 18.0f;

	int m_aMapIndex[NUM_POINTS];
	CCell m_aaCells[NUM_POINTS][NUM_LAYERS];

	CTileCache() { Clear(); }
	void Clear();

	// Whether a stopper in the cache stops motion in that direction.
	bool BlocksRight() const;
	bool BlocksLeft() const;
	bool BlocksUp() const;
	bool BlocksDown() const;

	// Vel with every blocked component set to 0: x first, then y.
	vec2 StopperFilter(vec2 Vel) const;
};

// The tuning and the character cores that see each other, one slot per client id.
class CWorldCore
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
	};

	CWorldCore()
	{
		for(int i = 0; i < MAX_CLIENTS; i++)
			m_apCharacters[i] = nullptr;
	}

	// The core in slot ClientID, null for an empty slot or an id outside 0..MAX_CLIENTS-1.
	CCharacterCore *Character(int ClientID) const
	{
		if(ClientID < 0 || ClientID >= MAX_CLIENTS)
			return nullptr;
		return m_apCharacters[ClientID];
	}

	CTuningParams m_Tuning;
	CCharacterCore *m_apCharacters[MAX_CLIENTS];
};

enum
{
	HOOK_RETRACTED = -1,
	HOOK_IDLE = 0,
	HOOK_RETRACT_START = 1,
	HOOK_RETRACT_END = 3,
	HOOK_FLYING = 4,
	HOOK_GRABBED = 5,
};

// Bits of CCharacterCore::m_TriggeredEvents.
enum
{
	COREEVENT_GROUND_JUMP = 0x01,
	COREEVENT_AIR_JUMP = 0x02,
	COREEVENT_HOOK_LAUNCH = 0x04,
	COREEVENT_HOOK_ATTACH_PLAYER = 0x08,
	COREEVENT_HOOK_ATTACH_GROUND = 0x10,
	COREEVENT_HOOK_HIT_NOHOOK = 0x20,
	COREEVENT_HOOK_RETRACT = 0x40,
};

// Bits of CCharacterCore::m_Jumped.
enum
{
	JUMPED_HELD = 1, // jumped and the jump input not released since
	JUMPED_AIR = 2, // the air jump is used up
};

// The movement model of one character, shared with the clients that predict
// it: every step runs in single-precision floats in a fixed order.
class CCharacterCore
{
public:
	// Side of the character's collision box, in pixels.
	static constexpr float ms_PhysSize = 28.0f;
	// Velocity cap, in pixels per tick.
	static constexpr float ms_MaxVelocity = 6000.0f;
	// Ticks a hooked character stays hooked (unless the hook tick is reset).
	static constexpr int ms_HookPlayerTicks = 60;

	CWorldCore *m_pWorld;
	CCollision *m_pCollision;
	CTeamsCore *m_pTeams;

	vec2 m_Pos;
	vec2 m_Vel;

	vec2 m_HookPos;
	vec2 m_HookDir;
	int m_HookTick; // ticks since the hook grabbed
	int m_HookState; // HOOK_*
	int m_HookedPlayer; // client id, -1 for none

	int m_Jumped; // JUMPED_* bits
	int m_Direction; // -1 left, 0 none, 1 right
	int m_Angle; // aim angle in radians * 256

	CNetObj_PlayerInput m_Input;

	int m_TriggeredEvents; // COREEVENT_* bits of the last tick
	int m_Id; // client id, -1 until the owner sets it
	// Raised when a flying hook reaches its full length or hits a tile; the
	// owner sends the core at once and clears it.
	bool m_HookEvent;

	CTileCache m_TileCache;

	CCharacterCore();

	void Init(CWorldCore *pWorld, CCollision *pCollision, CTeamsCore *pTeams);
	void Reset();

	// One tick of control, hook and interaction with the other cores; never
	// changes the position.
	void Tick(bool UseInput);
	// Moves by the velocity with box collision and player blocking.
	void Move();

	void Write(CNetObj_CharacterCore *pObjCore) const;
	void Read(const CNetObj_CharacterCore *pObjCore);
	// Continue from exactly what the clients receive.
	void Quantize();

	// Whether the door cell at MapIndex is closed for this core's race team.
	bool IsRightTeam(int MapIndex) const;

private:
	void RefreshTileCache(bool UseInput);
	bool CanCollideWith(int ClientID) const;
	void ReleaseHook();
};

#endif
