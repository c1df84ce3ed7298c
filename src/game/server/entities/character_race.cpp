#include "character.h"

#include <engine/shared/config.h>
#include <game/collision.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/score.h>

#include <vector>

// Teleporter exits are picked like rand() % count, from a generator of the same form as the
// C library's own example one, so that a test can seed it and know where a character lands.
static unsigned gs_TeleporterRandomState = 1;

void CCharacter::SeedTeleporterRandom(unsigned Seed)
{
	gs_TeleporterRandomState = Seed;
}

static int TeleporterRandom()
{
	gs_TeleporterRandomState = gs_TeleporterRandomState * 1103515245u + 12345u;
	return (int)((gs_TeleporterRandomState / 65536u) % 32768u);
}

void CCharacter::VortrunPostCoreTick()
{
	const int Tick = Server()->Tick();

	if(m_DefEmoteReset >= 0 && m_DefEmoteReset <= Tick)
	{
		m_DefEmoteReset = -1;
		m_DefEmote = EMOTE_NORMAL;
		m_EmoteType = EMOTE_NORMAL;
		m_EmoteStop = -1;
	}

	if(g_Config.m_SvEndlessDrag || m_EndlessHook || (m_Super && g_Config.m_SvEndlessSuperHook))
		m_Core.m_HookTick = 0;

	if(m_DeepFreeze && !m_Super)
		Freeze();

	// Super characters jump in the air without limit.
	if(m_Super && m_Core.m_Jumped > JUMPED_HELD)
		m_Core.m_Jumped = JUMPED_HELD;

	const int CurrentIndex = Collision()->GetMapIndex(m_Pos);
	HandleSkippableTiles(CurrentIndex);
	// A death ends the tile step: the client is in race team 0 now, and what followed would
	// act for that team.
	if(!m_Alive)
		return;

	// Every race tile on the way from the last position counts, so a fast character cannot
	// skip a tile within one tick.
	int LastIndex = -1;
	int NumHandled = HandleTilesOnWay(m_PrevPos, m_Pos, &LastIndex);

	// A dash step of this tick took the body on from there (in one move, not in the deferred
	// tick): its way counts as a run's does, seen from where it ended, unless a tile of the
	// way so far sent the body elsewhere.
	int EndIndex = CurrentIndex;
	if(m_Alive && m_Ninja.m_Stepped && m_Core.m_Pos == m_Ninja.m_StepTo)
	{
		m_Pos = m_Core.m_Pos;
		if(!m_Super && DiesAt(m_Pos))
		{
			Die(CID(), WEAPON_WORLD);
			return;
		}
		NumHandled += HandleTilesOnWay(m_Ninja.m_StepFrom, m_Pos, &LastIndex);
		EndIndex = Collision()->GetMapIndex(m_Pos);
	}
	if(NumHandled == 0 && m_Alive)
		HandleTiles(EndIndex);
	if(!m_Alive)
		return;

	HandleBroadcast();
}

int CCharacter::HandleTilesOnWay(vec2 From, vec2 To, int *pLastIndex)
{
	int aIndices[MAX_TILES_PER_TICK];
	const int *pIndices = aIndices;
	std::vector<int> vLongWay;
	const int NumIndices = Collision()->GetMapIndices(From, To, aIndices, MAX_TILES_PER_TICK);
	if(NumIndices > MAX_TILES_PER_TICK)
	{
		// a long way (a teleporter, a great speed): the list does not fit on the stack, and
		// its length is known now
		vLongWay.resize(NumIndices);
		Collision()->GetMapIndices(From, To, vLongWay.data(), NumIndices);
		pIndices = vLongWay.data();
	}

	int NumHandled = 0;
	for(int i = 0; i < NumIndices && m_Alive; i++)
	{
		if(i == 0 && pIndices[i] == *pLastIndex)
			continue;
		HandleTiles(pIndices[i]);
		*pLastIndex = pIndices[i];
		NumHandled++;
	}
	return NumHandled;
}

void CCharacter::PassCheckpoint(int Checkpoint)
{
	if(Checkpoint < 0 || m_RaceState != RACE_STARTED || Checkpoint <= m_CpActive)
		return;

	m_CpActive = Checkpoint;
	m_CpCurrent[Checkpoint] = m_Time;
	m_CpTick = Server()->Tick() + Server()->TickSpeed() * CHECKPOINT_SHOW_SECONDS;

	if(m_pPlayer->m_IsUsingVortrunClient)
	{
		const CClientScoreData *pData = ScoreData();
		CNetMsg_Sv_VortrunTime Msg;
		Msg.m_Time = (int)m_Time;
		Msg.m_Check = 0;
		if(pData->m_BestTime != 0 && pData->m_aBestCpTime[Checkpoint] != 0)
			Msg.m_Check = (int)((m_Time - pData->m_aBestCpTime[Checkpoint]) * 100);
		Msg.m_Finish = 0;
		Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, CID());
	}
}

