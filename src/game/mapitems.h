#ifndef GAME_MAPITEMS_H
#define GAME_MAPITEMS_H

// Map items, layer records and tile cells as stored in a map file. Every
// item word is a little-endian 32-bit integer; every cell is read straight
// from the map's inflated data blocks, so the cell structs must keep their
// exact byte layout.

// Item types of the map data file.
enum
{
	MAPITEMTYPE_GROUP = 4,
	MAPITEMTYPE_LAYER = 5,
};

// Layer types (CMapItemLayer::m_Type).
enum
{
	LAYERTYPE_TILES = 2,
};

// Tile map flags (CMapItemLayerTilemap::m_Flags); several may be set on one layer.
enum
{
	TILESLAYERFLAG_GAME = 1,
	TILESLAYERFLAG_TELE = 2,
	TILESLAYERFLAG_SPEEDUP = 4,
	TILESLAYERFLAG_FRONT = 8,
	TILESLAYERFLAG_SWITCH = 16,
};

// Tile numbers of the game and front layers (the Index byte).
enum
{
	TILE_AIR = 0,
	TILE_SOLID = 1,
	TILE_DEATH = 2,
	TILE_NOHOOK = 3, // stored as 5 after loading
	TILE_NOLASER = 4, // stored as 8 after loading
	TILE_THROUGH = 6,
	TILE_FREEZE = 9,
	TILE_UNFREEZE = 11,
	TILE_DFREEZE = 12,
	TILE_DUNFREEZE = 13,
	TILE_EHOOK_START = 17,
	TILE_EHOOK_END = 18,
	TILE_THROUGH_OLD1 = 25,
	TILE_THROUGH_OLD2 = 26,
	TILE_BEGIN = 33,
	TILE_END = 34,
	TILE_CP_FIRST = 35, // checkpoint 0
	TILE_CP_LAST = 59, // checkpoint 24
	TILE_STOP = 60, // one-way stopper
	TILE_STOPS = 61, // two-way stopper
	TILE_STOPA = 62, // all-way stopper
	TILE_MOVER = 64,
	TILE_MOVER_FAST = 65,
	TILE_OLDLASER = 71,
	TILE_NOPLAYERCOLLISION = 72,
	TILE_NOENDLESSHOOK = 73,
	TILE_NOHITOTHERS = 74,
	TILE_NOPLAYERHOOK = 75,

	// Highest number that the load-time rewrite looks at; higher ones are kept as they are.
	TILE_REWRITE_LAST = 75,

	// Tile numbers from here on are map entities: entity number = tile number - ENTITY_OFFSET.
	ENTITY_OFFSET = 191,
};

// Teleporter layer types (CTeleCell::m_Type).
enum
{
	TILE_TELEINEVIL = 10,
	TILE_TELEIN = 26,
	TILE_TELEOUT = 27,
};

// Switch layer types (CSwitchCell::m_Type); 191 and above are switchable map entities.
enum
{
	TILE_SWITCH_FREEZE = 9,
	TILE_SWITCH_DFREEZE = 12,
	TILE_SWITCH_DUNFREEZE = 13,
	TILE_SWITCHTIMEDOPEN = 22,
	TILE_SWITCHTIMEDCLOSE = 23,
	TILE_SWITCHOPEN = 24,
	TILE_SWITCHCLOSE = 25,
};

// Collision values held in the Index byte of the game and front arrays after loading.
enum
{
	COLFLAG_SOLID = 1,
	COLFLAG_DEATH = 2,
	COLFLAG_NOHOOK = 4,
	COLFLAG_NOLASER = 8,
};

// Rotation held in a tile's Flags byte; a tile pointing up at 0 degrees points right at 90.
enum
{
	ROTATION_0 = 0,
	ROTATION_90 = 8,
	ROTATION_180 = 3,
	ROTATION_270 = 11,
};

// Largest map accepted: every byte count of a layer or of the door grid, and
// every pixel coordinate inside the map, stays well inside an int.
enum
{
	MAP_MAX_SIDE = 1 << 20, // tiles
	MAP_MAX_CELLS = 1 << 26,
};

