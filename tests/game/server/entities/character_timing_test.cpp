/* The race clock, the broadcasts and what a finish does: announcements, the comparison with
 * the best time, saving, the server record, the mod-client messages and the score. */
// Test labels: threads (a finish saves through the file store's thread)
#include <engine/shared/config.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/score.h>
#include <game/server/score/file_score.h>

#include <support/character_fixture.h>

#include <gtest/gtest.h>

namespace
{

// A corridor with the track in the row above the floor: walking right from the o in column 2
// crosses the S in column 6 and then the F in column 15, so holding one direction runs a whole
// race.
const char gs_aMap[] = R"(
layer game
########################################
#......................................#
#......................................#
#.o...S........F.......................#
########################################
end
)";

// Client 0 is the racer in all tests and m_pChr is its character. One test walks the track; the
// others that need a race write the race state and the start tick themselves, so that times come
// out exact and do not depend on movement.
class CharacterTimingTest : public CCharacterFixture
{
protected:
	void Start(const std::vector<std::string> &vCommands = {}, const char *pName = "racer") { StartRace(gs_aMap, vCommands, pName); }
	// The cast is unchecked: it holds as long as the server under test keeps its scores in the
	// file backend.
	CFileScore *Store() { return static_cast<CFileScore *>(m_Game.Game()->Score()); }
	IGameController *Controller() { return m_Game.Game()->m_pController; }
	// A finish exactly Ticks after the start.
	void FinishAfter(int Ticks)
	{
		// A finish leaves the state at RACE_FINISHED, so it is set back to started here and one
		// character can finish several times in a test. With 50 ticks a second, 1234 ticks make
		// 24.68 s.
		m_pChr->m_RaceState = CCharacter::RACE_STARTED;
		m_pChr->m_StartTime = m_Game.CurrentTick() - Ticks;
		m_pChr->OnFinish();
	}
	// Asks the score store, which is separate from the values in ScoreData(): a player can have a
	// best time there without an entry here.
	bool StoreHas(const char *pName) { return Store()->SearchName(pName, nullptr, false) != nullptr; }
};

TEST_F(CharacterTimingTest, FinishOnTheTrack)
{
	Start();
	Walk(1);
	// The lambda lets the loop stop at the finish and still hand ASSERT_TRUE a single result. 500
	// ticks are 10 seconds, the limit for the walk from S to F.
	ASSERT_TRUE([&]() {
		for(int i = 0; i < 500; i++)
		{
			m_Game.Tick();
			if(m_pChr->m_RaceState == CCharacter::RACE_FINISHED)
				return true;
		}
		return false;
	}());
	// The walked time is not known beforehand, so it need only be positive, while the record has
	// to equal it exactly because it is the first time on this server.
	EXPECT_GT(ScoreData()->m_BestTime, 0.0f);
	EXPECT_TRUE(StoreHas("racer"));
	EXPECT_EQ(Controller()->m_CurrentRecord, ScoreData()->m_BestTime);
	EXPECT_EQ(m_pChr->m_CpActive, CCharacter::CHECKPOINT_NONE);
}

