/*
 * Walks the map's groups and their layers, remembers the tile layers whose flags mark them as
 * special, and then validates them together. Init clears the old state, scans, and ends in Check,
 * which sends each layer found through CheckTileLayer. The item lengths noted during the scan in
 * m_aWords are what later allow Check to read a data index word. The layer pointers can be used
 * only after Init has returned true.
 */
#include "layers.h"

#include <base/system.h>
#include <engine/kernel.h>
#include <engine/map.h>

CLayers::CLayers()
{
	m_pMap = 0;
	Clear();
}

// Leaves m_pMap alone, which is why the constructor nulls it separately.
void CLayers::Clear()
{
	m_GroupsNum = 0;
	m_GroupsStart = 0;
	m_LayersNum = 0;
	m_LayersStart = 0;
	m_pGameGroup = 0;
	m_pGameLayer = 0;
	m_pTeleLayer = 0;
	m_pSpeedupLayer = 0;
	m_pFrontLayer = 0;
	m_pSwitchLayer = 0;
	for(int &Words : m_aWords)
		Words = 0;
}

bool CLayers::Init(IKernel *pKernel)
{
	return Init(pKernel ? pKernel->RequestInterface<IMap>() : 0);
}

bool CLayers::Init(IMap *pMap)
{
	// Drops what an earlier Init found, so a layer the new map lacks reads as null.
	Clear();
	m_pMap = pMap;
	if(!m_pMap)
	{
		dbg_msg("layers", "map refused: no map loaded");
		return false;
	}

	m_pMap->GetType(MAPITEMTYPE_GROUP, &m_GroupsStart, &m_GroupsNum);
	m_pMap->GetType(MAPITEMTYPE_LAYER, &m_LayersStart, &m_LayersNum);
	if(m_GroupsNum < 0)
		m_GroupsNum = 0;
	if(m_LayersNum < 0)
		m_LayersNum = 0;

	for(int g = 0; g < m_GroupsNum; g++)
	{
		CMapItemGroup *pGroup = GetGroup(g);
		const int GroupSize = GroupWords(g);
		// a group too short to name its layers has none we could use
		if(!pGroup || GroupSize < MAPITEMGROUP_WORDS_BASE)
			continue;
		if(pGroup->m_StartLayer < 0 || pGroup->m_StartLayer >= m_LayersNum || pGroup->m_NumLayers <= 0)
			continue;
		int NumLayers = pGroup->m_NumLayers;
		// Comparing with the remaining count avoids adding two numbers from the file, which could
		// overflow. With 8 layers, a group starting at 5 and claiming 10 is cut to 3.
		if(NumLayers > m_LayersNum - pGroup->m_StartLayer)
			NumLayers = m_LayersNum - pGroup->m_StartLayer;

		for(int l = 0; l < NumLayers; l++)
		{
			const int LayerIndex = pGroup->m_StartLayer + l;
			CMapItemLayer *pLayer = GetLayer(LayerIndex);
			const int Words = LayerWords(LayerIndex);
			// The type is word 1 of the three-word head, so the length is tested before it is
			// read.
			if(!pLayer || Words < 3 || pLayer->m_Type != LAYERTYPE_TILES)
				continue;
			// without the tile map head there are no flags to read
			if(Words < MAPITEMTILEMAP_WORDS_HEAD)
				continue;

			CMapItemLayerTilemap *pTilemap = reinterpret_cast<CMapItemLayerTilemap *>(pLayer);
			const int Flags = pTilemap->m_Flags;
			// The flags are tested independently, so one layer can fill several roles. When two
			// layers carry the same flag, the later one replaces the pointer and its length
			// together.
			if(Flags & TILESLAYERFLAG_GAME)
			{
				m_pGameLayer = pTilemap;
				m_aWords[USED_GAME] = Words;
				m_pGameGroup = pGroup;
				// the game group is drawn 1:1 without clipping
				m_pGameGroup->m_OffsetX = 0;
				m_pGameGroup->m_OffsetY = 0;
				m_pGameGroup->m_ParallaxX = 100;
				m_pGameGroup->m_ParallaxY = 100;
				// The version is only the file's own claim; the measured length must also cover
				// the clip words, or these writes would run past the item.
				if(m_pGameGroup->m_Version > 1 && GroupSize >= MAPITEMGROUP_WORDS_CLIP)
				{
					m_pGameGroup->m_UseClipping = 0;
					m_pGameGroup->m_ClipX = 0;
					m_pGameGroup->m_ClipY = 0;
					m_pGameGroup->m_ClipW = 0;
					m_pGameGroup->m_ClipH = 0;
				}
			}
			if(Flags & TILESLAYERFLAG_TELE)
			{
				m_pTeleLayer = pTilemap;
				m_aWords[USED_TELE] = Words;
			}
			if(Flags & TILESLAYERFLAG_SPEEDUP)
			{
				m_pSpeedupLayer = pTilemap;
				m_aWords[USED_SPEEDUP] = Words;
			}
			if(Flags & TILESLAYERFLAG_FRONT)
			{
				m_pFrontLayer = pTilemap;
				m_aWords[USED_FRONT] = Words;
			}
			if(Flags & TILESLAYERFLAG_SWITCH)
			{
				m_pSwitchLayer = pTilemap;
				m_aWords[USED_SWITCH] = Words;
			}
		}
	}

	// On refusal the layer pointers go back to null, while Map() still returns the refused map.
	if(!Check())
	{
		IMap *pKeep = m_pMap;
		Clear();
		m_pMap = pKeep;
		return false;
	}
	return true;
}

