/*
 * Turns 32-bit integers into one to five bytes and back. Compress feeds an int array through Pack,
 * while Decompress goes through UnpackBounded, which checks the length before Unpack decodes. No
 * state is kept between calls.
 */
#include "compression.h"

#include <base/system.h>

unsigned char *CVariableInt::Pack(unsigned char *pDst, int i)
{
	// Negative numbers are inverted: -3 folds to 2 and is written as the single byte 0x42, sign
	// bit plus value.
	const unsigned Sign = i < 0 ? 0xFFFFFFFFu : 0u;
	unsigned v = (unsigned)i ^ Sign;

	*pDst = (unsigned char)(v & 0x3F);
	if(Sign)
		*pDst |= 0x40;
	v >>= 6;

	// Each further byte sets the extension bit of the one before it: 100 becomes 0xA4 0x01.
	while(v)
	{
		*pDst |= 0x80;
		pDst++;
		*pDst = (unsigned char)(v & 0x7F);
		v >>= 7;
	}
	return pDst + 1;
}

// Shift of each byte after the first; the last byte is taken whole.
static const int gs_aVarIntShift[CVariableInt::MAX_BYTES_PACKED - 1] = {6, 13, 20, 27};

const unsigned char *CVariableInt::Unpack(const unsigned char *pSrc, int *pInOut)
{
	const unsigned Sign = (*pSrc & 0x40) ? 0xFFFFFFFFu : 0u;
	unsigned v = *pSrc & 0x3F;

	for(int k = 0; k < MAX_BYTES_PACKED - 1; k++)
	{
		if(!(*pSrc & 0x80))
			break;
		pSrc++;
		const unsigned Part = k == MAX_BYTES_PACKED - 2 ? *pSrc : (*pSrc & 0x7Fu);
		v |= Part << gs_aVarIntShift[k];
	}

	*pInOut = (int)(v ^ Sign);
	return pSrc + 1;
}

const unsigned char *CVariableInt::UnpackBounded(const unsigned char *pSrc, const unsigned char *pEnd, int *pOut)
{
	if(pSrc >= pEnd)
		return nullptr;

	// Count the bytes the integer claims before touching any of them.
	int Length = 1;
	// Stops at five bytes even if the fifth has its top bit set, as Unpack does.
	while(Length < MAX_BYTES_PACKED && (pSrc[Length - 1] & 0x80))
	{
		if(pSrc + Length >= pEnd)
			return nullptr;
		Length++;
	}
	return Unpack(pSrc, pOut);
}

int CVariableInt::Compress(const void *pSrc, int Size, void *pDst)
{
	const unsigned char *pIn = (const unsigned char *)pSrc;
	unsigned char *pOut = (unsigned char *)pDst;
	// An incomplete int at the end is dropped: 10 bytes give 2 ints.
	const int Num = Size > 0 ? Size / 4 : 0;
	for(int i = 0; i < Num; i++)
	{
		int Value;
		mem_copy(&Value, pIn + i * 4, sizeof(Value));
		pOut = Pack(pOut, Value);
	}
	return (int)(pOut - (unsigned char *)pDst);
}

int CVariableInt::Decompress(const void *pSrc, int Size, void *pDst)
{
	const unsigned char *pIn = (const unsigned char *)pSrc;
	const unsigned char *pEnd = pIn + (Size > 0 ? Size : 0);
	unsigned char *pOut = (unsigned char *)pDst;
	while(pIn < pEnd)
	{
		int Value;
		pIn = UnpackBounded(pIn, pEnd, &Value);
		if(!pIn)
			break;
		mem_copy(pOut, &Value, sizeof(Value));
		pOut += sizeof(Value);
	}
	return (int)(pOut - (unsigned char *)pDst);
}