TEST_F(CharacterTimingTest, FirstFinishOfAModClient)
{
	Start();
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	// Clients 0 and 1 have the mod and client 2 does not, so the message counts below show that
	// the plain client is left out.
	ASSERT_TRUE(m_Game.AddClient(1, "watcher"));
	m_Game.Player(1)->m_IsUsingVortrunClient = true;
	ASSERT_TRUE(m_Game.AddClient(2, "plain"));
	m_Game.ClearMessages();
	const int Score = m_Game.Player(0)->m_Score;

	FinishAfter(1234); // 24.68 s
	// the finish line only: no comparison for a first finish
	ASSERT_EQ(Chat().size(), 1u);
	EXPECT_EQ(Chat()[0], std::make_pair(-1, std::string("racer finished in: 0 minute(s) 24.68 second(s)")));
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_FINISHED);
	EXPECT_EQ(ScoreData()->m_BestTime, 24.68f);
	EXPECT_EQ(ScoreData()->m_CurrentTime, 24.68f);
	EXPECT_TRUE(StoreHas("racer"));
	EXPECT_EQ(Controller()->m_CurrentRecord, 24.68f);
	// Guards the next check: the score changes only for a better value, so -24 has to be above the
	// score before the finish. The score is minus the whole seconds, 24.68 s giving -24.
	EXPECT_GT(-24, Score);
	EXPECT_EQ(m_Game.Player(0)->m_Score, -24);

	// every mod client gets the player's time, and the record; the finisher its race time
	std::vector<CGameStepper::CSentMsg> vPlayerTimes = m_Game.Messages(NETMSGTYPE_SV_PLAYERTIME);
	ASSERT_EQ(vPlayerTimes.size(), 2u);
	EXPECT_EQ(vPlayerTimes[0].m_ClientID, 0);
	EXPECT_EQ(vPlayerTimes[1].m_ClientID, 1);
	// Times travel as whole hundredths of a second: 24.68 s becomes 2468.
	EXPECT_EQ(MessageInts(vPlayerTimes[0]), (std::vector<int>{2468, 0}));
	EXPECT_TRUE(vPlayerTimes[0].m_Flags & IServer::MSGFLAG_VITAL);
	std::vector<CGameStepper::CSentMsg> vRecords = m_Game.Messages(NETMSGTYPE_SV_RECORD);
	ASSERT_EQ(vRecords.size(), 2u);
	EXPECT_EQ(vRecords[0].m_ClientID, 0);
	EXPECT_EQ(MessageInts(vRecords[0]), (std::vector<int>{2468, 2468}));
	EXPECT_EQ(vRecords[1].m_ClientID, 1);
	// The second number differs by receiver: the finisher gets its own new best, the watcher 0
	// because it has no time yet.
	EXPECT_EQ(MessageInts(vRecords[1]), (std::vector<int>{2468, 0}));
	std::vector<CGameStepper::CSentMsg> vTimes = m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME);
	ASSERT_EQ(vTimes.size(), 1u);
	EXPECT_EQ(vTimes[0].m_ClientID, 0);
	EXPECT_EQ(MessageInts(vTimes[0]), (std::vector<int>{2468, 0, 1}));
}

TEST_F(CharacterTimingTest, ComparisonWithTheBestTime)
{
	Start();
	struct CCase
	{
		float m_Best;
		int m_Ticks;
		// Pairs of receiver and text, where -1 means everyone and 0 the finisher alone. The finish
		// line and a new record are public, a best time equalled or missed is not.
		std::vector<std::pair<int, std::string>> m_vChat;
		// True when the finish replaces both the best time in memory and the stored one.
		bool m_Saved;
	};
	// All cases finish in 10.00 s. A best of 10.001 is beaten by 0.001, which saves although the
	// text shows 0.00. A best of 9.996 is missed by 0.004 and counts as equalled, while 9.994 is
	// missed by 0.006 and is reported as 0.01 worse. The numbers are padded to five characters,
	// hence the extra space before those below 10.
	const CCase aCases[] = {
		{20.0f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {-1, "New record: 10.00 second(s) better."}}, true},
		{10.001f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {-1, "New record:  0.00 second(s) better."}}, true},
		{9.996f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {0, "You finished with your best time."}}, false},
		{10.0f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {0, "You finished with your best time."}}, false},
		{9.994f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {0, " 0.01 second(s) worse, better luck next time."}}, false},
		{5.0f, 500, {{-1, "racer finished in: 0 minute(s) 10.00 second(s)"}, {0, " 5.00 second(s) worse, better luck next time."}}, false},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Best);
		ScoreData()->m_BestTime = Case.m_Best;
		ScoreData()->m_CurrentTime = Case.m_Best;
		// Seeds the store with 99, a value no finish here produces, so an unchanged 99 proves that
		// nothing was written. It also replaces the 10.00 saved by an earlier case and makes sure
		// the lookup below finds an entry.
		Store()->UpdatePlayer(0, 99.0f, ScoreData()->m_aBestCpTime);
		m_Game.ClearMessages();
		FinishAfter(Case.m_Ticks);
		EXPECT_EQ(Chat(), Case.m_vChat);
		EXPECT_EQ(Store()->SearchName("racer", nullptr, false)->m_Score, Case.m_Saved ? 10.0f : 99.0f);
		EXPECT_EQ(ScoreData()->m_BestTime, Case.m_Saved ? 10.0f : Case.m_Best);
		m_Game.Tick();
	}
}

