/*
 * Closes the map with a solid border and sets one spawn entity.
 */
#include "room_map.h"

#include <game/mapitems.h>

#include <mapbuilder.h>

void BuildWalledRoom(CMapBuilder &Builder, int SpawnX, int SpawnY)
{
	Builder.FillBorder(TILE_SOLID);
	Builder.SetGame(SpawnX, SpawnY, ENTITY_OFFSET + 1);
}
