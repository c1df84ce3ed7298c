/*
 * Builds tile maps with CMapBuilder, from setter calls or from a text description, saves them and
 * checks the result by reading the file back through CDataFileReader, so builder and reader have
 * to agree on the layout. The fixture gives a test its own temporary folder, a storage rooted
 * there and a reader; SaveAndOpen must succeed before LayerWithFlags and Cells have anything to
 * look at. Two tests further down start the map_build program through the shell and judge it by
 * exit code, error text and the files it leaves.
 */
#include <engine/shared/datafile.h>

#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <mapbuilder.h>
#include <mapdesc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// GoogleTest makes a fresh fixture for each test, so no test sees another's files. Members are
// destroyed in reverse order of declaration: the reader goes first, then the storage, and the
// folder last.
class MapBuild : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::unique_ptr<CDirStorage> m_pStorage;
	CDataFileReader m_Reader;

	void SetUp() override
	{
		ASSERT_TRUE(m_Dir.Valid());
		m_pStorage.reset(new CDirStorage(m_Dir.Path()));
	}

	// Writes by full path but opens by a name relative to the storage, which works because both
	// lead to the same folder. The name is fixed, so a second call in one test writes to the same
	// path again. False does not tell whether saving or opening failed.
	bool SaveAndOpen(const CMapBuilder &Builder)
	{
		if(!Builder.SaveToFile(m_Dir.Join("out.map").c_str()))
			return false;
		return m_Reader.Open(m_pStorage.get(), "out.map", IStorage::TYPE_ALL);
	}

	// Compares the whole flags value, not one bit, and returns the first match in file order. Null
	// means that no layer has exactly these flags, which tests also use to show that a layer is
	// absent.
	const CMapItemLayerTilemap *LayerWithFlags(int Flags)
	{
		int Start, Num;
		m_Reader.GetType(MAPITEMTYPE_LAYER, &Start, &Num);
		for(int i = 0; i < Num; i++)
		{
			const CMapItemLayerTilemap *pLayer = (const CMapItemLayerTilemap *)m_Reader.GetItem(Start + i, 0, 0);
			if(pLayer && pLayer->m_Flags == Flags)
				return pLayer;
		}
		return nullptr;
	}

	// Returns the block as cells of type T, or null when its unpacked size is not exactly NumCells
	// cells. After a non-null result, indices 0 to NumCells - 1 are inside the block, and a wrong
	// cell size shows up here rather than as odd values later.
	template<class T>
	const T *Cells(int DataIndex, int NumCells)
	{
		if(m_Reader.GetUncompressedDataSize(DataIndex) != NumCells * (int)sizeof(T))
			return nullptr;
		return (const T *)m_Reader.GetData(DataIndex);
	}
};

} // namespace

