/*
 * Builds small maps in memory and checks what CLayers makes of them: which layers and groups it
 * finds, how it resets game groups and which maps it refuses. Well-formed maps are described
 * through CBuilder and loaded by CMemoryMapWorld, whose m_Layers and m_Collision are then
 * inspected. For damaged maps a builder first writes a valid map, and the test then edits the raw
 * item words or data blocks, so the order is build, break, load. Refusals are checked through the
 * captured "layers" log as well as through the return value.
 */
#include <support/base_log_capture.h>
#include <support/memory_map.h>

#include <engine/kernel.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

typedef CMemoryMapBuilder CBuilder;

const int ALL_FLAGS = TILESLAYERFLAG_GAME | TILESLAYERFLAG_TELE | TILESLAYERFLAG_SPEEDUP | TILESLAYERFLAG_FRONT | TILESLAYERFLAG_SWITCH;

// Layer numbers run through the whole map and not per group. The background layer of group 0 takes
// number 0, so the game layer, first in group 1, is number 1 and the switch layer is number 5.
TEST(Layers, FindsEverySpecialLayerInItsOwnLayer)
{
	CBuilder Builder;
	Builder.AddGroup(); // a background group without tile layers of interest
	Builder.AddLayer(0, 4, 3);
	Builder.AddGroup();
	Builder.AddLayer(TILESLAYERFLAG_GAME, 4, 3);
	Builder.AddLayer(TILESLAYERFLAG_TELE, 4, 3);
	Builder.AddLayer(TILESLAYERFLAG_SPEEDUP, 4, 3);
	Builder.AddLayer(TILESLAYERFLAG_FRONT, 4, 3);
	Builder.AddLayer(TILESLAYERFLAG_SWITCH, 4, 3);
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));

	const CLayers &L = World.m_Layers;
	EXPECT_EQ(L.NumGroups(), 2);
	EXPECT_EQ(L.NumLayers(), 6);
	EXPECT_EQ(L.GameGroup(), L.GetGroup(1));
	// The getters return different pointer types, so both sides are cast to void * to compare
	// plain addresses.
	EXPECT_EQ((void *)L.GameLayer(), (void *)L.GetLayer(1));
	EXPECT_EQ((void *)L.TeleLayer(), (void *)L.GetLayer(2));
	EXPECT_EQ((void *)L.SpeedupLayer(), (void *)L.GetLayer(3));
	EXPECT_EQ((void *)L.FrontLayer(), (void *)L.GetLayer(4));
	EXPECT_EQ((void *)L.SwitchLayer(), (void *)L.GetLayer(5));
	// With 2 groups and 6 layers the first indices past the end are 2 and 6. These and negative
	// indices must give null.
	EXPECT_EQ(L.GetGroup(2), nullptr);
	EXPECT_EQ(L.GetLayer(-1), nullptr);
	EXPECT_EQ(L.GetLayer(6), nullptr);
	EXPECT_EQ(World.m_Collision.GetWidth(), 4);
	EXPECT_EQ(World.m_Collision.GetHeight(), 3);
}

// The flags are tested independently, not as alternatives: one layer with five flags must be
// returned by all five getters.
TEST(Layers, OneLayerMayCarryAllFlags)
{
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(CBuilder::Single(ALL_FLAGS, 2, 2)));
	const CLayers &L = World.m_Layers;
	EXPECT_EQ(L.GameLayer(), L.TeleLayer());
	EXPECT_EQ(L.GameLayer(), L.SpeedupLayer());
	EXPECT_EQ(L.GameLayer(), L.FrontLayer());
	EXPECT_EQ(L.GameLayer(), L.SwitchLayer());
}

