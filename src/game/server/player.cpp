/*
 * Keeps one record per connected client in a pool indexed by client id and drives that client's
 * character through spawning, death, pause and team changes. Input handlers and Respawn do not
 * create a character themselves: they set m_Spawning, and Tick calls TryRespawn once m_RespawnTick
 * has come. A dead character stays in m_pCharacter until Tick or KillCharacter deletes it, so
 * GetCharacter can return null while the pointer is still set. Tick measures latency, PostTick
 * copies the results into per-viewer tables, and Snap sends them. A pause goes through
 * m_PauseInfo, filled by SaveCharacter and written back by LoadCharacter.
 */
#include "player.h"

#include <engine/clock.h>
#include <engine/shared/config.h>

#include "entities/character.h"
#include "gamecontext.h"
#include "gamecontroller.h"
#include "score.h"
#include "teams.h"

#include <algorithm>

namespace
{
// The assertion tag of the player pool.
const char *const PLAYER_POOL_FILE = "src/game/server/player";
const int PLAYER_POOL_LINE = 15;

// A dead player spawns by itself this many seconds after its death.
const int AUTO_RESPAWN_SECONDS = 3;
// The running latency minimum restarts here at every second boundary.
const int LATENCY_MIN_START = 1000;
} // namespace

// The size can be given only here, because CPlayer is still incomplete where the header declares
// the array. Players are constructed directly in these bytes, so the array needs the alignment of
// CPlayer.
alignas(CPlayer) unsigned char CPlayer::ms_PoolDataCPlayer[MAX_CLIENTS * sizeof(CPlayer)];
int CPlayer::ms_PoolUsedCPlayer[MAX_CLIENTS];

void *CPlayer::operator new(size_t Size, int ClientID)
{
	dbg_assert_imp(PLAYER_POOL_FILE, PLAYER_POOL_LINE, Size == sizeof(CPlayer), "size error");
	dbg_assert_imp(PLAYER_POOL_FILE, PLAYER_POOL_LINE, ClientID >= 0 && ClientID < MAX_CLIENTS && !ms_PoolUsedCPlayer[ClientID], "already used");
	ms_PoolUsedCPlayer[ClientID] = 1;
	void *pSlot = &ms_PoolDataCPlayer[ClientID * sizeof(CPlayer)];
	// The constructor does not assign every field; m_Score, m_Spawning and m_Latency, for example,
	// are not set there. The slot is therefore cleared before the constructor runs.
	mem_zero(pSlot, sizeof(CPlayer));
	return pSlot;
}

void CPlayer::operator delete(void *pPtr)
{
	// A null pointer belongs to no slot and must not reach the offset arithmetic below.
	if(!pPtr)
		return;
	// The slot is found from the address alone: a pointer 3 * sizeof(CPlayer) bytes into the pool
	// gives ID 3. The offset is unsigned, so an address before the pool becomes a huge value and
	// fails the same upper bound check as one behind it. That check stands first in the condition,
	// so the used flag is not read with an ID out of range.
	const size_t Offset = (unsigned char *)pPtr - ms_PoolDataCPlayer;
	const int ID = (int)(Offset / sizeof(CPlayer));
	dbg_assert_imp(PLAYER_POOL_FILE, PLAYER_POOL_LINE, Offset < sizeof(ms_PoolUsedCPlayer) / sizeof(int) * sizeof(CPlayer) && ms_PoolUsedCPlayer[ID], "not used");
	ms_PoolUsedCPlayer[ID] = 0;
	mem_zero(pPtr, sizeof(CPlayer));
}

void CPlayer::operator delete(void *pPtr, int ClientID)
{
	(void)ClientID;
	operator delete(pPtr);
}

