/*
 * Reads the description line by line into one legend table and one block of raw rows per layer,
 * and turns characters into cells only after the last line. The layer number ties the steps
 * together: it indexes the name table, the legends and the blocks, and picks the builder's setter.
 * A row character must have a legend by the time its row is read, but it is translated with the
 * legend as it stands at the end of the text. The first error ends the work with a message and a
 * null result.
 */
#include "mapdesc.h"

#include <engine/shared/datafile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct CCellValue
{
	// Numbers in the order of the legend statement; those left out stay 0. "legend speedup a 20 5
	// -90" gives {20, 5, -90, 0}.
	int m_aValues[4];
};

struct CLayerBlock
{
	bool m_Present = false;
	std::vector<std::string> m_vRows;
	// Row y of the block stands on line m_FirstLine + y, so the size checks after parsing can
	// still name a line.
	int m_FirstLine = 0;
};

struct CLayerInfo
{
	const char *m_pName;
	int m_MinValues;
	int m_MaxValues;
};

// The entries must stand in the order of the builder's LAYER_ values, because LayerByName returns
// the position here as the layer number.
const CLayerInfo gs_aLayers[CMapBuilder::NUM_LAYERS] = {
	{"game", 1, 2},
	{"front", 1, 2},
	{"tele", 2, 2},
	{"speedup", 3, 4},
	{"switch", 2, 4},
};

int LayerByName(const std::string &Name)
{
	for(int i = 0; i < CMapBuilder::NUM_LAYERS; i++)
	{
		if(Name == gs_aLayers[i].m_pName)
			return i;
	}
	return -1;
}

std::string LineError(int Line, const std::string &Text)
{
	return "line " + std::to_string(Line) + ": " + Text;
}

void SplitWords(const std::string &Line, std::vector<std::string> *pWords)
{
	pWords->clear();
	size_t i = 0;
	while(i < Line.size())
	{
		while(i < Line.size() && (Line[i] == ' ' || Line[i] == '\t'))
			i++;
		size_t Start = i;
		while(i < Line.size() && Line[i] != ' ' && Line[i] != '\t')
			i++;
		// Trailing blanks leave Start at the end of the line, so no empty word is stored and the
		// parser may read a word's first character without a check.
		if(i > Start)
			pWords->push_back(Line.substr(Start, i - Start));
	}
}

// Takes the whole word or nothing: "12x" stops at the x and fails, leaving *pValue alone. strtol
// clamps a number too big for a long to the end of its range, which the bounds passed in this file
// then reject.
bool ParseNumber(const std::string &Word, int Min, int Max, int *pValue)
{
	if(Word.empty())
		return false;
	char *pEnd = 0;
	long Value = strtol(Word.c_str(), &pEnd, 10);
	if(*pEnd != 0 || Value < Min || Value > Max)
		return false;
	*pValue = (int)Value;
	return true;
}

// Fills the tables of a single layer, so game and front get copies of their own and a legend
// statement for one does not change the other.
void DefaultTileLegend(CCellValue *pLegend, bool *pDefined)
{
	struct
	{
		char m_Char;
		int m_Index;
		int m_Flags;
	} s_aDefaults[] = {
		{'#', TILE_SOLID, 0},
		{'X', TILE_DEATH, 0},
		{'U', TILE_NOHOOK, 0},
		{'L', TILE_NOLASER, 0},
		{'T', TILE_THROUGH, 0},
		{'~', TILE_FREEZE, 0},
		{'u', TILE_UNFREEZE, 0},
		{'D', TILE_DFREEZE, 0},
		{'d', TILE_DUNFREEZE, 0},
		{'S', TILE_BEGIN, 0},
		{'F', TILE_END, 0},
		{'^', TILE_STOP, ROTATION_0},
		{'>', TILE_STOP, ROTATION_90},
		{'v', TILE_STOP, ROTATION_180},
		{'<', TILE_STOP, ROTATION_270},
		{'-', TILE_STOPS, ROTATION_90},
		{'|', TILE_STOPS, ROTATION_0},
		{'+', TILE_STOPA, 0},
		{'o', ENTITY_OFFSET + 1, 0},
	};
	for(const auto &Default : s_aDefaults)
	{
		unsigned char c = (unsigned char)Default.m_Char;
		pLegend[c] = CCellValue{{Default.m_Index, Default.m_Flags, 0, 0}};
		pDefined[c] = true;
	}
	for(int i = 0; i <= 9; i++)
	{
		unsigned char c = (unsigned char)('0' + i);
		pLegend[c] = CCellValue{{TILE_CP_FIRST + i, 0, 0, 0}};
		pDefined[c] = true;
	}
}

