#include "huffman.h"

#include <base/system.h>

#include <cstdint>

const unsigned gs_aFreqTable[CHuffman::HUFFMAN_MAX_SYMBOLS] = {
	1073741824, 4545, 2657, 431, 1950, 919, 444, 482, 2244, 617, 838, 542, 715, 1814, 304, 240,
	754, 212, 647, 186, 283, 131, 146, 166, 543, 164, 167, 136, 179, 859, 363, 113,
	157, 154, 204, 108, 137, 180, 202, 176, 872, 404, 168, 134, 151, 111, 113, 109,
	120, 126, 129, 100, 41, 20, 16, 22, 18, 18, 17, 19, 16, 37, 13, 21,
	362, 166, 99, 78, 95, 88, 81, 70, 83, 284, 91, 187, 77, 68, 52, 68,
	59, 66, 61, 638, 71, 157, 50, 46, 69, 43, 11, 24, 13, 19, 10, 12,
	12, 20, 14, 9, 20, 20, 10, 10, 15, 15, 12, 12, 7, 19, 15, 14,
	13, 18, 35, 19, 17, 14, 8, 5, 15, 17, 9, 15, 14, 18, 8, 10,
	2173, 134, 157, 68, 188, 60, 170, 60, 194, 62, 175, 71, 148, 67, 167, 78,
	211, 67, 156, 69, 1674, 90, 174, 53, 147, 89, 181, 51, 174, 63, 163, 80,
	167, 94, 128, 122, 223, 153, 218, 77, 200, 110, 190, 73, 174, 69, 145, 66,
	277, 143, 141, 60, 136, 53, 180, 57, 142, 57, 158, 61, 166, 112, 152, 92,
	26, 22, 21, 28, 20, 26, 30, 21, 32, 27, 20, 17, 23, 21, 30, 22,
	22, 21, 27, 25, 17, 27, 23, 18, 39, 26, 15, 21, 12, 18, 18, 27,
	20, 18, 15, 19, 11, 17, 33, 12, 18, 15, 19, 18, 16, 26, 17, 18,
	9, 10, 25, 22, 22, 17, 20, 16, 6, 16, 15, 20, 14, 18, 24, 335,
	1517};

namespace
{
// One entry of the work list of the tree construction.
struct CConstructNode
{
	unsigned short m_NodeID;
	int m_Weight;
};
} // namespace

// Heaviest first. Only a strictly lighter entry moves back, so entries of equal weight keep
// their order: the tie-breaks are part of the code both sides build.
static void BubbleSort(CConstructNode **ppList, int Size)
{
	bool Changed = true;
	while(Changed && Size > 1)
	{
		Changed = false;
		for(int i = 0; i < Size - 1; i++)
		{
			if(ppList[i]->m_Weight < ppList[i + 1]->m_Weight)
			{
				CConstructNode *pTemp = ppList[i];
				ppList[i] = ppList[i + 1];
				ppList[i + 1] = pTemp;
				Changed = true;
			}
		}
		Size--;
	}
}

CHuffman::CHuffman()
{
	mem_zero(this, sizeof(*this));
}

void CHuffman::Setbits_r(CNode *pNode, unsigned Bits, unsigned Depth)
{
	if(pNode->m_aChildren[1] != HUFFMAN_NO_CHILD)
		Setbits_r(&m_aNodes[pNode->m_aChildren[1]], Bits | (1u << Depth), Depth + 1);
	if(pNode->m_aChildren[0] != HUFFMAN_NO_CHILD)
		Setbits_r(&m_aNodes[pNode->m_aChildren[0]], Bits, Depth + 1);

	if(pNode->m_NumBits)
	{
		pNode->m_Bits = Bits;
		pNode->m_NumBits = Depth;
	}
}

void CHuffman::ConstructTree(const unsigned *pFrequencies)
{
	CConstructNode aStorage[HUFFMAN_MAX_SYMBOLS];
	CConstructNode *apList[HUFFMAN_MAX_SYMBOLS];
	int NumLeft = HUFFMAN_MAX_SYMBOLS;

	for(int i = 0; i < HUFFMAN_MAX_SYMBOLS; i++)
	{
		m_aNodes[i].m_NumBits = 0xFFFFFFFF; // non-zero: a leaf until Setbits_r sets the length
		m_aNodes[i].m_Symbol = (unsigned char)i;
		m_aNodes[i].m_aChildren[0] = HUFFMAN_NO_CHILD;
		m_aNodes[i].m_aChildren[1] = HUFFMAN_NO_CHILD;

		aStorage[i].m_NodeID = (unsigned short)i;
		aStorage[i].m_Weight = i == HUFFMAN_EOF_SYMBOL ? 1 : (int)pFrequencies[i];
		apList[i] = &aStorage[i];
	}
	m_NumNodes = HUFFMAN_MAX_SYMBOLS;

	while(NumLeft > 1)
	{
		BubbleSort(apList, NumLeft);

		CNode *pNew = &m_aNodes[m_NumNodes];
		pNew->m_NumBits = 0;
		pNew->m_Symbol = 0;
		pNew->m_aChildren[0] = apList[NumLeft - 1]->m_NodeID;
		pNew->m_aChildren[1] = apList[NumLeft - 2]->m_NodeID;

		// The merged entry keeps the second-to-last place until the next sort.
		apList[NumLeft - 2]->m_NodeID = (unsigned short)m_NumNodes;
		apList[NumLeft - 2]->m_Weight = apList[NumLeft - 1]->m_Weight + apList[NumLeft - 2]->m_Weight;
		m_NumNodes++;
		NumLeft--;
	}

	m_pStartNode = &m_aNodes[m_NumNodes - 1];
	Setbits_r(m_pStartNode, 0, 0);
}

