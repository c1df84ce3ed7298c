/* The thread of the SQL score store that talks to the database: one request at a time, each
 * with a fresh connection that has time-outs, so no call waits on a dead or frozen database
 * for longer than those.
 *
 * Three queues, taken in this order: saves (a finish is never refused; a failed one is tried
 * again later with a growing pause and meanwhile kept in the spool file), loads (one per
 * client slot), and the answers of chat commands (at most MAX_QUEUED_REQUESTS). The table of a
 * request is prepared (created, upgraded) the first time the worker uses it and again when the
 * database says it is missing, so a database that was down at the map start or a changed
 * prefix loses nothing.
 *
 * The state is shared between the store and the thread. A store that goes away drops the
 * queued reads, waits a bounded time for the saves and then, if the thread is still inside a
 * database call, writes what is left into the spool file and leaves the thread to end by
 * itself when its call times out: the thread touches nothing of the game. */
#ifndef GAME_SERVER_SCORE_SQL_WORKER_H
#define GAME_SERVER_SCORE_SQL_WORKER_H

#include "sql_score.h"
#include "sql_spool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sql
{
class Connection;
class Driver;
class ResultSet;
class Statement;
} // namespace sql

// The connection settings a request uses, copied from the settings on the main thread when
// the request is made (so a change applies to the next request).
struct CSqlSettings
{
	char m_aDatabase[16];
	char m_aPrefix[16];
	char m_aUser[32];
	char m_aPass[32];
	char m_aIp[32];
	int m_Port;
};

enum
{
	SQL_REQUEST_INIT,
	SQL_REQUEST_LOAD,
	SQL_REQUEST_SAVE,
	SQL_REQUEST_TOP5,
	SQL_REQUEST_RANK,
	SQL_REQUEST_TIMES,
	NUM_SQL_REQUESTS,
};

// One request, made on the main thread, run and freed by the worker.
struct CSqlRequest
{
	int m_Type;
	int m_ClientID;
	unsigned m_Entry; // the client's entry count when the request was made
	char m_aName[CSqlScore::MAX_NAME_LENGTH];
	float m_Time;
	float m_aCpTime[NUM_CHECKPOINTS];
	int64_t m_Start; // start rank or start row, 1 or more
	bool m_Search;
	char m_aRequestingPlayer[CSqlScore::MAX_SUFFIX_LENGTH];
	CSqlSettings m_Settings;
	bool m_CheckpointSave;
	bool m_HideScore;
	char m_aTable[CSqlScore::MAX_TABLE_NAME_LENGTH];

	// saves
	CSqlFinish m_Finish;
	int m_Attempts; // failed ones that count against MAX_SAVE_ATTEMPTS
	int m_Failures; // every failed one, for the pause before the next
	int64_t m_NextTry; // time_get() before which it waits
	bool m_Spooled;
};

enum
{
	SQL_REPLY_CHAT_TARGET, // to the asking client
	SQL_REPLY_CHAT_ALL, // to everybody, with or without the asker's spam check
	SQL_REPLY_SCORE, // the asking client's best time and checkpoint times
	SQL_REPLY_RECORD, // the map record
};

struct CSqlReply
{
	int m_Type;
	int m_ClientID;
	unsigned m_Entry;
	bool m_SpamCheck;
	char m_aText[CSqlScore::MAX_ANSWER_LENGTH];
	float m_BestTime;
	bool m_HasCpTimes;
	float m_aCpTime[NUM_CHECKPOINTS];
};

class CSqlWorker
{
public:
	// The map's name (normalised) and table and the settings of the store's set-up; the spool
	// paths come from the storage (empty: no spool).
	CSqlWorker(const char *pMap, const char *pRecordTable, const char *pSpoolPath, const char *pLockPath);
	~CSqlWorker();

	// Starts the thread with the set-up request; false when no thread could be started (then
	// nothing will be answered or saved, and Stop spools what it is given).
	static bool Start(const std::shared_ptr<CSqlWorker> &pWorker, CSqlRequest *pInit);
	// Waits at most that long for the set-up; true when it ran (successfully or not).
	bool WaitForInit(int TimeoutMs);

