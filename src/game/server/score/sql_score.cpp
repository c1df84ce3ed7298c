/*
 * Turns the game's score calls into request objects for a worker thread and hands the worker's
 * replies back to players, chat and the map record. NewRequest copies all that a request needs on
 * the main thread. Answers to chat commands then pass AllowRead and QueueRead, while loads and
 * saves go to the worker without either check. Replies return through ApplyReplies, called from
 * the constructor and from Tick, which drops those whose client slot has been entered anew.
 * LoadScore has to run on each entry, since it counts up the slot's entry number that both ends
 * compare. The game reaches the store through the hook functions at the end.
 */
#include "sql_score.h"

#include "sql_worker.h"

#include <engine/console.h>
#include <engine/server.h>
#include <engine/storage.h>
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>

#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <mysql_driver.h>

#include <cmath>
#include <string>

static const char gs_aSpoolFile[] = "sql_spool.txt";
static const char gs_aSpoolLockFile[] = "sql_spool.lock";
static const char gs_aBusy[] = "The record database is busy, please try again in a moment.";

CSqlScore::CSqlScore(CGameContext *pGameServer) :
	m_pGameServer(pGameServer),
	m_pServer(pGameServer->Server()),
	m_pDriver(nullptr),
	m_pDatabase(g_Config.m_SvSqlDatabase),
	m_pPrefix(g_Config.m_SvSqlPrefix),
	m_pUser(g_Config.m_SvSqlUser),
	m_pPass(g_Config.m_SvSqlPw),
	m_pIp(g_Config.m_SvSqlIp),
	m_Port(g_Config.m_SvSqlPort)
{
	str_copy(m_aMapName, g_Config.m_SvMap, sizeof(m_aMapName));
	str_copy(m_aMap, g_Config.m_SvMap, sizeof(m_aMap));
	// Only m_aMap is changed to identifier characters, and it has to be before the table name is
	// built from it. m_aMapName keeps the raw setting, which SaveScore puts into each finish.
	NormalizeMapname(m_aMap);
	FormatTableName(m_pPrefix, m_aMap, m_aTable, sizeof(m_aTable));
	for(int i = 0; i < SCORE_MAX_CLIENTS; i++)
	{
		m_aEntry[i] = 0;
		// Every slot starts with a full bucket: at 50 ticks a second that is 5 * 50 = 250 credits,
		// enough for five requests at once.
		m_aReadCredit[i] = READ_BURST * Server()->TickSpeed();
		m_aReadCreditTick[i] = Server()->Tick();
		m_aReadLimited[i] = false;
	}

	// The connector's first use is not thread safe: take the driver here, before the worker.
	try
	{
		m_pDriver = get_driver_instance();
	}
	catch(...)
	{
		// A connector that fails here must not end the map start, so the exception stops here and
		// construction goes on.
		m_pDriver = nullptr;
	}

	// The spool file lives in the storage's save folder, next to its lock file (opening that
	// for writing makes it and tells where the folder is).
	char aSpool[512] = "";
	char aLock[512] = "";
	IStorage *pStorage = GameServer()->Storage();
	IOHANDLE LockFile = pStorage ? pStorage->OpenFile(gs_aSpoolLockFile, IOFLAG_WRITE, IStorage::TYPE_SAVE, aLock, sizeof(aLock)) : nullptr;
	if(LockFile)
	{
		io_close(LockFile);
		// The open call gave the lock file's full path, so cutting its name off leaves the folder
		// with its separator. "/srv/save/sql_spool.lock" has 24 bytes, the name 14: the first 10,
		// "/srv/save/", are kept, and the size passed to str_copy is one more for the zero.
		const int FolderLength = str_length(aLock) - str_length(gs_aSpoolLockFile);
		str_copy(aSpool, aLock, FolderLength + 1);
		str_append(aSpool, gs_aSpoolFile, sizeof(aSpool));
	}
	else
	{
		// Both paths go to the worker empty in this case, even if the failed open left something
		// in the buffer.
		aLock[0] = 0;
		dbg_msg("SQL", "ERROR: the storage has no folder to write the spool file to: finishes the database does not take are kept in memory only");
	}

	m_pWorker = std::make_shared<CSqlWorker>(m_aMap, m_aTable, aSpool, aLock);
	// The set-up belongs to no client, hence slot -1. NewRequest reads the map name and the
	// settings, so this has to come after they are filled in.
	CSqlRequest *pInit = NewRequest(SQL_REQUEST_INIT, -1);
	if(!CSqlWorker::Start(m_pWorker, pInit))
		dbg_msg("SQL", "ERROR: the SQL request thread could not be started; requests will not be answered");
	// A short wait, so that with a database that answers the map record is there when the
	// map starts; none while a thread of an earlier store still waits for the database (it
	// holds the way to it until its call times out).
	else if(CSqlWorker::NumLeftBehind() == 0)
		m_pWorker->WaitForInit(SETUP_WAIT_MS);
	// A map record that arrived within the short wait is applied before the constructor returns; a
	// later one is picked up by Tick.
	ApplyReplies();
}