TEST_F(MapBuild, GameOnlyMapLayout)
{
	// Cells are stored row by row, so (x, y) is at y * 5 + x. Of the 20 cells the border takes 14,
	// leaving x 1 to 3 in rows 1 and 2 for the calls below.
	CMapBuilder Builder(5, 4);
	Builder.FillBorder(TILE_SOLID);
	Builder.SetGame(2, 1, TILE_FREEZE);
	Builder.SetGame(3, 2, TILE_STOP, ROTATION_90);
	Builder.SetGame(99, 99, TILE_DEATH); // outside: ignored
	ASSERT_TRUE(SaveAndOpen(Builder));

	const int *pVersion = (const int *)m_Reader.FindItem(MAPITEMTYPE_VERSION, 0);
	ASSERT_NE(pVersion, nullptr);
	EXPECT_EQ(*pVersion, 1);

	int Start, Num;
	m_Reader.GetType(MAPITEMTYPE_GROUP, &Start, &Num);
	ASSERT_EQ(Num, 1);
	ASSERT_EQ(m_Reader.GetItemPayloadSize(Start), (int)sizeof(CMapItemGroup));
	const CMapItemGroup *pGroup = (const CMapItemGroup *)m_Reader.GetItem(Start, 0, 0);
	EXPECT_EQ(pGroup->m_Version, 2);
	EXPECT_EQ(pGroup->m_ParallaxX, 100);
	EXPECT_EQ(pGroup->m_ParallaxY, 100);
	EXPECT_EQ(pGroup->m_StartLayer, 0);
	EXPECT_EQ(pGroup->m_NumLayers, 1);

	m_Reader.GetType(MAPITEMTYPE_LAYER, &Start, &Num);
	ASSERT_EQ(Num, 1);
	ASSERT_EQ(m_Reader.GetItemPayloadSize(Start), (int)sizeof(CMapItemLayerTilemap));
	const CMapItemLayerTilemap *pGame = LayerWithFlags(TILESLAYERFLAG_GAME);
	ASSERT_NE(pGame, nullptr);
	EXPECT_EQ(pGame->m_Layer.m_Type, LAYERTYPE_TILES);
	EXPECT_EQ(pGame->m_Width, 5);
	EXPECT_EQ(pGame->m_Height, 4);
	EXPECT_EQ(pGame->m_Tele, -1);
	EXPECT_EQ(pGame->m_Speedup, -1);
	EXPECT_EQ(pGame->m_Front, -1);
	EXPECT_EQ(pGame->m_Switch, -1);
	const CTileCell *pTiles = Cells<CTileCell>(pGame->m_Data, 20);
	ASSERT_NE(pTiles, nullptr);
	EXPECT_EQ(pTiles[0].m_Index, TILE_SOLID);
	EXPECT_EQ(pTiles[19].m_Index, TILE_SOLID);
	EXPECT_EQ(pTiles[1 * 5 + 1].m_Index, TILE_AIR);
	EXPECT_EQ(pTiles[1 * 5 + 2].m_Index, TILE_FREEZE);
	EXPECT_EQ(pTiles[2 * 5 + 3].m_Index, TILE_STOP);
	EXPECT_EQ(pTiles[2 * 5 + 3].m_Flags, ROTATION_90);
}

TEST_F(MapBuild, AllFiveLayersWithTheirCells)
{
	// No AddLayer call is made: setting one cell is enough to bring its layer into the map, and
	// the game layer is there without any call, which makes five.
	CMapBuilder Builder(6, 3);
	Builder.SetFront(1, 0, TILE_DEATH);
	Builder.SetTele(2, 1, TILE_TELEIN, 7);
	Builder.SetSpeedup(3, 2, 12, 30, -90, 28);
	Builder.SetSwitch(4, 1, TILE_SWITCHTIMEDOPEN, 5, 9, ROTATION_180);
	ASSERT_TRUE(SaveAndOpen(Builder));

	int Start, Num;
	m_Reader.GetType(MAPITEMTYPE_LAYER, &Start, &Num);
	EXPECT_EQ(Num, 5);
	EXPECT_EQ(((const CMapItemGroup *)m_Reader.FindItem(MAPITEMTYPE_GROUP, 0))->m_NumLayers, 5);

	const CMapItemLayerTilemap *pFront = LayerWithFlags(TILESLAYERFLAG_FRONT);
	const CMapItemLayerTilemap *pTele = LayerWithFlags(TILESLAYERFLAG_TELE);
	const CMapItemLayerTilemap *pSpeedup = LayerWithFlags(TILESLAYERFLAG_SPEEDUP);
	const CMapItemLayerTilemap *pSwitch = LayerWithFlags(TILESLAYERFLAG_SWITCH);
	ASSERT_TRUE(pFront && pTele && pSpeedup && pSwitch);

	// The layer's own cells are found through m_Front, while its m_Data leads to the plain tile
	// array checked at the end of the test.
	const CTileCell *pFrontCells = Cells<CTileCell>(pFront->m_Front, 18);
	ASSERT_NE(pFrontCells, nullptr);
	EXPECT_EQ(pFrontCells[1].m_Index, TILE_DEATH);

	const CTeleCell *pTeleCells = Cells<CTeleCell>(pTele->m_Tele, 18);
	ASSERT_NE(pTeleCells, nullptr);
	EXPECT_EQ(pTeleCells[6 + 2].m_Type, TILE_TELEIN);
	EXPECT_EQ(pTeleCells[6 + 2].m_Number, 7);
	EXPECT_EQ(pTeleCells[0].m_Type, 0);

	const CSpeedupCell *pSpeedupCells = Cells<CSpeedupCell>(pSpeedup->m_Speedup, 18);
	ASSERT_NE(pSpeedupCells, nullptr);
	// Angle as a signed little-endian 16-bit number at byte 4 of the cell.
	const unsigned char *pRaw = (const unsigned char *)&pSpeedupCells[12 + 3];
	EXPECT_EQ(pRaw[0], 12);
	EXPECT_EQ(pRaw[1], 30);
	EXPECT_EQ(pRaw[2], 28);
	// -90 is stored as the bytes 0xA6 and 0xFF. They combine to 65446, and the cast to short turns
	// that back into -90; without the cast the comparison would be with 65446.
	EXPECT_EQ((short)(pRaw[4] | (pRaw[5] << 8)), -90);

	const CSwitchCell *pSwitchCells = Cells<CSwitchCell>(pSwitch->m_Switch, 18);
	ASSERT_NE(pSwitchCells, nullptr);
	EXPECT_EQ(pSwitchCells[6 + 4].m_Type, TILE_SWITCHTIMEDOPEN);
	EXPECT_EQ(pSwitchCells[6 + 4].m_Number, 5);
	EXPECT_EQ(pSwitchCells[6 + 4].m_Delay, 9);
	EXPECT_EQ(pSwitchCells[6 + 4].m_Flags, ROTATION_180);

	// Each special layer also carries an empty tile array of the map's size.
	for(const CMapItemLayerTilemap *pLayer : {pFront, pTele, pSpeedup, pSwitch})
	{
		EXPECT_EQ(pLayer->m_Width, 6);
		EXPECT_EQ(pLayer->m_Height, 3);
		const CTileCell *pEmpty = Cells<CTileCell>(pLayer->m_Data, 18);
		ASSERT_NE(pEmpty, nullptr);
		for(int i = 0; i < 18; i++)
			EXPECT_EQ(pEmpty[i].m_Index, 0);
	}
}

