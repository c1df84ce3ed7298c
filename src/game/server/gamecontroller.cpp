/*
 * Turns map entity tiles into spawn points and world entities, picks spawn positions, and keeps
 * the round and inactivity bookkeeping. OnEntity fills the spawn lists that CanSpawn later scores,
 * so the map's tiles must be read before a player can spawn. Warmup and game over both lead
 * through Tick to StartRound, which merely requests a world reset. The world carries the reset out
 * in its own tick and calls PostReset back, where the players are told to respawn. Snap reports
 * the resulting state to a client.
 */
#include "gamecontroller.h"

#include <engine/shared/config.h>
#include <game/mapitems.h>

#include "entities/character.h"
#include "entities/door.h"
#include "entities/dragger.h"
#include "entities/gun.h"
#include "entities/light.h"
#include "entities/pickup.h"
#include "entities/projectile.h"
#include "gamecontext.h"
#include "player.h"

namespace
{
// Entity numbers of the map's entity tiles (tile number - ENTITY_OFFSET).
enum
{
	// OnEntity computes offsets inside these ranges, so the numbers of one range must stay
	// consecutive and in this order.
	ENTITY_SPAWN = 1, // 1..3: spawn lists 0..2
	ENTITY_PICKUP_DISARM = 6,
	ENTITY_PICKUP_FREEZE = 7,
	ENTITY_PICKUP_SHOTGUN = 8,
	ENTITY_PICKUP_GRENADE = 9,
	ENTITY_PICKUP_NINJA = 10,
	ENTITY_PICKUP_RIFLE = 11,
	ENTITY_LIGHT_FIRST = 12, // 12..18 by rotation speed
	ENTITY_LIGHT_LAST = 18,
	ENTITY_LENGTH_FIRST = 19, // 19..21: beam and door lengths of 1..3 steps
	ENTITY_LENGTH_LAST = 21,
	ENTITY_PULSE_FULL_FIRST = 22, // 22..24: pulsing from full length
	ENTITY_PULSE_EMPTY_FIRST = 25, // 25..27: pulsing from length 0
	ENTITY_PULSE_LAST = 27,
	ENTITY_GUN_EXPLOSIVE = 29,
	ENTITY_GUN_FREEZE = 30,
	ENTITY_GUN_FREEZE_EXPLOSIVE = 31,
	ENTITY_GUN = 32,
	ENTITY_TURRET_SHOT_EXPLOSIVE = 33,
	ENTITY_TURRET_SHOT = 34,
	ENTITY_DRAGGER_FIRST = 42, // 42..44: strength 1..3, stopped by walls
	ENTITY_DRAGGER_LAST = 44,
	ENTITY_DRAGGER_NW_FIRST = 45, // 45..47: strength 1..3, through walls
	ENTITY_DRAGGER_NW_LAST = 47,
	ENTITY_DOOR = 49,
};

// One length step of a light beam or a door, in world units.
const int DEVICE_LENGTH_STEP = 96;
// The angle between two neighbour directions, in radians.
const float DIRECTION_STEP = 0.7853982f;
// Rotation speed of the lights 12..18, in radians per tick (+2, +1, +0.5, 0, -0.5, -1, -2 degrees).
const float LIGHT_SPEEDS[ENTITY_LIGHT_LAST - ENTITY_LIGHT_FIRST + 1] = {
	0.034906585f, 0.017453292f, 0.008726646f, 0.0f, -0.008726646f, -0.017453292f, -0.034906585f};
// Length steps of the pulsing lights, by pulse tile (22..24 and 25..27 alike).
const int PULSE_STEPS[3] = {1, 3, 5};

// The eight neighbour directions, starting straight down and turning in steps of 45 degrees.
const int NEIGHBOUR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// The index doubles as the angle: entry 2, (1, 0), goes with DIRECTION_STEP * 2 = 1.57 radians.
// Reordering either table would point beams and doors away from the tile that asked for them.
const int NEIGHBOUR_DY[8] = {1, 1, 0, -1, -1, -1, 0, 1};

// A game-over round restarts this many seconds after its end.
const int GAME_OVER_SECONDS = 10;
// A character standing on a spawn point counts this much against it.
const float SPAWN_OCCUPIED_SCORE = 1000000000.0f;
} // namespace

