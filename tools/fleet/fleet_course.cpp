#include "fleet_course.h"

#include <mapdesc.h>

const char FLEET_MAP_NAME[] = "fleet";

const char *const FLEET_COURSE_SETTINGS[2] = {
	"tune player_collision 0",
	"tune player_hooking 0",
};

namespace
{
// The start line (x 5) and the finish line (x 20) span the corridor's height, so the racer
// crosses them whatever its height.
const char FLEET_MAP_DESCRIPTION[] =
	"layer game\n"
	"########################\n"
	"#....S..............F..#\n"
	"#....S..............F..#\n"
	"#.o..S..............F..#\n"
	"########################\n"
	"end\n";
} // namespace

std::unique_ptr<CMapBuilder> BuildFleetMap(std::string *pError)
{
	return BuildMapFromDescription(FLEET_MAP_DESCRIPTION, pError);
}

CRacerPlan::CRacerPlan(int Racer, int FirstLapTick, int StopTick) :
	m_Racer(Racer),
	m_FirstLapTick(FirstLapTick),
	m_StopTick(StopTick)
{
}

int CRacerPlan::WaitTicks(int Racer, int Lap)
{
	return Racer + FLEET_WAIT_STEP * Lap;
}

int CRacerPlan::LapStart(int Lap) const
{
	// every lap takes the base ticks and its wait, which grows by the step each lap
	return m_FirstLapTick + Lap * (FLEET_LAP_BASE_TICKS + m_Racer) + FLEET_WAIT_STEP * (Lap * (Lap - 1) / 2);
}

int CRacerPlan::LapAt(int Tick) const
{
	if(Tick < m_FirstLapTick)
		return -1;
	int Lap = 0;
	while(LapStart(Lap + 1) <= Tick)
		Lap++;
	return LapStart(Lap) < m_StopTick ? Lap : -1;
}

int CRacerPlan::LapsStartedBy(int Tick) const
{
	int Laps = 0;
	while(LapStart(Laps) <= Tick && LapStart(Laps) < m_StopTick)
		Laps++;
	return Laps;
}

int CRacerPlan::Direction(int Tick) const
{
	const int Lap = LapAt(Tick);
	// at home (before the first lap, after the last, and on the way back) the racer leans
	// against the left wall
	if(Lap < 0)
		return -1;
	int Phase = Tick - LapStart(Lap);
	if(Phase < FLEET_RUN_OUT_TICKS)
		return 1;
	Phase -= FLEET_RUN_OUT_TICKS;
	if(Phase < FLEET_STAND_TICKS + WaitTicks(m_Racer, Lap))
		return 0;
	Phase -= FLEET_STAND_TICKS + WaitTicks(m_Racer, Lap);
	if(Phase < FLEET_RUN_IN_TICKS)
		return 1;
	return -1;
}

void CRacerPlan::Input(int Tick, CNetObj_PlayerInput *pInput) const
{
	*pInput = CNetObj_PlayerInput();
	pInput->m_Direction = Direction(Tick);
	pInput->m_TargetX = 100;
	pInput->m_TargetY = 0;
	// playing: not in a menu, not chatting
	pInput->m_PlayerFlags = 1;
}
