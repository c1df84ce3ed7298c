/*
 * Answers what lies at a pixel or in a map cell, and moves points, boxes and rays through the
 * tiles. Init borrows the layer arrays from the map, rewrites their tile numbers in place and
 * allocates just the door cells and switch states, the two arrays that Dest frees. Pixel queries
 * become a cell index through ClampedIndex, so a place outside the map reads the nearest border
 * tile, while the queries by cell index refuse anything outside. The movement and ray functions
 * sample positions about a pixel apart and leave each decision to these queries. Before a
 * successful Init and after Dest, m_pTiles is null and the lookups give their neutral value.
 */
#include "collision.h"

#include "layers.h"

#include <base/system.h>
#include <engine/map.h>
#include <engine/shared/config.h>

#include <cmath>

// Largest pixel a float position is turned into; keeps every later sum inside an int.
static const float s_PixelLimit = 1000000000.0f;

// x + 0.5 when x > 0, else x - 0.5, truncated: how every float position becomes a pixel.
static int RoundPixel(float f)
{
	// Only a value that is not a number differs from itself. Converting one to int is undefined in
	// C++, so it becomes pixel 0.
	if(f != f)
		return 0;
	// Both limits are tested before the cast, because converting a float beyond the range of int
	// is undefined as well.
	if(f >= s_PixelLimit)
		return (int)s_PixelLimit;
	if(f <= -s_PixelLimit)
		return -(int)s_PixelLimit;
	// 31.5 becomes 32 and so lies in the next tile; -0.5 becomes -1, while -0.4 becomes 0.
	return f > 0 ? (int)(f + 0.5f) : (int)(f - 0.5f);
}

// Plain truncation towards zero, with the same limits.
static int TruncPixel(float f)
{
	if(f != f)
		return 0;
	if(f >= s_PixelLimit)
		return (int)s_PixelLimit;
	if(f <= -s_PixelLimit)
		return -(int)s_PixelLimit;
	// 31.7 gives 31 here but 32 in RoundPixel, so the two helpers can place one position in
	// neighbouring tiles. They are not interchangeable.
	return (int)f;
}

static int ClampInt(int Value, int Low, int High)
{
	return Value < Low ? Low : (Value > High ? High : Value);
}

// Tile numbers at or below TILE_REWRITE_LAST that survive loading in the game and front layers.
static bool IsKeptTile(int Index)
{
	// The switch in each rewriter runs before this test, so a number with a case of its own there
	// does not get here.
	return Index == TILE_THROUGH ||
		(Index >= TILE_FREEZE && Index <= TILE_DUNFREEZE) ||
		Index == TILE_EHOOK_START || Index == TILE_EHOOK_END ||
		(Index >= 24 && Index <= 28) ||
		(Index >= TILE_BEGIN && Index <= TILE_STOPA) ||
		Index == TILE_MOVER || Index == TILE_MOVER_FAST ||
		(Index >= TILE_OLDLASER && Index <= TILE_NOPLAYERHOOK);
}

// Turns a tile number of the map file into the value the queries compare with. Init stores the
// result over the number it came from, so this belongs to freshly loaded data: a second pass would
// take the flags for tile numbers.
static int RewriteGameTile(int Index)
{
	// Higher numbers pass unchanged, since Entity reads the same cells after loading and subtracts
	// ENTITY_OFFSET from them.
	if(Index > TILE_REWRITE_LAST)
		return Index;
	switch(Index)
	{
	case TILE_SOLID: return COLFLAG_SOLID;
	case TILE_DEATH: return COLFLAG_DEATH;
	// A tile that cannot be hooked is solid with one more bit, so code that looks for solid tiles
	// has to expect the combined value too.
	case TILE_NOHOOK: return COLFLAG_SOLID | COLFLAG_NOHOOK;
	case TILE_NOLASER: return COLFLAG_NOLASER;
	}
	return IsKeptTile(Index) ? Index : 0;
}

// Front layers hold no solid tiles.
static int RewriteFrontTile(int Index)
{
	if(Index > TILE_REWRITE_LAST)
		return Index;
	switch(Index)
	{
	case TILE_DEATH: return COLFLAG_DEATH;
	case TILE_NOLASER: return COLFLAG_NOLASER;
	}
	return IsKeptTile(Index) ? Index : 0;
}

static int RewriteSwitchType(int Type)
{
	// A type that is cleared to 0 below reads as no switch in IsSwitch, GetSwitchNumber and
	// GetSwitchDelay.
	if(Type > TILE_REWRITE_LAST)
		return Type;
	return Type >= 9 && Type <= 25 ? Type : 0;
}

// The null pointers matter: Dest decides by them what to free, and the lookups decide by them
// whether a layer exists.
CCollision::CCollision()
{
	m_pTiles = 0;
	m_Width = 0;
	m_Height = 0;
	m_pLayers = 0;
	m_HighestSwitchNumber = 0;
	m_pTele = 0;
	m_pSpeedup = 0;
	m_pFront = 0;
	m_pSwitch = 0;
	m_pDoor = 0;
	m_pSwitchers = 0;
}