// Race teams 0..15 own a switch state each; the super team 16 has none.
enum
{
	NUM_SWITCH_TEAMS = 16,
};

// Group item, item type 4. The clip words exist only in groups whose version is above 1.
struct CMapItemGroup
{
	int m_Version;
	int m_OffsetX;
	int m_OffsetY;
	int m_ParallaxX;
	int m_ParallaxY;
	int m_StartLayer; // counted among the layer items
	int m_NumLayers;
	int m_UseClipping;
	int m_ClipX;
	int m_ClipY;
	int m_ClipW;
	int m_ClipH;
};

// Words of a group item up to its layer range, and with the clip words.
enum
{
	MAPITEMGROUP_WORDS_BASE = 7,
	MAPITEMGROUP_WORDS_CLIP = 12,
};

// Head of every layer item, item type 5.
struct CMapItemLayer
{
	int m_Version;
	int m_Type;
	int m_Flags;
};

// A tile layer. Each special layer uses the data index that belongs to its flag.
struct CMapItemLayerTilemap
{
	CMapItemLayer m_Layer; // words 0-2
	int m_Version; // word 3
	int m_Width; // word 4
	int m_Height; // word 5
	int m_Flags; // word 6, TILESLAYERFLAG_*
	int m_aUnused[7]; // words 7-13, drawing data the server does not read
	int m_Data; // word 14, game layer tiles
	int m_Tele; // word 15
	int m_Speedup; // word 16
	int m_Front; // word 17
	int m_Switch; // word 18
};

// Words a tile layer item must hold to be read at all, and to carry the data
// index of each special layer.
enum
{
	MAPITEMTILEMAP_WORDS_HEAD = 7,
	MAPITEMTILEMAP_WORDS_GAME = 15,
	MAPITEMTILEMAP_WORDS_TELE = 16,
	MAPITEMTILEMAP_WORDS_SPEEDUP = 17,
	MAPITEMTILEMAP_WORDS_FRONT = 18,
	MAPITEMTILEMAP_WORDS_SWITCH = 19,
};

// Game and front layer cell, 4 bytes.
struct CTileCell
{
	unsigned char m_Index;
	unsigned char m_Flags;
	unsigned char m_Skip;
	unsigned char m_Reserved;
};
typedef CTileCell CTile;

// Teleporter layer cell, 2 bytes.
struct CTeleCell
{
	unsigned char m_Number;
	unsigned char m_Type;
};

// Speedup layer cell, 6 bytes; the angle is a little-endian signed 16-bit number of degrees.
struct CSpeedupCell
{
	unsigned char m_Force;
	unsigned char m_MaxSpeed;
	unsigned char m_Type;
	unsigned char m_Unused;
	short m_Angle;
};

// Switch layer cell, 4 bytes.
struct CSwitchCell
{
	unsigned char m_Number;
	unsigned char m_Type;
	unsigned char m_Flags;
	unsigned char m_Delay; // seconds
};

// Door grid cell (held in memory only): written by doors and lasers while the map runs.
struct CDoorCell
{
	unsigned char m_Index;
	unsigned char m_Flags;
	int m_Number; // switch number
};

// State of one switch number for each race team 0..15.
struct CSwitchState
{
	bool m_aStatus[NUM_SWITCH_TEAMS];
	int m_aEndTick[NUM_SWITCH_TEAMS];
	int m_aType[NUM_SWITCH_TEAMS];
};

static_assert(sizeof(CMapItemGroup) == 12 * 4, "group item layout");
static_assert(sizeof(CMapItemLayerTilemap) == MAPITEMTILEMAP_WORDS_SWITCH * 4, "tile layer item layout");
static_assert(sizeof(CTileCell) == 4, "tile cell layout");
static_assert(sizeof(CTeleCell) == 2, "teleporter cell layout");
static_assert(sizeof(CSpeedupCell) == 6, "speedup cell layout");
static_assert(sizeof(CSwitchCell) == 4, "switch cell layout");

#endif