CPlayer::CPlayer(CGameContext *pGameServer, int ClientID, int Team)
{
	// Must stay first: Server() and GameServer() both go through this pointer, and the next lines
	// already call them.
	m_pGameServer = pGameServer;
	m_ClientID = ClientID;
	m_RespawnTick = Server()->Tick();
	// Starts the automatic spawn delay for a new player too. With 50 ticks per second, a player
	// created at tick 1000 gets m_Spawning from Tick at tick 1150, or earlier by pressing fire.
	m_DieTick = Server()->Tick();
	m_pCharacter = nullptr;
	m_Team = GameServer()->m_pController->ClampTeam(Team);
	m_SpectatorID = -1;
	m_LastActionTick = Server()->Tick();
	m_LastPlaytime = CClock::Now();
	m_LastTarget_x = 0;
	m_LastTarget_y = 0;
	m_Sent1stAfkWarning = 0;
	m_Sent2ndAfkWarning = 0;
	m_ChatScore = 0;
	m_ResumeRequested = false;
	m_IsUsingVortrunClient = false;
	m_ShowOthers = false;
	m_LastPauseTick = 0;
	m_LastSetTeamRace = 0;

	// The score store keeps its data by client id, so the times of the id's previous holder have
	// to be cleared. There may be no store at all.
	if(GameServer()->Score())
		GameServer()->Score()->PlayerData(ClientID)->Reset();
}

CPlayer::~CPlayer()
{
	delete m_pCharacter;
	m_pCharacter = nullptr;
}

IServer *CPlayer::Server() const
{
	return m_pGameServer->Server();
}

CCharacter *CPlayer::GetCharacter()
{
	// A character that has died but is not yet deleted counts as none here. Code that needs to
	// know whether the pointer is occupied has to look at m_pCharacter itself.
	if(m_pCharacter && m_pCharacter->IsAlive())
		return m_pCharacter;
	return nullptr;
}

void CPlayer::Tick()
{
	if(!Server()->ClientIngame(m_ClientID))
		return;

	if(m_ChatScore > 0)
		m_ChatScore--;

	Server()->SetClientScore(m_ClientID, m_Score);

	IServer::CClientInfo Info;
	if(Server()->GetClientInfo(m_ClientID, &Info))
		m_Latency.m_AccumMin = std::min(m_Latency.m_AccumMin, Info.m_Latency);

	// Publishes the minimum once per second and starts a new one. Samples of 48, 35 and 60 within
	// a second give 35. Since the running value restarts at LATENCY_MIN_START, a client slower
	// than that is shown with 1000.
	if(Server()->Tick() % Server()->TickSpeed() == 0)
	{
		m_Latency.m_Min = m_Latency.m_AccumMin;
		m_Latency.m_AccumMin = LATENCY_MIN_START;
	}

	if(m_pCharacter)
	{
		// While the character lives, the view follows it; after death m_ViewPos keeps the last
		// position. The tick that deletes a dead character also returns, so a new one appears on a
		// later tick at the earliest.
		if(m_pCharacter->IsAlive())
			m_ViewPos = m_pCharacter->m_Pos;
		else
		{
			delete m_pCharacter;
			m_pCharacter = nullptr;
		}
		return;
	}

	// The team is not checked here, so the flag gets set for spectators as well; whether the team
	// may spawn is left to CanSpawn in TryRespawn.
	if(m_DieTick + Server()->TickSpeed() * AUTO_RESPAWN_SECONDS <= Server()->Tick())
		m_Spawning = true;
	if(m_Spawning && m_RespawnTick <= Server()->Tick())
		TryRespawn();
}

void CPlayer::PostTick()
{
	// the scoreboard is open: refresh the latencies it shows
	if(m_PlayerFlags & PLAYERFLAG_SCOREBOARD)
	{
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			CPlayer *pOther = GameServer()->m_apPlayers[i];
			// Entries of spectators are not refreshed and keep their last value.
			if(pOther && pOther->GetTeam() != TEAM_SPECTATORS)
				m_aActLatency[i] = pOther->m_Latency.m_Min;
		}
	}

	// Copies the followed player's view as it stands now. Tick sets that view from the live
	// character, so the copy is up to date only if the followed player's Tick has already run.
	if(m_Team == TEAM_SPECTATORS && m_SpectatorID >= 0 && m_SpectatorID < MAX_CLIENTS && GameServer()->m_apPlayers[m_SpectatorID])
		m_ViewPos = GameServer()->m_apPlayers[m_SpectatorID]->m_ViewPos;
}

