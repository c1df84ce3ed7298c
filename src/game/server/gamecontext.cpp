/*
 * Runs the life of a loaded map for the server engine: set-up, ticks, snapshots, clients coming
 * and going, and teardown. OnInit must come first, since it fetches the engine interfaces and
 * creates the controller that OnTick and OnSnap use without a check. Within a tick the world moves
 * before the controller and the players, and events created on the way wait in a shared buffer
 * until OnPostSnap empties it. OnShutdown ends in Clear, which destroys the object and rebuilds it
 * at the same address, so that OnInit can run again for another map.
 */
#include "gamecontext.h"

#include <engine/clock.h>
#include <engine/map.h>
#include <engine/server/server.h>
#include <engine/shared/config.h>
#include <engine/storage.h>
#include <game/mapitems.h>

#include "Vortrun.h"
#include "entities/character.h"
#include "gamecontroller.h"
#include "player.h"
#include "score.h"
#include "score/file_score.h"

#include <new>

// While m_pfnCreate is null, MakeScoreStore falls back to the file store, whatever sv_use_sql
// says.
CSqlScoreHooks g_SqlScoreHooks = {nullptr, nullptr, nullptr};

namespace
{
// The game's own version text, as the server info shows it (at most 31 characters).
const char *const GAME_VERSION = "0.6 Vortrun";

// Score shown for a player that has no time on this map yet.
const int SCORE_NO_TIME = -9999;

// Explosions push characters within this radius; full force inside the inner one.
const float EXPLOSION_RADIUS = 135.0f;
// Between the two radii the damage falls linearly from 6 to 0. At distance 91.5, for example, it
// is halfway, so 3.
const float EXPLOSION_INNER_RADIUS = 48.0f;
const float EXPLOSION_MAX_DAMAGE = 6.0f;

const float DAMAGEIND_BASE_ANGLE = 4.712385f; // 1.5 pi: pointing up
const float PI = 3.1415926f;

// The race defaults that every first map starts with.
struct CRaceTuning
{
	const char *m_pName;
	float m_Value;
};
// Construct applies these on top of the CTuningParams defaults. In Clear they are then overwritten
// by the tuning carried over from before.
const CRaceTuning RACE_TUNING[] = {
	{"gun_speed", 1400.0f},
	{"gun_curvature", 0.0f},
	{"shotgun_speed", 500.0f},
	{"shotgun_speeddiff", 0.0f},
	{"shotgun_curvature", 0.0f},
};

// Game types whose tuning must stay at the defaults.
const char *const PURE_GAME_TYPES[] = {"DM", "TDM", "CTF"};

// A rule tile of the game or front layer and what it switches off or on.
enum
{
	RULE_OLD_LASER,
	RULE_NO_COLLISION,
	RULE_ENDLESS_HOOK,
	RULE_NO_HIT,
	RULE_NO_HOOKING,
};
struct CRuleTile
{
	int m_Tile;
	int m_Rule;
	const char *m_pMessage;
};
// Matched by tile index in ApplyRuleTile, which stops at the first match, so a tile can have one
// rule at most.
const CRuleTile RULE_TILES[] = {
	{TILE_OLDLASER, RULE_OLD_LASER, "Found Old Laser Tile"},
	{TILE_NOPLAYERCOLLISION, RULE_NO_COLLISION, "Found No Collision Tile"},
	{TILE_NOENDLESSHOOK, RULE_ENDLESS_HOOK, "Found No Unlimited hook time Tile"},
	{TILE_NOHITOTHERS, RULE_NO_HIT, "Found No Weapons Hitting others Tile"},
	{TILE_NOPLAYERHOOK, RULE_NO_HOOKING, "Found No Player Hooking Tile"},
};

// Must be tested before an id is used as an index into m_apPlayers, which has MAX_CLIENTS places.
bool ValidClientID(int ClientID)
{
	return ClientID >= 0 && ClientID < MAX_CLIENTS;
}

// Client input as it may be stored: a direction of -1..1, flags within their range, and change
// counters reduced to their 6 bits (never negative), whatever the client sent.
CNetObj_PlayerInput SanitizedInput(const void *pInput)
{
	CNetObj_PlayerInput Input;
	// Works on a copy, so the caller's buffer keeps what the client sent.
	mem_copy(&Input, pInput, sizeof(Input));
	if(Input.m_Direction < -1)
		Input.m_Direction = -1;
	else if(Input.m_Direction > 1)
		Input.m_Direction = 1;
	Input.m_PlayerFlags &= CGameContext::INPUT_FLAGS_MASK;
	// Masking keeps the low six bits: 70 becomes 6 and -1 becomes 63. Since 64 is even, an odd
	// counter stays odd and an even one stays even.
	Input.m_Fire &= CGameContext::INPUT_COUNTER_MASK;
	Input.m_NextWeapon &= CGameContext::INPUT_COUNTER_MASK;
	Input.m_PrevWeapon &= CGameContext::INPUT_COUNTER_MASK;
	return Input;
}
} // namespace

