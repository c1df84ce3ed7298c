/*
 * Takes a fleet through its stages: database, folder and servers are set up, the racers join and
 * race, the rows and the top fives are compared, the servers shut down and the figures are
 * printed. The instances work on threads of their own while this one begins each stage on all of
 * them and polls until it is done. During the race the same polling loop also stops and starts the
 * database. Problems gather in m_vFailures, and once the set-up has succeeded the exit status
 * depends only on whether that list is empty.
 */
#include "fleet_run.h"

#include <base/system.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
const int JOIN_TIMEOUT_MS = 120000;
// beyond the race itself: the last laps, their finish lines and the tick timing
const int RACE_EXTRA_MS = 90000;
// These three limits do not depend on --seconds; the race stage alone gets a limit that grows with
// it.
const int TOP5_TIMEOUT_MS = 60000;
const int SHUTDOWN_TIMEOUT_MS = 20000;
// how long the saves of the last finishes may take to show in the table
const int ROWS_TIMEOUT_MS = 60000;
const int ROWS_POLL_MS = 250;
const int SERVER_LOG_TAIL_LINES = 20;
const int SERVER_LOG_ERROR_LINES = 10;

// Each character is one draw from random_device taken modulo 16, so 8 characters carry 32 bits.
// SetUp uses it for the table prefix and for the admin password.
std::string RandomHex(int Length)
{
	static const char s_aHex[] = "0123456789abcdef";
	std::random_device Device;
	std::string Text;
	for(int i = 0; i < Length; i++)
		Text += s_aHex[Device() % 16];
	return Text;
}

// The three figures stay text, as they are only printed. Where /proc/loadavg cannot be read they
// are empty and the result is two spaces.
std::string LoadAverage()
{
	std::ifstream File("/proc/loadavg");
	std::string One, Five, Fifteen;
	File >> One >> Five >> Fifteen;
	return One + " " + Five + " " + Fifteen;
}

// The score store's first error lines: what went wrong with the database, if anything.
std::string StoreErrors(const std::string &Log, int NumLines)
{
	std::istringstream Lines(Log);
	std::string Line, Found;
	// Count grows with matching lines only, so the loop reads on to the end of the log when there
	// are fewer than NumLines of them.
	for(int Count = 0; Count < NumLines && std::getline(Lines, Line);)
	{
		// "rror" matches both "Error" and "error"; the all-capitals form needs its own search.
		if(Line.find("][SQL]: ") != std::string::npos && (Line.find("rror") != std::string::npos || Line.find("ERROR") != std::string::npos))
		{
			Found += Line + "\n";
			Count++;
		}
	}
	return Found;
}

double Ms(int64_t Us)
{
	return Us / 1000.0;
}
} // namespace

CFleetRun::CFleetRun(const CFleetOptions &Options) :
	m_Options(Options)
{
}

