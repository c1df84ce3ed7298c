/*
 * Reads, counts and drops result tables over SQL, and can stop the local MariaDB server and bring
 * the same one back. Load has to come first, as it fills the settings and the services folder the
 * other calls work from. Stop notes the program and arguments of the running server, and Start
 * uses them, refusing when none were noted. SQL exceptions are caught in the query methods and
 * become false, with the reason in pError where there is one.
 */
#include "fleet_database.h"

#include <base/system.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const int DATABASE_STOP_TIMEOUT_MS = 60000;
const int DATABASE_START_TIMEOUT_MS = 60000;
const int DATABASE_POLL_MS = 100;

std::string ReadWholeFile(const std::string &Path)
{
	std::ifstream File(Path, std::ios::binary);
	std::stringstream Text;
	Text << File.rdbuf();
	return Text.str();
}

// Gone, or ended and not yet reaped.
bool ProcessGone(pid_t Pid)
{
	if(kill(Pid, 0) != 0 && errno == ESRCH)
		return true;
	// Signal 0 only probes, and it still succeeds for a zombie, so the state is read from /proc.
	// In '812 (mariadbd) S 1' it stands two characters after the ')'; the last ')' is taken
	// because the name itself may contain one. A file that vanished meanwhile counts as gone.
	const std::string Stat = ReadWholeFile("/proc/" + std::to_string((long)Pid) + "/stat");
	const size_t Close = Stat.rfind(')');
	return Close == std::string::npos || (Close + 2 < Stat.size() && Stat[Close + 2] == 'Z');
}
} // namespace

bool CFleetDatabase::Load(const std::string &ServicesDir, std::string *pError)
{
	if(!ServicesDir.empty())
		setenv("ZR_SERVICES_DIR", ServicesDir.c_str(), 1);
	const std::string EnvFile = CSqlTestDatabase::EnvFile();
	m_ServicesDir = EnvFile.substr(0, EnvFile.rfind('/'));
	return m_Settings.Load(pError);
}

// Rows read before an error stay in pRows, so the list is complete only when true is returned.
bool CFleetDatabase::ReadRows(const std::string &Table, std::vector<CFinish> *pRows, std::string *pError) const
{
	pRows->clear();
	try
	{
		std::unique_ptr<sql::Connection> pConnection = m_Settings.Connect();
		std::unique_ptr<sql::Statement> pStmt(pConnection->createStatement());
		// the table name is the run's own, made of letters, digits and '_'
		std::unique_ptr<sql::ResultSet> pResults(pStmt->executeQuery("SELECT Name, Time FROM " + Table));
		while(pResults->next())
			pRows->push_back({std::string(pResults->getString("Name")), HundredthsOf(pResults->getDouble("Time"))});
		return true;
	}
	catch(const sql::SQLException &Error)
	{
		*pError = Error.what();
		return false;
	}
}

bool CFleetDatabase::CountRows(const std::string &Table, long *pCount, std::string *pError) const
{
	try
	{
		std::unique_ptr<sql::Connection> pConnection = m_Settings.Connect();
		std::unique_ptr<sql::Statement> pStmt(pConnection->createStatement());
		std::unique_ptr<sql::ResultSet> pResults(pStmt->executeQuery("SELECT COUNT(*) AS Num FROM " + Table));
		*pCount = pResults->next() ? (long)pResults->getInt64("Num") : 0;
		return true;
	}
	catch(const sql::SQLException &Error)
	{
		*pError = Error.what();
		return false;
	}
}

bool CFleetDatabase::DropTable(const std::string &Table, std::string *pError) const
{
	try
	{
		m_Settings.Execute("DROP TABLE IF EXISTS " + Table);
		return true;
	}
	catch(const sql::SQLException &Error)
	{
		*pError = Error.what();
		return false;
	}
}

bool CFleetDatabase::Answers() const
{
	try
	{
		m_Settings.Connect();
		return true;
	}
	catch(const sql::SQLException &)
	{
		return false;
	}
}

// The server runs its --init-file at startup, so a restart leaves it out. Both spellings are
// dropped: '--init-file=a.sql' is one argument, while '--init-file' 'a.sql' are two, and the extra
// i++ skips the second.
std::vector<std::string> CFleetDatabase::RestartArguments(const std::vector<std::string> &vArgs)
{
	std::vector<std::string> vRestart;
	for(size_t i = 0; i < vArgs.size(); i++)
	{
		if(vArgs[i].rfind("--init-file=", 0) == 0)
			continue;
		if(vArgs[i] == "--init-file")
		{
			i++;
			continue;
		}
		vRestart.push_back(vArgs[i]);
	}
	return vRestart;
}

