#ifndef GAME_COLLISION_H
#define GAME_COLLISION_H

#include <base/vmath.h>

#include "mapitems.h"

#include <vector>

class CLayers;

// The collision map of the loaded map: the game, front, teleporter, speedup
// and switch arrays, the door grid and the switch states of every race team.
//
// Pixel arguments are ints unless they are floats; a pixel becomes a tile by
// truncating division by 32, clamped into the map. Float positions are
// rounded to pixels half away from zero first. Map indices are y * width + x;
// every index query answers the empty value (0, or -1 where stated) for an
// index outside the map or a layer the map lacks.
class CCollision
{
	CTileCell *m_pTiles;
	int m_Width;
	int m_Height;
	CLayers *m_pLayers;
	int m_HighestSwitchNumber;

	CTeleCell *m_pTele;
	CSpeedupCell *m_pSpeedup;
	CTileCell *m_pFront;
	CSwitchCell *m_pSwitch;
	CDoorCell *m_pDoor;

	bool InMap(int Index) const { return Index >= 0 && Index < m_Width * m_Height; }
	int ClampedIndex(int x, int y) const; // pixel coordinates; -1 without a map
	bool StopperNext(int Index, int (CCollision::*pfnIndex)(int) const, int (CCollision::*pfnFlags)(int) const) const;

public:
	// Switch states 0..NumSwitchers()-1, null without a switch layer or without
	// any switch number above 0. Read and written by the race rules and the
	// switchable entities; prefer SwitchState / SwitchStatus, which never index
	// past the array (a switch number the map does not have, the super team).
	CSwitchState *m_pSwitchers;

	CCollision();
	~CCollision();
	// owns the door grid and the switch states
	CCollision(const CCollision &) = delete;
	CCollision &operator=(const CCollision &) = delete;

	// Builds the collision map from the layers, rewriting the map's game,
	// front and switch blocks in place. False (and nothing bound) when the
	// layers were refused by CLayers::Init or hold no game layer.
	bool Init(CLayers *pLayers);
	// Frees the door grid and the switch states and unbinds.
	void Dest();

	int GetWidth() const { return m_Width; }
	int GetHeight() const { return m_Height; }
	CLayers *Layers() const { return m_pLayers; }
	int HighestSwitchNumber() const { return m_HighestSwitchNumber; }

	// Switch states.
	int NumSwitchers() const { return m_pSwitchers ? m_HighestSwitchNumber + 1 : 0; }
	CSwitchState *SwitchState(int Number) const; // null outside 0..NumSwitchers()-1
	// False ("off") for a switch number without a state and for a team outside 0..15.
	bool SwitchStatus(int Number, int Team) const;

	// Collision values at pixels.
	int GetTile(int x, int y) const;
	int GetFTile(int x, int y) const;
	bool IsSolid(int x, int y) const { return GetTile(x, y) & COLFLAG_SOLID; }
	bool IsNoLaser(int x, int y) const { return GetTile(x, y) & COLFLAG_NOLASER; }
	bool IsFNoLaser(int x, int y) const { return GetFTile(x, y) & COLFLAG_NOLASER; }
	int GetCollisionAt(float x, float y) const;
	int GetFCollisionAt(float x, float y) const;
	bool CheckPoint(float x, float y) const;
	bool CheckPoint(vec2 Pos) const { return CheckPoint(Pos.x, Pos.y); }
	int IsThrough(int x, int y) const;
	void SetCollisionAt(float x, float y, int Index);
	void SetDCollisionAt(float x, float y, int Index, int Flags, int Number);

	// Queries by map index.
	int GetTileIndex(int Index) const;
	int GetTileFlags(int Index) const;
	int GetFTileIndex(int Index) const;
	int GetFTileFlags(int Index) const;
	int GetDTileIndex(int Index) const;
	int GetDTileFlags(int Index) const;
	int GetDTileNumber(int Index) const;
	int IsTeleport(int Index) const;
	int IsEvilTeleport(int Index) const;
	int IsSpeedup(int Index) const;
	void GetSpeedup(int Index, vec2 *pDir, int *pForce, int *pMaxSpeed) const;
	int IsSwitch(int Index) const;
	int GetSwitchNumber(int Index) const;
	int GetSwitchDelay(int Index) const;
	int IsCheckpoint(int Index) const;
	int IsFCheckpoint(int Index) const;

	// Tile coordinates, not clamped.
	int GetIndex(int x, int y) const;
	int GetFIndex(int x, int y) const;

	int IsMover(int x, int y, int *pFlags) const;
	vec2 CpSpeed(int Index, int Flags = 0) const;

	int GetPureMapIndex(vec2 Pos) const;
	int GetPureMapIndex(float x, float y) const { return GetPureMapIndex(vec2(x, y)); }
	int GetMapIndex(vec2 Pos) const;
	bool TileExists(int Index) const;
	bool TileExistsNext(int Index) const;
	// The tiles with something on them along the way from PrevPos to Pos, each once in a row
	// (with MaxIndices, at most MaxIndices + 1 of them).
	std::vector<int> GetMapIndices(vec2 PrevPos, vec2 Pos, unsigned MaxIndices = 0) const;
	// The same into pIndices without allocating: returns how many there are, of which the
	// first min(that, MaxOut) are written.
	int GetMapIndices(vec2 PrevPos, vec2 Pos, int *pIndices, int MaxOut, unsigned MaxIndices = 0) const;
	vec2 GetPos(int Index) const;
	// Entity number (tile number - 191) in layer 0 game, 1 front, 2 teleporter, 3 speedup, 4 switch.
	int Entity(int x, int y, int Layer) const;

	// Ray casts: pOutCollision and pOutBeforeCollision may be null.
	int IntersectLine(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision, bool AllowThrough = false) const;
	int IntersectNoLaser(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const;
	int IntersectNoLaserNW(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const;
	int IntersectAir(vec2 Pos0, vec2 Pos1, vec2 *pOutCollision, vec2 *pOutBeforeCollision) const;

	// A bouncing point; pBounces may be null.
	void MovePoint(vec2 *pInoutPos, vec2 *pInoutVel, float Elasticity, int *pBounces) const;
	bool TestBox(vec2 Pos, vec2 Size) const;
	void MoveBox(vec2 *pInoutPos, vec2 *pInoutVel, vec2 Size, float Elasticity) const;
	// MoveBox in pieces, for a mover that must be able to stop between its sub-steps: the
	// number of sub-steps for that velocity (0: it does not move), and one sub-step of the
	// box by Vel * Fraction (Fraction = 1 / the number), which stops the components a wall
	// blocks (Elasticity 0) or turns them back.
	static int MoveBoxSubSteps(vec2 Vel);
	void MoveBoxSubStep(vec2 *pInoutPos, vec2 *pInoutVel, float Fraction, vec2 Size, float Elasticity) const;
};

// One tile (32 pixels) along the ray's main axis, pointing from End back towards Start.
void ThroughOffset(vec2 Pos0, vec2 Pos1, int *pOffsetX, int *pOffsetY);

#endif