// The game layer, its group and the map stay bound.
void CLayers::Dest()
{
	m_pTeleLayer = 0;
	m_pSpeedupLayer = 0;
	m_pFrontLayer = 0;
	m_pSwitchLayer = 0;
}

bool CLayers::CheckMap(IMap *pMap)
{
	CLayers Layers;
	return Layers.Init(pMap);
}

CMapItemGroup *CLayers::GetGroup(int Index) const
{
	if(!m_pMap || Index < 0 || Index >= m_GroupsNum)
		return 0;
	return static_cast<CMapItemGroup *>(m_pMap->GetItem(m_GroupsStart + Index, 0, 0));
}

CMapItemLayer *CLayers::GetLayer(int Index) const
{
	if(!m_pMap || Index < 0 || Index >= m_LayersNum)
		return 0;
	return static_cast<CMapItemLayer *>(m_pMap->GetItem(m_LayersStart + Index, 0, 0));
}

int CLayers::GroupWords(int Index) const
{
	if(!m_pMap || Index < 0 || Index >= m_GroupsNum)
		return 0;
	// Sizes come in bytes; a trailing partial word is rounded away and does not count as present.
	return m_pMap->GetItemSize(m_GroupsStart + Index) / 4;
}

int CLayers::LayerWords(int Index) const
{
	if(!m_pMap || Index < 0 || Index >= m_LayersNum)
		return 0;
	return m_pMap->GetItemSize(m_LayersStart + Index) / 4;
}

// The order matters: item length, then dimensions, then data size, and the data itself is
// requested last.
bool CLayers::CheckTileLayer(const CMapItemLayerTilemap *pLayer, int Words, int NeedWords, int DataIndex, int CellSize, const char *pName) const
{
	if(Words < NeedWords)
	{
		dbg_msg("layers", "map refused: the %s layer item is too short (%d words, needs %d)", pName, Words, NeedWords);
		return false;
	}
	if(pLayer->m_Width != m_pGameLayer->m_Width || pLayer->m_Height != m_pGameLayer->m_Height)
	{
		dbg_msg("layers", "map refused: the %s layer is %dx%d, the game layer %dx%d", pName,
			pLayer->m_Width, pLayer->m_Height, m_pGameLayer->m_Width, m_pGameLayer->m_Height);
		return false;
	}
	// the game layer's size was checked against MAP_MAX_CELLS, so this cannot overflow
	const int Need = m_pGameLayer->m_Width * m_pGameLayer->m_Height * CellSize;
	// A negative index counts as size 0. Need is at least 1 here, so such a layer fails below and
	// GetData never sees the index. A 100x50 speedup layer needs 100 * 50 * 6 = 30000 bytes.
	const int Size = DataIndex >= 0 ? m_pMap->GetDataSize(DataIndex) : 0;
	if(Size < Need)
	{
		dbg_msg("layers", "map refused: the %s layer data (index %d) holds %d bytes, needs %d", pName, DataIndex, Size, Need);
		return false;
	}
	if(!m_pMap->GetData(DataIndex))
	{
		// the datafile has logged why
		dbg_msg("layers", "map refused: the %s layer data (index %d) could not be read", pName, DataIndex);
		return false;
	}
	return true;
}

bool CLayers::Check() const
{
	if(!m_pGameLayer)
	{
		dbg_msg("layers", "map refused: it has no game layer");
		return false;
	}
	const int Width = m_pGameLayer->m_Width;
	const int Height = m_pGameLayer->m_Height;
	// The product is taken in 64 bits because two sides of 1 << 20 would give 1 << 40. At the cell
	// limit, the largest cell of 6 bytes still gives 402653184 bytes, which fits an int.
	if(Width <= 0 || Height <= 0 || Width > MAP_MAX_SIDE || Height > MAP_MAX_SIDE ||
		(long long)Width * Height > MAP_MAX_CELLS)
	{
		dbg_msg("layers", "map refused: the game layer size %dx%d is out of range", Width, Height);
		return false;
	}

	struct CUsed
	{
		const CMapItemLayerTilemap *m_pLayer;
		int m_NeedWords;
		int m_CellSize;
		const char *m_pName;
	};
	// Rows must follow the order of the USED_ enum, since the loop uses the same i for m_aWords.
	const CUsed aUsed[NUM_USED] = {
		{m_pGameLayer, MAPITEMTILEMAP_WORDS_GAME, (int)sizeof(CTileCell), "game"},
		{m_pTeleLayer, MAPITEMTILEMAP_WORDS_TELE, (int)sizeof(CTeleCell), "teleporter"},
		{m_pSpeedupLayer, MAPITEMTILEMAP_WORDS_SPEEDUP, (int)sizeof(CSpeedupCell), "speedup"},
		{m_pFrontLayer, MAPITEMTILEMAP_WORDS_FRONT, (int)sizeof(CTileCell), "front"},
		{m_pSwitchLayer, MAPITEMTILEMAP_WORDS_SWITCH, (int)sizeof(CSwitchCell), "switch"},
	};
	for(int i = 0; i < NUM_USED; i++)
	{
		const CUsed &Used = aUsed[i];
		if(!Used.m_pLayer)
			continue;
		const int Words = m_aWords[i];
		// the data index word is read only once the item is known to hold it
		int DataIndex = -1;
		if(Words >= Used.m_NeedWords)
		{
			const int *pWords = reinterpret_cast<const int *>(Used.m_pLayer);
			// The needed length ends exactly at the layer's own data index: the teleporter layer
			// needs 16 words and its index is word 15.
			DataIndex = pWords[Used.m_NeedWords - 1];
		}
		if(!CheckTileLayer(Used.m_pLayer, Words, Used.m_NeedWords, DataIndex, Used.m_CellSize, Used.m_pName))
			return false;
	}
	return true;
}
