/* The fleet's comparison of what the racers were told with the table: the chat lines read
 * back, every told finish against the rows, and a top five against the rows. */
#include <fleet_ledger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FleetLedger, ReadsFinishAndTopFiveLines)
{
	// The name and the hundredths of a row count only where m_Ok is true; refused lines carry
	// placeholders there.
	struct
	{
		const char *m_pLine;
		bool m_Ok;
		const char *m_pName;
		// Minutes weigh 6000 and seconds 100, so "1 minute(s) 15.50 second(s)" is 6000 + 1550 =
		// 7550. The seconds may be padded with a second blank, as in the first row, but 61.00 is
		// refused because a full minute belongs in the minutes.
		int m_Hundredths;
	} aFinishes[] = {
		{"fleet000-03 finished in: 0 minute(s)  1.64 second(s)", true, "fleet000-03", 164},
		{"a b finished in: 1 minute(s) 15.50 second(s)", true, "a b", 7550},
		{"x finished in: 12 minute(s) 59.99 second(s)", true, "x", 12 * 6000 + 5999},
		{"finished in: 0 minute(s) 1.00 second(s)", false, "", 0},
		{" finished in: 0 minute(s) 1.00 second(s)", false, "", 0},
		{"x finished in: 0 minute(s) 1.00 second(s) and more", false, "", 0},
		{"x finished in: 0 minute(s) 61.00 second(s)", false, "", 0},
		{"x finished in: 0 minutes 1.00 seconds", false, "", 0},
		{"New record: 0.06 second(s) better.", false, "", 0},
	};
	for(const auto &Case : aFinishes)
	{
		SCOPED_TRACE(Case.m_pLine);
		CFinish Finish;
		ASSERT_EQ(ParseFinishLine(Case.m_pLine, &Finish), Case.m_Ok);
		// For a refused line only the return value is checked, not what Finish holds.
		if(Case.m_Ok)
		{
			EXPECT_EQ(Finish.m_Name, Case.m_pName);
			EXPECT_EQ(Finish.m_Hundredths, Case.m_Hundredths);
		}
	}

	int Rank = 0;
	CFinish Entry;
	ASSERT_TRUE(ParseTop5Line("3. fleet001-07 Time: 0 minute(s) 1.66 second(s)", &Rank, &Entry));
	EXPECT_EQ(Rank, 3);
	EXPECT_EQ(Entry.m_Name, "fleet001-07");
	EXPECT_EQ(Entry.m_Hundredths, 166);
	// a name may hold what the line is made of
	ASSERT_TRUE(ParseTop5Line("1. a. Time: b Time: 2 minute(s) 0.50 second(s)", &Rank, &Entry));
	// The name holds both separators of the line, so the rank has to end at the first ". " and the
	// name at the last " Time: ". The time is then 2 * 6000 + 50 = 12050.
	EXPECT_EQ(Entry.m_Name, "a. Time: b");
	EXPECT_EQ(Entry.m_Hundredths, 12050);
	EXPECT_FALSE(ParseTop5Line(FLEET_TOP5_HEAD, &Rank, &Entry));
	// With nothing between the rank and the time there is no name, so the line is refused.
	EXPECT_FALSE(ParseTop5Line("1. Time: 0 minute(s) 1.00 second(s)", &Rank, &Entry));

	// what a FLOAT column gives back for a time stored as "%.2f"
	EXPECT_EQ(HundredthsOf((double)1.64f), 164);
	// 75.5 is exact in a float, but the 1.64 above widens to slightly less than 1.64, so cutting
	// off instead of rounding would give 163.
	EXPECT_EQ(HundredthsOf((double)75.5f), 7550);
	EXPECT_EQ(TimeText(7550), "1:15.50");
}

