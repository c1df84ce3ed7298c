/*
 * Builds small tile maps, loads them into CCollision and checks what its queries return. A test
 * fills a builder, lets World.Load set up the layers and the collision object, then queries it by
 * tile index (row times width plus column) or by pixel position (32 pixels to a tile). Loading
 * rewrites tile numbers, so expected values often differ from those placed. Doors are written
 * after loading, into a grid that exists only with a switch layer. Positions outside the map read
 * the nearest border tile, while indices outside it give 0, or -1 for checkpoints.
 */
#include <support/base_log_capture.h>
#include <support/map_file_world.h>
#include <support/memory_map.h>

#include <engine/shared/config.h>
#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

typedef CMemoryMapBuilder CBuilder;

// Gives a map all five layers, so that a query returning 0 speaks about the cell and not about a
// missing layer.
const int ALL_FLAGS = TILESLAYERFLAG_GAME | TILESLAYERFLAG_TELE | TILESLAYERFLAG_SPEEDUP | TILESLAYERFLAG_FRONT | TILESLAYERFLAG_SWITCH;

// Tile numbers after loading: what the game and the front layer keep of each.
TEST(Collision, RewritesTileNumbersAtLoad)
{
	struct CCase
	{
		int m_Tile;
		int m_Game;
		int m_Front;
	};
	// The numbers are translated in one pass: 3 becomes 5 and 4 becomes 8, yet a 5 or 8 placed
	// directly is dropped to 0. The front layer also loses 1 and 3, which the game layer keeps as
	// 1 and 5.
	const CCase aCases[] = {
		{0, 0, 0},
		{1, 1, 0},
		{2, 2, 2},
		{3, 5, 0},
		{4, 8, 8},
		{5, 0, 0},
		{6, 6, 6},
		{7, 0, 0},
		{8, 0, 0},
		{9, 9, 9},
		{10, 10, 10},
		{13, 13, 13},
		{14, 0, 0},
		{16, 0, 0},
		{17, 17, 17},
		{18, 18, 18},
		{19, 0, 0},
		{23, 0, 0},
		{24, 24, 24},
		{25, 25, 25},
		{26, 26, 26},
		{28, 28, 28},
		{29, 0, 0},
		{32, 0, 0},
		{33, 33, 33},
		{34, 34, 34},
		{35, 35, 35},
		{59, 59, 59},
		{60, 60, 60},
		{62, 62, 62},
		{63, 0, 0},
		{64, 64, 64},
		{65, 65, 65},
		{66, 0, 0},
		{70, 0, 0},
		{71, 71, 71},
		{75, 75, 75},
		{76, 76, 76},
		{100, 100, 100},
		{190, 190, 190},
		{191, 191, 191},
		{255, 255, 255},
	};
	const int Num = sizeof(aCases) / sizeof(aCases[0]);
	// One column for each case in a single row, so the tile index equals the case number.
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, Num, 1);
	for(int i = 0; i < Num; i++)
	{
		// The two layers get different flags, 8 and 3, so that a mix-up between them would show.
		Builder.Layer().SetGame(i, 0, aCases[i].m_Tile, 8);
		Builder.Layer().SetFront(i, 0, aCases[i].m_Tile, 3);
	}
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	for(int i = 0; i < Num; i++)
	{
		SCOPED_TRACE(aCases[i].m_Tile);
		EXPECT_EQ(World.m_Collision.GetTileIndex(i), aCases[i].m_Game);
		EXPECT_EQ(World.m_Collision.GetFTileIndex(i), aCases[i].m_Front);
		// flags are never touched
		EXPECT_EQ(World.m_Collision.GetTileFlags(i), 8);
		EXPECT_EQ(World.m_Collision.GetFTileFlags(i), 3);
	}
	// the map's own blocks were rewritten, not copies
	EXPECT_EQ(World.m_Map.m_vData[0][3 * 4], 5);
}

TEST(Collision, RewritesSwitchTypesAtLoad)
{
	// Each pair is the type placed and the type left after loading. The cases sit on the borders
	// of what is kept: 8 is dropped and 9 stays, 25 stays and 26 is dropped, 75 is dropped and 76
	// stays.
	const int aTypes[][2] = {{0, 0}, {8, 0}, {9, 9}, {12, 12}, {22, 22}, {25, 25}, {26, 0}, {75, 0}, {76, 76}, {200, 200}};
	const int Num = sizeof(aTypes) / sizeof(aTypes[0]);
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, Num, 1);
	for(int i = 0; i < Num; i++)
		Builder.Layer().Switch(i, 0) = CSwitchCell{3, (unsigned char)aTypes[i][0], 0, 7};
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	for(int i = 0; i < Num; i++)
	{
		SCOPED_TRACE(aTypes[i][0]);
		// IsSwitch returns the type itself, not a yes or no.
		EXPECT_EQ(World.m_Collision.IsSwitch(i), aTypes[i][1]);
		// number and delay only where a type survived
		EXPECT_EQ(World.m_Collision.GetSwitchNumber(i), aTypes[i][1] ? 3 : 0);
		EXPECT_EQ(World.m_Collision.GetSwitchDelay(i), aTypes[i][1] ? 7 : 0);
	}
}

// Column x of a 6 x 3 map holds one kind of tile in every row.
class CollisionColumns : public ::testing::Test
{
protected:
	CMemoryMapWorld m_World;
	// Read-only access: tests on this fixture can query the map but not alter it.
	const CCollision &C() const { return m_World.m_Collision; }

