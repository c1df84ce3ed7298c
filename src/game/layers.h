#ifndef GAME_LAYERS_H
#define GAME_LAYERS_H

#include "mapitems.h"

class IKernel;
class IMap;

// Finds the groups and the five special tile layers of the loaded map.
//
// A map is third-party data, so Init also checks every special layer it
// found before anybody queries tiles: each must have the game layer's width
// and height, its item must be long enough for the flags it sets, its data
// block must exist and hold width x height cells, and width x height must not
// overflow. Init returns false when the map has no game layer or any of
// these checks fails; the layers are then left unbound (every pointer null)
// and CCollision::Init refuses them as well. CheckMap runs the same checks on
// a map that is not current yet, so a loader can refuse it and keep the old map.
class CLayers
{
	int m_GroupsNum;
	int m_GroupsStart;
	int m_LayersNum;
	int m_LayersStart;
	CMapItemGroup *m_pGameGroup;
	CMapItemLayerTilemap *m_pGameLayer;
	CMapItemLayerTilemap *m_pTeleLayer;
	CMapItemLayerTilemap *m_pSpeedupLayer;
	CMapItemLayerTilemap *m_pFrontLayer;
	CMapItemLayerTilemap *m_pSwitchLayer;
	IMap *m_pMap;

	// item length in words of each special layer found, in the order of the enum
	enum
	{
		USED_GAME,
		USED_TELE,
		USED_SPEEDUP,
		USED_FRONT,
		USED_SWITCH,
		NUM_USED
	};
	int m_aWords[NUM_USED];

	int LayerWords(int Index) const;
	int GroupWords(int Index) const;
	bool CheckTileLayer(const CMapItemLayerTilemap *pLayer, int Words, int NeedWords, int DataIndex, int CellSize, const char *pName) const;
	bool Check() const;
	void Clear();

public:
	CLayers();

	// Asks the kernel for "map" and binds to it; false when the map is refused.
	bool Init(IKernel *pKernel);
	bool Init(IMap *pMap);
	// Forgets the teleporter, speedup, front and switch layers.
	void Dest();

	// True when Init would accept the map. Does change the map's game group
	// in place (offset 0, parallax 100), which loading it would do anyway.
	static bool CheckMap(IMap *pMap);

	int NumGroups() const { return m_GroupsNum; }
	int NumLayers() const { return m_LayersNum; }
	// Null for an index outside the groups or layers.
	CMapItemGroup *GetGroup(int Index) const;
	CMapItemLayer *GetLayer(int Index) const;

	CMapItemGroup *GameGroup() const { return m_pGameGroup; }
	CMapItemLayerTilemap *GameLayer() const { return m_pGameLayer; }
	CMapItemLayerTilemap *TeleLayer() const { return m_pTeleLayer; }
	CMapItemLayerTilemap *SpeedupLayer() const { return m_pSpeedupLayer; }
	CMapItemLayerTilemap *FrontLayer() const { return m_pFrontLayer; }
	CMapItemLayerTilemap *SwitchLayer() const { return m_pSwitchLayer; }
	IMap *Map() const { return m_pMap; }
};

#endif