IGameController::IGameController(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
	for(int &Num : m_aNumSpawnPoints)
		Num = 0;
	m_RoundStartTick = Server()->Tick();
	m_GameOverTick = -1;
	m_SuddenDeath = 0;
	// Kept in ticks, with a negative setting taken as no warmup. With 0 here Tick never calls
	// StartRound for the first round, so the start tick set above is the one that counts.
	m_Warmup = g_Config.m_SvWarmup < 0 ? 0 : g_Config.m_SvWarmup * Server()->TickSpeed();
	m_RoundCount = 0;
	m_GameFlags = 0;
	m_pGameType = "unknown";
	m_CurrentRecord = 0;
}

IGameController::~IGameController() = default;

// Sums 1 / distance over all characters, so a lower score means a lonelier point. Characters 100
// and 400 units away give 0.01 + 0.0025 = 0.0125.
float IGameController::EvaluateSpawnPos(CSpawnEval *pEval, vec2 Pos)
{
	(void)pEval;
	float Score = 0.0f;
	for(CEntity *pEnt = GameServer()->m_World.FindFirst(CGameWorld::ENTTYPE_CHARACTER); pEnt; pEnt = pEnt->TypeNext())
	{
		float d = distance(Pos, pEnt->m_Pos);
		// A distance of exactly 0 would divide by zero. The large score keeps the point usable as
		// a last resort.
		Score += d == 0 ? SPAWN_OCCUPIED_SCORE : 1.0f / d;
	}
	return Score;
}

// The best point so far stays in pEval between calls, so the lists compete as one pool. On a tie
// the earlier point stays: in a world without characters the first point of the first filled list
// wins.
void IGameController::EvaluateSpawnType(CSpawnEval *pEval, int Type)
{
	for(int i = 0; i < m_aNumSpawnPoints[Type]; i++)
	{
		float Score = EvaluateSpawnPos(pEval, m_aaSpawnPoints[Type][i]);
		// m_Got is needed because the initial score is 0 and no score is below that.
		if(!pEval->m_Got || Score < pEval->m_Score)
		{
			pEval->m_Got = true;
			pEval->m_Score = Score;
			pEval->m_Pos = m_aaSpawnPoints[Type][i];
		}
	}
}

// *pOutPos is written only when the result is true. Apart from the spectator check the team has no
// influence on the choice.
bool IGameController::CanSpawn(int Team, vec2 *pOutPos)
{
	if(Team == CPlayer::TEAM_SPECTATORS)
		return false;

	CSpawnEval Eval;
	for(int Type = 0; Type < NUM_SPAWN_LISTS; Type++)
		EvaluateSpawnType(&Eval, Type);
	// with every list empty there is nothing a free-position search could find either

	if(!Eval.m_Got)
		return false;
	*pOutPos = Eval.m_Pos;
	return true;
}

