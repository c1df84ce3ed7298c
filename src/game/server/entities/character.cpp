/*
 * Carries a player's body from its pool slot through spawning, ticking and sending to its death.
 * Tick applies the stamped input, weapons and race tiles; TickDefered then moves the core and
 * decides whether the state held for the clients must be renewed; Snap writes that state for one
 * viewer. The player pointer set in Spawn underlies nearly everything, since the client id, the
 * race team and the slot in the world core are all found through it. Die and Destroy clear the
 * alive flag without freeing the object.
 */
#include "character.h"

#include <engine/shared/config.h>
#include <game/collision.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

// The pool's assertions name this file and line, whatever the build's own paths are, so that a
// report of a pool misuse reads the same everywhere.
static const char gs_aPoolFile[] = "src/game/server/entities/character";
static const int gs_PoolLine = 46;

// Raw bytes with the alignment of the class, so no character is constructed before operator new
// hands out a slot.
alignas(CCharacter) unsigned char CCharacter::ms_PoolDataCCharacter[MAX_CLIENTS * sizeof(CCharacter)];
bool CCharacter::ms_PoolUsedCCharacter[MAX_CLIENTS];

void *CCharacter::operator new(size_t Size, int ClientID)
{
	// A derived class with members of its own would not fit a slot.
	dbg_assert_imp(gs_aPoolFile, gs_PoolLine, Size == sizeof(CCharacter), "size error");
	// The earlier character of a client must be deleted before a new one is made for the same id.
	dbg_assert_imp(gs_aPoolFile, gs_PoolLine, !ms_PoolUsedCCharacter[ClientID], "already used");
	ms_PoolUsedCCharacter[ClientID] = true;
	void *pSlot = &ms_PoolDataCCharacter[ClientID * sizeof(CCharacter)];
	mem_zero(pSlot, sizeof(CCharacter));
	return pSlot;
}

void CCharacter::operator delete(void *pPtr)
{
	// The distance from the start of the pool gives the slot back: a pointer 3 *
	// sizeof(CCharacter) bytes in belongs to client 3.
	int ClientID = (int)(((unsigned char *)pPtr - ms_PoolDataCCharacter) / sizeof(CCharacter));
	dbg_assert_imp(gs_aPoolFile, gs_PoolLine, ms_PoolUsedCCharacter[ClientID], "not used");
	ms_PoolUsedCCharacter[ClientID] = false;
	mem_zero(pPtr, sizeof(CCharacter));
}

void CCharacter::operator delete(void *pPtr, int ClientID)
{
	(void)ClientID;
	operator delete(pPtr);
}

CCharacter::CCharacter(CGameWorld *pWorld) :
	CEntity(pWorld, CGameWorld::ENTTYPE_CHARACTER)
{
	m_ProximityRadius = ms_PhysSize;
	m_Health = 0;
	m_Armor = 0;
}

CCollision *CCharacter::Collision() { return GameServer()->Collision(); }
// The cast is unchecked, so the running controller has to be a CGameControllerVortrun.
CGameControllerVortrun *CCharacter::Controller() { return static_cast<CGameControllerVortrun *>(GameServer()->m_pController); }
CClientScoreData *CCharacter::ScoreData() { return GameServer()->Score()->PlayerData(CID()); }
// Needs m_pPlayer, so neither this nor the team helpers below may be called before Spawn has set
// it.
int CCharacter::CID() const { return m_pPlayer->GetCID(); }

CGameTeams *CCharacter::Teams() { return &Controller()->m_Teams; }
int CCharacter::Team() { return Teams()->m_Core.Team(CID()); }
bool CCharacter::SameTeam(int ClientID) { return Teams()->m_Core.SameTeam(CID(), ClientID); }
bool CCharacter::CanCollide(int ClientID) { return Teams()->m_Core.CanCollide(CID(), ClientID); }

void CCharacter::Destroy()
{
	// A character that was never spawned has no player and so no client id to clear a slot for.
	if(m_pPlayer)
		GameServer()->m_World.m_Core.m_apCharacters[CID()] = nullptr;
	m_Alive = false;
}

