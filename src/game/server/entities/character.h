/* A player's body in the world: it runs, jumps, hooks, fires, freezes and races. */
#ifndef GAME_SERVER_ENTITIES_CHARACTER_H
#define GAME_SERVER_ENTITIES_CHARACTER_H

#include <game/gamecore.h>
#include <game/server/entity.h>
#include <game/server/score.h>
#include <game/server_data.h>

class CGameControllerVortrun;
class CGameTeams;
class CPlayer;

class CCharacter : public CEntity
{
public:
	// A fixed pool of one character per client id; a client can never hold two.
	void *operator new(size_t Size, int ClientID);
	void operator delete(void *pPtr);
	void operator delete(void *pPtr, int ClientID); // only used when a constructor throws

	enum
	{
		MAX_HIT_OBJECTS = 10,
		// race tiles crossed in one tick that are handled without allocating
		MAX_TILES_PER_TICK = 64,

		// m_RaceState
		RACE_NONE = 0,
		RACE_STARTED = 1,
		RACE_CHEAT = 2, // spoiled by a testing command: neither starts nor finishes
		RACE_FINISHED = 3,

		// m_CpActive of a new character, which has passed none
		CHECKPOINT_UNSET = -1,
		// m_CpActive after a start or a finish: every checkpoint counts again
		CHECKPOINT_NONE = -2,

		MAX_HEALTH = 10, // also the most armor
		INPUT_STATE_MASK = 63, // fire and hook counters wrap at 6 bits
		IDLE_BLINK_CYCLE = 250, // ticks; idle eyes blink for the last IDLE_BLINK_TICKS of each
		IDLE_BLINK_TICKS = 4,
		FREEZE_ARMOR_TICKS = 15, // the armor display climbs by one every this many frozen ticks
		CHECKPOINT_SHOW_SECONDS = 2, // a checkpoint difference stays on screen this long
		START_NOTICE_SECONDS = 3, // least gap between two "in a team" notices at the start
		NOT_RACING_BROADCAST_SECONDS = 9, // gap of the best-times broadcast while not racing

		// Speedup tiles: force 255 with a maximum speed sets the velocity outright; maximum
		// speeds are in fifths of a pixel per tick.
		SPEEDUP_FORCE_SET = 255,
		SPEEDUP_SPEED_UNIT = 5,
	};

	static constexpr float ms_PhysSize = 28.0f;

	CCharacter(CGameWorld *pWorld);

	// CEntity
	void Destroy() override; // clears the world-core slot and the alive flag; no delete
	void Reset() override;
	void Tick() override;
	void TickDefered() override;
	void Snap(int SnappingClient) override;

	// Lifecycle and input (character.cpp)
	bool Spawn(CPlayer *pPlayer, vec2 Pos);
	void Die(int Killer, int Weapon);
	void OnPredictedInput(CNetObj_PlayerInput *pNewInput);
	void OnDirectInput(CNetObj_PlayerInput *pNewInput);
	bool IsGrounded();
	void SetEmote(int Emote, int Tick);
	bool IncreaseHealth(int Amount);
	bool IncreaseArmor(int Amount);
	bool IsAlive() const { return m_Alive; }
	CPlayer *GetPlayer() { return m_pPlayer; }
	CGameTeams *Teams();
	int Team();
	bool SameTeam(int ClientID);
	bool CanCollide(int ClientID);

	// Weapons (character_weapons.cpp)
	bool GiveWeapon(int Weapon, int Ammo);
	void GiveAllWeapons();
	void GiveNinja();
	void SetWeapon(int Weapon);
	void DoWeaponSwitch();
	void HandleWeaponSwitch();
	void FireWeapon();
	void HandleNinja();
	void HandleWeapons();
	bool TakeDamage(vec2 Force, int Dmg, int From, int Weapon);

	// Freeze, death tiles, speedups and the stopper filter (character_freeze.cpp)
	bool Freeze(int Seconds); // -1: frozen with no end
	bool Freeze(); // sv_freeze_delay seconds
	bool UnFreeze();
	void VortrunTick();
	void HandleSkippableTiles(int Index);
	// Cancels the velocity components that point into a stopper of the tile cache.
	vec2 StopperFilter(vec2 Vel) const { return m_TileCache.StopperFilter(Vel); }

	// Race tiles (character_race.cpp)
	void VortrunPostCoreTick();
	void HandleTiles(int Index);

	// Race timing and finish (character_timing.cpp)
	void VortrunInit();
	void HandleBroadcast();
	void OnFinish();

	// Presses and releases between two 6-bit input counters.
	struct CInputCount
	{
		int m_Presses;
		int m_Releases;
	};
	static CInputCount CountInput(int Prev, int Cur);

	// Teleporter exits are picked from this source; tests seed it to know the exit.
	static void SeedTeleporterRandom(unsigned Seed);

private:
	// The pool: one slot of sizeof(CCharacter) bytes per client id, and its used flags.
	static unsigned char ms_PoolDataCCharacter[];
	static bool ms_PoolUsedCCharacter[];

	CPlayer *m_pPlayer;
	bool m_Alive;

