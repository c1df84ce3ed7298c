/* The race tiles: start, checkpoints, finish, freeze and unfreeze, deep freeze, endless hook,
 * the switch layer and the teleporters, on maps built from descriptions. */
#include <engine/map.h>
#include <game/collision.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/score.h>

#include <support/character_fixture.h>
#include <support/vmath_print.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace
{

// Checkpoints 3 and 2 out of order, a second start, checkpoint 2 again, the finish.
const char gs_aCourse[] = R"(
layer game
##################################################
#................................................#
#................................................#
#.o..S.....3.....2.....S.....2.....F.............#
##################################################
end
)";

using CharacterRaceTest = CCharacterFixture;

TEST_F(CharacterRaceTest, StartCheckpointsInAndOutOfOrderAndFinish)
{
	StartRace(gs_aCourse);
	Walk(1);

	// A solo racer restarts in every tick it spends on a start line: the run counts from the
	// last of them.
	int StartTick = -1;
	int FirstCp3Tick = -1;
	float Cp3Time = -1;
	int RestartTick = -1;
	int FinishTick = -1;
	for(int i = 0; i < 2000 && FinishTick < 0; i++)
	{
		const int PrevCp = m_pChr->m_CpActive;
		const float PrevTime = m_pChr->m_Time;
		const int PrevStart = m_pChr->m_StartTime;
		m_Game.Tick();
		const int Tick = m_Game.CurrentTick();
		if(m_pChr->m_RaceState == CCharacter::RACE_STARTED && (m_pChr->m_StartTime != PrevStart || StartTick < 0))
		{
			EXPECT_EQ(m_pChr->m_StartTime, Tick);
			EXPECT_EQ(m_pChr->m_CpActive, CCharacter::CHECKPOINT_NONE);
			if(FirstCp3Tick < 0)
				StartTick = Tick;
			else
				RestartTick = Tick; // the second start line
		}
		if(PrevCp != 3 && m_pChr->m_CpActive == 3)
		{
			FirstCp3Tick = Tick;
			// the race time as refreshed at the end of the tick before
			Cp3Time = PrevTime;
			EXPECT_EQ(m_pChr->m_CpCurrent[3], PrevTime);
			EXPECT_EQ(m_pChr->m_CpTick, Tick + 100);
		}
		if(m_pChr->m_RaceState == CCharacter::RACE_FINISHED)
			FinishTick = Tick;
	}
	ASSERT_GT(StartTick, 0);
	ASSERT_GT(FirstCp3Tick, StartTick);
	EXPECT_EQ(Cp3Time, (float)(FirstCp3Tick - 1 - StartTick) / 50.0f);
	ASSERT_GT(RestartTick, FirstCp3Tick);
	ASSERT_GT(FinishTick, RestartTick);
	// checkpoint 2 after 3 did not count in the first run, but counted after the restart
	EXPECT_EQ(m_pChr->m_CpActive, CCharacter::CHECKPOINT_NONE); // the finish resets it
	EXPECT_GT(m_pChr->m_CpCurrent[2], 0.0f);
	EXPECT_LT(m_pChr->m_CpCurrent[2], (float)(FinishTick - RestartTick) / 50.0f);

	// the finish: time from the restart, in hundredths and in the announcement
	const float Time = (float)(FinishTick - RestartTick) / 50.0f;
	EXPECT_EQ(ScoreData(0)->m_BestTime, Time);
	char aExpected[128];
	str_format(aExpected, sizeof(aExpected), "racer finished in: %d minute(s) %5.2f second(s)", (int)Time / 60, Time - 60 * ((int)Time / 60));
	EXPECT_EQ(CountChat(0, aExpected), 1);
	EXPECT_EQ(m_Game.Player(0)->m_Score, -(int)Time);
}

