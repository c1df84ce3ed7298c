/*
 * Provides a two-component vector template with componentwise arithmetic, plus length, distance,
 * dot product, normalising and blending helpers built on it. Binary operators return new vectors,
 * while the compound ones change the left side in place. The geometric helpers take float vectors
 * only, and distance and normalize both go through length.
 */
#ifndef BASE_VMATH_H
#define BASE_VMATH_H

#include <cmath>

template<typename T>
class vector2_base
{
public:
	// x and u share storage, as do y and v below, so writing one name changes the other.
	union
	{
		T x, u;
	};
	union
	{
		T y, v;
	};

	vector2_base() :
		x(T()),
		y(T()) {}
	vector2_base(T nx, T ny) :
		x(nx),
		y(ny) {}

	vector2_base operator-() const { return vector2_base(-x, -y); }
	vector2_base operator-(const vector2_base &v) const { return vector2_base(x - v.x, y - v.y); }
	vector2_base operator+(const vector2_base &v) const { return vector2_base(x + v.x, y + v.y); }
	vector2_base operator*(const T v) const { return vector2_base(x * v, y * v); }
	vector2_base operator*(const vector2_base &v) const { return vector2_base(x * v.x, y * v.y); }
	vector2_base operator/(const T v) const { return vector2_base(x / v, y / v); }
	vector2_base operator/(const vector2_base &v) const { return vector2_base(x / v.x, y / v.y); }

	const vector2_base &operator+=(const vector2_base &v)
	{
		x += v.x;
		y += v.y;
		return *this;
	}
	const vector2_base &operator-=(const vector2_base &v)
	{
		x -= v.x;
		y -= v.y;
		return *this;
	}
	// v is a copy, so (2, 3) *= its own x gives (4, 6): y is still scaled by the old x.
	const vector2_base &operator*=(const T v)
	{
		x *= v;
		y *= v;
		return *this;
	}
	const vector2_base &operator*=(const vector2_base &v)
	{
		x *= v.x;
		y *= v.y;
		return *this;
	}
	const vector2_base &operator/=(const T v)
	{
		x /= v;
		y /= v;
		return *this;
	}
	const vector2_base &operator/=(const vector2_base &v)
	{
		x /= v.x;
		y /= v.y;
		return *this;
	}

	// Exact comparison without a tolerance; a float vector holding a NaN is unequal even to
	// itself.
	bool operator==(const vector2_base &v) const { return x == v.x && y == v.y; }
	bool operator!=(const vector2_base &v) const { return !(*this == v); }

	operator const T *() const { return &x; }
};

typedef vector2_base<float> vec2;
typedef vector2_base<bool> bvec2;
typedef vector2_base<int> ivec2;

// Single precision throughout: clients predict with the same arithmetic.
inline float length(const vector2_base<float> &a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float distance(const vector2_base<float> a, const vector2_base<float> &b) { return length(a - b); }
inline float dot(const vector2_base<float> a, const vector2_base<float> &b) { return a.x * b.x + a.y * b.y; }
inline vector2_base<float> normalize(const vector2_base<float> &v)
{
	float l = length(v);
	// A zero vector stays zero; dividing by its length would produce NaNs. Otherwise (3, 4) has
	// length 5 and becomes about (0.6, 0.8).
	if(l == 0.0f)
		return vector2_base<float>(0.0f, 0.0f);
	float f = 1.0f / l;
	return vector2_base<float>(v.x * f, v.y * f);
}

// amount is not clamped, so values outside 0..1 extrapolate. With T = int the result is truncated:
// mix(0, 5, 0.5f) gives 2.
template<typename T>
inline T mix(const T a, const T b, float amount) { return a + (b - a) * amount; }

#endif