CCollision::~CCollision()
{
	Dest();
}

// Nothing is taken over until the game tiles are known to exist, so a false return leaves the
// object empty. The other layers are optional and stay null when the map has none.
bool CCollision::Init(CLayers *pLayers)
{
	// A set m_pLayers marks an earlier successful Init. Dest has to run before the members are
	// assigned again, or the old door and switch arrays would leak.
	if(m_pLayers)
	{
		// the layers may be the very object that was just initialised again for
		// the new map; forgetting its special layers then would lose them
		if(m_pLayers != pLayers)
			m_pLayers->Dest();
		Dest();
	}
	m_HighestSwitchNumber = 0;

	// CLayers::Init leaves no game layer on a map it refused
	if(!pLayers || !pLayers->Map() || !pLayers->GameLayer())
	{
		dbg_msg("collision", "no usable game layer, the collision map stays empty");
		return false;
	}
	IMap *pMap = pLayers->Map();
	CTileCell *pTiles = static_cast<CTileCell *>(pMap->GetData(pLayers->GameLayer()->m_Data));
	if(!pTiles)
		return false;

	m_pLayers = pLayers;
	m_Width = pLayers->GameLayer()->m_Width;
	m_Height = pLayers->GameLayer()->m_Height;
	m_pTiles = pTiles;

	if(pLayers->TeleLayer())
		m_pTele = static_cast<CTeleCell *>(pMap->GetData(pLayers->TeleLayer()->m_Tele));
	if(pLayers->SpeedupLayer())
		m_pSpeedup = static_cast<CSpeedupCell *>(pMap->GetData(pLayers->SpeedupLayer()->m_Speedup));
	// Door cells exist only beside a switch layer, one for each map cell, so SetDCollisionAt has
	// no effect on a map without switches. They start zeroed because index 0 means no door.
	if(pLayers->SwitchLayer())
	{
		m_pSwitch = static_cast<CSwitchCell *>(pMap->GetData(pLayers->SwitchLayer()->m_Switch));
		if(m_pSwitch)
		{
			const unsigned Size = (unsigned)(m_Width * m_Height) * sizeof(CDoorCell);
			m_pDoor = static_cast<CDoorCell *>(mem_alloc(Size, sizeof(int)));
			mem_zero(m_pDoor, Size);
		}
	}
	if(pLayers->FrontLayer())
		m_pFront = static_cast<CTileCell *>(pMap->GetData(pLayers->FrontLayer()->m_Front));

	// One cell index serves all layers, so each of them needs at least as many cells as the game
	// layer.
	const int NumCells = m_Width * m_Height;
	for(int i = 0; i < NumCells; i++)
	{
		if(m_pSwitch)
		{
			// The number counts whatever the type is, so a cell whose type is cleared below can
			// still raise the highest number.
			if(m_pSwitch[i].m_Number > m_HighestSwitchNumber)
				m_HighestSwitchNumber = m_pSwitch[i].m_Number;
			m_pDoor[i].m_Number = m_pSwitch[i].m_Number;
			m_pSwitch[i].m_Type = RewriteSwitchType(m_pSwitch[i].m_Type);
		}
		if(m_pFront)
			m_pFront[i].m_Index = RewriteFrontTile(m_pFront[i].m_Index);
		m_pTiles[i].m_Index = RewriteGameTile(m_pTiles[i].m_Index);
	}

	if(m_HighestSwitchNumber > 0)
	{
		// Switch numbers are used directly as array indices, hence one extra entry: a highest
		// number of 5 needs six states, 0 to 5.
		const int Num = m_HighestSwitchNumber + 1;
		m_pSwitchers = static_cast<CSwitchState *>(mem_alloc(Num * sizeof(CSwitchState), sizeof(int)));
		for(int n = 0; n < Num; n++)
		{
			for(int t = 0; t < NUM_SWITCH_TEAMS; t++)
			{
				// Every switch starts switched on for every team, with no end tick.
				m_pSwitchers[n].m_aStatus[t] = true;
				m_pSwitchers[n].m_aEndTick[t] = 0;
				m_pSwitchers[n].m_aType[t] = 0;
			}
		}
	}
	return true;
}

// Frees what Init allocated and only forgets the tile layers, whose memory belongs to the map.
// Clearing the pointers makes a second call harmless, which the destructor relies on after an
// explicit Dest.
void CCollision::Dest()
{
	if(m_pDoor)
		mem_free(m_pDoor);
	if(m_pSwitchers)
		mem_free(m_pSwitchers);
	m_pTiles = 0;
	m_Width = 0;
	m_Height = 0;
	m_pLayers = 0;
	m_HighestSwitchNumber = 0;
	m_pTele = 0;
	m_pSpeedup = 0;
	m_pFront = 0;
	m_pSwitch = 0;
	m_pDoor = 0;
	m_pSwitchers = 0;
}

