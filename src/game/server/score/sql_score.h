/* The SQL score store of gamesrv_sql: every finish of the map is a row of its own table in a
 * MySQL/MariaDB database.
 *
 * The table is prepared on the main thread when the store is made. Every later request (load,
 * save, top five, rank, times) is queued for the store's one worker thread, which connects,
 * runs the request's statements, disconnects and leaves what the game must see (chat lines, a
 * client's best and checkpoint times) in a reply list. The game's tick drains that list on the
 * main thread (Tick), so nothing but the store's set-up ever waits for the database there.
 *
 * The queue is bounded: a request that finds it full is refused at once with a log line (and a
 * chat line to the asking client for the answers it would have got). A reply is tagged with the
 * client slot and the slot's entry count at the time of the request; it is dropped when that
 * client has left, so it never reaches whoever holds the slot later, and replies that a
 * destroyed store did not deliver are dropped with it. */
#ifndef GAME_SERVER_SCORE_SQL_SCORE_H
#define GAME_SERVER_SCORE_SQL_SCORE_H

#include <base/system.h>
#include <game/server/score.h>

#include <condition_variable>
#include <deque>
#include <vector>

class CGameContext;
class IServer;

namespace sql
{
class Connection;
class Driver;
class ResultSet;
class Statement;
} // namespace sql

class CSqlScore : public IScore
{
public:
	enum
	{
		MAX_MAPNAME_LENGTH = 64,
		MAX_NAME_LENGTH = 31, // a name given to rank or times, 30 bytes and the zero
		MAX_SUFFIX_LENGTH = 16, // " (%s)" with the asker's name
		MAX_ANSWER_LENGTH = 600, // a chat line of an answer
		MAX_AGO_PIECE_LENGTH = 20, // one "%d %s" piece of an age text
		MAX_LOG_LINE_LENGTH = 256, // "MySQL Error: %s"
		MAX_IDENTIFIER_LENGTH = 64, // the database's limit for a table name
		MAX_TABLE_NAME_LENGTH = MAX_IDENTIFIER_LENGTH + 1,
		MAX_QUEUED_REQUESTS = 64, // requests waiting for the worker; more are refused
		NUM_TOP_ROWS = 5,
		NUM_TIMES_ROWS = 5,
	};

	// The connection settings a request uses, copied from the settings on the main thread when
	// the request is made (so a change applies to the next request).
	struct CSettings
	{
		char m_aDatabase[16];
		char m_aPrefix[16];
		char m_aUser[32];
		char m_aPass[32];
		char m_aIp[32];
	};

	explicit CSqlScore(CGameContext *pGameServer);
	~CSqlScore() override;

	void LoadScore(int ClientID) override;
	void SaveScore(int ClientID, float Time, CCharacter *pChar) override;
	void ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut = 1) override;
	void ShowRank(int ClientID, const char *pName, bool Search = false) override;
	// The recent finishes of a player, or of the map; only this store has them.
	virtual void ShowTimes(int ClientID, const char *pName, int Debut = 1);
	virtual void ShowTimes(int ClientID, int Debut = 1);

	// Main thread, once per game tick: hands the replies of finished requests to the game.
	void Tick() override;

	// The "times" command.
	static void ConTimes(IConsole::IResult *pResult, void *pUserData, int ClientID);

	// Appends the age text of a number of seconds ("1 hour and 2 mins") to pAgoString.
	static void agoTimeToString(int agoTime, char *pAgoString);
	// Escapes a name in place for use between single quotes, cut to fit a name field.
	static void ClearString(char *pString, int Size = MAX_NAME_LENGTH);
	// Every byte that is not an ASCII letter, digit or underscore becomes an underscore.
	static void NormalizeMapname(char *pString);
	// True for a name the store may put into a statement: letters, digits, '_' and '$'.
	static bool IsValidIdentifier(const char *pName);
	// "<prefix>_<map>_race"; a name beyond the database's identifier limit keeps its start and
	// ends in a hash of the whole name and "_race", so the same map always gets the same table.
	static void FormatTableName(const char *pPrefix, const char *pMap, char *pBuf, int BufSize);

	const char *MapName() const { return m_aMap; }
	int Port() const { return m_Port; }
	// Requests queued or running, and replies not yet handed over (what a test waits on).
	int NumPendingRequests();
	int NumWaitingReplies();