// Releases the own hook the way a teleporter does.
static void TeleporterReleaseHook(CCharacterCore *pCore)
{
	pCore->m_TriggeredEvents |= COREEVENT_HOOK_RETRACT;
	pCore->m_HookedPlayer = -1;
	pCore->m_HookState = HOOK_RETRACTED;
}

void CCharacter::FillTileCache(CTileCache *pCache, int Index, vec2 Pos)
{
	CCollision *pCol = Collision();
	const int RaceTeam = Team();

	// The centre and the four side probes.
	int aPointIndex[CTileCache::NUM_POINTS];
	aPointIndex[CTileCache::POINT_CENTER] = Index;
	aPointIndex[CTileCache::POINT_RIGHT] = pCol->GetPureMapIndex(Pos.x + m_ProximityRadius / 2 + 4, Pos.y);
	aPointIndex[CTileCache::POINT_LEFT] = pCol->GetPureMapIndex(Pos.x - m_ProximityRadius / 2 - 4, Pos.y);
	aPointIndex[CTileCache::POINT_BOTTOM] = pCol->GetPureMapIndex(Pos.x, Pos.y + m_ProximityRadius / 2 + 4);
	aPointIndex[CTileCache::POINT_TOP] = pCol->GetPureMapIndex(Pos.x, Pos.y - m_ProximityRadius / 2 - 4);
	for(int p = 0; p < CTileCache::NUM_POINTS; p++)
	{
		const int PointIndex = aPointIndex[p];
		CTileCache::CCell *pCells = pCache->m_aaCells[p];
		pCache->m_aMapIndex[p] = PointIndex;
		if(PointIndex < 0)
		{
			for(int l = 0; l < CTileCache::NUM_LAYERS; l++)
				pCells[l].m_Index = pCells[l].m_Flags = 0;
			continue;
		}
		pCells[CTileCache::LAYER_GAME].m_Index = pCol->GetTileIndex(PointIndex);
		pCells[CTileCache::LAYER_GAME].m_Flags = pCol->GetTileFlags(PointIndex);
		pCells[CTileCache::LAYER_FRONT].m_Index = pCol->GetFTileIndex(PointIndex);
		pCells[CTileCache::LAYER_FRONT].m_Flags = pCol->GetFTileFlags(PointIndex);
		// A door blocks only while its switch is on for this race team; the super team
		// passes every door.
		if(pCol->m_pSwitchers && RaceTeam != TEAM_SUPER && pCol->SwitchStatus(pCol->GetDTileNumber(PointIndex), RaceTeam))
		{
			pCells[CTileCache::LAYER_DOOR].m_Index = pCol->GetDTileIndex(PointIndex);
			pCells[CTileCache::LAYER_DOOR].m_Flags = pCol->GetDTileFlags(PointIndex);
		}
		else
			pCells[CTileCache::LAYER_DOOR].m_Index = pCells[CTileCache::LAYER_DOOR].m_Flags = 0;
	}
}

// The start and finish lines count for the centre and for the four corners of the body, in the
// game or the front layer.
void CCharacter::FillRaceLineProbe(CRaceLineProbe *pProbe)
{
	const CCollision *pCol = Collision();
	const float Corner = m_ProximityRadius / 3.f;
	pProbe->m_aCornerIndex[0] = pCol->GetPureMapIndex(m_Pos.x + Corner, m_Pos.y - Corner);
	pProbe->m_aCornerIndex[1] = pCol->GetPureMapIndex(m_Pos.x + Corner, m_Pos.y + Corner);
	pProbe->m_aCornerIndex[2] = pCol->GetPureMapIndex(m_Pos.x - Corner, m_Pos.y - Corner);
	pProbe->m_aCornerIndex[3] = pCol->GetPureMapIndex(m_Pos.x - Corner, m_Pos.y + Corner);
}

bool CCharacter::TouchesRaceLine(const CRaceLineProbe &Probe, int Tile)
{
	if(CentreHolds(Tile))
		return true;
	const CCollision *pCol = Collision();
	for(int CornerIndex : Probe.m_aCornerIndex)
	{
		if(pCol->GetTileIndex(CornerIndex) == Tile || pCol->GetFTileIndex(CornerIndex) == Tile)
			return true;
	}
	return false;
}

bool CCharacter::CentreHolds(int Tile) const
{
	return CentreTile(CTileCache::LAYER_GAME) == Tile || CentreTile(CTileCache::LAYER_FRONT) == Tile;
}