bool IGameController::OnEntity(int Index, vec2 Pos, int Layer, int Flags, int Number)
{
	if(Index < 0)
		return false;

	// Undoes the tile-to-world conversion: Pos is the centre of a 32 unit tile and 0.03125 is 1 /
	// 32, so Pos.x = 336 gives (336 - 16) / 32 = 10.
	const int x = (int)((Pos.x - 16.0f) * 0.03125f);
	const int y = (int)((Pos.y - 16.0f) * 0.03125f);
	CCollision *pCollision = GameServer()->Collision();
	CGameWorld *pWorld = &GameServer()->m_World;

	// Lights and doors take their directions and lengths from the tiles around them on the same
	// layer.
	int aSides[8];
	for(int i = 0; i < 8; i++)
		aSides[i] = pCollision->Entity(x + NEIGHBOUR_DX[i], y + NEIGHBOUR_DY[i], Layer);

	if(Index >= ENTITY_SPAWN && Index < ENTITY_SPAWN + NUM_SPAWN_LISTS)
	{
		const int Type = Index - ENTITY_SPAWN;
		// Spawn tiles beyond the capacity of a list are ignored.
		if(m_aNumSpawnPoints[Type] < MAX_SPAWN_POINTS)
			m_aaSpawnPoints[Type][m_aNumSpawnPoints[Type]++] = Pos;
		return false;
	}

	// -1 stands for "not a pickup" and lets the other entity numbers fall through to the checks
	// below.
	int PickupType = -1, PickupSubtype = 0;
	switch(Index)
	{
	case ENTITY_PICKUP_DISARM: PickupType = CPickup::TYPE_DISARM; break;
	case ENTITY_PICKUP_FREEZE: PickupType = CPickup::TYPE_FREEZE; break;
	case ENTITY_PICKUP_SHOTGUN: PickupType = CPickup::TYPE_WEAPON, PickupSubtype = WEAPON_SHOTGUN; break;
	case ENTITY_PICKUP_GRENADE: PickupType = CPickup::TYPE_WEAPON, PickupSubtype = WEAPON_GRENADE; break;
	case ENTITY_PICKUP_NINJA: PickupType = CPickup::TYPE_NINJA, PickupSubtype = WEAPON_NINJA; break;
	case ENTITY_PICKUP_RIFLE: PickupType = CPickup::TYPE_WEAPON, PickupSubtype = WEAPON_RIFLE; break;
	}
	if(PickupType != -1)
	{
		CPickup *pPickup = new CPickup(pWorld, PickupType, PickupSubtype, Layer, Number);
		pPickup->m_Pos = Pos;
		return true;
	}

	if(Index >= ENTITY_LIGHT_FIRST && Index <= ENTITY_LIGHT_LAST)
	{
		// Each neighbour holding a length tile gives one light, so one tile can make up to eight
		// beams, or none if no length tile touches it.
		for(int i = 0; i < 8; i++)
		{
			if(aSides[i] < ENTITY_LENGTH_FIRST || aSides[i] > ENTITY_LENGTH_LAST)
				continue;
			// The tile two steps out, behind the length tile, decides whether and how this beam
			// pulses.
			const int Pulse = pCollision->Entity(x + NEIGHBOUR_DX[i] * 2, y + NEIGHBOUR_DY[i] * 2, Layer);
			// Tile 19 gives 1 * 96, tile 20 gives 192 and tile 21 gives 288 units.
			const int Length = (aSides[i] - (ENTITY_LENGTH_FIRST - 1)) * DEVICE_LENGTH_STEP;
			CLight *pLight = new CLight(pWorld, Pos, DIRECTION_STEP * i, Length, Layer, Number);
			pLight->m_AngularSpeed = LIGHT_SPEEDS[Index - ENTITY_LIGHT_FIRST];
			if(Pulse >= ENTITY_PULSE_FULL_FIRST && Pulse < ENTITY_PULSE_EMPTY_FIRST)
			{
				// Starts at full length. Tile 23, for example, selects PULSE_STEPS[1] = 3.
				pLight->m_CurveLength = Length;
				pLight->m_LengthL = PULSE_STEPS[Pulse - ENTITY_PULSE_FULL_FIRST];
			}
			else if(Pulse >= ENTITY_PULSE_EMPTY_FIRST && Pulse <= ENTITY_PULSE_LAST)
			{
				pLight->m_CurveLength = 0;
				pLight->m_LengthL = PULSE_STEPS[Pulse - ENTITY_PULSE_EMPTY_FIRST];
			}
			else
			{
				// Without a pulse tile the length stays full with a step of 0.
				pLight->m_CurveLength = Length;
				pLight->m_LengthL = 0;
			}
		}
		return false;
	}

	switch(Index)
	{
	// The two flags are freezing first, then explosive.
	case ENTITY_GUN_EXPLOSIVE: new CGun(pWorld, Pos, false, true, Layer, Number); return false;
	case ENTITY_GUN_FREEZE: new CGun(pWorld, Pos, true, false, Layer, Number); return false;
	case ENTITY_GUN_FREEZE_EXPLOSIVE: new CGun(pWorld, Pos, true, true, Layer, Number); return false;
	case ENTITY_GUN: new CGun(pWorld, Pos, false, false, Layer, Number); return false;
	}

	if(Index == ENTITY_TURRET_SHOT_EXPLOSIVE || Index == ENTITY_TURRET_SHOT)
	{
		const bool Explosive = Index == ENTITY_TURRET_SHOT_EXPLOSIVE;
		int SoundImpact = -1;
		// A plain shot has the impact sound regardless of the setting; an explosive one needs the
		// setting, else it keeps -1.
		if(!Explosive || g_Config.m_SvShotgunBulletSound)
			SoundImpact = SOUND_GRENADE_EXPLODE;

		vec2 Dir;
		int Bounce;
		// The tile's rotation gives the flight direction: down, right, up, and left for every
		// other flag value, mirrored tiles included. Vertical shots get the Y flip and horizontal
		// ones the X flip.
		switch(Flags)
		{
		case ROTATION_0: Dir = vec2(0, 1), Bounce = CProjectile::BOUNCE_FLIP_Y; break;
		case ROTATION_90: Dir = vec2(1, 0), Bounce = CProjectile::BOUNCE_FLIP_X; break;
		case ROTATION_180: Dir = vec2(0, -1), Bounce = CProjectile::BOUNCE_FLIP_Y; break;
		default: Dir = vec2(-1, 0), Bounce = CProjectile::BOUNCE_FLIP_X; break;
		}
		// a shotgun-type shot of no owner that flies until it hits
		CProjectile *pShot = new CProjectile(pWorld, WEAPON_SHOTGUN, -1, Pos, Dir, CProjectile::LIFESPAN_ENDLESS,
			true, Explosive, 0, SoundImpact, WEAPON_SHOTGUN, Layer, Number);
		pShot->SetBouncing(Bounce);
		return false;
	}

	if(Index >= ENTITY_DRAGGER_FIRST && Index <= ENTITY_DRAGGER_NW_LAST)
	{
		const bool NW = Index >= ENTITY_DRAGGER_NW_FIRST;
		// Both ranges map to 1..3: tile 44 gives 44 - 41 = 3 and tile 45 gives 45 - 44 = 1. The
		// outer check spans both because the second range starts right after the first.
		const float Strength = (float)(NW ? Index - (ENTITY_DRAGGER_NW_FIRST - 1) : Index - (ENTITY_DRAGGER_FIRST - 1));
		// the holder only makes the per-team draggers, which the world owns
		CDraggerTeam Holder(pWorld, Pos, Strength, NW, Layer, Number);
		return false;
	}

	if(Index == ENTITY_DOOR)
	{
		// Works like the lights, one door per neighbouring length tile: tile 20 straight above (i
		// = 4) gives a door of 192 units at 4 * 45 = 180 degrees from down.
		for(int i = 0; i < 8; i++)
		{
			if(aSides[i] >= ENTITY_LENGTH_FIRST && aSides[i] <= ENTITY_LENGTH_LAST)
				new CDoor(pWorld, Pos, DIRECTION_STEP * i, (aSides[i] - (ENTITY_LENGTH_FIRST - 1)) * DEVICE_LENGTH_STEP, Number);
		}
		return false;
	}

	return false;
}

