#include <engine/clock.h>
#include <engine/server/server.h>
#include <engine/shared/config.h>

#include <support/stderr_logger.h>

#include <gtest/gtest.h>

#include <memory>

TEST(ServerMapName, BaseNameAfterTheLastSeparator)
{
	auto pServer = std::make_unique<CServer>();
	struct
	{
		const char *m_pSetting;
		const char *m_pExpected;
	} aCases[] = {
		{"race/hard", "hard"},
		{"hard", "hard"},
		{"abc/", "abc/"}, // a separator in the last place is not one
		{"a\\b", "b"},
		{"x/y/z", "z"},
		{"", ""},
	};
	for(const auto &Case : aCases)
	{
		str_copy(g_Config.m_SvMap, Case.m_pSetting, sizeof(g_Config.m_SvMap));
		EXPECT_STREQ(pServer->GetMapName(), Case.m_pExpected) << Case.m_pSetting;
	}
}

TEST(ServerTickTiming, TickStartTimeIsStartPlusTickOverFifty)
{
	auto pServer = std::make_unique<CServer>();
	// the game start time is 0 until the loop runs
	EXPECT_EQ(pServer->TickStartTime(0), 0);
	EXPECT_EQ(pServer->TickStartTime(1), time_freq() / 50);
	EXPECT_EQ(pServer->TickStartTime(50), time_freq());
	// large ticks are multiplied in 64 bits
	EXPECT_EQ(pServer->TickStartTime(50 * 3600 * 24 * 30), time_freq() * 3600 * 24 * 30);
}

TEST(ServerClients, QueriesOnFreeAndInvalidSlotsAreNeutral)
{
	auto pServer = std::make_unique<CServer>();
	EXPECT_STREQ(pServer->ClientName(0), "(invalid client)");
	EXPECT_STREQ(pServer->ClientName(20), "(invalid client)");
	EXPECT_STREQ(pServer->ClientName(-1), "(invalid client)");
	EXPECT_STREQ(pServer->ClientClan(3), "");
	EXPECT_EQ(pServer->ClientCountry(3), -1);
	EXPECT_FALSE(pServer->ClientIngame(16));
	EXPECT_EQ(pServer->IsAuthed(-5), 0);
	EXPECT_EQ(pServer->IsAuthed(99), 0);
	EXPECT_EQ(pServer->LatestInput(0, nullptr), nullptr);

	pServer->m_aClients[2].m_State = CServer::CClient::STATE_CONNECTING;
	EXPECT_STREQ(pServer->ClientName(2), "(connecting client)");
}

TEST(ServerClients, CompareClientsClampsLevelsAndNeedsAnOnlineVictim)
{
	auto pServer = std::make_unique<CServer>();
	pServer->m_aClients[4].m_State = CServer::CClient::STATE_INGAME;
	pServer->m_aClients[4].m_Authed = CServer::AUTHED_MOD;

	EXPECT_FALSE(CServer::CompareClients(3, 5, pServer.get())); // free slot
	EXPECT_FALSE(CServer::CompareClients(3, -1, pServer.get()));
	EXPECT_FALSE(CServer::CompareClients(3, 16, pServer.get()));
	EXPECT_TRUE(CServer::CompareClients(2, 4, pServer.get()));
	EXPECT_FALSE(CServer::CompareClients(1, 4, pServer.get()));
	EXPECT_TRUE(CServer::CompareClients(99, 4, pServer.get())); // clamped to 3
	EXPECT_TRUE(CServer::ClientOnline(4, pServer.get()));
	EXPECT_FALSE(CServer::ClientOnline(5, pServer.get()));
	EXPECT_FALSE(CServer::ClientOnline(-1, pServer.get()));
}

TEST(ServerDeathTest, GetClientInfoAssertsOnBadArguments)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	InstallStderrLogger();
	auto pServer = std::make_unique<CServer>();
	IServer::CClientInfo Info;
	EXPECT_DEATH(pServer->GetClientInfo(16, &Info), "client_id is not valid");
	EXPECT_DEATH(pServer->GetClientInfo(0, nullptr), "info can not be null");
	EXPECT_EQ(pServer->GetClientInfo(0, &Info), 0);
}