// The pointer leads into the array owned by this object and is valid until the next Dest or
// repeated Init. The highest number itself is a valid index.
CSwitchState *CCollision::SwitchState(int Number) const
{
	if(!m_pSwitchers || Number < 0 || Number > m_HighestSwitchNumber)
		return 0;
	return &m_pSwitchers[Number];
}

// An unknown number or team reads as switched off, unlike a real switch, which starts switched on.
bool CCollision::SwitchStatus(int Number, int Team) const
{
	const CSwitchState *pState = SwitchState(Number);
	if(!pState || Team < 0 || Team >= NUM_SWITCH_TEAMS)
		return false;
	return pState->m_aStatus[Team];
}

// Converts pixels to a cell index, 32 pixels to a tile, and gives -1 only without a map. On a map
// 50 tiles wide and at least 3 high, pixel (1700, 70) is tile (53, 2), clamped to (49, 2), which
// gives cell 2 * 50 + 49 = 149.
int CCollision::ClampedIndex(int x, int y) const
{
	if(!m_pTiles)
		return -1;
	const int Tx = ClampInt(x / 32, 0, m_Width - 1);
	const int Ty = ClampInt(y / 32, 0, m_Height - 1);
	return Ty * m_Width + Tx;
}

// Cells also hold plain tile numbers that survived loading, and their bits would be mistaken for
// flags. Whole values are therefore compared, and any other tile reads as 0.
int CCollision::GetTile(int x, int y) const
{
	const int Index = ClampedIndex(x, y);
	if(Index < 0)
		return 0;
	const int Value = m_pTiles[Index].m_Index;
	if(Value == COLFLAG_SOLID || Value == COLFLAG_DEATH || Value == (COLFLAG_SOLID | COLFLAG_NOHOOK) || Value == COLFLAG_NOLASER)
		return Value;
	return 0;
}

int CCollision::GetFTile(int x, int y) const
{
	const int Index = ClampedIndex(x, y);
	if(Index < 0 || !m_pFront)
		return 0;
	const int Value = m_pFront[Index].m_Index;
	if(Value == COLFLAG_DEATH || Value == COLFLAG_NOLASER)
		return Value;
	return 0;
}

int CCollision::GetCollisionAt(float x, float y) const
{
	return GetTile(RoundPixel(x), RoundPixel(y));
}

int CCollision::GetFCollisionAt(float x, float y) const
{
	return GetFTile(RoundPixel(x), RoundPixel(y));
}

bool CCollision::CheckPoint(float x, float y) const
{
	return IsSolid(RoundPixel(x), RoundPixel(y));
}

// Returns the tile number that matched, looking in the game layer before the front layer.
int CCollision::IsThrough(int x, int y) const
{
	const int Index = ClampedIndex(x, y);
	if(Index < 0)
		return 0;
	// the older hook-through tiles only count for clients that predict them
	if(g_Config.m_ClPredictOldht)
	{
		const int aOld[] = {TILE_THROUGH_OLD1, TILE_THROUGH_OLD2};
		for(int Tile : aOld)
		{
			if(m_pTiles[Index].m_Index == Tile)
				return Tile;
			if(m_pFront && m_pFront[Index].m_Index == Tile)
				return Tile;
		}
		// With the option on, the walk through the old tiles is final and TILE_THROUGH itself is
		// not tested.
		return 0;
	}
	if(m_pTiles[Index].m_Index == TILE_THROUGH)
		return TILE_THROUGH;
	if(m_pFront && m_pFront[Index].m_Index == TILE_THROUGH)
		return TILE_THROUGH;
	return 0;
}

// Changes the tile data borrowed from the map, keeping only the low byte of Index. A position
// outside the map changes the nearest border tile.
void CCollision::SetCollisionAt(float x, float y, int Index)
{
	const int i = ClampedIndex(RoundPixel(x), RoundPixel(y));
	if(i < 0)
		return;
	m_pTiles[i].m_Index = (unsigned char)Index;
}

// Overwrites the switch number that Init copied into the door cell. Passing Index 0 removes the
// door, since flags and number are then reported as 0.
void CCollision::SetDCollisionAt(float x, float y, int Index, int Flags, int Number)
{
	if(!m_pDoor)
		return;
	const int i = ClampedIndex(RoundPixel(x), RoundPixel(y));
	if(i < 0)
		return;
	m_pDoor[i].m_Index = (unsigned char)Index;
	m_pDoor[i].m_Flags = (unsigned char)Flags;
	m_pDoor[i].m_Number = Number;
}

// This getter and the front and door versions, with their flag counterparts, share one signature
// because StopperNext receives them as member pointers. They have to accept any index and answer 0
// outside the map.
int CCollision::GetTileIndex(int Index) const
{
	return m_pTiles && InMap(Index) ? m_pTiles[Index].m_Index : 0;
}