	void SetUp() override
	{
		CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, 6, 3);
		// Index 0 to 5 is the column. These are the numbers before loading, so TILE_NOHOOK is read
		// back as 5 and TILE_NOLASER as 8.
		const int aGame[] = {TILE_SOLID, TILE_DEATH, TILE_NOHOOK, TILE_NOLASER, TILE_FREEZE, TILE_AIR};
		const int aFront[] = {TILE_AIR, TILE_SOLID, TILE_DEATH, TILE_NOLASER, TILE_NOHOOK, TILE_THROUGH};
		for(int y = 0; y < 3; y++)
			for(int x = 0; x < 6; x++)
			{
				Builder.Layer().SetGame(x, y, aGame[x]);
				Builder.Layer().SetFront(x, y, aFront[x]);
			}
		ASSERT_TRUE(m_World.Load(Builder));
	}
};

TEST_F(CollisionColumns, CollisionValuesOfEachTile)
{
	struct CCase
	{
		int m_Column;
		// What GetTile returns, which covers collision tiles only; a freeze tile gives 0 here
		// although GetTileIndex would report it.
		int m_Tile;
		bool m_Solid;
		bool m_NoLaser;
		int m_FTile;
	};
	const CCase aCases[] = {
		{0, 1, true, false, 0},
		{1, 2, false, false, 0}, // a front solid tile is gone
		{2, 5, true, false, 2},
		{3, 8, false, true, 8},
		{4, 0, false, false, 0}, // freeze is no collision; front unhookable is gone
		{5, 0, false, false, 0},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Column);
		// Ten pixels into the column: column 2 gives 74, inside 64 to 95. The y value 40 used
		// below lies in row 1.
		const int Px = Case.m_Column * 32 + 10;
		EXPECT_EQ(C().GetTile(Px, 40), Case.m_Tile);
		EXPECT_EQ(C().IsSolid(Px, 40), Case.m_Solid);
		EXPECT_EQ(C().IsNoLaser(Px, 40), Case.m_NoLaser);
		EXPECT_EQ(C().GetFTile(Px, 40), Case.m_FTile);
		EXPECT_EQ(C().IsFNoLaser(Px, 40), Case.m_FTile == 8);
		EXPECT_EQ(C().CheckPoint((float)Px, 40.0f), Case.m_Solid);
		EXPECT_EQ(C().GetCollisionAt((float)Px, 40.0f), Case.m_Tile);
		EXPECT_EQ(C().GetFCollisionAt((float)Px, 40.0f), Case.m_FTile);
	}
	// a freeze tile is a race tile, though no collision
	EXPECT_TRUE(C().TileExists(4));
	// Indices 4 and 5 are the first row's freeze and hook-through columns. The front tile in
	// column 5 does not count as a race tile, but IsThrough on the next line finds it and returns
	// its number, 6.
	EXPECT_FALSE(C().TileExists(5));
	EXPECT_EQ(C().IsThrough(5 * 32, 0), 6);
	EXPECT_EQ(C().IsThrough(4 * 32, 0), 0);
}

// Pixels outside the map read its border tiles; float positions round half away from zero.
TEST_F(CollisionColumns, ClampsAndRoundsPositions)
{
	struct CCase
	{
		int m_X;
		int m_Tile;
	};
	// 191 is the last pixel of column 5 and 192 the first one outside; both read column 5. On the
	// other side everything below 0 reads column 0.
	const CCase aPixels[] = {
		{-31, 1},
		{-32, 1},
		{-100000, 1},
		{0, 1},
		{31, 1},
		{32, 2},
		{63, 2},
		{64, 5},
		{191, 0},
		{192, 0},
		{100000, 0},
	};
	for(const CCase &Case : aPixels)
	{
		SCOPED_TRACE(Case.m_X);
		EXPECT_EQ(C().GetTile(Case.m_X, 40), Case.m_Tile);
		EXPECT_EQ(C().GetTile(Case.m_X, -500), Case.m_Tile); // above the map reads the first row
		EXPECT_EQ(C().GetTile(Case.m_X, 500), Case.m_Tile); // below it the last
	}

	struct CFloatCase
	{
		float m_X;
		int m_Tile;
	};
	// 31.5 rounds to 32 and so falls into column 1, while 31.49 stays in column 0. The values of
	// 1e30 do not fit an int, and must still give the border tile on their own side.
	const CFloatCase aFloats[] = {
		{31.49f, 1},
		{31.5f, 2},
		{63.4f, 2},
		{63.5f, 5},
		{-0.4f, 1},
		{-31.4f, 1},
		{-32.6f, 1},
		{1e30f, 0},
		{-1e30f, 1},
	};
	for(const CFloatCase &Case : aFloats)
	{
		SCOPED_TRACE(Case.m_X);
		EXPECT_EQ(C().GetCollisionAt(Case.m_X, 40.0f), Case.m_Tile);
	}

	// the pure map index truncates instead of rounding
	EXPECT_EQ(C().GetPureMapIndex(vec2(31.9f, 0)), 0);
	EXPECT_EQ(C().GetPureMapIndex(vec2(32.0f, 0)), 1);
	EXPECT_EQ(C().GetPureMapIndex(vec2(-40.0f, -40.0f)), 0);
	// Clamped to column 5 and row 2: 2 * 6 + 5 = 17.
	EXPECT_EQ(C().GetPureMapIndex(vec2(1000.0f, 1000.0f)), 17);
	// 40 / 32 is column 1 and 70 / 32 is row 2, which gives 2 * 6 + 1 = 13.
	EXPECT_EQ(C().GetPureMapIndex(vec2(40.0f, 70.0f)), 13);
	// Column 4, row 1: 1 * 6 + 4 = 10. Unlike GetPureMapIndex, GetMapIndex returns an index only
	// if the tile has an effect.
	EXPECT_EQ(C().GetMapIndex(vec2(4 * 32 + 1, 33)), 10); // freeze
	EXPECT_EQ(C().GetMapIndex(vec2(5 * 32 + 1, 33)), -1); // nothing to do there
	// The centre of the tile: column 1 gives 32 + 16 = 48, row 2 gives 64 + 16 = 80. An index
	// below 0 gives the origin.
	EXPECT_EQ(C().GetPos(13), vec2(48, 80));
	EXPECT_EQ(C().GetPos(-1), vec2(0, 0));
}