TEST_F(MapBuild, EmptyLayerCanBeAdded)
{
	// Presence of a layer does not depend on its cells: nothing is set here, yet the switch layer
	// must reach the file.
	CMapBuilder Builder(2, 2);
	Builder.AddLayer(CMapBuilder::LAYER_SWITCH);
	EXPECT_TRUE(Builder.HasLayer(CMapBuilder::LAYER_SWITCH));
	EXPECT_FALSE(Builder.HasLayer(CMapBuilder::LAYER_TELE));
	ASSERT_TRUE(SaveAndOpen(Builder));
	EXPECT_NE(LayerWithFlags(TILESLAYERFLAG_SWITCH), nullptr);
	EXPECT_EQ(LayerWithFlags(TILESLAYERFLAG_TELE), nullptr);
}

// The server refuses a map with a data block above DATAFILE_MAX_DATA_SIZE, so the builder must
// not write one. 8192 x 1366 cells are 44.8 MB of game tiles but 67.1 MB of speedup cells.
TEST_F(MapBuild, MapsTooLargeForTheReaderAreNotWritten)
{
	// 1366 is the lowest height at which the 6-byte speedup cells pass the limit of 67108864
	// bytes: 8192 * 1365 * 6 = 67092480 still fits, 8192 * 1366 * 6 = 67141632 does not.
	CMapBuilder Builder(CMapBuilder::MAX_SIDE, 1366);
	EXPECT_TRUE(Builder.FitsMapFile());
	// One cell is enough to tip the size, because a layer is stored with a cell for each position
	// of the map, empty or not.
	Builder.SetSpeedup(0, 0, 1, 1, 0);
	EXPECT_FALSE(Builder.FitsMapFile());
	EXPECT_FALSE(Builder.SaveToFile(m_Dir.Join("huge.map").c_str()));
	EXPECT_FALSE(Builder.Save(m_pStorage.get(), "huge2.map"));
	EXPECT_FALSE(std::filesystem::exists(m_Dir.Join("huge.map")));
	EXPECT_FALSE(std::filesystem::exists(m_Dir.Join("huge2.map")));

	// At the limit: 4096 x 4096 game tiles are exactly DATAFILE_MAX_DATA_SIZE bytes.
	CMapBuilder Square(4096, 4096);
	EXPECT_TRUE(Square.FitsMapFile());
	// One more row adds 4096 * 4 = 16384 bytes, which is already too much.
	CMapBuilder Taller(4096, 4097);
	EXPECT_FALSE(Taller.FitsMapFile());
}