int CCollision::GetTileFlags(int Index) const
{
	return m_pTiles && InMap(Index) ? m_pTiles[Index].m_Flags : 0;
}

int CCollision::GetFTileIndex(int Index) const
{
	return m_pFront && InMap(Index) ? m_pFront[Index].m_Index : 0;
}

int CCollision::GetFTileFlags(int Index) const
{
	return m_pFront && InMap(Index) ? m_pFront[Index].m_Flags : 0;
}

int CCollision::GetDTileIndex(int Index) const
{
	return m_pDoor && InMap(Index) ? m_pDoor[Index].m_Index : 0;
}

int CCollision::GetDTileFlags(int Index) const
{
	return m_pDoor && InMap(Index) && m_pDoor[Index].m_Index ? m_pDoor[Index].m_Flags : 0;
}

// Init copies a switch number into every door cell, so the number alone does not show a door; the
// door index has to be set as well.
int CCollision::GetDTileNumber(int Index) const
{
	return m_pDoor && InMap(Index) && m_pDoor[Index].m_Index ? m_pDoor[Index].m_Number : 0;
}

// The result is the teleporter's number, with 0 standing for no teleporter.
int CCollision::IsTeleport(int Index) const
{
	return m_pTele && InMap(Index) && m_pTele[Index].m_Type == TILE_TELEIN ? m_pTele[Index].m_Number : 0;
}

int CCollision::IsEvilTeleport(int Index) const
{
	return m_pTele && InMap(Index) && m_pTele[Index].m_Type == TILE_TELEINEVIL ? m_pTele[Index].m_Number : 0;
}

// Hands back the cell index, ready for GetSpeedup, and not the force; 0 stands for none.
int CCollision::IsSpeedup(int Index) const
{
	return m_pSpeedup && InMap(Index) && m_pSpeedup[Index].m_Force ? Index : 0;
}

// Without a speedup layer, or with an index outside the map, the outputs stay untouched, so
// callers need to set them first or ask IsSpeedup. Each output pointer may be null.
void CCollision::GetSpeedup(int Index, vec2 *pDir, int *pForce, int *pMaxSpeed) const
{
	if(!m_pSpeedup || !InMap(Index))
		return;
	// the angle is stored little-endian whatever the host's byte order
	const unsigned char *pCell = reinterpret_cast<const unsigned char *>(&m_pSpeedup[Index]);
	// Bytes 0x0E and 0x01 give 0x010E, which is 270. The cast to short restores the sign of
	// negative angles.
	const short Angle = (short)(pCell[4] | (pCell[5] << 8));
	// Degrees to radians. An angle of 90 gives a direction of about (0, 1), towards larger y.
	const float a = Angle * 0.017453292f;
	if(pDir)
		*pDir = vec2(std::cos(a), std::sin(a));
	if(pForce)
		*pForce = m_pSpeedup[Index].m_Force;
	if(pMaxSpeed)
		*pMaxSpeed = m_pSpeedup[Index].m_MaxSpeed;
}

int CCollision::IsSwitch(int Index) const
{
	return m_pSwitch && InMap(Index) ? m_pSwitch[Index].m_Type : 0;
}

// Init clears unsupported types but leaves their number in the cell, so the type is checked before
// the number is reported.
int CCollision::GetSwitchNumber(int Index) const
{
	return m_pSwitch && InMap(Index) && m_pSwitch[Index].m_Type ? m_pSwitch[Index].m_Number : 0;
}

int CCollision::GetSwitchDelay(int Index) const
{
	return m_pSwitch && InMap(Index) && m_pSwitch[Index].m_Type ? m_pSwitch[Index].m_Delay : 0;
}

// Checkpoints count from 0 for TILE_CP_FIRST, which is why a missing one is -1 and not 0.
int CCollision::IsCheckpoint(int Index) const
{
	if(!m_pTiles || !InMap(Index))
		return -1;
	const int Cp = m_pTiles[Index].m_Index - TILE_CP_FIRST;
	return Cp >= 0 && Cp <= TILE_CP_LAST - TILE_CP_FIRST ? Cp : -1;
}

int CCollision::IsFCheckpoint(int Index) const
{
	if(!m_pFront || !InMap(Index))
		return -1;
	const int Cp = m_pFront[Index].m_Index - TILE_CP_FIRST;
	return Cp >= 0 && Cp <= TILE_CP_LAST - TILE_CP_FIRST ? Cp : -1;
}

// Takes tile coordinates, not pixels, and returns the stored number unfiltered. Outside the map
// the answer is 0, not the border tile.
int CCollision::GetIndex(int x, int y) const
{
	if(!m_pTiles || x < 0 || y < 0 || x >= m_Width || y >= m_Height)
		return 0;
	return m_pTiles[y * m_Width + x].m_Index;
}