namespace
{
// A clock the test sets, for a server whose game started at 0.
class CSetClock : public IClock
{
public:
	int64_t m_Now = 0;
	int64_t Now() override { return m_Now; }
	int Timestamp() override { return 0; }
};
} // namespace

// An empty server sleeps through a batch of ticks (a newcomer's datagram ends the wait at
// once); with a client joining it waits until the next tick is due and not a moment longer, so
// ticks start on time; with everyone in the game it also wakes between ticks, and datagrams
// wait for those times. A tick runs once its time has passed: one unit later.
TEST(ServerLoopWait, UntilTheNextTickOrThroughABatchOfTicksWhenEmpty)
{
	CSetClock Clock;
	CClock::CScope ClockScope(&Clock);
	auto pServer = std::make_unique<CServer>();
	const int64_t Ms = time_freq() / 1000;
	const int64_t TickTime = time_freq() / CServer::TICK_SPEED;
	const int64_t Batch = CServer::IDLE_TICK_BATCH * TickTime;
	ASSERT_EQ(pServer->Tick(), 0);

	Clock.m_Now = 0;
	EXPECT_EQ(pServer->WaitTime(), Batch + 1);
	Clock.m_Now = 30 * Ms;
	EXPECT_EQ(pServer->WaitTime(), Batch - 30 * Ms + 1);
	Clock.m_Now = Batch + 7 * Ms;
	EXPECT_EQ(pServer->WaitTime(), 0);

	// stepping tick by tick
	pServer->m_IdleTickBatch = 1;
	Clock.m_Now = 0;
	EXPECT_EQ(pServer->WaitTime(), TickTime + 1);

	// a connected client, in any state past the empty slot: the next tick, however far off
	pServer->m_IdleTickBatch = CServer::IDLE_TICK_BATCH;
	pServer->m_aClients[5].m_State = CServer::CClient::STATE_AUTH;
	Clock.m_Now = 0;
	EXPECT_EQ(pServer->WaitTime(), TickTime + 1);
	Clock.m_Now = TickTime - 3;
	EXPECT_EQ(pServer->WaitTime(), 4);
	Clock.m_Now = TickTime;
	EXPECT_EQ(pServer->WaitTime(), 1);
	Clock.m_Now = TickTime + 5 * Ms; // overdue
	EXPECT_EQ(pServer->WaitTime(), 0);
	EXPECT_TRUE(pServer->WakesForDatagrams());

	// everyone in the game: the datagrams wait for the loop's times, the tick and between ticks
	pServer->m_aClients[5].m_State = CServer::CClient::STATE_INGAME;
	pServer->m_aClients[9].m_State = CServer::CClient::STATE_INGAME;
	EXPECT_FALSE(pServer->WakesForDatagrams());
	const int64_t Between = TickTime / CServer::DATAGRAM_TIMES_PER_TICK;
	Clock.m_Now = 0;
	EXPECT_EQ(pServer->WaitTime(), CServer::DATAGRAM_TIMES_PER_TICK > 1 ? Between + 1 : TickTime + 1);
	Clock.m_Now = TickTime - Between + 1;
	EXPECT_EQ(pServer->WaitTime(), Between);
	Clock.m_Now = TickTime + 5 * Ms;
	EXPECT_EQ(pServer->WaitTime(), 0);
	// one joining: it gets its answers at once again
	pServer->m_aClients[9].m_State = CServer::CClient::STATE_CONNECTING;
	EXPECT_TRUE(pServer->WakesForDatagrams());
	Clock.m_Now = 0;
	EXPECT_EQ(pServer->WaitTime(), TickTime + 1);

	// nobody: the newcomer's datagram ends the wait
	pServer->m_aClients[5].m_State = CServer::CClient::STATE_EMPTY;
	pServer->m_aClients[9].m_State = CServer::CClient::STATE_EMPTY;
	EXPECT_TRUE(pServer->WakesForDatagrams());
}