void IGameController::OnCharacterSpawn(CCharacter *pChr)
{
	pChr->IncreaseHealth(10);
	pChr->GiveWeapon(WEAPON_HAMMER, -1);
	pChr->GiveWeapon(WEAPON_GUN, -1);
}

int IGameController::OnCharacterDeath(CCharacter *pVictim, CPlayer *pKiller, int Weapon)
{
	(void)pVictim;
	(void)pKiller;
	(void)Weapon;
	return 0;
}

// Replaces a warmup in progress. DoWarmup(0) cancels it without starting a round, because Tick
// starts one only when its own countdown reaches 0.
void IGameController::DoWarmup(int Seconds)
{
	m_Warmup = Seconds < 0 ? 0 : Seconds * Server()->TickSpeed();
}

void IGameController::StartRound()
{
	// Just raises the request, so the entities are still the old ones while the fields below are
	// set.
	ResetGame();
	m_RoundStartTick = Server()->Tick();
	m_SuddenDeath = 0;
	m_GameOverTick = -1;
	// EndRound paused the world; without this the entities would stay frozen after the reset.
	GameServer()->m_World.m_Paused = false;

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "start round type='%s' teamplay='%d'", m_pGameType, m_GameFlags & 1);
	GameServer()->Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "game", aBuf);
}