// The older hook-through tiles count only for a client that predicts them.
TEST(Collision, OldHookThroughTilesFollowTheClientSetting)
{
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, 4, 1);
	Builder.Layer().SetGame(0, 0, TILE_THROUGH_OLD1);
	Builder.Layer().SetGame(1, 0, TILE_THROUGH_OLD2);
	Builder.Layer().SetFront(1, 0, TILE_THROUGH_OLD1); // game before front, 25 before 26
	Builder.Layer().SetFront(2, 0, TILE_THROUGH_OLD1);
	Builder.Layer().SetFront(3, 0, TILE_THROUGH);
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	// With the setting off only the current tile counts, in column 3. With it on the old tiles
	// count instead and the current one gives 0, so the setting replaces one rule by the other.
	const int aOff[] = {0, 0, 0, 6};
	const int aOn[] = {25, 25, 25, 0};
	// The expectations below need the setting to start at 0; a test that left it changed would be
	// noticed here.
	ASSERT_EQ(g_Config.m_ClPredictOldht, 0);
	for(int x = 0; x < 4; x++)
		EXPECT_EQ(World.m_Collision.IsThrough(x * 32 + 3, 3), aOff[x]) << x;
	g_Config.m_ClPredictOldht = 1;
	for(int x = 0; x < 4; x++)
		EXPECT_EQ(World.m_Collision.IsThrough(x * 32 + 3, 3), aOn[x]) << x;
	// g_Config is shared by all tests in the process. The loops above use EXPECT, which does not
	// leave the test, so this line is reached even after a mismatch.
	g_Config.m_ClPredictOldht = 0;
}

TEST(Collision, WritesTilesAndDoors)
{
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 4, 4);
	// Cell (2, 1) of a map 4 wide is index 1 * 4 + 2 = 6. It gets a number but no type.
	Builder.Layer().Switch(2, 1).m_Number = 5;
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	CCollision &C = World.m_Collision;

	// Writing clamps like reading: x = -500 lands in column 0, and y = 40 in row 1, which is index
	// 4.
	C.SetCollisionAt(-500.0f, 40.0f, TILE_SOLID);
	EXPECT_EQ(C.GetTileIndex(4), TILE_SOLID);

	// the door grid starts with the switch numbers and nothing else
	EXPECT_EQ(C.GetDTileIndex(6), 0);
	EXPECT_EQ(C.GetDTileNumber(6), 0); // no door there yet
	// x is 80.4, which rounds to 80 and falls into column 2; y is 48, row 1. The number read back
	// is the 9 passed here, not the 5 from the map.
	C.SetDCollisionAt(2 * 32 + 16.4f, 32 + 16.0f, TILE_STOPA, ROTATION_90, 9);
	EXPECT_EQ(C.GetDTileIndex(6), TILE_STOPA);
	EXPECT_EQ(C.GetDTileFlags(6), ROTATION_90);
	EXPECT_EQ(C.GetDTileNumber(6), 9);
	EXPECT_TRUE(C.TileExists(6));
	// a door that opens keeps nothing visible
	C.SetDCollisionAt(2 * 32, 32, 0, ROTATION_90, 9);
	EXPECT_EQ(C.GetDTileFlags(6), 0);
	EXPECT_EQ(C.GetDTileNumber(6), 0);

	// without a switch layer there is no door grid to write
	CMemoryMapWorld Plain;
	ASSERT_TRUE(Plain.Load(CBuilder::Single(TILESLAYERFLAG_GAME, 4, 4)));
	// Pixel (40, 40) is index 5. The call must be harmless and leave the query at 0.
	Plain.m_Collision.SetDCollisionAt(40, 40, TILE_STOPA, 0, 1);
	EXPECT_EQ(Plain.m_Collision.GetDTileIndex(5), 0);
}

