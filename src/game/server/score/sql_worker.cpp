#include "sql_worker.h"

#include <base/system.h>

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <mysql_driver.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// Serialises the requests of every SQL store of the process. The worker's locks are standard
// mutexes, not those of the platform layer: a worker left behind by its store ends (and frees
// its state) on its own thread, and the platform's locks come from the tracking allocator,
// which only the main thread may use.
static std::mutex gs_SqlLock;

std::atomic<int> CSqlWorker::ms_NumLeftBehind{0};

namespace
{
// Error numbers of the database and of its client library.
enum
{
	ER_CON_COUNT_ERROR = 1040,
	ER_DBACCESS_DENIED_ERROR = 1044,
	ER_ACCESS_DENIED_ERROR = 1045,
	ER_SERVER_SHUTDOWN = 1053,
	ER_BAD_FIELD_ERROR = 1054,
	ER_DUP_FIELDNAME = 1060,
	ER_DUP_KEYNAME = 1061,
	ER_TABLEACCESS_DENIED_ERROR = 1142,
	ER_NO_SUCH_TABLE = 1146,
	ER_LOCK_WAIT_TIMEOUT = 1205,
	ER_LOCK_DEADLOCK = 1213,
	ER_QUERY_INTERRUPTED = 1317,
	ER_CONNECTION_KILLED = 1927,
	CR_FIRST = 2000, // the client library's own: no connection, lost connection, time-out, ...
	CR_LAST = 2999,
	ER_CLIENT_INTERACTION_TIMEOUT = 4031,
	CR_AUTH_PLUGIN_REFUSED = 5010, // an authentication method the connection does not allow
};

// Whether a failed request may work when the database answers again (a save is kept then) or
// the database refused the statement itself.
bool IsConnectionError(int Code)
{
	switch(Code)
	{
	case 0: // the connector's own
	case ER_CON_COUNT_ERROR:
	case ER_DBACCESS_DENIED_ERROR:
	case ER_ACCESS_DENIED_ERROR:
	case ER_SERVER_SHUTDOWN:
	case ER_TABLEACCESS_DENIED_ERROR:
	case ER_LOCK_WAIT_TIMEOUT:
	case ER_LOCK_DEADLOCK:
	case ER_QUERY_INTERRUPTED:
	case ER_CONNECTION_KILLED:
	case ER_CLIENT_INTERACTION_TIMEOUT:
	case CR_AUTH_PLUGIN_REFUSED:
		return true;
	}
	return Code >= CR_FIRST && Code <= CR_LAST;
}

void SplitTime(float Time, int *pMinutes, float *pSeconds)
{
	// Rows can come from elsewhere: a time out of range must not overflow the conversion.
	if(!(Time >= 0 && Time <= SCORE_MAX_TIME))
		Time = Time > SCORE_MAX_TIME ? SCORE_MAX_TIME : 0;
	*pMinutes = (int)(Time / 60);
	*pSeconds = Time - (float)(((int)Time / 60) * 60);
}

// The columns of the map's table after Name and Timestamp: Time, cp1 .. cp25.
void FormatCpColumns(char *pBuf, int BufSize, const char *pEach)
{
	pBuf[0] = 0;
	for(int i = 1; i <= NUM_CHECKPOINTS; i++)
	{
		char aColumn[64];
		str_format(aColumn, sizeof(aColumn), pEach, i);
		str_append(pBuf, aColumn, BufSize);
	}
}

void LogSqlError(const char *pWhat)
{
	char aBuf[CSqlScore::MAX_LOG_LINE_LENGTH];
	str_format(aBuf, sizeof(aBuf), "MySQL Error: %s", pWhat);
	dbg_msg("SQL", "%s", aBuf);
}

// The connector reads this option file of the client library at every connection. It allows
// only the login methods that never hand the password over as it is ("mysql_clear_password"
// and "dialog" are left out, whatever the server asks for), and asks for TLS whenever the
// server offers it (without it, a server that has no TLS is still reached). A file in memory,
// so that nobody can change it under the server; made once per process.
const char gs_aConnectorOptions[] =
	"[client-mariadb]\n"
	"restricted-auth=mysql_native_password,client_ed25519,caching_sha2_password,sha256_password\n"
	"ssl-cipher=DEFAULT\n";

std::mutex gs_OptionsMutex;
std::string gs_OptionsFile;

bool ConnectorOptionsFile(std::string *pPath)
{
	std::lock_guard<std::mutex> Guard(gs_OptionsMutex);
	if(gs_OptionsFile.empty())
	{
		int Fd = memfd_create("zandrel-sql-options", MFD_CLOEXEC);
		if(Fd < 0)
		{
			// No memory file: a private temporary file, gone from the folder at once.
			char aTemp[] = "/tmp/zandrel-sql-XXXXXX";
			Fd = mkstemp(aTemp);
			if(Fd < 0)
				return false;
			unlink(aTemp);
		}
		const size_t Size = sizeof(gs_aConnectorOptions) - 1;
		if(write(Fd, gs_aConnectorOptions, Size) != (ssize_t)Size)
		{
			close(Fd);
			return false;
		}
		char aPath[64];
		str_format(aPath, sizeof(aPath), "/proc/self/fd/%d", Fd);
		if(access(aPath, R_OK) != 0)
		{
			close(Fd);
			return false;
		}
		gs_OptionsFile = aPath; // kept open for the life of the process
	}
	*pPath = gs_OptionsFile;
	return true;
}
} // namespace

