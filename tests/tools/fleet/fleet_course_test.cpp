/* The fleet's plan against the real game: racers riding their laps on the fleet's course are
 * told exactly the times the plan gives, whatever they did before and whoever rides beside
 * them. */
#include <fleet_course.h>
#include <fleet_ledger.h>

#include <game/protocol.h>

#include <support/game_messages.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
std::string RacerName(int Racer)
{
	return "racer" + std::to_string(Racer);
}

// The finishes announced since the last call, by name, in order.
void CollectFinishes(CGameStepper &Game, std::map<std::string, std::vector<int>> *pFinishes)
{
	for(const CGameStepper::CSentMsg &Msg : Game.Messages(NETMSGTYPE_SV_CHAT))
	{
		CChatLine Line;
		CFinish Finish;
		if(DecodeChat(Msg, &Line) && ParseFinishLine(Line.m_Text, &Finish))
			(*pFinishes)[Finish.m_Name].push_back(Finish.m_Hundredths);
	}
	Game.ClearMessages();
}
} // namespace

TEST(FleetCourse, EveryLapIsToldThePlannedTime)
{
	CGameStepper Game;
	std::string Error;
	std::unique_ptr<CMapBuilder> pMap = BuildFleetMap(&Error);
	ASSERT_TRUE(pMap) << Error;
	ASSERT_TRUE(Game.Start(*pMap, {FLEET_COURSE_SETTINGS[0], FLEET_COURSE_SETTINGS[1]})) << Game.Error();

	// a full server; the racers begin at different ticks, so they are at every phase of their
	// laps while the others pass through them
	const int NumRacers = 16;
	const int NumLaps = 3;
	std::vector<CRacerPlan> vPlans;
	for(int i = 0; i < NumRacers; i++)
	{
		ASSERT_TRUE(Game.AddClient(i, RacerName(i).c_str()));
		vPlans.emplace_back(i, Game.CurrentTick() + FLEET_HOME_TICKS + 13 * i);
		vPlans.back().SetStopTick(vPlans.back().LapStart(NumLaps));
	}
	int LastEnd = 0;
	for(const CRacerPlan &Plan : vPlans)
		LastEnd = std::max(LastEnd, Plan.LapEnd(NumLaps - 1));

	std::map<std::string, std::vector<int>> Finishes;
	while(Game.CurrentTick() <= LastEnd + 50)
	{
		const int Tick = Game.CurrentTick() + 1;
		for(int i = 0; i < NumRacers; i++)
		{
			CNetObj_PlayerInput Input;
			vPlans[i].Input(Tick, &Input);
			Game.SetInput(i, Input, false);
		}
		Game.Tick();
		CollectFinishes(Game, &Finishes);
	}

	for(int i = 0; i < NumRacers; i++)
	{
		SCOPED_TRACE(RacerName(i));
		std::vector<int> vPlanned;
		for(int Lap = 0; Lap < NumLaps; Lap++)
			vPlanned.push_back(CRacerPlan::RaceTicks(i, Lap) * 2);
		EXPECT_EQ(Finishes[RacerName(i)], vPlanned);
	}
}

TEST(FleetCourse, LapsFollowEachOtherAndNoneStartsAtTheStopTick)
{
	const CRacerPlan Plan(5, 1000, 1000 + 3 * FLEET_LAP_BASE_TICKS);
	EXPECT_EQ(Plan.LapAt(999), -1);
	EXPECT_EQ(Plan.Direction(999), -1);
	EXPECT_EQ(Plan.LapAt(1000), 0);
	EXPECT_EQ(Plan.Direction(1000), 1);
	for(int Lap = 0; Lap < 3; Lap++)
	{
		SCOPED_TRACE(Lap);
		// each lap is the base ticks and its wait long, and the next begins where it ends
		EXPECT_EQ(Plan.LapStart(Lap + 1) - Plan.LapStart(Lap), FLEET_LAP_BASE_TICKS + CRacerPlan::WaitTicks(5, Lap));
		EXPECT_EQ(Plan.LapAt(Plan.LapStart(Lap + 1) - 1), Lap);
		EXPECT_EQ(Plan.Direction(Plan.LapStart(Lap + 1) - 1), -1);
		EXPECT_TRUE(Plan.ChangesAt(Plan.LapStart(Lap)));
		// run, stand, run, come back: four changes a lap
		int Changes = 0;
		for(int Tick = Plan.LapStart(Lap) + 1; Tick < Plan.LapStart(Lap + 1); Tick++)
			Changes += Plan.ChangesAt(Tick);
		EXPECT_EQ(Changes, 3);
	}
	// the stop tick falls into the third lap: it is ridden, the fourth is not
	EXPECT_EQ(Plan.LapsStartedBy(Plan.StopTick() - 1), 3);
	EXPECT_EQ(Plan.LapAt(Plan.LapStart(3)), -1);
	EXPECT_EQ(Plan.Direction(Plan.LapStart(3) + 1), -1);

	// no racer is told the same time twice, and a tick late or early never makes it another lap's
	for(int Racer = 0; Racer < 16; Racer++)
	{
		for(int Lap = 1; Lap < 200; Lap++)
			ASSERT_GE(CRacerPlan::RaceTicks(Racer, Lap) - CRacerPlan::RaceTicks(Racer, Lap - 1), 3);
	}
}
