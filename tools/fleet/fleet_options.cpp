/*
 * Turns the command line into a CFleetOptions and builds the help text. ParseFleetOptions walks
 * the arguments once and writes straight into the caller's struct, so an option that is not given
 * keeps the value it had there. The database stop is compared with the race length after the walk,
 * since the options may come in either order. The limits on servers and racers that the help
 * prints are the constants the parser enforces.
 */
#include "fleet_options.h"

#include <support/long_run.h>

#include <engine/shared/protocol.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{
// Enough for any machine this runs on: each instance is a server process and its racers a
// thread of the fleet with a socket each.
const int MAX_FLEET_INSTANCES = 256;
// A week is 604800 s. CFleetRun::Run turns the seconds into an int of milliseconds, 604800000 plus
// its extra time, which fits; from about 24 days on it would overflow.
const int MAX_FLEET_SECONDS = 7 * 24 * 3600;

// The cast to int loses nothing as long as the caller's bounds fit an int. On failure *pValue
// stays as it was.
bool ParseInt(const char *pText, long Min, long Max, int *pValue)
{
	long Value = 0;
	if(!ParseBoundedLong(pText, Min, Max, &Value))
		return false;
	*pValue = (int)Value;
	return true;
}
} // namespace

std::string FleetUsage()
{
	// A default-constructed struct supplies the printed defaults, so the help follows the
	// initialisers in the header.
	const CFleetOptions Defaults;
	// snprintf cuts a longer text at 2047 characters without an error, so the buffer has to grow
	// with the help.
	char aBuf[2048];
	std::snprintf(aBuf, sizeof(aBuf),
		"usage: fleet [options]\n"
		"Starts gamesrv_sql instances on loopback against the MariaDB of scripts/services.sh, each\n"
		"with racers that finish a short course over and over, every finish with a time known\n"
		"beforehand. Prints per instance and overall the fewest ticks in one second, the tick\n"
		"lateness (p50, p99, max) from the servers' tick_timing, the server CPU per tick and the\n"
		"fleet's own CPU; then checks that every finish the racers were told is a row of the\n"
		"table exactly once, with no row besides, and that /top5 on every instance agrees with\n"
		"the table. Exit status 0: every check held; 1: a check failed; 2: the fleet could not run.\n"
		"  --instances N        servers, 1 to %d (%d)\n"
		"  --seconds N          how long the racers race once all are in (%d)\n"
		"  --clients N          racers per server, 1 to %d (%d)\n"
		"  --db-stop            stop the database in the middle of the race and start it again\n"
		"  --db-stop-at N       the same, N seconds into the race\n"
		"  --db-down N          how long it stays stopped (%d)\n"
		"  --program PATH       the server program (the gamesrv_sql of this build)\n"
		"  --dir PATH           run the servers in folders under PATH and keep them (temporary)\n"
		"  --services-dir PATH  the folder of scripts/services.sh (ZR_SERVICES_DIR, else\n"
		"                       build/services of the source tree): its sql.env when the\n"
		"                       environment has no ZR_SQL_* settings, its database's pid\n"
		"  --keep-table         keep the run's table also when every check held\n",
		MAX_FLEET_INSTANCES, Defaults.m_Instances, Defaults.m_Seconds, NET_MAX_CLIENTS, Defaults.m_ClientsPerInstance,
		Defaults.m_DbDownSeconds);
	return aBuf;
}

bool ParseFleetOptions(int argc, const char *const *argv, CFleetOptions *pOptions, bool *pHelp, std::string *pError)
{
	*pHelp = false;
	for(int i = 1; i < argc; i++)
	{
		const std::string Name = argv[i];
		if(Name == "--help" || Name == "-h")
		{
			*pHelp = true;
			// Arguments after --help are not looked at, but a mistake before it has already ended
			// the parse.
			return true;
		}
		// The options without a value come before the check for a following argument; otherwise
		// --db-stop at the end of the line would be refused.
		if(Name == "--keep-table" || Name == "--db-stop")
		{
			(Name == "--db-stop" ? pOptions->m_DbStop : pOptions->m_KeepTable) = true;
			continue;
		}
		if(i + 1 >= argc)
		{
			*pError = Name.rfind("--", 0) == 0 ? Name + " needs a value" : "unknown argument " + Name;
			return false;
		}
		// The next argument is the value whatever it looks like: "--dir --db-stop" names a folder
		// and stops no database.
		const char *pValue = argv[++i];
		bool Ok = true;
		if(Name == "--instances")
			Ok = ParseInt(pValue, 1, MAX_FLEET_INSTANCES, &pOptions->m_Instances);
		else if(Name == "--seconds")
			Ok = ParseInt(pValue, 1, MAX_FLEET_SECONDS, &pOptions->m_Seconds);
		else if(Name == "--clients")
			Ok = ParseInt(pValue, 1, NET_MAX_CLIENTS, &pOptions->m_ClientsPerInstance);
		else if(Name == "--db-stop-at")
		{
			// 0 is allowed here, a stop right at the start. Giving the moment also switches the
			// stop on, which --db-down alone does not.
			Ok = ParseInt(pValue, 0, MAX_FLEET_SECONDS, &pOptions->m_DbStopAtSeconds);
			pOptions->m_DbStop = true;
		}
		else if(Name == "--db-down")
			Ok = ParseInt(pValue, 1, MAX_FLEET_SECONDS, &pOptions->m_DbDownSeconds);
		else if(Name == "--program")
			pOptions->m_Program = pValue;
		else if(Name == "--dir")
			pOptions->m_Dir = pValue;
		else if(Name == "--services-dir")
			pOptions->m_ServicesDir = pValue;
		else
		{
			*pError = "unknown option " + Name;
			return false;
		}
		if(!Ok)
		{
			*pError = "bad value '" + std::string(pValue) + "' for " + Name;
			return false;
		}
	}
	// the database comes back before the race ends, so the run shows what the servers do then
	if(pOptions->m_DbStop && pOptions->DbStopAt() + pOptions->m_DbDownSeconds >= pOptions->m_Seconds)
	{
		*pError = "the database stop (--db-stop-at, --db-down) must end before the race does (--seconds)";
		// With --seconds 10 and the default 10 s down, DbStopAt() is 0 and 0 + 10 >= 10 is
		// refused. The default 60 s gives 25, and 25 + 10 < 60 passes.
		return false;
	}
	return true;
}