	// Main thread. The worker owns the request from here on.
	void AddSave(CSqlRequest *pRequest);
	// Replaces a load of the same client slot that still waits.
	void AddLoad(CSqlRequest *pRequest);
	// False when MAX_QUEUED_REQUESTS answers wait already (the request stays the caller's).
	bool AddRead(CSqlRequest *pRequest);

	// Drops the loads and answers that wait and lets the saves run for at most TimeoutMs; what
	// is not saved then goes into the spool file and the thread is left to end by itself.
	// True when the thread ended in time.
	bool Stop(int TimeoutMs);

	void TakeReplies(std::vector<CSqlReply> *pReplies);
	int NumPending();
	int NumReplies();
	const char *SpoolPath() const { return m_Spool.Path(); }

	// Threads left behind by their stores that still wait for a database call.
	static int NumLeftBehind() { return ms_NumLeftBehind.load(); }

private:
	enum
	{
		RESULT_DONE,
		RESULT_UNREACHABLE, // no connection, or it broke: the database may come back
		RESULT_FAILED, // the database refused the statement
	};

	char m_aMap[CSqlFinish::MAX_MAP_LENGTH];
	char m_aRecordTable[CSqlScore::MAX_TABLE_NAME_LENGTH];
	CSqlSpool m_Spool;

	// m_Mutex guards everything from here to the thread's own
	std::mutex m_Mutex;
	std::condition_variable m_WorkCond; // wakes the thread
	std::condition_variable m_DoneCond; // wakes the store: set-up done, thread ended
	std::deque<CSqlRequest *> m_Init;
	std::deque<CSqlRequest *> m_Saves;
	std::deque<CSqlRequest *> m_Loads;
	std::deque<CSqlRequest *> m_Reads;
	CSqlRequest *m_pRunning;
	bool m_InitDone;
	bool m_Stop;
	bool m_StopFailed; // a save failed after the store went: the rest goes to the spool file
	bool m_LeftBehind;
	bool m_Ended;
	bool m_RecordKnown; // the map record was handed over
	std::vector<CSqlReply> m_vReplies;
	void *m_pThread;

	// the thread's own
	sql::Driver *m_pDriver;
	sql::Connection *m_pConnection;
	sql::Statement *m_pStatement;
	sql::ResultSet *m_pResults;
	std::set<std::string> m_PreparedTables; // "<database>.<table>" known to be as they should be
	std::vector<std::string> m_vDoneSpooled; // ids the spool file still holds that the table has

	static std::atomic<int> ms_NumLeftBehind;

	static void ThreadMain(void *pUser);
	void Run();
	// Waits for the next request (Guard holds m_Mutex); null to end the thread or to flush the
	// spool file first.
	CSqlRequest *NextRequest(std::unique_lock<std::mutex> &Guard);
	void Finished(CSqlRequest *pRequest, int Result);
	// False when the spool file could not take them (logged, and with LogLoss each finish too).
	bool SpoolFinishes(const std::vector<CSqlFinish> &vFinishes, bool LogLoss);
	void FlushDone();

	int RunRequest(CSqlRequest *pRequest);
	bool Connect(const CSqlSettings &Settings);
	void Disconnect();
	void ReleaseResults();
	// Creates the table when it is missing and brings an older one up to date, once per table
	// and worker; on the map's table it also hands over the map record. Throws the connector's
	// exceptions.
	void PrepareTable(const CSqlSettings &Settings, const char *pTable, bool SetUp);
	bool ResolveName(const char *pTable, const char *pName, std::string *pFound);

	void InitThread(CSqlRequest *pRequest);
	void LoadScoreThread(CSqlRequest *pRequest);
	void SaveScoreThread(CSqlRequest *pRequest);
	void ShowTop5Thread(CSqlRequest *pRequest);
	void ShowRankThread(CSqlRequest *pRequest);
	void ShowTimesThread(CSqlRequest *pRequest);

	void PushReply(const CSqlReply &Reply); // dropped once the store has stopped
	void AddChat(const CSqlRequest *pRequest, int Type, const char *pText, bool SpamCheck = false);
	void AddScore(const CSqlRequest *pRequest, float BestTime, const float *pCpTimes);
	void AddRecord(float Time);

	std::shared_ptr<CSqlWorker> m_pSelf; // the thread's hold on the state until it ends
};

#endif
