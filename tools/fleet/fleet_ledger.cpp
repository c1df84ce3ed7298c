/*
 * Reads finishes out of chat text and checks them against table rows. Both line parsers share
 * ParseMinutesSeconds and store times as whole hundredths, so the comparisons can test for
 * equality without a tolerance. CompareFinishes counts how often each pair of name and time occurs
 * on either side, while CompareTop5 works out the expected times from the rows and collects the
 * disagreements instead of stopping at the first.
 */
#include "fleet_ledger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

const char FLEET_TOP5_HEAD[] = "----------- Top 5 -----------";
const char FLEET_TOP5_FOOT[] = "-------------------------------";

int HundredthsOf(double Seconds)
{
	// Rounding matters because a product can fall just short: 0.29 * 100 gives 28.999..., which a
	// plain cast would make 28.
	return (int)std::lround(Seconds * 100.0);
}

std::string TimeText(int Hundredths)
{
	char aBuf[32];
	std::snprintf(aBuf, sizeof(aBuf), "%d:%02d.%02d", Hundredths / 6000, Hundredths / 100 % 60, Hundredths % 100);
	return aBuf;
}

namespace
{
// "<m> minute(s) <s.ss> second(s)" at the start of pText, as hundredths.
bool ParseMinutesSeconds(const char *pText, int *pHundredths)
{
	int Minutes = 0;
	double Seconds = 0.0;
	int End = 0;
	// %n does not count in the result and is stored only after "second(s)" has matched, so End ==
	// 0 means that the ending is missing; the last test refuses text after it.
	if(std::sscanf(pText, "%d minute(s) %lf second(s)%n", &Minutes, &Seconds, &End) != 2 || End == 0 || pText[End] != 0)
		return false;
	if(Minutes < 0 || Seconds < 0.0 || Seconds >= 60.0)
		return false;
	*pHundredths = Minutes * 6000 + HundredthsOf(Seconds);
	return true;
}
} // namespace

bool ParseFinishLine(const std::string &Text, CFinish *pFinish)
{
	static const std::string s_Marker = " finished in: ";
	const size_t Pos = Text.find(s_Marker);
	if(Pos == std::string::npos || Pos == 0)
		return false;
	if(!ParseMinutesSeconds(Text.c_str() + Pos + s_Marker.size(), &pFinish->m_Hundredths))
		return false;
	pFinish->m_Name = Text.substr(0, Pos);
	return true;
}

bool ParseTop5Line(const std::string &Text, int *pRank, CFinish *pEntry)
{
	int Rank = 0;
	int NameStart = 0;
	if(std::sscanf(Text.c_str(), "%d. %n", &Rank, &NameStart) != 1 || NameStart == 0)
		return false;
	static const std::string s_Marker = " Time: ";
	// The last marker is taken, so a name may itself contain " Time: ". The format above skips the
	// blanks after the dot, so with an empty name the marker's own blank lies before NameStart and
	// the line is refused.
	const size_t Pos = Text.rfind(s_Marker);
	if(Pos == std::string::npos || Pos < (size_t)NameStart)
		return false;
	if(!ParseMinutesSeconds(Text.c_str() + Pos + s_Marker.size(), &pEntry->m_Hundredths))
		return false;
	*pRank = Rank;
	pEntry->m_Name = Text.substr(NameStart, Pos - NameStart);
	return true;
}

CRowCheck CompareFinishes(const std::vector<CFinish> &vTold, const std::vector<CFinish> &vRows, int MaxDetails)
{
	CRowCheck Check;
	Check.m_Told = (long)vTold.size();
	Check.m_Rows = (long)vRows.size();
	std::map<CFinish, std::pair<long, long>> Counts; // told, rows
	for(const CFinish &Finish : vTold)
		Counts[Finish].first++;
	for(const CFinish &Row : vRows)
		Counts[Row].second++;

	// One count for each kind (missing, duplicated, extra), so many lines of one kind cannot crowd
	// out another.
	int aShown[3] = {0, 0, 0};
	auto Detail = [&](int Kind, const std::string &Line) {
		if(aShown[Kind]++ < MaxDetails)
			Check.m_vDetails.push_back(Line);
	};
	for(const auto &Entry : Counts)
	{
		const CFinish &Finish = Entry.first;
		const long Told = Entry.second.first, Rows = Entry.second.second;
		const std::string What = Finish.m_Name + " " + TimeText(Finish.m_Hundredths);
		// Told twice with three rows is 2 matched and 1 duplicated; told twice with one row is 1
		// matched and 1 missing. In the totals, told equals matched plus missing, and rows equal
		// matched plus duplicated plus extra.
		Check.m_Matched += std::min(Told, Rows);
		if(Rows < Told)
		{
			Check.m_Missing += Told - Rows;
			Detail(0, "missing: " + What + " told " + std::to_string(Told) + " time(s), " + std::to_string(Rows) + " row(s)");
		}
		else if(Rows > Told && Told > 0)
		{
			Check.m_Duplicated += Rows - Told;
			Detail(1, "duplicated: " + What + " told " + std::to_string(Told) + " time(s), " + std::to_string(Rows) + " row(s)");
		}
		else if(Rows > Told)
		{
			Check.m_Extra += Rows;
			Detail(2, "extra: " + What + " never told, " + std::to_string(Rows) + " row(s)");
		}
	}
	return Check;
}

std::vector<std::string> CompareTop5(const std::vector<int> &vRanks, const std::vector<CFinish> &vListed, const std::vector<CFinish> &vRows)
{
	// The lowest time of each name: a racer with rows of 342 and 310 takes one place, with 310.
	std::map<std::string, int> Best;
	for(const CFinish &Row : vRows)
	{
		auto It = Best.find(Row.m_Name);
		if(It == Best.end() || Row.m_Hundredths < It->second)
			Best[Row.m_Name] = Row.m_Hundredths;
	}
	std::vector<int> vBestTimes;
	for(const auto &Entry : Best)
		vBestTimes.push_back(Entry.second);
	std::sort(vBestTimes.begin(), vBestTimes.end());
	const size_t Expected = std::min<size_t>(5, vBestTimes.size());

	std::vector<std::string> vProblems;
	if(vListed.size() != Expected)
		vProblems.push_back("lists " + std::to_string(vListed.size()) + " names, the table has " + std::to_string(Expected) + " to list");
	std::vector<std::string> vSeen;
	for(size_t i = 0; i < vListed.size(); i++)
	{
		const CFinish &Entry = vListed[i];
		// An entry without a rank is shown with -1 and reported as out of order.
		const std::string What = std::to_string(i < vRanks.size() ? vRanks[i] : -1) + ". " + Entry.m_Name + " " + TimeText(Entry.m_Hundredths);
		if(i >= vRanks.size() || vRanks[i] != (int)i + 1)
			vProblems.push_back(What + ": ranked out of order");
		if(std::find(vSeen.begin(), vSeen.end(), Entry.m_Name) != vSeen.end())
			vProblems.push_back(What + ": listed twice");
		vSeen.push_back(Entry.m_Name);
		auto It = Best.find(Entry.m_Name);
		if(It == Best.end())
			vProblems.push_back(What + ": no row of that name");
		else if(It->second != Entry.m_Hundredths)
			vProblems.push_back(What + ": the table's best is " + TimeText(It->second));
		// equal best times may come in any order, but the i-th place has the i-th lowest time
		if(i < vBestTimes.size() && Entry.m_Hundredths != vBestTimes[i])
			vProblems.push_back(What + ": place " + std::to_string(i + 1) + " belongs to the time " + TimeText(vBestTimes[i]));
	}
	return vProblems;
}
