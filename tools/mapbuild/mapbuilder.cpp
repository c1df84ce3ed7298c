/*
 * Keeps a tile map in memory as one row-major cell array per layer and writes it out as a map
 * file. The setters fill the arrays and create a layer when its first cell inside the map is set.
 * Write turns the arrays into data blocks and the items that refer to them. SaveToFile and Save
 * wrap it with the size check, the opening, the finishing and the removal of a partial file; Write
 * itself does not check the size.
 */
#include "mapbuilder.h"

#include <base/system.h>
#include <engine/shared/datafile.h>
#include <engine/storage.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

CMapBuilder::CMapBuilder(int Width, int Height)
{
	m_Width = Width < 1 ? 1 : Width > MAX_SIDE ? MAX_SIDE :
												 Width;
	m_Height = Height < 1 ? 1 : Height > MAX_SIDE ? MAX_SIDE :
													Height;
	for(bool &Has : m_aHasLayer)
		Has = false;
	// The game layer is set up here because AddLayer has no case for it; being marked present, it
	// makes AddLayer return at once.
	m_aHasLayer[LAYER_GAME] = true;
	// The cast makes the product a size_t before it is computed.
	m_vGame.assign((size_t)m_Width * m_Height, CTileCell{0, 0, 0, 0});
}

// A layer that is already present is left alone. The setters rely on this, as they call it for
// each cell and a second assign would wipe the earlier ones.
void CMapBuilder::AddLayer(int Layer)
{
	if(Layer < 0 || Layer >= NUM_LAYERS || m_aHasLayer[Layer])
		return;
	m_aHasLayer[Layer] = true;
	const size_t Cells = (size_t)m_Width * m_Height;
	switch(Layer)
	{
	case LAYER_FRONT: m_vFront.assign(Cells, CTileCell{0, 0, 0, 0}); break;
	case LAYER_TELE: m_vTele.assign(Cells, CTeleCell{0, 0}); break;
	case LAYER_SPEEDUP: m_vSpeedup.assign(Cells, CSpeedupCell{0, 0, 0, 0, 0}); break;
	case LAYER_SWITCH: m_vSwitch.assign(Cells, CSwitchCell{0, 0, 0, 0}); break;
	}
}

void CMapBuilder::SetGame(int x, int y, int Index, int Flags)
{
	if(!Inside(x, y))
		return;
	// Cells lie row by row: with a width of 10, cell (3, 2) is number 23. The casts keep the low 8
	// bits, so an index of 256 is stored as 0.
	CTileCell &Cell = m_vGame[y * m_Width + x];
	Cell.m_Index = (unsigned char)Index;
	Cell.m_Flags = (unsigned char)Flags;
}

void CMapBuilder::SetFront(int x, int y, int Index, int Flags)
{
	if(!Inside(x, y))
		return;
	// Comes after the bounds check, so a cell outside the map does not create the layer.
	AddLayer(LAYER_FRONT);
	CTileCell &Cell = m_vFront[y * m_Width + x];
	Cell.m_Index = (unsigned char)Index;
	Cell.m_Flags = (unsigned char)Flags;
}

void CMapBuilder::SetTele(int x, int y, int Type, int Number)
{
	if(!Inside(x, y))
		return;
	AddLayer(LAYER_TELE);
	CTeleCell &Cell = m_vTele[y * m_Width + x];
	Cell.m_Type = (unsigned char)Type;
	Cell.m_Number = (unsigned char)Number;
}

void CMapBuilder::SetSpeedup(int x, int y, int Force, int MaxSpeed, int Angle, int Type)
{
	if(!Inside(x, y))
		return;
	AddLayer(LAYER_SPEEDUP);
	CSpeedupCell &Cell = m_vSpeedup[y * m_Width + x];
	Cell.m_Force = (unsigned char)Force;
	Cell.m_MaxSpeed = (unsigned char)MaxSpeed;
	Cell.m_Type = (unsigned char)Type;
	Cell.m_Unused = 0;
	// The angle is stored as a short and so can go past 255, unlike the other values, where 300
	// would become 44.
	Cell.m_Angle = (short)Angle;
}