int CCollision::GetFIndex(int x, int y) const
{
	if(!m_pFront || x < 0 || y < 0 || x >= m_Width || y >= m_Height)
		return 0;
	return m_pFront[y * m_Width + x].m_Index;
}

// The flags are written for whatever tile is there, mover or not, so the return value has to be
// checked before they are used.
int CCollision::IsMover(int x, int y, int *pFlags) const
{
	const int Index = ClampedIndex(x, y);
	if(Index < 0)
		return 0;
	if(pFlags)
		*pFlags = m_pTiles[Index].m_Flags;
	const int Tile = m_pTiles[Index].m_Index;
	return Tile == TILE_MOVER || Tile == TILE_MOVER_FAST ? Tile : 0;
}

// Index is a tile number such as IsMover returns, not a cell index. TILE_MOVER_FAST with
// ROTATION_90 gives (4, 0) * 4 = (16, 0); flags other than the four plain rotations give no speed.
vec2 CCollision::CpSpeed(int Index, int Flags) const
{
	if(Index < 0)
		return vec2(0, 0);
	vec2 Speed(0, 0);
	switch(Flags)
	{
	case ROTATION_0: Speed = vec2(0, -4); break;
	case ROTATION_180: Speed = vec2(0, 4); break;
	case ROTATION_90: Speed = vec2(4, 0); break;
	case ROTATION_270: Speed = vec2(-4, 0); break;
	}
	if(Index == TILE_MOVER_FAST)
		Speed *= 4.0f;
	return Speed;
}

// Truncates where CheckPoint rounds, so x = 31.7 belongs to tile 0 here while CheckPoint looks at
// pixel 32 in tile 1. Without a map it returns 0, which TileExists then rejects.
int CCollision::GetPureMapIndex(vec2 Pos) const
{
	if(!m_pTiles)
		return 0;
	const int Tx = ClampInt(TruncPixel(Pos.x) / 32, 0, m_Width - 1);
	const int Ty = ClampInt(TruncPixel(Pos.y) / 32, 0, m_Height - 1);
	return Ty * m_Width + Tx;
}

int CCollision::GetMapIndex(vec2 Pos) const
{
	const int Index = GetPureMapIndex(Pos);
	return TileExists(Index) ? Index : -1;
}

// Tells whether a cell has something to act on a player passing it, in any layer. The tests of the
// cell itself come first, and the neighbours are searched only when it holds nothing.
bool CCollision::TileExists(int Index) const
{
	if(!m_pTiles || !InMap(Index))
		return false;
	const int Tile = m_pTiles[Index].m_Index;
	if(Tile >= TILE_FREEZE && Tile <= TILE_REWRITE_LAST)
		return true;
	if(m_pFront && m_pFront[Index].m_Index >= TILE_FREEZE && m_pFront[Index].m_Index <= TILE_REWRITE_LAST)
		return true;
	if(m_pTele && (m_pTele[Index].m_Type == TILE_TELEIN || m_pTele[Index].m_Type == TILE_TELEINEVIL))
		return true;
	if(m_pSpeedup && m_pSpeedup[Index].m_Force)
		return true;
	if(m_pDoor && m_pDoor[Index].m_Index)
		return true;
	if(m_pSwitch && m_pSwitch[Index].m_Type)
		return true;
	// Even an empty cell counts when a stopper beside it acts on it.
	return TileExistsNext(Index);
}

// Runs one search over the game, front or door layer, depending on the two getters passed in. On a
// map 50 wide, cell 120 has the neighbours 121, 119, 170 and 70.
bool CCollision::StopperNext(int Index, int (CCollision::*pfnIndex)(int) const, int (CCollision::*pfnFlags)(int) const) const
{
	const int NumCells = m_Width * m_Height;
	const int Right = Index + 1 < NumCells ? Index + 1 : Index;
	const int Left = Index - 1 > 0 ? Index - 1 : Index;
	const int Below = Index + m_Width < NumCells ? Index + m_Width : Index;
	const int Above = Index - m_Width > 0 ? Index - m_Width : Index;

	// a one-way stopper acts on this tile when it points away from it
	if((this->*pfnIndex)(Right) == TILE_STOP && (this->*pfnFlags)(Right) == ROTATION_270)
		return true;
	if((this->*pfnIndex)(Left) == TILE_STOP && (this->*pfnFlags)(Left) == ROTATION_90)
		return true;
	if((this->*pfnIndex)(Below) == TILE_STOP && (this->*pfnFlags)(Below) == ROTATION_0)
		return true;
	if((this->*pfnIndex)(Above) == TILE_STOP && (this->*pfnFlags)(Above) == ROTATION_180)
		return true;
	// These two kinds count from each of the four sides, whatever their flags say.
	const int aNext[] = {Right, Left, Below, Above};
	for(int Next : aNext)
	{
		const int Tile = (this->*pfnIndex)(Next);
		if(Tile == TILE_STOPS || Tile == TILE_STOPA)
			return true;
	}
	return false;
}