CSqlWorker::CSqlWorker(const char *pMap, const char *pRecordTable, const char *pSpoolPath, const char *pLockPath) :
	m_pRunning(nullptr),
	m_InitDone(false),
	m_Stop(false),
	m_StopFailed(false),
	m_LeftBehind(false),
	m_Ended(false),
	m_RecordKnown(false),
	m_pThread(nullptr),
	m_pDriver(nullptr),
	m_pConnection(nullptr),
	m_pStatement(nullptr),
	m_pResults(nullptr)
{
	str_copy(m_aMap, pMap, sizeof(m_aMap));
	str_copy(m_aRecordTable, pRecordTable, sizeof(m_aRecordTable));
	m_Spool.SetPaths(pSpoolPath, pLockPath);
}

CSqlWorker::~CSqlWorker()
{
	for(std::deque<CSqlRequest *> *pQueue : {&m_Init, &m_Saves, &m_Loads, &m_Reads})
	{
		for(CSqlRequest *pRequest : *pQueue)
			delete pRequest;
		pQueue->clear();
	}
}

bool CSqlWorker::Start(const std::shared_ptr<CSqlWorker> &pWorker, CSqlRequest *pInit)
{
	CSqlWorker *pSelf = pWorker.get();
	pSelf->m_Init.push_back(pInit);

	// Finishes that an earlier run (or the store before this one) could not save come right
	// after the set-up.
	std::vector<CSqlFinish> vSpooled;
	if(pSelf->m_Spool.Load(&vSpooled))
	{
		for(const CSqlFinish &Finish : vSpooled)
		{
			CSqlRequest *pSave = new CSqlRequest(*pInit);
			pSave->m_Type = SQL_REQUEST_SAVE;
			pSave->m_ClientID = -1;
			pSave->m_Finish = Finish;
			str_copy(pSave->m_Settings.m_aDatabase, Finish.m_aDatabase, sizeof(pSave->m_Settings.m_aDatabase));
			str_copy(pSave->m_aTable, Finish.m_aTable, sizeof(pSave->m_aTable));
			pSave->m_Spooled = true;
			pSelf->m_Saves.push_back(pSave);
		}
		if(!vSpooled.empty())
			dbg_msg("SQL", "%d finish(es) of the spool file %s are sent to the database again", (int)vSpooled.size(), pSelf->m_Spool.Path());
	}

	pSelf->m_pSelf = pWorker;
	pSelf->m_pThread = thread_create(ThreadMain, pSelf);
	if(!pSelf->m_pThread)
	{
		pSelf->m_pSelf.reset();
		return false;
	}
	return true;
}

bool CSqlWorker::WaitForInit(int TimeoutMs)
{
	std::unique_lock<std::mutex> Guard(m_Mutex);
	return m_DoneCond.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this]() { return m_InitDone || m_Ended; });
}

void CSqlWorker::AddSave(CSqlRequest *pRequest)
{
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_Saves.push_back(pRequest);
	}
	m_WorkCond.notify_one();
}

void CSqlWorker::AddLoad(CSqlRequest *pRequest)
{
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		for(size_t i = 0; i < m_Loads.size(); i++)
		{
			if(m_Loads[i]->m_ClientID == pRequest->m_ClientID)
			{
				delete m_Loads[i];
				m_Loads.erase(m_Loads.begin() + i);
				break;
			}
		}
		m_Loads.push_back(pRequest);
	}
	m_WorkCond.notify_one();
}

bool CSqlWorker::AddRead(CSqlRequest *pRequest)
{
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		if((int)m_Reads.size() >= CSqlScore::MAX_QUEUED_REQUESTS)
			return false;
		m_Reads.push_back(pRequest);
	}
	m_WorkCond.notify_one();
	return true;
}

int CSqlWorker::NumPending()
{
	std::lock_guard<std::mutex> Guard(m_Mutex);
	return (int)(m_Init.size() + m_Saves.size() + m_Loads.size() + m_Reads.size()) + (m_pRunning ? 1 : 0);
}

int CSqlWorker::NumReplies()
{
	std::lock_guard<std::mutex> Guard(m_Mutex);
	return (int)m_vReplies.size();
}

void CSqlWorker::TakeReplies(std::vector<CSqlReply> *pReplies)
{
	pReplies->clear();
	std::lock_guard<std::mutex> Guard(m_Mutex);
	pReplies->swap(m_vReplies);
}

bool CSqlWorker::Stop(int TimeoutMs)
{
	int Dropped = 0;
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_Stop = true;
		// Nobody waits for these answers any more.
		for(std::deque<CSqlRequest *> *pQueue : {&m_Loads, &m_Reads})
		{
			Dropped += (int)pQueue->size();
			for(CSqlRequest *pRequest : *pQueue)
				delete pRequest;
			pQueue->clear();
		}
		m_vReplies.clear();
	}
	m_WorkCond.notify_all();
	if(Dropped)
		dbg_msg("SQL", "%d request(s) for answers dropped: the map changes or the server stops", Dropped);

	if(!m_pThread)
	{
		// Never ran: whatever it was given goes to the spool file.
		std::vector<CSqlFinish> vFinishes;
		for(const CSqlRequest *pSave : m_Saves)
			vFinishes.push_back(pSave->m_Finish);
		SpoolFinishes(vFinishes, true);
		return true;
	}

	bool Ended;
	std::vector<CSqlFinish> vFinishes;
	{
		std::unique_lock<std::mutex> Guard(m_Mutex);
		Ended = m_DoneCond.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this]() { return m_Ended; });
		if(!Ended)
		{
			// The thread is inside a database call that has not timed out yet; it does nothing
			// further once the call returns. What it did not save goes into the spool file. A
			// save it sent may still arrive: its id keeps the next start from storing it twice.
			m_LeftBehind = true;
			ms_NumLeftBehind++;
			for(const CSqlRequest *pSave : m_Saves)
				vFinishes.push_back(pSave->m_Finish);
			if(m_pRunning && m_pRunning->m_Type == SQL_REQUEST_SAVE)
				vFinishes.push_back(m_pRunning->m_Finish);
		}
	}
	if(Ended)
	{
		thread_wait(m_pThread);
		m_pThread = nullptr;
		return true;
	}

	SpoolFinishes(vFinishes, true);
	dbg_msg("SQL", "ERROR: the database did not answer within %d ms; %d finish(es) wait in the spool file %s for the next start",
		TimeoutMs, (int)vFinishes.size(), m_Spool.Path());
	pthread_t Id;
	mem_zero(&Id, sizeof(Id));
	mem_copy(&Id, &m_pThread, sizeof(Id) < sizeof(m_pThread) ? sizeof(Id) : sizeof(m_pThread));
	pthread_detach(Id);
	m_pThread = nullptr;
	return false;
}