CGameContext::CGameContext()
{
	m_Tuning = CTuningParams();
	Construct(1);
}

// With 1 the option heap is created and the score store and mutes start empty. With 0 those
// members are left alone, because Clear puts the saved values back right after construction.
CGameContext::CGameContext(int Resetting)
{
	m_Tuning = CTuningParams();
	Construct(Resetting);
}

CGameContext::~CGameContext()
{
	// Iterates by reference so that each slot is really emptied, and code that looks at the array
	// while later players are deleted finds null instead of a dead pointer.
	for(CPlayer *&pPlayer : m_apPlayers)
	{
		delete pPlayer;
		pPlayer = nullptr;
	}
	if(!m_Resetting)
	{
		delete m_pVoteOptionHeap;
		m_pVoteOptionHeap = nullptr;
		// the store's destructor waits for its pending writes, so no record is lost
		delete m_pScore;
		m_pScore = nullptr;
	}
	// the world member goes last and deletes every entity still linked
}

void CGameContext::Construct(int Resetting)
{
	m_Resetting = false;
	m_pServer = nullptr;
	for(CPlayer *&pPlayer : m_apPlayers)
		pPlayer = nullptr;
	m_pController = nullptr;
	m_VoteCloseTime = 0;
	m_pVoteOptionFirst = nullptr;
	m_pVoteOptionLast = nullptr;
	m_NumVoteOptions = 0;

	// Creating a heap during a reset would leak it, as Clear overwrites the pointer with the saved
	// one.
	if(Resetting == 1)
	{
		m_pVoteOptionHeap = new CHeap();
		m_pScore = nullptr;
		m_NumMutes = 0;
	}

	for(const CRaceTuning &Tune : RACE_TUNING)
		m_Tuning.Set(Tune.m_pName, Tune.m_Value);

	// These settings are global and outlive the object, so they are put back here. Otherwise a
	// rule tile of one map would still be in force on the next. Map configuration files and the
	// tile scan run later and may change them again.
	g_Config.m_SvHit = 1;
	g_Config.m_SvEndlessDrag = 0;
	g_Config.m_SvOldLaser = 0;
}

void CGameContext::Clear()
{
	// Everything to be kept is copied to locals first, because the destructor and mem_zero below
	// wipe the members. The option list pointers stay valid only because the heap they point into
	// survives as well. A new member that must outlive a map change needs both a local here and a
	// line in the restoring block.
	CHeap *pVoteOptionHeap = m_pVoteOptionHeap;
	CVoteOptionServer *pVoteOptionFirst = m_pVoteOptionFirst;
	CVoteOptionServer *pVoteOptionLast = m_pVoteOptionLast;
	int NumVoteOptions = m_NumVoteOptions;
	CTuningParams Tuning = m_Tuning;
	IScore *pScore = m_pScore;
	// a map change is no way out of a mute
	CMute aMutes[MAX_MUTES];
	mem_copy(aMutes, m_aMutes, sizeof(aMutes));
	const int NumMutes = m_NumMutes;

	// tear down in place; the mark keeps the option heap and the score store alive
	m_Resetting = true;
	this->~CGameContext();
	// Construct does not set every member, so the zeroing gives the rest, such as the running
	// vote's fields, a defined start. It must come after the destructor, which still needs the old
	// values.
	mem_zero(static_cast<void *>(this), sizeof(*this));
	new(this) CGameContext(0);

	m_pVoteOptionHeap = pVoteOptionHeap;
	m_pVoteOptionFirst = pVoteOptionFirst;
	m_pVoteOptionLast = pVoteOptionLast;
	m_NumVoteOptions = NumVoteOptions;
	m_Tuning = Tuning;
	m_pScore = pScore;
	mem_copy(m_aMutes, aMutes, sizeof(m_aMutes));
	m_NumMutes = NumMutes;
}