CSqlScore::~CSqlScore()
{
	// Waits for the saves (at most STOP_WAIT_MS); loads and answers are not waited for.
	m_pWorker->Stop(STOP_WAIT_MS);
	// This gives up the store's own reference only. A thread still held in a database call can
	// outlast the store, so the worker is shared and not owned by the store alone.
	m_pWorker.reset();
}

const char *CSqlScore::SpoolPath() const
{
	return m_pWorker->SpoolPath();
}

// Identifiers cannot be escaped like quoted values, so names are checked against a fixed set of
// characters instead. An empty name is refused.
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

// Builds the full name first and shortens it only when it exceeds the identifier limit. pBuf needs
// MAX_TABLE_NAME_LENGTH bytes to hold the longest result. The hash covers the whole name, so long
// names that share their start still differ at the end.
void CSqlScore::FormatTableName(const char *pPrefix, const char *pMap, char *pBuf, int BufSize)
{
	char aFull[2 * MAX_MAPNAME_LENGTH];
	str_format(aFull, sizeof(aFull), "%s_%s_race", pPrefix, pMap);
	if(str_length(aFull) <= MAX_IDENTIFIER_LENGTH)
	{
		str_copy(pBuf, aFull, BufSize);
		return;
	}
	// start of "<prefix>_<map>", "_", 8 hex digits of the whole name's hash, "_race"
	static const char s_aSuffix[] = "_race";
	const int HashLength = 1 + 8;
	// 64 - 9 - 5 = 50 bytes of the name are kept; with "_", 8 hex digits and "_race" the result is
	// exactly 64 bytes long.
	const int KeepLength = MAX_IDENTIFIER_LENGTH - HashLength - (int)(sizeof(s_aSuffix) - 1);
	char aStart[MAX_IDENTIFIER_LENGTH + 1];
	str_copy(aStart, aFull, KeepLength + 1);
	str_format(pBuf, BufSize, "%s_%08x%s", aStart, str_quickhash(aFull), s_aSuffix);
}

// Works byte by byte and keeps the length, so a character of several UTF-8 bytes turns into as
// many underscores.
void CSqlScore::NormalizeMapname(char *pString)
{
	for(char *p = pString; *p; p++)
	{
		const char c = *p;
		if(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			*p = '_';
	}
}

void CSqlScore::ClearString(char *pString, int Size)
{
	char aBuf[2 * MAX_NAME_LENGTH];
	int Length = 0;
	// One pass may add two bytes, the backslash and the character, and the zero follows after the
	// loop. Stopping two short of the buffer's size leaves room for all three.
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
		// Backslashes pair up from the left, so an odd run at the end means the last one escaped a
		// character that was cut off. With Size 31, 29 letters and a quote become 31 bytes; the
		// cut to 30 leaves one backslash at the end, and it is dropped to give 29.
		if(Backslashes % 2)
			Length--;
		aBuf[Length] = 0;
	}
	str_copy(pString, aBuf, Size);
}