void CPlayer::SnapText(CSnapText *pCache, int *pInts, int Num, const char *pText)
{
	// only the first Num * 4 - 1 characters go into the ints
	const int MaxChars = Num * 4 - 1;
	// Finds the first position where the new text and the cached one differ, or where either ends.
	// For "abc" against a cached "abcd" it stops at 3, where one text ends and the other does not,
	// so the ints are rebuilt.
	int i = 0;
	while(i < MaxChars && pText[i] && pText[i] == pCache->m_aText[i])
		i++;
	// m_Valid is needed because an empty text would match a fresh cache whose ints were never
	// filled. Reaching MaxChars also counts as equal, since later characters are not sent: with
	// Num 4 that is 15 characters. The cache holds six ints, so Num must not exceed 6.
	const bool Same = pCache->m_Valid && (i == MaxChars || (pText[i] == 0 && pCache->m_aText[i] == 0));
	if(!Same)
	{
		StrToInts(pCache->m_aInts, Num, pText);
		str_copy(pCache->m_aText, pText, MaxChars + 1);
		pCache->m_Valid = true;
	}
	mem_copy(pInts, pCache->m_aInts, Num * sizeof(int));
}

void CPlayer::Snap(int SnappingClient)
{
	if(!Server()->ClientIngame(m_ClientID))
		return;

	CNetObj_ClientInfo *pClientInfo = (CNetObj_ClientInfo *)Server()->SnapNewItem(NETOBJTYPE_CLIENTINFO, m_ClientID, sizeof(CNetObj_ClientInfo));
	if(!pClientInfo)
		return;
	SnapText(&m_SnapName, pClientInfo->m_aName, 4, Server()->ClientName(m_ClientID));
	SnapText(&m_SnapClan, pClientInfo->m_aClan, 3, Server()->ClientClan(m_ClientID));
	pClientInfo->m_Country = Server()->ClientCountry(m_ClientID);
	SnapText(&m_SnapSkin, pClientInfo->m_aSkin, 6, m_aSkinName);
	pClientInfo->m_UseCustomColor = m_UseCustomColor;
	pClientInfo->m_ColorBody = m_ColorBody;
	pClientInfo->m_ColorFeet = m_ColorFeet;

	CNetObj_PlayerInfo *pPlayerInfo = (CNetObj_PlayerInfo *)Server()->SnapNewItem(NETOBJTYPE_PLAYERINFO, m_ClientID, sizeof(CNetObj_PlayerInfo));
	if(!pPlayerInfo)
		return;
	pPlayerInfo->m_Local = SnappingClient == m_ClientID ? 1 : 0;
	pPlayerInfo->m_ClientID = m_ClientID;
	pPlayerInfo->m_Team = m_Team;
	// With -1 there is no viewing player whose table could be read, so the measured minimum is
	// sent. A client gets the value from its own table, which PostTick refreshes only while its
	// scoreboard is open.
	if(SnappingClient == -1)
		pPlayerInfo->m_Latency = m_Latency.m_Min;
	else if(SnappingClient >= 0 && SnappingClient < MAX_CLIENTS && GameServer()->m_apPlayers[SnappingClient])
		pPlayerInfo->m_Latency = GameServer()->m_apPlayers[SnappingClient]->m_aActLatency[m_ClientID];
	else
		pPlayerInfo->m_Latency = 0;
	// With hidden scores each client still sees its own; other viewers, -1 included, get 0.
	pPlayerInfo->m_Score = (g_Config.m_SvHideScore && SnappingClient != m_ClientID) ? 0 : m_Score;

	if(SnappingClient == m_ClientID && m_Team == TEAM_SPECTATORS)
	{
		CNetObj_SpectatorInfo *pSpectatorInfo = (CNetObj_SpectatorInfo *)Server()->SnapNewItem(NETOBJTYPE_SPECTATORINFO, m_ClientID, sizeof(CNetObj_SpectatorInfo));
		if(!pSpectatorInfo)
			return;
		pSpectatorInfo->m_SpectatorID = m_SpectatorID;
		pSpectatorInfo->m_X = (int)m_ViewPos.x;
		pSpectatorInfo->m_Y = (int)m_ViewPos.y;
	}
}