// The cast holds because OnInit is where the controller is made, and it makes a
// CGameControllerVortrun. Another controller type would break it.
CGameTeams *CGameContext::Teams()
{
	return m_pController ? &static_cast<CGameControllerVortrun *>(m_pController)->m_Teams : nullptr;
}

CCharacter *CGameContext::GetPlayerChar(int ClientID)
{
	if(!ValidClientID(ClientID) || !m_apPlayers[ClientID])
		return nullptr;
	return m_apPlayers[ClientID]->GetCharacter();
}

// ---------------------------------------------------------------------------------------------
// Events

void CGameContext::CreateDamageInd(vec2 Pos, float Angle, int Amount, int Mask)
{
	// Spreads the indicators over an arc of 120 degrees centred on the given angle. The fraction i
	// / (Amount + 2) never reaches either end: for Amount 4 it runs from 1/6 to 4/6.
	const float a = Angle + DAMAGEIND_BASE_ANGLE;
	const float s = a - PI / 3;
	const float e = a + PI / 3;
	for(int i = 1; i <= Amount; i++)
	{
		const float f = mix(s, e, (float)i / (float)(Amount + 2));
		CNetEvent_DamageInd *pEvent = (CNetEvent_DamageInd *)m_Events.Create(NETEVENTTYPE_DAMAGEIND, sizeof(CNetEvent_DamageInd), Mask);
		if(pEvent)
		{
			pEvent->m_X = (int)Pos.x;
			pEvent->m_Y = (int)Pos.y;
			// The angle travels as an integer in 1/256 radian.
			pEvent->m_Angle = (int)(f * 256.0f);
		}
	}
}

void CGameContext::CreateHammerHit(vec2 Pos, int Mask)
{
	CNetEvent_HammerHit *pEvent = (CNetEvent_HammerHit *)m_Events.Create(NETEVENTTYPE_HAMMERHIT, sizeof(CNetEvent_HammerHit), Mask);
	if(pEvent)
	{
		pEvent->m_X = (int)Pos.x;
		pEvent->m_Y = (int)Pos.y;
	}
}

// Adds the visual event, then pushes and hurts the characters nearby. The two are independent:
// when the event buffer is full the effect is not shown, but the force still applies.
void CGameContext::CreateExplosion(vec2 Pos, int Owner, int Weapon, bool NoDamage, int ActivatedTeam, int Mask)
{
	CNetEvent_Explosion *pEvent = (CNetEvent_Explosion *)m_Events.Create(NETEVENTTYPE_EXPLOSION, sizeof(CNetEvent_Explosion), Mask);
	if(pEvent)
	{
		pEvent->m_X = (int)Pos.x;
		pEvent->m_Y = (int)Pos.y;
	}

	CEntity *apEnts[MAX_CLIENTS];
	const int Num = m_World.FindEntities(Pos, EXPLOSION_RADIUS, apEnts, MAX_CLIENTS, CGameWorld::ENTTYPE_CHARACTER);
	for(int i = 0; i < Num; i++)
	{
		CCharacter *pChr = static_cast<CCharacter *>(apEnts[i]);
		const vec2 Diff = pChr->m_Pos - Pos;
		const float l = length(Diff);
		// A character exactly at the centre has no direction to be pushed in, so it gets a fixed
		// one (positive y) and full damage, and the division by zero is avoided.
		vec2 ForceDir(0, 1);
		float Dmg = EXPLOSION_MAX_DAMAGE;
		if(l != 0.0f)
		{
			ForceDir = Diff / l;
			// Negative inside the inner radius, where Dmg keeps its full value, and 1 at the outer
			// edge.
			const float f = (l - EXPLOSION_INNER_RADIUS) / (EXPLOSION_RADIUS - EXPLOSION_INNER_RADIUS);
			if(f > 1.0f)
				continue;
			if(f >= 0.0f)
				Dmg = (1.0f - f) * EXPLOSION_MAX_DAMAGE;
			// Damage below 1 truncates to nothing, so such a character is not pushed either. That
			// is the case beyond a distance of 120.5, where f exceeds 5/6.
			if((int)Dmg == 0)
				continue;
		}

		const bool OwnCharacter = pChr->GetPlayer() && pChr->GetPlayer()->GetCID() == Owner;
		// With sv_hit off, a damaging explosion reaches nobody but its owner. One with NoDamage
		// passes this test for everybody.
		if(!g_Config.m_SvHit && !NoDamage && !OwnCharacter)
			continue;
		if(pChr->IsAlive())
		{
			// An owned explosion follows the collision rule between the two players. One without
			// an owner (-1) is limited to the activating team, unless that is -1 too.
			if(Owner != -1 && !pChr->CanCollide(Owner))
				continue;
			if(Owner == -1 && ActivatedTeam != -1 && pChr->Team() != ActivatedTeam)
				continue;
		}

		pChr->TakeDamage(ForceDir * Dmg * 2, (int)Dmg, Owner, Weapon);
		// In these modes one character at most is affected: the first in the search result that
		// passed the tests above. Those skipped by continue do not count.
		if(!g_Config.m_SvHit || NoDamage)
			break;
	}
}