bool CSqlWorker::SpoolFinishes(const std::vector<CSqlFinish> &vFinishes, bool LogLoss)
{
	if(vFinishes.empty())
		return true;
	std::string Error;
	if(m_Spool.Add(vFinishes, &Error))
		return true;
	dbg_msg("SQL", "ERROR: the spool file could not be written: %s", Error.c_str());
	if(LogLoss)
		for(const CSqlFinish &Finish : vFinishes)
			dbg_msg("SQL", "ERROR: the finish of '%s' on %s in %s second(s) is lost: neither the database nor the spool file took it", Finish.m_aName, Finish.m_aMap, Finish.m_aTime);
	return false;
}

void CSqlWorker::ThreadMain(void *pUser)
{
	CSqlWorker *pSelf = static_cast<CSqlWorker *>(pUser);
	// The thread holds the state until it ends, also when its store left it behind.
	std::shared_ptr<CSqlWorker> pHold = pSelf->m_pSelf;
	pSelf->m_pSelf.reset();
	pSelf->Run();
}

CSqlRequest *CSqlWorker::NextRequest(std::unique_lock<std::mutex> &Guard)
{
	CSqlRequest *pRequest = nullptr;
	while(!pRequest)
	{
		if(m_LeftBehind)
			break;
		const int64_t Now = time_get();
		int64_t Wake = -1;
		if(!m_Init.empty())
		{
			pRequest = m_Init.front();
			m_Init.pop_front();
			break;
		}
		for(size_t i = 0; i < m_Saves.size() && !(m_Stop && m_StopFailed); i++)
		{
			// When the store goes, every save gets one try at once, until one fails.
			if(m_Stop || m_Saves[i]->m_NextTry <= Now)
			{
				pRequest = m_Saves[i];
				m_Saves.erase(m_Saves.begin() + i);
				break;
			}
			if(Wake < 0 || m_Saves[i]->m_NextTry < Wake)
				Wake = m_Saves[i]->m_NextTry;
		}
		if(pRequest)
			break;
		if(m_Stop)
			break; // no save left
		if(!m_Loads.empty())
		{
			pRequest = m_Loads.front();
			m_Loads.pop_front();
			break;
		}
		if(!m_Reads.empty())
		{
			pRequest = m_Reads.front();
			m_Reads.pop_front();
			break;
		}
		if(!m_vDoneSpooled.empty())
			break; // the spool file first, then sleep
		if(Wake < 0)
			m_WorkCond.wait(Guard);
		else
			m_WorkCond.wait_for(Guard, std::chrono::microseconds((Wake - Now) * 1000000 / time_freq() + 1));
	}
	m_pRunning = pRequest;
	return pRequest;
}

void CSqlWorker::Run()
{
	try
	{
		m_pDriver = get_driver_instance();
		m_pDriver->threadInit();
	}
	catch(...)
	{
		m_pDriver = nullptr;
	}

	while(true)
	{
		std::unique_lock<std::mutex> Guard(m_Mutex);
		CSqlRequest *pRequest = NextRequest(Guard);
		const bool LeftBehind = m_LeftBehind;
		const bool Idle = !pRequest && !m_Stop && !m_LeftBehind;
		Guard.unlock();
		if(LeftBehind)
			break;
		if(Idle)
		{
			FlushDone();
			continue;
		}
		if(!pRequest)
			break;

		int Result = RESULT_UNREACHABLE;
		{
			std::lock_guard<std::mutex> OneAtATime(gs_SqlLock);
			if(m_pDriver)
				Result = RunRequest(pRequest);
			else
				dbg_msg("SQL", "ERROR: the MySQL connector could not be started; SQL connection failed");
		}
		Finished(pRequest, Result);
	}

	std::vector<CSqlFinish> vFinishes;
	bool LeftBehind;
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		LeftBehind = m_LeftBehind;
		// Saves that could not be tried once more when the store went.
		for(const CSqlRequest *pSave : m_Saves)
			vFinishes.push_back(pSave->m_Finish);
	}
	if(!LeftBehind)
	{
		FlushDone();
		SpoolFinishes(vFinishes, true);
	}

	if(m_pDriver)
		m_pDriver->threadEnd();
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_Ended = true;
		if(m_LeftBehind)
			ms_NumLeftBehind--;
	}
	m_DoneCond.notify_all();
}