TEST_F(CharacterRaceTest, CheckpointsMustRise)
{
	StartRace(gs_aCourse);
	m_pChr->m_RaceState = CCharacter::RACE_STARTED;
	m_pChr->m_StartTime = m_Game.CurrentTick();
	m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	StepOn(11, 3); // checkpoint 3
	EXPECT_EQ(m_pChr->m_CpActive, 3);
	StepOn(17, 3); // checkpoint 2: lower, ignored
	EXPECT_EQ(m_pChr->m_CpActive, 3);
	EXPECT_EQ(m_pChr->m_CpCurrent[2], 0.0f);

	// not racing: nothing counts
	m_pChr->m_RaceState = CCharacter::RACE_NONE;
	m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	StepOn(11, 3);
	EXPECT_EQ(m_pChr->m_CpActive, CCharacter::CHECKPOINT_NONE);
}

TEST_F(CharacterRaceTest, ModClientGetsTheCheckpointDifference)
{
	StartRace(gs_aCourse);
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	ScoreData(0)->m_BestTime = 30;
	ScoreData(0)->m_aBestCpTime[3] = 4.25f;

	m_pChr->m_RaceState = CCharacter::RACE_STARTED;
	m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	m_pChr->m_StartTime = m_Game.CurrentTick() - 274;
	m_Game.Tick(); // race time 5.5 s at the end of this tick
	ASSERT_EQ(m_pChr->m_Time, 5.5f);
	m_Game.ClearMessages();
	StepOn(11, 3);
	ASSERT_EQ(m_pChr->m_CpActive, 3);

	std::vector<CGameStepper::CSentMsg> vTimes = m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME);
	ASSERT_EQ(vTimes.size(), 1u);
	EXPECT_EQ(vTimes[0].m_ClientID, 0);
	EXPECT_TRUE(vTimes[0].m_Flags & IServer::MSGFLAG_VITAL);
	// whole seconds, the difference in hundredths, no finish
	EXPECT_EQ(MessageInts(vTimes[0]), (std::vector<int>{5, 125, 0}));

	// without a stored best time for that checkpoint: difference 0
	m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	ScoreData(0)->m_aBestCpTime[3] = 0;
	m_Game.ClearMessages();
	StepOn(11, 3);
	vTimes = m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME);
	ASSERT_EQ(vTimes.size(), 1u);
	EXPECT_EQ(MessageInts(vTimes[0])[1], 0);

	// a client that is not a mod client gets no message
	m_Game.Player(0)->m_IsUsingVortrunClient = false;
	m_pChr->m_CpActive = CCharacter::CHECKPOINT_NONE;
	m_Game.ClearMessages();
	StepOn(11, 3);
	EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME).empty());
}

// Start and finish lines of the front layer, touched by a corner only, by a character on a
// race tile of its own (unfreeze tiles under it).
const char gs_aCornerMap[] = R"(
layer game
##############################
#............................#
#............................#
#.o.......u........u.........#
##############################
end
layer front
..............................
..............................
..........S.........F.........
..............................
..............................
end
)";

TEST_F(CharacterRaceTest, CornersTouchTheLines)
{
	StartRace(gs_aCornerMap);
	// the centre one tile below the start line: the upper corners (y - 9.33) reach into it
	m_Game.Place(0, vec2(10 * 32 + 16, 3 * 32 + 8));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_STARTED);

	// a corner beside the line, not touching it
	m_pChr->m_RaceState = CCharacter::RACE_NONE;
	m_Game.Place(0, vec2(10 * 32 + 16, 3 * 32 + 16));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_NONE);

	// the finish, by a corner of the front layer
	m_pChr->m_RaceState = CCharacter::RACE_STARTED;
	m_pChr->m_StartTime = m_Game.CurrentTick() - 100;
	m_Game.Place(0, vec2(19 * 32 + 30, 3 * 32 + 8));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetMapIndex(m_pChr->m_Pos));
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_FINISHED);
}

// A start and a finish line over open air: a racer below touches them with its head only.
const char gs_aHeadMap[] = R"(
layer game
##############
#...SS...FF..#
#............#
#.o..........#
##############
end
)";