TEST(Collision, TeleportersAndSpeedups)
{
	CBuilder Builder = CBuilder::Single(ALL_FLAGS, 4, 1);
	CBuilder::CLayerDesc &L = Builder.Layer();
	// The fields are the teleporter number and then the type. The exit in column 2 carries number
	// 3 as well, but neither teleport query reports it.
	L.Tele(0, 0) = CTeleCell{3, TILE_TELEIN};
	L.Tele(1, 0) = CTeleCell{4, TILE_TELEINEVIL};
	L.Tele(2, 0) = CTeleCell{3, TILE_TELEOUT};
	// The first two fields come back as force 20 and top speed 7, and the last is an angle in
	// degrees. As y grows downwards, 90 means down, (0, 1), and -180 means left, (-1, 0).
	L.Speedup(1, 0) = CSpeedupCell{20, 7, 0, 0, 90};
	L.Speedup(2, 0) = CSpeedupCell{5, 0, 0, 0, -180};
	L.Speedup(3, 0) = CSpeedupCell{0, 9, 0, 0, 45}; // no force: no speedup
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	const CCollision &C = World.m_Collision;

	const int aTele[][2] = {{3, 0}, {0, 4}, {0, 0}, {0, 0}};
	for(int i = 0; i < 4; i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(C.IsTeleport(i), aTele[i][0]);
		EXPECT_EQ(C.IsEvilTeleport(i), aTele[i][1]);
	}
	EXPECT_TRUE(C.TileExists(0));
	EXPECT_TRUE(C.TileExists(1));
	EXPECT_FALSE(C.TileExists(3)); // a teleporter exit or a forceless speedup has no rule

	// IsSpeedup returns the tile index, with 0 meaning no speedup.
	EXPECT_EQ(C.IsSpeedup(1), 1);
	EXPECT_EQ(C.IsSpeedup(2), 2);
	EXPECT_EQ(C.IsSpeedup(3), 0);

	vec2 Dir(9, 9);
	int Force = -1, MaxSpeed = -1;
	C.GetSpeedup(1, &Dir, &Force, &MaxSpeed);
	// Compared with a tolerance because the direction comes from an angle, and floating-point sine
	// and cosine of 90 degrees are not exactly 1 and 0.
	EXPECT_NEAR(Dir.x, 0.0f, 1e-6f);
	EXPECT_NEAR(Dir.y, 1.0f, 1e-6f);
	EXPECT_EQ(Force, 20);
	EXPECT_EQ(MaxSpeed, 7);
	// The top speed pointer may be null for a caller that does not want the value. MaxSpeed keeps
	// its old content then.
	C.GetSpeedup(2, &Dir, &Force, 0);
	EXPECT_NEAR(Dir.x, -1.0f, 1e-6f);
	EXPECT_NEAR(Dir.y, 0.0f, 1e-6f);
	EXPECT_EQ(Force, 5);

	// nothing is written for an index outside the map
	Dir = vec2(9, 9);
	Force = MaxSpeed = -1;
	C.GetSpeedup(-1, &Dir, &Force, &MaxSpeed);
	C.GetSpeedup(4, &Dir, &Force, &MaxSpeed);
	EXPECT_EQ(Dir, vec2(9, 9));
	EXPECT_EQ(Force, -1);
	EXPECT_EQ(MaxSpeed, -1);
}

TEST(Collision, SwitchStates)
{
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 3, 1);
	Builder.Layer().Switch(0, 0) = CSwitchCell{2, TILE_SWITCHOPEN, 0, 0};
	Builder.Layer().Switch(1, 0) = CSwitchCell{7, 0, 0, 0}; // a number without a type still counts
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	CCollision &C = World.m_Collision;

	EXPECT_EQ(C.HighestSwitchNumber(), 7);
	// The array is indexed by switch number directly, so the highest number 7 needs entries 0 to
	// 7, including those no tile uses.
	ASSERT_EQ(C.NumSwitchers(), 8);
	for(int n = 0; n < 8; n++)
		for(int t = 0; t < NUM_SWITCH_TEAMS; t++)
		{
			// Every switch starts with its status true for every team, with no end tick and no
			// type.
			EXPECT_TRUE(C.m_pSwitchers[n].m_aStatus[t]);
			EXPECT_EQ(C.m_pSwitchers[n].m_aEndTick[t], 0);
			EXPECT_EQ(C.m_pSwitchers[n].m_aType[t], 0);
		}

	// Changes one switch for one team; the cases below check that team 0 still sees it as true.
	C.m_pSwitchers[2].m_aStatus[15] = false;
	struct CCase
	{
		int m_Number;
		int m_Team;
		bool m_Status;
	};
	// Team 15 is still looked up, whereas 16 and -1 give false, as does any number outside 0 to 7.
	const CCase aCases[] = {
		{2, 0, true}, {2, 15, false}, {7, 3, true},
		{8, 0, false}, {-1, 0, false}, {1000, 0, false}, // numbers the map does not have
		{2, 16, false}, {2, -1, false}, // the super team and nonsense
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_Number << "/" << Case.m_Team);
		EXPECT_EQ(C.SwitchStatus(Case.m_Number, Case.m_Team), Case.m_Status);
	}
	// Points into the array itself, so a change made through it is seen by SwitchStatus. A number
	// past the end gives null.
	EXPECT_EQ(C.SwitchState(7), &C.m_pSwitchers[7]);
	EXPECT_EQ(C.SwitchState(8), nullptr);

	// the door grid carries the switch numbers
	C.SetDCollisionAt(32 + 5, 5, TILE_STOPA, 0, 7);
	EXPECT_EQ(C.GetDTileNumber(1), 7);
}

TEST(Collision, SwitchLayerWithoutNumbersHasDoorsButNoStates)
{
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 3, 1);
	// Sets only the type and leaves the number at 0. The highest number is then 0, so no state
	// array is made, yet the door grid exists because the layer does.
	Builder.Layer().Switch(0, 0).m_Type = TILE_SWITCHOPEN;
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	CCollision &C = World.m_Collision;
	EXPECT_EQ(C.m_pSwitchers, nullptr);
	EXPECT_EQ(C.NumSwitchers(), 0);
	EXPECT_FALSE(C.SwitchStatus(0, 0));
	C.SetDCollisionAt(64, 0, TILE_STOPA, 0, 0);
	EXPECT_EQ(C.GetDTileIndex(2), TILE_STOPA);
}