// The group version is the argument of AddGroup. The reset covers a group that holds a game layer
// even when a later game layer replaces it, so both groups 0 and 1 are expected to change.
TEST(Layers, LastGameLayerWinsAndEveryGameGroupIsReset)
{
	CBuilder Builder;
	// First and Second are last used before the next AddGroup call, so the test does not rely on a
	// reference staying valid while the builder grows.
	CBuilder::CGroupDesc &First = Builder.AddGroup(2);
	First.m_OffsetX = 5;
	First.m_OffsetY = 6;
	First.m_ParallaxX = 50;
	First.m_ParallaxY = 70;
	First.m_UseClipping = 1;
	Builder.AddLayer(TILESLAYERFLAG_GAME, 3, 3);
	CBuilder::CGroupDesc &Second = Builder.AddGroup(1);
	Second.m_OffsetX = 9;
	Second.m_ParallaxX = 10;
	Second.m_UseClipping = 1;
	Builder.AddLayer(TILESLAYERFLAG_GAME, 3, 3);
	Builder.AddGroup(2).m_OffsetX = 11; // no game layer: left alone
	Builder.AddLayer(TILESLAYERFLAG_FRONT, 3, 3);

	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	const CLayers &L = World.m_Layers;
	EXPECT_EQ((void *)L.GameLayer(), (void *)L.GetLayer(1));
	EXPECT_EQ(L.GameGroup(), L.GetGroup(1));

	const CMapItemGroup *pFirst = L.GetGroup(0);
	// Neutral values for a game group are offset 0, parallax 100 and no clipping. The 5, 6, 50 and
	// 70 set above must all be gone.
	EXPECT_EQ(pFirst->m_OffsetX, 0);
	EXPECT_EQ(pFirst->m_OffsetY, 0);
	EXPECT_EQ(pFirst->m_ParallaxX, 100);
	EXPECT_EQ(pFirst->m_ParallaxY, 100);
	EXPECT_EQ(pFirst->m_UseClipping, 0);
	EXPECT_EQ(pFirst->m_ClipX, 0);
	EXPECT_EQ(pFirst->m_ClipH, 0);

	// version 1 groups keep their clip words
	const CMapItemGroup *pSecond = L.GetGroup(1);
	EXPECT_EQ(pSecond->m_OffsetX, 0);
	EXPECT_EQ(pSecond->m_ParallaxX, 100);
	EXPECT_EQ(pSecond->m_UseClipping, 1);
	// This test never sets a clip rectangle, so 7 is what the builder wrote. Reading it back shows
	// that the reset left the word alone.
	EXPECT_EQ(pSecond->m_ClipX, 7);

	// Group 2 holds only a front layer. Its offset of 11 survives because the reset is tied to the
	// game layer and not to special layers in general.
	EXPECT_EQ(L.GetGroup(2)->m_OffsetX, 11);
}

// The second layer carries the game flag too and comes last, so it would win if flags were read
// without looking at m_Type first. The front flag on it must be ignored for the same reason.
TEST(Layers, SkipsLayersThatAreNotTileLayers)
{
	CBuilder Builder;
	Builder.AddLayer(TILESLAYERFLAG_GAME, 2, 2);
	Builder.AddLayer(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, 2, 2).m_Type = 3;
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(Builder));
	EXPECT_EQ((void *)World.m_Layers.GameLayer(), (void *)World.m_Layers.GetLayer(0));
	EXPECT_EQ(World.m_Layers.FrontLayer(), nullptr);
}

// One layer serves as all five here, so this also shows that Dest clears the four pointers
// separately and keeps the game layer and its group, although they refer to the same layer.
TEST(Layers, DestForgetsOnlyTheSpecialLayers)
{
	CMemoryMapWorld World;
	ASSERT_TRUE(World.Load(CBuilder::Single(ALL_FLAGS, 2, 2)));
	World.m_Layers.Dest();
	EXPECT_NE(World.m_Layers.GameLayer(), nullptr);
	EXPECT_NE(World.m_Layers.GameGroup(), nullptr);
	EXPECT_EQ(World.m_Layers.TeleLayer(), nullptr);
	EXPECT_EQ(World.m_Layers.SpeedupLayer(), nullptr);
	EXPECT_EQ(World.m_Layers.FrontLayer(), nullptr);
	EXPECT_EQ(World.m_Layers.SwitchLayer(), nullptr);
}

