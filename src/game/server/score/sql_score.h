/* The SQL score store of gamesrv_sql: every finish of the map is a row of its own table in a
 * MySQL/MariaDB database.
 *
 * Every request (the table's set-up, load, save, top five, rank, times) is queued for the
 * store's one worker thread (sql_worker.h), which connects with time-outs, runs the request's
 * statements, disconnects and leaves what the game must see (chat lines, a client's best and
 * checkpoint times, the map record) in a reply list. The game's tick drains that list on the
 * main thread (Tick). The main thread waits for the database only at the map start (for the
 * set-up, SETUP_WAIT_MS at most) and when the store goes (for the saves, STOP_WAIT_MS at most).
 *
 * A finish is never refused: saves have a queue of their own, a failed one is tried again and
 * meanwhile kept in a spool file in the server's storage (sql_spool.h), which the next start
 * sends again; every finish has an id that the table keeps unique, so none is a row twice.
 * The answers of chat commands are limited per player (READ_BURST, then one a second) and in
 * all (MAX_QUEUED_REQUESTS); more are refused with a chat line and a log line.
 *
 * A reply is tagged with the client slot and the slot's entry count at the time of the request;
 * it is dropped when that client has left, so it never reaches whoever holds the slot later,
 * and replies that a destroyed store did not deliver are dropped with it. */
#ifndef GAME_SERVER_SCORE_SQL_SCORE_H
#define GAME_SERVER_SCORE_SQL_SCORE_H

#include <base/system.h>
#include <engine/shared/config.h>
#include <game/server/score.h>

#include <memory>

class CGameContext;
class IServer;
class CSqlWorker;
struct CSqlRequest;

namespace sql
{
class Driver;
} // namespace sql

class CSqlScore : public IScore
{
public:
	enum
	{
		MAX_MAPNAME_LENGTH = sizeof(CConfigValues::m_SvMap), // all of sv_map: no two maps share a table
		MAX_NAME_LENGTH = 31, // a name given to rank or times, 30 bytes and the zero
		MAX_SUFFIX_LENGTH = 16, // " (%s)" with the asker's name
		MAX_ANSWER_LENGTH = 600, // a chat line of an answer
		MAX_AGO_PIECE_LENGTH = 20, // one "%d %s" piece of an age text
		MAX_LOG_LINE_LENGTH = 256, // "MySQL Error: %s"
		MAX_IDENTIFIER_LENGTH = 64, // the database's limit for a table name
		MAX_TABLE_NAME_LENGTH = MAX_IDENTIFIER_LENGTH + 1,
		MAX_QUEUED_REQUESTS = 64, // answers waiting for the worker; more are refused
		NUM_TOP_ROWS = 5,
		NUM_TIMES_ROWS = 5,

		// Requests for answers (top5, rank, times) a player may make at once; after that one
		// a second. A player who types the commands never comes near it.
		READ_BURST = 5,
		// Every connection's time-outs, in seconds: connecting (and the server's greeting),
		// and each read and write of a statement. A dead, frozen or silent database costs a
		// request no more than these.
		CONNECT_TIMEOUT_S = 3,
		READ_TIMEOUT_S = 5,
		WRITE_TIMEOUT_S = 5,
		// What the game thread waits at most: for the table's set-up at the map start (then the
		// game goes on and the map record follows), and for the saves when the store goes
		// (then what is left goes to the spool file). Both stay below the time-outs.
		SETUP_WAIT_MS = 1000,
		STOP_WAIT_MS = 2000,
		// A save the database refuses is tried this often before it is given up (with a log
		// line naming it); one that fails because the database cannot be reached is tried until
		// it can, with pauses that double from the first to the longest.
		MAX_SAVE_ATTEMPTS = 3,
		SAVE_RETRY_FIRST_MS = 1000,
		SAVE_RETRY_MAX_MS = 30000,
		// How long the preparation of a table waits for another server that prepares the same
		// table (below the read time-out).
		PREPARE_LOCK_WAIT_S = 2,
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
	// The table of the map with the prefix of the store's start.
	const char *TableName() const { return m_aTable; }
	// The spool file (empty when the storage has no folder to write to).
	const char *SpoolPath() const;
	// Requests queued or running, and replies not yet handed over (what a test waits on).
	int NumPendingRequests();
	int NumWaitingReplies();

private:
	CGameContext *m_pGameServer;
	IServer *m_pServer;
	sql::Driver *m_pDriver;

	// The settings, read on the main thread only
	const char *m_pDatabase;
	const char *m_pPrefix;
	const char *m_pUser;
	const char *m_pPass;
	const char *m_pIp;
	char m_aMap[MAX_MAPNAME_LENGTH];
	char m_aMapName[MAX_MAPNAME_LENGTH]; // sv_map as it was, for the log
	int m_Port;
	char m_aTable[MAX_TABLE_NAME_LENGTH];

	// Entries into the game per client slot: a reply for an earlier entry is stale.
	unsigned m_aEntry[SCORE_MAX_CLIENTS];
	// The rate limit of answers per slot: credit in ticks, one request costs a second's worth.
	int m_aReadCredit[SCORE_MAX_CLIENTS];
	int m_aReadCreditTick[SCORE_MAX_CLIENTS];
	bool m_aReadLimited[SCORE_MAX_CLIENTS]; // refused since the last accepted one (logged once)

	std::shared_ptr<CSqlWorker> m_pWorker;

	CGameContext *GameServer() { return m_pGameServer; }
	IServer *Server() { return m_pServer; }

	CSqlRequest *NewRequest(int Type, int ClientID);
	bool AllowRead(int ClientID, const char *pWhat);
	void QueueRead(CSqlRequest *pRequest, const char *pWhat);
	void ApplyReplies();
	bool ClientStillThere(int ClientID, unsigned Entry);
};

// The hooks through which the game context of gamesrv_sql makes this store and registers
// "times"; the program's entry calls this before the game registers its commands.
void InstallSqlScoreHooks();

#endif
