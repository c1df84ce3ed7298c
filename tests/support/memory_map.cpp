/*
 * Stands in for a loaded map file and fills it from a description. The builder collects groups and
 * layers, Build turns them into items and data blocks of a CMemoryMap, and the world runs layers
 * and collision over that map. Layer items refer to their cell arrays by data index, so blocks are
 * added before the item that names them.
 */
#include "memory_map.h"

#include <cstring>

void CMemoryMap::AddItem(int Type, int ID, const std::vector<int> &vWords)
{
	// keep the items of one type together and the types increasing
	auto It = m_vItems.begin();
	// The new item lands behind the last one of its own or a lower type: adding type 4 to types 4,
	// 5 gives 4, 4, 5 with the new item second. Later items move up, so indices and pointers taken
	// earlier may no longer hold.
	while(It != m_vItems.end() && It->m_Type <= Type)
		++It;
	m_vItems.insert(It, CItem{Type, ID, vWords});
}

int CMemoryMap::AddData(const void *pData, int Size)
{
	const unsigned char *pBytes = static_cast<const unsigned char *>(pData);
	m_vData.emplace_back(pBytes, pBytes + Size);
	return (int)m_vData.size() - 1;
}

CMemoryMap::CItem *CMemoryMap::Item(int Type, int Nth)
{
	// Nth drops only on items of the wanted type, since the type is compared first; 0 means the
	// first such item.
	for(CItem &Item : m_vItems)
		if(Item.m_Type == Type && Nth-- == 0)
			return &Item;
	return 0;
}

void *CMemoryMap::GetData(int Index)
{
	// An empty block reads as null just like a bad index. The block marked unreadable is null too,
	// yet GetDataSize still reports its full size.
	if(Index < 0 || Index >= (int)m_vData.size() || m_vData[Index].empty() || Index == m_UnreadableData)
		return 0;
	return m_vData[Index].data();
}

void *CMemoryMap::GetItem(int Index, int *pType, int *pID)
{
	if(Index < 0 || Index >= (int)m_vItems.size())
	{
		if(pType)
			*pType = 0;
		if(pID)
			*pID = 0;
		return 0;
	}
	if(pType)
		*pType = m_vItems[Index].m_Type;
	if(pID)
		*pID = m_vItems[Index].m_ID;
	return m_vItems[Index].m_vWords.empty() ? 0 : m_vItems[Index].m_vWords.data();
}

void CMemoryMap::GetType(int Type, int *pStart, int *pNum)
{
	*pStart = 0;
	*pNum = 0;
	// Start and count describe one unbroken run only while the items stay grouped by type. A type
	// without items gives 0 and 0.
	for(int i = 0; i < (int)m_vItems.size(); i++)
	{
		if(m_vItems[i].m_Type != Type)
			continue;
		if(*pNum == 0)
			*pStart = i;
		(*pNum)++;
	}
}

void *CMemoryMap::FindItem(int Type, int ID)
{
	for(CItem &Item : m_vItems)
		if(Item.m_Type == Type && Item.m_ID == ID)
			return Item.m_vWords.data();
	return 0;
}

int CMemoryMap::GetItemSize(int Index)
{
	if(Index < 0 || Index >= (int)m_vItems.size())
		return 0;
	return (int)m_vItems[Index].m_vWords.size() * 4;
}

int CMemoryMap::GetDataSize(int Index)
{
	if(Index < 0 || Index >= (int)m_vData.size())
		return 0;
	return (int)m_vData[Index].size();
}

void CMemoryMapBuilder::CLayerDesc::SetGame(int x, int y, int Index, int Flags)
{
	Game(x, y).m_Index = (unsigned char)Index;
	Game(x, y).m_Flags = (unsigned char)Flags;
}

void CMemoryMapBuilder::CLayerDesc::SetFront(int x, int y, int Index, int Flags)
{
	Front(x, y).m_Index = (unsigned char)Index;
	Front(x, y).m_Flags = (unsigned char)Flags;
}

void CMemoryMapBuilder::CLayerDesc::SetGameRows(const std::vector<const char *> &vRows)
{
	for(int y = 0; y < (int)vRows.size() && y < m_Height; y++)
	{
		// A row shorter than the layer leaves its remaining cells as they were; a longer one is
		// cut at the width.
		for(int x = 0; vRows[y][x] && x < m_Width; x++)
		{
			// Characters without a case, '.' among them, write index 0 and so clear whatever the
			// cell held.
			int Index = 0;
			switch(vRows[y][x])
			{
			case '#': Index = TILE_SOLID; break;
			case 'u': Index = TILE_NOHOOK; break;
			case 'x': Index = TILE_DEATH; break;
			case 'n': Index = TILE_NOLASER; break;
			case 't': Index = TILE_THROUGH; break;
			case 'f': Index = TILE_FREEZE; break;
			}
			SetGame(x, y, Index);
		}
	}
}

