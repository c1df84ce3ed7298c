/* The connectionless data of the master-server protocol, spelled out byte by byte for the
 * registration tests: the 8-byte markers and the count reply. */
#ifndef TESTS_SUPPORT_MASTER_PACKETS_H
#define TESTS_SUPPORT_MASTER_PACKETS_H

#include <vector>

// Four 0xFF bytes and the four letters of a marker ("cou2", "bea2", "fw??", ...).
inline std::vector<unsigned char> MasterMarker(const char *pLetters)
{
	const unsigned char *pBytes = (const unsigned char *)pLetters;
	return {255, 255, 255, 255, pBytes[0], pBytes[1], pBytes[2], pBytes[3]};
}

// A master's reply to the count request: "siz2" and the count, big-endian in two bytes.
inline std::vector<unsigned char> MasterCount(int Value)
{
	return {255, 255, 255, 255, 's', 'i', 'z', '2', (unsigned char)(Value >> 8), (unsigned char)(Value & 0xff)};
}

#endif