TEST_F(CharacterRaceTest, LinesTouchedByTheHeadFromOpenAirCount)
{
	struct CCase
	{
		const char *m_pWhat;
		int m_TileX;
		float m_CentreY; // the upper corners reach 9.33 units higher
		int m_StateBefore;
		int m_StateAfter;
	} aCases[] = {
		{"head in the start line", 4, 2 * 32 + 8, CCharacter::RACE_NONE, CCharacter::RACE_STARTED},
		{"head below the start line", 4, 2 * 32 + 16, CCharacter::RACE_NONE, CCharacter::RACE_NONE},
		{"head in the finish line", 9, 2 * 32 + 8, CCharacter::RACE_STARTED, CCharacter::RACE_FINISHED},
		{"head below the finish line", 9, 2 * 32 + 16, CCharacter::RACE_STARTED, CCharacter::RACE_STARTED},
	};
	StartRace(gs_aHeadMap);
	CCollision *pCol = m_Game.Game()->Collision();
	for(const CCase &Case : aCases)
	{
		m_pChr->m_RaceState = Case.m_StateBefore;
		m_pChr->m_StartTime = m_Game.CurrentTick() - 100;
		m_Game.Place(0, vec2(TileCentre(Case.m_TileX, 2).x, Case.m_CentreY));
		ASSERT_EQ(pCol->GetMapIndex(m_pChr->m_Pos), -1) << Case.m_pWhat; // open air
		m_Game.Tick();
		EXPECT_EQ(m_pChr->m_RaceState, Case.m_StateAfter) << Case.m_pWhat;
	}
}

// Checkpoint 0 right behind the start line.
const char gs_aTeamStartMap[] = R"(
layer game
##############################
#............................#
#............................#
#.o..S.....0.................#
##############################
end
)";

TEST_F(CharacterRaceTest, MembersStartedByTheirTeamCountCheckpointZero)
{
	StartRace(gs_aTeamStartMap);
	ASSERT_TRUE(m_Game.AddClient(1, "mate"));
	m_Game.Tick(2);
	CCharacter *pMate = m_Game.Character(1);
	ASSERT_NE(pMate, nullptr);
	Teams().SetForceCharacterTeam(0, 3);
	Teams().SetForceCharacterTeam(1, 3);
	m_Game.Place(1, TileCentre(20, 3));

	// client 0 walks through the start: the whole team races, each with no checkpoint passed
	StepOn(5, 3);
	ASSERT_EQ(m_pChr->m_RaceState, CCharacter::RACE_STARTED);
	ASSERT_EQ(pMate->m_RaceState, CCharacter::RACE_STARTED);
	EXPECT_EQ(pMate->m_StartTime, m_pChr->m_StartTime);
	EXPECT_EQ(pMate->m_CpActive, m_pChr->m_CpActive);

	// so checkpoint 0 counts for the teammate too
	m_Game.Place(1, TileCentre(11, 3));
	m_Game.Tick();
	EXPECT_EQ(pMate->m_CpActive, 0);
	EXPECT_EQ(pMate->m_CpTick, m_Game.CurrentTick() + 100);
}

// A death tile that carries a switch tile (switch 1 off) on the switch layer.
const char gs_aDeathSwitchMap[] = R"(
legend switch f 25 1
layer game
##############################
#............................#
#............................#
#.o.......X..................#
##############################
end
layer switch
..............................
..............................
..............................
..........f...................
..............................
end
)";

TEST_F(CharacterRaceTest, DeathEndsTheTileStepOfItsTick)
{
	StartRace(gs_aDeathSwitchMap);
	CCollision *pCol = m_Game.Game()->Collision();
	ASSERT_NE(pCol->SwitchState(1), nullptr);
	Teams().SetForceCharacterTeam(0, 3);
	StepOn(10, 3);
	ASSERT_EQ(m_Game.Character(0), nullptr);
	// the death moved the client to race team 0; the switch tile is not handled any more,
	// neither for that team nor for the team it died in
	EXPECT_TRUE(pCol->SwitchStatus(1, 0));
	EXPECT_TRUE(pCol->SwitchStatus(1, 3));
}