// Finds the largest unit that fits at least once and adds the next smaller one if it is not zero.
// 3725 gives 1 hour with 125 seconds left, so "1 hour and 2 mins"; 3605 gives just "1 hour", as
// seconds are not looked at after hours. The text is appended, so pAgoString must already be
// terminated and have room for 2 * MAX_AGO_PIECE_LENGTH bytes.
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
		// The last unit is printed even when its count is zero, so an age of 0 reads "0 secs".
		if(Count == 0 && i < NumUnits - 1)
			continue;

		char aPiece[MAX_AGO_PIECE_LENGTH];
		str_format(aPiece, sizeof(aPiece), Count == 1 ? "%d %s" : "%d %ss", (int)Count, s_aUnits[i].m_pName);
		str_append(pAgoString, aPiece, Size);

		if(i < NumUnits - 1)
		{
			const float Rest = Seconds - Count * (float)s_aUnits[i].m_Seconds;
			const float Count2 = std::floor(Rest / (float)s_aUnits[i + 1].m_Seconds);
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
// Requests (main thread)

CSqlRequest *CSqlScore::NewRequest(int Type, int ClientID)
{
	CSqlRequest *pRequest = new CSqlRequest();
	mem_zero(pRequest, sizeof(*pRequest));
	pRequest->m_Type = Type;
	pRequest->m_ClientID = ClientID;
	// The entry number as of now; ClientStillThere compares it when the reply comes back. Requests
	// without a client slot carry 0.
	pRequest->m_Entry = ClientID >= 0 && ClientID < SCORE_MAX_CLIENTS ? m_aEntry[ClientID] : 0;
	pRequest->m_Start = 1;
	CSqlSettings &Settings = pRequest->m_Settings;
	str_copy(Settings.m_aDatabase, m_pDatabase, sizeof(Settings.m_aDatabase));
	str_copy(Settings.m_aPrefix, m_pPrefix, sizeof(Settings.m_aPrefix));
	str_copy(Settings.m_aUser, m_pUser, sizeof(Settings.m_aUser));
	str_copy(Settings.m_aPass, m_pPass, sizeof(Settings.m_aPass));
	str_copy(Settings.m_aIp, m_pIp, sizeof(Settings.m_aIp));
	Settings.m_Port = m_Port;
	pRequest->m_CheckpointSave = g_Config.m_SvCheckpointSave != 0;
	pRequest->m_HideScore = g_Config.m_SvHideScore != 0;
	// Built from the prefix as it is now, which may differ from the one m_aTable was made with at
	// the store's start.
	FormatTableName(Settings.m_aPrefix, m_aMap, pRequest->m_aTable, sizeof(pRequest->m_aTable));
	return pRequest;
}

// Takes one request's credit from the slot, or tells the player that the database is busy. At 50
// ticks a second, five requests in one tick use up all 250 credits and a sixth is refused; 50
// ticks later there is credit for one more. A refusal costs nothing, and callers outside the slot
// range are not limited.
bool CSqlScore::AllowRead(int ClientID, const char *pWhat)
{
	if(ClientID < 0 || ClientID >= SCORE_MAX_CLIENTS)
		return true;
	// A token bucket in ticks: READ_BURST requests at once, then one a second.
	const int Cost = Server()->TickSpeed();
	const int Now = Server()->Tick();
	int &Credit = m_aReadCredit[ClientID];
	if(Now > m_aReadCreditTick[ClientID])
	{
		// The sum is made in 64 bits because a slot idle for long can have a large tick
		// difference; the cap then brings it back into int range.
		const int64_t Refilled = (int64_t)Credit + (Now - m_aReadCreditTick[ClientID]);
		Credit = Refilled > READ_BURST * Cost ? READ_BURST * Cost : (int)Refilled;
	}
	m_aReadCreditTick[ClientID] = Now;
	if(Credit >= Cost)
	{
		Credit -= Cost;
		m_aReadLimited[ClientID] = false;
		return true;
	}
	if(!m_aReadLimited[ClientID])
		dbg_msg("SQL", "client %d asks the database faster than %d requests at once and one a second: %s request refused (and those that follow until it slows down)", ClientID, (int)READ_BURST, pWhat);
	// Stays set until a request is accepted, so a run of refusals gives one log line, though each
	// refusal is answered in chat.
	m_aReadLimited[ClientID] = true;
	GameServer()->SendChatTarget(ClientID, gs_aBusy);
	return false;
}

// Hands the request over to the worker, or deletes it here when the queue is full. The credit
// AllowRead took is not given back in that case.
void CSqlScore::QueueRead(CSqlRequest *pRequest, const char *pWhat)
{
	if(m_pWorker->AddRead(pRequest))
		return;
	// Refused at once: the main thread never waits for room.
	dbg_msg("SQL", "ERROR: %d requests are waiting for the database, %s request of client %d refused", (int)MAX_QUEUED_REQUESTS, pWhat, pRequest->m_ClientID);
	GameServer()->SendChatTarget(pRequest->m_ClientID, gs_aBusy);
	delete pRequest;
}

void CSqlScore::LoadScore(int ClientID)
{
	// Entering the game starts a client's life in this store; whatever an earlier holder of
	// the slot asked for is no longer delivered, and the newcomer has its full rate.
	if(ClientID >= 0 && ClientID < SCORE_MAX_CLIENTS)
	{
		// Has to come before NewRequest, which tags the load with the new number. If the slot goes
		// from 7 to 8, replies still tagged 7 are dropped and this load's reply is accepted.
		m_aEntry[ClientID]++;
		m_aReadCredit[ClientID] = READ_BURST * Server()->TickSpeed();
		m_aReadCreditTick[ClientID] = Server()->Tick();
		m_aReadLimited[ClientID] = false;
	}

	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_LOAD, ClientID);
	ScoreCopyName(pRequest->m_aName, Server()->ClientName(ClientID), sizeof(pRequest->m_aName));
	m_pWorker->AddLoad(pRequest);
}