private:
	enum
	{
		REQUEST_LOAD,
		REQUEST_SAVE,
		REQUEST_TOP5,
		REQUEST_RANK,
		REQUEST_TIMES,
	};

	// One request, made on the main thread, run and freed by the worker.
	struct CRequest
	{
		int m_Type;
		int m_ClientID;
		unsigned m_Entry; // the client's entry count when the request was made
		char m_aName[MAX_NAME_LENGTH];
		float m_Time;
		float m_aCpTime[NUM_CHECKPOINTS];
		int m_Num; // start rank or start row
		bool m_Search;
		char m_aRequestingPlayer[MAX_SUFFIX_LENGTH];
		// settings read on the worker, copied when the request is made
		CSettings m_Settings;
		bool m_CheckpointSave;
		bool m_HideScore;
	};

	enum
	{
		REPLY_CHAT_TARGET, // to the asking client
		REPLY_CHAT_ALL, // to everybody, with or without the asker's spam check
		REPLY_SCORE, // the asking client's best time and checkpoint times
	};

	struct CReply
	{
		int m_Type;
		int m_ClientID;
		unsigned m_Entry;
		bool m_SpamCheck;
		char m_aText[MAX_ANSWER_LENGTH];
		float m_BestTime;
		bool m_HasCpTimes;
		float m_aCpTime[NUM_CHECKPOINTS];
	};

	CGameContext *m_pGameServer;
	IServer *m_pServer;

	// The connection of the request being run (the worker's, or Init's before it starts).
	sql::Driver *m_pDriver;
	sql::Connection *m_pConnection;
	sql::Statement *m_pStatement;
	sql::ResultSet *m_pResults;

	// The settings, read on the main thread only
	const char *m_pDatabase;
	const char *m_pPrefix;
	const char *m_pUser;
	const char *m_pPass;
	const char *m_pIp;
	char m_aMap[MAX_MAPNAME_LENGTH];
	int m_Port;

	// Entries into the game per client slot: a reply for an earlier entry is stale.
	unsigned m_aEntry[SCORE_MAX_CLIENTS];

	// The worker and its queue (m_QueueLock guards the queue, the counts and the stop mark)
	void *m_pWorker;
	LOCK m_QueueLock;
	std::condition_variable_any m_QueueCond;
	std::deque<CRequest *> m_Queue;
	int m_NumRunning;
	bool m_Stop;

	LOCK m_ReplyLock;
	std::vector<CReply> m_Replies;

	CGameContext *GameServer() { return m_pGameServer; }
	IServer *Server() { return m_pServer; }

	void Init();
	bool Connect(const CSettings &Settings);
	void Disconnect();
	void CopySettings(CSettings *pSettings) const;

	CRequest *NewRequest(int Type, int ClientID);
	void Queue(CRequest *pRequest, const char *pWhat);
	static void WorkerThread(void *pUser);
	void RunRequest(CRequest *pRequest);
	void ReleaseResults();

	void LoadScoreThread(CRequest *pRequest, const char *pTable);
	void SaveScoreThread(CRequest *pRequest, const char *pTable);
	void ShowTop5Thread(CRequest *pRequest, const char *pTable);
	void ShowRankThread(CRequest *pRequest, const char *pTable);
	void ShowTimesThread(CRequest *pRequest, const char *pTable);

	void AddChat(const CRequest *pRequest, int Type, const char *pText, bool SpamCheck = false);
	void AddScore(const CRequest *pRequest, float BestTime, const float *pCpTimes);
	bool ClientStillThere(int ClientID, unsigned Entry);
};

// The hooks through which the game context of gamesrv_sql makes this store and registers
// "times"; the program's entry calls this before the game registers its commands.
void InstallSqlScoreHooks();

#endif