// Prints the reason itself when it returns false, because Run then leaves without PrintFigures.
// Instances created up to that point stay in m_vpInstances, and Run finishes them.
bool CFleetRun::SetUp()
{
	std::string Error;
	if(!m_Database.Load(m_Options.m_ServicesDir, &Error))
	{
		std::printf("fleet: %s\n", Error.c_str());
		return false;
	}
	if(!m_Database.Answers())
	{
		std::printf("fleet: the database on %s:%d does not answer (start it with: bash scripts/services.sh start)\n",
			m_Database.Settings().m_Host.c_str(), m_Database.Settings().m_Port);
		return false;
	}
	if(!m_Folder.Prepare(m_Options.m_Dir))
	{
		std::printf("fleet: no temporary folder\n");
		return false;
	}
	m_Dir = m_Folder.Path();

	// a table of this run only, so every row in it is one of the run's finishes
	const std::string Prefix = "fleet" + RandomHex(8);
	// The servers are given only the prefix, so this name has to equal the one they form from it;
	// otherwise the counting, reading and dropping would go to another table.
	m_Table = Prefix + "_" + FLEET_MAP_NAME + "_race";
	const std::string AdminPassword = RandomHex(24);
	const std::string Program = m_Options.m_Program.empty() ? std::string(ZR_BINARY_DIR) + "/gamesrv_sql" : m_Options.m_Program;

	for(int i = 0; i < m_Options.m_Instances; i++)
	{
		CFleetInstance::CSettings Settings;
		Settings.m_Index = i;
		Settings.m_NumRacers = m_Options.m_ClientsPerInstance;
		Settings.m_RaceSeconds = m_Options.m_Seconds;
		Settings.m_Program = Program;
		char aName[32];
		// Three digits cover the highest index the options allow, 255, so the folders sort in the
		// order of the instances.
		std::snprintf(aName, sizeof(aName), "/server%03d", i);
		Settings.m_Dir = m_Dir + aName;
		Settings.m_TablePrefix = Prefix;
		Settings.m_vDatabaseLines = m_Database.Settings().SettingLines();
		m_vpInstances.push_back(std::make_unique<CFleetInstance>(Settings));
	}
	// the servers start one after the other: each prepares the table at its map load
	for(auto &pInstance : m_vpInstances)
	{
		// The first server that fails ends the set-up; the ones already started keep running until
		// Run calls Finish on them.
		if(!pInstance->StartServer(AdminPassword, &Error))
		{
			std::printf("fleet: instance %d: %s\n", pInstance->Index(), Error.c_str());
			return false;
		}
	}
	return true;
}

// Begins the stage on every instance, then polls about every 10 ms until all are done. The result
// is false after a timeout, which is recorded in m_vFailures, and also when an instance holds a
// failure of its own, even one from an earlier stage. With Drive set, each round also moves the
// database stop along.
bool CFleetRun::WaitForStage(CFleetInstance::EStage Stage, int TimeoutMs, bool Drive)
{
	for(auto &pInstance : m_vpInstances)
		pInstance->BeginStage(Stage);
	// The multiplication comes before the division, so a limit that is not a whole number of
	// seconds keeps its fraction.
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	for(;;)
	{
		bool AllDone = true;
		for(const auto &pInstance : m_vpInstances)
			AllDone = AllDone && pInstance->StageDone(Stage);
		if(AllDone)
			break;
		if(time_get() >= End)
		{
			m_vFailures.push_back("timed out waiting for every instance to finish its stage " + std::to_string((int)Stage));
			return false;
		}
		// This runs on the polling thread, so the check of the stages and of the time limit waits
		// while the database is being stopped or started.
		if(Drive)
			DriveDatabase();
		thread_sleep(10);
	}
	// The instances' failures are only looked at here. CollectFailures copies them once at the
	// end, so none is listed twice.
	bool Clean = true;
	for(const auto &pInstance : m_vpInstances)
		Clean = Clean && pInstance->Failures().empty();
	return Clean;
}

// Takes at most one step per call: from running to stopped, then from stopped to restarted, after
// which calls return at once. m_RaceStart must be set before the first call. With the default 60 s
// race and 10 s down, the stop comes at 25 s and the start at 35 s.
void CFleetRun::DriveDatabase()
{
	if(!m_Options.m_DbStop || m_DatabaseRestarted)
		return;
	const int64_t Now = time_get();
	// The restart too is counted from this planned moment, so a stop that is carried out late does
	// not move the restart back.
	const int64_t StopAt = m_RaceStart + time_freq() * m_Options.DbStopAt();
	std::string Error;
	if(!m_DatabaseStopped && Now >= StopAt)
	{
		std::printf("fleet: stopping the database %.1f s into the race\n", (double)(Now - m_RaceStart) / time_freq());
		std::fflush(stdout);
		// Set before the attempt, so a stop that fails is not tried again in the next round.
		m_DatabaseStopped = true;
		if(!m_Database.Stop(&Error))
		{
			m_vFailures.push_back("the database could not be stopped: " + Error);
			// After a failed stop there is nothing to start again. Marking the restart as done
			// ends the sequence, and with it the loop in Run that waits for this flag.
			m_DatabaseRestarted = true;
		}
		// Holds the negative clock time until the restart adds the later one: -100.0 + 110.5
		// leaves 10.5 s. The span runs from the end of Stop to the end of Start.
		m_DatabaseDownSeconds = -(double)time_get() / time_freq();
	}
	else if(m_DatabaseStopped && Now >= StopAt + time_freq() * m_Options.m_DbDownSeconds)
	{
		std::printf("fleet: starting the database again %.1f s into the race\n", (double)(Now - m_RaceStart) / time_freq());
		std::fflush(stdout);
		// Set whether or not the start succeeds, so it is tried once; a failure goes into the list
		// and fails the run.
		m_DatabaseRestarted = true;
		if(!m_Database.Start(&Error))
			m_vFailures.push_back("the database could not be started again: " + Error);
		m_DatabaseDownSeconds += (double)time_get() / time_freq();
	}
}

