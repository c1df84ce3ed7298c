/*
 * Holds the soak's map as text, a legend followed by a picture with one character for each tile,
 * and hands it to the map builder.
 */
#include "soak_map.h"

#include <mapdesc.h>

// SetUp gives this name both to the server folder and to the server's start lines, so the two
// agree on the map.
const char SOAK_MAP_NAME[] = "soak";

namespace
{
// Pickups and the turret are map entities: tile number = entity number + 191.
const char SOAK_MAP_DESCRIPTION[] =
	"legend game s 199\n" // shotgun
	"legend game g 200\n" // grenade launcher
	"legend game r 202\n" // laser rifle
	"legend game t 223\n" // turret
	"layer game\n"
	"############################################################\n"
	"#..........................................................#\n"
	"#..........................................................#\n"
	"#.....UUUUU.........................UUUUU..................#\n"
	"#..........................................................#\n"
	"#..........................................................#\n"
	"#......s..........g..........r.............t...............#\n"
	"#..........................................................#\n"
	"#.........####...........####...........####...............#\n"
	"#..........................................................#\n"
	"#..........................................................#\n"
	"#oooooooooooooooo..S......1.......~~~~.......u....F........#\n"
	"####################################XXX#####################\n"
	"############################################################\n"
	"end\n";
} // namespace

// The picture's rows are all 60 characters wide and must stay equal when it is edited; its spawn
// row has 16 tiles, as many as the default number of clients.
std::unique_ptr<CMapBuilder> BuildSoakMap(std::string *pError)
{
	return BuildMapFromDescription(SOAK_MAP_DESCRIPTION, pError);
}
