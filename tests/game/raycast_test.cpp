#include <support/map_file_world.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

const float EPS = 1e-3f;

#define EXPECT_VEC_NEAR(Actual, X, Y) \
	do \
	{ \
		const vec2 Value_ = (Actual); \
		EXPECT_NEAR(Value_.x, (X), EPS); \
		EXPECT_NEAR(Value_.y, (Y), EPS); \
	} while(0)

// Loads a map from its description; game rows first, other layers after.
class CRayMap
{
public:
	CMapFileWorld m_World;
	bool m_Loaded;

	explicit CRayMap(const std::string &Description) { m_Loaded = m_World.Load(Description.c_str()); }
	const CCollision &C() const { return m_World.m_Collision; }
};

std::string Game(const char *pRows) { return std::string("layer game\n") + pRows + "end\n"; }
std::string Front(const char *pRows) { return std::string("layer front\n") + pRows + "end\n"; }

TEST(Raycast, ThroughOffsetPointsBackAlongTheMainAxis)
{
	struct CCase
	{
		vec2 m_From;
		vec2 m_To;
		int m_X;
		int m_Y;
	};
	const CCase aCases[] = {
		{vec2(0, 0), vec2(10, 3), -32, 0},
		{vec2(10, 0), vec2(0, 3), 32, 0},
		{vec2(0, 0), vec2(3, 10), 0, -32},
		{vec2(0, 10), vec2(3, 0), 0, 32},
		{vec2(0, 0), vec2(5, 5), 0, -32}, // a tie goes to the vertical axis
		{vec2(0, 0), vec2(0, 0), 0, 32},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_To.x << "," << Case.m_To.y);
		int x = 99, y = 99;
		ThroughOffset(Case.m_From, Case.m_To, &x, &y);
		EXPECT_EQ(x, Case.m_X);
		EXPECT_EQ(y, Case.m_Y);
	}
}

// Row 1 holds a solid tile at x = 3 (pixels 96..127) and an unhookable one at x = 6.
class RaycastLine : public ::testing::Test
{
protected:
	CRayMap m_Map{Game("........\n"
					   "...#..U.\n"
					   "........\n")};
	void SetUp() override { ASSERT_TRUE(m_Map.m_Loaded); }
};

TEST_F(RaycastLine, StopsAtTheFirstSolidPixel)
{
	vec2 Col, Before;
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(16, 48), vec2(200, 48), &Col, &Before), 1);
	EXPECT_VEC_NEAR(Col, 96, 48);
	EXPECT_VEC_NEAR(Before, 95, 48);

	EXPECT_EQ(m_Map.C().IntersectLine(vec2(150, 48), vec2(250, 48), &Col, &Before), 5);
	EXPECT_VEC_NEAR(Col, 192, 48);
	EXPECT_VEC_NEAR(Before, 191, 48);

	// from the right the wall's last pixel column is met first
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(150, 48), vec2(16, 48), &Col, &Before), 1);
	EXPECT_VEC_NEAR(Col, 127, 48);
	EXPECT_VEC_NEAR(Before, 128, 48);
}

TEST_F(RaycastLine, StartInsideAWall)
{
	vec2 Col, Before;
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(100, 40), vec2(200, 40), &Col, &Before), 1);
	EXPECT_EQ(Col, vec2(100, 40));
	EXPECT_EQ(Before, vec2(100, 40));
}

TEST_F(RaycastLine, MissReportsTheEndPoint)
{
	vec2 Col(1, 1), Before(1, 1);
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(16, 16), vec2(250, 20), &Col, &Before), 0);
	EXPECT_EQ(Col, vec2(250, 20));
	EXPECT_EQ(Before, vec2(250, 20));
	// a zero-length ray tests its start; no output points is fine
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(16, 16), vec2(16, 16), 0, 0), 0);
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(100, 40), vec2(100, 40), 0, 0), 1);
}