// Returns as soon as the table has as many rows as finishes were told, or when the time is up.
// Running out of time is no failure here: Check then finds what is missing.
void CFleetRun::WaitForRows()
{
	long Told = 0;
	for(const auto &pInstance : m_vpInstances)
		Told += (long)pInstance->Told().size();
	// the saves run on the store's threads and may still be on their way (or, after an
	// outage, waiting to be written again)
	const int64_t End = time_get() + time_freq() * ROWS_TIMEOUT_MS / 1000;
	long Rows = -1;
	std::string Error;
	while(time_get() < End)
	{
		// A count that fails is simply tried again in the next round. More rows than told also end
		// the wait, and Check reports them as extra.
		if(m_Database.CountRows(m_Table, &Rows, &Error) && Rows >= Told)
			return;
		thread_sleep(ROWS_POLL_MS);
	}
}

// Gathers the told finishes of all instances and compares them with the table. m_vRows is kept for
// the top five comparison in Run, and m_RowCheck for PrintFigures.
void CFleetRun::Check()
{
	for(const auto &pInstance : m_vpInstances)
	{
		const std::vector<CFinish> vTold = pInstance->Told();
		m_vTold.insert(m_vTold.end(), vTold.begin(), vTold.end());
	}
	std::string Error;
	if(!m_Database.ReadRows(m_Table, &m_vRows, &Error))
	{
		m_vFailures.push_back("the table " + m_Table + " could not be read: " + Error);
		return;
	}
	m_RowCheck = CompareFinishes(m_vTold, m_vRows);
	// Without this a race in which nobody finished could pass, as no told finish and no row means
	// no mismatch.
	if(m_vTold.empty())
		m_vFailures.push_back("no racer was told a finish");
	if(!m_RowCheck.Clean())
	{
		m_vFailures.push_back("the table does not hold every told finish exactly once: " + std::to_string(m_RowCheck.m_Missing) + " missing, " +
			std::to_string(m_RowCheck.m_Duplicated) + " duplicated, " + std::to_string(m_RowCheck.m_Extra) + " extra");
		for(const std::string &Line : m_RowCheck.m_vDetails)
			m_vFailures.push_back("  " + Line);
	}
}

// Called once, after TearDown, so failures from the shutdown are included; a second call would
// list everything twice.
void CFleetRun::CollectFailures()
{
	for(const auto &pInstance : m_vpInstances)
	{
		for(const std::string &Failure : pInstance->Failures())
			m_vFailures.push_back(Failure);
	}
}

// Runs after a failed join or race as well. The result of the shutdown stage needs no look: a
// timeout is already in m_vFailures, and Finish is called on every instance either way.
void CFleetRun::TearDown()
{
	WaitForStage(CFleetInstance::STAGE_SHUTDOWN, SHUTDOWN_TIMEOUT_MS, false);
	for(auto &pInstance : m_vpInstances)
		pInstance->Finish(SHUTDOWN_TIMEOUT_MS);
	// an outage that outlasted the race still ends with the database up again
	if(m_DatabaseStopped && !m_DatabaseRestarted)
	{
		std::string Error;
		m_DatabaseRestarted = true;
		if(!m_Database.Start(&Error))
			m_vFailures.push_back("the database could not be started again: " + Error);
	}
}

