/* Static Huffman code over the 256 byte values plus an end-of-data symbol. Client and server
 * build the same tree from the same weights, so the construction order, its tie-breaks and the
 * bit order are all part of the wire format.
 */
#ifndef ENGINE_SHARED_HUFFMAN_H
#define ENGINE_SHARED_HUFFMAN_H

class CHuffman
{
public:
	enum
	{
		HUFFMAN_EOF_SYMBOL = 256,
		HUFFMAN_MAX_SYMBOLS = HUFFMAN_EOF_SYMBOL + 1,
		HUFFMAN_MAX_NODES = HUFFMAN_MAX_SYMBOLS * 2 - 1,

		HUFFMAN_LUTBITS = 10,
		HUFFMAN_LUTSIZE = 1 << HUFFMAN_LUTBITS,
		HUFFMAN_LUTMASK = HUFFMAN_LUTSIZE - 1,

		HUFFMAN_NO_CHILD = 0xFFFF,
	};

private:
	struct CNode
	{
		unsigned m_Bits; // the code, first bit in bit 0
		unsigned m_NumBits; // 0 for an inner node
		unsigned short m_aChildren[2];
		unsigned char m_Symbol;
	};

	CNode m_aNodes[HUFFMAN_MAX_NODES];
	CNode *m_apDecodeLut[HUFFMAN_LUTSIZE];
	CNode *m_pStartNode;
	int m_NumNodes;

	void Setbits_r(CNode *pNode, unsigned Bits, unsigned Depth);
	void ConstructTree(const unsigned *pFrequencies);

public:
	CHuffman();

	// Builds the tree, the codes and the decode table from 257 weights.
	void Init(const unsigned *pFrequencies);

	// Returns the bytes written, or -1 when the output does not fit.
	int Compress(const void *pInput, int InputSize, void *pOutput, int OutputSize) const;
	// Returns the bytes written, or -1 on malformed input or when the output does not fit.
	int Decompress(const void *pInput, int InputSize, void *pOutput, int OutputSize) const;

	// The code of a symbol (0-256) and its length, for tests and tools.
	unsigned CodeBits(int Symbol) const { return m_aNodes[Symbol].m_Bits; }
	unsigned CodeLength(int Symbol) const { return m_aNodes[Symbol].m_NumBits; }
};

// The network's weights (CNetBase::Init builds its coder from them). Entry 256 is kept for the
// table's sake; the construction gives the end-of-data symbol the weight 1.
extern const unsigned gs_aFreqTable[CHuffman::HUFFMAN_MAX_SYMBOLS];

#endif
