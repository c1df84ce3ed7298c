#ifndef ENGINE_SERVER_SERVERBROWSE_H
#define ENGINE_SERVER_SERVERBROWSE_H

// Connectionless markers of the server browser and master-server traffic: four 0xFF bytes and
// four letters. Sizes are sizeof() of these arrays (8 bytes, no terminator).
static const unsigned char SERVERBROWSE_GETINFO[8] = {255, 255, 255, 255, 'g', 'i', 'e', '3'};
static const unsigned char SERVERBROWSE_INFO[8] = {255, 255, 255, 255, 'i', 'n', 'f', '3'};
static const unsigned char SERVERBROWSE_GETCOUNT[8] = {255, 255, 255, 255, 'c', 'o', 'u', '2'};
static const unsigned char SERVERBROWSE_COUNT[8] = {255, 255, 255, 255, 's', 'i', 'z', '2'};
static const unsigned char SERVERBROWSE_HEARTBEAT[8] = {255, 255, 255, 255, 'b', 'e', 'a', '2'};
static const unsigned char SERVERBROWSE_FWCHECK[8] = {255, 255, 255, 255, 'f', 'w', '?', '?'};
static const unsigned char SERVERBROWSE_FWRESPONSE[8] = {255, 255, 255, 255, 'f', 'w', '!', '!'};
static const unsigned char SERVERBROWSE_FWOK[8] = {255, 255, 255, 255, 'f', 'w', 'o', 'k'};
static const unsigned char SERVERBROWSE_FWERROR[8] = {255, 255, 255, 255, 'f', 'w', 'e', 'r'};

#endif
