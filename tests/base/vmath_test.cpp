#include <base/vmath.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(Vmath, LengthAndDistance)
{
	EXPECT_EQ(length(vec2(3.0f, 4.0f)), 5.0f);
	EXPECT_EQ(length(vec2(0.0f, 0.0f)), 0.0f);
	EXPECT_EQ(length(vec2(-3.0f, -4.0f)), 5.0f);
	EXPECT_EQ(distance(vec2(1.0f, 1.0f), vec2(4.0f, 5.0f)), 5.0f);
	EXPECT_EQ(distance(vec2(2.0f, 2.0f), vec2(2.0f, 2.0f)), 0.0f);

	// Squares are taken in single precision, as the clients do: they overflow where a double
	// would not.
	EXPECT_TRUE(std::isinf(length(vec2(1e20f, 1e20f))));
	float x = 0.1f, y = 0.7f;
	EXPECT_EQ(length(vec2(x, y)), std::sqrt(x * x + y * y));
}

TEST(Vmath, Normalize)
{
	vec2 n = normalize(vec2(3.0f, 4.0f));
	EXPECT_FLOAT_EQ(n.x, 0.6f);
	EXPECT_FLOAT_EQ(n.y, 0.8f);
	EXPECT_EQ(normalize(vec2(0.0f, 0.0f)), vec2(0.0f, 0.0f));

	// Multiplying by the reciprocal, not dividing: the two differ in the last bit for some inputs
	// and the clients multiply.
	int Checked = 0;
	for(int i = 1; i < 200; i++)
	{
		vec2 v((float)i * 0.37f, 1.0f + (float)i * 0.11f);
		float f = 1.0f / std::sqrt(v.x * v.x + v.y * v.y);
		vec2 r = normalize(v);
		ASSERT_EQ(r.x, v.x * f) << i;
		ASSERT_EQ(r.y, v.y * f) << i;
		if(r.x != v.x / std::sqrt(v.x * v.x + v.y * v.y))
			Checked++;
	}
	EXPECT_GT(Checked, 0) << "no input told multiplication from division apart";
}

} // namespace