void CCharacter::Reset()
{
	Destroy();
}

bool CCharacter::Spawn(CPlayer *pPlayer, vec2 Pos)
{
	// Comes first because CID(), used below to register the core, reads it.
	m_pPlayer = pPlayer;
	m_EmoteStop = -1;
	m_LastAction = -1;
	m_ActiveWeapon = WEAPON_GUN;
	m_LastWeapon = WEAPON_HAMMER;
	m_QueuedWeapon = -1;
	m_Pos = Pos;

	m_Core.Reset();
	m_Core.Init(&GameServer()->m_World.m_Core, Collision(), &Teams()->m_Core);
	m_Core.m_Pos = m_Pos;

	// Zero makes Snap send the live core until TickDefered has taken a first state.
	m_ReckoningTick = 0;
	GameServer()->m_World.m_Core.m_apCharacters[CID()] = &m_Core;
	mem_zero(&m_SendCore, sizeof(m_SendCore));
	mem_zero(&m_ReckoningCore, sizeof(m_ReckoningCore));

	GameServer()->m_World.InsertEntity(this);
	m_Alive = true;

	GameServer()->m_pController->OnCharacterSpawn(this);

	VortrunInit();
	return true;
}

// A character that stopped living (a world reset ends every one) stays in the world until its
// player deletes it; it must not act meanwhile, such as fire a weapon held down.
void CCharacter::Tick()
{
	if(!m_Alive)
		return;

	// Runs before the input reaches the core because it clears direction, jump and hook of a
	// frozen character; after the copy below that would come too late for this tick.
	VortrunTick();

	m_Core.m_Input = m_Input;
	m_Core.Tick(true);

	HandleWeapons();

	VortrunPostCoreTick();

	m_PrevInput = m_Input;
	// Taken after the race tiles, so it is the exit if a teleporter moved the core. The next walk
	// over race tiles starts here, and a stopper can put the body back here.
	m_PrevPos = m_Core.m_Pos;
}

