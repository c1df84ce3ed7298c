/* A race course built by code, and the input of players racing on it: the load that the
 * benchmarks and the snapshot stream test put on the real game. */
#ifndef TESTS_SUPPORT_RACE_COURSE_H
#define TESTS_SUPPORT_RACE_COURSE_H

#include <game/protocol.h>

class CMapBuilder;

// On a map of at least 32 x 32 tiles: a solid border and a floor on row 28 with freeze pits in
// it, platforms on row 20, eight spawn points, the start line (x 11), checkpoint 0 (x 20) and the
// finish (x FinishX) on rows 21 to 27, six weapon pickups on row 18, and at (16, 10) a light
// turning at the slowest speed, LightSteps (1 to 3) steps long.
void BuildRaceCourse(CMapBuilder &Builder, int FinishX, int LightSteps);

// A racer's input at a tick: runs left and right (turning every second), aims ahead and up,
// jumps and hooks now and then, holds the gun; every client index at a phase of its own.
void RacerInput(CNetObj_PlayerInput *pInput, int Index, int Tick);

#endif