	CCollision *Collision();
	CGameControllerVortrun *Controller();
	CClientScoreData *ScoreData(); // the score store's record of this client
	int CID() const;
	// Hit a checkpoint of the game or front layer (race tiles).
	void PassCheckpoint(int Checkpoint);
	// Race tiles: the tile cache of a character at Pos whose centre is the map index Index (-1
	// for none), and HandleTiles for every race tile on the way From..To. That leaves out a
	// first tile equal to *pLastIndex (the end of a way handled just before) and keeps the last
	// one handled there; it returns how many it handled and stops at a death.
	void FillTileCache(CTileCache *pCache, int Index, vec2 Pos);
	int HandleTilesOnWay(vec2 From, vec2 To, int *pLastIndex);
	// Whether a character at Pos dies there: a death tile under a corner, or too far outside
	// the map. Super characters are not asked.
	bool DiesAt(vec2 Pos);
	// One tick of the ninja dash (weapons).
	void NinjaDashStep();

	// The steps of HandleTiles, in the order it takes them; all but the lines read the tile
	// cache of the centre that HandleTiles filled.
	struct CRaceLineProbe
	{
		int m_aCornerIndex[4]; // map indices under the body's corners (-1 outside the map)
	};
	void FillRaceLineProbe(CRaceLineProbe *pProbe);
	bool TouchesRaceLine(const CRaceLineProbe &Probe, int Tile);
	int CentreTile(int Layer) const { return m_TileCache.m_aaCells[CTileCache::POINT_CENTER][Layer].m_Index; }
	bool CentreHolds(int Tile) const; // in the game or the front layer
	void HandleCheckpointTiles(int Index);
	void HandleStartLine(const CRaceLineProbe &Lines);
	void HandleFinishLine(const CRaceLineProbe &Lines);
	void HandleFreezeTiles();
	void HandleStopperTiles();
	void HandleSwitchTile(int Index);
	void HandleTeleporterTiles(int Index);

public:
	// The entities hit by the current hammer swing or ninja dash.
	CEntity *m_apHitObjects[MAX_HIT_OBJECTS];
	int m_NumObjectsHit;

	struct CWeaponStat
	{
		int m_Ammo; // -1 unlimited, 0 none
		bool m_Got;
	} m_aWeapons[NUM_WEAPONS];

	int m_ActiveWeapon;
	int m_LastWeapon;
	int m_QueuedWeapon; // -1 none

	int m_ReloadTimer; // ticks until the next shot
	int m_AttackTick;

	int m_EmoteType;
	int m_EmoteStop; // -1: no end

	// The tick of the last predicted input that differed from the one before.
	int m_LastAction;

	// As received (direct) and as stamped for the tick (predicted).
	CNetObj_PlayerInput m_LatestPrevInput;
	CNetObj_PlayerInput m_LatestInput;
	CNetObj_PlayerInput m_PrevInput;
	CNetObj_PlayerInput m_Input;
	int m_NumInputs;

	int m_Health;
	int m_Armor; // also shows the freeze countdown

	struct CNinjaStat
	{
		vec2 m_ActivationDir;
		int m_ActivationTick;
		int m_CurrentMoveTime;
		int m_OldVelAmount;
		// The dash step of the current tick, whose way the race tiles of the tick follow.
		bool m_Stepped;
		vec2 m_StepFrom;
		vec2 m_StepTo;
	} m_Ninja;

	// The authoritative physics state.
	CCharacterCore m_Core;

	// What was last sent, and what clients predict from it.
	int m_ReckoningTick; // 0 until the first send
	CCharacterCore m_SendCore;
	CCharacterCore m_ReckoningCore;

	float m_Time; // race time, seconds since the start
	int m_BroadcastTime; // tick of the last general broadcast
	int m_RaceState; // RACE_*
	bool m_Super;
	int m_TeamBeforeSuper;

	int m_FreezeTime; // 0 not frozen, ticks left, -1 no end
	int m_FreezeTick; // tick of the last freeze, 0 after an unfreeze
	bool m_DeepFreeze;
	bool m_EndlessHook;

	int m_LastNoAmmoSound; // cooldown in ticks

	int m_DefEmote; // the chosen eye emote
	int m_DefEmoteReset; // tick at which it ends, -1 none

	int m_StartTime; // tick of the race start
	int m_LastBroadcast; // tick of the last broadcast decision

	vec2 m_PrevPos; // core position at the end of the last tick
	int m_LastMove; // kept across a pause; no rule reads it

	// Checkpoint display
	int m_CpTick; // the last checkpoint difference shows until this tick
	int m_CpActive; // last checkpoint passed, -1 none, CHECKPOINT_NONE after start/finish
	float m_CpCurrent[NUM_CHECKPOINTS]; // times of this run

	bool m_BroadcastEnabled;

	// Game, front and door tiles at the centre and 18 pixels to each side, refreshed by
	// HandleTiles; the stopper rules read it.
	CTileCache m_TileCache;

	vec2 m_Intersection; // touching point written by CGameWorld::IntersectedCharacters

	bool m_EyeEmotesEnabled;

	int64_t m_LastStartWarning; // tick of the last team-join notice
};

#endif