void CCharacter::TickDefered()
{
	if(!m_Alive)
		return;

	// What the clients compute from the last state they were sent: the same core, without
	// input and without the other characters, in a world with the default tuning.
	{
		// This world ends with the block, so the reckoning core is tied to a fresh one each tick
		// before it is used.
		CWorldCore TempWorld;
		m_ReckoningCore.Init(&TempWorld, Collision(), &Teams()->m_Core);
		m_ReckoningCore.Tick(false);
		m_ReckoningCore.Move();
		m_ReckoningCore.Quantize();
	}

	const vec2 StartPos = m_Core.m_Pos;
	const vec2 StartVel = m_Core.m_Vel;
	const vec2 BoxSize(ms_PhysSize, ms_PhysSize);
	// Measured before the move so that the report below appears only when a free body gets stuck,
	// not on every tick it remains so.
	const bool StuckBefore = Collision()->TestBox(m_Core.m_Pos, BoxSize);

	m_Core.Move();
	const bool StuckAfterMove = Collision()->TestBox(m_Core.m_Pos, BoxSize);
	// The reckoning core was quantized too, so both are compared in the same form below.
	m_Core.Quantize();
	const bool StuckAfterQuant = Collision()->TestBox(m_Core.m_Pos, BoxSize);
	m_Pos = m_Core.m_Pos;

	if(!StuckBefore && (StuckAfterMove || StuckAfterQuant))
	{
		// The raw bits tell apart floats that print alike.
		const float aValues[4] = {StartPos.x, StartPos.y, StartVel.x, StartVel.y};
		unsigned aBits[4];
		static_assert(sizeof(aBits) == sizeof(aValues), "float and unsigned must have the same size");
		mem_copy(aBits, aValues, sizeof(aBits));
		char aBuf[256];
		str_format(aBuf, sizeof(aBuf), "STUCK!!! %d %d %d %f %f %f %f %x %x %x %x",
			StuckBefore, StuckAfterMove, StuckAfterQuant,
			StartPos.x, StartPos.y, StartVel.x, StartVel.y,
			aBits[0], aBits[1], aBits[2], aBits[3]);
		GameServer()->Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "game", aBuf);
	}

	const int Events = m_Core.m_TriggeredEvents;
	// the masks only for a tick that has a sound to make
	const bool SoundOthers = Events & (COREEVENT_GROUND_JUMP | COREEVENT_HOOK_ATTACH_GROUND | COREEVENT_HOOK_HIT_NOHOOK);
	const int MaskOthers = SoundOthers ? Teams()->TeamMask(Team(), CID()) : 0;
	const int MaskAll = (Events & COREEVENT_HOOK_ATTACH_PLAYER) ? Teams()->TeamMask(Team()) : 0;
	if(Events & COREEVENT_GROUND_JUMP)
		GameServer()->CreateSound(m_Pos, SOUND_PLAYER_JUMP, MaskOthers);
	if(Events & COREEVENT_HOOK_ATTACH_PLAYER)
		GameServer()->CreateSound(m_Pos, SOUND_HOOK_ATTACH_PLAYER, MaskAll);
	if(Events & COREEVENT_HOOK_ATTACH_GROUND)
		GameServer()->CreateSound(m_Pos, SOUND_HOOK_ATTACH_GROUND, MaskOthers);
	if(Events & COREEVENT_HOOK_HIT_NOHOOK)
		GameServer()->CreateSound(m_Pos, SOUND_HOOK_NOATTACH, MaskOthers);

	// Only m_Pos follows a spectator's aim; the core keeps its own place.
	if(m_pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS)
		m_Pos = vec2((float)m_Input.m_TargetX, (float)m_Input.m_TargetY);

	// Re-send the state when the clients' prediction from the last one went wrong, when the
	// hook hit something, or at least every 3 seconds.
	CNetObj_CharacterCore Predicted;
	CNetObj_CharacterCore Current;
	// The comparison below covers every byte, so anything Write leaves alone must be equal in both
	// structs.
	mem_zero(&Predicted, sizeof(Predicted));
	mem_zero(&Current, sizeof(Current));
	m_ReckoningCore.Write(&Predicted);
	m_Core.Write(&Current);

	// With 50 ticks per second, a state taken at tick 1000 is renewed at tick 1151 at the latest.
	if(m_Core.m_HookEvent || m_ReckoningTick + Server()->TickSpeed() * 3 < Server()->Tick() ||
		mem_comp(&Predicted, &Current, sizeof(CNetObj_CharacterCore)) != 0)
	{
		m_ReckoningTick = Server()->Tick();
		m_SendCore = m_Core;
		m_ReckoningCore = m_Core;
		// Cleared once the state is taken, so one hook event forces one renewal and not one every
		// tick.
		m_Core.m_HookEvent = false;
	}
}

void CCharacter::OnPredictedInput(CNetObj_PlayerInput *pNewInput)
{
	// Has to compare before the copy below overwrites the previous input. Snap counts the idle
	// blinking from this tick.
	if(mem_comp(&m_Input, pNewInput, sizeof(CNetObj_PlayerInput)) != 0)
		m_LastAction = Server()->Tick();

	mem_copy(&m_Input, pNewInput, sizeof(m_Input));
	m_NumInputs++;

	// A zero aiming vector has no direction.
	if(m_Input.m_TargetX == 0 && m_Input.m_TargetY == 0)
		m_Input.m_TargetY = -1;
}

void CCharacter::OnDirectInput(CNetObj_PlayerInput *pNewInput)
{
	mem_copy(&m_LatestPrevInput, &m_LatestInput, sizeof(m_LatestInput));
	mem_copy(&m_LatestInput, pNewInput, sizeof(m_LatestInput));

	// Weapons react to direct input only after at least three predicted inputs have arrived.
	if(m_NumInputs > 2 && m_pPlayer->GetTeam() != CPlayer::TEAM_SPECTATORS)
	{
		HandleWeaponSwitch();
		FireWeapon();
	}

	// A press is counted once.
	mem_copy(&m_LatestPrevInput, &m_LatestInput, sizeof(m_LatestInput));
}