void CGameContext::CreatePlayerSpawn(vec2 Pos, int Mask)
{
	CNetEvent_Spawn *pEvent = (CNetEvent_Spawn *)m_Events.Create(NETEVENTTYPE_SPAWN, sizeof(CNetEvent_Spawn), Mask);
	if(pEvent)
	{
		pEvent->m_X = (int)Pos.x;
		pEvent->m_Y = (int)Pos.y;
	}
}

void CGameContext::CreateDeath(vec2 Pos, int ClientID, int Mask)
{
	CNetEvent_Death *pEvent = (CNetEvent_Death *)m_Events.Create(NETEVENTTYPE_DEATH, sizeof(CNetEvent_Death), Mask);
	if(pEvent)
	{
		pEvent->m_X = (int)Pos.x;
		pEvent->m_Y = (int)Pos.y;
		pEvent->m_ClientID = ClientID;
	}
}

void CGameContext::CreateSound(vec2 Pos, int Sound, int Mask)
{
	// A negative id stands for no sound, so callers may pass on an unset one without testing it.
	if(Sound < 0)
		return;
	CNetEvent_SoundWorld *pEvent = (CNetEvent_SoundWorld *)m_Events.Create(NETEVENTTYPE_SOUNDWORLD, sizeof(CNetEvent_SoundWorld), Mask);
	if(pEvent)
	{
		pEvent->m_X = (int)Pos.x;
		pEvent->m_Y = (int)Pos.y;
		pEvent->m_SoundID = Sound;
	}
}

void CGameContext::CreateSoundGlobal(int Sound, int Target)
{
	if(Sound < 0)
		return;
	CNetMsg_Sv_SoundGlobal Msg;
	Msg.m_SoundID = Sound;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, Target);
}

// ---------------------------------------------------------------------------------------------
// Small senders

void CGameContext::SendEmoticon(int ClientID, int Emoticon)
{
	CNetMsg_Sv_Emoticon Msg;
	Msg.m_ClientID = ClientID;
	Msg.m_Emoticon = Emoticon;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, -1);
}

void CGameContext::SendWeaponPickup(int ClientID, int Weapon)
{
	CNetMsg_Sv_WeaponPickup Msg;
	Msg.m_Weapon = Weapon;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

// Runs each tick and before the tuning is sent, so a pure game type neither simulates with changed
// values nor announces them. Without a controller there is no game type to compare, and the tuning
// is left as it is.
void CGameContext::CheckPureTuning()
{
	if(!m_pController)
		return;
	bool Pure = false;
	for(const char *pType : PURE_GAME_TYPES)
		Pure = Pure || str_comp(m_pController->m_pGameType, pType) == 0;
	if(!Pure)
		return;

	CTuningParams Defaults;
	if(m_Tuning != Defaults)
	{
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "server", "resetting tuning due to pure server");
		m_Tuning = Defaults;
	}
}

