/*
 * Feeds a ledger with numbers sent on streams and numbers heard by receivers, then checks how it
 * sorts the differences into lost, duplicated, out of order and unknown. Receivers are tied to
 * streams first, then numbers are sent, then arrivals are reported; the totals are read after
 * that. Missing() lists what has not arrived, Faults() what arrived wrongly, and the two are
 * checked apart.
 */
#include <marker_ledger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One stream heard by one receiver: the numbers sent, then the numbers as they arrived.
struct CDeliveryCase
{
	const char *m_pName;
	int m_NumSent;
	std::vector<int> m_vArrived;
	// The expected totals. Each arrival falls under one of in order, duplicated, out of order or
	// unknown; lost counts the sent numbers that never came.
	long m_InOrder;
	long m_Lost;
	long m_Duplicated;
	long m_OutOfOrder;
	long m_Unknown;
};

class MarkerLedgerDeliveryTest : public ::testing::TestWithParam<CDeliveryCase>
{
};

// An arrival is in order if it follows the last new one. For 0, 2, 3 of four sent, 2 is out of
// order, 3 is in order again and 1 is lost. For 0, 2, 1 both 2 and 1 are out of order and nothing
// is lost. A repeat does not move the expected number, so 0, 1, 1, 2 has three in order.
TEST_P(MarkerLedgerDeliveryTest, TellsTheFaultsApart)
{
	const CDeliveryCase &Case = GetParam();
	CMarkerLedger Ledger(1, 1);
	Ledger.AddReceiver(0, 0);
	for(int i = 0; i < Case.m_NumSent; i++)
		Ledger.Sent(0);
	for(int Number : Case.m_vArrived)
		Ledger.Received(0, 0, Number);

	const CMarkerLedger::CTotals Totals = Ledger.Totals();
	EXPECT_EQ(Totals.m_Sent, Case.m_NumSent);
	EXPECT_EQ(Totals.m_Expected, Case.m_NumSent);
	EXPECT_EQ(Totals.m_InOrder, Case.m_InOrder);
	EXPECT_EQ(Totals.m_Lost, Case.m_Lost);
	EXPECT_EQ(Totals.m_Duplicated, Case.m_Duplicated);
	EXPECT_EQ(Totals.m_OutOfOrder, Case.m_OutOfOrder);
	EXPECT_EQ(Totals.m_Unknown, Case.m_Unknown);
	const bool Clean = Case.m_Lost == 0 && Case.m_Duplicated == 0 && Case.m_OutOfOrder == 0 && Case.m_Unknown == 0;
	EXPECT_EQ(Totals.Clean(), Clean);
	// Only a loss keeps the ledger incomplete; repeats, swaps and unknown numbers do not.
	EXPECT_EQ(Ledger.Complete(), Case.m_Lost == 0);
	EXPECT_EQ(Ledger.Missing().empty(), Case.m_Lost == 0);
	EXPECT_EQ(Ledger.Faults().empty(), Case.m_Duplicated == 0 && Case.m_OutOfOrder == 0 && Case.m_Unknown == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerLedgerDeliveryTest,
	::testing::Values(
		CDeliveryCase{"all_in_order", 4, {0, 1, 2, 3}, 4, 0, 0, 0, 0},
		CDeliveryCase{"nothing_sent", 0, {}, 0, 0, 0, 0, 0},
		CDeliveryCase{"last_one_missing", 4, {0, 1, 2}, 3, 1, 0, 0, 0},
		CDeliveryCase{"gap_in_the_middle", 4, {0, 2, 3}, 2, 1, 0, 1, 0},
		CDeliveryCase{"one_twice", 3, {0, 1, 1, 2}, 3, 0, 1, 0, 0},
		CDeliveryCase{"two_swapped", 3, {0, 2, 1}, 1, 0, 0, 2, 0},
		CDeliveryCase{"never_sent", 2, {0, 1, 2}, 2, 0, 0, 0, 1},
		CDeliveryCase{"negative", 1, {-1, 0}, 1, 0, 0, 0, 1}),
	[](const ::testing::TestParamInfo<CDeliveryCase> &Info) { return std::string(Info.param.m_pName); });

TEST(MarkerLedgerTest, EachReceiverOfAStreamMustHearIt)
{
	// stream 0 goes to receivers 0 and 1, stream 1 to receiver 1 only
	CMarkerLedger Ledger(2, 2);
	// The stream comes first here, but Received() below takes the receiver first, then the stream
	// and the number.
	Ledger.AddReceiver(0, 0);
	Ledger.AddReceiver(0, 1);
	Ledger.AddReceiver(1, 1);
	EXPECT_EQ(Ledger.Next(0), 0);
	Ledger.Sent(0);
	Ledger.Sent(0);
	Ledger.Sent(1);
	EXPECT_EQ(Ledger.Next(0), 2);
	EXPECT_EQ(Ledger.Next(1), 1);

	Ledger.Received(0, 0, 0);
	Ledger.Received(0, 0, 1);
	Ledger.Received(1, 0, 0);
	Ledger.Received(1, 1, 0);
	EXPECT_FALSE(Ledger.Complete());
	CMarkerLedger::CTotals Totals = Ledger.Totals();
	// Stream 0 sent two numbers to two receivers and stream 1 one number to one: 2 * 2 + 1 = 5.
	// Number 1 of stream 0 has not reached receiver 1 yet.
	EXPECT_EQ(Totals.m_Expected, 5);
	EXPECT_EQ(Totals.m_Lost, 1);
	ASSERT_EQ(Ledger.Missing().size(), 1u);
	EXPECT_NE(Ledger.Missing()[0].find("receiver 1, stream 0"), std::string::npos) << Ledger.Missing()[0];

	Ledger.Received(1, 0, 1);
	EXPECT_TRUE(Ledger.Complete());
	EXPECT_TRUE(Ledger.Totals().Clean());

	// receiver 0 does not hear stream 1: a marker of it there is a fault
	Ledger.Received(0, 1, 0);
	Totals = Ledger.Totals();
	EXPECT_EQ(Totals.m_Unknown, 1);
	EXPECT_FALSE(Totals.Clean());
	ASSERT_EQ(Ledger.Faults().size(), 1u);
	EXPECT_NE(Ledger.Faults()[0].find("not sent to"), std::string::npos) << Ledger.Faults()[0];
}

TEST(MarkerLedgerTest, OutOfRangeStreamsAndReceiversAreFaults)
{
	CMarkerLedger Ledger(1, 1);
	Ledger.AddReceiver(0, 0);
	Ledger.Sent(0);
	Ledger.Received(1, 0, 0);
	Ledger.Received(0, 1, 0);
	Ledger.Received(0, -1, 0);
	EXPECT_EQ(Ledger.Totals().m_Unknown, 3);
	Ledger.Received(0, 0, 0);
	// The three stray arrivals neither count as deliveries nor stop the real one from completing
	// the ledger.
	EXPECT_TRUE(Ledger.Complete());
}

TEST(MarkerLedgerTest, FaultListStaysShort)
{
	CMarkerLedger Ledger(1, 1);
	Ledger.AddReceiver(0, 0);
	Ledger.Sent(0);
	for(int i = 0; i < 1000; i++)
		Ledger.Received(0, 0, 0);
	// The first arrival is in order and the other 999 are repeats. The count goes on while the
	// list of texts stops growing.
	EXPECT_EQ(Ledger.Totals().m_Duplicated, 999);
	EXPECT_LE(Ledger.Faults().size(), 21u);
}

} // namespace