void CPlayer::OnDisconnect(const char *pReason)
{
	// The kill and the team reset at the end happen for every leaving client; only the messages
	// depend on it being in the game.
	KillCharacter(WEAPON_GAME);

	if(Server()->ClientIngame(m_ClientID))
	{
		char aBuf[512];
		if(pReason && *pReason)
			str_format(aBuf, sizeof(aBuf), "'%s' has left the game (%s)", Server()->ClientName(m_ClientID), pReason);
		else
			str_format(aBuf, sizeof(aBuf), "'%s' has left the game", Server()->ClientName(m_ClientID));
		GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, aBuf);

		str_format(aBuf, sizeof(aBuf), "leave player='%d:%s'", m_ClientID, Server()->ClientName(m_ClientID));
		GameServer()->Console()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "game", aBuf);
	}

	// Race teams are stored by client id, so the id is put back into the default team before
	// someone else gets it.
	GameServer()->Teams()->m_Core.Team(m_ClientID, TEAM_FLOCK);
}

void CPlayer::OnPredictedInput(CNetObj_PlayerInput *pNewInput)
{
	if(m_pCharacter)
		m_pCharacter->OnPredictedInput(pNewInput);
}

void CPlayer::OnDirectInput(CNetObj_PlayerInput *pNewInput)
{
	m_PlayerFlags = pNewInput->m_PlayerFlags;

	if(m_pCharacter)
		m_pCharacter->OnDirectInput(pNewInput);

	// Uses GetCharacter and not m_pCharacter, so fire is already accepted while a dead character
	// waits for deletion. An odd m_Fire, such as 5, requests the spawn; an even one, such as 6,
	// does not. For a spectator in free view the target is taken as the view position itself.
	if(!GetCharacter())
	{
		if(m_Team != TEAM_SPECTATORS && (pNewInput->m_Fire & 1))
			m_Spawning = true;
		else if(m_Team == TEAM_SPECTATORS && m_SpectatorID == -1)
			m_ViewPos = vec2((float)pNewInput->m_TargetX, (float)pNewInput->m_TargetY);
	}

	// anything the client does counts as activity; an unchanged aim does not
	if(pNewInput->m_Direction || m_LatestActivityTargetX != pNewInput->m_TargetX || m_LatestActivityTargetY != pNewInput->m_TargetY ||
		pNewInput->m_Jump || (pNewInput->m_Fire & 1) || pNewInput->m_Hook)
	{
		m_LatestActivityTargetX = pNewInput->m_TargetX;
		m_LatestActivityTargetY = pNewInput->m_TargetY;
		m_LastActionTick = Server()->Tick();
	}
}

// Deletes at once instead of leaving it to Tick, so a pointer obtained from GetCharacter earlier
// must not be used after this call.
void CPlayer::KillCharacter(int Weapon)
{
	if(!m_pCharacter)
		return;
	// a character that already died this tick is only waiting to be deleted
	if(m_pCharacter->IsAlive())
		m_pCharacter->Die(m_ClientID, Weapon);
	delete m_pCharacter;
	m_pCharacter = nullptr;
}

void CPlayer::Respawn()
{
	if(m_Team != TEAM_SPECTATORS)
		m_Spawning = true;
}