void CGameContext::SendTuningParams(int ClientID)
{
	CheckPureTuning();

	// the body is the stored integers (value * 100) in parameter order
	CMsgPacker Msg(NETMSGTYPE_SV_TUNEPARAMS);
	for(int i = 0; i < CTuningParams::Num(); i++)
		Msg.AddInt(m_Tuning.StoredValue(i));
	Server()->SendMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

void CGameContext::SendRecord(int ClientID)
{
	if(!ValidClientID(ClientID) || !m_pController || !Score())
		return;
	CNetMsg_Sv_Record Msg;
	// Times are kept in seconds and sent in hundredths: 63.25 becomes 6325.
	Msg.m_ServerTimeBest = (int)(m_pController->m_CurrentRecord * 100.0f);
	Msg.m_PlayerTimeBest = (int)(Score()->PlayerData(ClientID)->m_BestTime * 100.0f);
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

// ---------------------------------------------------------------------------------------------
// Per map

void CGameContext::ExecuteMapConfig(const char *pFormat)
{
	char aPath[512];
	str_format(aPath, sizeof(aPath), pFormat, g_Config.m_SvMap);
	// the map name comes from a setting that remote administrators may change
	if(!IsSafeStoragePath(aPath))
	{
		char aBuf[600];
		str_format(aBuf, sizeof(aBuf), "refused to execute '%s': the map name must stay inside the storage folders", aPath);
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "game", aBuf);
		return;
	}
	Console()->ExecuteFile(aPath, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
}

IStorage *CGameContext::Storage()
{
	return Kernel() ? Kernel()->RequestInterface<IStorage>() : nullptr;
}

void CGameContext::MakeScoreStore()
{
	// the old store's destructor drains its background work first
	delete m_pScore;
	m_pScore = nullptr;
	if(IsConfigSqlBuild() && g_Config.m_SvUseSql && g_SqlScoreHooks.m_pfnCreate)
		m_pScore = g_SqlScoreHooks.m_pfnCreate(this);
	else
		m_pScore = new CFileScore(this);
}

// Called for each cell of the game and front layers, so it must stay harmless when repeated: every
// rule sets a fixed value. Tiles without a rule fall through the loop with no effect.
void CGameContext::ApplyRuleTile(int Tile, const char *pLayerName)
{
	for(const CRuleTile &Rule : RULE_TILES)
	{
		if(Rule.m_Tile != Tile)
			continue;
		switch(Rule.m_Rule)
		{
		case RULE_OLD_LASER: g_Config.m_SvOldLaser = 1; break;
		case RULE_NO_COLLISION: m_Tuning.Set("player_collision", 0); break;
		case RULE_ENDLESS_HOOK: g_Config.m_SvEndlessDrag = 1; break;
		case RULE_NO_HIT: g_Config.m_SvHit = 0; break;
		case RULE_NO_HOOKING: m_Tuning.Set("player_hooking", 0); break;
		}
		Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, pLayerName, Rule.m_pMessage);
		return;
	}
}

void CGameContext::ScanMap()
{
	IMap *pMap = m_Layers.Map();
	CMapItemLayerTilemap *pGameLayer = m_Layers.GameLayer();
	if(!pMap || !pGameLayer)
		return;
	const CTileCell *pGame = static_cast<const CTileCell *>(pMap->GetData(pGameLayer->m_Data));
	const CTileCell *pFront = nullptr;
	if(m_Layers.FrontLayer())
		pFront = static_cast<const CTileCell *>(pMap->GetData(m_Layers.FrontLayer()->m_Front));
	const CSwitchCell *pSwitch = nullptr;
	if(m_Layers.SwitchLayer())
		pSwitch = static_cast<const CSwitchCell *>(pMap->GetData(m_Layers.SwitchLayer()->m_Switch));
	// The game layer is required, while the front and switch layers are optional and stay null
	// when absent.
	if(!pGame)
		return;

	const int Width = pGameLayer->m_Width;
	const int Height = pGameLayer->m_Height;
	for(int y = 0; y < Height; y++)
	{
		for(int x = 0; x < Width; x++)
		{
			// All three layers are read with this one index, so the front and switch layers must
			// have the game layer's dimensions.
			const int i = y * Width + x;
			// The centre of the tile in world units: column 2 gives x = 80.
			const vec2 Pos(x * 32.0f + 16.0f, y * 32.0f + 16.0f);

			ApplyRuleTile(pGame[i].m_Index, "Game Layer");
			if(pGame[i].m_Index >= ENTITY_OFFSET)
				m_pController->OnEntity(pGame[i].m_Index - ENTITY_OFFSET, Pos, IGameController::LAYER_ENTITY_GAME, pGame[i].m_Flags, 0);

			if(pFront)
			{
				ApplyRuleTile(pFront[i].m_Index, "Front Layer");
				if(pFront[i].m_Index >= ENTITY_OFFSET)
					m_pController->OnEntity(pFront[i].m_Index - ENTITY_OFFSET, Pos, IGameController::LAYER_ENTITY_FRONT, pFront[i].m_Flags, 0);
			}

			if(pSwitch && pSwitch[i].m_Type >= ENTITY_OFFSET)
				m_pController->OnEntity(pSwitch[i].m_Type - ENTITY_OFFSET, Pos, IGameController::LAYER_ENTITY_SWITCH, pSwitch[i].m_Flags, pSwitch[i].m_Number);
		}
	}
}

void CGameContext::OnInit()
{
	// Fetched on every OnInit, because Clear leaves both pointers null.
	m_pServer = Kernel()->RequestInterface<IServer>();
	m_pConsole = Kernel()->RequestInterface<IConsole>();
	m_World.SetGameServer(this);
	m_Events.SetGameServer(this);

	for(int i = 0; i < NUM_NETOBJTYPES; i++)
		Server()->SnapSetStaticsize(i, m_NetObjHandler.GetObjSize(i));

	// The layers must be read before the collision, which is built from them.
	m_Layers.Init(Kernel());
	m_Collision.Init(&m_Layers);

	// Runs before the tile scan, so a rule tile has the last word over a setting made in these
	// files.
	ExecuteMapConfig("data/maps/%s.cfg");
	ExecuteMapConfig("data/maps/%s.map.cfg");

	// Must exist before Teams() is used and before ScanMap, which hands it the map's entities.
	m_pController = new CGameControllerVortrun(this);
	Teams()->Reset();

	MakeScoreStore();

	ScanMap();
}

void CGameContext::OnShutdown()
{
	m_Layers.Dest();
	m_Collision.Dest();
	// The destructor does not delete the controller, so it has to happen here, before Clear wipes
	// the pointer. From then on Teams() returns null, also for code that runs while the players
	// are torn down.
	delete m_pController;
	m_pController = nullptr;
	Clear();
}

void CGameContext::UpdateMutes()
{
	const int64_t Clock = CClock::Now();
	for(int i = 0; i < m_NumMutes; i++)
	{
		// Removal moves the last mute into the gap, so the list has no holes but its order may
		// change.
		if(m_aMutes[i].m_Expire <= Clock)
		{
			// the entry moved into this place is looked at on the next tick
			m_NumMutes--;
			m_aMutes[i] = m_aMutes[m_NumMutes];
		}
	}
}

void CGameContext::UpdateSwitchTimers()
{
	const int Highest = m_Collision.HighestSwitchNumber();
	if(Highest <= 0)
		return;
	for(int n = 0; n <= Highest; n++)
	{
		CSwitchState *pState = m_Collision.SwitchState(n);
		if(!pState)
			continue;
		for(int Team = 0; Team < NUM_SWITCH_TEAMS; Team++)
		{
			// A timer fires on the tick equal to its end tick. States of an untimed type also get
			// past this test, but match neither branch below and stay unchanged.
			if(pState->m_aEndTick[Team] > Server()->Tick())
				continue;
			if(pState->m_aType[Team] == TILE_SWITCHTIMEDOPEN)
			{
				pState->m_aStatus[Team] = false;
				pState->m_aEndTick[Team] = 0;
				// Replacing the timed type with the plain one keeps the timer from firing again on
				// the next tick.
				pState->m_aType[Team] = TILE_SWITCHCLOSE;
			}
			else if(pState->m_aType[Team] == TILE_SWITCHTIMEDCLOSE)
			{
				pState->m_aStatus[Team] = true;
				pState->m_aEndTick[Team] = 0;
				pState->m_aType[Team] = TILE_SWITCHOPEN;
			}
		}
	}
}

void CGameContext::OnTick()
{
	// What the score store's own thread produced (answers, loaded times) reaches the game here.
	if(m_pScore)
		m_pScore->Tick();

	CheckPureTuning();
	// The world simulates with its own copy, so the copy must follow the purity check and precede
	// the world's tick. A change made to m_Tuning later in the tick takes effect in the next one.
	m_World.m_Core.m_Tuning = m_Tuning;
	m_World.Tick();
	m_pController->Tick();

	for(CPlayer *pPlayer : m_apPlayers)
	{
		if(pPlayer)
		{
			pPlayer->Tick();
			pPlayer->PostTick();
		}
	}

	// Also true for -1, the request to abort, so that UpdateVote gets to handle it.
	if(m_VoteCloseTime)
		UpdateVote();

	UpdateMutes();

	if(Server()->Tick() % (g_Config.m_SvAnnouncementInterval * Server()->TickSpeed() * 60) == 0)
	{
		const char *pLine = static_cast<CServer *>(Server())->GetAnnouncementLine(g_Config.m_SvAnnouncementFilename);
		if(pLine)
			SendChat(CHATTER_SERVER, CHAT_ALL, pLine);
	}

	UpdateSwitchTimers();
}

void CGameContext::OnPreSnap()
{
}

void CGameContext::OnSnap(int ClientID)
{
	m_World.Snap(ClientID);
	m_pController->Snap(ClientID);
	m_Events.Snap(ClientID);
	for(CPlayer *pPlayer : m_apPlayers)
	{
		if(pPlayer)
			pPlayer->Snap(ClientID);
	}
}

void CGameContext::OnPostSnap()
{
	// Events may be dropped only after every client's snapshot. Clearing them in OnSnap would hide
	// them from all clients but the first.
	m_Events.Clear();
}

// ---------------------------------------------------------------------------------------------
// Clients

void CGameContext::OnClientConnected(int ClientID)
{
	// An occupied slot keeps its player, so a repeated call changes nothing.
	if(!ValidClientID(ClientID) || m_apPlayers[ClientID])
		return;

	const int StartTeam = g_Config.m_SvTournamentMode ? CPlayer::TEAM_SPECTATORS : m_pController->GetAutoTeam(ClientID);
	m_apPlayers[ClientID] = new(ClientID) CPlayer(this, ClientID, StartTeam);

	if(m_VoteCloseTime)
		SendVoteSet(ClientID);

	CNetMsg_Sv_Motd Msg;
	Msg.m_pMessage = g_Config.m_SvMotd;
	Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ClientID);
}

