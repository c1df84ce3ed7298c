/* A ring of variable-sized blocks inside one fixed buffer that the caller owns, freed oldest
 * first.
 */
#ifndef ENGINE_SHARED_RINGBUFFER_H
#define ENGINE_SHARED_RINGBUFFER_H

class CRingBufferBase
{
	// Blocks tile the buffer in address order; each starts with this header.
	struct CItem
	{
		CItem *m_pPrev;
		CItem *m_pNext;
		int m_Free;
		int m_Size; // header included, a multiple of the unit
	};

	CItem *m_pProduce;
	CItem *m_pConsume;
	CItem *m_pFirst;
	CItem *m_pLast;
	int m_Size;
	int m_Flags;

	CItem *NextBlock(CItem *pItem);
	CItem *PrevBlock(CItem *pItem);
	CItem *MergeBack(CItem *pItem);

public:
	enum
	{
		// An allocation that does not fit frees the oldest blocks until it fits.
		FLAG_RECYCLE = 1,
		// Every block size is a multiple of the header size.
		UNIT = (int)sizeof(CItem),
	};

	CRingBufferBase();

	void Init(void *pMemory, int Size, int Flags);

	void *Allocate(int Size);
	int PopFirst();

	void *First();
	void *Last();
	void *Next(void *pCurrent);
	void *Prev(void *pCurrent);
};

// A ring over a buffer of its own, handing out typed pointers. The ring's links point into
// its own buffer, so a copy must be Init'ed before use.
template<class T, int TSIZE, int TFLAGS = 0>
class TStaticRingBuffer : public CRingBufferBase
{
	// Pointer-aligned so the block headers laid over it are aligned.
	alignas(void *) unsigned char m_aBuffer[TSIZE];

public:
	TStaticRingBuffer() { Init(); }

	void Init() { CRingBufferBase::Init(m_aBuffer, TSIZE, TFLAGS); }

	T *Allocate(int Size) { return (T *)CRingBufferBase::Allocate(Size); }
	int PopFirst() { return CRingBufferBase::PopFirst(); }

	T *First() { return (T *)CRingBufferBase::First(); }
	T *Last() { return (T *)CRingBufferBase::Last(); }
	T *Next(T *pCurrent) { return (T *)CRingBufferBase::Next(pCurrent); }
	T *Prev(T *pCurrent) { return (T *)CRingBufferBase::Prev(pCurrent); }
};

#endif