void IGameController::EndRound()
{
	// A round cannot end during warmup.
	if(m_Warmup)
		return;
	// Stops the entity ticks, while Tick here keeps counting towards the restart.
	GameServer()->m_World.m_Paused = true;
	m_GameOverTick = Server()->Tick();
	m_SuddenDeath = 0;
}

void IGameController::ResetGame()
{
	// Done later by CGameWorld::Tick, outside any entity walk. A reset from within a walk would
	// start a second one and lose the place of the first.
	GameServer()->m_World.m_ResetRequested = true;
}

void IGameController::ChangeMap(const char *pToMap)
{
	// Changes nothing but the setting; a name too long for it is cut off.
	str_copy(g_Config.m_SvMap, pToMap, sizeof(g_Config.m_SvMap));
}

bool IGameController::CanBeMovedOnBalance(int ClientID)
{
	(void)ClientID;
	return true;
}

// Called by the world in the middle of its reset. Respawn ignores spectators and merely flags the
// others, which spawn from their own tick.
void IGameController::PostReset()
{
	for(CPlayer *pPlayer : GameServer()->m_apPlayers)
	{
		if(pPlayer)
			pPlayer->Respawn();
	}
}

void IGameController::Tick()
{
	if(m_Warmup)
	{
		m_Warmup--;
		if(!m_Warmup)
			StartRound();
	}

	// At 50 ticks per second a game over at tick 1000 restarts at tick 1501. StartRound sets
	// m_GameOverTick back to -1, so this runs once per game over.
	if(m_GameOverTick != -1 && m_GameOverTick + Server()->TickSpeed() * GAME_OVER_SECONDS < Server()->Tick())
	{
		StartRound();
		// Rounds started by a warmup running out are not counted.
		m_RoundCount++;
	}

	if(g_Config.m_SvInactivekickTime > 0)
		InactivityTick();
}

void IGameController::InactivityTick()
{
	// The setting is in minutes: 5 at 50 ticks per second gives 15000 ticks.
	const int IdleTicks = g_Config.m_SvInactivekickTime * Server()->TickSpeed() * 60;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		CPlayer *pPlayer = GameServer()->m_apPlayers[i];
		// Spectators and authed clients are exempt.
		if(!pPlayer || pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS || Server()->IsAuthed(i))
			continue;
		if(pPlayer->m_LastActionTick + IdleTicks >= Server()->Tick())
			continue;

		// 0 moves the player to the spectators, 1 does so while a spectator slot is free and kicks
		// otherwise, 2 kicks. Other values do nothing.
		switch(g_Config.m_SvInactivekick)
		{
		case 0:
			pPlayer->SetTeam(CPlayer::TEAM_SPECTATORS);
			break;
		case 1:
		{
			// Counted afresh for each idle player, so one moved earlier in this loop already takes
			// a slot. With 2 slots and 1 spectator, the first of two idle players is moved and the
			// second is kicked.
			int Spectators = 0;
			for(CPlayer *pOther : GameServer()->m_apPlayers)
			{
				if(pOther && pOther->GetTeam() == CPlayer::TEAM_SPECTATORS)
					Spectators++;
			}
			if(g_Config.m_SvSpectatorSlots > Spectators)
				pPlayer->SetTeam(CPlayer::TEAM_SPECTATORS);
			else
				Server()->Kick(i, "Kicked for inactivity");
			break;
		}
		case 2:
			Server()->Kick(i, "Kicked for inactivity");
			break;
		}
	}
}

