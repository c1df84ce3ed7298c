/* The soak's map, built by code: a wide room with a spawn row for every client, platforms and
 * unhookable ceilings to hook at, weapon pickups and a turret, a freeze strip with an unfreeze
 * tile behind it, a death pit, and a start, a checkpoint and a finish line, so that the
 * restless clients go through most of the race rules. */
#ifndef TOOLS_SOAK_SOAK_MAP_H
#define TOOLS_SOAK_SOAK_MAP_H

#include <mapbuilder.h>

#include <memory>
#include <string>

extern const char SOAK_MAP_NAME[];

// Null, with the reason in pError, when the description does not build.
std::unique_ptr<CMapBuilder> BuildSoakMap(std::string *pError);

#endif