TEST(Collision, CheckpointsMoversAndEntities)
{
	CBuilder Builder = CBuilder::Single(ALL_FLAGS, 5, 2);
	CBuilder::CLayerDesc &L = Builder.Layer();
	// Checkpoint numbers count from tile 35: 35 is 0, 59 is 24, the front layer's 40 is 5, and 60
	// is outside the range.
	L.SetGame(0, 0, 35);
	L.SetGame(1, 0, 59);
	L.SetGame(2, 0, 60);
	L.SetGame(3, 0, TILE_MOVER_FAST, ROTATION_90);
	// Entities are stored as 191 plus their number, here 4. Each layer gets a different one, so
	// that reading the wrong layer would show.
	L.SetGame(4, 0, 191 + 4);
	L.SetFront(0, 0, 40);
	L.SetFront(1, 0, 191 + 9);
	L.Tele(2, 0).m_Type = 191 + 1;
	L.Speedup(3, 0).m_Type = 191 + 2;
	L.Switch(4, 0).m_Type = 191 + 3;
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	const CCollision &C = World.m_Collision;

	const int aCp[][2] = {{0, 5}, {24, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
	for(int i = 0; i < 5; i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(C.IsCheckpoint(i), aCp[i][0]);
		EXPECT_EQ(C.IsFCheckpoint(i), aCp[i][1]);
	}
	// Checkpoint 0 is valid, so an index outside the map must give -1 and not 0.
	EXPECT_EQ(C.IsCheckpoint(-1), -1);
	EXPECT_EQ(C.IsCheckpoint(10), -1);

	int Flags = -1;
	// Returns the tile number and hands its rotation out through Flags, which callers need for the
	// direction.
	EXPECT_EQ(C.IsMover(3 * 32 + 4, 4, &Flags), TILE_MOVER_FAST);
	EXPECT_EQ(Flags, ROTATION_90);
	EXPECT_EQ(C.IsMover(2 * 32 + 4, 4, &Flags), 0);

	struct CSpeedCase
	{
		int m_Index;
		int m_Flags;
		vec2 m_Speed;
	};
	// The first value is a tile number and not a map index; this map has only ten cells. 64 moves
	// by 4 and 65 by 16, along the direction of the rotation, where 0 is up and so negative y. A
	// flag that is no rotation, or another tile number, gives no movement.
	const CSpeedCase aSpeeds[] = {
		{64, ROTATION_0, vec2(0, -4)},
		{64, ROTATION_180, vec2(0, 4)},
		{64, ROTATION_90, vec2(4, 0)},
		{64, ROTATION_270, vec2(-4, 0)},
		{64, 1, vec2(0, 0)},
		{65, ROTATION_90, vec2(16, 0)},
		{65, ROTATION_0, vec2(0, -16)},
		{-1, ROTATION_90, vec2(0, 0)},
	};
	for(const CSpeedCase &Case : aSpeeds)
	{
		SCOPED_TRACE(testing::Message() << Case.m_Index << "/" << Case.m_Flags);
		EXPECT_EQ(C.CpSpeed(Case.m_Index, Case.m_Flags), Case.m_Speed);
	}

	struct CEntityCase
	{
		int m_X;
		int m_Y;
		int m_Layer;
		int m_Entity;
	};
	// Layers count from 0: game, front, teleporter, speedup, switch. Entity subtracts 191 without
	// a check, so air gives 0 - 191 = -191, and a caller has to expect values below 1.
	const CEntityCase aEntities[] = {
		{4, 0, 0, 4}, {1, 0, 1, 9}, {2, 0, 2, 1}, {3, 0, 3, 2}, {4, 0, 4, 3},
		{0, 1, 0, -191}, // air
		{4, 0, 5, 0}, // no such layer
	};
	for(const CEntityCase &Case : aEntities)
	{
		SCOPED_TRACE(testing::Message() << Case.m_X << "," << Case.m_Y << " layer " << Case.m_Layer);
		EXPECT_EQ(C.Entity(Case.m_X, Case.m_Y, Case.m_Layer), Case.m_Entity);
	}
	// Takes tile coordinates and returns the stored number, 191 + 4, without the subtraction that
	// Entity makes.
	EXPECT_EQ(C.GetIndex(4, 0), 195);
	EXPECT_EQ(C.GetFIndex(1, 0), 200);
	EXPECT_EQ(C.GetIndex(5, 0), 0);
	EXPECT_EQ(C.GetIndex(-1, 0), 0);
}

TEST(Collision, EntityOutsideTheMapLogs)
{
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(CBuilder::Single(TILESLAYERFLAG_GAME, 3, 3)));
	CLogCapture::Install();
	const char *apNames[] = {"Game", "Front", "Tele", "Speedup", "Switch", "Unknown"};
	// One position for each layer number, covering all four sides of the 3 x 3 map: 3 is the first
	// column or row outside it.
	const int aOutside[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {-1, 0}, {99, 99}};
	for(int Layer = 0; Layer < 6; Layer++)
	{
		SCOPED_TRACE(apNames[Layer]);
		CLogCapture::Clear();
		// The map has only a game layer, yet every layer number must log: the position is checked
		// before the layer's presence. The last round passes 7, a number that belongs to no layer.
		EXPECT_EQ(World.m_Collision.Entity(aOutside[Layer][0], aOutside[Layer][1], Layer == 5 ? 7 : Layer), 0);
		const std::vector<std::string> vLines = CLogCapture::Messages("CCollision::Entity");
		// Exactly one line, which is why the capture is cleared in every round.
		ASSERT_EQ(vLines.size(), 1u);
		const std::string Prefix = std::string("Something is VERY wrong with the ") + apNames[Layer] + " layer";
		EXPECT_EQ(vLines[0].rfind(Prefix, 0), 0u) << vLines[0];
	}
}

TEST(Collision, QueriesOnMissingLayersAndIndicesOutsideTheMap)
{
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(CBuilder::Single(TILESLAYERFLAG_GAME, 3, 3)));
	const CCollision &C = World.m_Collision;
	// 0 and 4 lie inside the 3 x 3 map and test the missing layers. 9 is the first index past the
	// end, and the rest are far outside or negative.
	const int aIndices[] = {0, 4, -1, -100, 9, 1000000};
	for(int i : aIndices)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(C.GetFTileIndex(i), 0);
		EXPECT_EQ(C.GetFTileFlags(i), 0);
		EXPECT_EQ(C.GetDTileIndex(i), 0);
		EXPECT_EQ(C.GetDTileFlags(i), 0);
		EXPECT_EQ(C.GetDTileNumber(i), 0);
		EXPECT_EQ(C.IsTeleport(i), 0);
		EXPECT_EQ(C.IsEvilTeleport(i), 0);
		EXPECT_EQ(C.IsSpeedup(i), 0);
		EXPECT_EQ(C.IsSwitch(i), 0);
		EXPECT_EQ(C.GetSwitchNumber(i), 0);
		EXPECT_EQ(C.GetSwitchDelay(i), 0);
		EXPECT_EQ(C.IsFCheckpoint(i), -1);
		EXPECT_FALSE(C.TileExists(i));
		EXPECT_FALSE(C.TileExistsNext(i));
	}
	// The game layer is present, so only indices outside the map are tried here.
	for(int i : {-1, 9, 1000000})
	{
		EXPECT_EQ(C.GetTileIndex(i), 0);
		EXPECT_EQ(C.GetTileFlags(i), 0);
		EXPECT_EQ(C.IsCheckpoint(i), -1);
	}
	EXPECT_EQ(C.GetFTile(10, 10), 0);
	// The position is valid, so here it is the missing front or switch layer that gives 0.
	EXPECT_EQ(C.Entity(1, 1, 1), 0);
	EXPECT_EQ(C.Entity(1, 1, 4), 0);
}

