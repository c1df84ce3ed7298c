#ifndef BASE_TL_SORTED_ARRAY_H
#define BASE_TL_SORTED_ARRAY_H

#include "algorithm.h"
#include "array.h"

// Keeps its elements in ascending order of operator< as they are added; an element goes in
// front of those with an equal key. Changing a key in place breaks the order until the owner
// restores it (sort_bubble over all()).
template<class T, class ALLOCATOR = allocator_default<T>>
class sorted_array : public array<T, ALLOCATOR>
{
	typedef array<T, ALLOCATOR> parent;

	// Inserting at an arbitrary place would break the order.
	using parent::insert;

public:
	typedef plain_range_sorted<T> range;

	int add(const T &Item)
	{
		return parent::insert(Item, partition_binary(all(), Item));
	}

	range all() { return range(parent::m_pList, parent::m_pList + parent::m_NumElements); }
};

#endif