void CHuffman::Init(const unsigned *pFrequencies)
{
	mem_zero(this, sizeof(*this));

	ConstructTree(pFrequencies);

	for(int i = 0; i < HUFFMAN_LUTSIZE; i++)
	{
		CNode *pNode = m_pStartNode;
		for(int k = 0; k < HUFFMAN_LUTBITS; k++)
		{
			pNode = &m_aNodes[pNode->m_aChildren[(i >> k) & 1]];
			if(pNode->m_NumBits)
				break;
		}
		m_apDecodeLut[i] = pNode;
	}
}

int CHuffman::Compress(const void *pInput, int InputSize, void *pOutput, int OutputSize) const
{
	const unsigned char *pSrc = (const unsigned char *)pInput;
	unsigned char *pDst = (unsigned char *)pOutput;
	unsigned char *pDstEnd = pDst + (OutputSize > 0 ? OutputSize : 0);

	if(InputSize < 0)
		InputSize = 0;

	// The codes go in first bit first from bit 0 of the first byte on; every symbol, then the
	// end-of-data symbol, and a last partial byte that is written even when it holds no bits.
	// The output fits when every full byte and that last one do. Bits gather in 64 bits and
	// leave four bytes at a time.
	uint64_t Bits = 0;
	unsigned Bitcount = 0;
	for(int i = 0; i <= InputSize; i++)
	{
		const CNode *pNode = &m_aNodes[i < InputSize ? (int)pSrc[i] : (int)HUFFMAN_EOF_SYMBOL];
		Bits |= (uint64_t)pNode->m_Bits << Bitcount;
		Bitcount += pNode->m_NumBits;
		if(Bitcount >= 32)
		{
			// four full bytes now and at least the last one later
			if(pDstEnd - pDst <= 4)
				return -1;
			pDst[0] = (unsigned char)Bits;
			pDst[1] = (unsigned char)(Bits >> 8);
			pDst[2] = (unsigned char)(Bits >> 16);
			pDst[3] = (unsigned char)(Bits >> 24);
			pDst += 4;
			Bits >>= 32;
			Bitcount -= 32;
		}
	}

	const int NumLast = (int)(Bitcount / 8) + 1;
	if(pDstEnd - pDst < NumLast)
		return -1;
	for(int i = 0; i < NumLast; i++)
	{
		*pDst++ = (unsigned char)Bits;
		Bits >>= 8;
	}

	return (int)(pDst - (unsigned char *)pOutput);
}

int CHuffman::Decompress(const void *pInput, int InputSize, void *pOutput, int OutputSize) const
{
	if(!m_pStartNode)
		return -1;

	const unsigned char *pSrc = (const unsigned char *)pInput;
	const unsigned char *pSrcEnd = pSrc + (InputSize > 0 ? InputSize : 0);
	unsigned char *pDst = (unsigned char *)pOutput;
	unsigned char *pDstEnd = pDst + (OutputSize > 0 ? OutputSize : 0);

	const CNode *pEof = &m_aNodes[HUFFMAN_EOF_SYMBOL];

	unsigned Bits = 0;
	// Bits held. Above them Bits reads as 0, which only widens the table index; no code may
	// take a bit the input does not have, so decoding ends where the input does.
	int Bitcount = 0;

	while(true)
	{
		while(Bitcount <= 23 && pSrc != pSrcEnd)
		{
			Bits |= (unsigned)(*pSrc++) << Bitcount;
			Bitcount += 8;
		}

		const CNode *pNode = m_apDecodeLut[Bits & HUFFMAN_LUTMASK];
		if(pNode->m_NumBits)
		{
			// A code that needs bits past the input ends the stream as malformed. Read as
			// zeros they would only yield the all-zero code's byte until the output is full:
			// the end-of-data code is not all zeros, and being longer than the table, it is
			// taken bit by bit below, where the input's end already stops it.
			if((int)pNode->m_NumBits > Bitcount)
				return -1;
			Bits >>= pNode->m_NumBits;
			Bitcount -= (int)pNode->m_NumBits;
		}
		else
		{
			Bits >>= HUFFMAN_LUTBITS;
			Bitcount -= HUFFMAN_LUTBITS;

			// A code longer than the table resolves bit by bit.
			while(true)
			{
				if(Bitcount <= 0)
					return -1;
				pNode = &m_aNodes[pNode->m_aChildren[Bits & 1]];
				Bits >>= 1;
				Bitcount--;
				if(pNode->m_NumBits)
					break;
			}
		}

		if(pNode == pEof)
			break;

		if(pDst == pDstEnd)
			return -1;
		*pDst++ = pNode->m_Symbol;
	}

	return (int)(pDst - (unsigned char *)pOutput);
}
