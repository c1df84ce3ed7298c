// The token-bucket limiter, on a clock the test moves by hand.
#include <engine/shared/ratelimit.h>

#include <support/base_log_capture.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

// Small limits, so the arithmetic shows: 3 at once and one every 100 ms per address, 10 at
// once and one every 10 ms for everyone.
const CRateLimitSpec gs_Spec = {"test answers", 3, 100, 10, 10};

NETADDR Addr(int A, int B, int C, int D, int Port = 8303)
{
	NETADDR Out;
	mem_zero(&Out, sizeof(Out));
	Out.type = NETTYPE_IPV4;
	Out.ip[0] = (unsigned char)A;
	Out.ip[1] = (unsigned char)B;
	Out.ip[2] = (unsigned char)C;
	Out.ip[3] = (unsigned char)D;
	Out.port = (unsigned short)Port;
	return Out;
}

class RateLimiterTest : public ::testing::Test
{
protected:
	int64_t m_Now = 5000 * time_freq();
	CRateLimiter m_Limiter{gs_Spec};

	void SetUp() override
	{
		CLogCapture::Install();
		CLogCapture::Clear();
	}

	void AdvanceMs(int64_t Ms) { m_Now += Ms * time_freq() / 1000; }
	bool Allow(const NETADDR &Address) { return m_Limiter.Allow(&Address, m_Now); }
	// How many of Count attempts at this moment go through.
	int Allowed(const NETADDR &Address, int Count)
	{
		int Passed = 0;
		for(int i = 0; i < Count; i++)
			Passed += Allow(Address);
		return Passed;
	}
	std::vector<std::string> Summaries() { return CLogCapture::Messages("netserver"); }
};

} // namespace

TEST_F(RateLimiterTest, PerAddressBurstThenRate)
{
	const NETADDR A = Addr(10, 0, 0, 1);
	EXPECT_EQ(Allowed(A, 10), 3);

	// a token comes back every 100 ms, not earlier
	AdvanceMs(99);
	EXPECT_FALSE(Allow(A));
	AdvanceMs(1);
	EXPECT_TRUE(Allow(A));
	EXPECT_FALSE(Allow(A));

	// a steady sender at the rate is never refused
	for(int i = 0; i < 50; i++)
	{
		AdvanceMs(100);
		EXPECT_TRUE(Allow(A)) << i;
	}

	// a long pause refills the bucket to its burst, not beyond
	AdvanceMs(10000);
	EXPECT_EQ(Allowed(A, 10), 3);
}

TEST_F(RateLimiterTest, PortDoesNotCountAddressesDo)
{
	EXPECT_EQ(Allowed(Addr(10, 0, 0, 1, 1000), 2), 2);
	EXPECT_TRUE(Allow(Addr(10, 0, 0, 1, 2000)));
	EXPECT_FALSE(Allow(Addr(10, 0, 0, 1, 3000)));
	EXPECT_FALSE(Allow(Addr(10, 0, 0, 1, 1000)));

	// another address has a bucket of its own
	EXPECT_EQ(Allowed(Addr(10, 0, 0, 2, 1000), 5), 3);
	// the same bytes as another address type are another address
	NETADDR V6 = Addr(10, 0, 0, 1);
	V6.type = NETTYPE_IPV6;
	EXPECT_TRUE(Allow(V6));
}

TEST_F(RateLimiterTest, OverallCapHoldsAcrossAddresses)
{
	// 10 at once for everyone, whatever the addresses
	int Passed = 0;
	for(int i = 0; i < 40; i++)
		Passed += Allow(Addr(10, 0, 1, i));
	EXPECT_EQ(Passed, 10);

	// then one every 10 ms
	AdvanceMs(10);
	EXPECT_TRUE(Allow(Addr(10, 0, 2, 1)));
	EXPECT_FALSE(Allow(Addr(10, 0, 2, 2)));
}

TEST_F(RateLimiterTest, OneSenderCannotUseUpTheOthersShare)
{
	// what its own bucket refuses does not take from the shared one
	const NETADDR Flooder = Addr(10, 0, 0, 1);
	EXPECT_EQ(Allowed(Flooder, 1000), 3);
	int Passed = 0;
	for(int i = 0; i < 7; i++)
		Passed += Allow(Addr(10, 0, 3, i));
	EXPECT_EQ(Passed, 7);
}

TEST_F(RateLimiterTest, CountsDropsAndAddressesAndSumsUpEachMinute)
{
	const NETADDR A = Addr(10, 0, 0, 1, 1);
	const NETADDR B = Addr(10, 0, 0, 2, 1);
	Allowed(A, 10); // 7 dropped
	Allowed(Addr(10, 0, 0, 1, 2), 2); // 2 more, the same address
	Allowed(B, 5); // 2 dropped
	EXPECT_EQ(m_Limiter.Dropped(), 11);
	EXPECT_EQ(m_Limiter.DroppedAddresses(), 2);
	EXPECT_EQ(m_Limiter.TotalDropped(), 11);

	// nothing is written before the minute is over
	AdvanceMs(59999);
	m_Limiter.Update(m_Now);
	EXPECT_TRUE(Summaries().empty());

	AdvanceMs(1);
	m_Limiter.Update(m_Now);
	ASSERT_EQ(Summaries().size(), 1u);
	EXPECT_EQ(Summaries()[0], "rate limit: dropped 11 test answers in the last minute (2 addresses)");
	EXPECT_EQ(m_Limiter.Dropped(), 0);
	EXPECT_EQ(m_Limiter.DroppedAddresses(), 0);
	EXPECT_EQ(m_Limiter.TotalDropped(), 11);

	// a quiet minute writes nothing; an address counts again in a new minute
	AdvanceMs(60000);
	m_Limiter.Update(m_Now);
	EXPECT_EQ(Summaries().size(), 1u);
	Allowed(A, 4);
	EXPECT_EQ(m_Limiter.Dropped(), 1);
	EXPECT_EQ(m_Limiter.DroppedAddresses(), 1);

	// Allow ends a minute that is over as well
	AdvanceMs(60000);
	EXPECT_TRUE(Allow(A));
	ASSERT_EQ(Summaries().size(), 2u);
	EXPECT_EQ(Summaries()[1], "rate limit: dropped 1 test answers in the last minute (1 addresses)");
	EXPECT_EQ(m_Limiter.TotalDropped(), 12);
}

