/*
 * Keeps race finishes in a MySQL table for the map and answers score questions without making the
 * game wait for the database. The main thread turns a call into a request with copied settings and
 * names and queues it; one worker thread per store connects, runs the statement, disconnects and
 * leaves replies in a second list. Tick, on the main thread, hands those replies to the game if
 * the client that asked is still the same one. The constructor's Init is the exception: it talks
 * to the database directly, before the worker starts.
 */
#include "sql_score.h"

#include <engine/console.h>
#include <engine/server.h>
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <mysql_driver.h>

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

// Serialises the requests of every SQL store of the process. Made by the first store and never
// destroyed, since a later store of the same process uses it again.
static LOCK gs_SqlLock = nullptr;

namespace
{
// A lock_* mutex in the form the standard condition variable waits on.
class CLockRef
{
	LOCK m_Lock;

public:
	// Holds the handle without owning it; std::unique_lock keeps a pointer to this object, so it
	// must outlive every guard made from it.
	explicit CLockRef(LOCK Lock) :
		m_Lock(Lock) {}
	void lock() { lock_wait(m_Lock); }
	void unlock() { lock_release(m_Lock); }
};

// Releases the lock on whatever path leaves the scope, which the early returns in Tick and the
// counting functions rely on.
class CLockScope
{
	LOCK m_Lock;

public:
	explicit CLockScope(LOCK Lock) :
		m_Lock(Lock) { lock_wait(m_Lock); }
	~CLockScope() { lock_release(m_Lock); }
};

// Splits into whole minutes and the remaining seconds with their fraction: 125.5 gives 2 and 5.5.
void SplitTime(float Time, int *pMinutes, float *pSeconds)
{
	*pMinutes = (int)(Time / 60);
	*pSeconds = Time - (float)(((int)Time / 60) * 60);
}

// The columns of the map's table after Name and Timestamp: Time, cp1 .. cp25.
void FormatCpColumns(char *pBuf, int BufSize, const char *pEach)
{
	// str_append adds to what is there, so the buffer has to start as an empty string.
	pBuf[0] = 0;
	for(int i = 1; i <= NUM_CHECKPOINTS; i++)
	{
		char aColumn[64];
		// pEach is a format with one %d for the column number. Both callers begin it with a comma,
		// so the result can directly follow the Time column: ", cp1, cp2" and so on.
		str_format(aColumn, sizeof(aColumn), pEach, i);
		str_append(pBuf, aColumn, BufSize);
	}
}
} // namespace

// Blocks until Init has finished with the database. The worker is started last because it uses the
// locks, the queue and the map name set up before it.
CSqlScore::CSqlScore(CGameContext *pGameServer) :
	m_pGameServer(pGameServer),
	m_pServer(pGameServer->Server()),
	m_pDriver(nullptr),
	m_pConnection(nullptr),
	m_pStatement(nullptr),
	m_pResults(nullptr),
	m_pDatabase(g_Config.m_SvSqlDatabase),
	m_pPrefix(g_Config.m_SvSqlPrefix),
	m_pUser(g_Config.m_SvSqlUser),
	m_pPass(g_Config.m_SvSqlPw),
	m_pIp(g_Config.m_SvSqlIp),
	m_Port(g_Config.m_SvSqlPort),
	m_pWorker(nullptr),
	m_NumRunning(0),
	m_Stop(false)
{
	// Copied once, so requests still waiting when sv_map changes go to the table of the map they
	// were made on.
	str_copy(m_aMap, g_Config.m_SvMap, sizeof(m_aMap));
	NormalizeMapname(m_aMap);
	// A slot's count goes up at each LoadScore, and requests carry the count they were made under.
	for(unsigned &Entry : m_aEntry)
		Entry = 0;

	if(!gs_SqlLock)
		gs_SqlLock = lock_create();
	m_QueueLock = lock_create();
	m_ReplyLock = lock_create();

	// The connector's first use is not thread safe: take the driver here, before the worker.
	try
	{
		m_pDriver = get_driver_instance();
	}
	catch(...)
	{
		// Not final: Connect asks for the driver again and reports a failure there.
		m_pDriver = nullptr;
	}

	// No worker exists yet, so Init can use the connection members of this store from this thread.
	Init();

	m_pWorker = thread_create(WorkerThread, this);
	if(!m_pWorker)
		dbg_msg("SQL", "ERROR: the SQL request thread could not be started; requests will not be answered");
}

// Waits for all queued database work, so it can take as long as that work does. Replies that Tick
// has not fetched by then are dropped with the store.
CSqlScore::~CSqlScore()
{
	// The worker runs every queued request (saves above all) before it ends.
	{
		// The worker tests m_Stop while holding this lock. Set without it, the flag could change
		// between the worker's test and its sleep, the wake-up would be missed and the join below
		// would not end.
		CLockScope Guard(m_QueueLock);
		m_Stop = true;
	}
	m_QueueCond.notify_all();
	if(m_pWorker)
		thread_wait(m_pWorker);
	// Only when the worker could not be started is anything left.
	for(CRequest *pRequest : m_Queue)
		delete pRequest;
	m_Queue.clear();

	// Only after the join, since the worker takes both locks until its last request is done.
	lock_destroy(m_QueueLock);
	lock_destroy(m_ReplyLock);
}