bool CCollision::TileExistsNext(int Index) const
{
	if(!m_pTiles || !InMap(Index))
		return false;
	if(StopperNext(Index, &CCollision::GetTileIndex, &CCollision::GetTileFlags))
		return true;
	if(m_pFront && StopperNext(Index, &CCollision::GetFTileIndex, &CCollision::GetFTileFlags))
		return true;
	if(m_pDoor && StopperNext(Index, &CCollision::GetDTileIndex, &CCollision::GetDTileFlags))
		return true;
	return false;
}

// Lists the cells with something in them along the path, in order of travel. The return value
// counts every cell found, even those beyond MaxOut that were not stored, so a caller can size its
// buffer from it. A MaxIndices of 0 sets no limit.
int CCollision::GetMapIndices(vec2 PrevPos, vec2 Pos, int *pIndices, int MaxOut, unsigned MaxIndices) const
{
	int Num = 0;
	const float d = distance(PrevPos, Pos);
	if(d == 0.0f)
	{
		const int Index = GetPureMapIndex(Pos);
		if(TileExists(Index))
		{
			if(MaxOut > 0)
				pIndices[0] = Index;
			Num = 1;
		}
		return Num;
	}

	// One sample per pixel: a distance of 40 gives 41 samples, 0 to 40, the last one at Pos.
	const int End = TruncPixel(d + 1);
	int Last = 0;
	for(int i = 0; i < End; i++)
	{
		const vec2 Tmp = PrevPos + (Pos - PrevPos) * (float)i / d;
		const int Index = GetPureMapIndex(Tmp);
		// A tile is usually crossed by many samples in a row; comparing with the last one reported
		// lists it once.
		if(TileExists(Index) && Last != Index)
		{
			if(MaxIndices && (unsigned)Num > MaxIndices)
				break;
			if(Num < MaxOut)
				pIndices[Num] = Index;
			Num++;
			Last = Index;
		}
	}
	return Num;
}

std::vector<int> CCollision::GetMapIndices(vec2 PrevPos, vec2 Pos, unsigned MaxIndices) const
{
	std::vector<int> Indices(8);
	int Num = GetMapIndices(PrevPos, Pos, Indices.data(), (int)Indices.size(), MaxIndices);
	// Eight entries are tried first. If the path holds 11, the vector grows to 11 and a second,
	// identical walk fills it; the final resize trims unused entries.
	if(Num > (int)Indices.size())
	{
		Indices.resize(Num);
		Num = GetMapIndices(PrevPos, Pos, Indices.data(), (int)Indices.size(), MaxIndices);
	}
	Indices.resize(Num);
	return Indices;
}

// Gives the centre of the tile in pixels: on a map 50 wide, cell 149 is tile (49, 2) and its
// centre (1584, 80).
vec2 CCollision::GetPos(int Index) const
{
	if(Index < 0 || m_Width <= 0)
		return vec2(0, 0);
	const int x = Index % m_Width;
	const int y = Index / m_Width;
	return vec2(x * 32 + 16, y * 32 + 16);
}

// Takes tile coordinates. Numbers below ENTITY_OFFSET come out negative, so a caller should take
// only positive results for entities.
int CCollision::Entity(int x, int y, int Layer) const
{
	// An empty map has size 0 by 0, so every coordinate ends up here and is logged.
	if(x < 0 || y < 0 || x >= m_Width || y >= m_Height)
	{
		const char *pName;
		switch(Layer)
		{
		case 0: pName = "Game"; break;
		case 1: pName = "Front"; break;
		case 2: pName = "Tele"; break;
		case 3: pName = "Speedup"; break;
		case 4: pName = "Switch"; break;
		default: pName = "Unknown";
		}
		dbg_msg("CCollision::Entity", "Something is VERY wrong with the %s layer: tile (%d, %d) lies outside the %dx%d map, please report this map", pName, x, y, m_Width, m_Height);
		return 0;
	}

	const int Index = y * m_Width + x;
	switch(Layer)
	{
	case 0: return m_pTiles ? m_pTiles[Index].m_Index - ENTITY_OFFSET : 0;
	case 1: return m_pFront ? m_pFront[Index].m_Index - ENTITY_OFFSET : 0;
	case 2: return m_pTele ? m_pTele[Index].m_Type - ENTITY_OFFSET : 0;
	case 3: return m_pSpeedup ? m_pSpeedup[Index].m_Type - ENTITY_OFFSET : 0;
	case 4: return m_pSwitch ? m_pSwitch[Index].m_Type - ENTITY_OFFSET : 0;
	}
	return 0;
}

// Gives the step of one tile back towards Pos0 along the longer axis. From (0, 0) to (100, 20), dx
// is -100 and the offset (-32, 0), the tile the ray comes from; equal lengths count as vertical.
void ThroughOffset(vec2 Pos0, vec2 Pos1, int *pOffsetX, int *pOffsetY)
{
	const float dx = Pos0.x - Pos1.x;
	const float dy = Pos0.y - Pos1.y;
	if(std::fabs(dx) > std::fabs(dy))
	{
		*pOffsetX = dx < 0 ? -32 : 32;
		*pOffsetY = 0;
	}
	else
	{
		*pOffsetX = 0;
		*pOffsetY = dy < 0 ? -32 : 32;
	}
}