TEST_F(CharacterRaceTest, RacersInATeamDoNotRestart)
{
	StartRace(gs_aCourse);
	Teams().SetForceCharacterTeam(0, 3);
	StepOn(5, 3);
	ASSERT_EQ(m_pChr->m_RaceState, CCharacter::RACE_STARTED);
	const int Started = m_pChr->m_StartTime;
	m_Game.Tick(10);
	StepOn(5, 3);
	EXPECT_EQ(m_pChr->m_StartTime, Started);

	// a solo racer does
	Teams().SetForceCharacterTeam(0, 0);
	m_Game.Tick(10);
	StepOn(5, 3);
	EXPECT_EQ(m_pChr->m_StartTime, m_Game.CurrentTick());

	// a run spoiled by a testing command never starts
	m_pChr->m_RaceState = CCharacter::RACE_CHEAT;
	m_Game.Tick(10);
	StepOn(5, 3);
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_CHEAT);
	EXPECT_NE(m_pChr->m_StartTime, m_Game.CurrentTick());
}

TEST_F(CharacterRaceTest, ResetPickupsAtTheStart)
{
	StartRace(gs_aCourse, {"sv_reset_pickups 1"});
	m_pChr->m_aWeapons[WEAPON_SHOTGUN].m_Got = true;
	m_pChr->m_aWeapons[WEAPON_RIFLE].m_Got = true;
	m_pChr->m_ActiveWeapon = WEAPON_RIFLE;
	StepOn(5, 3);
	EXPECT_FALSE(m_pChr->m_aWeapons[WEAPON_SHOTGUN].m_Got);
	EXPECT_FALSE(m_pChr->m_aWeapons[WEAPON_RIFLE].m_Got);
	EXPECT_TRUE(m_pChr->m_aWeapons[WEAPON_GUN].m_Got);
	EXPECT_EQ(m_pChr->m_ActiveWeapon, WEAPON_GUN);
}

TEST_F(CharacterRaceTest, TeamsRequiredNoticeEveryThreeSeconds)
{
	StartRace(gs_aCourse, {"sv_team 2"});
	EXPECT_EQ(CountChat(0, "Please join a team before you start"), 1);
	m_Game.Place(0, TileCentre(5, 3));
	std::vector<int> vNoticeTicks;
	for(int i = 0; i < 500; i++)
	{
		m_Game.ClearMessages();
		m_Game.Tick();
		m_Game.Place(0, TileCentre(5, 3));
		if(CountChat(0, "Server admin requires you to be in a team and with other zibs to start"))
			vNoticeTicks.push_back(m_Game.CurrentTick());
		ASSERT_EQ(m_pChr->m_RaceState, CCharacter::RACE_NONE);
	}
	ASSERT_GE(vNoticeTicks.size(), 3u);
	for(size_t i = 1; i < vNoticeTicks.size(); i++)
		EXPECT_EQ(vNoticeTicks[i] - vNoticeTicks[i - 1], 151);
}

// Freeze and unfreeze, deep freeze and endless hook; a freeze and an unfreeze tile at the same
// place (game and front).
const char gs_aTilesMap[] = R"(
legend game [ 17
legend game ] 18
layer game
########################################
#......................................#
#......................................#
#.o...~...u...~...D...d...~...u....[]..#
########################################
end
layer front
........................................
........................................
........................................
..............u.........................
........................................
end
)";