void CSqlWorker::Finished(CSqlRequest *pRequest, int Result)
{
	bool SpoolIt = false;
	CSqlFinish Finish;
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_pRunning = nullptr;
		if(pRequest->m_Type == SQL_REQUEST_INIT)
		{
			m_InitDone = true;
			m_DoneCond.notify_all();
		}
		if(m_LeftBehind)
		{
			// Its store spooled it already; the thread is about to end.
			delete pRequest;
			return;
		}
		if(pRequest->m_Type != SQL_REQUEST_SAVE)
		{
			delete pRequest;
			pRequest = nullptr;
		}
		else if(Result == RESULT_DONE)
		{
			if(pRequest->m_Spooled)
				m_vDoneSpooled.push_back(pRequest->m_Finish.m_aId);
			delete pRequest;
			pRequest = nullptr;
		}
		else if(m_Stop)
		{
			// No more tries now: the spool file keeps it (and those after it) for the next start.
			m_Saves.push_front(pRequest);
			m_StopFailed = true;
		}
		else
		{
			const CSqlFinish &Failed = pRequest->m_Finish;
			pRequest->m_Failures++;
			if(Result == RESULT_FAILED)
				pRequest->m_Attempts++;
			if(pRequest->m_Attempts >= CSqlScore::MAX_SAVE_ATTEMPTS)
			{
				dbg_msg("SQL", "ERROR: the finish of '%s' on %s in %s second(s) could not be saved after %d tries and is given up",
					Failed.m_aName, Failed.m_aMap, Failed.m_aTime, pRequest->m_Attempts);
				if(pRequest->m_Spooled)
					m_vDoneSpooled.push_back(Failed.m_aId);
				delete pRequest;
				pRequest = nullptr;
			}
			else
			{
				int64_t PauseMs = CSqlScore::SAVE_RETRY_FIRST_MS;
				for(int i = 1; i < pRequest->m_Failures && PauseMs < CSqlScore::SAVE_RETRY_MAX_MS; i++)
					PauseMs *= 2;
				if(PauseMs > CSqlScore::SAVE_RETRY_MAX_MS)
					PauseMs = CSqlScore::SAVE_RETRY_MAX_MS;
				pRequest->m_NextTry = time_get() + PauseMs * time_freq() / 1000;
				if(pRequest->m_Failures == 1)
					dbg_msg("SQL", "the finish of '%s' on %s in %s second(s) is kept and sent again", Failed.m_aName, Failed.m_aMap, Failed.m_aTime);
				SpoolIt = !pRequest->m_Spooled;
				Finish = Failed;
				m_Saves.push_front(pRequest);
			}
		}
	}
	if(SpoolIt && SpoolFinishes({Finish}, false))
	{
		// A restart before the database answers again does not lose it now. The request is
		// still this thread's to free.
		std::lock_guard<std::mutex> Guard(m_Mutex);
		pRequest->m_Spooled = true;
	}
	if(!m_vDoneSpooled.empty())
	{
		bool MoreReady = false;
		{
			std::lock_guard<std::mutex> Guard(m_Mutex);
			const int64_t Now = time_get();
			for(const CSqlRequest *pSave : m_Saves)
				MoreReady = MoreReady || pSave->m_NextTry <= Now;
		}
		if(!MoreReady || m_vDoneSpooled.size() >= 32)
			FlushDone();
	}
}

void CSqlWorker::FlushDone()
{
	if(m_vDoneSpooled.empty())
		return;
	std::string Error;
	if(!m_Spool.Remove(m_vDoneSpooled, &Error))
		dbg_msg("SQL", "ERROR: %s (the finishes it holds are in the database; a later start sends them again, which stores nothing twice)", Error.c_str());
	m_vDoneSpooled.clear();
}

// ---------------------------------------------------------------------------------------------
// Connection

bool CSqlWorker::Connect(const CSqlSettings &Settings)
{
	// Only names that cannot leave their quotes go into a statement.
	if(!CSqlScore::IsValidIdentifier(Settings.m_aDatabase))
	{
		dbg_msg("SQL", "ERROR: sv_sql_database must be a name of letters, digits, '_' and '$' only");
		dbg_msg("SQL", "ERROR: SQL connection failed");
		return false;
	}
	if(!CSqlScore::IsValidIdentifier(Settings.m_aPrefix))
	{
		dbg_msg("SQL", "ERROR: sv_sql_prefix must be a name of letters, digits, '_' and '$' only");
		dbg_msg("SQL", "ERROR: SQL connection failed");
		return false;
	}
	std::string OptionsFile;
	if(!ConnectorOptionsFile(&OptionsFile))
	{
		dbg_msg("SQL", "ERROR: the connection options could not be prepared (%s), so the login is not sent", strerror(errno));
		dbg_msg("SQL", "ERROR: SQL connection failed");
		return false;
	}

	try
	{
		char aHost[64];
		str_format(aHost, sizeof(aHost), "tcp://%s:%d", Settings.m_aIp, Settings.m_Port);
		sql::ConnectOptionsMap Options;
		Options["hostName"] = sql::SQLString(aHost);
		Options["userName"] = sql::SQLString(Settings.m_aUser);
		Options["password"] = sql::SQLString(Settings.m_aPass);
		Options["OPT_CONNECT_TIMEOUT"] = (int)CSqlScore::CONNECT_TIMEOUT_S;
		Options["OPT_READ_TIMEOUT"] = (int)CSqlScore::READ_TIMEOUT_S;
		Options["OPT_WRITE_TIMEOUT"] = (int)CSqlScore::WRITE_TIMEOUT_S;
		Options["OPT_ENABLE_CLEARTEXT_PLUGIN"] = false;
		Options["OPT_CHARSET_NAME"] = sql::SQLString("utf8mb4");
		Options["readDefaultFile"] = sql::SQLString(OptionsFile.c_str());
		m_pConnection = m_pDriver->connect(Options);

		m_pStatement = m_pConnection->createStatement();
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "CREATE DATABASE IF NOT EXISTS `%s`", Settings.m_aDatabase);
		m_pStatement->execute(aBuf);
		m_pConnection->setSchema(Settings.m_aDatabase);
		delete m_pStatement;
		m_pStatement = nullptr;

		dbg_msg("SQL", "SQL connection established");
		return true;
	}
	catch(sql::SQLException &e)
	{
		LogSqlError(e.what());
		dbg_msg("SQL", "ERROR: SQL connection failed");
	}
	catch(const std::exception &e)
	{
		dbg_msg("SQL", "1 %s", e.what());
	}
	catch(const std::string &e)
	{
		dbg_msg("SQL", "2 %s", e.c_str());
	}
	catch(int e)
	{
		dbg_msg("SQL", "3 %d", e);
	}
	catch(float e)
	{
		dbg_msg("SQL", "4 %f", e);
	}
	catch(const char *e)
	{
		dbg_msg("SQL", "5 %s", e);
	}
	catch(char e)
	{
		dbg_msg("SQL", "6 %c", e);
	}
	catch(...)
	{
		dbg_msg("SQL", "The MySQL connector raised an error of an unknown kind; a debug build of the server may tell more");
		dbg_msg("SQL", "ERROR: SQL connection failed");
	}

	// A half-made connection is not kept.
	delete m_pStatement;
	m_pStatement = nullptr;
	delete m_pConnection;
	m_pConnection = nullptr;
	return false;
}

