/* The fleet's course and how its racers ride it, planned tick by tick so that the time each
 * finish is told is known before the racer starts.
 *
 * The course is a straight corridor: a spawn point by the left wall, the start line, then the
 * finish line and the right wall. A lap starts with the racer at rest against the left wall
 * (where the walls put it, whatever came before): it runs right over the start line, stands
 * still for a while, runs on over the finish line into the right wall and runs back to the left
 * wall. Characters neither collide nor hook each other on the fleet's servers, and the game's
 * movement is exact, so a lap always takes the same ticks from the start line to the finish
 * line but for the while it stands: FLEET_COURSE_TICKS plus the lap's wait. Each racer's wait
 * grows by FLEET_WAIT_STEP ticks a lap, so no two of its finishes are told the same time, even
 * when an input comes a tick late; racers of one server start from different waits, so their
 * best times differ too. */
#ifndef TOOLS_FLEET_FLEET_COURSE_H
#define TOOLS_FLEET_FLEET_COURSE_H

#include <game/protocol.h>

#include <memory>
#include <string>

class CMapBuilder;

extern const char FLEET_MAP_NAME[];

enum
{
	// the phases of a lap, in ticks
	FLEET_RUN_OUT_TICKS = 30, // from the left wall over the start line
	FLEET_STAND_TICKS = 30, // standing: long enough to come to rest, plus the lap's wait
	FLEET_RUN_IN_TICKS = 60, // over the finish line into the right wall
	FLEET_RETURN_TICKS = 85, // back to the left wall, and at rest there
	FLEET_LAP_BASE_TICKS = FLEET_RUN_OUT_TICKS + FLEET_STAND_TICKS + FLEET_RUN_IN_TICKS + FLEET_RETURN_TICKS,
	// before the first lap: from the spawn point to the left wall
	FLEET_HOME_TICKS = 60,
	// how far ahead of its newest snapshot a racer stamps its inputs: far enough that a busy
	// machine never delivers one after its tick, which would move the racer's finish
	FLEET_INPUT_TICKS_AHEAD = 25,
	FLEET_WAIT_STEP = 3,
	// ticks from leaving the start line to touching the finish line without any wait (the
	// character tests of tools/fleet check it against the real game)
	FLEET_COURSE_TICKS = 75,
};

// Null, with the reason in pError, when the description does not build.
std::unique_ptr<CMapBuilder> BuildFleetMap(std::string *pError);

// The console lines the fleet's servers need for the plan to hold: characters that neither
// collide nor hook each other.
extern const char *const FLEET_COURSE_SETTINGS[2];

// One racer's laps: the first starts at FirstLapTick, and none starts at or after StopTick.
class CRacerPlan
{
public:
	CRacerPlan(int Racer, int FirstLapTick, int StopTick = 0x7fffffff);

	// Ticks the racer stands beyond FLEET_STAND_TICKS in lap Lap (0, 1, ...).
	static int WaitTicks(int Racer, int Lap);
	// The ticks between the start and the finish of lap Lap: what the racer is told, times 50.
	static int RaceTicks(int Racer, int Lap) { return FLEET_COURSE_TICKS + WaitTicks(Racer, Lap); }

	int LapStart(int Lap) const;
	// The lap the tick belongs to, -1 before the first; laps cut off by StopTick do not count.
	int LapAt(int Tick) const;
	// How many laps start before StopTick at or before Tick.
	int LapsStartedBy(int Tick) const;
	// The input of the tick: only the direction changes; aimed right, never a jump or a hook.
	void Input(int Tick, CNetObj_PlayerInput *pInput) const;
	int Direction(int Tick) const;
	// Whether the input changes from Tick - 1 to Tick.
	bool ChangesAt(int Tick) const { return Direction(Tick) != Direction(Tick - 1); }
	// The tick after which lap Lap has surely finished.
	int LapEnd(int Lap) const { return LapStart(Lap) + FLEET_RUN_OUT_TICKS + FLEET_STAND_TICKS + WaitTicks(m_Racer, Lap) + FLEET_RUN_IN_TICKS; }

	int Racer() const { return m_Racer; }
	int FirstLapTick() const { return m_FirstLapTick; }
	int StopTick() const { return m_StopTick; }
	void SetStopTick(int Tick) { m_StopTick = Tick; }

private:
	int m_Racer;
	int m_FirstLapTick;
	int m_StopTick;
};

#endif