TEST_F(CharacterRaceTest, FreezeUnfreezeAndDeepFreeze)
{
	StartRace(gs_aTilesMap);
	StepOn(6, 3);
	EXPECT_EQ(m_pChr->m_FreezeTime, 150);
	m_Game.Tick(60);
	StepOn(10, 3);
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);

	// freeze (game) and unfreeze (front) at one place: the freeze wins
	m_Game.Tick(60);
	StepOn(14, 3);
	EXPECT_GT(m_pChr->m_FreezeTime, 0);
	m_Game.Tick(60);
	StepOn(10, 3);

	// deep freeze: refrozen whenever the one-second rule allows, unfreeze tiles do not help
	m_Game.Tick(60);
	StepOn(18, 3);
	EXPECT_TRUE(m_pChr->m_DeepFreeze);
	// the next tick freezes it, before the unfreeze tile could act
	StepOn(30, 3);
	EXPECT_EQ(m_pChr->m_FreezeTick, m_Game.CurrentTick());
	EXPECT_TRUE(m_pChr->m_DeepFreeze);
	EXPECT_GT(m_pChr->m_FreezeTime, 0);
	m_Game.Tick(200);
	EXPECT_GT(m_pChr->m_FreezeTime, 0);
	StepOn(22, 3);
	EXPECT_FALSE(m_pChr->m_DeepFreeze);

	// super characters are neither frozen nor deep frozen by tiles
	m_Game.Tick(200);
	m_pChr->m_Super = true;
	StepOn(26, 3);
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);
	StepOn(18, 3);
	EXPECT_FALSE(m_pChr->m_DeepFreeze);
}

TEST_F(CharacterRaceTest, FastCharacterIsFrozenByATileItSkipsOver)
{
	StartRace(gs_aTilesMap);
	// about 48 pixels in one tick (the most the velocity ramp lets through) across the single
	// freeze tile of column 26: it ends neither the last tick nor this one on it
	m_Game.Place(0, vec2(26 * 32 - 3, 3 * 32 + 16));
	m_pChr->m_Core.m_Vel = vec2(110, 0);
	m_Game.Tick();
	EXPECT_GE(m_pChr->m_Core.m_Pos.x, 27 * 32.0f);
	EXPECT_EQ(m_pChr->m_FreezeTime, 0);
	// the race tiles of a tick look along the way the last tick moved
	m_Game.Tick();
	EXPECT_GT(m_pChr->m_FreezeTime, 0);
}

// A way across more race tiles in one tick than the tick keeps at hand (a great speed) still
// passes every one of them: the start, 69 tiles of checkpoint 1 and checkpoint 2 behind them.
TEST_F(CharacterRaceTest, AWayAcrossManyTilesInOneTickPassesEveryTile)
{
	const std::string Row = "#.S" + std::string(69, '1') + "2......#";
	const std::string Wall(Row.size(), '#');
	const std::string Air = "#" + std::string(Row.size() - 2, '.') + "#";
	const std::string Spawn = "#o" + std::string(Row.size() - 3, '.') + "#";
	const std::string Map = "layer game\n" + Wall + "\n" + Air + "\n" + Spawn + "\n" + Row + "\n" + Wall + "\nend\n";
	StartRace(Map.c_str());
	// the way of the last tick, from before the start to behind checkpoint 2
	m_Game.Place(0, vec2(76 * 32 + 16, 3 * 32 + 16));
	m_pChr->m_PrevPos = vec2(1 * 32 + 16, 3 * 32 + 16);
	ASSERT_EQ(m_pChr->m_RaceState, CCharacter::RACE_NONE);
	m_Game.Tick();
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_STARTED);
	EXPECT_EQ(m_pChr->m_CpActive, 2);
}

TEST_F(CharacterRaceTest, EndlessHookTiles)
{
	StartRace(gs_aTilesMap);
	m_Game.ClearMessages();
	StepOn(35, 3);
	EXPECT_TRUE(m_pChr->m_EndlessHook);
	EXPECT_EQ(CountChat(0, "Endless hook has been activated"), 1);
	m_Game.Tick();
	EXPECT_EQ(CountChat(0, "Endless hook has been activated"), 1); // once
	EXPECT_EQ(m_pChr->m_Core.m_HookTick, 0);
	StepOn(36, 3);
	EXPECT_FALSE(m_pChr->m_EndlessHook);
	EXPECT_EQ(CountChat(0, "Endless hook has been deactivated"), 1);
}

