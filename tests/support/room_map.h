/* The map most tests play on, a room with a solid border and one spawn point, and where the
 * centre of a tile lies in world units. */
#ifndef TESTS_SUPPORT_ROOM_MAP_H
#define TESTS_SUPPORT_ROOM_MAP_H

#include <base/vmath.h>

class CMapBuilder;

// Makes the builder's map a closed room: a solid border and a spawn point at the tile.
void BuildWalledRoom(CMapBuilder &Builder, int SpawnX, int SpawnY);

// The centre of tile (x, y).
inline vec2 TileCentre(int x, int y)
{
	return vec2(x * 32.0f + 16.0f, y * 32.0f + 16.0f);
}

#endif