void CMapBuilder::SetSwitch(int x, int y, int Type, int Number, int Delay, int Flags)
{
	if(!Inside(x, y))
		return;
	AddLayer(LAYER_SWITCH);
	CSwitchCell &Cell = m_vSwitch[y * m_Width + x];
	Cell.m_Type = (unsigned char)Type;
	Cell.m_Number = (unsigned char)Number;
	Cell.m_Delay = (unsigned char)Delay;
	Cell.m_Flags = (unsigned char)Flags;
}

// The corners are written twice with the same value. SetGame's default also resets the flags of
// the border cells to 0.
void CMapBuilder::FillBorder(int Index)
{
	for(int x = 0; x < m_Width; x++)
	{
		SetGame(x, 0, Index);
		SetGame(x, m_Height - 1, Index);
	}
	for(int y = 0; y < m_Height; y++)
	{
		SetGame(0, y, Index);
		SetGame(m_Width - 1, y, Index);
	}
}

bool CMapBuilder::FitsMapFile() const
{
	// Indexed by the LAYER_ values, so the order here must follow that enum.
	static const int s_aCellSizes[NUM_LAYERS] = {
		(int)sizeof(CTileCell), // game
		(int)sizeof(CTileCell), // front
		(int)sizeof(CTeleCell),
		(int)sizeof(CSpeedupCell),
		(int)sizeof(CSwitchCell),
	};
	const long long Cells = (long long)m_Width * m_Height;
	for(int Layer = 0; Layer < NUM_LAYERS; Layer++)
	{
		// Each layer's array is measured by itself, since each becomes a data block of its own;
		// the sum is not limited here.
		if(m_aHasLayer[Layer] && Cells * s_aCellSizes[Layer] > DATAFILE_MAX_DATA_SIZE)
			return false;
	}
	return true;
}

// Builds the part the layers have in common. Each block index starts at -1, for no block, and
// Write fills in those the layer uses.
static CMapItemLayerTilemap MakeTilemap(int Width, int Height, int Flags)
{
	CMapItemLayerTilemap Item;
	// The whole struct goes into the file as bytes, so whatever is not assigned below must be zero
	// rather than leftover memory.
	mem_zero(&Item, sizeof(Item));
	Item.m_Layer.m_Version = MAPBUILD_LAYER_VERSION;
	Item.m_Layer.m_Type = LAYERTYPE_TILES;
	Item.m_Layer.m_Flags = 0;
	Item.m_Version = MAPBUILD_TILEMAP_VERSION;
	Item.m_Width = Width;
	Item.m_Height = Height;
	Item.m_Flags = Flags;
	// Neutral drawing data: white colour, no colour envelope, envelope offset 0, no image.
	static const int s_aDrawing[7] = {255, 255, 255, 255, -1, 0, -1};
	for(int i = 0; i < 7; i++)
		Item.m_aUnused[i] = s_aDrawing[i];
	Item.m_Data = -1;
	Item.m_Tele = -1;
	Item.m_Speedup = -1;
	Item.m_Front = -1;
	Item.m_Switch = -1;
	return Item;
}

