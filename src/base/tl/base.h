#ifndef BASE_TL_BASE_H
#define BASE_TL_BASE_H

#include <base/system.h>

// Container preconditions are reported under one fixed location, whatever header trips them.
inline void tl_assert(bool Statement)
{
	dbg_assert_imp("src/base/tl/base", 10, Statement, "assert!");
}

template<class T>
inline void tl_swap(T &a, T &b)
{
	T c = b;
	b = a;
	a = c;
}

#endif