// The same CLayers object is initialised twice. The failed first call must leave it usable for the
// second one, after the map has been registered.
TEST(Layers, InitThroughTheKernel)
{
	std::unique_ptr<IKernel> pKernel(CreateKernel());
	CLayers Layers;
	EXPECT_FALSE(Layers.Init(pKernel.get())); // nothing registered as "map"

	CMemoryMap Map;
	CBuilder::Single(TILESLAYERFLAG_GAME, 2, 2).Build(&Map);
	// The cast hands the kernel the IMap interface, which is the type the lookup in Init depends
	// on, and not the concrete CMemoryMap.
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IMap *>(&Map)));
	EXPECT_TRUE(Layers.Init(pKernel.get()));
	EXPECT_EQ(Layers.Map(), &Map);
	EXPECT_NE(Layers.GameLayer(), nullptr);
}

// Nth counts layers over the whole map. It must name a layer that was built, because the callers
// use the result without checking it.
CMemoryMap::CItem *LayerItem(CMemoryMap &Map, int Nth)
{
	return Map.Item(MAPITEMTYPE_LAYER, Nth);
}

// Builds a 4 x 4 map whose single layer has the flags, then breaks it.
std::function<void(CMemoryMap &)> Single(int Flags, std::function<void(CMemoryMap &)> Break)
{
	// Flags and Break are captured by value, since the returned function runs long after this call
	// has ended. Build has to come first: Break edits item words and data blocks that exist only
	// in the built map.
	return [Flags, Break](CMemoryMap &Map) {
		CBuilder::Single(Flags, 4, 4).Build(&Map);
		Break(Map);
	};
}

// The game layer stays at 4 x 4 and is valid, so a refusal can only come from the second layer,
// whose size is compared with it.
std::function<void(CMemoryMap &)> TwoLayers(int Flags, int Width, int Height)
{
	return [Flags, Width, Height](CMemoryMap &Map) {
		CBuilder Builder;
		Builder.AddLayer(TILESLAYERFLAG_GAME, 4, 4);
		Builder.AddLayer(Flags, Width, Height);
		Builder.Build(&Map);
	};
}

// One damaged map and the refusal expected for it. m_Make receives an empty map and fills it.
struct CMalformedCase
{
	const char *m_pName;
	const char *m_pReason; // part of the logged refusal
	std::function<void(CMemoryMap &)> m_Make;
};

