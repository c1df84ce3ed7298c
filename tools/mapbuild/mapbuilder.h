/* Builds a map file from code: the version item, one game group and the race game's tile
 * layers (game, and optionally front, teleporter, speedup and switch) with their cell arrays.
 */
#ifndef TOOLS_MAPBUILD_MAPBUILDER_H
#define TOOLS_MAPBUILD_MAPBUILDER_H

#include <game/mapitems.h>

#include <string>
#include <vector>

class CDataFileWriter;
class IStorage;

enum
{
	MAPITEMTYPE_VERSION = 0, // one word: the map format version
	MAPBUILD_MAP_VERSION = 1,
	MAPBUILD_GROUP_VERSION = 2, // with the clip words
	MAPBUILD_LAYER_VERSION = 0,
	MAPBUILD_TILEMAP_VERSION = 2,
};

class CMapBuilder
{
public:
	enum
	{
		LAYER_GAME = 0,
		LAYER_FRONT,
		LAYER_TELE,
		LAYER_SPEEDUP,
		LAYER_SWITCH,
		NUM_LAYERS,

		// Keeps every cell array's byte count inside an int.
		MAX_SIDE = 8192,
	};

private:
	int m_Width;
	int m_Height;
	bool m_aHasLayer[NUM_LAYERS];
	std::vector<CTileCell> m_vGame;
	std::vector<CTileCell> m_vFront;
	std::vector<CTeleCell> m_vTele;
	std::vector<CSpeedupCell> m_vSpeedup;
	std::vector<CSwitchCell> m_vSwitch;

	bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_Width && y < m_Height; }

public:
	// The game layer always exists; width and height hold for every layer. Sizes are clamped
	// to 1..MAX_SIDE.
	CMapBuilder(int Width, int Height);

	int Width() const { return m_Width; }
	int Height() const { return m_Height; }

	// Makes a special layer present (all cells empty) without setting a cell.
	void AddLayer(int Layer);
	bool HasLayer(int Layer) const { return Layer >= 0 && Layer < NUM_LAYERS && m_aHasLayer[Layer]; }

	// Setters outside the map do nothing; each one makes its layer present.
	void SetGame(int x, int y, int Index, int Flags = 0);
	void SetFront(int x, int y, int Index, int Flags = 0);
	void SetTele(int x, int y, int Type, int Number);
	void SetSpeedup(int x, int y, int Force, int MaxSpeed, int Angle, int Type = 0);
	void SetSwitch(int x, int y, int Type, int Number, int Delay = 0, int Flags = 0);
	// Fills the border of the game layer, e.g. with solid tiles.
	void FillBorder(int Index);

	const CTileCell &Game(int x, int y) const { return m_vGame[y * m_Width + x]; }
	CTileCell *GameCells() { return m_vGame.data(); }
	CTileCell *FrontCells() { return m_vFront.data(); }
	CTeleCell *TeleCells() { return m_vTele.data(); }
	CSpeedupCell *SpeedupCells() { return m_vSpeedup.data(); }
	CSwitchCell *SwitchCells() { return m_vSwitch.data(); }

	// Whether every cell array stays within the largest data block the map reader accepts;
	// a map that does not is refused by the server, so it is not saved.
	bool FitsMapFile() const;

	// Adds the map's items and blocks to an open writer (does not finish it).
	void Write(CDataFileWriter *pWriter) const;
	// Writes a complete map file at a plain path, or in the save path of a storage; false
	// without writing anything when the map does not fit a map file, and false when the file
	// could not be created or written. A file that a failed write left incomplete is removed
	// (at a plain path only when it is a regular file: a device such as /dev/full stays).
	// pError, when given, receives why.
	bool SaveToFile(const char *pPath, std::string *pError = nullptr) const;
	bool Save(IStorage *pStorage, const char *pFilename) const;
};

#endif
