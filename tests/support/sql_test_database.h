/* The MariaDB that scripts/services.sh runs for the tests of the SQL score store: its connection
 * settings, a direct connection for checking and preparing tables, and table prefixes of their
 * own for every test, so that test programs running at the same time never share a table.
 *
 * The settings come from the environment (ZR_SQL_HOST, ZR_SQL_PORT, ZR_SQL_USER,
 * ZR_SQL_PASSWORD, ZR_SQL_DATABASE, as scripts/run-tests.sh exports them) or else from the file
 * services.sh writes (sql.env in $ZR_SERVICES_DIR, default build/services of the source tree).
 * Header only: just the programs that link the connector include it. */
#ifndef TESTS_SUPPORT_SQL_TEST_DATABASE_H
#define TESTS_SUPPORT_SQL_TEST_DATABASE_H

#include <base/system.h>
#include <engine/shared/config.h>

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <mysql_driver.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class CSqlTestDatabase
{
public:
	std::string m_Host;
	int m_Port = 0;
	std::string m_User;
	std::string m_Password;
	std::string m_Database;

	// False with the reason when no database is named: the SQL tests fail then, never skip.
	bool Load(std::string *pError)
	{
		std::map<std::string, std::string> Values;
		static const char *const s_apKeys[] = {"ZR_SQL_HOST", "ZR_SQL_PORT", "ZR_SQL_USER", "ZR_SQL_PASSWORD", "ZR_SQL_DATABASE"};
		if(getenv("ZR_SQL_PORT"))
		{
			for(const char *pKey : s_apKeys)
				if(getenv(pKey))
					Values[pKey] = getenv(pKey);
		}
		else
		{
			const std::string File = EnvFile();
			std::ifstream In(File);
			if(!In)
			{
				*pError = "no test database: ZR_SQL_PORT is not set and " + File +
					" does not exist (start one with: bash scripts/services.sh start)";
				return false;
			}
			std::string Line;
			while(std::getline(In, Line))
			{
				const size_t Eq = Line.find('=');
				if(Eq != std::string::npos)
					Values[Line.substr(0, Eq)] = Line.substr(Eq + 1);
			}
		}
		for(const char *pKey : s_apKeys)
		{
			if(!Values.count(pKey))
			{
				*pError = std::string("no test database: ") + pKey + " is not given";
				return false;
			}
		}
		m_Host = Values["ZR_SQL_HOST"];
		m_Port = atoi(Values["ZR_SQL_PORT"].c_str());
		m_User = Values["ZR_SQL_USER"];
		m_Password = Values["ZR_SQL_PASSWORD"];
		m_Database = Values["ZR_SQL_DATABASE"];
		return true;
	}

	static std::string EnvFile()
	{
		const char *pDir = getenv("ZR_SERVICES_DIR");
		return std::string(pDir ? pDir : ZR_SOURCE_DIR "/build/services") + "/sql.env";
	}

	// Points the SQL store's settings at this database.
	void ApplySettings() const
	{
		str_copy(g_Config.m_SvSqlIp, m_Host.c_str(), sizeof(g_Config.m_SvSqlIp));
		g_Config.m_SvSqlPort = m_Port;
		str_copy(g_Config.m_SvSqlUser, m_User.c_str(), sizeof(g_Config.m_SvSqlUser));
		str_copy(g_Config.m_SvSqlPw, m_Password.c_str(), sizeof(g_Config.m_SvSqlPw));
		str_copy(g_Config.m_SvSqlDatabase, m_Database.c_str(), sizeof(g_Config.m_SvSqlDatabase));
	}

	// The same as console lines, for a server program.
	std::vector<std::string> SettingLines() const
	{
		return {
			"sv_sql_ip " + m_Host,
			"sv_sql_port " + std::to_string(m_Port),
			"sv_sql_user " + m_User,
			"sv_sql_pw " + m_Password,
			"sv_sql_database " + m_Database,
		};
	}

	// A connection of its own with the database selected (throws sql::SQLException).
	std::unique_ptr<sql::Connection> Connect(const std::string &Database = "") const
	{
		sql::Driver *pDriver = get_driver_instance();
		std::unique_ptr<sql::Connection> pConnection(pDriver->connect("tcp://" + m_Host + ":" + std::to_string(m_Port), m_User, m_Password));
		pConnection->setSchema(Database.empty() ? m_Database : Database);
		return pConnection;
	}

	void Execute(const std::string &Statement) const
	{
		std::unique_ptr<sql::Connection> pConnection = Connect();
		std::unique_ptr<sql::Statement> pStmt(pConnection->createStatement());
		pStmt->execute(Statement);
	}

	// The first column of every row of a query, as text.
	std::vector<std::string> Column(const std::string &Query, const std::string &Database = "") const
	{
		std::unique_ptr<sql::Connection> pConnection = Connect(Database);
		std::unique_ptr<sql::Statement> pStmt(pConnection->createStatement());
		std::unique_ptr<sql::ResultSet> pResults(pStmt->executeQuery(Query));
		std::vector<std::string> vValues;
		while(pResults->next())
			vValues.push_back(pResults->isNull(1) ? std::string("NULL") : std::string(pResults->getString(1)));
		return vValues;
	}

	// A table prefix nobody else uses: the process id and a counter, at most 15 characters.
	static std::string UniquePrefix()
	{
		static std::atomic<int> s_Counter{0};
		return "t" + std::to_string((long)getpid() % 10000000) + "_" + std::to_string(s_Counter++);
	}
};

#endif
