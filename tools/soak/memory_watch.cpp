/*
 * Turns the text of /proc and of allocator dumps into numbers, keeps them as timed samples and
 * judges growth by comparing an early median with a late one. AddRss and AddDump append samples;
 * Figures passes each of the three measures through Span, and Growth holds the results against the
 * limits. Samples must be added in time order, because Timeline walks both lists forward and the
 * last entry counts as the newest.
 */
#include "memory_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

long ParseRssKb(const std::string &StatusText)
{
	std::istringstream Lines(StatusText);
	std::string Line;
	while(std::getline(Lines, Line))
	{
		long Kb = 0;
		// The space in the format matches a tab and padding too, so "VmRSS:", a tab and "5120 kB"
		// give 5120.
		if(std::sscanf(Line.c_str(), "VmRSS: %ld kB", &Kb) == 1)
			return Kb;
	}
	return -1;
}

long ReadRssKb(pid_t Pid)
{
	std::ifstream File("/proc/" + std::to_string(Pid) + "/status");
	if(!File)
		return -1;
	std::stringstream Text;
	Text << File.rdbuf();
	return ParseRssKb(Text.str());
}

CAllocatorDump ParseAllocatorDump(const std::string &Text)
{
	CAllocatorDump Dump;
	Dump.m_Valid = true;
	std::istringstream Lines(Text);
	std::string Line;
	while(std::getline(Lines, Line))
	{
		if(Line.empty())
			continue;
		// "file(line): size"; the file name itself may hold parentheses, the last ones count
		const size_t Close = Line.rfind("): ");
		const size_t Open = Close == std::string::npos ? std::string::npos : Line.rfind('(', Close);
		char *pEnd = nullptr;
		// For "src/x.cpp(12): 4096" Close is the last bracket, the number starts three characters
		// after it, and the site key becomes "src/x.cpp(12)".
		const long Size = Close == std::string::npos ? 0 : std::strtol(Line.c_str() + Close + 3, &pEnd, 10);
		// pEnd is still null when the line has no separator, and text after the number leaves
		// *pEnd non-zero. A bad line makes the dump invalid, but the other lines are still summed.
		if(Open == std::string::npos || !pEnd || *pEnd != 0 || Size < 0)
		{
			Dump.m_Valid = false;
			continue;
		}
		CAllocatorDump::CSite &Site = Dump.m_Sites[Line.substr(0, Close + 1)];
		Site.m_Blocks++;
		Site.m_Bytes += Size;
		Dump.m_Blocks++;
		Dump.m_Bytes += Size;
	}
	return Dump;
}

std::vector<std::string> AllocatorSiteChanges(const CAllocatorDump &From, const CAllocatorDump &To, int MaxLines)
{
	struct CChange
	{
		std::string m_Site;
		long m_Blocks;
		long m_Bytes;
	};
	std::vector<CChange> vChanges;
	std::map<std::string, CAllocatorDump::CSite> Sites = To.m_Sites;
	// Indexing adds a zero entry for a site that To lacks and leaves an existing one alone, so a
	// site whose blocks were all freed shows as a drop.
	for(const auto &Entry : From.m_Sites)
		Sites[Entry.first];
	for(const auto &Entry : Sites)
	{
		const auto It = From.m_Sites.find(Entry.first);
		const CAllocatorDump::CSite Before = It == From.m_Sites.end() ? CAllocatorDump::CSite() : It->second;
		const long Blocks = Entry.second.m_Blocks - Before.m_Blocks;
		const long Bytes = Entry.second.m_Bytes - Before.m_Bytes;
		if(Blocks != 0 || Bytes != 0)
			vChanges.push_back({Entry.first, Blocks, Bytes});
	}
	// Falls sort last and are the first to be cut by MaxLines; equal byte changes stay in the
	// map's order by site.
	std::stable_sort(vChanges.begin(), vChanges.end(), [](const CChange &a, const CChange &b) { return a.m_Bytes > b.m_Bytes; });
	std::vector<std::string> vLines;
	for(const CChange &Change : vChanges)
	{
		if((int)vLines.size() >= MaxLines)
			break;
		char aBuf[512];
		std::snprintf(aBuf, sizeof(aBuf), "%s: %+ld blocks, %+ld bytes", Change.m_Site.c_str(), Change.m_Blocks, Change.m_Bytes);
		vLines.push_back(aBuf);
	}
	return vLines;
}

void CMemoryWatch::AddRss(double Seconds, long Kb)
{
	if(Kb >= 0)
		m_vRss.push_back({Seconds, Kb});
}

void CMemoryWatch::AddDump(double Seconds, const CAllocatorDump &Dump)
{
	m_vDumps.push_back({Seconds, Dump});
}

namespace
{
long Median(std::vector<long> vValues)
{
	std::sort(vValues.begin(), vValues.end());
	// An even count gives the upper of the two middle values: 10, 20, 30, 40 give 30. The list
	// must not be empty, which Span checks before it calls.
	return vValues[vValues.size() / 2];
}
} // namespace

