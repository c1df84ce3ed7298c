/* The fleet's side of the one MariaDB its servers share: the connection settings that
 * scripts/services.sh wrote, the rows of the run's table, and stopping and starting that
 * database in the middle of a run as an outage would. */
#ifndef TOOLS_FLEET_FLEET_DATABASE_H
#define TOOLS_FLEET_FLEET_DATABASE_H

#include "fleet_ledger.h"

#include <support/sql_test_database.h>

#include <string>
#include <vector>

#include <sys/types.h>

class CFleetDatabase
{
public:
	// The settings from the environment (ZR_SQL_*) or from the sql.env of the services folder
	// (empty: $ZR_SERVICES_DIR, else build/services of the source tree).
	bool Load(const std::string &ServicesDir, std::string *pError);
	const CSqlTestDatabase &Settings() const { return m_Settings; }

	// Name and time of every row of the table; false with the reason when it cannot be read
	// (a table nobody wrote to yet has no rows).
	bool ReadRows(const std::string &Table, std::vector<CFinish> *pRows, std::string *pError) const;
	bool CountRows(const std::string &Table, long *pCount, std::string *pError) const;
	bool DropTable(const std::string &Table, std::string *pError) const;
	// Whether a connection opens now.
	bool Answers() const;

	// Stops the database process of the services folder (as an operator or a crash would) and
	// keeps its command line; Start runs the same again and waits until it answers.
	bool Stop(std::string *pError);
	bool Start(std::string *pError);

	// The arguments to start the database with again, from those it was started with: the
	// one-time file that set up its user is gone after the first start, and the user stays.
	static std::vector<std::string> RestartArguments(const std::vector<std::string> &vArgs);

private:
	CSqlTestDatabase m_Settings;
	std::string m_ServicesDir;
	std::string m_Executable; // of the stopped database
	std::vector<std::string> m_vArguments;
};

#endif
