/* The main loop's tick timing, seen by a fake game in this process: due ticks run back to back
 * after a stall, and one snapshot pass follows them, on even ticks unless sv_high_bandwidth. */
#include <support/inprocess_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
class CStallGame : public CTestGameServer
{
public:
	struct CEvent
	{
		char m_Kind; // 'T' tick, 'S' snapshot pass
		int m_Tick;
	};
	CCallLog<CEvent> m_Events;
	// the tick at which the game holds the server thread for about four ticks' time
	const int m_StallTick;

	explicit CStallGame(int StallTick) :
		m_StallTick(StallTick)
	{
	}

	void OnPreSnap() override { m_Events.Add({'S', Server()->Tick()}); }

protected:
	void OnTestTick() override
	{
		m_Events.Add({'T', Server()->Tick()});
		if(Server()->Tick() == m_StallTick)
			std::this_thread::sleep_for(std::chrono::milliseconds(75));
	}
};
} // namespace

TEST(ServerLoop, DueTicksRunBackToBackAndOneSnapshotPassFollows)
{
	struct
	{
		bool m_HighBandwidth;
		int m_StallTick;
	} aCases[] = {{false, 21}, {false, 30}, {true, 21}};

	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << "sv_high_bandwidth " << Case.m_HighBandwidth << ", stall at tick " << Case.m_StallTick);
		CStallGame Game(Case.m_StallTick);
		CInProcessServer Server;
		ASSERT_TRUE(Server.Start(&Game, {Case.m_HighBandwidth ? "sv_high_bandwidth 1" : "sv_high_bandwidth 0"})) << Server.Error();
		auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while(Game.LastTick() < Case.m_StallTick + 20 && std::chrono::steady_clock::now() < End)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(Server.Stop(), 0);

		std::vector<CStallGame::CEvent> vEvents = Game.m_Events.Copy();
		int PrevTick = 0;
		bool SnapSinceTick = true;
		int CatchUp = 0; // ticks run after the stall before the next snapshot pass
		bool AfterStall = false;
		for(const auto &Event : vEvents)
		{
			if(Event.m_Kind == 'T')
			{
				// every tick number once, in order
				ASSERT_EQ(Event.m_Tick, PrevTick + 1);
				PrevTick = Event.m_Tick;
				SnapSinceTick = false;
				if(AfterStall)
					CatchUp++;
				if(Event.m_Tick == Case.m_StallTick)
					AfterStall = true;
				continue;
			}
			// a snapshot pass is for the latest tick, at most one per pass
			EXPECT_EQ(Event.m_Tick, PrevTick);
			EXPECT_FALSE(SnapSinceTick) << "two snapshot passes at tick " << Event.m_Tick;
			SnapSinceTick = true;
			if(!Case.m_HighBandwidth)
			{
				EXPECT_EQ(Event.m_Tick % 2, 0) << Event.m_Tick;
			}
			if(AfterStall && Event.m_Tick > Case.m_StallTick)
			{
				EXPECT_GE(CatchUp, 3) << "the ticks that fell due during the stall";
				AfterStall = false;
			}
		}
		EXPECT_GE(PrevTick, Case.m_StallTick + 20);
		EXPECT_FALSE(AfterStall) << "no snapshot pass after the stall";
	}
}