// A ray of whole length 10 tests 11 points, so it sees a wall at its end point;
// the laser walks test 10 and do not.
TEST_F(RaycastLine, WholeLengthRaysTestTheirEndPoint)
{
	vec2 Col, Before;
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(86, 48), vec2(96, 48), &Col, &Before), 1);
	EXPECT_VEC_NEAR(Col, 96, 48);
	EXPECT_VEC_NEAR(Before, 95, 48);
	EXPECT_EQ(m_Map.C().IntersectLine(vec2(85.4f, 48), vec2(95.4f, 48), &Col, &Before), 0);

	EXPECT_EQ(m_Map.C().IntersectNoLaser(vec2(86, 48), vec2(96, 48), &Col, &Before), 0);
	EXPECT_EQ(Col, vec2(96, 48));
	EXPECT_EQ(m_Map.C().IntersectNoLaser(vec2(86, 48), vec2(96.1f, 48), &Col, &Before), 1);
}

TEST(Raycast, HookThroughTiles)
{
	struct CCase
	{
		const char *m_pName;
		std::string m_Map;
		vec2 m_From;
		vec2 m_To;
		int m_Through; // result with allowthrough
		vec2 m_Col; // where the ray without allowthrough stops
	};
	const CCase aCases[] = {
		// the hook-through tile lies one tile back towards the start
		{"game, rightwards", Game("..T#....\n"), vec2(16, 16), vec2(250, 16), 0, vec2(96, 16)},
		{"front, rightwards", Game("...#....\n") + Front("..T.....\n"), vec2(16, 16), vec2(250, 16), 0, vec2(96, 16)},
		{"game, downwards", Game(".T..\n.#..\n....\n"), vec2(48, 2), vec2(48, 120), 0, vec2(48, 32)},
		// from the other side the tile behind the wall does not count
		{"game, leftwards", Game("..T#....\n"), vec2(250, 16), vec2(16, 16), 1, vec2(127, 16)},
		{"game, upwards", Game(".T..\n.#..\n....\n"), vec2(48, 120), vec2(48, 2), 1, vec2(48, 63)},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CRayMap Map(Case.m_Map);
		ASSERT_TRUE(Map.m_Loaded);
		vec2 Col;
		EXPECT_EQ(Map.C().IntersectLine(Case.m_From, Case.m_To, &Col, 0, true), Case.m_Through);
		EXPECT_EQ(Map.C().IntersectLine(Case.m_From, Case.m_To, &Col, 0, false), 1);
		EXPECT_VEC_NEAR(Col, Case.m_Col.x, Case.m_Col.y);
	}
}

TEST(Raycast, LaserWalks)
{
	struct CCase
	{
		const char *m_pName;
		std::string m_Map;
		int m_NoLaser;
		float m_NoLaserStop; // x of the stop, 0 for none
		int m_NoLaserNW;
		float m_NoLaserNWStop;
	};
	const CCase aCases[] = {
		{"death is passed", Game(".X......\n"), 0, 0, 0, 0},
		{"game no-laser", Game(".X.L....\n"), 8, 96, 8, 96},
		{"front no-laser", Game(".X......\n") + Front("...L....\n"), 8, 96, 8, 96},
		{"solid", Game("...#.L..\n"), 1, 96, 8, 160},
		{"unhookable", Game("...U....\n"), 5, 96, 0, 0},
		{"front death is passed", Game("........\n") + Front(".X......\n"), 0, 0, 0, 0},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CRayMap Map(Case.m_Map);
		ASSERT_TRUE(Map.m_Loaded);
		const vec2 From(16, 16), To(250, 16);
		vec2 Col, Before;
		EXPECT_EQ(Map.C().IntersectNoLaser(From, To, &Col, &Before), Case.m_NoLaser);
		if(Case.m_NoLaserStop)
		{
			EXPECT_VEC_NEAR(Col, Case.m_NoLaserStop, 16);
			EXPECT_VEC_NEAR(Before, Case.m_NoLaserStop - 1, 16);
		}
		else
		{
			EXPECT_EQ(Col, To);
			EXPECT_EQ(Before, To);
		}
		EXPECT_EQ(Map.C().IntersectNoLaserNW(From, To, &Col, &Before), Case.m_NoLaserNW);
		if(Case.m_NoLaserNWStop)
			EXPECT_VEC_NEAR(Col, Case.m_NoLaserNWStop, 16);
		else
			EXPECT_EQ(Col, To);
	}

	// a zero-length walk tests nothing, even inside a no-laser tile
	CRayMap Map(Game("L...\n"));
	ASSERT_TRUE(Map.m_Loaded);
	vec2 Col;
	EXPECT_EQ(Map.C().IntersectNoLaser(vec2(5, 5), vec2(5, 5), &Col, 0), 0);
	EXPECT_EQ(Map.C().IntersectNoLaserNW(vec2(5, 5), vec2(5, 5), &Col, 0), 0);
	// the first point is the start, and Before is the start there
	vec2 Before;
	EXPECT_EQ(Map.C().IntersectNoLaser(vec2(5, 5), vec2(100, 5), &Col, &Before), 8);
	EXPECT_EQ(Col, vec2(5, 5));
	EXPECT_EQ(Before, vec2(5, 5));
}