TEST_F(CharacterTimingTest, NewBestTakesTheCheckpointTimes)
{
	Start();
	ScoreData()->m_BestTime = 30;
	ScoreData()->m_aBestCpTime[2] = 9;
	// The run's own checkpoint time of 7.5 should replace the 9 because the finish of 20 s beats
	// the best of 30 s. Both the values in memory and the stored entry have to follow.
	m_pChr->m_CpCurrent[2] = 7.5f;
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	m_Game.ClearMessages();
	FinishAfter(1000);
	EXPECT_EQ(ScoreData()->m_aBestCpTime[2], 7.5f);
	EXPECT_EQ(Store()->SearchName("racer", nullptr, false)->m_aCpTime[2], 7.5f);
	// the difference is taken after the new best: 0
	std::vector<CGameStepper::CSentMsg> vTimes = m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME);
	ASSERT_EQ(vTimes.size(), 1u);
	EXPECT_EQ(MessageInts(vTimes[0]), (std::vector<int>{2000, 0, 1}));

	// a slower finish: the difference to the best, in hundredths
	m_Game.Tick();
	m_Game.ClearMessages();
	// 1100 ticks are 22 s against the new best of 20 s, so the difference sent is 200 hundredths.
	FinishAfter(1100);
	vTimes = m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME);
	ASSERT_EQ(vTimes.size(), 1u);
	EXPECT_EQ(MessageInts(vTimes[0]), (std::vector<int>{2200, 200, 1}));
	// the current time did not improve and neither did the record: no time or record message
	EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_PLAYERTIME).empty());
	EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_RECORD).empty());
}

TEST_F(CharacterTimingTest, LongTimeAnnouncementAndScore)
{
	Start();
	m_Game.ClearMessages();
	FinishAfter(3775); // 75.5 s
	ASSERT_FALSE(Chat().empty());
	EXPECT_EQ(Chat()[0].second, "racer finished in: 1 minute(s) 15.50 second(s)");
	// The fraction is cut off, not rounded: 75.5 s scores -75.
	EXPECT_EQ(m_Game.Player(0)->m_Score, -75);
	// a slower finish does not lower the score
	m_Game.Tick();
	// 4000 ticks are 80 s and would score -80, which is lower than the -75 already held.
	FinishAfter(4000);
	EXPECT_EQ(m_Game.Player(0)->m_Score, -75);
}

// A race of zero ticks is ignored and goes on running. A best time of 0 stands for no time at all,
// so storing it could not be told apart from never having finished.
TEST_F(CharacterTimingTest, FinishInTheTickOfTheStartDoesNothing)
{
	Start();
	m_Game.ClearMessages();
	FinishAfter(0);
	EXPECT_TRUE(Chat().empty());
	EXPECT_EQ(m_pChr->m_RaceState, CCharacter::RACE_STARTED);
	EXPECT_EQ(ScoreData()->m_BestTime, 0.0f);
}

TEST_F(CharacterTimingTest, DefaultNameIsNeverSavedNorARecord)
{
	Start({}, "zrsrzccd zib 2");
	m_Game.ClearMessages();
	FinishAfter(600);
	EXPECT_EQ(Chat().size(), 1u);
	// The time still counts for the session, in the best time and the score. The store and the
	// server record are what this name is kept out of.
	EXPECT_EQ(ScoreData()->m_BestTime, 12.0f);
	EXPECT_FALSE(StoreHas("zrsrzccd zib 2"));
	EXPECT_EQ(Controller()->m_CurrentRecord, 0.0f);
	EXPECT_EQ(m_Game.Player(0)->m_Score, -12);
}