// The ray casts test the points at whole distances 0, 1, 2, ... from the start.

int CCollision::IntersectLine(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision, bool AllowThrough) const
{
	const float d = distance(Pos0, Pos1);
	// A length of 10 tests the distances 0 to 10, end point included. A length of 10.5 also stops
	// at 10, so Pos1 itself is not sampled.
	const int End = TruncPixel(d + 1);
	int dx = 0, dy = 0;
	if(AllowThrough)
		ThroughOffset(Pos0, Pos1, &dx, &dy);
	vec2 Last = Pos0;
	for(int i = 0; i < End; i++)
	{
		// A ray of length 0 still tests its start once, and this avoids dividing by zero.
		const float a = d > 0 ? i / d : 0.0f;
		const vec2 Pos = Pos0 + (Pos1 - Pos0) * a;
		const int ix = RoundPixel(Pos.x);
		const int iy = RoundPixel(Pos.y);
		// With AllowThrough, a solid pixel is passed when the tile one step back towards the start
		// is a through tile.
		if(IsSolid(ix, iy) && !(AllowThrough && IsThrough(ix + dx, iy + dy)))
		{
			if(pOutCollision)
				*pOutCollision = Pos;
			if(pOutBeforeCollision)
				*pOutBeforeCollision = Last;
			return GetTile(ix, iy);
		}
		// Keeps the last free sample for pOutBeforeCollision. When the very first sample hits,
		// both outputs are Pos0.
		Last = Pos;
	}
	if(pOutCollision)
		*pOutCollision = Pos1;
	if(pOutBeforeCollision)
		*pOutBeforeCollision = Pos1;
	return 0;
}

// The walk the three special ray casts share: points at whole distances 0, 1, 2, ... below the
// length; the first pixel for which Hit reports a tile ends it, without one it ends at Pos1.
template<typename FHit>
static int WalkRay(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision, FHit Hit)
{
	const float d = distance(Pos0, Pos1);
	vec2 Last = Pos0;
	// The end is excluded: a length of 10 tests 0 to 9, and a ray of length 0 tests nothing and
	// returns 0, unlike in IntersectLine.
	for(int l = 0; d > 0 && (float)l < d; l++)
	{
		const vec2 Pos = Pos0 + (Pos1 - Pos0) * (float)l / d;
		int Tile;
		// Tile has no value until Hit sets it, so every Hit has to fill it before returning true.
		if(Hit(RoundPixel(Pos.x), RoundPixel(Pos.y), &Tile))
		{
			if(pOutCollision)
				*pOutCollision = Pos;
			if(pOutBeforeCollision)
				*pOutBeforeCollision = Last;
			return Tile;
		}
		Last = Pos;
	}
	if(pOutCollision)
		*pOutCollision = Pos1;
	if(pOutBeforeCollision)
		*pOutBeforeCollision = Pos1;
	return 0;
}