TEST(Raycast, IntersectAirWalksOutOfHazards)
{
	struct CCase
	{
		const char *m_pName;
		std::string m_Map;
		vec2 m_From;
		int m_Result;
		float m_StopX;
	};
	const CCase aCases[] = {
		{"start in air stops at once", Game(".XX#....\n"), vec2(16, 16), -1, 16},
		{"through death into air", Game(".XX.....\n"), vec2(40, 16), -1, 96},
		{"through death into a wall", Game(".XX#....\n"), vec2(40, 16), 0, 96},
		{"through front death into air", Game("........\n") + Front(".XX.....\n"), vec2(40, 16), -1, 96},
		{"into a wall under front death", Game(".XX#....\n") + Front("...X....\n"), vec2(40, 16), 2, 96},
		{"never leaves the hazard", Game("XXXXXXXX\n"), vec2(16, 16), 0, 0},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CRayMap Map(Case.m_Map);
		ASSERT_TRUE(Map.m_Loaded);
		const vec2 To(250, 16);
		vec2 Col, Before;
		EXPECT_EQ(Map.C().IntersectAir(Case.m_From, To, &Col, &Before), Case.m_Result);
		if(Case.m_StopX)
		{
			EXPECT_VEC_NEAR(Col, Case.m_StopX, 16);
			const float BeforeX = Case.m_StopX == Case.m_From.x ? Case.m_From.x : Case.m_StopX - 1;
			EXPECT_VEC_NEAR(Before, BeforeX, 16);
		}
		else
		{
			EXPECT_EQ(Col, To);
			EXPECT_EQ(Before, To);
		}
	}
}

// Tile (4, 2) is solid: pixels 128..159 by 64..95.
class RaycastBlock : public ::testing::Test
{
protected:
	CRayMap m_Map{Game("........\n"
					   "........\n"
					   "....#...\n"
					   "........\n")};
	void SetUp() override { ASSERT_TRUE(m_Map.m_Loaded); }
};

TEST_F(RaycastBlock, MovePoint)
{
	struct CCase
	{
		const char *m_pName;
		vec2 m_Pos;
		vec2 m_Vel;
		vec2 m_NewPos;
		vec2 m_NewVel;
		int m_Bounces;
	};
	const CCase aCases[] = {
		{"free", vec2(50, 50), vec2(3, 4), vec2(53, 54), vec2(3, 4), 0},
		{"wall ahead", vec2(120, 80), vec2(10, 0.25f), vec2(120, 80), vec2(-5, 0.25f), 1},
		{"floor below", vec2(140, 50), vec2(1, 20), vec2(140, 50), vec2(1, -10), 1},
		{"outer corner", vec2(120, 60), vec2(10, 10), vec2(120, 60), vec2(-5, -5), 0},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		vec2 Pos = Case.m_Pos, Vel = Case.m_Vel;
		int Bounces = -1;
		m_Map.C().MovePoint(&Pos, &Vel, 0.5f, &Bounces);
		EXPECT_EQ(Pos, Case.m_NewPos);
		EXPECT_EQ(Vel, Case.m_NewVel);
		EXPECT_EQ(Bounces, Case.m_Bounces);
		Pos = Case.m_Pos;
		Vel = Case.m_Vel;
		m_Map.C().MovePoint(&Pos, &Vel, 0.5f, 0);
		EXPECT_EQ(Pos, Case.m_NewPos);
	}
}