void CPlayer::SetTeam(int Team, bool KeepPause)
{
	// Clamped before the comparison, so a value that clamps to the current team changes nothing:
	// no message, no kill, and a pause stays as it is.
	Team = GameServer()->m_pController->ClampTeam(Team);
	if(m_Team == Team)
		return;

	// Any move but the pause's own ends the pause: the saved run must not come back later
	// through the spectators, nor the paused flag stay on a player in the game.
	if(!KeepPause)
		ClearPause();

	char aBuf[512];
	str_format(aBuf, sizeof(aBuf), "'%s' joined the %s", Server()->ClientName(m_ClientID), GameServer()->m_pController->GetTeamName(Team));
	GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, aBuf);

	// Comes before m_Team changes, so the character dies while its player is still in the old
	// team.
	KillCharacter(WEAPON_GAME);

	m_Team = Team;
	m_LastActionTick = Server()->Tick();
	// Holds the next spawn back for half a second: at 50 ticks per second, a change at tick 1000
	// allows it from tick 1025.
	m_RespawnTick = Server()->Tick() + Server()->TickSpeed() / 2;

	if(Team == TEAM_SPECTATORS)
	{
		// whoever followed this player falls back to free view
		for(CPlayer *pPlayer : GameServer()->m_apPlayers)
		{
			if(pPlayer && pPlayer->m_SpectatorID == m_ClientID)
				pPlayer->m_SpectatorID = -1;
		}
	}
}

void CPlayer::TryRespawn()
{
	if(m_ResumeRequested)
	{
		// a paused player comes back where it paused; the controller is not asked
		const vec2 Pos = m_PauseInfo.m_Core.m_Pos;
		m_pCharacter = new(m_ClientID) CCharacter(&GameServer()->m_World);
		// Spawn has to come before LoadCharacter, which does nothing without a living character
		// and then overwrites the fresh state with the saved one.
		m_pCharacter->Spawn(this, Pos);
		const int RaceTeam = (m_PauseInfo.m_Team >= 1 && m_PauseInfo.m_Team < TEAM_SUPER) ? m_PauseInfo.m_Team : TEAM_FLOCK;
		GameServer()->CreatePlayerSpawn(Pos, GameServer()->Teams()->TeamMask(RaceTeam, -1));
		LoadCharacter();
		return;
	}

	vec2 SpawnPos;
	// On a refusal m_Spawning stays set, so Tick asks again on the next tick.
	if(!GameServer()->m_pController->CanSpawn(m_Team, &SpawnPos))
		return;

	m_Spawning = false;
	m_pCharacter = new(m_ClientID) CCharacter(&GameServer()->m_World);
	m_pCharacter->Spawn(this, SpawnPos);
	GameServer()->CreatePlayerSpawn(SpawnPos);
}

void CPlayer::ClearPause()
{
	m_IsPaused = false;
	m_ResumeRequested = false;
	m_PauseInfo = CPauseData();
}

// Has to run while the character is alive, thus before the SetTeam call that kills it. Without a
// living character m_PauseInfo keeps its previous content.
void CPlayer::SaveCharacter()
{
	CCharacter *pChr = GetCharacter();
	if(!pChr)
		return;

	m_PauseInfo.m_Core = pChr->m_Core;
	m_PauseInfo.m_StartTime = pChr->m_StartTime;
	m_PauseInfo.m_RaceState = pChr->m_RaceState;
	for(int i = WEAPON_HAMMER; i <= WEAPON_RIFLE; i++)
		m_PauseInfo.m_aHasWeapon[i] = pChr->m_aWeapons[i].m_Got;
	m_PauseInfo.m_FreezeTime = pChr->m_FreezeTime;
	m_PauseInfo.m_Armor = pChr->m_Armor;
	m_PauseInfo.m_LastMove = pChr->m_LastMove;
	m_PauseInfo.m_PrevPos = pChr->m_PrevPos;
	m_PauseInfo.m_ActiveWeapon = pChr->m_ActiveWeapon;
	m_PauseInfo.m_LastWeapon = pChr->m_LastWeapon;
	m_PauseInfo.m_Super = pChr->m_Super;
	m_PauseInfo.m_DeepFreeze = pChr->m_DeepFreeze;
	m_PauseInfo.m_EndlessHook = pChr->m_EndlessHook;
	m_PauseInfo.m_Team = GameServer()->Teams()->m_Core.Team(m_ClientID);
	// LoadCharacter needs this tick to work out how long the pause lasted.
	m_PauseInfo.m_SavedTick = Server()->Tick();
}