// Steps the counter from Prev to Cur; arriving at an odd value is a press, at an even one a
// release. From 62 to 1 it passes 63, 0 and 1, which makes two presses and one release. Masking
// both ends keeps them within the cycle, so the loop ends after at most 63 steps.
CCharacter::CInputCount CCharacter::CountInput(int Prev, int Cur)
{
	CInputCount Count = {0, 0};
	Prev &= INPUT_STATE_MASK;
	Cur &= INPUT_STATE_MASK;
	int i = Prev;
	while(i != Cur)
	{
		i = (i + 1) & INPUT_STATE_MASK;
		if(i & 1)
			Count.m_Presses++;
		else
			Count.m_Releases++;
	}
	return Count;
}

void CCharacter::Snap(int SnappingClient)
{
	if(NetworkClipped(SnappingClient))
		return;

	const int ID = CID();

	if(SnappingClient >= 0 && SnappingClient < MAX_CLIENTS)
	{
		CPlayer *pViewer = GameServer()->m_apPlayers[SnappingClient];
		CCharacter *pViewerChar = GameServer()->GetPlayerChar(SnappingClient);
		// Hides the character from a viewer who plays a character that cannot collide with it,
		// unless that viewer is super or has asked to see others. A spectator, or a viewer without
		// a character, is not restricted here.
		if(pViewer && pViewerChar && !pViewerChar->m_Super && pViewer->GetTeam() != CPlayer::TEAM_SPECTATORS &&
			!CanCollide(SnappingClient) && !(pViewer->m_IsUsingVortrunClient && pViewer->m_ShowOthers))
			return;
	}

	CNetObj_Character *pCharacter = static_cast<CNetObj_Character *>(Server()->SnapNewItem(NETOBJTYPE_CHARACTER, ID, sizeof(CNetObj_Character)));
	if(!pCharacter)
		return;

	if(m_ReckoningTick == 0 || GameServer()->m_World.m_Paused)
	{
		pCharacter->m_Tick = 0;
		m_Core.Write(pCharacter);
	}
	else
	{
		// The tick goes with the state taken at that time, so clients can carry it forward
		// themselves.
		pCharacter->m_Tick = m_ReckoningTick;
		m_SendCore.Write(pCharacter);
	}

	// A stop tick of -1 passes this test as well, so the default emote is then taken again at
	// every snapshot.
	if(m_EmoteStop < Server()->Tick())
	{
		m_EmoteStop = -1;
		m_EmoteType = m_DefEmote;
	}

	// Everyone gets zeros here; the real values are filled in below for those allowed to see them.
	pCharacter->m_Health = 0;
	pCharacter->m_Armor = 0;
	pCharacter->m_AmmoCount = 0;
	pCharacter->m_Emote = m_EmoteType;

	// Deep freeze is tested first, so its look wins when an ordinary freeze runs too.
	if(m_DeepFreeze)
	{
		pCharacter->m_Emote = EMOTE_PAIN;
		pCharacter->m_Weapon = WEAPON_NINJA;
	}
	else if(m_FreezeTime > 0 || m_FreezeTime == -1)
	{
		pCharacter->m_Emote = EMOTE_BLINK;
		pCharacter->m_Weapon = WEAPON_NINJA;
		pCharacter->m_AmmoCount = 0;
	}
	else
		pCharacter->m_Weapon = m_ActiveWeapon;

	pCharacter->m_AttackTick = m_AttackTick;
	pCharacter->m_Direction = m_Input.m_Direction;

	// Client -1, the character's own client and whoever spectates it see health, armor and ammo.
	bool Private = SnappingClient == ID || SnappingClient == -1;
	if(!Private && SnappingClient >= 0 && SnappingClient < MAX_CLIENTS && GameServer()->m_apPlayers[SnappingClient])
		Private = GameServer()->m_apPlayers[SnappingClient]->m_SpectatorID == ID;
	if(Private)
	{
		pCharacter->m_Health = m_Health;
		pCharacter->m_Armor = m_Armor;
		// Unlimited ammo is stored as -1 and therefore goes out as 0, as does any ammo during a
		// freeze.
		if(m_aWeapons[m_ActiveWeapon].m_Ammo > 0)
			pCharacter->m_AmmoCount = m_FreezeTime == 0 ? m_aWeapons[m_ActiveWeapon].m_Ammo : 0;
	}

	// Idle eyes blink for the last 4 ticks of every 250 counted from the last action.
	if(pCharacter->m_Emote == EMOTE_NORMAL && (Server()->Tick() - m_LastAction) % IDLE_BLINK_CYCLE >= IDLE_BLINK_CYCLE - IDLE_BLINK_TICKS)
		pCharacter->m_Emote = EMOTE_BLINK;

	pCharacter->m_PlayerFlags = m_pPlayer->m_PlayerFlags;
}