TEST_F(RaycastBlock, TestBoxRoundsEachCorner)
{
	const CCollision &C = m_Map.C();
	EXPECT_TRUE(C.TestBox(vec2(114, 50), vec2(28, 28)));
	EXPECT_FALSE(C.TestBox(vec2(113.4f, 49.4f), vec2(28, 28)));
	EXPECT_TRUE(C.TestBox(vec2(113.5f, 49.5f), vec2(28, 28)));
	// the left corners: 173.4 - 14 = 159.4 rounds into the tile, 173.5 - 14 out of it
	EXPECT_TRUE(C.TestBox(vec2(173.4f, 50), vec2(28, 28)));
	EXPECT_FALSE(C.TestBox(vec2(173.5f, 50), vec2(28, 28)));
	// the top corners
	EXPECT_TRUE(C.TestBox(vec2(140, 109.4f), vec2(28, 28)));
	EXPECT_FALSE(C.TestBox(vec2(140, 109.5f), vec2(28, 28)));
	// a box around the whole tile touches it with no corner
	EXPECT_FALSE(C.TestBox(vec2(144, 80), vec2(64, 64)));
}

TEST_F(RaycastBlock, MoveBoxIntoTheOuterCorner)
{
	// each axis alone is free, both together are not: the sub-step is undone and the
	// velocity turned around
	vec2 Pos(100, 36), Vel(14, 14);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.5f);
	EXPECT_VEC_NEAR(Pos, 113.3f, 49.3f);
	EXPECT_VEC_NEAR(Vel, -7, -7);
}

// Row 2 is a floor (pixels y 64..95) and column 6 a wall (pixels x 192..223).
class RaycastRoom : public ::testing::Test
{
protected:
	CRayMap m_Map{Game("......#.\n"
					   "......#.\n"
					   "########\n"
					   "........\n")};
	void SetUp() override { ASSERT_TRUE(m_Map.m_Loaded); }
};

TEST_F(RaycastRoom, MoveBoxBelowTheThresholdDoesNothing)
{
	vec2 Pos(100.25f, 40.5f), Vel(0.000005f, 0.0f);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
	EXPECT_EQ(Pos, vec2(100.25f, 40.5f));
	EXPECT_EQ(Vel, vec2(0.000005f, 0.0f));
}

TEST_F(RaycastRoom, MoveBoxLandsOnTheFloor)
{
	// |vel| = 10.44: 11 sub-steps of (3, 10) / 11; the 11th would put the bottom
	// corners at y 64, so y stays at 40 + 10 * 10 / 11
	vec2 Pos(100, 40), Vel(3, 10);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
	EXPECT_VEC_NEAR(Pos, 103, 40 + 100.0f / 11);
	EXPECT_EQ(Vel.x, 3.0f);
	EXPECT_EQ(Vel.y, 0.0f);
	EXPECT_TRUE(std::signbit(Vel.y));

	Pos = vec2(100, 40);
	Vel = vec2(3, 10);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.5f);
	EXPECT_VEC_NEAR(Pos, 103, 40 + 100.0f / 11);
	EXPECT_EQ(Vel, vec2(3, -5));
}

TEST_F(RaycastRoom, MoveBoxSlidesAlongAWall)
{
	// 21 sub-steps of (20, 4) / 21; the 15th would put the right corners at x 192:
	// x stays after 14, y keeps going
	vec2 Pos(164, 20), Vel(20, 4);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
	EXPECT_VEC_NEAR(Pos, 164 + 14 * 20.0f / 21, 24);
	EXPECT_EQ(Vel.x, 0.0f);
	EXPECT_EQ(Vel.y, 4.0f);
}

TEST_F(RaycastRoom, MoveBoxAtTheSpeedCapDoesNotTunnel)
{
	// 6001 sub-steps of 6000 / 6001 pixels: the floor stops it after 9
	vec2 Pos(100, 40), Vel(0, 6000);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
	EXPECT_VEC_NEAR(Pos, 100, 40 + 9 * 6000.0f / 6001);
	EXPECT_EQ(Vel.y, 0.0f);

	// upwards out of the map the clamp keeps the top row's air: nothing stops it
	Pos = vec2(100, 40);
	Vel = vec2(0, -6000);
	m_Map.C().MoveBox(&Pos, &Vel, vec2(28, 28), 0.0f);
	EXPECT_EQ(Pos.x, 100.0f);
	EXPECT_NEAR(Pos.y, -5960.0f, 1.0f); // 6001 float additions

	EXPECT_EQ(Vel, vec2(0, -6000));
}

} // namespace