bool CFleetDatabase::Stop(std::string *pError)
{
	const std::string PidFile = m_ServicesDir + "/mariadbd.pid";
	const long Pid = std::atol(ReadWholeFile(PidFile).c_str());
	if(Pid <= 0)
	{
		*pError = "no database runs from " + m_ServicesDir + " (no pid in " + PidFile + ")";
		return false;
	}
	const std::string Proc = "/proc/" + std::to_string(Pid);
	char aExe[4096];
	const ssize_t ExeSize = readlink((Proc + "/exe").c_str(), aExe, sizeof(aExe) - 1);
	if(ExeSize <= 0)
	{
		*pError = "the database process " + std::to_string(Pid) + " of " + PidFile + " does not run";
		return false;
	}
	aExe[ExeSize] = 0;
	const std::string Executable = aExe;
	const std::string Base = Executable.substr(Executable.rfind('/') + 1);
	// A pid file can outlive its server and the number can be given to another process, so the
	// program's name is checked before a signal is sent.
	if(Base != "mariadbd" && Base != "mysqld")
	{
		*pError = "process " + std::to_string(Pid) + " of " + PidFile + " is " + Executable + ", not a database";
		return false;
	}
	const std::string CmdLine = ReadWholeFile(Proc + "/cmdline");
	std::vector<std::string> vArgs;
	// Arguments in cmdline end with a zero byte: 'mariadbd', 0, '--port=1', 0 gives pieces at 0
	// and 9, then Start is 18, the size, and no empty last piece is added. This happens before
	// SIGTERM because the /proc entry goes with the process.
	for(size_t Start = 0; Start < CmdLine.size();)
	{
		const size_t End = CmdLine.find('\0', Start);
		vArgs.push_back(CmdLine.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
		Start = End == std::string::npos ? CmdLine.size() : End + 1;
	}
	if(vArgs.empty())
	{
		*pError = "the command line of process " + std::to_string(Pid) + " could not be read";
		return false;
	}

	if(kill((pid_t)Pid, SIGTERM) != 0)
	{
		*pError = "the database process " + std::to_string(Pid) + " could not be told to stop";
		return false;
	}
	const int64_t End = time_get() + time_freq() * DATABASE_STOP_TIMEOUT_MS / 1000;
	while(!ProcessGone((pid_t)Pid))
	{
		if(time_get() > End)
		{
			*pError = "the database process " + std::to_string(Pid) + " did not stop within " + std::to_string(DATABASE_STOP_TIMEOUT_MS / 1000) + " s";
			return false;
		}
		thread_sleep(DATABASE_POLL_MS);
	}
	// Stored only once the process is gone, so after a failed Stop these fields keep what they
	// had.
	m_Executable = Executable;
	m_vArguments = RestartArguments(vArgs);
	return true;
}

bool CFleetDatabase::Start(std::string *pError)
{
	if(m_Executable.empty())
	{
		*pError = "the database was not stopped by the fleet";
		return false;
	}
	std::vector<char *> vpArgv;
	for(std::string &Arg : m_vArguments)
		vpArgv.push_back(Arg.data());
	vpArgv.push_back(nullptr);
	const std::string Log = m_ServicesDir + "/mariadbd.out";

	// started twice removed, in a session of its own, as scripts/services.sh starts it: it
	// outlives the fleet and scripts/services.sh stop ends it through its pid file
	const pid_t Child = fork();
	if(Child < 0)
	{
		*pError = "fork failed";
		return false;
	}
	if(Child == 0)
	{
		setsid();
		if(fork() == 0)
		{
			const int In = open("/dev/null", O_RDONLY);
			const int Out = open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
			if(In >= 0)
				dup2(In, 0);
			if(Out >= 0)
			{
				dup2(Out, 1);
				dup2(Out, 2);
			}
			execv(m_Executable.c_str(), vpArgv.data());
			// execv returns only on failure. _exit leaves without running exit handlers or
			// flushing buffers copied from the fleet process. The code 127 is not seen here, as
			// only the first child is waited for; a failed start shows up as the timeout below.
			_exit(127);
		}
		_exit(0);
	}
	int Status = 0;
	waitpid(Child, &Status, 0);

	const int64_t End = time_get() + time_freq() * DATABASE_START_TIMEOUT_MS / 1000;
	while(!Answers())
	{
		if(time_get() > End)
		{
			*pError = "the database did not answer within " + std::to_string(DATABASE_START_TIMEOUT_MS / 1000) + " s of its start (see " + Log + ")";
			return false;
		}
		thread_sleep(DATABASE_POLL_MS);
	}
	return true;
}