void CGameContext::OnClientEnter(int ClientID)
{
	if(!ValidClientID(ClientID) || !m_apPlayers[ClientID])
		return;
	CPlayer *pPlayer = m_apPlayers[ClientID];
	pPlayer->Respawn();

	CClientScoreData *pData = Score()->PlayerData(ClientID);
	pData->Reset();
	Score()->LoadScore(ClientID);
	pData->m_CurrentTime = pData->m_BestTime;
	// Negated so that a faster time ranks higher: 60 seconds gives -60, which beats -75. Fractions
	// are cut off, and a best time of 0 means there is none.
	pPlayer->m_Score = pData->m_BestTime == 0 ? SCORE_NO_TIME : -(int)pData->m_BestTime;

	// a client that was in the game before the map change is simply back
	if(static_cast<CServer *>(Server())->m_aPrevStates[ClientID] < CServer::CClient::STATE_INGAME)
	{
		char aBuf[512];
		str_format(aBuf, sizeof(aBuf), "'%s' entered and joined the %s", Server()->ClientName(ClientID), m_pController->GetTeamName(pPlayer->GetTeam()));
		SendChat(CHATTER_SERVER, CHAT_ALL, aBuf);

		str_format(aBuf, sizeof(aBuf), "Welcome to the Vortrun race mod, version %s.", VORTRUN_MOD_VERSION);
		SendChatTarget(ClientID, aBuf);
		SendChatTarget(ClientID, "Say /info to learn more about this server and its commands.");
		if(g_Config.m_SvWelcome[0])
			SendChatTarget(ClientID, g_Config.m_SvWelcome);

		str_format(aBuf, sizeof(aBuf), "team_join player='%d:%s' team=%d", ClientID, Server()->ClientName(ClientID), pPlayer->GetTeam());
		Console()->Print(IConsole::OUTPUT_LEVEL_DEBUG, "game", aBuf);
	}

	m_VoteUpdate = true;
}

