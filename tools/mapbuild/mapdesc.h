/* Turns a text description of a map (an ASCII grid per layer plus a legend) into a map builder.
 *
 *   # a comment (outside a layer block)
 *   legend <layer> <char> <values...>   defines or redefines what a character stands for
 *   layer <layer>                       starts a block: every following line is one row of
 *   <row>                               cells, top row first, until a line "end"
 *   end
 *
 * Layers and legend values (numbers 0..255 unless said otherwise):
 *   game, front   INDEX [FLAGS]                  tile number and rotation flags
 *   tele          TYPE NUMBER                    26 entrance, 10 evil entrance, 27 exit
 *   speedup       FORCE MAXSPEED ANGLE [TYPE]    angle in degrees, -32768..32767
 *   switch        TYPE NUMBER [DELAY [FLAGS]]
 * '.' and ' ' are empty cells in every layer. The game block is required: its longest row
 * gives the width and its number of rows the height; shorter rows are padded with empty cells,
 * and the other layers may not be larger; no layer may take more bytes than the map reader
 * accepts for one data block (DATAFILE_MAX_DATA_SIZE). The game and front layers start with this legend:
 *   # solid 1, X death 2, U unhookable 3, L no laser 4, T hook-through 6, ~ freeze 9,
 *   u unfreeze 11, D deep freeze 12, d deep unfreeze 13, S start 33, F finish 34,
 *   0-9 checkpoints 0-9 (35-44), ^ > v < one-way stoppers 60 pointing up/right/down/left,
 *   - | two-way stoppers 61 horizontal/vertical, + all-way stopper 62, o spawn 192.
 */
#ifndef TOOLS_MAPBUILD_MAPDESC_H
#define TOOLS_MAPBUILD_MAPDESC_H

#include "mapbuilder.h"

#include <memory>
#include <string>

// Null and an error text ("line %d: ...") when the description is not valid.
std::unique_ptr<CMapBuilder> BuildMapFromDescription(const char *pText, std::string *pError);

#endif