// Takes full copies, so the worker reads the request's own texts and not settings that the main
// thread may change meanwhile.
void CSqlScore::CopySettings(CSettings *pSettings) const
{
	str_copy(pSettings->m_aDatabase, m_pDatabase, sizeof(pSettings->m_aDatabase));
	str_copy(pSettings->m_aPrefix, m_pPrefix, sizeof(pSettings->m_aPrefix));
	str_copy(pSettings->m_aUser, m_pUser, sizeof(pSettings->m_aUser));
	str_copy(pSettings->m_aPass, m_pPass, sizeof(pSettings->m_aPass));
	str_copy(pSettings->m_aIp, m_pIp, sizeof(pSettings->m_aIp));
}

// Database and prefix are written between backticks in the statement text, because a prepared
// statement can bind values but not identifiers. A backtick, space, dash or an empty name is
// refused.
bool CSqlScore::IsValidIdentifier(const char *pName)
{
	if(!pName[0])
		return false;
	for(const char *p = pName; *p; p++)
	{
		const char c = *p;
		if(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
			return false;
	}
	return true;
}

// A name that fits is used as it is; a longer one is shortened to exactly MAX_IDENTIFIER_LENGTH
// characters. Changing either form would make existing records unreachable, as the server would
// look for another table.
void CSqlScore::FormatTableName(const char *pPrefix, const char *pMap, char *pBuf, int BufSize)
{
	char aFull[128];
	str_format(aFull, sizeof(aFull), "%s_%s_race", pPrefix, pMap);
	if(str_length(aFull) <= MAX_IDENTIFIER_LENGTH)
	{
		str_copy(pBuf, aFull, BufSize);
		return;
	}
	// start of "<prefix>_<map>", "_", 8 hex digits of the whole name's hash, "_race"
	static const char s_aSuffix[] = "_race";
	const int HashLength = 1 + 8;
	// The kept start, the hash part (9) and the suffix (5) add up to the limit: with a limit of
	// 64, 50 characters are kept.
	const int KeepLength = MAX_IDENTIFIER_LENGTH - HashLength - (int)(sizeof(s_aSuffix) - 1);
	char aStart[MAX_IDENTIFIER_LENGTH + 1];
	// The size given to str_copy counts the terminating zero, hence the extra one.
	str_copy(aStart, aFull, KeepLength + 1);
	// The hash covers the whole name, so two long names with the same start still get different
	// tables unless their hashes are equal.
	str_format(pBuf, BufSize, "%s_%08x%s", aStart, str_quickhash(aFull), s_aSuffix);
}

// Replaces byte by byte in place, so the length stays the same: "my-map/1" becomes "my_map_1". The
// slash of a map in a sub-folder is replaced as well.
void CSqlScore::NormalizeMapname(char *pString)
{
	for(char *p = pString; *p; p++)
	{
		const char c = *p;
		if(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			*p = '_';
	}
}

// Puts a backslash before backslashes and quotes, in place. The text can grow, and what does not
// fit into Size with its terminating zero is cut off.
void CSqlScore::ClearString(char *pString, int Size)
{
	char aBuf[2 * MAX_NAME_LENGTH];
	int Length = 0;
	// One round can add two characters, and the terminating zero needs a place too, so the loop
	// stops while there is still room for all three.
	for(const char *p = pString; *p && Length < (int)sizeof(aBuf) - 2; p++)
	{
		if(*p == '\\' || *p == '\'' || *p == '"')
			aBuf[Length++] = '\\';
		aBuf[Length++] = *p;
	}
	aBuf[Length] = 0;
	// Cutting must not leave a lone escaping backslash at the end.
	if(Length > Size - 1)
	{
		Length = Size - 1;
		int Backslashes = 0;
		for(int i = Length - 1; i >= 0 && aBuf[i] == '\\'; i--)
			Backslashes++;
		if(Backslashes % 2)
			Length--;
		aBuf[Length] = 0;
	}
	str_copy(pString, aBuf, Size);
}

// Appends to pAgoString, so the caller must pass an empty string with room for two pieces. Names
// the largest unit that fits and, if not zero, the next smaller one: 93784 seconds gives "1 day
// and 2 hours", and the minutes left are dropped.
void CSqlScore::agoTimeToString(int agoTime, char *pAgoString)
{
	static const struct
	{
		int m_Seconds;
		const char *m_pName;
	} s_aUnits[] = {
		{31536000, "year"},
		{2592000, "month"},
		{604800, "week"},
		{86400, "day"},
		{3600, "hour"},
		{60, "min"},
		{1, "sec"},
	};
	const int NumUnits = (int)(sizeof(s_aUnits) / sizeof(s_aUnits[0]));
	const int Size = 2 * MAX_AGO_PIECE_LENGTH;

	// Single precision on purpose: one second short of a year already counts as a year.
	const float Seconds = (float)agoTime;
	for(int i = 0; i < NumUnits; i++)
	{
		const float Count = std::floor(Seconds / (float)s_aUnits[i].m_Seconds);
		// Seconds are the last unit and are written even when zero, so an age of 0 gives "0 secs"
		// instead of an empty text.
		if(Count == 0 && i < NumUnits - 1)
			continue;

		char aPiece[MAX_AGO_PIECE_LENGTH];
		str_format(aPiece, sizeof(aPiece), Count == 1 ? "%d %s" : "%d %ss", (int)Count, s_aUnits[i].m_pName);
		str_append(pAgoString, aPiece, Size);

		if(i < NumUnits - 1)
		{
			const float Rest = Seconds - Count * (float)s_aUnits[i].m_Seconds;
			const float Count2 = std::floor(Rest / (float)s_aUnits[i + 1].m_Seconds);
			// Just the neighbouring unit is looked at: 86460 seconds is "1 day", not "1 day and 1
			// min".
			if(Count2 != 0)
			{
				str_format(aPiece, sizeof(aPiece), Count2 == 1 ? " and %d %s" : " and %d %ss", (int)Count2, s_aUnits[i + 1].m_pName);
				str_append(pAgoString, aPiece, Size);
			}
		}
		return;
	}
}

// ---------------------------------------------------------------------------------------------
// Connection

bool CSqlScore::Connect(const CSettings &Settings)
{
	// Only names that cannot leave their quotes go into a statement.
	if(!IsValidIdentifier(Settings.m_aDatabase))
	{
		dbg_msg("SQL", "ERROR: sv_sql_database must be a name of letters, digits, '_' and '$' only");
		dbg_msg("SQL", "ERROR: SQL connection failed");
		return false;
	}
	if(!IsValidIdentifier(Settings.m_aPrefix))
	{
		dbg_msg("SQL", "ERROR: sv_sql_prefix must be a name of letters, digits, '_' and '$' only");
		dbg_msg("SQL", "ERROR: SQL connection failed");
		return false;
	}

	try
	{
		// Fetched here again, so a failed attempt in the constructor does not decide for later
		// requests.
		m_pDriver = get_driver_instance();

		char aHost[64];
		str_format(aHost, sizeof(aHost), "tcp://%s:%d", Settings.m_aIp, m_Port);
		m_pConnection = m_pDriver->connect(aHost, Settings.m_aUser, Settings.m_aPass);

		m_pStatement = m_pConnection->createStatement();
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "CREATE DATABASE IF NOT EXISTS `%s`", Settings.m_aDatabase);
		// The database has to exist before setSchema can select it.
		m_pStatement->execute(aBuf);
		// Later statements name the table alone, and the column check in Init asks for DATABASE(),
		// so both depend on this selection.
		m_pConnection->setSchema(Settings.m_aDatabase);
		delete m_pStatement;
		// Cleared so that the caller can put its own statement here and ReleaseResults does not
		// free this one again.
		m_pStatement = nullptr;

		dbg_msg("SQL", "SQL connection established");
		return true;
	}
	catch(sql::SQLException &e)
	{
		char aBuf[MAX_LOG_LINE_LENGTH];
		str_format(aBuf, sizeof(aBuf), "MySQL Error: %s", e.what());
		dbg_msg("SQL", "%s", aBuf);
		dbg_msg("SQL", "ERROR: SQL connection failed");
	}
	catch(const std::exception &e)
	{
		// The leading digit in this and the following log lines tells which handler caught the
		// error. All of them fall through to the clean-up below.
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
	// Freed after the statement it made. Deleting null does nothing, so this works wherever the
	// attempt stopped.
	delete m_pConnection;
	m_pConnection = nullptr;
	return false;
}

// Call ReleaseResults first, since the statement and results came from this connection. Does
// nothing without a connection, and frees it even when closing raises an error.
void CSqlScore::Disconnect()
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

// Frees results before the statement and clears both, so it can follow a success, an error or a
// request that used neither member.
void CSqlScore::ReleaseResults()
{
	delete m_pResults;
	m_pResults = nullptr;
	delete m_pStatement;
	m_pStatement = nullptr;
}

// Creates the map's table, upgrades an old one and reads the map's best time. Requests do not
// create the table, so they depend on this having worked at some time.
void CSqlScore::Init()
{
	CSettings Settings;
	CopySettings(&Settings);
	if(!Connect(Settings))
		return;

	char aTable[MAX_TABLE_NAME_LENGTH];
	FormatTableName(Settings.m_aPrefix, m_aMap, aTable, sizeof(aTable));
	try
	{
		m_pStatement = m_pConnection->createStatement();

		char aCps[1024];
		FormatCpColumns(aCps, sizeof(aCps), ", cp%d FLOAT DEFAULT 0");
		char aBuf[2048];
		str_format(aBuf, sizeof(aBuf),
			"CREATE TABLE IF NOT EXISTS `%s` (Name VARCHAR(16) NOT NULL, Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, Time FLOAT DEFAULT 0%s, KEY Name (Name)) CHARACTER SET utf8;",
			aTable, aCps);
		m_pStatement->execute(aBuf);

		// Tables made before finishes had a time stamp get the column; only this database's
		// table of that name counts.
		{
			// Here the table name is compared as a text, so it can be bound as a value, unlike in
			// the statements that use it as an identifier.
			std::unique_ptr<sql::PreparedStatement> pCheck(m_pConnection->prepareStatement(
				"SELECT column_name FROM INFORMATION_SCHEMA.COLUMNS WHERE table_schema = DATABASE() AND table_name = ? AND column_name = 'Timestamp';"));
			pCheck->setString(1, aTable);
			m_pResults = pCheck->executeQuery();
			const bool HasTimestamp = m_pResults->rowsCount() > 0;
			delete m_pResults;
			// The member is used again for the best time below; cleared, it is not freed a second
			// time if a statement in between throws.
			m_pResults = nullptr;
			if(!HasTimestamp)
			{
				// Added with the current time as its default, the column would give every old
				// finish the moment of the upgrade. Old rows get the zero time stamp ("don't
				// know when"), and only then does the default become the current time.
				m_pStatement->execute("SET SESSION sql_mode = REPLACE(REPLACE(@@sql_mode, 'NO_ZERO_IN_DATE', ''), 'NO_ZERO_DATE', '');");
				// The session's mode was relaxed first because a strict server with NO_ZERO_DATE
				// refuses this default. That change ends with this connection.
				str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` ADD Timestamp TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00' AFTER Name, ADD INDEX(Name);", aTable);
				m_pStatement->execute(aBuf);
				// Changes the default for rows to come; the rows already there keep their zero
				// time stamp, which the rank and times answers test for.
				str_format(aBuf, sizeof(aBuf), "ALTER TABLE `%s` MODIFY Timestamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP;", aTable);
				m_pStatement->execute(aBuf);
			}
		}
		dbg_msg("SQL", "Tables were created successfully");

		str_format(aBuf, sizeof(aBuf), "SELECT Time FROM `%s` ORDER BY `Time` ASC LIMIT 0, 1;", aTable);
		m_pResults = m_pStatement->executeQuery(aBuf);
		// An empty table leaves the controller's record as it was.
		if(m_pResults->next())
		{
			if(GameServer()->m_pController)
				GameServer()->m_pController->m_CurrentRecord = (float)m_pResults->getDouble("Time");
			dbg_msg("SQL", "Getting best time on server done");
		}
	}
	catch(sql::SQLException &e)
	{
		char aBuf[MAX_LOG_LINE_LENGTH];
		str_format(aBuf, sizeof(aBuf), "MySQL Error: %s", e.what());
		dbg_msg("SQL", "%s", aBuf);
		dbg_msg("SQL", "ERROR: Tables were NOT created");
	}
	// Reached after an error as well, so the worker starts with the connection members cleared.
	ReleaseResults();
	Disconnect();
}

// ---------------------------------------------------------------------------------------------
// Requests (main thread)

CSqlScore::CRequest *CSqlScore::NewRequest(int Type, int ClientID)
{
	// Runs on the main thread and freezes everything the worker will need, so a setting changed
	// while the request waits does not affect it.
	CRequest *pRequest = new CRequest();
	pRequest->m_Type = Type;
	pRequest->m_ClientID = ClientID;
	// An id outside the slots gets 0; ClientStillThere refuses such ids, so the value is not
	// looked at.
	pRequest->m_Entry = ClientID >= 0 && ClientID < SCORE_MAX_CLIENTS ? m_aEntry[ClientID] : 0;
	CopySettings(&pRequest->m_Settings);
	pRequest->m_CheckpointSave = g_Config.m_SvCheckpointSave != 0;
	pRequest->m_HideScore = g_Config.m_SvHideScore != 0;
	return pRequest;
}

// Takes over the request: either the worker deletes it after running it, or it is deleted here
// when refused. The caller must not touch it afterwards.
void CSqlScore::Queue(CRequest *pRequest, const char *pWhat)
{
	bool Queued = false;
	{
		CLockScope Guard(m_QueueLock);
		// The request being run has already left the queue and does not count towards the limit.
		if((int)m_Queue.size() < MAX_QUEUED_REQUESTS)
		{
			m_Queue.push_back(pRequest);
			Queued = true;
		}
	}
	if(Queued)
	{
		// Sent after the lock is released, so the woken worker does not run straight into it.
		m_QueueCond.notify_one();
		return;
	}

	// Refused at once: the main thread never waits for room.
	dbg_msg("SQL", "ERROR: %d requests are waiting for the database, %s request of client %d refused", (int)MAX_QUEUED_REQUESTS, pWhat, pRequest->m_ClientID);
	// Loads and saves are not questions from a player, so their refusal goes to the log alone.
	if(pRequest->m_Type != REQUEST_LOAD && pRequest->m_Type != REQUEST_SAVE)
		GameServer()->SendChatTarget(pRequest->m_ClientID, "The record database is busy, please try again in a moment.");
	delete pRequest;
}

void CSqlScore::LoadScore(int ClientID)
{
	// Entering the game starts a client's life in this store; whatever an earlier holder of
	// the slot asked for is no longer delivered.
	if(ClientID >= 0 && ClientID < SCORE_MAX_CLIENTS)
		m_aEntry[ClientID]++;

	// Made after the count went up, so that the reply matches the client's new entry.
	CRequest *pRequest = NewRequest(REQUEST_LOAD, ClientID);
	// The name is copied now because the client may have left or been renamed by the time the
	// worker runs.
	str_copy(pRequest->m_aName, Server()->ClientName(ClientID), sizeof(pRequest->m_aName));
	Queue(pRequest, "load");
}

void CSqlScore::SaveScore(int ClientID, float Time, CCharacter *pChar)
{
	if(GameServer()->Console()->m_HasCheated)
		return;

	CRequest *pRequest = NewRequest(REQUEST_SAVE, ClientID);
	str_copy(pRequest->m_aName, Server()->ClientName(ClientID), sizeof(pRequest->m_aName));
	pRequest->m_Time = Time;
	// Without a character the checkpoint times are stored as 0.
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		pRequest->m_aCpTime[i] = pChar ? pChar->m_CpCurrent[i] : 0;
	Queue(pRequest, "save");
}

// The answer comes later as chat through Tick, not through the console result. Debut is the first
// rank to show, counted from 1.
void CSqlScore::ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut)
{
	(void)pResult;
	CRequest *pRequest = NewRequest(REQUEST_TOP5, ClientID);
	pRequest->m_Num = Debut;
	Queue(pRequest, "top5");
}

// Looks up pName whether or not Search is set, so for an own rank the caller has to pass the
// asker's name. Search decides if the asker is named in the answer.
void CSqlScore::ShowRank(int ClientID, const char *pName, bool Search)
{
	CRequest *pRequest = NewRequest(REQUEST_RANK, ClientID);
	str_copy(pRequest->m_aName, pName, sizeof(pRequest->m_aName));
	pRequest->m_Search = Search;
	str_format(pRequest->m_aRequestingPlayer, sizeof(pRequest->m_aRequestingPlayer), " (%s)", Server()->ClientName(ClientID));
	Queue(pRequest, "rank");
}

// Finishes of the player with exactly this name, newest first, from the Debut-th on; m_Search
// selects the statement with the name filter.
void CSqlScore::ShowTimes(int ClientID, const char *pName, int Debut)
{
	CRequest *pRequest = NewRequest(REQUEST_TIMES, ClientID);
	str_copy(pRequest->m_aName, pName, sizeof(pRequest->m_aName));
	pRequest->m_Num = Debut;
	pRequest->m_Search = true;
	Queue(pRequest, "times");
}

// The same for finishes of all players; the name field plays no part when m_Search is false.
void CSqlScore::ShowTimes(int ClientID, int Debut)
{
	CRequest *pRequest = NewRequest(REQUEST_TIMES, ClientID);
	pRequest->m_Num = Debut;
	pRequest->m_Search = false;
	Queue(pRequest, "times");
}

// Waiting requests plus the one being run. The worker moves a request from one count to the other
// under this lock, so none is missed in between.
int CSqlScore::NumPendingRequests()
{
	CLockScope Guard(m_QueueLock);
	return (int)m_Queue.size() + m_NumRunning;
}

int CSqlScore::NumWaitingReplies()
{
	CLockScope Guard(m_ReplyLock);
	return (int)m_Replies.size();
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the game (main thread)

bool CSqlScore::ClientStillThere(int ClientID, unsigned Entry)
{
	if(ClientID < 0 || ClientID >= SCORE_MAX_CLIENTS)
		return false;
	// A matching count shows that the slot has not been entered again. If a client asks under
	// count 3 and another then takes the slot, LoadScore makes it 4 and the old reply is dropped.
	return m_aEntry[ClientID] == Entry && GameServer()->m_apPlayers[ClientID] && Server()->ClientIngame(ClientID);
}

void CSqlScore::Tick()
{
	std::vector<CReply> Replies;
	{
		CLockScope Guard(m_ReplyLock);
		if(m_Replies.empty())
			return;
		// Taking the whole list at once keeps the lock short: the worker can add replies while the
		// chat lines are sent. Their order is kept.
		Replies.swap(m_Replies);
	}

	for(const CReply &Reply : Replies)
	{
		if(!ClientStillThere(Reply.m_ClientID, Reply.m_Entry))
			continue;
		switch(Reply.m_Type)
		{
		case REPLY_CHAT_TARGET:
			GameServer()->SendChatTarget(Reply.m_ClientID, Reply.m_aText);
			break;
		case REPLY_CHAT_ALL:
			// With m_SpamCheck the line is sent as the asker's own; -1 sends it without a client.
			GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, Reply.m_aText, Reply.m_SpamCheck ? Reply.m_ClientID : -1);
			break;
		case REPLY_SCORE:
		{
			CClientScoreData *pData = PlayerData(Reply.m_ClientID);
			pData->m_BestTime = Reply.m_BestTime;
			// Without loaded checkpoint times the ones already held stay, instead of being
			// overwritten by zeros.
			if(Reply.m_HasCpTimes)
				for(int i = 0; i < NUM_CHECKPOINTS; i++)
					pData->m_aBestCpTime[i] = Reply.m_aCpTime[i];
			break;
		}
		}
	}
}

// ---------------------------------------------------------------------------------------------
// The worker

void CSqlScore::AddChat(const CRequest *pRequest, int Type, const char *pText, bool SpamCheck)
{
	// Runs on the worker, which must not call the game itself. The entry count travels from the
	// request to the reply so that Tick can compare it.
	CReply Reply;
	Reply.m_Type = Type;
	Reply.m_ClientID = pRequest->m_ClientID;
	Reply.m_Entry = pRequest->m_Entry;
	Reply.m_SpamCheck = SpamCheck;
	str_copy(Reply.m_aText, pText, sizeof(Reply.m_aText));
	Reply.m_BestTime = 0;
	Reply.m_HasCpTimes = false;
	// Taken once the reply is complete, so the main thread waits for no more than the append.
	CLockScope Guard(m_ReplyLock);
	m_Replies.push_back(Reply);
}

void CSqlScore::AddScore(const CRequest *pRequest, float BestTime, const float *pCpTimes)
{
	CReply Reply;
	Reply.m_Type = REPLY_SCORE;
	Reply.m_ClientID = pRequest->m_ClientID;
	Reply.m_Entry = pRequest->m_Entry;
	Reply.m_SpamCheck = false;
	Reply.m_aText[0] = 0;
	Reply.m_BestTime = BestTime;
	// A null pCpTimes means that they were not read, which Tick must tell apart from times of 0.
	Reply.m_HasCpTimes = pCpTimes != nullptr;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		Reply.m_aCpTime[i] = pCpTimes ? pCpTimes[i] : 0;
	CLockScope Guard(m_ReplyLock);
	m_Replies.push_back(Reply);
}

void CSqlScore::WorkerThread(void *pUser)
{
	CSqlScore *pSelf = static_cast<CSqlScore *>(pUser);
	sql::Driver *pDriver = nullptr;
	try
	{
		pDriver = get_driver_instance();
		// The MySQL client library wants set-up and clean-up on each thread that uses it;
		// threadEnd below runs only if this succeeded.
		pDriver->threadInit();
	}
	catch(...)
	{
		pDriver = nullptr;
	}

	CLockRef QueueLock(pSelf->m_QueueLock);
	while(true)
	{
		CRequest *pRequest;
		{
			std::unique_lock<CLockRef> Guard(QueueLock);
			// Sleeps with the lock released and tests again after waking, so a wake-up without
			// cause does no harm.
			pSelf->m_QueueCond.wait(Guard, [pSelf]() { return pSelf->m_Stop || !pSelf->m_Queue.empty(); });
			// Tests the queue and not m_Stop: after a stop the loop goes on until the queue is
			// empty, so saves already queued are still run.
			if(pSelf->m_Queue.empty())
				break; // stopping, and nothing left to do
			pRequest = pSelf->m_Queue.front();
			pSelf->m_Queue.pop_front();
			pSelf->m_NumRunning++;
		}

		// Held from connecting to disconnecting, so the stores of this process use the database
		// one after the other.
		lock_wait(gs_SqlLock);
		pSelf->RunRequest(pRequest);
		delete pRequest;
		lock_release(gs_SqlLock);

		CLockScope Guard(pSelf->m_QueueLock);
		// Lowered after the replies were added: once NumPendingRequests gives 0, the answers of
		// all accepted requests have been put in the reply list.
		pSelf->m_NumRunning--;
	}

	if(pDriver)
		pDriver->threadEnd();
}

// Opens a connection for this one request and closes it again, so a lost connection does not
// affect the next request.
void CSqlScore::RunRequest(CRequest *pRequest)
{
	// Connect has logged the cause and kept nothing, so there is nothing to release.
	if(!Connect(pRequest->m_Settings))
		return;

	char aTable[MAX_TABLE_NAME_LENGTH];
	FormatTableName(pRequest->m_Settings.m_aPrefix, m_aMap, aTable, sizeof(aTable));

	// Indexed by the request type: a new type needs its line at the position of its value.
	static const char *const s_apErrorLines[] = {
		"ERROR: Could not update account",
		"ERROR: Could not update time",
		"ERROR: Could not show top5",
		"ERROR: Could not show rank",
		"ERROR: Could not show times",
	};
	try
	{
		switch(pRequest->m_Type)
		{
		case REQUEST_LOAD: LoadScoreThread(pRequest, aTable); break;
		case REQUEST_SAVE: SaveScoreThread(pRequest, aTable); break;
		case REQUEST_TOP5: ShowTop5Thread(pRequest, aTable); break;
		case REQUEST_RANK: ShowRankThread(pRequest, aTable); break;
		case REQUEST_TIMES: ShowTimesThread(pRequest, aTable); break;
		}
	}
	catch(sql::SQLException &e)
	{
		char aBuf[MAX_LOG_LINE_LENGTH];
		str_format(aBuf, sizeof(aBuf), "MySQL Error: %s", e.what());
		dbg_msg("SQL", "%s", aBuf);
		dbg_msg("SQL", "%s", s_apErrorLines[pRequest->m_Type]);
	}
	catch(const std::exception &e)
	{
		char aBuf[MAX_LOG_LINE_LENGTH];
		str_format(aBuf, sizeof(aBuf), "MySQL Error: %s", e.what());
		dbg_msg("SQL", "%s", aBuf);
		dbg_msg("SQL", "%s", s_apErrorLines[pRequest->m_Type]);
	}
	// Also reached after a caught error; the next Connect overwrites these members and would
	// otherwise leak them.
	ReleaseResults();
	Disconnect();
}

// Picks the row of the player's fastest finish, so the checkpoint times are those of that run and
// not the best of each checkpoint. A player without a row gets no reply and keeps the present
// data.
void CSqlScore::LoadScoreThread(CRequest *pRequest, const char *pTable)
{
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "SELECT * FROM `%s` WHERE Name = ? ORDER BY `Time` ASC LIMIT 0, 1;", pTable);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	// Bound as a value, so quotes in a player name cannot change the statement.
	pStmt->setString(1, pRequest->m_aName);
	m_pResults = pStmt->executeQuery();
	if(m_pResults->next())
	{
		float aCpTimes[NUM_CHECKPOINTS];
		if(pRequest->m_CheckpointSave)
		{
			for(int i = 0; i < NUM_CHECKPOINTS; i++)
			{
				char aColumn[8];
				// Columns count from 1, the array from 0: index 0 reads cp1 and index 24 reads
				// cp25.
				str_format(aColumn, sizeof(aColumn), "cp%d", i + 1);
				aCpTimes[i] = (float)m_pResults->getDouble(aColumn);
			}
		}
		// The array is filled only with the checkpoint setting on, so null is passed otherwise.
		AddScore(pRequest, (float)m_pResults->getDouble("Time"), pRequest->m_CheckpointSave ? aCpTimes : nullptr);
	}
	dbg_msg("SQL", "Getting best time done");
}

// Adds a row for every finish instead of updating one; the readers pick the fastest or newest row
// themselves.
void CSqlScore::SaveScoreThread(CRequest *pRequest, const char *pTable)
{
	char aColumns[512];
	FormatCpColumns(aColumns, sizeof(aColumns), ", cp%d");
	char aBuf[1024];
	str_format(aBuf, sizeof(aBuf), "INSERT IGNORE INTO `%s`(Name, Timestamp, Time%s) VALUES (?, CURRENT_TIMESTAMP(), ?", pTable, aColumns);
	// One placeholder per checkpoint, in the order of the column list: 2 + 25 = 27 values to bind.
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		str_append(aBuf, ", ?", sizeof(aBuf));
	str_append(aBuf, ");", sizeof(aBuf));

	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, pRequest->m_aName);
	char aNumber[32];
	// Times are stored to the hundredth: 83.456 is sent as "83.46".
	str_format(aNumber, sizeof(aNumber), "%.2f", pRequest->m_Time);
	pStmt->setString(2, aNumber);
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
	{
		str_format(aNumber, sizeof(aNumber), "%.2f", pRequest->m_aCpTime[i]);
		// Name and time are parameters 1 and 2, so the checkpoints take 3 to 27.
		pStmt->setString(3 + i, aNumber);
	}
	pStmt->execute();
	dbg_msg("SQL", "Updating time done");
}

void CSqlScore::ShowTop5Thread(CRequest *pRequest, const char *pTable)
{
	char aBuf[512];
	// A player has a row for each finish; grouping leaves one line per name with the best time.
	str_format(aBuf, sizeof(aBuf), "SELECT Name, min(Time) as Time FROM `%s` GROUP BY Name ORDER BY `Time` ASC LIMIT ?, %d;", pTable, (int)NUM_TOP_ROWS);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	// The offset counts from 0 and ranks from 1: starting at rank 6 skips 5 rows.
	pStmt->setInt(1, pRequest->m_Num - 1);
	m_pResults = pStmt->executeQuery();

	AddChat(pRequest, REPLY_CHAT_TARGET, "----------- Top 5 -----------");
	int Rank = pRequest->m_Num;
	while(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		// The buffer can be used again, as the statement text was handed over when it was
		// prepared.
		str_format(aBuf, sizeof(aBuf), "%d. %s Time: %d minute(s) %.2f second(s)", Rank, m_pResults->getString("Name").c_str(), Minutes, Seconds);
		AddChat(pRequest, REPLY_CHAT_TARGET, aBuf);
		// Counted here and not by the database, so equal times get successive ranks.
		Rank++;
	}
	AddChat(pRequest, REPLY_CHAT_TARGET, "-------------------------------");
	dbg_msg("SQL", "Showing top5 done");
}

void CSqlScore::ShowRankThread(CRequest *pRequest, const char *pTable)
{
	// A user variable lives as long as its connection, so the reset and the numbering query must
	// use the same one.
	m_pStatement = m_pConnection->createStatement();
	m_pStatement->execute("SET @rownum := 0;");

	// The per-name best times are numbered in ascending order with the user variable. The
	// limits keep the database from dropping the inner order or pushing the name filter into
	// the numbering, which would number only the searched name.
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
	// Joining the table again finds the finish that set the best time, for its age; if a player
	// reached that time more than once, the newest counts.
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	pStmt->setString(1, pRequest->m_aName);
	m_pResults = pStmt->executeQuery();

	if(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		char aLine[MAX_ANSWER_LENGTH];
		if(pRequest->m_HideScore)
			str_format(aLine, sizeof(aLine), "Your time: %d minute(s) %5.2f second(s)", Minutes, Seconds);
		else
			str_format(aLine, sizeof(aLine), "%d. %s Time: %d minute(s) %5.2f second(s)", m_pResults->getInt("Rank"), m_pResults->getString("Name").c_str(), Minutes, Seconds);

		// The answer is one chat line of the asker's: its spam check covers the whole answer,
		// so the second line does not run into the chat delay that the first one started.
		const bool Stamp = m_pResults->getInt("stamp") != 0;
		// A zero stamp marks a finish from before the Timestamp column: its age is unknown, so the
		// answer stays one line.
		if(Stamp)
		{
			AddChat(pRequest, REPLY_CHAT_ALL, aLine, true);
			char aAgo[2 * MAX_AGO_PIECE_LENGTH] = "";
			agoTimeToString(m_pResults->getInt("Ago"), aAgo);
			str_format(aLine, sizeof(aLine), "Finished: %s ago", aAgo);
		}
		// Goes on the last line of the answer, which is the age line if there is one and the time
		// line otherwise.
		if(pRequest->m_Search)
			str_append(aLine, pRequest->m_aRequestingPlayer, sizeof(aLine));
		// A single-line answer must carry the spam check itself; after a first line that had it,
		// this one goes without.
		AddChat(pRequest, REPLY_CHAT_ALL, aLine, !Stamp);
	}
	else
	{
		char aLine[MAX_ANSWER_LENGTH];
		str_format(aLine, sizeof(aLine), "%s is not ranked", pRequest->m_aName);
		AddChat(pRequest, REPLY_CHAT_TARGET, aLine);
	}
	dbg_msg("SQL", "Showing rank done");
}

void CSqlScore::ShowTimesThread(CRequest *pRequest, const char *pTable)
{
	char aBuf[512];
	if(pRequest->m_Search)
		str_format(aBuf, sizeof(aBuf),
			"SELECT Time, UNIX_TIMESTAMP(CURRENT_TIMESTAMP) - UNIX_TIMESTAMP(Timestamp) AS Ago, UNIX_TIMESTAMP(Timestamp) AS Stamp "
			"FROM `%s` WHERE Name = ? ORDER BY Ago ASC LIMIT ?, %d;",
			pTable, (int)NUM_TIMES_ROWS);
	else
		str_format(aBuf, sizeof(aBuf),
			"SELECT Name, Time, UNIX_TIMESTAMP(CURRENT_TIMESTAMP) - UNIX_TIMESTAMP(Timestamp) AS Ago, UNIX_TIMESTAMP(Timestamp) AS Stamp "
			"FROM `%s` ORDER BY Ago ASC LIMIT ?, %d;",
			pTable, (int)NUM_TIMES_ROWS);
	std::unique_ptr<sql::PreparedStatement> pStmt(m_pConnection->prepareStatement(aBuf));
	// The name filter shifts the parameters: with it the name is 1 and the offset 2, without it
	// the offset is 1.
	int Param = 1;
	if(pRequest->m_Search)
		pStmt->setString(Param++, pRequest->m_aName);
	pStmt->setInt(Param, pRequest->m_Num - 1);
	m_pResults = pStmt->executeQuery();

	const int NumRows = (int)m_pResults->rowsCount();
	if(NumRows == 0)
	{
		AddChat(pRequest, REPLY_CHAT_TARGET, "There are no times in the specified range");
		// The caller releases the results, so leaving early is fine.
		return;
	}

	// The row count gives the last number: starting at 6 with 3 rows shows "6 - 8".
	str_format(aBuf, sizeof(aBuf), "------------ Last Times No %d - %d ------------", pRequest->m_Num, pRequest->m_Num + NumRows - 1);
	AddChat(pRequest, REPLY_CHAT_TARGET, aBuf);
	while(m_pResults->next())
	{
		int Minutes;
		float Seconds;
		SplitTime((float)m_pResults->getDouble("Time"), &Minutes, &Seconds);
		const bool Stamp = m_pResults->getInt("Stamp") != 0;
		// Must be a fresh empty string for each row, because agoTimeToString appends.
		char aAgo[2 * MAX_AGO_PIECE_LENGTH] = "";
		agoTimeToString(m_pResults->getInt("Ago"), aAgo);
		if(pRequest->m_Search)
		{
			if(Stamp)
				str_format(aBuf, sizeof(aBuf), "%s ago, %d min %.2f sec", aAgo, Minutes, Seconds);
			else
				str_format(aBuf, sizeof(aBuf), "%d min %.2f sec, don't know how long ago", Minutes, Seconds);
		}
		else
		{
			const std::string Name = m_pResults->getString("Name");
			if(Stamp)
				str_format(aBuf, sizeof(aBuf), "%s, %s ago, %d m %.2f s", Name.c_str(), aAgo, Minutes, Seconds);
			else
				str_format(aBuf, sizeof(aBuf), "%s, %d m %.2f s, don't know when", Name.c_str(), Minutes, Seconds);
		}
		AddChat(pRequest, REPLY_CHAT_TARGET, aBuf);
	}
	AddChat(pRequest, REPLY_CHAT_TARGET, "----------------------------------------------------");
	dbg_msg("SQL", "Showing times done");
}

// ---------------------------------------------------------------------------------------------
// The "times" command and the hooks of gamesrv_sql

void CSqlScore::ConTimes(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	// The hook is tested for null before the call, and its answer is what permits the cast to
	// CSqlScore below.
	if(!g_Config.m_SvUseSql || !g_SqlScoreHooks.m_pfnIsSqlScore || !g_SqlScoreHooks.m_pfnIsSqlScore(pSelf->Score()))
		return;
	if(ClientID < 0 || ClientID >= SCORE_MAX_CLIENTS || !pSelf->m_apPlayers[ClientID])
		return;
	CSqlScore *pScore = static_cast<CSqlScore *>(pSelf->Score());

	auto NameOf = [pSelf, ClientID](const char *pArg) {
		// The word "me" stands for the asker's own name; other texts are taken as they are.
		return str_comp(pArg, "me") == 0 ? pSelf->Server()->ClientName(ClientID) : pArg;
	};

	if(pResult->NumArguments() == 0)
	{
		pScore->ShowTimes(ClientID, 1);
	}
	else if(pResult->NumArguments() == 1)
	{
		const int Num = pResult->GetInteger(0);
		// A 0 is taken to mean that the argument is not a number but a name. So "/times 5" starts
		// at the fifth newest finish of all players, and "/times me" lists the asker's from the
		// newest.
		if(Num != 0)
			pScore->ShowTimes(ClientID, Num);
		else
			pScore->ShowTimes(ClientID, NameOf(pResult->GetString(0)), 1);
	}
	else
	{
		// With two arguments the first is taken as the name and the second must be a start number
		// other than 0; otherwise the usage text is shown.
		const int Num = pResult->GetInteger(1);
		if(Num != 0)
		{
			pScore->ShowTimes(ClientID, NameOf(pResult->GetString(0)), Num);
		}
		else
		{
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "info", "/times needs 0, 1 or 2 parameter. 1. = name, 2. = start number");
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "info", "Example: /times, /times me, /times Tovin, /times \"Bram Olek\" 5");
			pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "info", "Bad: /times Bram Olek 5 # Good: /times \"Bram Olek\" 5 ");
		}
	}
}

// The caller owns the new store and waits here while its constructor talks to the database.
static IScore *CreateSqlScore(CGameContext *pGameServer)
{
	return new CSqlScore(pGameServer);
}

// Tells by the real type of the object, so another kind of store, or null, gives false.
static bool IsSqlScore(IScore *pScore)
{
	return pScore && dynamic_cast<CSqlScore *>(pScore) != nullptr;
}

static void RegisterSqlScoreCommands(CGameContext *pGameServer, IConsole *pConsole)
{
	// The game context is passed as user data, which ConTimes casts back to that type; the two
	// have to stay in step.
	pConsole->Register("times", "?s?i", CFGFLAG_SERVER, CSqlScore::ConTimes, pGameServer,
		"/times ?s?i shows last 5 times of the server or of a player beginning with name s starting with time i (i = 1 by default)", 0);
}

// Fills in the hooks, through which code that knows just IScore can create this store, recognise
// it and register its command.
void InstallSqlScoreHooks()
{
	g_SqlScoreHooks.m_pfnCreate = CreateSqlScore;
	g_SqlScoreHooks.m_pfnIsSqlScore = IsSqlScore;
	g_SqlScoreHooks.m_pfnRegisterCommands = RegisterSqlScoreCommands;
}