// Teleporters: 1 with three exits, 2 without any, evil 3 with one exit.
const char gs_aTeleMap[] = R"(
legend tele a 26 1
legend tele b 26 2
legend tele e 10 3
legend tele x 27 1
legend tele y 27 1
legend tele z 27 1
legend tele w 27 3
layer game
########################################
#......................................#
#......................................#
#.o...................................##
########################################
end
layer tele
........................................
....x......y.......z...........w........
........................................
.....a.....b.....e.....................
........................................
end
)";

TEST_F(CharacterRaceTest, TeleporterExitsFollowTheSeededSource)
{
	StartRace(gs_aTeleMap);
	const std::set<std::pair<float, float>> Exits = {{4 * 32 + 16, 48}, {11 * 32 + 16, 48}, {19 * 32 + 16, 48}};
	const int TeleIndex = m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(5, 3));

	auto TeleportOnce = [&]() {
		m_Game.Place(0, TileCentre(5, 3));
		m_pChr->m_Core.m_Vel = vec2(3, -2);
		m_pChr->m_Core.m_HookState = HOOK_GRABBED;
		m_pChr->m_Core.m_HookedPlayer = 1;
		m_pChr->HandleTiles(TeleIndex);
		EXPECT_EQ(m_pChr->m_Core.m_Vel, vec2(3, -2)); // the velocity is kept
		EXPECT_EQ(m_pChr->m_Core.m_HookState, HOOK_RETRACTED);
		EXPECT_EQ(m_pChr->m_Core.m_HookedPlayer, -1);
		EXPECT_TRUE(m_pChr->m_Core.m_TriggeredEvents & COREEVENT_HOOK_RETRACT);
		EXPECT_EQ(m_pChr->m_Core.m_HookPos, m_pChr->m_Core.m_Pos);
		return std::make_pair(m_pChr->m_Core.m_Pos.x, m_pChr->m_Core.m_Pos.y);
	};

	// the same seed gives the same exits
	std::vector<std::pair<float, float>> vFirst, vSecond;
	CCharacter::SeedTeleporterRandom(1234);
	for(int i = 0; i < 12; i++)
		vFirst.push_back(TeleportOnce());
	CCharacter::SeedTeleporterRandom(1234);
	for(int i = 0; i < 12; i++)
		vSecond.push_back(TeleportOnce());
	EXPECT_EQ(vFirst, vSecond);

	// every pick is one of the exits, and all of them get picked
	std::set<std::pair<float, float>> Seen(vFirst.begin(), vFirst.end());
	for(const auto &Pos : Seen)
		EXPECT_TRUE(Exits.count(Pos)) << Pos.first << " " << Pos.second;
	EXPECT_EQ(Seen.size(), 3u);

	// super characters are teleported too
	m_pChr->m_Super = true;
	EXPECT_TRUE(Exits.count(TeleportOnce()));
}

TEST_F(CharacterRaceTest, TeleporterWithoutExitsAndEvilTeleporter)
{
	StartRace(gs_aTeleMap);
	// number 2 has no exit: nothing happens
	StepOn(11, 3);
	EXPECT_LT(std::abs(m_pChr->m_Core.m_Pos.x - TileCentre(11, 3).x), 2.0f);

	// the evil one stops the character at its exit
	m_Game.Place(0, TileCentre(17, 3));
	m_pChr->m_Core.m_Vel = vec2(5, -5);
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(17, 3)));
	EXPECT_EQ(m_pChr->m_Core.m_Pos, TileCentre(31, 1));
	EXPECT_EQ(m_pChr->m_Core.m_Vel, vec2(0, 0));

	// but ignores super characters
	m_pChr->m_Super = true;
	m_Game.Place(0, TileCentre(17, 3));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(17, 3)));
	EXPECT_EQ(m_pChr->m_Core.m_Pos, TileCentre(17, 3));
}