void CPlayer::LoadCharacter()
{
	CCharacter *pChr = GetCharacter();
	if(!pChr)
		return;

	const int Now = Server()->Tick();
	pChr->m_Core = m_PauseInfo.m_Core;
	// With the setting on, the start moves forward by the length of the pause. Start 1000, saved
	// at 1600 and resumed at 5000 gives 4400, so 600 ticks have run, as when the pause began. With
	// it off the start stays 1000 and the pause counts towards the race time.
	if(g_Config.m_SvPauseTime)
		pChr->m_StartTime = Now + m_PauseInfo.m_StartTime - m_PauseInfo.m_SavedTick;
	else
		pChr->m_StartTime = m_PauseInfo.m_StartTime;
	pChr->m_RaceState = m_PauseInfo.m_RaceState;
	pChr->m_LastBroadcast = Now;
	for(int i = WEAPON_HAMMER; i < NUM_WEAPONS; i++)
	{
		if(m_PauseInfo.m_aHasWeapon[i])
			pChr->GiveWeapon(i, m_PauseInfo.m_FreezeTime ? 0 : -1);
	}
	pChr->m_FreezeTime = m_PauseInfo.m_FreezeTime;
	pChr->m_LastAction = Now;
	pChr->m_Armor = m_PauseInfo.m_Armor;
	pChr->m_LastMove = m_PauseInfo.m_LastMove;
	pChr->m_PrevPos = m_PauseInfo.m_PrevPos;
	// Set after the loop above, so the saved selection holds whatever GiveWeapon did.
	pChr->m_ActiveWeapon = m_PauseInfo.m_ActiveWeapon;
	pChr->m_LastWeapon = m_PauseInfo.m_LastWeapon;
	pChr->m_Super = m_PauseInfo.m_Super;
	pChr->m_DeepFreeze = m_PauseInfo.m_DeepFreeze;
	pChr->m_EndlessHook = m_PauseInfo.m_EndlessHook;
	GameServer()->Teams()->m_Core.Team(m_ClientID, m_PauseInfo.m_Team);

	// Cleared only after everything is restored; the early return above leaves both flags set.
	m_ResumeRequested = false;
	m_IsPaused = false;
}

void CPlayer::AfkTimer(int TargetX, int TargetY)
{
	if(m_Authed || !g_Config.m_SvMaxAfkTime)
		return;

	if(m_LastTarget_x != TargetX || m_LastTarget_y != TargetY)
	{
		m_LastTarget_x = TargetX;
		m_LastTarget_y = TargetY;
		m_LastPlaytime = CClock::Now();
		m_Sent1stAfkWarning = 0;
		m_Sent2ndAfkWarning = 0;
		return;
	}

	const int Max = g_Config.m_SvMaxAfkTime;
	const int64_t Idle = CClock::Now() - m_LastPlaytime;
	const int FirstWarning = (int)(Max * 0.5);
	const int SecondWarning = (int)(Max * 0.9);
	if(!m_Sent1stAfkWarning && Idle > time_freq() * FirstWarning)
	{
		str_format(m_pAfkMsg, sizeof(m_pAfkMsg), "You have been afk for %d seconds now. Please note that you get kicked after not playing for %d seconds.", FirstWarning, Max);
		GameServer()->SendChatTarget(m_ClientID, m_pAfkMsg);
		m_Sent1stAfkWarning = 1;
	}
	else if(!m_Sent2ndAfkWarning && Idle > time_freq() * SecondWarning)
	{
		str_format(m_pAfkMsg, sizeof(m_pAfkMsg), "You have been afk for %d seconds now. Please note that you get kicked after not playing for %d seconds.", SecondWarning, Max);
		GameServer()->SendChatTarget(m_ClientID, m_pAfkMsg);
		m_Sent2ndAfkWarning = 1;
	}
	else if(Idle > time_freq() * Max)
	{
		Server()->Kick(m_ClientID, "Away from keyboard");
	}
}