TEST_F(MapBuild, DescriptionBuildsEveryLayer)
{
	// Rows use built-in characters (#, o, S, F, X) next to those from legend lines. A space or dot
	// is an empty cell, and a blank line inside a layer counts as an empty row, so 's' lands in
	// row 1. The last layer ends its lines with CR LF, which must not add cells or spoil the
	// 'end'.
	const char *pText =
		"# a small race\n"
		"legend tele a 26 1\n"
		"legend tele b 27 1\n"
		"legend speedup s 10 20 180\n"
		"legend switch w 24 3 2\n"
		"legend game % 9 8\n"
		"layer game\n"
		"#######\n"
		"#o S%F\n"
		"#######\n"
		"end\n"
		"layer tele\n"
		".a..b\n"
		"end\n"
		"layer speedup\n"
		"\n"
		"...s\n"
		"end\n"
		"layer switch\n"
		"......w\n"
		"end\n"
		"layer front\r\n"
		"\r\n"
		"   X\r\n"
		"end\r\n";
	std::string Error;
	std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(pText, &Error);
	ASSERT_NE(pBuilder, nullptr) << Error;
	// The size comes from the game layer: its longest row has 7 characters and there are 3 rows.
	// Other layers may be smaller, like the single-row tele layer.
	EXPECT_EQ(pBuilder->Width(), 7);
	EXPECT_EQ(pBuilder->Height(), 3);
	EXPECT_EQ(pBuilder->Game(0, 0).m_Index, TILE_SOLID);
	EXPECT_EQ(pBuilder->Game(1, 1).m_Index, ENTITY_OFFSET + 1);
	EXPECT_EQ(pBuilder->Game(2, 1).m_Index, TILE_AIR);
	EXPECT_EQ(pBuilder->Game(3, 1).m_Index, TILE_BEGIN);
	EXPECT_EQ(pBuilder->Game(4, 1).m_Index, TILE_FREEZE);
	EXPECT_EQ(pBuilder->Game(4, 1).m_Flags, 8);
	EXPECT_EQ(pBuilder->Game(5, 1).m_Index, TILE_END);
	EXPECT_EQ(pBuilder->Game(6, 1).m_Index, TILE_AIR); // short row padded
	EXPECT_EQ(pBuilder->TeleCells()[1].m_Type, TILE_TELEIN);
	EXPECT_EQ(pBuilder->TeleCells()[4].m_Type, TILE_TELEOUT);
	EXPECT_EQ(pBuilder->TeleCells()[4].m_Number, 1);
	EXPECT_EQ(pBuilder->SpeedupCells()[7 + 3].m_Force, 10);
	EXPECT_EQ(pBuilder->SpeedupCells()[7 + 3].m_Angle, 180);
	EXPECT_EQ(pBuilder->SwitchCells()[6].m_Type, TILE_SWITCHOPEN);
	EXPECT_EQ(pBuilder->SwitchCells()[6].m_Number, 3);
	EXPECT_EQ(pBuilder->SwitchCells()[6].m_Delay, 2);
	EXPECT_EQ(pBuilder->FrontCells()[7 + 3].m_Index, TILE_DEATH);

	ASSERT_TRUE(SaveAndOpen(*pBuilder));
	EXPECT_NE(LayerWithFlags(TILESLAYERFLAG_FRONT), nullptr);
}