// Every map here must be refused: no layer may be read past its end.
TEST(Layers, RefusesMalformedLayers)
{
	// Words of a tile layer item used below: 4 is the width and 5 the height; 14 to 18 are the
	// data indices of the game, teleporter, speedup, front and switch layer. Cutting an item to 14
	// words therefore removes word 14, the game data index, and each later cut removes just the
	// word its layer needs.
	const CMalformedCase aCases[] = {
		{"no game layer", "no game layer", Single(TILESLAYERFLAG_FRONT | TILESLAYERFLAG_TELE, [](CMemoryMap &) {})},
		{"empty map", "no game layer", [](CMemoryMap &) {}},
		{"front layer narrower", "front layer is", TwoLayers(TILESLAYERFLAG_FRONT, 3, 4)},
		{"teleporter layer taller", "teleporter layer is", TwoLayers(TILESLAYERFLAG_TELE, 4, 5)},
		{"speedup layer smaller", "speedup layer is", TwoLayers(TILESLAYERFLAG_SPEEDUP, 2, 2)},
		{"switch layer wider", "switch layer is", TwoLayers(TILESLAYERFLAG_SWITCH, 5, 4)},
		{"game data missing", "game layer data", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords[14] = -1; })},
		{"game data index past the blocks", "game layer data", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords[14] = 99; })},
		{"game data one byte short", "game layer data (index 0) holds 63 bytes, needs 64", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { Map.m_vData[0].pop_back(); })},
		// of the right size, but it does not inflate: not a matter of its size
		{"game data unreadable", "game layer data (index 0) could not be read", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { Map.m_UnreadableData = 0; })},
		{"switch data missing", "switch layer data", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords[18] = -1; })},
		{"speedup data short", "speedup layer data", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SPEEDUP, [](CMemoryMap &Map) {
			 // 16 cells at 4 bytes make 64 bytes, while 16 cells at 6 bytes need 96.
			 Map.m_vData[LayerItem(Map, 0)->m_vWords[16]].resize(4 * 4 * 4); // 4-byte cells instead of 6
		 })},
		{"teleporter data empty", "teleporter layer data", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_TELE, [](CMemoryMap &Map) {
			 // The data index remains valid and the block holds 0 bytes, so it is the size
			 // comparison that has to catch this.
			 Map.m_vData[LayerItem(Map, 0)->m_vWords[15]].clear();
		 })},
		{"front data short", "front layer data", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, [](CMemoryMap &Map) {
			 // Two bytes per cell give 32 bytes for 16 cells, which must be too few.
			 Map.m_vData[LayerItem(Map, 0)->m_vWords[17]].resize(4 * 4 * 2);
		 })},
		{"game item without its data word", "game layer item", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords.resize(14); })},
		{"teleporter item without its data word", "teleporter layer item", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_TELE, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords.resize(15); })},
		{"speedup item without its data word", "speedup layer item", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SPEEDUP, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords.resize(16); })},
		{"front item without its data word", "front layer item", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_FRONT, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords.resize(17); })},
		{"switch item without its data word", "switch layer item", Single(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords.resize(18); })},
		{"zero width", "size", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords[4] = 0; })},
		{"negative height", "size", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) { LayerItem(Map, 0)->m_vWords[5] = -4; })},
		{"width x height overflows", "size", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) {
			 // 65536 x 65537 is 2^32 + 65536. In 32 bits the product wraps to 65536, a
			 // harmless-looking positive count, so the check must not rely on the wrapped value.
			 LayerItem(Map, 0)->m_vWords[4] = 65536;
			 LayerItem(Map, 0)->m_vWords[5] = 65537;
		 })},
		{"cells x cell size overflows", "size", Single(TILESLAYERFLAG_GAME, [](CMemoryMap &Map) {
			 // 2^15 x 2^15 is 2^30 cells, which still fits an int. Only the step to bytes
			 // overflows: 2^30 x 4 is 2^32, which wraps to 0 in 32 bits, and any block would be
			 // large enough for that.
			 LayerItem(Map, 0)->m_vWords[4] = 1 << 15;
			 LayerItem(Map, 0)->m_vWords[5] = 1 << 15;
		 })},
	};
	CLogCapture::Install();
	for(const CMalformedCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CMemoryMapWorld World;
		Case.m_Make(World.m_Map);
		// Cleared after the map is made and before CheckMap, so that the single message counted
		// below belongs to this check. The later Load comes after the messages have been copied.
		CLogCapture::Clear();
		EXPECT_FALSE(CLayers::CheckMap(&World.m_Map));
		const std::vector<std::string> vReasons = CLogCapture::Messages("layers");
		// An assertion, because the next lines read vReasons[0]. Exactly one message also means
		// that checking stops at the first problem.
		ASSERT_EQ(vReasons.size(), 1u);
		EXPECT_EQ(vReasons[0].rfind("map refused: ", 0), 0u) << vReasons[0];
		EXPECT_NE(vReasons[0].find(Case.m_pReason), std::string::npos) << vReasons[0];
		// Load without a builder uses the map as m_Make left it.
		EXPECT_FALSE(World.Load());
		EXPECT_EQ(World.m_Layers.GameLayer(), nullptr);
		EXPECT_EQ(World.m_Layers.FrontLayer(), nullptr);
		EXPECT_EQ(World.m_Layers.SwitchLayer(), nullptr);
		// a refused map leaves an empty collision map that answers every query safely
		const CCollision &C = World.m_Collision;
		EXPECT_EQ(C.GetWidth(), 0);
		EXPECT_EQ(C.GetTile(10, 10), 0);
		EXPECT_FALSE(C.TileExists(0));
		EXPECT_EQ(C.GetMapIndex(vec2(10, 10)), -1);
		EXPECT_EQ(C.IsSwitch(0), 0);
		EXPECT_EQ(C.Entity(0, 0, 0), 0);
		EXPECT_FALSE(C.TestBox(vec2(0, 0), vec2(28, 28)));
	}
}