TEST_F(CharacterTimingTest, HiddenScoresGoToTheFinisherOnly)
{
	Start({"sv_hide_score 1"});
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	ASSERT_TRUE(m_Game.AddClient(1, "watcher"));
	m_Game.Player(1)->m_IsUsingVortrunClient = true;
	ScoreData()->m_BestTime = 20;
	m_Game.ClearMessages();
	FinishAfter(500);
	// Both lines go to client 0, where the same finish without the setting would send them to -1,
	// everyone. The watcher has the mod and would otherwise get the player time too.
	std::vector<std::pair<int, std::string>> vExpected = {{0, "racer finished in: 0 minute(s) 10.00 second(s)"}, {0, "New record: 10.00 second(s) better."}};
	EXPECT_EQ(Chat(), vExpected);
	std::vector<CGameStepper::CSentMsg> vPlayerTimes = m_Game.Messages(NETMSGTYPE_SV_PLAYERTIME);
	ASSERT_EQ(vPlayerTimes.size(), 1u);
	EXPECT_EQ(vPlayerTimes[0].m_ClientID, 0);
}

TEST_F(CharacterTimingTest, NonModFinisherSendsNoRecordMessages)
{
	Start();
	ASSERT_TRUE(m_Game.AddClient(1, "watcher"));
	m_Game.Player(1)->m_IsUsingVortrunClient = true;
	m_Game.ClearMessages();
	FinishAfter(500);
	// The receiver's client decides about the player time, but the finisher's decides about the
	// record and race time messages: here the watcher gets no record although it has the mod.
	EXPECT_EQ(m_Game.Messages(NETMSGTYPE_SV_PLAYERTIME).size(), 1u); // to the mod client
	EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_RECORD).empty());
	EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_VORTRUNTIME).empty());
}