void CSqlScore::SaveScore(int ClientID, float Time, CCharacter *pChar)
{
	// Once the console has noted cheating, finishes are not queued at all.
	if(GameServer()->Console()->m_HasCheated)
		return;

	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_SAVE, ClientID);
	ScoreCopyName(pRequest->m_aName, Server()->ClientName(ClientID), sizeof(pRequest->m_aName));
	pRequest->m_Time = Time;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		pRequest->m_aCpTime[i] = pChar ? pChar->m_CpCurrent[i] : 0;

	// The row as it will be written, whenever that is.
	CSqlFinish &Finish = pRequest->m_Finish;
	// The id is made once, here, and travels with the finish, so that sending the same finish
	// again can be recognised as a repeat.
	Finish.MakeId();
	Finish.m_FinishedAt = time_timestamp();
	str_copy(Finish.m_aIp, pRequest->m_Settings.m_aIp, sizeof(Finish.m_aIp));
	Finish.m_Port = pRequest->m_Settings.m_Port;
	str_copy(Finish.m_aDatabase, pRequest->m_Settings.m_aDatabase, sizeof(Finish.m_aDatabase));
	str_copy(Finish.m_aTable, pRequest->m_aTable, sizeof(Finish.m_aTable));
	ScoreCopyName(Finish.m_aName, pRequest->m_aName, sizeof(Finish.m_aName));
	// Times are turned into text now, so a later attempt writes the same digits as the first.
	str_format(Finish.m_aTime, sizeof(Finish.m_aTime), "%.2f", Time);
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		str_format(Finish.m_aaCpTime[i], sizeof(Finish.m_aaCpTime[i]), "%.2f", ValidCheckpointTime(pRequest->m_aCpTime[i]));
	str_copy(Finish.m_aMap, m_aMapName, sizeof(Finish.m_aMap));
	m_pWorker->AddSave(pRequest);
}

