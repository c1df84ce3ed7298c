/* The figures the fleet reads from its servers: the "tick_timing" line of the remote console,
 * and the CPU time of a process and of its main thread (where the server ticks) from /proc. */
#ifndef TOOLS_FLEET_FLEET_FIGURES_H
#define TOOLS_FLEET_FLEET_FIGURES_H

#include <engine/server/tick_timing.h>

#include <cstdint>
#include <string>

#include <sys/types.h>

// The figures of a "tick_timing" line (with or without its remote-console origin).
bool ParseTickTimingLine(const std::string &Line, CTickTiming::CFigures *pFigures);

// User and system time of a /proc/<pid>/stat text, in clock ticks (-1 when it does not parse);
// the command name between the parentheses may hold blanks and parentheses of its own.
long long ParseStatCpuTicks(const std::string &Stat);
// The time on a CPU of a /proc/<pid>/task/<tid>/schedstat text, in nanoseconds (-1: none).
long long ParseSchedstatNs(const std::string &Schedstat);

struct CProcessCpu
{
	long long m_ProcessUs = -1; // every thread of the process, user and system
	long long m_MainThreadUs = -1; // the main thread alone
	bool Valid() const { return m_ProcessUs >= 0 && m_MainThreadUs >= 0; }
};
// Both of a running process; invalid ones once it has ended.
CProcessCpu ReadProcessCpu(pid_t Pid);
// The CPU time this process has used so far, in microseconds.
long long OwnCpuUs();

#endif
