/* Lets GoogleTest print float vectors as "(x, y)" in failure messages instead of their bytes. */
#ifndef TESTS_SUPPORT_VMATH_PRINT_H
#define TESTS_SUPPORT_VMATH_PRINT_H

#include <base/vmath.h>

#include <ostream>

inline void PrintTo(const vector2_base<float> &Vec, std::ostream *pStream)
{
	*pStream << "(" << Vec.x << ", " << Vec.y << ")";
}

#endif