// Blocks are added first, because AddData returns the index that the layer item has to carry. The
// items are collected in vLayers and added last, once their number is known for the group.
void CMapBuilder::Write(CDataFileWriter *pWriter) const
{
	const int Cells = m_Width * m_Height;

	int Version = MAPBUILD_MAP_VERSION;
	pWriter->AddItem(MAPITEMTYPE_VERSION, 0, sizeof(Version), &Version);

	std::vector<CMapItemLayerTilemap> vLayers;

	CMapItemLayerTilemap Game = MakeTilemap(m_Width, m_Height, TILESLAYERFLAG_GAME);
	Game.m_Data = pWriter->AddData(Cells * (int)sizeof(CTileCell), m_vGame.data());
	vLayers.push_back(Game);

	// Every tile layer also gets a tile array of its own size in word 14, as programs that draw
	// maps expect one; the special layers share one empty array.
	int EmptyTiles = -1;
	// The empty array is added at the first call and its index reused after that, so a map with
	// only the game layer has no such block.
	auto EmptyTileData = [&]() {
		if(EmptyTiles < 0)
		{
			std::vector<CTileCell> vEmpty((size_t)Cells, CTileCell{0, 0, 0, 0});
			EmptyTiles = pWriter->AddData(Cells * (int)sizeof(CTileCell), vEmpty.data());
		}
		return EmptyTiles;
	};

	if(m_aHasLayer[LAYER_TELE])
	{
		CMapItemLayerTilemap Item = MakeTilemap(m_Width, m_Height, TILESLAYERFLAG_TELE);
		Item.m_Tele = pWriter->AddData(Cells * (int)sizeof(CTeleCell), m_vTele.data());
		Item.m_Data = EmptyTileData();
		vLayers.push_back(Item);
	}
	if(m_aHasLayer[LAYER_SPEEDUP])
	{
		CMapItemLayerTilemap Item = MakeTilemap(m_Width, m_Height, TILESLAYERFLAG_SPEEDUP);
		Item.m_Speedup = pWriter->AddData(Cells * (int)sizeof(CSpeedupCell), m_vSpeedup.data());
		Item.m_Data = EmptyTileData();
		vLayers.push_back(Item);
	}
	if(m_aHasLayer[LAYER_FRONT])
	{
		CMapItemLayerTilemap Item = MakeTilemap(m_Width, m_Height, TILESLAYERFLAG_FRONT);
		Item.m_Front = pWriter->AddData(Cells * (int)sizeof(CTileCell), m_vFront.data());
		Item.m_Data = EmptyTileData();
		vLayers.push_back(Item);
	}
	if(m_aHasLayer[LAYER_SWITCH])
	{
		CMapItemLayerTilemap Item = MakeTilemap(m_Width, m_Height, TILESLAYERFLAG_SWITCH);
		Item.m_Switch = pWriter->AddData(Cells * (int)sizeof(CSwitchCell), m_vSwitch.data());
		Item.m_Data = EmptyTileData();
		vLayers.push_back(Item);
	}

	CMapItemGroup Group;
	mem_zero(&Group, sizeof(Group));
	Group.m_Version = MAPBUILD_GROUP_VERSION;
	Group.m_ParallaxX = 100;
	Group.m_ParallaxY = 100;
	// The one group spans all layers: numbering starts at 0, and the loop below gives the layer
	// items the same numbers, from 0 to m_NumLayers - 1.
	Group.m_StartLayer = 0;
	Group.m_NumLayers = (int)vLayers.size();
	pWriter->AddItem(MAPITEMTYPE_GROUP, 0, sizeof(Group), &Group);

	for(size_t i = 0; i < vLayers.size(); i++)
		pWriter->AddItem(MAPITEMTYPE_LAYER, (int)i, sizeof(CMapItemLayerTilemap), &vLayers[i]);
}

bool CMapBuilder::SaveToFile(const char *pPath, std::string *pError) const
{
	// A local string takes the message when the caller wants none, so the code below can write to
	// pError without asking.
	std::string Unused;
	if(!pError)
		pError = &Unused;
	// Checked before the file is opened, so a refused map leaves a file already at that path
	// untouched.
	if(!FitsMapFile())
	{
		*pError = "the map is too large for a map file";
		return false;
	}
	CDataFileWriter Writer;
	if(!Writer.OpenPath(pPath))
	{
		*pError = std::string("cannot create it: ") + strerror(errno);
		return false;
	}
	Write(&Writer);
	if(Writer.Finish() == CDataFileWriter::FINISH_OK)
		return true;

	// An incomplete map would only be refused later, far from its cause; a device is not ours
	// to remove.
	*pError = std::string("writing failed: ") + strerror(Writer.WriteError());
	// lstat does not follow a symbolic link, so a link counts as not regular and stays, as does
	// its target.
	struct stat Info;
	if(lstat(pPath, &Info) == 0 && S_ISREG(Info.st_mode))
		*pError += fs_remove(pPath) == 0 ? "; the incomplete file was removed" : "; the incomplete file could not be removed";
	return false;
}

// Follows the same steps as SaveToFile within a storage, but gives no reason for a failure.
bool CMapBuilder::Save(IStorage *pStorage, const char *pFilename) const
{
	if(!FitsMapFile())
		return false;
	CDataFileWriter Writer;
	if(!Writer.Open(pStorage, pFilename))
		return false;
	Write(&Writer);
	if(Writer.Finish() == CDataFileWriter::FINISH_OK)
		return true;
	// Removes the file a failed write left behind, so that no incomplete map stays in the save
	// path.
	pStorage->RemoveFile(pFilename, IStorage::TYPE_SAVE);
	return false;
}
