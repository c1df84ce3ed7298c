/*
 * Turns console and /proc text into figures and measures this process's own CPU use. The parsers
 * work on text alone and report failure by false or -1; ReadProcessCpu feeds them the files of one
 * process and converts both results to microseconds. CPU times are running totals, so the use over
 * a period is the difference of two readings.
 */
#include "fleet_figures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

bool ParseTickTimingLine(const std::string &Line, CTickTiming::CFigures *pFigures)
{
	const size_t Start = Line.find("tick timing over ");
	if(Start == std::string::npos)
		return false;
	const char *pText = Line.c_str() + Start;
	// Filled apart from pFigures, so a false return leaves the caller's figures as they were.
	CTickTiming::CFigures Figures;
	long long Ticks = 0;
	if(std::sscanf(pText, "tick timing over %lf s: %lld ticks", &Figures.m_Seconds, &Ticks) != 2)
		return false;
	Figures.m_Ticks = Ticks;
	// The lowest count may be absent only if the line says that no whole second has passed;
	// m_LowestPerSecond then keeps its default.
	const char *pLowest = std::strstr(pText, ", lowest ");
	if(pLowest)
	{
		if(std::sscanf(pLowest, ", lowest %d in one second", &Figures.m_LowestPerSecond) != 1)
			return false;
	}
	else if(!std::strstr(pText, "no whole second yet"))
		return false;
	const char *pLateness = std::strstr(pText, "lateness ");
	double P50 = 0.0, P99 = 0.0, Max = 0.0;
	if(!pLateness || std::sscanf(pLateness, "lateness p50 %lf ms, p99 %lf ms, max %lf ms", &P50, &P99, &Max) != 3)
		return false;
	// The cast truncates, so adding 0.5 rounds to the nearest microsecond: 1.2346 ms gives 1235.1,
	// then 1235.
	Figures.m_LatenessP50Us = (int64_t)(P50 * 1000.0 + 0.5);
	Figures.m_LatenessP99Us = (int64_t)(P99 * 1000.0 + 0.5);
	Figures.m_LatenessMaxUs = (int64_t)(Max * 1000.0 + 0.5);
	*pFigures = Figures;
	return true;
}

long long ParseStatCpuTicks(const std::string &Stat)
{
	// after the command's closing parenthesis: state (field 3) ... utime (14), stime (15)
	const size_t Close = Stat.rfind(')');
	if(Close == std::string::npos)
		return -1;
	std::istringstream Fields(Stat.substr(Close + 1));
	std::string Field;
	long long UserTicks = -1, SystemTicks = -1;
	for(int Number = 3; Number <= 15 && Fields >> Field; Number++)
	{
		if(Number == 14)
			UserTicks = std::atoll(Field.c_str());
		else if(Number == 15)
			SystemTicks = std::atoll(Field.c_str());
	}
	if(UserTicks < 0 || SystemTicks < 0)
		return -1;
	return UserTicks + SystemTicks;
}

long long ParseSchedstatNs(const std::string &Schedstat)
{
	long long Ns = -1;
	if(std::sscanf(Schedstat.c_str(), "%lld", &Ns) != 1)
		return -1;
	return Ns;
}

namespace
{
std::string ReadFile(const std::string &Path)
{
	// A file that cannot be opened gives an empty text, which both /proc parsers answer with -1.
	std::ifstream File(Path);
	std::stringstream Text;
	Text << File.rdbuf();
	return Text.str();
}
} // namespace

CProcessCpu ReadProcessCpu(pid_t Pid)
{
	CProcessCpu Cpu;
	const std::string Dir = "/proc/" + std::to_string((long)Pid);
	const long long Ticks = ParseStatCpuTicks(ReadFile(Dir + "/stat"));
	const long TicksPerSecond = sysconf(_SC_CLK_TCK);
	// Multiplied before dividing to keep fractions of a second: 250 ticks at 100 per second give
	// 2500000.
	if(Ticks >= 0 && TicksPerSecond > 0)
		Cpu.m_ProcessUs = Ticks * 1000000 / TicksPerSecond;
	// the main thread's task has the process's id
	const long long Ns = ParseSchedstatNs(ReadFile(Dir + "/task/" + std::to_string((long)Pid) + "/schedstat"));
	if(Ns >= 0)
		Cpu.m_MainThreadUs = Ns / 1000;
	return Cpu;
}

long long OwnCpuUs()
{
	rusage Usage;
	if(getrusage(RUSAGE_SELF, &Usage) != 0)
		return -1;
	return (long long)(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1000000 + Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec;
}