TEST(FleetLedger, EveryToldFinishHasExactlyOneRow)
{
	// A1 and A2 share a name and differ in time: a row matches a told finish only when both agree.
	const CFinish A1{"a", 164}, A2{"a", 170}, B1{"b", 166};
	struct
	{
		const char *m_pName;
		std::vector<CFinish> m_vTold, m_vRows;
		// Each told finish is matched or missing, and each row is matched, duplicated (a surplus
		// copy of a told finish) or extra (never told). In "a finish saved twice" that makes 2 + 0
		// = 2 told and 2 + 1 + 0 = 3 rows.
		long m_Matched, m_Missing, m_Duplicated, m_Extra;
	} aCases[] = {
		{"every finish once", {A1, A2, B1}, {B1, A2, A1}, 3, 0, 0, 0},
		{"a finish lost", {A1, A2, B1}, {A1, B1}, 2, 1, 0, 0},
		{"a finish saved twice", {A1, B1}, {A1, B1, B1}, 2, 0, 1, 0},
		{"a row nobody was told", {A1}, {A1, A2}, 1, 0, 0, 1},
		{"the same time told twice, two rows", {A1, A1}, {A1, A1}, 2, 0, 0, 0},
		{"the same time told twice, one row", {A1, A1}, {A1}, 1, 1, 0, 0},
		{"another name's time", {A1}, {CFinish{"b", 164}}, 0, 1, 0, 1},
		{"nothing told, nothing stored", {}, {}, 0, 0, 0, 0},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const CRowCheck Check = CompareFinishes(Case.m_vTold, Case.m_vRows);
		EXPECT_EQ(Check.m_Told, (long)Case.m_vTold.size());
		EXPECT_EQ(Check.m_Rows, (long)Case.m_vRows.size());
		EXPECT_EQ(Check.m_Matched, Case.m_Matched);
		EXPECT_EQ(Check.m_Missing, Case.m_Missing);
		EXPECT_EQ(Check.m_Duplicated, Case.m_Duplicated);
		EXPECT_EQ(Check.m_Extra, Case.m_Extra);
		EXPECT_EQ(Check.Clean(), Case.m_Missing + Case.m_Duplicated + Case.m_Extra == 0);
		// Details come exactly when one of the three fault counts is above zero.
		EXPECT_EQ(Check.m_vDetails.empty(), Check.Clean());
	}
	// the details stay readable however much is wrong
	std::vector<CFinish> vMany;
	for(int i = 0; i < 100; i++)
		vMany.push_back({"a", 100 + i});
	// All 100 finishes lack a row, yet the third argument caps the details at 8.
	EXPECT_EQ(CompareFinishes(vMany, {}, 8).m_vDetails.size(), 8u);
}

TEST(FleetLedger, TopFiveAgreesWithTheTable)
{
	// best times: a 1.50, b 1.52, c 1.52, d 1.60, e 1.70, f 1.80; a has a slower row too
	const std::vector<CFinish> vRows = {{"a", 190}, {"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}, {"e", 170}, {"f", 180}, {"f", 199}};
	// Returns what CompareTop5 objects to, so an empty result means agreement. Ranks left empty
	// are filled in as 1, 2, 3 and so on; vRanks is a copy, so the caller's list stays as it was.
	auto Problems = [&](const std::vector<CFinish> &vListed, std::vector<int> vRanks = {}) {
		if(vRanks.empty())
			for(size_t i = 0; i < vListed.size(); i++)
				vRanks.push_back((int)i + 1);
		return CompareTop5(vRanks, vListed, vRows);
	};
	EXPECT_TRUE(Problems({{"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}, {"e", 170}}).empty());
	// equal times in the other order
	EXPECT_TRUE(Problems({{"a", 150}, {"c", 152}, {"b", 152}, {"d", 160}, {"e", 170}}).empty());

	struct
	{
		const char *m_pName;
		std::vector<CFinish> m_vListed;
		// Empty means counting from 1, so that only the listed entries are wrong.
		std::vector<int> m_vRanks;
	} aWrong[] = {
		{"a slower row instead of the best", {{"a", 190}, {"b", 152}, {"c", 152}, {"d", 160}, {"e", 170}}, {}},
		{"two places swapped", {{"a", 150}, {"b", 152}, {"c", 152}, {"e", 170}, {"d", 160}}, {}},
		{"one short", {{"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}}, {}},
		{"one too many", {{"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}, {"e", 170}, {"f", 180}}, {}},
		{"a name twice", {{"a", 150}, {"a", 150}, {"c", 152}, {"d", 160}, {"e", 170}}, {}},
		{"a name without rows", {{"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}, {"z", 170}}, {}},
		{"ranks that do not count from 1", {{"a", 150}, {"b", 152}, {"c", 152}, {"d", 160}, {"e", 170}}, {2, 3, 4, 5, 6}},
	};
	for(const auto &Case : aWrong)
	{
		SCOPED_TRACE(Case.m_pName);
		EXPECT_FALSE(Problems(Case.m_vListed, Case.m_vRanks).empty());
	}

	// an empty table lists nobody; a table of two lists both
	EXPECT_TRUE(CompareTop5({}, {}, {}).empty());
	// An entry listed against an empty table is a problem.
	EXPECT_FALSE(CompareTop5({1}, {{"a", 150}}, {}).empty());
	// Two names are enough when the table has no more, and the order follows the times, not the
	// order of the rows.
	EXPECT_TRUE(CompareTop5({1, 2}, {{"b", 152}, {"a", 160}}, {{"a", 160}, {"b", 152}}).empty());
}