CMemoryWatch::CSpan CMemoryWatch::Span(const std::vector<std::pair<double, long>> &vSamples) const
{
	CSpan Span;
	// Starting at the warm-up's end keeps the third from being negative when all samples are
	// earlier.
	double End = m_WarmupSeconds;
	for(const auto &Sample : vSamples)
		End = std::max(End, Sample.first);
	// With a warm-up of 60 s and the last sample at 600 s a third is 180 s: early is 60 to 240,
	// late is 420 to 600.
	const double Third = (End - m_WarmupSeconds) / 3.0;
	std::vector<long> vEarly, vLate;
	for(const auto &Sample : vSamples)
	{
		if(Sample.first < m_WarmupSeconds)
			continue;
		if(Sample.first <= m_WarmupSeconds + Third)
			vEarly.push_back(Sample.second);
		if(Sample.first >= End - Third)
			vLate.push_back(Sample.second);
		Span.m_Peak = std::max(Span.m_Peak, Sample.second);
		Span.m_Last = Sample.second;
	}
	// Without the test of Third, samples at one single moment would fall into both groups and show
	// a growth of zero.
	Span.m_Valid = !vEarly.empty() && !vLate.empty() && Third > 0;
	if(Span.m_Valid)
	{
		Span.m_Early = Median(vEarly);
		Span.m_Late = Median(vLate);
	}
	return Span;
}

CMemoryWatch::CFigures CMemoryWatch::Figures() const
{
	CFigures Figures;
	Figures.m_NumRss = (int)m_vRss.size();
	Figures.m_NumDumps = (int)m_vDumps.size();
	if(!m_vRss.empty())
		Figures.m_RssFirstKb = m_vRss.front().m_Kb;
	std::vector<std::pair<double, long>> vRss, vBytes, vBlocks;
	for(const CRssSample &Sample : m_vRss)
		vRss.emplace_back(Sample.m_Seconds, Sample.m_Kb);
	bool HaveWarm = false;
	for(const CDumpSample &Sample : m_vDumps)
	{
		// A dump that did not parse has incomplete sums, so it takes no part in the figures;
		// Growth reports it separately.
		if(!Sample.m_Dump.m_Valid)
			continue;
		vBytes.emplace_back(Sample.m_Seconds, Sample.m_Dump.m_Bytes);
		vBlocks.emplace_back(Sample.m_Seconds, Sample.m_Dump.m_Blocks);
		if(Sample.m_Seconds >= m_WarmupSeconds && !HaveWarm)
		{
			Figures.m_DumpWarm = Sample.m_Dump;
			HaveWarm = true;
		}
		Figures.m_DumpLast = Sample.m_Dump;
	}
	Figures.m_RssKb = Span(vRss);
	Figures.m_AllocatorBytes = Span(vBytes);
	Figures.m_AllocatorBlocks = Span(vBlocks);
	return Figures;
}

std::vector<std::string> CMemoryWatch::Timeline(int StepSeconds) const
{
	std::vector<std::string> vLines;
	if(StepSeconds <= 0 || m_vRss.empty())
		return vLines;
	size_t NextRss = 0, NextDump = 0;
	const double End = std::max(m_vRss.back().m_Seconds, m_vDumps.empty() ? 0.0 : m_vDumps.back().m_Seconds);
	long Kb = -1;
	const CAllocatorDump *pDump = nullptr;
	for(double At = 0;; At += StepSeconds)
	{
		// The last line is set at End itself: a step of 50 and an End of 120 give lines at 0, 50,
		// 100 and 120.
		const bool Last = At >= End;
		const double Until = Last ? End : At;
		// Both loops carry on where the step before stopped, so Kb and pDump hold the newest
		// sample up to Until and stay as they are when a step brings none.
		while(NextRss < m_vRss.size() && m_vRss[NextRss].m_Seconds <= Until)
			Kb = m_vRss[NextRss++].m_Kb;
		while(NextDump < m_vDumps.size() && m_vDumps[NextDump].m_Seconds <= Until)
			pDump = &m_vDumps[NextDump++].m_Dump;
		char aBuf[160];
		if(pDump)
			std::snprintf(aBuf, sizeof(aBuf), "%6.0f s: resident %6ld kB, allocator %8ld bytes in %5ld blocks", Until, Kb, pDump->m_Bytes, pDump->m_Blocks);
		else
			std::snprintf(aBuf, sizeof(aBuf), "%6.0f s: resident %6ld kB", Until, Kb);
		if(Kb >= 0 || pDump)
			vLines.push_back(aBuf);
		if(Last)
			break;
	}
	return vLines;
}

std::vector<std::string> CMemoryWatch::Growth(const CLimits &Limits) const
{
	std::vector<std::string> vReasons;
	const CFigures Figures = this->Figures();
	struct CCheck
	{
		const char *m_pName;
		const CSpan *m_pSpan;
		long m_Limit;
	};
	// The table points into the local Figures, which therefore has to outlive the loop.
	const CCheck aChecks[] = {
		{"resident size (kB)", &Figures.m_RssKb, Limits.m_RssKb},
		{"allocator bytes", &Figures.m_AllocatorBytes, Limits.m_AllocatorBytes},
		{"allocator blocks", &Figures.m_AllocatorBlocks, Limits.m_AllocatorBlocks},
	};
	for(const CCheck &Check : aChecks)
	{
		char aBuf[256];
		// Too few samples is itself a reason, so a run that could not be measured does not pass. A
		// rise equal to the limit is accepted.
		if(!Check.m_pSpan->m_Valid)
			std::snprintf(aBuf, sizeof(aBuf), "too few samples of the %s after the warm-up", Check.m_pName);
		else if(Check.m_pSpan->Growth() > Check.m_Limit)
			std::snprintf(aBuf, sizeof(aBuf), "the %s rose from %ld to %ld after the warm-up (medians of the first and last third; limit +%ld)",
				Check.m_pName, Check.m_pSpan->m_Early, Check.m_pSpan->m_Late, Check.m_Limit);
		else
			continue;
		vReasons.push_back(aBuf);
	}
	for(const CDumpSample &Sample : m_vDumps)
	{
		if(!Sample.m_Dump.m_Valid)
		{
			vReasons.push_back("an allocator dump did not parse");
			break;
		}
	}
	return vReasons;
}
