/* One fleet run: the instances started against the one database, the race, the database stop
 * when asked for, then the checks of every told finish against the table and of every
 * instance's top five, and the figures. */
#ifndef TOOLS_FLEET_FLEET_RUN_H
#define TOOLS_FLEET_FLEET_RUN_H

#include "fleet_database.h"
#include "fleet_instance.h"
#include "fleet_options.h"

#include <support/long_run.h>

#include <memory>
#include <string>
#include <vector>

class CFleetRun
{
public:
	enum
	{
		EXIT_PASSED = 0,
		EXIT_FAILED = 1,
		EXIT_NOT_RUN = 2,
	};

	explicit CFleetRun(const CFleetOptions &Options);
	// Runs the fleet, prints its figures and returns the exit status.
	int Run();

private:
	CFleetOptions m_Options;
	CFleetDatabase m_Database;
	CRunFolder m_Folder;
	std::string m_Dir;
	std::string m_Table;
	std::vector<std::unique_ptr<CFleetInstance>> m_vpInstances;
	std::vector<std::string> m_vFailures;
	std::string m_LoadBefore, m_LoadAfter;

	// the race, on the fleet's clock
	int64_t m_RaceStart = 0;
	int64_t m_RaceEnd = 0;
	long long m_OwnCpuStart = 0, m_OwnCpuEnd = 0;
	bool m_DatabaseStopped = false;
	bool m_DatabaseRestarted = false;
	double m_DatabaseDownSeconds = 0.0;

	std::vector<CFinish> m_vTold;
	std::vector<CFinish> m_vRows;
	CRowCheck m_RowCheck;
	std::vector<std::vector<std::string>> m_vvTop5Problems;

	bool SetUp();
	bool WaitForStage(CFleetInstance::EStage Stage, int TimeoutMs, bool DriveDatabase);
	void DriveDatabase();
	void WaitForRows();
	void Check();
	void TearDown();
	void PrintFigures() const;
	void CollectFailures();
};

#endif