void CCharacter::HandleTiles(int Index)
{
	FillTileCache(&m_TileCache, Index, m_Pos);
	CRaceLineProbe Lines;
	FillRaceLineProbe(&Lines);

	if(Index >= 0)
		HandleCheckpointTiles(Index);
	HandleStartLine(Lines);
	HandleFinishLine(Lines);
	// The lines count for a corner wherever the centre is; what follows acts on the centre's
	// tile only.
	if(Index < 0)
		return;
	HandleFreezeTiles();
	HandleStopperTiles();
	HandleSwitchTile(Index);
	HandleTeleporterTiles(Index);
}

void CCharacter::HandleCheckpointTiles(int Index)
{
	PassCheckpoint(Collision()->IsCheckpoint(Index));
	PassCheckpoint(Collision()->IsFCheckpoint(Index));
}

// A solo racer restarts, a racer in a race team does not, a spoiled run never starts.
void CCharacter::HandleStartLine(const CRaceLineProbe &Lines)
{
	const int ID = CID();
	const int RaceTeam = Team();
	const int Tick = Server()->Tick();
	const int TickSpeed = Server()->TickSpeed();
	if(!TouchesRaceLine(Lines, TILE_BEGIN) || !(m_RaceState == RACE_NONE || m_RaceState == RACE_FINISHED || (m_RaceState == RACE_STARTED && RaceTeam == TEAM_FLOCK)))
		return;

	if(g_Config.m_SvResetPickups)
	{
		for(int w = WEAPON_SHOTGUN; w <= WEAPON_NINJA; w++)
			m_aWeapons[w].m_Got = false;
		if(m_ActiveWeapon >= WEAPON_SHOTGUN)
			m_ActiveWeapon = WEAPON_GUN;
	}
	if(g_Config.m_SvTeam == 2 && (RaceTeam == TEAM_FLOCK || Teams()->Count(RaceTeam) <= 1))
	{
		if(Tick - m_LastStartWarning > (int64_t)TickSpeed * START_NOTICE_SECONDS)
		{
			GameServer()->SendChatTarget(ID, "Server admin requires you to be in a team and with other zibs to start");
			m_LastStartWarning = Tick;
		}
		return;
	}

	Teams()->OnCharacterStart(ID);
	m_CpActive = CHECKPOINT_NONE;
	// the members that started with this one count every checkpoint again as well
	if(RaceTeam != TEAM_FLOCK && RaceTeam != TEAM_SUPER)
	{
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			CCharacter *pMember = GameServer()->GetPlayerChar(i);
			if(pMember && Teams()->m_Core.Team(i) == RaceTeam && pMember->m_RaceState == RACE_STARTED && pMember->m_StartTime == Tick)
				pMember->m_CpActive = CHECKPOINT_NONE;
		}
	}
}

void CCharacter::HandleFinishLine(const CRaceLineProbe &Lines)
{
	if(TouchesRaceLine(Lines, TILE_END) && m_RaceState == RACE_STARTED)
		Teams()->OnCharacterFinish(CID());
}

// Freeze and unfreeze, deep freeze and its end, the endless hook and its end (centre only).
void CCharacter::HandleFreezeTiles()
{
	// the freeze wins where both lie
	if(CentreHolds(TILE_FREEZE) && !m_Super && !m_DeepFreeze)
		Freeze();
	else if(CentreHolds(TILE_UNFREEZE) && !m_DeepFreeze)
		UnFreeze();

	if(CentreHolds(TILE_DFREEZE) && !m_Super && !m_DeepFreeze)
		m_DeepFreeze = true;
	else if(CentreHolds(TILE_DUNFREEZE) && !m_Super && m_DeepFreeze)
		m_DeepFreeze = false;

	if(CentreHolds(TILE_EHOOK_START) && !m_EndlessHook)
	{
		GameServer()->SendChatTarget(CID(), "Endless hook has been activated");
		m_EndlessHook = true;
	}
	else if(CentreHolds(TILE_EHOOK_END) && m_EndlessHook)
	{
		GameServer()->SendChatTarget(CID(), "Endless hook has been deactivated");
		m_EndlessHook = false;
	}
}

