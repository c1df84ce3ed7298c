/* The shipped default map: its description builds into a map the game accepts, with spawn,
 * start and finish tiles. */
#include <game/mapitems.h>

#include <support/map_file_world.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <string>

TEST(DefaultMap, DescriptionBuildsAPlayableCourse)
{
	const std::string Text = ReadTextFile(std::string(ZR_SOURCE_DIR) + "/data/maps/vortrun_start.txt");
	ASSERT_FALSE(Text.empty());

	CMapFileWorld World;
	ASSERT_TRUE(World.Load(Text.c_str()));

	int Spawns = 0, Starts = 0, Finishes = 0;
	for(int y = 0; y < World.m_Collision.GetHeight(); y++)
	{
		for(int x = 0; x < World.m_Collision.GetWidth(); x++)
		{
			int Index = World.m_Collision.GetIndex(x, y);
			Spawns += Index == ENTITY_OFFSET + 1;
			Starts += Index == TILE_BEGIN;
			Finishes += Index == TILE_END;
		}
	}
	EXPECT_GT(Spawns, 0);
	EXPECT_GT(Starts, 0);
	EXPECT_GT(Finishes, 0);
}