// The stopper next to a tile decides whether a character standing in it can be stopped.
TEST(Collision, TileExistsNextSeesStoppersThatActHere)
{
	enum
	{
		GAME,
		FRONT,
		DOOR
	};
	struct CCase
	{
		const char *m_pName;
		int m_Layer;
		// Offset of the stopper from the centre tile (1, 1), which stays empty and is the one
		// being asked about.
		int m_dx;
		int m_dy;
		int m_Tile;
		int m_Flags;
		bool m_Exists;
	};
	// A one-way stopper counts only if it points at the centre: from the right that is
	// ROTATION_270, from below ROTATION_0. The two-way and all-way cases shown count from beside
	// or above, but a diagonal neighbour does not.
	const CCase aCases[] = {
		{"right one-way pointing left", GAME, 1, 0, TILE_STOP, ROTATION_270, true},
		{"right one-way pointing right", GAME, 1, 0, TILE_STOP, ROTATION_90, false},
		{"left one-way pointing right", GAME, -1, 0, TILE_STOP, ROTATION_90, true},
		{"left one-way pointing left", GAME, -1, 0, TILE_STOP, ROTATION_270, false},
		{"below one-way pointing up", GAME, 0, 1, TILE_STOP, ROTATION_0, true},
		{"below one-way pointing down", GAME, 0, 1, TILE_STOP, ROTATION_180, false},
		{"above one-way pointing down", GAME, 0, -1, TILE_STOP, ROTATION_180, true},
		{"above one-way pointing up", GAME, 0, -1, TILE_STOP, ROTATION_0, false},
		{"right two-way", GAME, 1, 0, TILE_STOPS, ROTATION_0, true},
		{"above all-way", GAME, 0, -1, TILE_STOPA, ROTATION_90, true},
		{"diagonal all-way", GAME, 1, 1, TILE_STOPA, 0, false},
		{"front right one-way pointing left", FRONT, 1, 0, TILE_STOP, ROTATION_270, true},
		{"front right one-way pointing right", FRONT, 1, 0, TILE_STOP, ROTATION_90, false},
		{"front left two-way", FRONT, -1, 0, TILE_STOPS, ROTATION_90, true},
		{"door below all-way", DOOR, 0, 1, TILE_STOPA, 0, true},
		{"door left one-way pointing right", DOOR, -1, 0, TILE_STOP, ROTATION_90, true},
		{"door left one-way pointing left", DOOR, -1, 0, TILE_STOP, ROTATION_270, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// The switch flag is needed for the door cases; without that layer SetDCollisionAt would
		// have no grid to write to.
		CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT | TILESLAYERFLAG_SWITCH, 3, 3);
		if(Case.m_Layer == GAME)
			Builder.Layer().SetGame(1 + Case.m_dx, 1 + Case.m_dy, Case.m_Tile, Case.m_Flags);
		else if(Case.m_Layer == FRONT)
			Builder.Layer().SetFront(1 + Case.m_dx, 1 + Case.m_dy, Case.m_Tile, Case.m_Flags);
		CMemoryMapWorld World;
		ASSERT_TRUE(World.Load(Builder));
		// Doors are not part of the map data, so they can be placed only after Load. The half tile
		// added aims at the centre of the cell.
		if(Case.m_Layer == DOOR)
			World.m_Collision.SetDCollisionAt((1 + Case.m_dx) * 32 + 16, (1 + Case.m_dy) * 32 + 16, Case.m_Tile, Case.m_Flags, 1);
		EXPECT_EQ(World.m_Collision.TileExistsNext(4), Case.m_Exists);
		// The centre tile is empty, so this can be true only through the neighbour. GetMapIndex
		// follows the same rule: (48, 48) is tile 4.
		EXPECT_EQ(World.m_Collision.TileExists(4), Case.m_Exists);
		EXPECT_EQ(World.m_Collision.GetMapIndex(vec2(48, 48)), Case.m_Exists ? 4 : -1);
	}
}