void CSqlWorker::Disconnect()
{
	if(!m_pConnection)
		return;
	try
	{
		m_pConnection->close();
		dbg_msg("SQL", "SQL connection disconnected");
	}
	catch(sql::SQLException &e)
	{
		dbg_msg("SQL", "ERROR: No SQL connection");
	}
	delete m_pConnection;
	m_pConnection = nullptr;
}

void CSqlWorker::ReleaseResults()
{
	delete m_pResults;
	m_pResults = nullptr;
	delete m_pStatement;
	m_pStatement = nullptr;
}

int CSqlWorker::RunRequest(CSqlRequest *pRequest)
{
	if(!Connect(pRequest->m_Settings))
	{
		// A setting that is no name never works; anything else may once the database is back.
		const bool Names = CSqlScore::IsValidIdentifier(pRequest->m_Settings.m_aDatabase) && CSqlScore::IsValidIdentifier(pRequest->m_Settings.m_aPrefix);
		return Names ? RESULT_UNREACHABLE : RESULT_FAILED;
	}

	static const char *const s_apErrorLines[NUM_SQL_REQUESTS] = {
		"ERROR: Tables were NOT created",
		"ERROR: Could not update account",
		"ERROR: Could not update time",
		"ERROR: Could not show top5",
		"ERROR: Could not show rank",
		"ERROR: Could not show times",
	};
	int Result = RESULT_DONE;
	for(int Try = 0;; Try++)
	{
		try
		{
			PrepareTable(pRequest->m_Settings, pRequest->m_aTable, pRequest->m_Type == SQL_REQUEST_INIT);
			switch(pRequest->m_Type)
			{
			case SQL_REQUEST_INIT: InitThread(pRequest); break;
			case SQL_REQUEST_LOAD: LoadScoreThread(pRequest); break;
			case SQL_REQUEST_SAVE: SaveScoreThread(pRequest); break;
			case SQL_REQUEST_TOP5: ShowTop5Thread(pRequest); break;
			case SQL_REQUEST_RANK: ShowRankThread(pRequest); break;
			case SQL_REQUEST_TIMES: ShowTimesThread(pRequest); break;
			}
			break;
		}
		catch(sql::SQLException &e)
		{
			ReleaseResults();
			const int Code = e.getErrorCode();
			if(Try == 0 && (Code == ER_NO_SUCH_TABLE || Code == ER_BAD_FIELD_ERROR))
			{
				// The table went away or lost a column since it was prepared: again.
				m_PreparedTables.erase(std::string(pRequest->m_Settings.m_aDatabase) + "." + pRequest->m_aTable);
				continue;
			}
			LogSqlError(e.what());
			dbg_msg("SQL", "%s", s_apErrorLines[pRequest->m_Type]);
			Result = IsConnectionError(Code) ? RESULT_UNREACHABLE : RESULT_FAILED;
			break;
		}
		catch(const std::exception &e)
		{
			ReleaseResults();
			LogSqlError(e.what());
			dbg_msg("SQL", "%s", s_apErrorLines[pRequest->m_Type]);
			Result = RESULT_FAILED;
			break;
		}
	}
	ReleaseResults();
	Disconnect();
	return Result;
}

