/*
 * Hands out blocks from the caller's buffer through linked headers laid out in address order.
 * Allocate takes space at the produce block and moves that position on, PopFirst frees the block
 * at the consume position, and both wrap from the last block to the first. Init must run before
 * anything can be allocated.
 */
#include <base/system.h>

#include "ringbuffer.h"

CRingBufferBase::CRingBufferBase() :
	m_pProduce(0),
	m_pConsume(0),
	m_pFirst(0),
	m_pLast(0),
	m_Size(0),
	m_Flags(0)
{
}

CRingBufferBase::CItem *CRingBufferBase::NextBlock(CItem *pItem)
{
	return pItem->m_pNext ? pItem->m_pNext : m_pFirst;
}

CRingBufferBase::CItem *CRingBufferBase::PrevBlock(CItem *pItem)
{
	return pItem->m_pPrev ? pItem->m_pPrev : m_pLast;
}

CRingBufferBase::CItem *CRingBufferBase::MergeBack(CItem *pItem)
{
	// Joins through m_pPrev, not PrevBlock: the last and first blocks are neighbours in the ring
	// but not in memory.
	if(!pItem->m_Free || !pItem->m_pPrev || !pItem->m_pPrev->m_Free)
		return pItem;

	CItem *pPrev = pItem->m_pPrev;
	pPrev->m_Size += pItem->m_Size;
	pPrev->m_pNext = pItem->m_pNext;
	if(pItem->m_pNext)
		pItem->m_pNext->m_pPrev = pPrev;
	else
		m_pLast = pPrev;

	// The absorbed header is no longer a block, so neither position may keep pointing to it.
	if(pItem == m_pProduce)
		m_pProduce = pPrev;
	if(pItem == m_pConsume)
		m_pConsume = pPrev;
	return pPrev;
}

void CRingBufferBase::Init(void *pMemory, int Size, int Flags)
{
	dbg_assert(pMemory != 0 && Size >= (int)UNIT, "ring buffer too small");
	mem_zero(pMemory, Size);
	m_Size = Size / UNIT * UNIT;
	m_pFirst = (CItem *)pMemory;
	m_pFirst->m_pPrev = 0;
	m_pFirst->m_pNext = 0;
	m_pFirst->m_Free = 1;
	m_pFirst->m_Size = m_Size;
	m_pLast = m_pFirst;
	m_pProduce = m_pFirst;
	m_pConsume = m_pFirst;
	m_Flags = Flags;
}

void *CRingBufferBase::Allocate(int Size)
{
	if(Size < 0 || !m_pFirst)
		return 0;
	// The data plus one unit for the header, rounded up to whole units.
	long long WantedSize = ((long long)Size + UNIT + UNIT - 1) / UNIT * UNIT;
	// With 24-byte headers, 30 bytes of data need 72. A request larger than the ring fails here,
	// before recycling could discard every block for it.
	if(WantedSize > m_Size)
		return 0;

	CItem *pBlock = 0;
	while(true)
	{
		if(m_pProduce->m_Free)
		{
			if(m_pProduce->m_Size >= WantedSize)
				pBlock = m_pProduce;
			else if(m_pFirst->m_Free && m_pFirst->m_Size >= WantedSize)
				pBlock = m_pFirst; // wrap to the buffer's start
		}
		if(pBlock)
			break;

		if(!(m_Flags & FLAG_RECYCLE) || !PopFirst())
			return 0;
	}

	// A remainder of exactly one unit would be a bare header: the block keeps it.
	if(pBlock->m_Size > WantedSize + UNIT)
	{
		CItem *pNew = (CItem *)((char *)pBlock + WantedSize);
		pNew->m_pPrev = pBlock;
		pNew->m_pNext = pBlock->m_pNext;
		if(pNew->m_pNext)
			pNew->m_pNext->m_pPrev = pNew;
		else
			m_pLast = pNew;
		pNew->m_Free = 1;
		pNew->m_Size = pBlock->m_Size - (int)WantedSize;

		pBlock->m_pNext = pNew;
		pBlock->m_Size = (int)WantedSize;
	}

	// After a split this is the remainder; otherwise it may be a block still in use, which the
	// loop above treats as no room.
	m_pProduce = NextBlock(pBlock);
	pBlock->m_Free = 0;

	return (void *)(pBlock + 1);
}

int CRingBufferBase::PopFirst()
{
	if(!m_pConsume || m_pConsume->m_Free)
		return 0;

	m_pConsume->m_Free = 1;
	m_pConsume = MergeBack(m_pConsume);

	// Passes over space left free at the buffer's end when an allocation wrapped; stopping at the
	// produce block ends the walk when the ring is empty.
	CItem *pBlock = NextBlock(m_pConsume);
	while(pBlock->m_Free && pBlock != m_pProduce)
		pBlock = NextBlock(MergeBack(pBlock));

	m_pConsume = pBlock;
	m_pConsume = MergeBack(m_pConsume);
	return 1;
}

void *CRingBufferBase::First()
{
	if(!m_pConsume || m_pConsume->m_Free)
		return 0;
	return (void *)(m_pConsume + 1);
}

void *CRingBufferBase::Last()
{
	// the newest block in use is the one before the produce block
	return m_pProduce ? Prev((void *)(m_pProduce + 1)) : 0;
}

void *CRingBufferBase::Next(void *pCurrent)
{
	// pCurrent must point to the data of an existing block, since the header is read from just
	// before it.
	CItem *pItem = ((CItem *)pCurrent) - 1;
	while(true)
	{
		pItem = NextBlock(pItem);
		if(pItem == m_pProduce)
			return 0;
		if(!pItem->m_Free)
			return (void *)(pItem + 1);
	}
}

void *CRingBufferBase::Prev(void *pCurrent)
{
	CItem *pItem = ((CItem *)pCurrent) - 1;
	while(true)
	{
		pItem = PrevBlock(pItem);
		if(pItem == m_pProduce)
			return 0;
		if(!pItem->m_Free)
			return (void *)(pItem + 1);
	}
}