TEST_F(RateLimiterTest, NumberedSourcesHaveABucketEachAndStartFullForANewOne)
{
	CRateLimiter Limiter(CRateLimitSpec{"test lines", 3, 100, 5, 10, "clients"});
	int Passed = 0;
	for(int i = 0; i < 10; i++)
		Passed += Limiter.AllowSlot(0, m_Now);
	EXPECT_EQ(Passed, 3);
	// another slot has its own, the shared one still holds two
	EXPECT_TRUE(Limiter.AllowSlot(1, m_Now));
	EXPECT_TRUE(Limiter.AllowSlot(1, m_Now));
	EXPECT_FALSE(Limiter.AllowSlot(2, m_Now));
	// the slot's bucket refills at its rate
	AdvanceMs(100);
	EXPECT_TRUE(Limiter.AllowSlot(0, m_Now));
	EXPECT_FALSE(Limiter.AllowSlot(0, m_Now));
	// a new client in slot 0 starts with a full bucket (the shared one has refilled by now)
	AdvanceMs(50);
	Limiter.ResetSlot(0);
	EXPECT_TRUE(Limiter.AllowSlot(0, m_Now));
	EXPECT_TRUE(Limiter.AllowSlot(0, m_Now));
	EXPECT_TRUE(Limiter.AllowSlot(0, m_Now));
	EXPECT_FALSE(Limiter.AllowSlot(0, m_Now));

	// the summary counts the sources as the row names them; the new client in slot 0 is
	// another one
	EXPECT_EQ(Limiter.Dropped(), 10);
	EXPECT_EQ(Limiter.DroppedAddresses(), 3);
	Limiter.Update(m_Now);
	AdvanceMs(60000);
	Limiter.Update(m_Now);
	ASSERT_EQ(Summaries().size(), 1u);
	EXPECT_EQ(Summaries()[0], "rate limit: dropped 10 test lines in the last minute (3 clients)");
}

TEST_F(RateLimiterTest, ForgedAddressFloodKeepsLimitedSendersLimited)
{
	// a generous shared bucket, so only the table is under test
	CRateLimiter Limiter(CRateLimitSpec{"test answers", 3, 100, 1000000, 0});
	const NETADDR Flooder = Addr(10, 0, 0, 1);
	for(int i = 0; i < 3; i++)
		EXPECT_TRUE(Limiter.Allow(&Flooder, m_Now));
	EXPECT_FALSE(Limiter.Allow(&Flooder, m_Now));

	// one datagram each from 100000 forged addresses: each is new and let through, and the
	// emptied bucket of the flooder is not pushed out by them (theirs are fuller)
	for(int i = 0; i < 100000; i++)
	{
		const NETADDR Forged = Addr(20 + (i >> 16), (i >> 8) & 255, i & 255, 7);
		EXPECT_TRUE(Limiter.Allow(&Forged, m_Now)) << i;
	}
	EXPECT_FALSE(Limiter.Allow(&Flooder, m_Now));
	EXPECT_EQ(Limiter.TotalDropped(), 2);
}

TEST(RateLimitSpecs, EveryKindHasSaneLimits)
{
	for(int Kind = 0; Kind < NUM_RATE_LIMITS; Kind++)
	{
		const CRateLimitSpec &Spec = RateLimitSpec(Kind);
		SCOPED_TRACE(Spec.m_pWhat);
		EXPECT_GE(Spec.m_AddrBurst, 1);
		EXPECT_GT(Spec.m_AddrIntervalMs, 0);
		// the shared bucket is never smaller than one address's
		EXPECT_GE(Spec.m_TotalBurst, Spec.m_AddrBurst);
		EXPECT_LE(Spec.m_TotalIntervalMs, Spec.m_AddrIntervalMs);
	}
	// a browser asking once a second is answered every time, and 16 clients behind one
	// address asking at once all get an answer
	const CRateLimitSpec &Info = RateLimitSpec(RATE_LIMIT_INFO_ANSWERS);
	EXPECT_LE(Info.m_AddrIntervalMs, 1000);
	EXPECT_GE(Info.m_AddrBurst, 16);
	// a full server's worth of players joining from one address at once take at most half of
	// the new connections, and as many addresses at most half of the shared bucket
	const CRateLimitSpec &Connects = RateLimitSpec(RATE_LIMIT_CONNECTS);
	EXPECT_GE(Connects.m_AddrBurst, 2 * NET_MAX_CLIENTS);
	EXPECT_GE(Connects.m_TotalBurst, 2 * NET_MAX_CLIENTS);
	// a player chatting every second, the spam protection off, is never held back
	EXPECT_LE(RateLimitSpec(RATE_LIMIT_CLIENT_LOG_LINES).m_AddrIntervalMs, 1000);
}