int CFleetRun::Run()
{
	// The temporary string behind c_str() lives until the end of the whole printf call, so the
	// pointer is valid while it prints.
	std::printf("fleet: %d instances of %d racers, %d s%s\n", m_Options.m_Instances, m_Options.m_ClientsPerInstance, m_Options.m_Seconds,
		m_Options.m_DbStop ? (", the database stopped " + std::to_string(m_Options.DbStopAt()) + " s into the race for " + std::to_string(m_Options.m_DbDownSeconds) + " s").c_str() : "");
	// stdout is buffered when it goes to a file or a pipe; the flush shows the progress before the
	// long waits.
	std::fflush(stdout);
	m_LoadBefore = LoadAverage();
	if(!SetUp())
	{
		// Some servers may already be up when a later one fails, so Finish goes to every instance
		// that was created.
		for(auto &pInstance : m_vpInstances)
			pInstance->Finish(0);
		return EXIT_NOT_RUN;
	}
	std::printf("fleet: servers in %s, table %s\n", m_Dir.c_str(), m_Table.c_str());
	std::fflush(stdout);

	// The threads start only now that all the servers are up, so no racer takes part while another
	// server is still loading.
	for(auto &pInstance : m_vpInstances)
		pInstance->StartThread();
	const int64_t JoinStart = time_get();
	bool Ok = WaitForStage(CFleetInstance::STAGE_JOIN, JOIN_TIMEOUT_MS, false);
	if(Ok)
	{
		std::printf("fleet: every racer joined (%.1f s); racing\n", (double)(time_get() - JoinStart) / time_freq());
		std::fflush(stdout);
		// Read after the join, so the cost of connecting is not counted as part of the race.
		m_OwnCpuStart = OwnCpuUs();
		// the first laps begin once the inputs for them are there and the racers came home
		m_RaceStart = time_get() + time_freq() * (FLEET_INPUT_TICKS_AHEAD + FLEET_HOME_TICKS) / 50;
		// DriveDatabase is reached from here and counts from m_RaceStart, which is why that is set
		// first. For 60 s the limit is 60000 + 90000 = 150000 ms.
		Ok = WaitForStage(CFleetInstance::STAGE_RACE, m_Options.m_Seconds * 1000 + RACE_EXTRA_MS, true);
		// Both end readings come before the wait for the database below, so that wait does not
		// thin out the CPU figures.
		m_RaceEnd = time_get();
		m_OwnCpuEnd = OwnCpuUs();
		// the database is up again before the rows are counted
		while(m_Options.m_DbStop && !m_DatabaseRestarted)
		{
			// The race stage can end before the restart is due, or fail. The loop carries the stop
			// and the start through in either case.
			DriveDatabase();
			thread_sleep(10);
		}
	}
	if(Ok)
	{
		// The order matters: the rows must have arrived before Check reads them, and CompareTop5
		// needs the m_vRows that Check fills.
		WaitForRows();
		Check();
		// The result is not used, because an instance that gave no answer is caught by HaveTop5
		// below.
		WaitForStage(CFleetInstance::STAGE_TOP5, TOP5_TIMEOUT_MS, false);
		for(const auto &pInstance : m_vpInstances)
		{
			std::vector<std::string> vProblems;
			if(!pInstance->HaveTop5())
				vProblems.push_back("no answer");
			else
				vProblems = CompareTop5(pInstance->Top5Ranks(), pInstance->Top5(), m_vRows);
			for(const std::string &Problem : vProblems)
				m_vFailures.push_back("instance " + std::to_string(pInstance->Index()) + ": /top5 " + Problem);
			// An empty list is stored too: PrintFigures counts the empty ones as the instances
			// that agree.
			m_vvTop5Problems.push_back(vProblems);
		}
	}
	// The instances are finished before the table may be dropped, and their failures are collected
	// before the list decides about the drop and the exit status.
	TearDown();
	CollectFailures();

	// a run that passed leaves nothing behind; a failed one keeps its table to look at
	std::string Error;
	// The drop is only tried when the first two conditions hold. If it fails, a message is printed
	// but the run still counts as passed.
	if(m_vFailures.empty() && !m_Options.m_KeepTable && !m_Database.DropTable(m_Table, &Error))
		std::printf("fleet: the table %s could not be dropped: %s\n", m_Table.c_str(), Error.c_str());
	m_LoadAfter = LoadAverage();
	PrintFigures();
	return m_vFailures.empty() ? EXIT_PASSED : EXIT_FAILED;
}