// The neighbours are plain index arithmetic: rows wrap into each other, index 0 is
// never a left or upper neighbour, and a neighbour off the map is the tile itself.
TEST(Collision, TileExistsNextAtTheEdges)
{
	struct CCase
	{
		int m_Stopper;
		int m_Index;
		bool m_Exists;
	};
	// The neighbours of index i are i - 1, i + 1, i - 3 and i + 3 here. For 2 the right one is 3,
	// at the start of the next row. For 5 the lower one is 8. For 6 they are 5, 7 and 3, and 9 is
	// off the map, so a stopper at 8 is not seen.
	const CCase aCases[] = {
		{0, 1, false}, // left of 1 would be 0
		{0, 3, false}, // above 3 would be 0
		{0, 0, true}, // left and above of 0 are 0 itself
		{3, 2, true}, // the next row's first tile is right of the last one
		{8, 8, true}, // right and below of the last tile are itself
		{8, 5, true},
		{8, 6, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_Stopper << " next to " << Case.m_Index);
		CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME, 3, 3);
		// The all-way stopper acts from any side, which leaves only the index arithmetic to be
		// tested.
		Builder.Layer().SetGame(Case.m_Stopper % 3, Case.m_Stopper / 3, TILE_STOPA);
		CMemoryMapWorld World;
		ASSERT_TRUE(World.Load(Builder));
		EXPECT_EQ(World.m_Collision.TileExistsNext(Case.m_Index), Case.m_Exists);
	}
}

TEST(Collision, MapIndicesAlongAPath)
{
	// freeze at tiles 0, 2, 3 and 5 of one row
	CBuilder Builder = CBuilder::Single(TILESLAYERFLAG_GAME, 8, 1);
	for(int x : {0, 2, 3, 5})
		Builder.Layer().SetGame(x, 0, TILE_FREEZE);
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	const CCollision &C = World.m_Collision;

	typedef std::vector<int> V;
	// Start and end are equal, so there is a single sample: pixel 70 lies in tile 2.
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(70, 5), 0), V({2}));
	EXPECT_EQ(C.GetMapIndices(vec2(40, 5), vec2(40, 5), 0), V());
	// The path runs from tile 2 to tile 6. Tile 4 is empty and is left out, and the many samples
	// within one tile add it just once.
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(200, 5), 0), V({2, 3, 5}));
	EXPECT_EQ(C.GetMapIndices(vec2(200, 5), vec2(70, 5), 0), V({5, 3, 2}));
	// index 0 is never the first one added
	EXPECT_EQ(C.GetMapIndices(vec2(5, 5), vec2(100, 5), 0), V({2, 3}));
	// Here tile 0 is listed, because other entries were added before it.
	EXPECT_EQ(C.GetMapIndices(vec2(100, 5), vec2(5, 5), 0), V({3, 2, 0}));
	// 40 pixels apart: 41 samples, so the end point itself is reached
	EXPECT_EQ(C.GetMapIndices(vec2(24, 5), vec2(64, 5), 0), V({2}));
	// The path stops just short of pixel 64, so every sample stays in the empty tiles 0 and 1 or
	// rounds down to them in effect; tile 2 is not reached.
	EXPECT_EQ(C.GetMapIndices(vec2(24, 5), vec2(63.9f, 5), 0), V());
	// a limit refuses once the list holds more than that many entries
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(200, 5), 1), V({2, 3}));

	// into a buffer: the whole count, of which as many as there is room for are written
	int aIndices[4] = {-1, -1, -1, -1};
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(200, 5), aIndices, 4), 3);
	EXPECT_EQ(V(aIndices, aIndices + 4), V({2, 3, 5, -1}));
	aIndices[0] = aIndices[1] = aIndices[2] = -1;
	// Room for two entries: the result is still 3, and the third slot keeps its marker. A caller
	// must therefore not read as many entries as the result says without comparing it with the
	// buffer size.
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(200, 5), aIndices, 2), 3);
	EXPECT_EQ(V(aIndices, aIndices + 3), V({2, 3, -1}));
	// With no room at all the count is still worked out and nothing is written.
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(70, 5), aIndices, 0), 1);
	// The last argument is the limit from above: with 1, collecting ends after two entries.
	EXPECT_EQ(C.GetMapIndices(vec2(70, 5), vec2(200, 5), aIndices, 4, 1), 2);
}

