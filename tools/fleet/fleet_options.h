/* The fleet's command line. */
#ifndef TOOLS_FLEET_FLEET_OPTIONS_H
#define TOOLS_FLEET_FLEET_OPTIONS_H

#include <string>

struct CFleetOptions
{
	int m_Instances = 2;
	int m_Seconds = 60; // how long the racers race, counted once all of them are in
	int m_ClientsPerInstance = 16;
	// Whether the database is stopped during the race, for m_DbDownSeconds, and then started
	// again; m_DbStopAtSeconds into the race (-1: in the middle of it).
	bool m_DbStop = false;
	int m_DbStopAtSeconds = -1;
	int m_DbDownSeconds = 10;
	std::string m_Program; // empty: the gamesrv_sql built next to the fleet
	std::string m_Dir; // empty: a temporary folder that is removed at the end
	std::string m_ServicesDir; // empty: $ZR_SERVICES_DIR, else build/services of the source tree
	bool m_KeepTable = false; // keep the run's table also when every check held

	int DbStopAt() const { return m_DbStopAtSeconds >= 0 ? m_DbStopAtSeconds : (m_Seconds - m_DbDownSeconds) / 2; }
};

// The help text, with the defaults.
std::string FleetUsage();

// False, with the reason in pError, when the command line is not understood; pHelp is set for
// --help.
bool ParseFleetOptions(int argc, const char *const *argv, CFleetOptions *pOptions, bool *pHelp, std::string *pError);

#endif