void SetCell(CMapBuilder *pBuilder, int Layer, int x, int y, const CCellValue &Value)
{
	const int *v = Value.m_aValues;
	switch(Layer)
	{
	case CMapBuilder::LAYER_GAME: pBuilder->SetGame(x, y, v[0], v[1]); break;
	case CMapBuilder::LAYER_FRONT: pBuilder->SetFront(x, y, v[0], v[1]); break;
	case CMapBuilder::LAYER_TELE: pBuilder->SetTele(x, y, v[0], v[1]); break;
	case CMapBuilder::LAYER_SPEEDUP: pBuilder->SetSpeedup(x, y, v[0], v[1], v[2], v[3]); break;
	case CMapBuilder::LAYER_SWITCH: pBuilder->SetSwitch(x, y, v[0], v[1], v[2], v[3]); break;
	}
}

} // namespace

// pError must point to a string, as each failure writes to it; on success it is left untouched. A
// null pText counts as an empty text and fails for want of game rows.
std::unique_ptr<CMapBuilder> BuildMapFromDescription(const char *pText, std::string *pError)
{
	CCellValue aaLegend[CMapBuilder::NUM_LAYERS][256];
	bool aaDefined[CMapBuilder::NUM_LAYERS][256];
	// Has to come before the defaults are filled in. An entry still false in aaDefined is what
	// makes a row character an error.
	memset(aaLegend, 0, sizeof(aaLegend));
	memset(aaDefined, 0, sizeof(aaDefined));
	DefaultTileLegend(aaLegend[CMapBuilder::LAYER_GAME], aaDefined[CMapBuilder::LAYER_GAME]);
	DefaultTileLegend(aaLegend[CMapBuilder::LAYER_FRONT], aaDefined[CMapBuilder::LAYER_FRONT]);

	CLayerBlock aBlocks[CMapBuilder::NUM_LAYERS];
	int CurrentLayer = -1;
	int LineNumber = 0;
	std::vector<std::string> vWords;

	const char *p = pText ? pText : "";
	while(*p)
	{
		const char *pEnd = strchr(p, '\n');
		std::string Line = pEnd ? std::string(p, pEnd - p) : std::string(p);
		// Without a newline this lands on the terminator and ends the loop. A newline at the very
		// end of the text adds no extra row.
		p = pEnd ? pEnd + 1 : p + Line.size();
		LineNumber++;
		if(!Line.empty() && Line.back() == '\r')
			Line.pop_back();

		// Rows are taken before words and comments are looked at, so inside a block '#' is a cell
		// and an empty line is a row that counts towards the height.
		if(CurrentLayer >= 0)
		{
			if(Line == "end")
			{
				CurrentLayer = -1;
				continue;
			}
			for(char c : Line)
			{
				// Where char is signed, bytes above 127 would otherwise index the tables with a
				// negative number.
				unsigned char u = (unsigned char)c;
				if(u != '.' && u != ' ' && !aaDefined[CurrentLayer][u])
				{
					*pError = LineError(LineNumber, std::string("character '") + c + "' has no legend in the " + gs_aLayers[CurrentLayer].m_pName + " layer");
					return nullptr;
				}
			}
			aBlocks[CurrentLayer].m_vRows.push_back(Line);
			continue;
		}

		SplitWords(Line, &vWords);
		if(vWords.empty() || vWords[0][0] == '#')
			continue;

		if(vWords[0] == "layer")
		{
			int Layer = vWords.size() == 2 ? LayerByName(vWords[1]) : -1;
			if(Layer < 0)
			{
				*pError = LineError(LineNumber, "expected 'layer game|front|tele|speedup|switch'");
				return nullptr;
			}
			if(aBlocks[Layer].m_Present)
			{
				*pError = LineError(LineNumber, std::string("the ") + gs_aLayers[Layer].m_pName + " layer is given twice");
				return nullptr;
			}
			aBlocks[Layer].m_Present = true;
			aBlocks[Layer].m_FirstLine = LineNumber + 1;
			CurrentLayer = Layer;
		}
		else if(vWords[0] == "legend")
		{
			int Layer = vWords.size() >= 2 ? LayerByName(vWords[1]) : -1;
			if(Layer < 0)
			{
				*pError = LineError(LineNumber, "expected 'legend <layer> <char> <values...>'");
				return nullptr;
			}
			const CLayerInfo &Info = gs_aLayers[Layer];
			// The cast comes before the subtraction, so a statement of two words gives -1 and not
			// a huge unsigned value.
			const int NumValues = (int)vWords.size() - 3;
			if(vWords.size() < 3 || vWords[2].size() != 1 || NumValues < Info.m_MinValues || NumValues > Info.m_MaxValues)
			{
				*pError = LineError(LineNumber, std::string("a ") + Info.m_pName + " legend takes one character and " + std::to_string(Info.m_MinValues) + " to " + std::to_string(Info.m_MaxValues) + " numbers");
				return nullptr;
			}
			CCellValue Value = {{0, 0, 0, 0}};
			for(int i = 0; i < NumValues; i++)
			{
				// Only the third speedup value may be negative.
				const bool Angle = Layer == CMapBuilder::LAYER_SPEEDUP && i == 2;
				if(!ParseNumber(vWords[3 + i], Angle ? -32768 : 0, Angle ? 32767 : 255, &Value.m_aValues[i]))
				{
					*pError = LineError(LineNumber, "'" + vWords[3 + i] + "' is not a number in range");
					return nullptr;
				}
			}
			unsigned char c = (unsigned char)vWords[2][0];
			if(c == '.')
			{
				*pError = LineError(LineNumber, "'.' is always an empty cell");
				return nullptr;
			}
			aaLegend[Layer][c] = Value;
			aaDefined[Layer][c] = true;
		}
		else
		{
			*pError = LineError(LineNumber, "unknown statement '" + vWords[0] + "'");
			return nullptr;
		}
	}

	if(CurrentLayer >= 0)
	{
		*pError = LineError(LineNumber, std::string("the ") + gs_aLayers[CurrentLayer].m_pName + " layer has no 'end'");
		return nullptr;
	}

	const CLayerBlock &Game = aBlocks[CMapBuilder::LAYER_GAME];
	if(!Game.m_Present || Game.m_vRows.empty())
	{
		*pError = "the description has no game layer rows";
		return nullptr;
	}

	size_t Width = 0;
	// Blanks at the end of a row count: "#. " is 3 cells wide.
	for(const std::string &Row : Game.m_vRows)
		Width = Row.size() > Width ? Row.size() : Width;
	const size_t Height = Game.m_vRows.size();
	// Width is 0 when every game row is an empty line.
	if(Width == 0 || Width > CMapBuilder::MAX_SIDE || Height > CMapBuilder::MAX_SIDE)
	{
		*pError = "the game layer must be 1 to " + std::to_string((int)CMapBuilder::MAX_SIDE) + " cells wide and high";
		return nullptr;
	}

	for(int Layer = 0; Layer < CMapBuilder::NUM_LAYERS; Layer++)
	{
		const CLayerBlock &Block = aBlocks[Layer];
		if(!Block.m_Present)
			continue;
		if(Block.m_vRows.size() > Height)
		{
			*pError = LineError(Block.m_FirstLine + (int)Height, std::string("the ") + gs_aLayers[Layer].m_pName + " layer has more rows than the game layer");
			return nullptr;
		}
		for(size_t y = 0; y < Block.m_vRows.size(); y++)
		{
			if(Block.m_vRows[y].size() > Width)
			{
				*pError = LineError(Block.m_FirstLine + (int)y, std::string("the row is wider than the game layer"));
				return nullptr;
			}
		}
	}

	std::unique_ptr<CMapBuilder> pBuilder(new CMapBuilder((int)Width, (int)Height));
	for(int Layer = 0; Layer < CMapBuilder::NUM_LAYERS; Layer++)
	{
		const CLayerBlock &Block = aBlocks[Layer];
		if(!Block.m_Present)
			continue;
		// A block without rows still adds its layer.
		pBuilder->AddLayer(Layer);
		for(size_t y = 0; y < Block.m_vRows.size(); y++)
		{
			const std::string &Row = Block.m_vRows[y];
			for(size_t x = 0; x < Row.size(); x++)
			{
				unsigned char c = (unsigned char)Row[x];
				// Neither has a legend entry to look up: '.' is refused as a legend character, and
				// a blank separates words and so can't be one.
				if(c == '.' || c == ' ')
					continue;
				SetCell(pBuilder.get(), Layer, (int)x, (int)y, aaLegend[Layer][c]);
			}
		}
	}
	if(!pBuilder->FitsMapFile())
	{
		*pError = "the map is too large: a layer would take more than " + std::to_string((int)DATAFILE_MAX_DATA_SIZE) + " bytes";
		return nullptr;
	}
	return pBuilder;
}