TEST(Collision, ReinitWithTheSameLayersKeepsTheSpecialLayers)
{
	CBuilder Builder = CBuilder::Single(ALL_FLAGS, 3, 1);
	// The highest number is 4, which makes the five switch entries checked below.
	Builder.Layer().Switch(0, 0) = CSwitchCell{4, TILE_SWITCHOPEN, 0, 0};
	Builder.Layer().Tele(1, 0) = CTeleCell{2, TILE_TELEIN};
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));

	// a new map load without Dest in between: the layers are found again first
	ASSERT_TRUE(World.m_Layers.Init(&World.m_Map));
	ASSERT_TRUE(World.m_Collision.Init(&World.m_Layers));
	EXPECT_NE(World.m_Layers.SwitchLayer(), nullptr);
	EXPECT_EQ(World.m_Collision.IsTeleport(1), 2);
	EXPECT_EQ(World.m_Collision.NumSwitchers(), 5);

	// bound to other layers, those are released first
	CLayers Other;
	ASSERT_TRUE(Other.Init(&World.m_Map));
	// Binding to another CLayers clears the special layers of the old one, although both describe
	// the same map.
	ASSERT_TRUE(World.m_Collision.Init(&Other));
	EXPECT_EQ(World.m_Layers.SwitchLayer(), nullptr);
	EXPECT_EQ(World.m_Layers.TeleLayer(), nullptr);
	EXPECT_EQ(World.m_Collision.Layers(), &Other);

	// Other is declared after World and so is destroyed first; Dest drops the pointer to it before
	// that. Afterwards the queries act as on an empty map and return zeros.
	World.m_Collision.Dest();
	EXPECT_EQ(World.m_Collision.Layers(), nullptr);
	EXPECT_EQ(World.m_Collision.m_pSwitchers, nullptr);
	EXPECT_EQ(World.m_Collision.GetWidth(), 0);
	EXPECT_EQ(World.m_Collision.GetTile(0, 0), 0);
	EXPECT_EQ(World.m_Collision.GetPos(5), vec2(0, 0));
}

// The whole road: the map builder writes a file, the engine's map object loads it.
TEST(Collision, MapFileWithAllFiveLayers)
{
	CMapBuilder Builder(6, 4);
	// Leaves columns 1 to 4 of rows 1 and 2 free for the tiles below.
	Builder.FillBorder(TILE_SOLID);
	Builder.SetGame(1, 1, TILE_NOHOOK);
	Builder.SetGame(2, 1, TILE_FREEZE);
	Builder.SetGame(3, 1, 14); // not a tile of the race game
	Builder.SetFront(1, 2, TILE_SOLID);
	Builder.SetFront(2, 2, TILE_NOLASER);
	Builder.SetFront(3, 2, TILE_STOP, ROTATION_270);
	Builder.SetTele(4, 1, TILE_TELEIN, 3);
	Builder.SetTele(4, 2, TILE_TELEOUT, 3);
	Builder.SetSpeedup(1, 1, 10, 50, -90);
	Builder.SetSwitch(2, 2, TILE_SWITCHTIMEDOPEN, 4, 2);
	// An entity in the switch layer: its type is 191 + 29, and its number 6 is the highest in the
	// map, giving seven switch entries.
	Builder.SetSwitch(3, 1, 191 + 29, 6);

	CMapFileWorld World;
	ASSERT_TRUE(World.Load(Builder));
	// Needs the loaded map, so it follows Load.
	ASSERT_TRUE(CLayers::CheckMap(World.Map()));
	const CCollision &C = World.m_Collision;
	ASSERT_EQ(C.GetWidth(), 6);
	ASSERT_EQ(C.GetHeight(), 4);
	EXPECT_NE(World.m_Layers.TeleLayer(), nullptr);
	EXPECT_NE(World.m_Layers.SpeedupLayer(), nullptr);
	EXPECT_NE(World.m_Layers.FrontLayer(), nullptr);
	EXPECT_NE(World.m_Layers.SwitchLayer(), nullptr);

	EXPECT_EQ(C.GetTile(0, 0), 1);
	// Pixel (48, 48) is cell (1, 1), where the tile placed as TILE_NOHOOK reads as 5 after
	// loading.
	EXPECT_EQ(C.GetTile(48, 48), 5);
	EXPECT_EQ(C.GetTileIndex(6 + 2), TILE_FREEZE);
	EXPECT_EQ(C.GetTileIndex(6 + 3), 0);
	EXPECT_EQ(C.GetFTileIndex(12 + 1), 0);
	EXPECT_EQ(C.GetFTile(80, 80), 8);
	// a one-way stopper pointing left acts on the tile to its left only
	EXPECT_TRUE(C.TileExistsNext(12 + 2));
	// Cell (4, 2) is on the far side of the stopper. Its other neighbour is the solid border, and
	// a teleporter exit has no effect of its own, so nothing is found.
	EXPECT_FALSE(C.TileExistsNext(12 + 4));
	EXPECT_EQ(C.IsTeleport(6 + 4), 3);
	EXPECT_EQ(C.IsTeleport(12 + 4), 0);

	vec2 Dir;
	int Force = 0, MaxSpeed = 0;
	// The result is the tile index, 7, and serves as the argument for GetSpeedup.
	EXPECT_EQ(C.IsSpeedup(6 + 1), 6 + 1);
	C.GetSpeedup(6 + 1, &Dir, &Force, &MaxSpeed);
	EXPECT_NEAR(Dir.x, 0.0f, 1e-6f);
	EXPECT_NEAR(Dir.y, -1.0f, 1e-6f);
	EXPECT_EQ(Force, 10);
	EXPECT_EQ(MaxSpeed, 50);

	EXPECT_EQ(C.IsSwitch(12 + 2), TILE_SWITCHTIMEDOPEN);
	EXPECT_EQ(C.GetSwitchNumber(12 + 2), 4);
	EXPECT_EQ(C.GetSwitchDelay(12 + 2), 2);
	// Layer 4 is the switch layer; 191 is taken off the stored type, which leaves 29.
	EXPECT_EQ(C.Entity(3, 1, 4), 29);
	EXPECT_EQ(C.NumSwitchers(), 7);
	EXPECT_TRUE(C.SwitchStatus(6, 15));
}

} // namespace
