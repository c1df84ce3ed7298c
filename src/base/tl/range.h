#ifndef BASE_TL_RANGE_H
#define BASE_TL_RANGE_H

#include "base.h"

// A half-open pair of element pointers [begin, end) into storage that someone else owns.
template<class T>
class plain_range
{
public:
	typedef T type;

	plain_range() :
		m_pBegin(nullptr),
		m_pEnd(nullptr) {}
	plain_range(T *pBegin, T *pEnd) :
		m_pBegin(pBegin),
		m_pEnd(pEnd) {}

	bool empty() const { return m_pBegin >= m_pEnd; }
	unsigned size() const { return (unsigned)(m_pEnd - m_pBegin); }

	T &front()
	{
		tl_assert(!empty());
		return *m_pBegin;
	}
	T &back()
	{
		tl_assert(!empty());
		return *(m_pEnd - 1);
	}
	void pop_front()
	{
		tl_assert(!empty());
		m_pBegin++;
	}
	void pop_back()
	{
		tl_assert(!empty());
		m_pEnd--;
	}
	T &index(unsigned i)
	{
		tl_assert(i < size());
		return m_pBegin[i];
	}

	// The elements from Start up to (not including) End, positions relative to this range.
	plain_range slice(unsigned Start, unsigned End)
	{
		tl_assert(Start <= End && End <= size());
		return plain_range(m_pBegin + Start, m_pBegin + End);
	}

protected:
	T *m_pBegin;
	T *m_pEnd;
};

// The same pair, marked as holding its elements in ascending order.
template<class T>
class plain_range_sorted : public plain_range<T>
{
	typedef plain_range<T> parent;

public:
	plain_range_sorted() {}
	plain_range_sorted(T *pBegin, T *pEnd) :
		parent(pBegin, pEnd) {}

	plain_range_sorted slice(unsigned Start, unsigned End)
	{
		tl_assert(Start <= End && End <= parent::size());
		return plain_range_sorted(parent::m_pBegin + Start, parent::m_pBegin + End);
	}
};

#endif