TEST_F(MapBuild, DescriptionErrorsNameTheLine)
{
	struct
	{
		const char *m_pName;
		const char *m_pText;
		const char *m_pError; // the error text starts with this
	} aCases[] = {
		{"empty", "", "the description has no game layer rows"},
		{"no game rows", "layer game\nend\n", "the description has no game layer rows"},
		{"no game layer", "layer front\nX\nend\n", "the description has no game layer rows"},
		{"unknown statement", "# ok\nlayers game\n", "line 2: unknown statement 'layers'"},
		{"unknown layer", "layer back\n", "line 1: expected 'layer"},
		{"layer twice", "layer game\n#\nend\nlayer game\n", "line 4: the game layer is given twice"},
		{"no end", "layer game\n###\n", "line 2: the game layer has no 'end'"},
		{"character without legend", "layer game\n#?#\nend\n", "line 2: character '?' has no legend in the game layer"},
		{"tele has no default legend", "layer game\n###\nend\nlayer tele\n.#.\nend\n", "line 5: character '#' has no legend in the tele layer"},
		{"legend too few numbers", "legend tele a 26\n", "line 1: a tele legend takes one character and 2 to 2 numbers"},
		{"legend too many numbers", "legend game a 1 2 3\n", "line 1: a game legend takes"},
		{"legend two characters", "legend game ab 1\n", "line 1: a game legend takes"},
		{"legend number out of range", "legend game a 256\n", "line 1: '256' is not a number in range"},
		{"legend not a number", "legend switch a 24 x\n", "line 1: 'x' is not a number in range"},
		{"angle out of range", "legend speedup a 1 1 40000\n", "line 1: '40000' is not a number in range"},
		{"dot is always empty", "legend game . 1\n", "line 1: '.' is always an empty cell"},
		{"other layer wider", "layer game\n###\nend\nlayer front\n....\nend\n", "line 5: the row is wider than the game layer"},
		{"other layer taller", "layer game\n###\nend\nlayer front\n.\n.\nend\n", "line 6: the front layer has more rows than the game layer"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::string Error;
		EXPECT_EQ(BuildMapFromDescription(Case.m_pText, &Error), nullptr);
		// rfind with position 0 tries a match only at the start of the string, so the result is 0
		// when the error begins with the expected text and npos otherwise.
		EXPECT_EQ(Error.rfind(Case.m_pError, 0), 0u) << Error;
	}
}

TEST_F(MapBuild, CommandLineTool)
{
	const std::string Tool = std::string(ZR_BINARY_DIR) + "/map_build";
	if(!std::filesystem::exists(Tool))
		GTEST_SKIP() << "map_build is not built";

	ASSERT_TRUE(m_Dir.WriteFile("good.txt", std::string("layer game\n####\n#oF#\n####\nend\n")));
	ASSERT_TRUE(m_Dir.WriteFile("bad.txt", std::string("layer game\n#?#\nend\n")));
	const std::string Quiet = " >/dev/null 2>&1";
	auto Run = [&](const std::string &Args) {
		// std::system returns a wait status, not an exit code, so it has to be unpacked. If the
		// shell did not exit normally the result is -1, which matches none of the expected codes.
		int Status = std::system((Tool + " " + Args + Quiet).c_str());
		return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	};
	EXPECT_EQ(Run(m_Dir.Join("good.txt") + " " + m_Dir.Join("good.map")), 0);
	EXPECT_EQ(Run(m_Dir.Join("bad.txt") + " " + m_Dir.Join("bad.map")), 1);
	EXPECT_EQ(Run(m_Dir.Join("missing.txt") + " " + m_Dir.Join("x.map")), 1);
	EXPECT_EQ(Run(""), 2);
	EXPECT_EQ(Run("--help"), 0);

	ASSERT_TRUE(m_Reader.Open(m_pStorage.get(), "good.map", IStorage::TYPE_ALL));
	const CMapItemLayerTilemap *pGame = LayerWithFlags(TILESLAYERFLAG_GAME);
	ASSERT_NE(pGame, nullptr);
	EXPECT_EQ(pGame->m_Width, 4);
	EXPECT_EQ(pGame->m_Height, 3);
	const CTileCell *pTiles = Cells<CTileCell>(pGame->m_Data, 12);
	ASSERT_NE(pTiles, nullptr);
	EXPECT_EQ(pTiles[4 + 2].m_Index, TILE_END);
}

// A write that fails part-way makes the tool say why, exit 1 and leave no incomplete map behind.
// A full folder is a file-size limit of one 512-byte block on the tool (a full disk as the
// program sees it: the file is created, then writing fails), a full device is /dev/full, which
// must survive the failure.
TEST_F(MapBuild, CommandLineToolReportsFailedWrites)
{
	const std::string Tool = std::string(ZR_BINARY_DIR) + "/map_build";
	if(!std::filesystem::exists(Tool))
		GTEST_SKIP() << "map_build is not built";

	// a room of noise, so the map file is well above the limit
	std::string Text = "layer game\n";
	// A fixed seed gives the same noise on each run. The unsigned product wraps, which is well
	// defined, and the cell is chosen by bit 16 because the lowest bits of such a generator repeat
	// after very few steps.
	unsigned Seed = 99;
	for(int y = 0; y < 64; y++)
	{
		for(int x = 0; x < 64; x++)
		{
			Seed = Seed * 1103515245 + 12345;
			Text += (Seed >> 16) % 2 ? '#' : '.';
		}
		Text += '\n';
	}
	Text += "end\n";
	ASSERT_TRUE(m_Dir.WriteFile("noise.txt", Text));
	ASSERT_TRUE(std::filesystem::create_directory(m_Dir.Join("maps")));

	const struct
	{
		const char *m_pName;
		// Without the trap, SIGXFSZ would kill the tool when it passes the limit. A signal ignored
		// by the shell stays ignored after exec, so the write fails with 'File too large' instead
		// and the tool can report it.
		std::string m_Limit; // shell lines run before the tool
		std::string m_Target;
		const char *m_pReason;
	} aCases[] = {
		{"full folder", "trap '' XFSZ; ulimit -f 1; ", m_Dir.Join("maps/noise.map"), "writing failed: File too large; the incomplete file was removed"},
		{"full device", "", "/dev/full", "writing failed: No space left on device"},
		{"missing folder", "", m_Dir.Join("nofolder/noise.map"), "cannot create it: No such file or directory"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const std::string ErrPath = m_Dir.Join("stderr.txt");
		// exec replaces the shell by the tool, so the status below is the tool's own. The
		// redirection truncates stderr.txt for each case, which leaves only that case's message in
		// it.
		const std::string Command = Case.m_Limit + "exec " + Tool + " " + m_Dir.Join("noise.txt") + " " + Case.m_Target + " >/dev/null 2>" + ErrPath;
		int Status = std::system(Command.c_str());
		ASSERT_TRUE(WIFEXITED(Status)) << Status;
		EXPECT_EQ(WEXITSTATUS(Status), 1);
		const std::string Err = ReadTextFile(ErrPath);
		EXPECT_NE(Err.find("map_build: cannot write '" + Case.m_Target + "': " + Case.m_pReason), std::string::npos) << Err;
		if(Case.m_Target != "/dev/full")
		{
			EXPECT_FALSE(std::filesystem::exists(Case.m_Target));
		}
	}
	EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
	// An empty folder also rules out a leftover under another name, which the check of the target
	// path would not notice.
	EXPECT_TRUE(std::filesystem::is_empty(m_Dir.Join("maps")));

	// without the limit the same map is written whole
	EXPECT_EQ(std::system((Tool + " " + m_Dir.Join("noise.txt") + " " + m_Dir.Join("maps/noise.map") + " >/dev/null 2>&1").c_str()), 0);
	// More than 512 bytes proves that the first case really ran into its limit; a smaller map
	// would have fitted in the one block.
	EXPECT_GT(std::filesystem::file_size(m_Dir.Join("maps/noise.map")), 512u);
	ASSERT_TRUE(m_Reader.Open(m_pStorage.get(), "maps/noise.map", IStorage::TYPE_ALL));
}

// The descriptions shipped with the tool build into maps that read back.
TEST_F(MapBuild, ShippedDescriptionsBuild)
{
	const std::string Folder = std::string(ZR_SOURCE_DIR) + "/data/maps";
	int Built = 0;
	for(const auto &Entry : std::filesystem::directory_iterator(Folder))
	{
		if(Entry.path().extension() != ".txt")
			continue;
		SCOPED_TRACE(Entry.path().string());
		const std::string Text = ReadTextFile(Entry.path().string());
		ASSERT_FALSE(Text.empty());

		std::string Error;
		std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(Text.c_str(), &Error);
		ASSERT_NE(pBuilder, nullptr) << Error;
		ASSERT_TRUE(SaveAndOpen(*pBuilder));
		EXPECT_NE(LayerWithFlags(TILESLAYERFLAG_GAME), nullptr);
		Built++;
	}
	// Without this count the test would pass on a folder with no .txt file, having checked
	// nothing.
	EXPECT_GT(Built, 0);
}