// A character that already went past the stopping tile's centre goes back to where it was at
// the end of the last tick.
void CCharacter::HandleStopperTiles()
{
	CCollision *pCol = Collision();
	if(m_Core.m_Vel.x > 0 && m_TileCache.BlocksRight())
	{
		if((int)pCol->GetPos(m_TileCache.m_aMapIndex[CTileCache::POINT_RIGHT]).x < (int)m_Core.m_Pos.x)
			m_Core.m_Pos = m_PrevPos;
		m_Core.m_Vel.x = 0;
	}
	else if(m_Core.m_Vel.x < 0 && m_TileCache.BlocksLeft())
	{
		if((int)pCol->GetPos(m_TileCache.m_aMapIndex[CTileCache::POINT_LEFT]).x > (int)m_Core.m_Pos.x)
			m_Core.m_Pos = m_PrevPos;
		m_Core.m_Vel.x = 0;
	}
	if(m_Core.m_Vel.y < 0 && m_TileCache.BlocksUp())
	{
		if((int)pCol->GetPos(m_TileCache.m_aMapIndex[CTileCache::POINT_TOP]).y > (int)m_Core.m_Pos.y)
			m_Core.m_Pos = m_PrevPos;
		m_Core.m_Vel.y = 0;
	}
	else if(m_Core.m_Vel.y > 0 && m_TileCache.BlocksDown())
	{
		if((int)pCol->GetPos(m_TileCache.m_aMapIndex[CTileCache::POINT_BOTTOM]).y < (int)m_Core.m_Pos.y)
			m_Core.m_Pos = m_PrevPos;
		m_Core.m_Vel.y = 0;
		m_Core.m_Jumped = 0; // landing on a stopper gives the jumps back
	}
}

// The switch layer. A switch number the map has no state for changes nothing; the super team
// switches nothing.
void CCharacter::HandleSwitchTile(int Index)
{
	const int RaceTeam = Team();
	if(RaceTeam == TEAM_SUPER)
		return;
	CCollision *pCol = Collision();
	const int Tick = Server()->Tick();
	const int TickSpeed = Server()->TickSpeed();
	const int Type = pCol->IsSwitch(Index);
	const int Number = pCol->GetSwitchNumber(Index);
	const int Delay = pCol->GetSwitchDelay(Index);
	CSwitchState *pState = pCol->SwitchState(Number);
	if(Type == TILE_SWITCHOPEN)
	{
		if(pState)
		{
			pState->m_aStatus[RaceTeam] = true;
			pState->m_aEndTick[RaceTeam] = 0;
			pState->m_aType[RaceTeam] = TILE_SWITCHOPEN;
		}
	}
	else if(Type == TILE_SWITCHTIMEDOPEN)
	{
		if(pState)
		{
			pState->m_aStatus[RaceTeam] = true;
			pState->m_aEndTick[RaceTeam] = Tick + Delay * TickSpeed + 1;
			pState->m_aType[RaceTeam] = TILE_SWITCHTIMEDOPEN;
		}
	}
	else if(Type == TILE_SWITCHTIMEDCLOSE)
	{
		if(pState)
		{
			pState->m_aStatus[RaceTeam] = false;
			pState->m_aEndTick[RaceTeam] = Tick + Delay * TickSpeed + 1;
			pState->m_aType[RaceTeam] = TILE_SWITCHTIMEDCLOSE;
		}
	}
	else if(Type == TILE_SWITCHCLOSE)
	{
		if(pState)
		{
			pState->m_aStatus[RaceTeam] = false;
			pState->m_aEndTick[RaceTeam] = 0;
			pState->m_aType[RaceTeam] = TILE_SWITCHCLOSE;
		}
	}
	else if(Type == TILE_SWITCH_FREEZE)
		Freeze(Delay);
	else if(Type == TILE_SWITCH_DFREEZE)
	{
		if(pCol->SwitchStatus(Number, RaceTeam))
			m_DeepFreeze = true;
	}
	else if(Type == TILE_SWITCH_DUNFREEZE)
	{
		if(pCol->SwitchStatus(Number, RaceTeam))
			m_DeepFreeze = false;
	}
}

// A teleporter sends the body to one of its exits; an evil one also stops it and lets go of
// whoever holds it. After a plain teleporter the evil one of the same tile is not looked at.
void CCharacter::HandleTeleporterTiles(int Index)
{
	CCollision *pCol = Collision();
	const int TeleNumber = pCol->IsTeleport(Index);
	if(TeleNumber)
	{
		const std::vector<vec2> &vOuts = Controller()->TeleOuts(TeleNumber);
		if(!vOuts.empty())
		{
			TeleporterReleaseHook(&m_Core);
			const vec2 Exit = vOuts[TeleporterRandom() % (int)vOuts.size()];
			m_Core.m_Pos = Exit;
			m_Core.m_HookPos = Exit;
			return;
		}
	}

	const int EvilNumber = pCol->IsEvilTeleport(Index);
	if(EvilNumber && !m_Super)
	{
		const std::vector<vec2> &vOuts = Controller()->TeleOuts(EvilNumber);
		if(!vOuts.empty())
		{
			TeleporterReleaseHook(&m_Core);
			GameServer()->m_World.ReleaseHooked(CID());
			const vec2 Exit = vOuts[TeleporterRandom() % (int)vOuts.size()];
			m_Core.m_Pos = Exit;
			m_Core.m_HookPos = Exit;
			m_Core.m_Vel = vec2(0, 0);
		}
	}
}