// A start from the player's command: below 1 counts as 1; kept in 64 bits, so that the offset
// and the ranks counted from it cannot overflow.
static int64_t StartRow(int Debut)
{
	return Debut < 1 ? 1 : (int64_t)Debut;
}

void CSqlScore::ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut)
{
	(void)pResult;
	if(!AllowRead(ClientID, "top5"))
		return;
	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_TOP5, ClientID);
	pRequest->m_Start = StartRow(Debut);
	QueueRead(pRequest, "top5");
}

void CSqlScore::ShowRank(int ClientID, const char *pName, bool Search)
{
	if(!AllowRead(ClientID, "rank"))
		return;
	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_RANK, ClientID);
	ScoreCopyName(pRequest->m_aName, pName, sizeof(pRequest->m_aName));
	pRequest->m_Search = Search;
	char aSuffix[64];
	str_format(aSuffix, sizeof(aSuffix), " (%s)", Server()->ClientName(ClientID));
	// Copies whole UTF-8 characters only, so a long name is not cut in the middle of one.
	str_utf8_copy(pRequest->m_aRequestingPlayer, aSuffix, sizeof(pRequest->m_aRequestingPlayer));
	QueueRead(pRequest, "rank");
}

void CSqlScore::ShowTimes(int ClientID, const char *pName, int Debut)
{
	if(!AllowRead(ClientID, "times"))
		return;
	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_TIMES, ClientID);
	ScoreCopyName(pRequest->m_aName, pName, sizeof(pRequest->m_aName));
	pRequest->m_Start = StartRow(Debut);
	// Tells the worker to look for the given name; the overload without a name clears this flag
	// and leaves the name empty, which asks for the finishes of the whole map.
	pRequest->m_Search = true;
	QueueRead(pRequest, "times");
}

void CSqlScore::ShowTimes(int ClientID, int Debut)
{
	if(!AllowRead(ClientID, "times"))
		return;
	CSqlRequest *pRequest = NewRequest(SQL_REQUEST_TIMES, ClientID);
	pRequest->m_Start = StartRow(Debut);
	pRequest->m_Search = false;
	QueueRead(pRequest, "times");
}

int CSqlScore::NumPendingRequests()
{
	return m_pWorker->NumPending();
}

int CSqlScore::NumWaitingReplies()
{
	return m_pWorker->NumReplies();
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the game (main thread)

bool CSqlScore::ClientStillThere(int ClientID, unsigned Entry)
{
	if(ClientID < 0 || ClientID >= SCORE_MAX_CLIENTS)
		return false;
	return m_aEntry[ClientID] == Entry && GameServer()->m_apPlayers[ClientID] && Server()->ClientIngame(ClientID);
}

void CSqlScore::Tick()
{
	ApplyReplies();
}

void CSqlScore::ApplyReplies()
{
	std::vector<CSqlReply> vReplies;
	m_pWorker->TakeReplies(&vReplies);
	for(const CSqlReply &Reply : vReplies)
	{
		// Handled before the client check, which would drop it: the set-up request that asks for
		// the record has no client slot.
		if(Reply.m_Type == SQL_REPLY_RECORD)
		{
			// A finish of the map since its start may be better already.
			IGameController *pController = GameServer()->m_pController;
			// A current record of 0 means there is none yet, so any time replaces it; otherwise
			// only a lower time does.
			if(pController && (pController->m_CurrentRecord == 0 || Reply.m_BestTime < pController->m_CurrentRecord))
				pController->m_CurrentRecord = Reply.m_BestTime;
			continue;
		}
		if(!ClientStillThere(Reply.m_ClientID, Reply.m_Entry))
			continue;
		switch(Reply.m_Type)
		{
		case SQL_REPLY_CHAT_TARGET:
			GameServer()->SendChatTarget(Reply.m_ClientID, Reply.m_aText);
			break;
		case SQL_REPLY_CHAT_ALL:
			GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, Reply.m_aText, Reply.m_SpamCheck ? Reply.m_ClientID : -1);
			break;
		case SQL_REPLY_SCORE:
		{
			// The answer may come after a finish of this visit: the better of the two stays.
			CClientScoreData *pData = PlayerData(Reply.m_ClientID);
			const float Best = Reply.m_BestTime;
			// Here too 0 means no time yet. With 40.00 already set, a reply of 42.00 changes
			// nothing, and the checkpoint times are left alone as well, so they stay those of the
			// kept best run.
			if(pData->m_BestTime != 0 && pData->m_BestTime <= Best)
				break;
			pData->m_BestTime = Best;
			if(Reply.m_HasCpTimes)
				for(int i = 0; i < NUM_CHECKPOINTS; i++)
					pData->m_aBestCpTime[i] = Reply.m_aCpTime[i];
			// The scoreboard shows the best time, as it would had it been known on entering.
			CPlayer *pPlayer = GameServer()->m_apPlayers[Reply.m_ClientID];
			// Scores are negative whole seconds, so higher is better: a best time of 65.43 gives
			// -65, which replaces -80 but not -60.
			if(pPlayer && pPlayer->m_Score < -(int)Best)
				pPlayer->m_Score = -(int)Best;
			break;
		}
		}
	}
}