void CSqlWorker::PrepareTable(const CSqlSettings &Settings, const char *pTable, bool SetUp)
{
	const std::string Key = std::string(Settings.m_aDatabase) + "." + pTable;
	if(m_PreparedTables.count(Key))
		return;

	m_pStatement = m_pConnection->createStatement();

	// Servers that share the database may prepare the same table at the same moment: they take
	// turns through a named lock of the database (released with the connection at the latest).
	// When it is not had in time, the steps below still stand doing it twice.
	char aLockName[64];
	str_format(aLockName, sizeof(aLockName), "zandrel_prepare_%08x", str_quickhash(Key.c_str()));
	{
		std::unique_ptr<sql::PreparedStatement> pLock(m_pConnection->prepareStatement("SELECT GET_LOCK(?, ?);"));
		pLock->setString(1, aLockName);
		pLock->setInt(2, CSqlScore::PREPARE_LOCK_WAIT_S);
		std::unique_ptr<sql::ResultSet> pGot(pLock->executeQuery());
	}

	// Names are utf8mb4 (every character a name can hold) with a binary collation, so that
	// names that differ in any way are different players.
	char aCps[1024];
	FormatCpColumns(aCps, sizeof(aCps), ", cp%d FLOAT DEFAULT 0");
	char aBuf[2048];
	str_format(aBuf, sizeof(aBuf),
		"CREATE TABLE IF NOT EXISTS `%s` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, Time FLOAT DEFAULT 0%s, "
		"FinishId CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL DEFAULT NULL, KEY Name (Name), UNIQUE KEY FinishId (FinishId)) "
		"CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;",
		pTable, aCps);
	m_pStatement->execute(aBuf);

	bool HasTimestamp = false;
	bool HasFinishId = false;
	std::string NameCollation;
	{
		std::unique_ptr<sql::PreparedStatement> pColumns(m_pConnection->prepareStatement(
			"SELECT column_name, collation_name FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = ?;"));
		pColumns->setString(1, pTable);
		std::unique_ptr<sql::ResultSet> pRows(pColumns->executeQuery());
		while(pRows->next())
		{
			const std::string Column = pRows->getString(1);
			if(str_comp_nocase(Column.c_str(), "Timestamp") == 0)
				HasTimestamp = true;
			else if(str_comp_nocase(Column.c_str(), "FinishId") == 0)
				HasFinishId = true;
			else if(str_comp_nocase(Column.c_str(), "Name") == 0)
				NameCollation = pRows->isNull(2) ? "" : std::string(pRows->getString(2));
		}
	}

	// A step another server did in the meantime is no error.
	auto Alter = [this](const char *pStatement) {
		try
		{
			m_pStatement->execute(pStatement);
		}
		catch(sql::SQLException &e)
		{
			if(e.getErrorCode() != ER_DUP_FIELDNAME && e.getErrorCode() != ER_DUP_KEYNAME)
				throw;
		}
	};
	if(!HasTimestamp)
	{
		// Tables made before finishes had a time stamp get the column. Added with the current
		// time as its default, it would give every old finish the moment of the upgrade: old
		// rows get the zero time stamp ("don't know when"), and only then does the default
		// become the current time.
		m_pStatement->execute("SET SESSION sql_mode = REPLACE(REPLACE(@@sql_mode, 'NO_ZERO_IN_DATE', ''), 'NO_ZERO_DATE', '');");
		str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` ADD Timestamp TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00' AFTER Name, ADD INDEX(Name);", pTable);
		Alter(aBuf);
		str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` MODIFY Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP;", pTable);
		m_pStatement->execute(aBuf);
	}
	if(str_comp(NameCollation.c_str(), "utf8mb4_bin") != 0)
	{
		// A table of an older server keeps names in utf8 (three bytes at most per character)
		// and compares them without case: names become utf8mb4 and are compared exactly.
		str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` MODIFY Name VARCHAR(16) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;", pTable);
		m_pStatement->execute(aBuf);
		dbg_msg("SQL", "the names of table %s are utf8mb4 now (were %s)", pTable, NameCollation.empty() ? "unknown" : NameCollation.c_str());
	}
	if(!HasFinishId)
	{
		// Every finish carries its id, so that one sent again is not a second row.
		str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` ADD FinishId CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL DEFAULT NULL, ADD UNIQUE KEY FinishId (FinishId);", pTable);
		Alter(aBuf);
	}
	{
		std::unique_ptr<sql::PreparedStatement> pUnlock(m_pConnection->prepareStatement("SELECT RELEASE_LOCK(?);"));
		pUnlock->setString(1, aLockName);
		std::unique_ptr<sql::ResultSet> pDone(pUnlock->executeQuery());
	}
	dbg_msg("SQL", "Tables were created successfully");
	m_PreparedTables.insert(Key);

	// The map record, as soon as the map's table can be read (also when it could not at the
	// map's start). Only the set-up fails when it cannot be had; a request goes on without it.
	if(!m_RecordKnown && str_comp(pTable, m_aRecordTable) == 0)
	{
		try
		{
			str_format(aBuf, sizeof(aBuf), "SELECT Time FROM `%s` WHERE Time > 0 ORDER BY `Time` ASC LIMIT 0, 1;", pTable);
			m_pResults = m_pStatement->executeQuery(aBuf);
			m_RecordKnown = true;
			if(m_pResults->next())
			{
				const float Time = (float)m_pResults->getDouble("Time");
				if(IsValidScoreTime(Time))
				{
					AddRecord(Time);
					dbg_msg("SQL", "Getting best time on server done");
				}
			}
		}
		catch(sql::SQLException &e)
		{
			if(SetUp)
				throw;
			LogSqlError(e.what());
		}
		delete m_pResults;
		m_pResults = nullptr;
	}
	delete m_pStatement;
	m_pStatement = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The requests' statements (on the thread, connected, the table prepared)

void CSqlWorker::InitThread(CSqlRequest *pRequest)
{
	// The table and the map record: PrepareTable did both.
	(void)pRequest;
}

void CSqlWorker::LoadScoreThread(CSqlRequest *pRequest)
{
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "SELECT * FROM `%s` WHERE Name = ? AND Time > 0 ORDER BY `Time` ASC LIMIT 0, 1;", pRequest->m_aTable);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, pRequest->m_aName);
	m_pResults = pStmt->executeQuery();
	if(m_pResults->next())
	{
		const float Time = (float)m_pResults->getDouble("Time");
		float aCpTimes[NUM_CHECKPOINTS];
		if(pRequest->m_CheckpointSave)
		{
			for(int i = 0; i < NUM_CHECKPOINTS; i++)
			{
				char aColumn[8];
				str_format(aColumn, sizeof(aColumn), "cp%d", i + 1);
				aCpTimes[i] = ValidCheckpointTime((float)m_pResults->getDouble(aColumn));
			}
		}
		if(IsValidScoreTime(Time))
			AddScore(pRequest, Time, pRequest->m_CheckpointSave ? aCpTimes : nullptr);
	}
	dbg_msg("SQL", "Getting best time done");
}

