/* An arena that hands out blocks from large chunks and gives everything back at once. */
#ifndef ENGINE_SHARED_MEMHEAP_H
#define ENGINE_SHARED_MEMHEAP_H

class CHeap
{
public:
	enum
	{
		CHUNK_SIZE = 1024 * 64 + 64, // usable bytes of one chunk
	};

private:
	struct CChunk
	{
		char *m_pMemory;
		char *m_pCurrent;
		char *m_pEnd;
		CChunk *m_pNext;
	};

	CChunk *m_pCurrent; // newest chunk, the only one that is allocated from

	void Clear();
	void NewChunk();
	void *AllocateFromChunk(unsigned int Size);

public:
	CHeap();
	~CHeap();
	void Reset();
	// Blocks are packed without padding and not cleared; null above CHUNK_SIZE bytes.
	void *Allocate(unsigned int Size);
};

#endif