TEST_F(CharacterRaceTest, EvilTeleporterReleasesOtherHooks)
{
	StartRace(gs_aTeleMap);
	ASSERT_TRUE(m_Game.AddClient(1, "hooker"));
	m_Game.Tick(2);
	CCharacter *pOther = m_Game.Character(1);
	ASSERT_NE(pOther, nullptr);
	pOther->m_Core.m_HookState = HOOK_GRABBED;
	pOther->m_Core.m_HookedPlayer = 0;
	m_Game.Place(0, TileCentre(17, 3));
	m_pChr->HandleTiles(m_Game.Game()->Collision()->GetPureMapIndex(TileCentre(17, 3)));
	EXPECT_EQ(pOther->m_Core.m_HookedPlayer, -1);
	EXPECT_EQ(pOther->m_Core.m_HookState, HOOK_RETRACTED);
}

// Switches of one number, each with a delay of 5 s (only the timed ones and the delayed freeze
// use it): on, off, timed on, timed off, deep freeze and unfreeze by switch, a delayed freeze.
std::string SwitchMap(int Number)
{
	const std::string N = " " + std::to_string(Number);
	std::string Map;
	for(const char *pLegend : {"a 24", "b 25", "c 22", "d 23", "e 12", "f 13", "g 9"})
		Map += std::string("legend switch ") + pLegend + N + " 5\n";
	return Map + R"(
layer game
########################################
#......................................#
#......................................#
#.o....................................#
########################################
end
layer switch
........................................
........................................
........................................
....a..b..c..d..e..f..g.................
........................................
end
)";
}

TEST_F(CharacterRaceTest, SwitchesPerRaceTeam)
{
	StartRace(SwitchMap(1).c_str());
	CCollision *pCol = m_Game.Game()->Collision();
	ASSERT_EQ(pCol->HighestSwitchNumber(), 1);
	CSwitchState *pState = pCol->SwitchState(1);
	ASSERT_NE(pState, nullptr);

	StepOn(7, 3); // off
	EXPECT_FALSE(pState->m_aStatus[0]);
	EXPECT_EQ(pState->m_aType[0], TILE_SWITCHCLOSE);
	EXPECT_TRUE(pState->m_aStatus[5]); // other race teams keep theirs
	StepOn(4, 3); // on
	EXPECT_TRUE(pState->m_aStatus[0]);
	EXPECT_EQ(pState->m_aEndTick[0], 0);
	EXPECT_EQ(pState->m_aType[0], TILE_SWITCHOPEN);

	// deep freeze only while the switch is on for the team
	StepOn(16, 3);
	EXPECT_TRUE(m_pChr->m_DeepFreeze);
	StepOn(19, 3);
	EXPECT_FALSE(m_pChr->m_DeepFreeze);
	StepOn(7, 3);
	StepOn(16, 3);
	EXPECT_FALSE(m_pChr->m_DeepFreeze);

	// the delayed freeze freezes for its delay in seconds, whatever the switch (once the
	// freeze of the deep freeze is more than a second old)
	m_Game.Tick(60);
	StepOn(22, 3);
	EXPECT_EQ(m_pChr->m_FreezeTime, 5 * 50);

	// the super team does not touch switches
	m_pChr->UnFreeze();
	Teams().SetForceCharacterTeam(0, TEAM_SUPER);
	StepOn(4, 3);
	EXPECT_FALSE(pState->m_aStatus[0]);
}

TEST_F(CharacterRaceTest, TimedSwitchEndTick)
{
	StartRace(SwitchMap(1).c_str());
	CSwitchState *pState = m_Game.Game()->Collision()->SwitchState(1);
	ASSERT_NE(pState, nullptr);
	m_Game.Tick(999 - m_Game.CurrentTick());
	ASSERT_EQ(m_Game.CurrentTick(), 999);
	StepOn(10, 3); // handled at tick 1000
	EXPECT_TRUE(pState->m_aStatus[0]);
	EXPECT_EQ(pState->m_aEndTick[0], 1251);
	EXPECT_EQ(pState->m_aType[0], TILE_SWITCHTIMEDOPEN);
	StepOn(13, 3);
	EXPECT_FALSE(pState->m_aStatus[0]);
	EXPECT_EQ(pState->m_aEndTick[0], 1001 + 250 + 1);
	EXPECT_EQ(pState->m_aType[0], TILE_SWITCHTIMEDCLOSE);
}