CMemoryMapBuilder::CGroupDesc &CMemoryMapBuilder::AddGroup(int Version)
{
	m_vGroups.emplace_back();
	// The groups sit in a deque, so appending more leaves references handed out earlier valid; the
	// same goes for layers within a group.
	CGroupDesc &Group = m_vGroups.back();
	Group.m_Version = Version;
	Group.m_OffsetX = 0;
	Group.m_OffsetY = 0;
	Group.m_ParallaxX = 100;
	Group.m_ParallaxY = 100;
	Group.m_UseClipping = 0;
	return Group;
}

CMemoryMapBuilder::CLayerDesc &CMemoryMapBuilder::AddLayer(int Flags, int Width, int Height)
{
	if(m_vGroups.empty())
		AddGroup();
	CGroupDesc &Group = m_vGroups.back();
	Group.m_vLayers.emplace_back();
	CLayerDesc &Layer = Group.m_vLayers.back();
	Layer.m_Type = LAYERTYPE_TILES;
	Layer.m_Flags = Flags;
	Layer.m_Width = Width;
	Layer.m_Height = Height;
	// Widened before multiplying, so that the product is not computed in int.
	const size_t Cells = (size_t)Width * Height;
	Layer.m_vGame.assign(Cells, CTileCell{0, 0, 0, 0});
	if(Flags & TILESLAYERFLAG_FRONT)
		Layer.m_vFront.assign(Cells, CTileCell{0, 0, 0, 0});
	if(Flags & TILESLAYERFLAG_TELE)
		Layer.m_vTele.assign(Cells, CTeleCell{0, 0});
	if(Flags & TILESLAYERFLAG_SPEEDUP)
		Layer.m_vSpeedup.assign(Cells, CSpeedupCell{0, 0, 0, 0, 0});
	if(Flags & TILESLAYERFLAG_SWITCH)
		Layer.m_vSwitch.assign(Cells, CSwitchCell{0, 0, 0, 0});
	return Layer;
}

template<typename T>
static int AddBlock(CMemoryMap *pMap, const std::vector<T> &vCells)
{
	// An array that was never allocated becomes index -1 in the layer item, which no data block
	// has.
	if(vCells.empty())
		return -1;
	return pMap->AddData(vCells.data(), (int)(vCells.size() * sizeof(T)));
}

void CMemoryMapBuilder::Build(CMemoryMap *pMap) const
{
	int NextLayer = 0;
	int GroupID = 0;
	int LayerID = 0;
	for(const CGroupDesc &Group : m_vGroups)
	{
		// NextLayer is the index of the group's first layer, counted across all groups: groups of
		// 2 and 3 layers start at 0 and 2.
		pMap->AddItem(MAPITEMTYPE_GROUP, GroupID++,
			{Group.m_Version, Group.m_OffsetX, Group.m_OffsetY, Group.m_ParallaxX, Group.m_ParallaxY,
				NextLayer, (int)Group.m_vLayers.size(), Group.m_UseClipping, 7, 7, 7, 7});
		for(const CLayerDesc &Layer : Group.m_vLayers)
		{
			std::vector<int> vWords(MAPITEMTILEMAP_WORDS_SWITCH, 0);
			vWords[1] = Layer.m_Type;
			vWords[3] = 3;
			vWords[4] = Layer.m_Width;
			vWords[5] = Layer.m_Height;
			vWords[6] = Layer.m_Flags;
			vWords[14] = AddBlock(pMap, Layer.m_vGame);
			vWords[15] = AddBlock(pMap, Layer.m_vTele);
			vWords[16] = AddBlock(pMap, Layer.m_vSpeedup);
			vWords[17] = AddBlock(pMap, Layer.m_vFront);
			vWords[18] = AddBlock(pMap, Layer.m_vSwitch);
			pMap->AddItem(MAPITEMTYPE_LAYER, LayerID++, vWords);
			NextLayer++;
		}
	}
}

CMemoryMapBuilder CMemoryMapBuilder::Single(int Flags, int Width, int Height)
{
	CMemoryMapBuilder Builder;
	Builder.AddLayer(Flags, Width, Height);
	return Builder;
}

bool CMemoryMapWorld::Load(const CMemoryMapBuilder &Builder)
{
	Builder.Build(&m_Map);
	return Load();
}

// Takes m_Map as it stands, so a test can build the map, alter items or blocks and then load it.
// The collision step runs even when the layers refuse.
bool CMemoryMapWorld::Load()
{
	const bool LayersOk = m_Layers.Init(&m_Map);
	const bool CollisionOk = m_Collision.Init(&m_Layers);
	return LayersOk && CollisionOk;
}
