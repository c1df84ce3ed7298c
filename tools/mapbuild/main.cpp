/* map_build: builds a map file from a text description. */
#include <base/system.h>

#include "mapdesc.h"

#include <cstdio>
#include <string>

// Mirrors mapdesc.cpp by hand: the numbers per layer follow gs_aLayers and the default characters
// follow DefaultTileLegend, so a change to either needs the same change here.
static const char gs_aUsage[] =
	"usage: map_build INPUT.txt OUTPUT.map\n"
	"\n"
	"Builds a map file (game layer, and optionally front, teleporter, speedup and switch\n"
	"layers) from a text description:\n"
	"\n"
	"  # a comment (outside a layer block)\n"
	"  legend <layer> <char> <values...>   defines or redefines what a character stands for\n"
	"  layer <layer>                       starts a block: each following line is one row\n"
	"  <rows>                              of cells, top row first\n"
	"  end                                 ends the block\n"
	"\n"
	"Layers and the numbers a legend line takes (0..255 unless said otherwise):\n"
	"  game, front   INDEX [FLAGS]                tile number, rotation flags 0/8/3/11\n"
	"  tele          TYPE NUMBER                  26 entrance, 10 evil entrance, 27 exit\n"
	"  speedup       FORCE MAXSPEED ANGLE [TYPE]  angle in degrees, -32768..32767\n"
	"  switch        TYPE NUMBER [DELAY [FLAGS]]\n"
	"\n"
	"'.' and ' ' are empty cells in every layer. The game layer is required: its longest\n"
	"row gives the width, its number of rows the height; shorter rows are padded with empty\n"
	"cells, and no other layer may be larger. Default legend of the game and front layers:\n"
	"  # solid 1      X death 2       U unhookable 3   L no laser 4    T hook-through 6\n"
	"  ~ freeze 9     u unfreeze 11   D deep freeze 12 d deep unfreeze 13\n"
	"  S start 33     F finish 34     0-9 checkpoints 0-9 (tiles 35-44)\n"
	"  ^ > v <  one-way stoppers (60) pointing up, right, down, left\n"
	"  - |      two-way stoppers (61), horizontal and vertical\n"
	"  + all-way stopper 62           o spawn point (192)\n"
	"\n"
	"Example:\n"
	"  legend tele a 26 1\n"
	"  legend tele b 27 1\n"
	"  layer game\n"
	"  ##########\n"
	"  #o.S...F.#\n"
	"  ##########\n"
	"  end\n"
	"  layer tele\n"
	"  ..........\n"
	"  ..a....b..\n"
	"  end\n";

// Appends the file to *pText in chunks of up to 4096 bytes until a read returns 0; a 10000 byte
// file would arrive as 4096, 4096 and 1808 bytes. The result is false when the file cannot be
// opened, and *pText is then untouched.
static bool ReadWholeFile(const char *pPath, std::string *pText)
{
	IOHANDLE File = io_open(pPath, IOFLAG_READ);
	if(!File)
		return false;
	char aBuffer[4096];
	unsigned Bytes;
	while((Bytes = io_read(File, aBuffer, sizeof(aBuffer))) > 0)
		pText->append(aBuffer, Bytes);
	io_close(File);
	return true;
}

// Exit codes: 0 for success or requested help, 1 when reading, parsing or writing fails, 2 for
// wrong arguments.
int main(int argc, const char **argv)
{
	// Has to come before the argument count check, which would treat a lone -h as a mistake and
	// return 2.
	if(argc == 2 && (str_comp(argv[1], "-h") == 0 || str_comp(argv[1], "--help") == 0))
	{
		fputs(gs_aUsage, stdout);
		return 0;
	}
	if(argc != 3)
	{
		fputs(gs_aUsage, stderr);
		return 2;
	}

	std::string Text;
	if(!ReadWholeFile(argv[1], &Text))
	{
		fprintf(stderr, "map_build: cannot read '%s'\n", argv[1]);
		return 1;
	}
	// BuildMapFromDescription takes a C string, so a zero byte would end the text there and the
	// rest would be dropped without an error.
	if(Text.find('\0') != std::string::npos)
	{
		fprintf(stderr, "map_build: '%s' is not a text file\n", argv[1]);
		return 1;
	}

	std::string Error;
	std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(Text.c_str(), &Error);
	if(!pBuilder)
	{
		fprintf(stderr, "map_build: %s: %s\n", argv[1], Error.c_str());
		return 1;
	}

	// The output path is not touched until the description has been accepted, so a mistake in the
	// text leaves an existing map alone.
	if(!pBuilder->SaveToFile(argv[2], &Error))
	{
		fprintf(stderr, "map_build: cannot write '%s': %s\n", argv[2], Error.c_str());
		return 1;
	}
	printf("map_build: wrote '%s' (%d x %d)\n", argv[2], pBuilder->Width(), pBuilder->Height());
	return 0;
}
