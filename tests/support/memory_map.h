#ifndef TESTS_SUPPORT_MEMORY_MAP_H
#define TESTS_SUPPORT_MEMORY_MAP_H

#include <engine/map.h>
#include <game/collision.h>
#include <game/layers.h>
#include <game/mapitems.h>

#include <deque>
#include <vector>

// A loaded map held in memory: items grouped by type, data blocks as bytes.
// Tests change items and blocks freely to make malformed maps.
class CMemoryMap : public IMap
{
public:
	struct CItem
	{
		int m_Type;
		int m_ID;
		std::vector<int> m_vWords;
	};
	std::vector<CItem> m_vItems; // grouped by type, types increasing
	std::vector<std::vector<unsigned char>> m_vData;
	// A block that GetData cannot read, as one that does not inflate, while its size is known.
	int m_UnreadableData = -1;

	void AddItem(int Type, int ID, const std::vector<int> &vWords);
	int AddData(const void *pData, int Size);
	// The Nth item of a type, null when there is none.
	CItem *Item(int Type, int Nth);

	void *GetData(int Index) override;
	void *GetDataSwapped(int Index) override { return GetData(Index); }
	void UnloadData(int) override {}
	void *GetItem(int Index, int *pType = 0, int *pID = 0) override;
	void GetType(int Type, int *pStart, int *pNum) override;
	void *FindItem(int Type, int ID) override;
	int NumItems() override { return (int)m_vItems.size(); }
	int GetItemSize(int Index) override;
	int GetDataSize(int Index) override;
	int NumData() override { return (int)m_vData.size(); }
};

// Describes groups and tile layers and writes them as map items and data blocks.
class CMemoryMapBuilder
{
public:
	struct CLayerDesc
	{
		int m_Type;
		int m_Flags;
		int m_Width;
		int m_Height;
		std::vector<CTileCell> m_vGame;
		std::vector<CTileCell> m_vFront;
		std::vector<CTeleCell> m_vTele;
		std::vector<CSpeedupCell> m_vSpeedup;
		std::vector<CSwitchCell> m_vSwitch;

		CTileCell &Game(int x, int y) { return m_vGame[y * m_Width + x]; }
		CTileCell &Front(int x, int y) { return m_vFront[y * m_Width + x]; }
		CTeleCell &Tele(int x, int y) { return m_vTele[y * m_Width + x]; }
		CSpeedupCell &Speedup(int x, int y) { return m_vSpeedup[y * m_Width + x]; }
		CSwitchCell &Switch(int x, int y) { return m_vSwitch[y * m_Width + x]; }
		void SetGame(int x, int y, int Index, int Flags = 0);
		void SetFront(int x, int y, int Index, int Flags = 0);
		// Game rows from text: '.' air, '#' solid (1), 'u' unhookable (3), 'x' death (2),
		// 'n' no laser (4), 't' hook-through (6), 'f' freeze (9).
		void SetGameRows(const std::vector<const char *> &vRows);
	};
	struct CGroupDesc
	{
		int m_Version;
		int m_OffsetX;
		int m_OffsetY;
		int m_ParallaxX;
		int m_ParallaxY;
		int m_UseClipping;
		std::deque<CLayerDesc> m_vLayers;
	};
	std::deque<CGroupDesc> m_vGroups;

	CGroupDesc &AddGroup(int Version = 2);
	// Adds to the last group (making one when there is none); every array of the
	// flags is allocated, zeroed, and the game array also for a layer without flags.
	CLayerDesc &AddLayer(int Flags, int Width, int Height);
	void Build(CMemoryMap *pMap) const;

	// One group with one layer carrying all the given flags.
	static CMemoryMapBuilder Single(int Flags, int Width, int Height);
	CLayerDesc &Layer(int Group = 0, int Index = 0) { return m_vGroups[Group].m_vLayers[Index]; }
};

// A test map turned into layers and a collision map.
struct CMemoryMapWorld
{
	CMemoryMap m_Map;
	CLayers m_Layers;
	CCollision m_Collision;

	// False when the layers or the collision map refused the map.
	bool Load(const CMemoryMapBuilder &Builder);
	bool Load();
};

#endif
