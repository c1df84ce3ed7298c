#include <base/system.h>

#include "memheap.h"

// Blocks are rounded up to this, so structures laid over them are aligned.
static const unsigned gs_HeapAlignment = sizeof(void *);

CHeap::CHeap()
{
	m_pCurrent = 0;
	Reset();
}

CHeap::~CHeap()
{
	Clear();
}

void CHeap::Clear()
{
	while(m_pCurrent)
	{
		CChunk *pNext = m_pCurrent->m_pNext;
		mem_free(m_pCurrent);
		m_pCurrent = pNext;
	}
}

void CHeap::NewChunk()
{
	char *pMemory = (char *)mem_alloc(sizeof(CChunk) + CHUNK_SIZE, 1);
	if(!pMemory)
		return;

	CChunk *pChunk = (CChunk *)pMemory;
	pChunk->m_pMemory = pMemory + sizeof(CChunk);
	pChunk->m_pCurrent = pChunk->m_pMemory;
	pChunk->m_pEnd = pChunk->m_pMemory + CHUNK_SIZE;
	pChunk->m_pNext = m_pCurrent;
	m_pCurrent = pChunk;
}

void *CHeap::AllocateFromChunk(unsigned int Size)
{
	if(!m_pCurrent)
		return 0;
	// Compared as a distance so a large size cannot wrap the pointer around.
	if((unsigned)(m_pCurrent->m_pEnd - m_pCurrent->m_pCurrent) < Size)
		return 0;
	void *pBlock = m_pCurrent->m_pCurrent;
	m_pCurrent->m_pCurrent += Size;
	return pBlock;
}

void CHeap::Reset()
{
	Clear();
	NewChunk();
}

void *CHeap::Allocate(unsigned int Size)
{
	if(Size <= CHUNK_SIZE)
		Size = (Size + gs_HeapAlignment - 1) / gs_HeapAlignment * gs_HeapAlignment;

	void *pBlock = AllocateFromChunk(Size);
	if(!pBlock)
	{
		// The rest of the current chunk stays unused.
		NewChunk();
		pBlock = AllocateFromChunk(Size);
	}
	return pBlock;
}
