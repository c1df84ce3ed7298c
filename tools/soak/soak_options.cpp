/*
 * Turns the command line into a CSoakOptions and builds the help text. ParseSoakOptions walks the
 * arguments once, writes each accepted value straight into the caller's struct and stops at the
 * first one it can't accept, leaving the reason in pError. The warm-up is checked only after the
 * last argument, through WarmupSeconds, which works out the value when none was given. The help
 * text takes its default figures from a default-constructed CSoakOptions, so it follows changes to
 * those defaults.
 */
#include "soak_options.h"

#include <support/long_run.h>

#include <engine/shared/protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string SoakUsage()
{
	const CSoakOptions Defaults;
	char aBuf[2048];
	// The arguments must stay in the order of the conversions in the text. snprintf cuts what does
	// not fit without failing, so the buffer has to grow with the option list.
	std::snprintf(aBuf, sizeof(aBuf),
		"usage: soak [options]\n"
		"Runs the real gamesrv with clients behind a lossy relay, then checks that every vital\n"
		"marker arrived exactly once and in order, that every client is still connected and that\n"
		"the server's memory did not grow after the warm-up. Exit status 0: passed; 1: a check\n"
		"failed; 2: the soak could not run.\n"
		"  --seconds N          how long the clients play (%d)\n"
		"  --warmup N           seconds before memory counts (half the run, at most 60)\n"
		"  --clients N          1 to %d (%d)\n"
		"  --loss PERCENT       datagrams lost in each direction (%g)\n"
		"  --reorder PERCENT    datagrams held back behind the next one (%g)\n"
		"  --seed N             random seed (from the clock)\n"
		"  --program PATH       the server program (the gamesrv of this build)\n"
		"  --dir PATH           run the server in this folder and keep it (a temporary folder)\n"
		"Memory counts as grown when the median of the last third of the time after the warm-up\n"
		"lies above the median of the first third by more than:\n"
		"  --rss-limit KB          for the resident size (%ld)\n"
		"  --alloc-bytes-limit N   for the allocator's live bytes (%ld)\n"
		"  --alloc-blocks-limit N  for the allocator's live blocks (%ld)\n",
		Defaults.m_Seconds, NET_MAX_CLIENTS, Defaults.m_NumClients, Defaults.m_LossPercent, Defaults.m_ReorderPercent,
		Defaults.m_MemoryLimits.m_RssKb, Defaults.m_MemoryLimits.m_AllocatorBytes, Defaults.m_MemoryLimits.m_AllocatorBlocks);
	return aBuf;
}

// A negative m_WarmupSeconds means not given: 600 s give min(60, 300) = 60, 90 s give 45, and 1 s
// gives 0.
int CSoakOptions::WarmupSeconds() const
{
	return m_WarmupSeconds >= 0 ? m_WarmupSeconds : std::min(60, m_Seconds / 2);
}

namespace
{
const int MAX_SOAK_SECONDS = 7 * 24 * 3600;

bool ParsePercent(const char *pText, double *pValue)
{
	errno = 0;
	char *pEnd = nullptr;
	const double Value = std::strtod(pText, &pEnd);
	// Refuses an empty text, trailing characters such as "5%", and values out of range. The range
	// is tested as a negated "inside" because NaN fails every comparison and would slip through a
	// test for "outside".
	if(errno || pEnd == pText || *pEnd || !(Value >= 0.0 && Value <= 100.0))
		return false;
	*pValue = Value;
	return true;
}
} // namespace

bool ParseSoakOptions(int argc, const char *const *argv, CSoakOptions *pOptions, bool *pHelp, std::string *pError)
{
	*pHelp = false;
	for(int i = 1; i < argc; i++)
	{
		// A repeated option overwrites its earlier value. Help ends the parsing at once, so
		// nothing after it is looked at.
		const std::string Name = argv[i];
		if(Name == "--help" || Name == "-h")
		{
			*pHelp = true;
			return true;
		}
		if(i + 1 >= argc)
		{
			*pError = "missing value for " + Name;
			return false;
		}
		// The next argument is taken as the value whatever it looks like, even when it begins with
		// dashes.
		const char *pValue = argv[++i];
		auto SetInt = [pValue](int *pTarget, long Min, long Max) {
			long Number = 0;
			if(!ParseBoundedLong(pValue, Min, Max, &Number))
				return false;
			*pTarget = (int)Number;
			return true;
		};
		bool Ok = true;
		if(Name == "--seconds")
			Ok = SetInt(&pOptions->m_Seconds, 1, MAX_SOAK_SECONDS);
		else if(Name == "--warmup")
			Ok = SetInt(&pOptions->m_WarmupSeconds, 0, MAX_SOAK_SECONDS);
		else if(Name == "--clients")
			Ok = SetInt(&pOptions->m_NumClients, 1, NET_MAX_CLIENTS);
		else if(Name == "--loss")
			Ok = ParsePercent(pValue, &pOptions->m_LossPercent);
		else if(Name == "--reorder")
			Ok = ParsePercent(pValue, &pOptions->m_ReorderPercent);
		else if(Name == "--seed")
		{
			int Seed = 0;
			// Zero is refused here because it stands for a seed from the clock.
			Ok = SetInt(&Seed, 1, 0x7fffffff);
			pOptions->m_Seed = (unsigned)Seed;
		}
		else if(Name == "--program")
			pOptions->m_Program = pValue;
		else if(Name == "--dir")
			pOptions->m_Dir = pValue;
		else if(Name == "--rss-limit")
			Ok = ParseBoundedLong(pValue, 0, 1L << 30, &pOptions->m_MemoryLimits.m_RssKb);
		else if(Name == "--alloc-bytes-limit")
			Ok = ParseBoundedLong(pValue, 0, 1L << 40, &pOptions->m_MemoryLimits.m_AllocatorBytes);
		else if(Name == "--alloc-blocks-limit")
			Ok = ParseBoundedLong(pValue, 0, 1L << 30, &pOptions->m_MemoryLimits.m_AllocatorBlocks);
		else
		{
			*pError = "unknown option " + Name;
			return false;
		}
		if(!Ok)
		{
			*pError = "bad value for " + Name + ": " + pValue;
			return false;
		}
	}
	// Waits for the whole line because --seconds and --warmup may come in either order. The
	// derived default passes for each accepted length, since half of it is less than the whole;
	// --seconds 100 --warmup 100 is refused.
	if(pOptions->WarmupSeconds() >= pOptions->m_Seconds)
	{
		*pError = "the warm-up must end before the run does";
		return false;
	}
	return true;
}