TEST_F(CharacterRaceTest, SwitchTilesWithoutSwitchStatesChangeNothing)
{
	StartRace(SwitchMap(0).c_str()); // no switch states at all
	CCollision *pCol = m_Game.Game()->Collision();
	ASSERT_EQ(pCol->m_pSwitchers, nullptr);
	for(int x : {4, 7, 10, 13, 16, 19})
	{
		StepOn(x, 3);
		EXPECT_FALSE(m_pChr->m_DeepFreeze) << x;
		EXPECT_EQ(m_pChr->m_FreezeTime, 0) << x;
	}
	// the delayed freeze needs no state
	StepOn(22, 3);
	EXPECT_EQ(m_pChr->m_FreezeTime, 5 * 50);
}

TEST_F(CharacterRaceTest, SwitchNumberAboveTheHighestChangesNothing)
{
	StartRace(SwitchMap(1).c_str());
	CCollision *pCol = m_Game.Game()->Collision();
	ASSERT_EQ(pCol->NumSwitchers(), 2);
	// a switch cell whose number lies beyond the states (as a damaged or hand-edited map
	// could hold it): the state array is never indexed past its end
	CSwitchCell *pCells = static_cast<CSwitchCell *>(m_Game.Game()->Layers()->Map()->GetData(m_Game.Game()->Layers()->SwitchLayer()->m_Switch));
	ASSERT_NE(pCells, nullptr);
	const int Index = pCol->GetPureMapIndex(TileCentre(4, 3));
	pCells[Index].m_Number = 200;
	StepOn(4, 3);
	pCells[Index].m_Type = TILE_SWITCH_DFREEZE;
	StepOn(4, 3);
	EXPECT_FALSE(m_pChr->m_DeepFreeze);
	EXPECT_TRUE(pCol->SwitchState(1)->m_aStatus[0]);
}

// The shipped default map can be raced: a scripted run from the spawn through the start line,
// the checkpoint, over the freeze pit and up the steps finishes it.
TEST_F(CharacterRaceTest, ShippedDefaultMapCanBeRaced)
{
	std::ifstream File(ZR_SOURCE_DIR "/data/maps/vortrun_start.txt");
	ASSERT_TRUE(File.is_open());
	std::stringstream Text;
	Text << File.rdbuf();
	StartRace(Text.str().c_str(), {}, "newcomer");

	// Run right; from just before the pit on, jump whenever on the ground, up to the finish
	// area behind the wall, then run on along its floor.
	bool Started = false, Checkpoint = false, Frozen = false;
	int Tick = 0;
	for(; Tick < 3000 && m_pChr->m_RaceState != CCharacter::RACE_FINISHED; Tick++)
	{
		ASSERT_TRUE(m_pChr->IsAlive());
		const float x = m_pChr->m_Core.m_Pos.x;
		CNetObj_PlayerInput Input = m_Game.Input(0);
		Input.m_Direction = 1;
		Input.m_TargetX = 100;
		Input.m_TargetY = 0;
		const bool Hop = x > 23 * 32 && x < 51 * 32;
		Input.m_Jump = Hop && m_pChr->IsGrounded() && !Input.m_Jump;
		m_Game.SetInput(0, Input);
		m_Game.Tick();
		Started = Started || m_pChr->m_RaceState == CCharacter::RACE_STARTED;
		Checkpoint = Checkpoint || m_pChr->m_CpActive == 0;
		Frozen = Frozen || m_pChr->m_FreezeTime != 0;
	}
	EXPECT_TRUE(Started);
	EXPECT_TRUE(Checkpoint);
	EXPECT_FALSE(Frozen); // cleared the pit
	ASSERT_EQ(m_pChr->m_RaceState, CCharacter::RACE_FINISHED) << "stuck at " << m_pChr->m_Core.m_Pos.x << ", " << m_pChr->m_Core.m_Pos.y;
	EXPECT_GT(ScoreData(0)->m_BestTime, 0.0f);
	EXPECT_GT(ScoreData(0)->m_aBestCpTime[0], 0.0f);
}

} // namespace