void CGameContext::OnClientDrop(int ClientID, const char *pReason)
{
	if(!ValidClientID(ClientID) || !m_apPlayers[ClientID] || m_apPlayers[ClientID]->m_Leaving)
		return;

	CPlayer *pPlayer = m_apPlayers[ClientID];
	// Set before the calls below, so that a second drop of the same client raised from within them
	// returns at the guard instead of deleting the player twice.
	pPlayer->m_Leaving = true;
	AbortVoteKickOnDisconnect(ClientID);
	pPlayer->OnDisconnect(pReason);
	// The slot is emptied before the delete, so nothing that runs during destruction can reach the
	// dying player through the array.
	m_apPlayers[ClientID] = nullptr;
	delete pPlayer;

	m_VoteUpdate = true;

	for(CPlayer *pPlayer : m_apPlayers)
	{
		// Player slots are reused, so a spectator left on this id would end up following whoever
		// connects next.
		if(pPlayer && pPlayer->m_SpectatorID == ClientID)
			pPlayer->m_SpectatorID = -1;
	}
}

void CGameContext::OnClientDirectInput(int ClientID, void *pInput)
{
	// Input that arrives while the world is paused is discarded, not stored for later.
	if(!ValidClientID(ClientID) || !m_apPlayers[ClientID] || !pInput || m_World.m_Paused)
		return;
	CNetObj_PlayerInput Input = SanitizedInput(pInput);
	m_apPlayers[ClientID]->OnDirectInput(&Input);
}