int CCollision::IntersectNoLaser(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const
{
	return WalkRay(Pos0, Pos1, pOutCollision, pOutBeforeCollision, [this](int ix, int iy, int *pTile) {
		const int Tile = GetTile(ix, iy);
		const bool FrontNoLaser = GetFTile(ix, iy) == COLFLAG_NOLASER;
		// Solid tiles and laser blockers both stop the ray. If both layers match at the same
		// pixel, the front layer's value is returned.
		if(Tile == COLFLAG_SOLID || Tile == (COLFLAG_SOLID | COLFLAG_NOHOOK) || Tile == COLFLAG_NOLASER || FrontNoLaser)
		{
			*pTile = FrontNoLaser ? GetFTile(ix, iy) : Tile;
			return true;
		}
		return false;
	});
}

int CCollision::IntersectNoLaserNW(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const
{
	return WalkRay(Pos0, Pos1, pOutCollision, pOutBeforeCollision, [this](int ix, int iy, int *pTile) {
		// Here the game layer's value wins when both layers match, the reverse of
		// IntersectNoLaser.
		if(IsNoLaser(ix, iy) || IsFNoLaser(ix, iy))
		{
			*pTile = IsNoLaser(ix, iy) ? GetTile(ix, iy) : GetFTile(ix, iy);
			return true;
		}
		return false;
	});
}

int CCollision::IntersectAir(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const
{
	return WalkRay(Pos0, Pos1, pOutCollision, pOutBeforeCollision, [this](int ix, int iy, int *pTile) {
		const int Tile = GetTile(ix, iy);
		const int FTile = GetFTile(ix, iy);
		// GetTile and GetFTile report only collision values, so a pixel holding just some other
		// tile counts as air here. Air is reported as -1, because 0 is what a walk without a hit
		// returns.
		if(IsSolid(ix, iy) || (!Tile && !FTile))
		{
			*pTile = !Tile && !FTile ? -1 : FTile;
			return true;
		}
		return false;
	});
}

// Moves the point by one whole velocity, testing only the destination. When that is solid the
// point stays where it is and just its velocity changes, so the rebound shows on the next call.
void CCollision::MovePoint(vec2 *pInoutPos, vec2 *pInoutVel, float Elasticity, int *pBounces) const
{
	if(pBounces)
		*pBounces = 0;

	const vec2 Pos = *pInoutPos;
	const vec2 Vel = *pInoutVel;
	const vec2 NewPos = Pos + Vel;
	if(!CheckPoint(NewPos))
	{
		*pInoutPos = NewPos;
		return;
	}

	int Affected = 0;
	// Each axis is tried alone to find which one is blocked. A velocity of (10, 3) against a wall
	// on the right with elasticity 0.5 becomes (-5, 3).
	if(CheckPoint(NewPos.x, Pos.y))
	{
		pInoutVel->x = -Elasticity * pInoutVel->x;
		if(pBounces)
			(*pBounces)++;
		Affected++;
	}
	if(CheckPoint(Pos.x, NewPos.y))
	{
		pInoutVel->y = -Elasticity * pInoutVel->y;
		if(pBounces)
			(*pBounces)++;
		Affected++;
	}
	// an outer corner: neither axis alone is blocked
	if(Affected == 0)
	{
		// Both components turn round here, while *pBounces stays 0.
		pInoutVel->x = -Elasticity * pInoutVel->x;
		pInoutVel->y = -Elasticity * pInoutVel->y;
	}
}

// Only the four corners are probed, so Size should not exceed a tile, 32 pixels, on either axis; a
// solid tile between the corners of a larger box would go unnoticed.
bool CCollision::TestBox(vec2 Pos, vec2 Size) const
{
	const vec2 h = Size / 2.0f;
	if(CheckPoint(Pos.x - h.x, Pos.y - h.y))
		return true;
	if(CheckPoint(Pos.x + h.x, Pos.y - h.y))
		return true;
	if(CheckPoint(Pos.x - h.x, Pos.y + h.y))
		return true;
	return CheckPoint(Pos.x + h.x, Pos.y + h.y);
}

// Zero tells MoveBox not to move at all. A velocity of length 12.7 gives 13 sub-steps of about
// 0.98 pixels.
int CCollision::MoveBoxSubSteps(vec2 Vel)
{
	const float Distance = length(Vel);
	// written so that a velocity that is not a number does not move either
	if(!(Distance > 0.00001f))
		return 0;
	// one sub-step per pixel of travel, so a box never skips a tile
	return TruncPixel(Distance) + 1;
}

// Advances the box by Fraction of its velocity. Only a blocked axis is reset and reflected, so a
// box that meets a wall at an angle keeps sliding along it.
void CCollision::MoveBoxSubStep(vec2 *pInoutPos, vec2 *pInoutVel, float Fraction, vec2 Size, float Elasticity) const
{
	const vec2 Pos = *pInoutPos;
	vec2 Vel = *pInoutVel;
	vec2 NewPos = Pos + Vel * Fraction;
	if(TestBox(NewPos, Size))
	{
		int Hits = 0;
		// Both single-axis tests start from the old position, so the result of the first does not
		// influence the second.
		if(TestBox(vec2(Pos.x, NewPos.y), Size))
		{
			NewPos.y = Pos.y;
			Vel.y = -Elasticity * Vel.y;
			Hits++;
		}
		if(TestBox(vec2(NewPos.x, Pos.y), Size))
		{
			NewPos.x = Pos.x;
			Vel.x = -Elasticity * Vel.x;
			Hits++;
		}
		// Each axis alone is free and only the diagonal is blocked, as at an outer corner, so the
		// whole sub-step is undone and both components turn round.
		if(Hits == 0)
		{
			NewPos = Pos;
			Vel.x = -Elasticity * Vel.x;
			Vel.y = -Elasticity * Vel.y;
		}
	}
	*pInoutPos = NewPos;
	*pInoutVel = Vel;
}

void CCollision::MoveBox(vec2 *pInoutPos, vec2 *pInoutVel, vec2 Size, float Elasticity) const
{
	const int SubSteps = MoveBoxSubSteps(*pInoutVel);
	if(SubSteps == 0)
		return;
	// The fraction is fixed by the starting velocity, while each sub-step passes its changed
	// velocity on to the next, so a bounce takes effect within the same call. An elasticity above
	// 1 could stretch later sub-steps beyond a pixel.
	const float Fraction = 1.0f / (float)SubSteps;
	for(int i = 0; i < SubSteps; i++)
		MoveBoxSubStep(pInoutPos, pInoutVel, Fraction, Size, Elasticity);
}