void CFleetRun::PrintFigures() const
{
	// Stays 0 when the race never began, and the figures that divide by it are then left out.
	const double RaceSeconds = m_RaceEnd > m_RaceStart ? (double)(m_RaceEnd - m_RaceStart) / time_freq() : 0.0;
	std::printf("\nfleet figures (%d instances of %d racers, %d s race; load average %s before, %s after; %d cores)\n", m_Options.m_Instances,
		m_Options.m_ClientsPerInstance, m_Options.m_Seconds, m_LoadBefore.c_str(), m_LoadAfter.c_str(), (int)std::thread::hardware_concurrency());

	int Lowest = -1;
	int64_t WorstP50 = 0, WorstP99 = 0, WorstMax = 0;
	long long MainUs = 0, ProcessUs = 0, Ticks = 0;
	long Planned = 0, Told = 0, OffPlan = 0, Late = 0, Inputs = 0, Snapshots = 0;
	// Larger than a real lead, so the first instance's value replaces it; if it is still there at
	// the end, 0 is printed.
	int LeastLead = 1 << 30;
	bool AllTimings = true;
	for(const auto &pInstance : m_vpInstances)
	{
		const CFleetInstance::CRaceFigures &Race = pInstance->RaceFigures();
		const CTickTiming::CFigures &T = Race.m_Timing;
		// The racers' totals are added before the check for tick timing, so they include instances
		// whose server gave none.
		Planned += Race.m_LapsPlanned;
		Told += Race.m_Told;
		OffPlan += Race.m_OffPlan;
		Late += Race.m_LateInputs;
		Inputs += Race.m_Inputs;
		Snapshots += Race.m_Snapshots;
		LeastLead = std::min(LeastLead, Race.m_LeastLeadMs);
		// Guards the divisions by m_Ticks in the line printed below, where "?" stands in for the
		// CPU figures.
		const bool Cpu = Race.m_CpuStart.Valid() && Race.m_CpuEnd.Valid() && T.m_Ticks > 0;
		if(!Race.m_HaveTiming)
		{
			AllTimings = false;
			std::printf("  instance %3d (pid %d, port %d): no tick timing; %ld laps, %ld finishes told\n", pInstance->Index(), (int)pInstance->Pid(),
				pInstance->Port(), Race.m_LapsPlanned, Race.m_Told);
			continue;
		}
		// A negative value means no figure. The first instance's value is taken as it is, later
		// ones only when not negative and lower: 49, 47, -1 leaves 47.
		if(Lowest < 0 || (T.m_LowestPerSecond >= 0 && T.m_LowestPerSecond < Lowest))
			Lowest = T.m_LowestPerSecond;
		// These are the highest of the instances' own percentiles, not percentiles over all ticks
		// together.
		WorstP50 = std::max(WorstP50, T.m_LatenessP50Us);
		WorstP99 = std::max(WorstP99, T.m_LatenessP99Us);
		WorstMax = std::max(WorstMax, T.m_LatenessMaxUs);
		// Time and ticks are added together or not at all, so the mean below divides by the ticks
		// the CPU time belongs to.
		if(Cpu)
		{
			MainUs += Race.MainThreadUs();
			ProcessUs += Race.ProcessUs();
			Ticks += T.m_Ticks;
		}
		std::printf("  instance %3d (pid %d, port %d): %lld ticks in %.1f s, lowest %d in one second, lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
					"CPU per tick %s us main thread, %s us process; %ld laps, %ld told, %ld off plan, %ld late inputs\n",
			pInstance->Index(), (int)pInstance->Pid(), pInstance->Port(), (long long)T.m_Ticks, T.m_Seconds, T.m_LowestPerSecond, Ms(T.m_LatenessP50Us),
			Ms(T.m_LatenessP99Us), Ms(T.m_LatenessMaxUs), Cpu ? std::to_string(Race.MainThreadUs() / T.m_Ticks).c_str() : "?",
			Cpu ? std::to_string(Race.ProcessUs() / T.m_Ticks).c_str() : "?", Race.m_LapsPlanned, Race.m_Told, Race.m_OffPlan, Race.m_LateInputs);
	}
	std::printf("  overall%s: lowest %d ticks in one second; lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms (the worst instance's)\n",
		AllTimings ? "" : " (instances without figures left out)", Lowest, Ms(WorstP50), Ms(WorstP99), Ms(WorstMax));
	// at 50 ticks a second, 200 us a tick is 1% of a core
	if(Ticks > 0)
		std::printf("  server CPU per tick: %lld us main thread, %lld us process (mean over the instances): %.2f%% of a core per server\n",
			MainUs / Ticks, ProcessUs / Ticks, (double)ProcessUs / Ticks / 200.0);
	// For example, 30 s of CPU in a race of 60 s is 50% of a core, and with 32 racers 15625 us per
	// racer and second.
	const long long OwnUs = m_OwnCpuEnd - m_OwnCpuStart;
	const int Racers = m_Options.m_Instances * m_Options.m_ClientsPerInstance;
	if(RaceSeconds > 0)
		std::printf("  the fleet itself (the racers' side): %.1f%% of a core, %.0f us per racer and second\n", 100.0 * OwnUs / 1e6 / RaceSeconds,
			(double)OwnUs / Racers / RaceSeconds);
	std::printf("  racers: %ld laps ridden, %ld finishes told, %ld told another time than planned, %ld inputs sent, %ld of them late, least lead %d ms, %ld snapshots\n",
		Planned, Told, OffPlan, Inputs, Late, LeastLead == (1 << 30) ? 0 : LeastLead, Snapshots);
	if(m_Options.m_DbStop)
		std::printf("  database: stopped %d s into the race, down %.1f s\n", m_Options.DbStopAt(), m_DatabaseDownSeconds);
	std::printf("  table %s: %ld told finishes, %ld rows, %ld matched, %ld missing, %ld duplicated, %ld extra\n", m_Table.c_str(), m_RowCheck.m_Told,
		m_RowCheck.m_Rows, m_RowCheck.m_Matched, m_RowCheck.m_Missing, m_RowCheck.m_Duplicated, m_RowCheck.m_Extra);
	// After a failed join or race no list was stored, so this prints 0 of all instances.
	int Agreeing = 0;
	for(const auto &vProblems : m_vvTop5Problems)
		Agreeing += vProblems.empty() ? 1 : 0;
	std::printf("  /top5: %d of %d instances agree with the table\n", Agreeing, (int)m_vpInstances.size());

	if(m_vFailures.empty())
		std::printf("fleet: PASSED\n");
	else
	{
		std::printf("fleet: FAILED\n");
		for(const std::string &Failure : m_vFailures)
			std::printf("  %s\n", Failure.c_str());
		if(!m_vpInstances.empty())
		{
			// The log of instance 0 is shown whichever instance failed. The first errors come from
			// its start and the tail from its end, so an early database error is seen even when
			// much was logged after it.
			const std::string Log = m_vpInstances[0]->ServerLog();
			const std::string Errors = StoreErrors(Log, SERVER_LOG_ERROR_LINES);
			if(!Errors.empty())
				std::printf("the score store's first errors on instance 0:\n%s", Errors.c_str());
			std::printf("the log of instance 0, last lines:\n%s\n", LogTail(Log, SERVER_LOG_TAIL_LINES).c_str());
		}
	}
	std::fflush(stdout);
}