// Layers the map holds but does not use are not checked.
TEST(Layers, AcceptsBrokenLayersThatAreReplaced)
{
	// Layer 0 differs in size and loses its switch data, either of which would refuse the map if
	// it were still in use. Layer 1 carries the same two flags and replaces it in both roles.
	CBuilder Builder;
	Builder.AddLayer(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 9, 9); // replaced below
	Builder.AddLayer(TILESLAYERFLAG_GAME | TILESLAYERFLAG_SWITCH, 4, 4);
	Builder.AddLayer(7, 4, 4).m_Type = 3; // not a tile layer
	CMemoryMapWorld World;
	Builder.Build(&World.m_Map);
	World.m_Map.Item(MAPITEMTYPE_LAYER, 0)->m_vWords[18] = -1;
	// Three words do not even reach the size at words 4 and 5, so this item would be refused if it
	// were treated as a tile layer.
	World.m_Map.Item(MAPITEMTYPE_LAYER, 2)->m_vWords.resize(3);
	EXPECT_TRUE(World.Load());
	// The width is 4 and not 9, so the collision map was built from the replacing layer.
	EXPECT_EQ(World.m_Collision.GetWidth(), 4);
}

// In a group item, word 5 is the first layer and word 6 the number of layers. The map has one
// group and one layer, so a group that yields no layers leaves the map without a game layer and
// Init fails.
TEST(Layers, IgnoresGroupsThatPointOutsideTheLayers)
{
	struct CCase
	{
		const char *m_pName;
		int m_Word;
		int m_Value;
	};
	const CCase aCases[] = {
		{"start past the layers", 5, 1},
		{"negative start", 5, -1},
		{"negative count", 6, -3},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CBuilder Builder;
		Builder.AddLayer(TILESLAYERFLAG_GAME, 2, 2);
		CMemoryMap Map;
		Builder.Build(&Map);
		Map.Item(MAPITEMTYPE_GROUP, 0)->m_vWords[Case.m_Word] = Case.m_Value;
		CLayers Layers;
		EXPECT_FALSE(Layers.Init(&Map));
	}

	// a count past the end reads only the layers that exist
	CBuilder Builder;
	Builder.AddLayer(TILESLAYERFLAG_GAME, 2, 2);
	CMemoryMap Map;
	Builder.Build(&Map);
	// The group claims 1000 layers while the map has one. The count is cut to what exists instead
	// of making the group invalid.
	Map.Item(MAPITEMTYPE_GROUP, 0)->m_vWords[6] = 1000;
	CLayers Layers;
	EXPECT_TRUE(Layers.Init(&Map));

	// a group too short to name its layers holds none; a version 2 group without
	// clip words is reset without them
	Map.Item(MAPITEMTYPE_GROUP, 0)->m_vWords.resize(6);
	// Six words end just before the layer count at word 6.
	EXPECT_FALSE(Layers.Init(&Map));
	// The words are version 2, offset 3 and 3, parallax 50 and 50, first layer 0 and one layer.
	// The item ends there, so a reset that wrote clip words would go past its end.
	Map.Item(MAPITEMTYPE_GROUP, 0)->m_vWords = {2, 3, 3, 50, 50, 0, 1};
	EXPECT_TRUE(Layers.Init(&Map));
	EXPECT_EQ(Layers.GameGroup()->m_ParallaxX, 100);
}

} // namespace
