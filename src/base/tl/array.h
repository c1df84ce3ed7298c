#ifndef BASE_TL_ARRAY_H
#define BASE_TL_ARRAY_H

#include "allocator.h"
#include "base.h"
#include "range.h"

// A growable array of elements held by value. Growth is by half again once the capacity is two
// or more: 1, 2, 3, 4, 6, 9, 13, ...
template<class T, class ALLOCATOR = allocator_default<T>>
class array : private ALLOCATOR
{
public:
	typedef plain_range<T> range;

	array() { Init(); }

	array(const array &Other)
	{
		Init();
		CopyFrom(Other);
	}

	array &operator=(const array &Other)
	{
		if(this != &Other)
		{
			clear();
			CopyFrom(Other);
		}
		return *this;
	}

	~array()
	{
		ALLOCATOR::free_array(m_pList);
		m_pList = nullptr;
	}

	int size() const { return m_NumElements; }
	int capacity() const { return m_ListSize; }

	T &operator[](int Index)
	{
		tl_assert(Index >= 0 && Index < m_NumElements);
		return m_pList[Index];
	}
	const T &operator[](int Index) const
	{
		tl_assert(Index >= 0 && Index < m_NumElements);
		return m_pList[Index];
	}

	// Index of the new element. Item may be one of this array's own elements: it is copied
	// before growing can free the storage it lives in.
	int add(const T &Item)
	{
		T Copy(Item);
		IncSize();
		m_pList[m_NumElements - 1] = Copy;
		return m_NumElements - 1;
	}

	// Puts Item where the range's front is, moving the rest up; an empty range appends. As with
	// add, Item is copied before the elements move.
	int insert(const T &Item, range Range)
	{
		if(Range.empty())
			return add(Item);
		int Index = (int)(&Range.front() - m_pList);
		// A range of this array starts inside it. Saying so lets the optimiser see that the
		// move below stays inside the array (it took it for a read from an empty one).
		if(Index < 0 || Index >= m_NumElements)
			return add(Item);

		T Copy(Item);
		IncSize();
		for(int i = m_NumElements - 1; i > Index; i--)
			m_pList[i] = m_pList[i - 1];
		m_pList[Index] = Copy;
		return Index;
	}

	void clear()
	{
		ALLOCATOR::free_array(m_pList);
		Init();
	}

	range all() { return range(m_pList, m_pList + m_NumElements); }

	// Reallocates to NewCapacity slots; elements beyond it are dropped.
	void alloc(int NewCapacity)
	{
		T *pNewList = ALLOCATOR::alloc_array(NewCapacity);
		int Keep = m_NumElements < NewCapacity ? m_NumElements : NewCapacity;
		for(int i = 0; i < Keep; i++)
			pNewList[i] = m_pList[i];
		ALLOCATOR::free_array(m_pList);
		m_ListSize = NewCapacity;
		m_NumElements = Keep;
		m_pList = pNewList;
	}

protected:
	void Init()
	{
		m_pList = ALLOCATOR::alloc_array(1);
		m_ListSize = 1;
		m_NumElements = 0;
	}

	void CopyFrom(const array &Other)
	{
		if(Other.m_NumElements > m_ListSize)
			alloc(Other.m_NumElements);
		for(int i = 0; i < Other.m_NumElements; i++)
			m_pList[i] = Other.m_pList[i];
		m_NumElements = Other.m_NumElements;
	}

	void IncSize()
	{
		if(m_NumElements == m_ListSize)
		{
			if(m_ListSize < 2)
				alloc(m_ListSize + 1);
			else
				alloc(m_ListSize + m_ListSize / 2);
		}
		if(m_ListSize < m_NumElements + 1)
			alloc(m_NumElements + 1);
		m_NumElements++;
	}

	T *m_pList;
	int m_ListSize;
	int m_NumElements;
};

#endif