TEST_F(CharacterTimingTest, RaceClockAndBroadcastWhileRacing)
{
	Start({"sv_broadcast hello racers"});
	m_pChr->m_RaceState = CCharacter::RACE_STARTED;
	m_pChr->m_StartTime = m_Game.CurrentTick();
	// Counts as a broadcast just sent, so the first one comes about a second later. The 160 ticks
	// are 3.2 s and hold three of them.
	m_pChr->m_LastBroadcast = m_Game.CurrentTick();
	m_Game.ClearMessages();
	std::vector<int> vTicks;
	for(int i = 0; i < 160; i++)
	{
		m_Game.Tick();
		// The clock is worked out anew from the start tick in each tick, so it cannot drift.
		EXPECT_EQ(m_pChr->m_Time, (float)(m_Game.CurrentTick() - m_pChr->m_StartTime) / 50.0f);
		if(!m_Game.Messages(NETMSGTYPE_SV_BROADCAST).empty())
		{
			vTicks.push_back(m_Game.CurrentTick());
			EXPECT_EQ(Broadcasts()[0], std::make_pair(0, std::string("hello racers")));
			m_Game.ClearMessages();
		}
	}
	// once per second
	ASSERT_EQ(vTicks.size(), 3u);
	EXPECT_EQ(vTicks[1] - vTicks[0], 50);
	EXPECT_EQ(vTicks[2] - vTicks[1], 50);

	// the chat command's switch turns it off
	m_pChr->m_BroadcastEnabled = false;
	// More than two seconds, in which at least two broadcasts would have come.
	m_Game.Tick(120);
	EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(CharacterTimingTest, CheckpointDifferenceBroadcast)
{
	Start();
	g_Config.m_SvBroadcast[0] = 0; // nothing but the checkpoint line
	ScoreData()->m_BestTime = 40;
	ScoreData()->m_aBestCpTime[4] = 3.75f;
	m_pChr->m_RaceState = CCharacter::RACE_STARTED;
	m_pChr->m_StartTime = m_Game.CurrentTick();
	m_pChr->m_CpActive = 4;
	m_pChr->m_CpCurrent[4] = 5.0f;
	// The line shows while this tick lies ahead: 100 ticks are 2 s. The run of 150 ticks goes past
	// it, so a third line would be seen. The difference is 5.0 - 3.75 = +1.25.
	m_pChr->m_CpTick = m_Game.CurrentTick() + 100;
	// A last broadcast far in the past makes the next one due at once.
	m_pChr->m_LastBroadcast = 0;
	m_Game.ClearMessages();
	m_Game.Tick(150);
	// within the 2 seconds, at most once a second
	std::vector<std::pair<int, std::string>> vExpected = {{0, "Checkpoint | Diff : +1.25"}, {0, "Checkpoint | Diff : +1.25"}};
	EXPECT_EQ(Broadcasts(), vExpected);

	// faster than the best: negative; a mod client sees none of these
	m_pChr->m_CpCurrent[4] = 3.25f;
	m_pChr->m_CpTick = m_Game.CurrentTick() + 100;
	m_pChr->m_LastBroadcast = 0;
	m_Game.ClearMessages();
	// 40 ticks are less than the second between two broadcasts, so exactly one fits. It shows 3.25
	// - 3.75 = -0.50.
	m_Game.Tick(40);
	ASSERT_EQ(Broadcasts().size(), 1u);
	EXPECT_EQ(Broadcasts()[0].second, "Checkpoint | Diff : -0.50");
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	m_pChr->m_CpTick = m_Game.CurrentTick() + 100;
	m_Game.ClearMessages();
	m_Game.Tick(100);
	EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(CharacterTimingTest, BestTimesBroadcastWhileNotRacing)
{
	Start();
	Controller()->m_CurrentRecord = 65.5f;
	ScoreData()->m_BestTime = 612.25f;
	m_Game.ClearMessages();
	m_Game.Tick(500);
	// more than 9 seconds after the last one (at the once-a-second decisions)
	std::vector<std::pair<int, std::string>> vLines = Broadcasts();
	ASSERT_GE(vLines.size(), 1u);
	// Times are shown as minutes and whole seconds with the fraction dropped: 65.5 gives 01:05 and
	// 612.25 gives 10:12.
	EXPECT_EQ(vLines[0].second, "Server Best:'01:05' Your Best:'10:12'");

	// without own time: the server's only; without a record: the own only
	ScoreData()->m_BestTime = 0;
	// Makes the line due without waiting the 9 seconds. 60 ticks then cover one once-a-second
	// decision, and the next line is too far off to be counted.
	m_pChr->m_BroadcastTime = 0;
	m_Game.ClearMessages();
	m_Game.Tick(60);
	ASSERT_EQ(Broadcasts().size(), 1u);
	// The space between the two halves stays when one half is missing, at the end here and at the
	// start in the next case.
	EXPECT_EQ(Broadcasts()[0].second, "Server Best:'01:05' ");
	Controller()->m_CurrentRecord = 0;
	ScoreData()->m_BestTime = 9.5f;
	m_pChr->m_BroadcastTime = 0;
	m_Game.ClearMessages();
	m_Game.Tick(60);
	ASSERT_EQ(Broadcasts().size(), 1u);
	EXPECT_EQ(Broadcasts()[0].second, " Your Best:'00:09'");

	// a mod client gets the setting's text instead
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	m_pChr->m_BroadcastTime = 0;
	m_Game.ClearMessages();
	m_Game.Tick(60);
	ASSERT_EQ(Broadcasts().size(), 1u);
	EXPECT_EQ(Broadcasts()[0].second, g_Config.m_SvBroadcast);
}

TEST_F(CharacterTimingTest, NoBroadcastWithoutTheSetting)
{
	Start();
	// An empty setting also silences the best times, though not the checkpoint line, which the
	// checkpoint test sees with the same empty setting. 600 ticks are 12 s, well past the 9 s
	// wait.
	g_Config.m_SvBroadcast[0] = 0;
	Controller()->m_CurrentRecord = 65.5f;
	m_Game.ClearMessages();
	m_Game.Tick(600);
	EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(CharacterTimingTest, ModClientSpawnGetsTheTeamsState)
{
	Start();
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	m_Game.ClearMessages();
	m_Game.Player(0)->KillCharacter(WEAPON_SELF);
	// Four seconds leave time for the respawn. The check on the new character keeps a failed spawn
	// from looking like a missing message.
	m_Game.Tick(200);
	ASSERT_NE(m_Game.Character(0), nullptr);
	bool Got = false;
	for(const CGameStepper::CSentMsg &Msg : m_Game.Messages(NETMSGTYPE_CL_TEAMSSTATE))
		Got = Got || Msg.m_ClientID == 0;
	EXPECT_TRUE(Got);
}

} // namespace
