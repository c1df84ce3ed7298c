/* The soak's command line. */
#ifndef TOOLS_SOAK_SOAK_OPTIONS_H
#define TOOLS_SOAK_SOAK_OPTIONS_H

#include <string>

struct CSoakOptions
{
	int m_Seconds = 600; // how long the clients play
	int m_WarmupSeconds = -1; // memory counts from here on; -1: half the run, at most 60 s
	int m_NumClients = 16;
	double m_LossPercent = 5.0; // of the datagrams of each direction
	double m_ReorderPercent = 5.0; // of the datagrams that are not lost
	unsigned m_Seed = 0; // 0: from the clock
	std::string m_Program; // empty: the gamesrv built next to the soak
	std::string m_Dir; // empty: a temporary folder that is removed at the end
	// how much the memory may rise after the warm-up (CMemoryWatch)
	long m_RssLimitKb = 1024;
	long m_AllocatorBytesLimit = 262144;
	long m_AllocatorBlocksLimit = 32;

	int WarmupSeconds() const;
};

extern const char SOAK_USAGE[];

// False, with the reason in pError, when the command line is not understood; pHelp is set for
// --help.
bool ParseSoakOptions(int argc, const char *const *argv, CSoakOptions *pOptions, bool *pHelp, std::string *pError);

#endif
