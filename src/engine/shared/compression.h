/* Variable-length integers: the wire form of every message and snapshot integer.
 *
 *   first byte:  [ext:1][sign:1][v bits 0-5]
 *   next bytes:  [ext:1][v next 7 bits]      (bits 6-12, 13-19, 20-26)
 *   fifth byte:  [v bits 27-30]              (taken whole by a reader)
 *
 * v is the integer folded by its sign (i XOR (i >> 31)), so small negative numbers stay short.
 */
#ifndef ENGINE_SHARED_COMPRESSION_H
#define ENGINE_SHARED_COMPRESSION_H

class CVariableInt
{
public:
	enum
	{
		MAX_BYTES_PACKED = 5,
	};

	// Writes 1 to 5 bytes; returns the position just past them.
	static unsigned char *Pack(unsigned char *pDst, int i);

	// Reads one integer without a bound (the caller knows the bytes are there); returns the
	// position just past it.
	static const unsigned char *Unpack(const unsigned char *pSrc, int *pInOut);

	// Reads one integer that must end before pEnd. Returns null, reading nothing past pEnd,
	// when the integer is cut off (or pSrc is already at pEnd); *pOut is then left unchanged.
	static const unsigned char *UnpackBounded(const unsigned char *pSrc, const unsigned char *pEnd, int *pOut);

	// Packs Size / 4 ints from pSrc one after the other; pDst needs room for 5 bytes per int.
	// Returns the bytes written.
	static int Compress(const void *pSrc, int Size, void *pDst);

	// Unpacks ints until the Size source bytes are used up; an int cut off at the end stops
	// the decoding. pDst needs room for 4 bytes per source byte. Returns the bytes written.
	static int Decompress(const void *pSrc, int Size, void *pDst);
};

#endif
