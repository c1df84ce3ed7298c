/*
 * Writes fixed tile and entity patterns into a map builder, and derives a player's input from
 * nothing but tick and client index, so equal arguments give equal load.
 */
#include "race_course.h"

#include <game/mapitems.h>

#include <mapbuilder.h>

void BuildRaceCourse(CMapBuilder &Builder, int FinishX, int LightSteps)
{
	Builder.FillBorder(TILE_SOLID);
	for(int x = 1; x < Builder.Width() - 1; x++)
	{
		Builder.SetGame(x, 28, TILE_SOLID);
		if(x % 6 == 3)
			Builder.SetGame(x, 27, TILE_FREEZE);
		if(x % 5 == 0)
			Builder.SetGame(x, 20, TILE_SOLID);
	}
	for(int i = 0; i < 8; i++)
		Builder.SetGame(2 + i, 26, ENTITY_OFFSET + 1);
	for(int y = 21; y < 28; y++)
	{
		Builder.SetGame(11, y, TILE_BEGIN);
		Builder.SetGame(20, y, TILE_CP_FIRST);
		Builder.SetGame(FinishX, y, TILE_END);
	}
	for(int i = 0; i < 6; i++)
		Builder.SetGame(4 + i * 4, 18, ENTITY_OFFSET + 6 + i);
	// a light (entity 12, the slowest) with its length beside it (entities 19 to 21: 1 to 3 steps)
	Builder.SetGame(16, 10, ENTITY_OFFSET + 12);
	Builder.SetGame(17, 10, ENTITY_OFFSET + 18 + LightSteps);
}

void RacerInput(CNetObj_PlayerInput *pInput, int Index, int Tick)
{
	// Client 0 goes left in ticks 0 to 49 and right in 50 to 99; client 1 does the opposite.
	pInput->m_Direction = ((Tick / 50 + Index) % 2) ? 1 : -1;
	pInput->m_TargetX = 100;
	pInput->m_TargetY = -50;
	// Pressed for 10 ticks out of 70: client 0 in ticks 0 to 9, client 6 in 10 to 19.
	pInput->m_Jump = (Tick / 10 + Index) % 7 == 0;
	pInput->m_Hook = (Tick / 30 + Index) % 4 == 0;
	pInput->m_WantedWeapon = 2;
}