void CCharacter::Die(int Killer, int Weapon)
{
	const int ID = CID();
	m_pPlayer->m_RespawnTick = Server()->Tick() + Server()->TickSpeed() / 2;

	// A killer id outside the client range leaves a null killer for the controller.
	CPlayer *pKiller = Killer >= 0 && Killer < MAX_CLIENTS ? GameServer()->m_apPlayers[Killer] : nullptr;
	const int ModeSpecial = GameServer()->m_pController->OnCharacterDeath(this, pKiller, Weapon);

	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "kill killer='%d:%s' victim='%d:%s' weapon=%d special=%d",
		Killer, Server()->ClientName(Killer), ID, Server()->ClientName(ID), Weapon, ModeSpecial);
	GameServer()->Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "game", aBuf);

	CNetMsg_Sv_KillMsg Msg;
	Msg.m_Killer = Killer;
	Msg.m_Victim = ID;
	Msg.m_Weapon = Weapon;
	Msg.m_ModeSpecial = ModeSpecial;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);

	GameServer()->CreateSound(m_Pos, SOUND_PLAYER_DIE, Teams()->TeamMask(Team()));

	m_Alive = false;
	m_pPlayer->m_DieTick = Server()->Tick();

	// Leaves the object allocated, because callers up the stack, such as the race tile steps,
	// still read m_Alive after a death.
	GameServer()->m_World.RemoveEntity(this);
	GameServer()->m_World.m_Core.m_apCharacters[ID] = nullptr;
	GameServer()->CreateDeath(m_Pos, ID, Teams()->TeamMask(Team()));

	// Must stay last: the death sound and effect above are addressed to the race team the
	// character had while alive.
	Teams()->SetForceCharacterTeam(ID, TEAM_FLOCK);
}

bool CCharacter::IsGrounded()
{
	// Probes 5 pixels below both lower corners of the body. At (100, 100) those points are (114,
	// 119) and (86, 119), and one solid point is enough.
	const float HalfSize = ms_PhysSize / 2;
	if(Collision()->IsSolid(RoundToInt(m_Pos.x + HalfSize), RoundToInt(m_Pos.y + (HalfSize + 5))))
		return true;
	return Collision()->IsSolid(RoundToInt(m_Pos.x - HalfSize), RoundToInt(m_Pos.y + (HalfSize + 5)));
}

void CCharacter::SetEmote(int Emote, int Tick)
{
	// Snap still shows the emote at tick Tick itself and drops it on the next one.
	m_EmoteType = Emote;
	m_EmoteStop = Tick;
}

// Health and armor run from 0 to MAX_HEALTH; a full value takes nothing more.
static bool IncreaseUpToMax(int *pValue, int Amount)
{
	// The false result tells the caller that nothing was taken. Otherwise the sum is clamped: 8
	// plus 5 gives 10 and true.
	if(*pValue >= CCharacter::MAX_HEALTH)
		return false;
	int Value = *pValue + Amount;
	if(Value < 0)
		Value = 0;
	if(Value > CCharacter::MAX_HEALTH)
		Value = CCharacter::MAX_HEALTH;
	*pValue = Value;
	return true;
}

bool CCharacter::IncreaseHealth(int Amount)
{
	return IncreaseUpToMax(&m_Health, Amount);
}

bool CCharacter::IncreaseArmor(int Amount)
{
	return IncreaseUpToMax(&m_Armor, Amount);
}