void CSqlWorker::SaveScoreThread(CSqlRequest *pRequest)
{
	const CSqlFinish &Finish = pRequest->m_Finish;
	char aColumns[512];
	FormatCpColumns(aColumns, sizeof(aColumns), ", cp%d");
	char aBuf[1024];
	// The row's time stamp is the moment of the finish, also when it is sent again later.
	str_format(aBuf, sizeof(aBuf), "INSERT IGNORE INTO `%s`(Name, Timestamp, Time%s, FinishId) VALUES (?, CURRENT_TIMESTAMP() - INTERVAL ? SECOND, ?", pRequest->m_aTable, aColumns);
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		str_append(aBuf, ", ?", sizeof(aBuf));
	str_append(aBuf, ", ?);", sizeof(aBuf));

	int64_t Age = (int64_t)time_timestamp() - Finish.m_FinishedAt;
	if(Age < 0)
		Age = 0;
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, Finish.m_aName);
	pStmt->setInt64(2, Age);
	pStmt->setString(3, Finish.m_aTime);
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		pStmt->setString(4 + i, Finish.m_aaCpTime[i]);
	pStmt->setString(4 + NUM_CHECKPOINTS, Finish.m_aId);
	// No row when the table has this finish already: it was sent before and arrived.
	pStmt->executeUpdate();
	dbg_msg("SQL", "Updating time done");
}

bool CSqlWorker::ResolveName(const char *pTable, const char *pName, std::string *pFound)
{
	// A search ignores case, as it always did; a name stored exactly so goes first, then the
	// best of those that differ only in case.
	char aBuf[512];
	str_format(aBuf, sizeof(aBuf), "SELECT Name FROM `%s` WHERE LOWER(Name) = LOWER(?) GROUP BY Name ORDER BY Name = ? DESC, MIN(Time) ASC LIMIT 1;", pTable);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, pName);
	pStmt->setString(2, pName);
	std::unique_ptr<sql::ResultSet> pRows(pStmt->executeQuery());
	if(!pRows->next())
		return false;
	*pFound = pRows->getString(1);
	return true;
}

void CSqlWorker::ShowTop5Thread(CSqlRequest *pRequest)
{
	char aBuf[512];
	str_format(aBuf, sizeof(aBuf), "SELECT Name, min(Time) as Time FROM `%s` GROUP BY Name ORDER BY `Time` ASC LIMIT ?, %d;", pRequest->m_aTable, (int)CSqlScore::NUM_TOP_ROWS);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setInt64(1, pRequest->m_Start - 1);
	m_pResults = pStmt->executeQuery();

	AddChat(pRequest, SQL_REPLY_CHAT_TARGET, "----------- Top 5 -----------");
	int64_t Rank = pRequest->m_Start;
	while(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		str_format(aBuf, sizeof(aBuf), "%lld. %s Time: %d minute(s) %.2f second(s)", (long long)Rank, m_pResults->getString("Name").c_str(), Minutes, Seconds);
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, aBuf);
		Rank++;
	}
	AddChat(pRequest, SQL_REPLY_CHAT_TARGET, "-------------------------------");
	dbg_msg("SQL", "Showing top5 done");
}

void CSqlWorker::ShowRankThread(CSqlRequest *pRequest)
{
	std::string Name = pRequest->m_aName;
	if(pRequest->m_Search && !ResolveName(pRequest->m_aTable, pRequest->m_aName, &Name))
	{
		char aLine[CSqlScore::MAX_ANSWER_LENGTH];
		str_format(aLine, sizeof(aLine), "%s is not ranked", pRequest->m_aName);
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, aLine);
		dbg_msg("SQL", "Showing rank done");
		return;
	}

	m_pStatement = m_pConnection->createStatement();
	m_pStatement->execute("SET @rownum := 0;");

	// The per-name best times are numbered in ascending order with the user variable. The
	// limits keep the database from dropping the inner order or pushing the name filter into
	// the numbering, which would number only the searched name.
	const char *pTable = pRequest->m_aTable;
	char aBuf[1024];
	str_format(aBuf, sizeof(aBuf),
		"SELECT r.Rank AS Rank, r.Name AS Name, r.Time AS Time, "
		"UNIX_TIMESTAMP(CURRENT_TIMESTAMP) - UNIX_TIMESTAMP(t.Timestamp) AS Ago, UNIX_TIMESTAMP(t.Timestamp) AS stamp "
		"FROM (SELECT (@rownum := @rownum + 1) AS Rank, b.Name AS Name, b.Time AS Time "
		"FROM (SELECT Name, min(Time) AS Time FROM `%s` GROUP BY Name ORDER BY `Time` ASC LIMIT 18446744073709551615) AS b "
		"LIMIT 18446744073709551615) AS r "
		"JOIN `%s` AS t ON t.Name = r.Name AND t.Time = r.Time "
		"WHERE r.Name = ? ORDER BY t.Timestamp DESC LIMIT 0, 1;",
		pTable, pTable);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, Name);
	m_pResults = pStmt->executeQuery();

	if(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		char aLine[CSqlScore::MAX_ANSWER_LENGTH];
		if(pRequest->m_HideScore)
			str_format(aLine, sizeof(aLine), "Your time: %d minute(s) %5.2f second(s)", Minutes, Seconds);
		else
			str_format(aLine, sizeof(aLine), "%d. %s Time: %d minute(s) %5.2f second(s)", m_pResults->getInt("Rank"), m_pResults->getString("Name").c_str(), Minutes, Seconds);

		// The answer is one chat line of the asker's: its spam check covers the whole answer,
		// so the second line does not run into the chat delay that the first one started.
		const bool Stamp = m_pResults->getInt("stamp") != 0;
		if(Stamp)
		{
			AddChat(pRequest, SQL_REPLY_CHAT_ALL, aLine, true);
			char aAgo[2 * CSqlScore::MAX_AGO_PIECE_LENGTH] = "";
			CSqlScore::agoTimeToString(m_pResults->getInt("Ago"), aAgo);
			str_format(aLine, sizeof(aLine), "Finished: %s ago", aAgo);
		}
		if(pRequest->m_Search)
			str_append(aLine, pRequest->m_aRequestingPlayer, sizeof(aLine));
		AddChat(pRequest, SQL_REPLY_CHAT_ALL, aLine, !Stamp);
	}
	else
	{
		char aLine[CSqlScore::MAX_ANSWER_LENGTH];
		str_format(aLine, sizeof(aLine), "%s is not ranked", pRequest->m_aName);
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, aLine);
	}
	dbg_msg("SQL", "Showing rank done");
}

