/* What the soak reads of the server's memory from outside: the resident set size of the process
 * (/proc/<pid>/status) and the tracking allocator's live blocks, from the dump that the
 * server's "dbg_dumpmem" command writes (one line "file(line): size" per live block); and the
 * judgement whether either grew after the warm-up. */
#ifndef TOOLS_SOAK_MEMORY_WATCH_H
#define TOOLS_SOAK_MEMORY_WATCH_H

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The "VmRSS" of a process in kB; -1 when it cannot be read (the process is gone).
long ReadRssKb(pid_t Pid);
// The same from the text of a /proc status file.
long ParseRssKb(const std::string &StatusText);

struct CAllocatorDump
{
	struct CSite
	{
		long m_Blocks = 0;
		long m_Bytes = 0;
	};
	bool m_Valid = false; // every line parsed
	long m_Blocks = 0;
	long m_Bytes = 0;
	std::map<std::string, CSite> m_Sites; // by "file(line)"
};
CAllocatorDump ParseAllocatorDump(const std::string &Text);
// The allocation sites whose live bytes or blocks differ between two dumps, the largest rise
// first, one line each ("src/x.cpp(12): +3 blocks, +4096 bytes"); at most MaxLines.
std::vector<std::string> AllocatorSiteChanges(const CAllocatorDump &From, const CAllocatorDump &To, int MaxLines);

// Samples over the run, in seconds since the clients began to play. Only the samples from
// the end of the warm-up on count; of those, the median of the first third of that time is
// compared with the median of the last third, so that the ups and downs of what the server
// holds for a moment (snapshots, shots in flight) do not count as growth, while a steady rise
// does.
class CMemoryWatch
{
public:
	struct CLimits
	{
		long m_RssKb = 1024; // the resident size may rise this much from the first third to the last
		long m_AllocatorBytes = 262144; // the allocator's live bytes likewise
		long m_AllocatorBlocks = 32; // and its live blocks
	};
	// One measure over the time after the warm-up.
	struct CSpan
	{
		bool m_Valid = false; // samples in both thirds
		long m_Early = 0; // median of the first third
		long m_Late = 0; // median of the last third
		long m_Peak = 0;
		long m_Last = 0;
		long Growth() const { return m_Late - m_Early; }
	};
	struct CFigures
	{
		int m_NumRss = 0;
		int m_NumDumps = 0;
		long m_RssFirstKb = -1; // the first sample of the run, during the warm-up
		CSpan m_RssKb;
		CSpan m_AllocatorBytes;
		CSpan m_AllocatorBlocks;
		// the first dump after the warm-up and the last one, for the sites that changed
		CAllocatorDump m_DumpWarm;
		CAllocatorDump m_DumpLast;
	};

	explicit CMemoryWatch(double WarmupSeconds) :
		m_WarmupSeconds(WarmupSeconds) {}

	void AddRss(double Seconds, long Kb);
	void AddDump(double Seconds, const CAllocatorDump &Dump);

	CFigures Figures() const;
	// The samples at every StepSeconds of the run, one line each: time, resident size,
	// allocator bytes and blocks (the latest sample of each at that time).
	std::vector<std::string> Timeline(int StepSeconds) const;
	// The reasons the memory counts as grown (empty: it did not); each line names the figure.
	std::vector<std::string> Growth(const CLimits &Limits) const;

private:
	struct CRssSample
	{
		double m_Seconds;
		long m_Kb;
	};
	struct CDumpSample
	{
		double m_Seconds;
		CAllocatorDump m_Dump;
	};
	double m_WarmupSeconds;
	std::vector<CRssSample> m_vRss;
	std::vector<CDumpSample> m_vDumps;

	// The span of (time, value) samples after the warm-up.
	CSpan Span(const std::vector<std::pair<double, long>> &vSamples) const;
};

#endif
