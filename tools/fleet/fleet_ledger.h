/* What the racers were told against what the database holds: the finish lines of the chat,
 * the rows of the map's table, and the top five a server lists. Times are whole hundredths of
 * a second, as the chat shows them and the table stores them. */
#ifndef TOOLS_FLEET_FLEET_LEDGER_H
#define TOOLS_FLEET_FLEET_LEDGER_H

#include <string>
#include <vector>

struct CFinish
{
	std::string m_Name;
	int m_Hundredths = 0;

	bool operator<(const CFinish &Other) const
	{
		return m_Name != Other.m_Name ? m_Name < Other.m_Name : m_Hundredths < Other.m_Hundredths;
	}
	bool operator==(const CFinish &Other) const { return m_Name == Other.m_Name && m_Hundredths == Other.m_Hundredths; }
};

// Seconds as whole hundredths, rounded (a table's FLOAT column holds 3.42 as 3.4200000763).
int HundredthsOf(double Seconds);
// "1:05.40" for 6540.
std::string TimeText(int Hundredths);

// A server's finish announcement, "<name> finished in: <m> minute(s) <s.ss> second(s)".
bool ParseFinishLine(const std::string &Text, CFinish *pFinish);
// One line of a top-five answer, "<rank>. <name> Time: <m> minute(s) <s.ss> second(s)".
bool ParseTop5Line(const std::string &Text, int *pRank, CFinish *pEntry);
// The frame around a top-five answer.
extern const char FLEET_TOP5_HEAD[];
extern const char FLEET_TOP5_FOOT[];

struct CRowCheck
{
	long m_Told = 0;
	long m_Rows = 0;
	long m_Matched = 0; // told finishes that have their row
	long m_Missing = 0; // told, without a row
	long m_Duplicated = 0; // rows beyond the one a told finish has
	long m_Extra = 0; // rows of a name and time never told
	std::vector<std::string> m_vDetails; // the first few of each kind, readable

	bool Clean() const { return m_Missing == 0 && m_Duplicated == 0 && m_Extra == 0; }
};

// Every told finish must have exactly one row, and every row a told finish (a racer told the
// same time twice has two rows).
CRowCheck CompareFinishes(const std::vector<CFinish> &vTold, const std::vector<CFinish> &vRows, int MaxDetails = 8);

// The problems of a top-five answer (in the order it was listed, with its ranks) against the
// table's rows: it must list the names of the lowest best times (equal times in any order),
// each with its best time, ranked from 1. Empty when it agrees.
std::vector<std::string> CompareTop5(const std::vector<int> &vRanks, const std::vector<CFinish> &vListed, const std::vector<CFinish> &vRows);

#endif