void IGameController::Snap(int SnappingClient)
{
	CNetObj_GameInfo *pGameInfo = (CNetObj_GameInfo *)Server()->SnapNewItem(NETOBJTYPE_GAMEINFO, 0, sizeof(CNetObj_GameInfo));
	// Without room for the item this snapshot carries no game info.
	if(!pGameInfo)
		return;

	pGameInfo->m_GameFlags = m_GameFlags;
	pGameInfo->m_GameStateFlags = 0;
	if(m_GameOverTick != -1)
		pGameInfo->m_GameStateFlags |= GAMESTATEFLAG_GAMEOVER;
	if(m_SuddenDeath)
		pGameInfo->m_GameStateFlags |= GAMESTATEFLAG_SUDDENDEATH;
	if(GameServer()->m_World.m_Paused)
		pGameInfo->m_GameStateFlags |= GAMESTATEFLAG_PAUSED;

	// Stands for clients that have no character.
	pGameInfo->m_RoundStartTick = m_RoundStartTick;
	// a racing client's timer counts from its own start; a living one that is not racing sees zero
	if(CCharacter *pChr = GameServer()->GetPlayerChar(SnappingClient))
		pGameInfo->m_RoundStartTick = pChr->m_RaceState == CCharacter::RACE_STARTED ? pChr->m_StartTime : Server()->Tick();

	pGameInfo->m_WarmupTimer = m_Warmup;
	pGameInfo->m_ScoreLimit = 0;
	pGameInfo->m_TimeLimit = 0;
	pGameInfo->m_RoundNum = 0;
	// Rounds are numbered from 1 for the client.
	pGameInfo->m_RoundCurrent = m_RoundCount + 1;
}

const char *IGameController::GetTeamName(int Team)
{
	return Team == 0 ? "game" : "spectators";
}

// Gives -1 when no playing slot is left, which ClampTeam turns into the spectators.
int IGameController::GetAutoTeam(int NotThisID)
{
	if(g_Config.m_DbgStress || CanJoinTeam(0, NotThisID))
		return 0;
	return -1;
}

bool IGameController::CanJoinTeam(int Team, int NotThisID)
{
	if(Team == CPlayer::TEAM_SPECTATORS)
		return true;
	// Someone already playing holds a slot and may stay even on a full server. The range check
	// also allows an id of -1 for nobody.
	if(NotThisID >= 0 && NotThisID < MAX_CLIENTS)
	{
		CPlayer *pPlayer = GameServer()->m_apPlayers[NotThisID];
		if(pPlayer && pPlayer->GetTeam() != CPlayer::TEAM_SPECTATORS)
			return true;
	}

	int Players = 0;
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		CPlayer *pPlayer = GameServer()->m_apPlayers[i];
		if(i != NotThisID && pPlayer && (pPlayer->GetTeam() == 0 || pPlayer->GetTeam() == 1))
			Players++;
	}
	// With 16 clients and 2 spectator slots, 13 other players leave room for one more, 14 do not.
	return Players < g_Config.m_SvMaxClients - g_Config.m_SvSpectatorSlots;
}

// Reduces any number to one of two teams, so callers may pass unchecked values.
int IGameController::ClampTeam(int Team)
{
	return Team < 0 ? CPlayer::TEAM_SPECTATORS : CPlayer::TEAM_GAME;
}

bool IGameController::IsForceBalanced()
{
	return false;
}