void CGameContext::OnClientPredictedInput(int ClientID, void *pInput)
{
	if(!ValidClientID(ClientID) || !m_apPlayers[ClientID] || !pInput || m_World.m_Paused)
		return;
	CNetObj_PlayerInput Input = SanitizedInput(pInput);
	m_apPlayers[ClientID]->OnPredictedInput(&Input);
}

bool CGameContext::IsClientReady(int ClientID)
{
	return ValidClientID(ClientID) && m_apPlayers[ClientID] && m_apPlayers[ClientID]->m_IsReady;
}

bool CGameContext::IsClientPlayer(int ClientID)
{
	// An invalid id or an empty slot also counts as a player; the answer is false only for a known
	// spectator.
	return !ValidClientID(ClientID) || !m_apPlayers[ClientID] || m_apPlayers[ClientID]->GetTeam() != CPlayer::TEAM_SPECTATORS;
}

const char *CGameContext::GameType()
{
	return m_pController && m_pController->m_pGameType ? m_pController->m_pGameType : "";
}

const char *CGameContext::Version()
{
	return GAME_VERSION;
}

const char *CGameContext::NetVersion()
{
	return GAME_NETVERSION;
}

void CGameContext::OnSetAuthed(int ClientID, int Level)
{
	if(!ValidClientID(ClientID))
		return;
	if(m_apPlayers[ClientID])
		m_apPlayers[ClientID]->m_Authed = Level < 0 ? 0 : (Level > 2 ? 2 : Level);

	if(!m_VoteCloseTime || Level <= 0)
		return;
	// A kick vote against the client, in either form: the ban of its address (which would also
	// hit it from another connection of that address) or the kick of its id. The forms come from
	// the builder of the vote call, so that they match it exactly.
	for(bool Ban : {true, false})
	{
		char aCmd[VOTE_CMD_LENGTH];
		if(KickVoteCommand(ClientID, Ban, aCmd, sizeof(aCmd)) && str_comp_nocase(m_aVoteCommand, aCmd) == 0)
		{
			// Only marks the result; the vote itself is closed by the vote step of a later tick.
			m_VoteEnforce = VOTE_ENFORCE_NO;
			Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "CGameContext", "Aborted vote by admin login.");
			return;
		}
	}
}

bool CGameContext::PlayerCollision()
{
	// The stored integer is the value times 100, so a small setting such as 0.5 (stored as 50)
	// still counts as on.
	return m_Tuning.m_PlayerCollision.Stored() != 0;
}

bool CGameContext::PlayerHooking()
{
	return m_Tuning.m_PlayerHooking.Stored() != 0;
}

IGameServer *CreateGameServer()
{
	return new CGameContext;
}