// ---------------------------------------------------------------------------------------------
// The "times" command and the hooks of gamesrv_sql

void CSqlScore::ConTimes(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = static_cast<CGameContext *>(pUserData);
	// The hook confirms the real type of the current score store; the static_cast below relies on
	// it.
	if(!g_Config.m_SvUseSql || !g_SqlScoreHooks.m_pfnIsSqlScore || !g_SqlScoreHooks.m_pfnIsSqlScore(pSelf->Score()))
		return;
	if(ClientID < 0 || ClientID >= SCORE_MAX_CLIENTS || !pSelf->m_apPlayers[ClientID])
		return;
	CSqlScore *pScore = static_cast<CSqlScore *>(pSelf->Score());

	auto NameOf = [pSelf, ClientID](const char *pArg) {
		return str_comp(pArg, "me") == 0 ? pSelf->Server()->ClientName(ClientID) : pArg;
	};

	if(pResult->NumArguments() == 0)
	{
		pScore->ShowTimes(ClientID, 1);
	}
	else if(pResult->NumArguments() == 1)
	{
		// A word reads as number 0 and is then taken as a name, so "/times 5" starts at the fifth
		// finish of the map and "/times Tovin" asks for that player's finishes.
		const int Num = pResult->GetInteger(0);
		if(Num != 0)
			pScore->ShowTimes(ClientID, Num);
		else
			pScore->ShowTimes(ClientID, NameOf(pResult->GetString(0)), 1);
	}
	else
	{
		// An unquoted name with a space lands here as 0: in "/times Bram Olek 5" the second
		// argument is "Olek", so the usage lines are printed and nothing is queued.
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

static IScore *CreateSqlScore(CGameContext *pGameServer)
{
	return new CSqlScore(pGameServer);
}

static bool IsSqlScore(IScore *pScore)
{
	return pScore && dynamic_cast<CSqlScore *>(pScore) != nullptr;
}

static void RegisterSqlScoreCommands(CGameContext *pGameServer, IConsole *pConsole)
{
	// The game context registered here comes back as pUserData in ConTimes. Both parameters are
	// optional, which is why ConTimes goes by the number of arguments.
	pConsole->Register("times", "?s?i", CFGFLAG_SERVER, CSqlScore::ConTimes, pGameServer,
		"/times ?s?i shows last 5 times of the server or of a player beginning with name s starting with time i (i = 1 by default)", 0);
}

// Only sets the function pointers; a store is made when the game calls the create hook.
void InstallSqlScoreHooks()
{
	g_SqlScoreHooks.m_pfnCreate = CreateSqlScore;
	g_SqlScoreHooks.m_pfnIsSqlScore = IsSqlScore;
	g_SqlScoreHooks.m_pfnRegisterCommands = RegisterSqlScoreCommands;
}