void CSqlWorker::ShowTimesThread(CSqlRequest *pRequest)
{
	std::string Name;
	if(pRequest->m_Search && !ResolveName(pRequest->m_aTable, pRequest->m_aName, &Name))
	{
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, "There are no times in the specified range");
		return;
	}

	char aBuf[512];
	if(pRequest->m_Search)
		str_format(aBuf, sizeof(aBuf),
			"SELECT Time, UNIX_TIMESTAMP(CURRENT_TIMESTAMP) - UNIX_TIMESTAMP(Timestamp) AS Ago, UNIX_TIMESTAMP(Timestamp) AS Stamp "
			"FROM `%s` WHERE Name = ? ORDER BY Ago ASC LIMIT ?, %d;",
			pRequest->m_aTable, (int)CSqlScore::NUM_TIMES_ROWS);
	else
		str_format(aBuf, sizeof(aBuf),
			"SELECT Name, Time, UNIX_TIMESTAMP(CURRENT_TIMESTAMP) - UNIX_TIMESTAMP(Timestamp) AS Ago, UNIX_TIMESTAMP(Timestamp) AS Stamp "
			"FROM `%s` ORDER BY Ago ASC LIMIT ?, %d;",
			pRequest->m_aTable, (int)CSqlScore::NUM_TIMES_ROWS);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	int Param = 1;
	if(pRequest->m_Search)
		pStmt->setString(Param++, Name);
	pStmt->setInt64(Param, pRequest->m_Start - 1);
	m_pResults = pStmt->executeQuery();

	const int NumRows = (int)m_pResults->rowsCount();
	if(NumRows == 0)
	{
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, "There are no times in the specified range");
		return;
	}

	str_format(aBuf, sizeof(aBuf), "------------ Last Times No %lld - %lld ------------", (long long)pRequest->m_Start, (long long)(pRequest->m_Start + NumRows - 1));
	AddChat(pRequest, SQL_REPLY_CHAT_TARGET, aBuf);
	while(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		const bool Stamp = m_pResults->getInt("Stamp") != 0;
		char aAgo[2 * CSqlScore::MAX_AGO_PIECE_LENGTH] = "";
		CSqlScore::agoTimeToString(m_pResults->getInt("Ago"), aAgo);
		if(pRequest->m_Search)
		{
			if(Stamp)
				str_format(aBuf, sizeof(aBuf), "%s ago, %d min %.2f sec", aAgo, Minutes, Seconds);
			else
				str_format(aBuf, sizeof(aBuf), "%d min %.2f sec, don't know how long ago", Minutes, Seconds);
		}
		else
		{
			const std::string RowName = m_pResults->getString("Name");
			if(Stamp)
				str_format(aBuf, sizeof(aBuf), "%s, %s ago, %d m %.2f s", RowName.c_str(), aAgo, Minutes, Seconds);
			else
				str_format(aBuf, sizeof(aBuf), "%s, %d m %.2f s, don't know when", RowName.c_str(), Minutes, Seconds);
		}
		AddChat(pRequest, SQL_REPLY_CHAT_TARGET, aBuf);
	}
	AddChat(pRequest, SQL_REPLY_CHAT_TARGET, "----------------------------------------------------");
	dbg_msg("SQL", "Showing times done");
}

// ---------------------------------------------------------------------------------------------
// Replies, handed to the game by the store's tick

// A reply of that type, to the request's client (or everyone: -1) and entry.
static CSqlReply NewReply(int Type, const CSqlRequest *pRequest)
{
	CSqlReply Reply;
	mem_zero(&Reply, sizeof(Reply));
	Reply.m_Type = Type;
	Reply.m_ClientID = pRequest ? pRequest->m_ClientID : -1;
	Reply.m_Entry = pRequest ? pRequest->m_Entry : 0;
	return Reply;
}

void CSqlWorker::PushReply(const CSqlReply &Reply)
{
	std::lock_guard<std::mutex> Guard(m_Mutex);
	if(!m_Stop)
		m_vReplies.push_back(Reply);
}

void CSqlWorker::AddChat(const CSqlRequest *pRequest, int Type, const char *pText, bool SpamCheck)
{
	CSqlReply Reply = NewReply(Type, pRequest);
	Reply.m_SpamCheck = SpamCheck;
	str_copy(Reply.m_aText, pText, sizeof(Reply.m_aText));
	PushReply(Reply);
}

void CSqlWorker::AddScore(const CSqlRequest *pRequest, float BestTime, const float *pCpTimes)
{
	CSqlReply Reply = NewReply(SQL_REPLY_SCORE, pRequest);
	Reply.m_BestTime = BestTime;
	Reply.m_HasCpTimes = pCpTimes != nullptr;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		Reply.m_aCpTime[i] = pCpTimes ? pCpTimes[i] : 0;
	PushReply(Reply);
}

void CSqlWorker::AddRecord(float Time)
{
	CSqlReply Reply = NewReply(SQL_REPLY_RECORD, nullptr);
	Reply.m_BestTime = Time;
	PushReply(Reply);
}
