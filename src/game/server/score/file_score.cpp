#include "file_score.h"

#include "durable_file.h"

#include <engine/server.h>
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>

#include <stdint.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

/* The record file, plain text, one record after the other in rank order:
 *
 *   <name>\n
 *   <time in seconds>\n
 *   <25 checkpoint times, each followed by a space>\n     only with sv_checkpoint_save
 *
 * Numbers as a default output stream writes them (%g: 6 significant digits). The file is
 * rewritten whole into "<file>.tmp", flushed to the disk and renamed over the record file, so a
 * rewrite that is cut short (a kill, a full disk, a power loss) leaves the previous file as it
 * was. A record whose time is no finite positive number or whose name is empty is damage: it
 * is skipped with a log line, so that it can neither become the map record nor shift the lines
 * of the records after it. */

// Serialises every file store's list changes and its reads; made by the first store and kept
// for the life of the process. A rewrite holds it only while it copies the list.
static LOCK gs_ScoreLock = nullptr;
// One rewrite of a record file at a time, and a new store's read after them.
static LOCK gs_ScoreWriteLock = nullptr;

enum
{
	TOP5_COUNT = 5,
	SAVE_PAUSE_EVERY = 50, // a save thread rests 1 ms after this many records
	SHOW_TEXT_SIZE = 512,
	MAX_LOGGED_SKIPS = 10, // damaged records named in the log one by one; the rest are counted
};

static const char gs_aTempSuffix[] = ".tmp";

CFileScore::CPlayerScore::CPlayerScore(const char *pName, float Score, const float *apCpTime)
{
	ScoreCopyName(m_aName, pName, sizeof(m_aName));
	m_Score = Score;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		m_aCpTime[i] = apCpTime ? apCpTime[i] : 0;
}

CFileScore::CFileScore(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
	m_Version = 0;
	m_WrittenVersion = -1;
	if(!gs_ScoreLock)
		gs_ScoreLock = lock_create();
	if(!gs_ScoreWriteLock)
		gs_ScoreWriteLock = lock_create();

	// Formed once: a save while sv_map changes still writes this map's file.
	if(g_Config.m_SvScoreFolder[0])
		str_format(m_aPath, sizeof(m_aPath), "%s/%s_record.dtb", g_Config.m_SvScoreFolder, g_Config.m_SvMap);
	else
		str_format(m_aPath, sizeof(m_aPath), "%s_record.dtb", g_Config.m_SvMap);

	Init();
}

CFileScore::~CFileScore()
{
	ReapSaveJobs(true);

	// A finish that no rewrite could put into the file gets a last try now, and a log line
	// naming it when that fails as well.
	lock_wait(gs_ScoreLock);
	const bool Unwritten = !m_vUnwritten.empty();
	lock_release(gs_ScoreLock);
	if(Unwritten && !RewriteFile(m_Version, g_Config.m_SvCheckpointSave != 0, true))
	{
		lock_wait(gs_ScoreLock);
		for(const CUnwritten &Finish : m_vUnwritten)
			dbg_msg("score", "ERROR: the record file '%s' could not be written: the finish of '%s' in %.3f second(s) is not in it", m_aPath, Finish.m_aName, Finish.m_Time);
		lock_release(gs_ScoreLock);
	}

	lock_wait(gs_ScoreLock);
	m_Top.clear();
	m_vUnwritten.clear();
	lock_release(gs_ScoreLock);
}

// Makes the folders of the record path: the score folder, and the sub-folders of a map that
// lives in one, so that its records can be written.
static void MakeRecordFolders(const char *pPath)
{
	if(g_Config.m_SvScoreFolder[0])
		fs_makedir(g_Config.m_SvScoreFolder);

	const int MapStart = g_Config.m_SvScoreFolder[0] ? str_length(g_Config.m_SvScoreFolder) + 1 : 0;
	char aFolder[512];
	for(int i = MapStart; pPath[i]; i++)
	{
		if(pPath[i] != '/' || i == 0)
			continue;
		str_copy(aFolder, pPath, i + 1 < (int)sizeof(aFolder) ? i + 1 : (int)sizeof(aFolder));
		fs_makedir(aFolder);
	}
}

void CFileScore::Init()
{
	lock_wait(gs_ScoreWriteLock);
	lock_wait(gs_ScoreLock);

	MakeRecordFolders(m_aPath);

	// A rewrite that was killed left its temporary file behind; the record file itself is the
	// one before it.
	char aTempPath[sizeof(m_aPath) + sizeof(gs_aTempSuffix)];
	str_format(aTempPath, sizeof(aTempPath), "%s%s", m_aPath, gs_aTempSuffix);
	if(RemoveLeftoverTempFile(aTempPath))
		dbg_msg("score", "removed '%s', left by a rewrite that did not finish", aTempPath);

	// Read with the setting as it is now: a file written under the other setting is misread.
	const bool CheckpointSave = g_Config.m_SvCheckpointSave != 0;
	std::ifstream File(m_aPath);
	int Line = 0;
	int NumSkipped = 0;
	while(File.is_open() && !File.eof() && !File.fail())
	{
		std::string Name;
		std::getline(File, Name);
		if(File.eof())
			break; // a last name without its line feed
		Line++;
		if(Name.empty())
			continue;
		const int NameLine = Line;
		// The name ends at a zero byte, as it would everywhere else.
		Name = Name.substr(0, Name.find('\0'));

		std::string TimeText;
		std::getline(File, TimeText);
		Line++;

		float aCpTime[NUM_CHECKPOINTS] = {0};
		if(CheckpointSave)
		{
			std::string CpLine;
			std::getline(File, CpLine);
			Line++;
			int Num = 0;
			size_t Pos = 0;
			while(Num < NUM_CHECKPOINTS && Pos < CpLine.size())
			{
				if(CpLine[Pos] == ' ')
				{
					Pos++;
					continue;
				}
				size_t End = CpLine.find(' ', Pos);
				if(End == std::string::npos)
					End = CpLine.size();
				aCpTime[Num++] = ValidCheckpointTime((float)strtod(CpLine.substr(Pos, End - Pos).c_str(), nullptr));
				Pos = End;
			}
		}

		const float Time = (float)strtod(TimeText.c_str(), nullptr);
		if(Name.empty() || !IsValidScoreTime(Time))
		{
			if(++NumSkipped <= MAX_LOGGED_SKIPS)
				dbg_msg("score", "skipped the damaged record at line %d of '%s': %s", NameLine, m_aPath,
					Name.empty() ? "the name is empty" : "the time is no number of seconds above 0");
			continue;
		}
		m_Top.add(CPlayerScore(Name.c_str(), Time, aCpTime));
	}
	File.close();
	if(NumSkipped > MAX_LOGGED_SKIPS)
		dbg_msg("score", "skipped %d damaged records of '%s' in all", NumSkipped, m_aPath);

	lock_release(gs_ScoreLock);
	lock_release(gs_ScoreWriteLock);

	if(m_Top.size() && GameServer()->m_pController)
		GameServer()->m_pController->m_CurrentRecord = m_Top[0].m_Score;
}

CFileScore::CPlayerScore *CFileScore::SearchName(const char *pName, int *pPosition, bool Partial)
{
	// The lookup of a finish or an entering player: the first record of exactly that name.
	if(!pPosition && !Partial)
	{
		for(int i = 0; i < m_Top.size(); i++)
			if(str_comp(m_Top[i].m_aName, pName) == 0)
				return &m_Top[i];
		return nullptr;
	}

	CPlayerScore *pCandidate = nullptr;
	int Candidates = 0;
	for(int i = 0; i < m_Top.size(); i++)
	{
		CPlayerScore *pScore = &m_Top[i];
		if(!str_find_nocase(pScore->m_aName, pName))
			continue;
		if(pPosition)
			*pPosition = i + 1;
		if(Partial)
		{
			pCandidate = pScore;
			Candidates++;
		}
		// An exact match wins wherever it stands.
		if(str_comp(pScore->m_aName, pName) == 0)
			return pScore;
	}
	if(Candidates > 1)
	{
		if(pPosition)
			*pPosition = -1;
		return nullptr;
	}
	return pCandidate;
}

void CFileScore::MoveIntoPlace(sorted_array<CPlayerScore> &List, int Index)
{
	const CPlayerScore Moved = List[Index];
	const int Num = List.size();
	CPlayerScore *pList = &List[0];
	int Target = Index;
	if(Index > 0 && Moved < pList[Index - 1])
	{
		// better: behind the last one before it that it does not beat
		int Low = 0, High = Index;
		while(Low < High)
		{
			const int Mid = Low + (High - Low) / 2;
			if(Moved < pList[Mid])
				High = Mid;
			else
				Low = Mid + 1;
		}
		Target = Low;
		mem_move(&pList[Target + 1], &pList[Target], (unsigned)((Index - Target) * sizeof(CPlayerScore)));
	}
	else if(Index + 1 < Num && pList[Index + 1] < Moved)
	{
		// worse: in front of the first one after it that it does not beat
		int Low = Index + 1, High = Num;
		while(Low < High)
		{
			const int Mid = Low + (High - Low) / 2;
			if(pList[Mid] < Moved)
				Low = Mid + 1;
			else
				High = Mid;
		}
		Target = Low - 1;
		mem_move(&pList[Index], &pList[Index + 1], (unsigned)((Target - Index) * sizeof(CPlayerScore)));
	}
	pList[Target] = Moved;
}

void CFileScore::UpdatePlayer(int ClientID, float Score, const float *apCpTime)
{
	const char *pName = Server()->ClientName(ClientID);

	lock_wait(gs_ScoreLock);
	CPlayerScore *pPlayer = SearchName(pName, nullptr, false);
	if(pPlayer)
	{
		for(int i = 0; i < NUM_CHECKPOINTS; i++)
			pPlayer->m_aCpTime[i] = apCpTime[i];
		pPlayer->m_Score = Score;
		ScoreCopyName(pPlayer->m_aName, pName, sizeof(pPlayer->m_aName));
		MoveIntoPlace(m_Top, (int)(pPlayer - &m_Top[0]));
	}
	else
		m_Top.add(CPlayerScore(pName, Score, apCpTime));
	m_Version++;
	CUnwritten Finish;
	ScoreCopyName(Finish.m_aName, pName, sizeof(Finish.m_aName));
	Finish.m_Time = Score;
	Finish.m_Version = m_Version;
	Finish.m_Reported = false;
	m_vUnwritten.push_back(Finish);
	lock_release(gs_ScoreLock);

	Save();
}

void CFileScore::LoadScore(int ClientID)
{
	CPlayerScore *pPlayer = SearchName(Server()->ClientName(ClientID), nullptr, false);
	if(!pPlayer)
		return;

	// Wait for a rewrite that is copying the list.
	lock_wait(gs_ScoreLock);
	lock_release(gs_ScoreLock);
	Save();

	CClientScoreData *pData = PlayerData(ClientID);
	pData->m_BestTime = pPlayer->m_Score;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		pData->m_aBestCpTime[i] = pPlayer->m_aCpTime[i];
}

void CFileScore::SaveScore(int ClientID, float Time, CCharacter *pChar)
{
	if(GameServer()->Console()->m_HasCheated)
		return;
	UpdatePlayer(ClientID, Time, pChar->m_CpCurrent);
}

void CFileScore::ReapSaveJobs(bool Wait)
{
	for(size_t i = 0; i < m_vpSaveJobs.size();)
	{
		CSaveJob *pJob = m_vpSaveJobs[i];
		if(!Wait && !pJob->m_Done.load())
		{
			i++;
			continue;
		}
		thread_wait(pJob->m_pThread);
		delete pJob;
		m_vpSaveJobs[i] = m_vpSaveJobs.back();
		m_vpSaveJobs.pop_back();
	}
}

void CFileScore::Save()
{
	ReapSaveJobs(false);

	CSaveJob *pJob = new CSaveJob;
	pJob->m_pStore = this;
	pJob->m_CheckpointSave = g_Config.m_SvCheckpointSave != 0;
	pJob->m_Version = m_Version;
	pJob->m_Done = false;
	pJob->m_pThread = thread_create(SaveScoreThread, pJob);
	if(!pJob->m_pThread)
	{
		// No thread to spare: write now rather than lose the change.
		RewriteFile(pJob->m_Version, pJob->m_CheckpointSave, false);
		delete pJob;
		return;
	}
	m_vpSaveJobs.push_back(pJob);
}

void CFileScore::SaveScoreThread(void *pUser)
{
	CSaveJob *pJob = static_cast<CSaveJob *>(pUser);
	pJob->m_pStore->RewriteFile(pJob->m_Version, pJob->m_CheckpointSave, false);
	pJob->m_Done = true;
}

bool CFileScore::RewriteFile(int Version, bool CheckpointSave, bool Force)
{
	lock_wait(gs_ScoreWriteLock);

	// The list as it is now, taken under the lock; the game changes it meanwhile, not the copy.
	lock_wait(gs_ScoreLock);
	if(!Force && (Version < m_Version || Version <= m_WrittenVersion))
	{
		// a newer rewrite is on its way, or this list is in the file already
		lock_release(gs_ScoreLock);
		lock_release(gs_ScoreWriteLock);
		return true;
	}
	std::vector<CPlayerScore> vRecords(m_Top.size());
	if(m_Top.size())
		mem_copy(vRecords.data(), &m_Top[0], (unsigned)(vRecords.size() * sizeof(CPlayerScore)));
	lock_release(gs_ScoreLock);

	std::string Error;
	const bool Written = WriteRecords(vRecords, CheckpointSave, &Error);

	lock_wait(gs_ScoreLock);
	if(Written)
	{
		if(Version > m_WrittenVersion)
			m_WrittenVersion = Version;
		for(size_t i = 0; i < m_vUnwritten.size();)
		{
			if(m_vUnwritten[i].m_Version <= Version)
				m_vUnwritten.erase(m_vUnwritten.begin() + i);
			else
				i++;
		}
	}
	else
	{
		for(CUnwritten &Finish : m_vUnwritten)
		{
			if(Finish.m_Version > Version || Finish.m_Reported)
				continue;
			Finish.m_Reported = true;
			dbg_msg("score", "ERROR: could not write the record file '%s' (%s); the finish of '%s' in %.3f second(s) is kept in memory and written with the next save",
				m_aPath, Error.c_str(), Finish.m_aName, Finish.m_Time);
		}
		if(m_vUnwritten.empty())
			dbg_msg("score", "ERROR: could not write the record file '%s' (%s)", m_aPath, Error.c_str());
	}
	lock_release(gs_ScoreLock);

	lock_release(gs_ScoreWriteLock);
	return Written;
}

bool CFileScore::WriteRecords(const std::vector<CPlayerScore> &vRecords, bool CheckpointSave, std::string *pError)
{
	char aTempPath[sizeof(m_aPath) + sizeof(gs_aTempSuffix)];
	str_format(aTempPath, sizeof(aTempPath), "%s%s", m_aPath, gs_aTempSuffix);

	errno = 0;
	std::ofstream File(aTempPath, std::ios::out | std::ios::trunc);
	if(!File.is_open())
	{
		*pError = errno ? strerror(errno) : "cannot create its temporary file";
		return false;
	}
	for(size_t i = 0; i < vRecords.size(); i++)
	{
		const CPlayerScore &Score = vRecords[i];
		File << Score.m_aName << "\n"
			 << Score.m_Score << "\n";
		if(CheckpointSave)
		{
			for(float CpTime : Score.m_aCpTime)
				File << CpTime << " ";
			File << "\n";
		}
		if((i + 1) % SAVE_PAUSE_EVERY == 0)
			thread_sleep(1);
	}
	errno = 0;
	File.close();

	// Only a complete file, on the disk, replaces the old one.
	if(File.fail())
	{
		*pError = errno ? strerror(errno) : "writing failed";
		fs_remove(aTempPath);
		return false;
	}
	if(!ReplaceFileDurably(aTempPath, m_aPath))
	{
		*pError = strerror(errno);
		return false;
	}
	return true;
}

// Whole minutes and the seconds left, as every time line shows them.
static void SplitTime(float Time, int *pMinutes, float *pSeconds)
{
	*pMinutes = (int)Time / 60;
	*pSeconds = Time - *pMinutes * 60;
}

void CFileScore::ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut)
{
	(void)ClientID;
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "top5", "----------- Top 5 -----------");

	// The start rank comes from the player: below 1 counts as 1, and the ranks are counted in
	// 64 bits so that a huge one cannot wrap into the list.
	const int64_t Start = Debut < 1 ? 1 : Debut;
	for(int64_t i = 0; i < TOP5_COUNT && Start + i <= m_Top.size(); i++)
	{
		const int Rank = (int)(Start + i);
		const CPlayerScore &Score = m_Top[Rank - 1];
		int Minutes;
		float Seconds;
		SplitTime(Score.m_Score, &Minutes, &Seconds);
		char aBuf[SHOW_TEXT_SIZE];
		str_format(aBuf, sizeof(aBuf), "%d. %s Time: %d minute(s) %5.2f second(s)", Rank, Score.m_aName, Minutes, Seconds);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "top5", aBuf);
	}
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "top5", "------------------------------");
}

void CFileScore::ShowRank(int ClientID, const char *pName, bool Search)
{
	int Position = 0;
	const char *pShownName = Search ? pName : Server()->ClientName(ClientID);
	const CPlayerScore *pScore = SearchName(pShownName, &Position, Search);

	char aBuf[SHOW_TEXT_SIZE];
	if(pScore)
	{
		int Minutes;
		float Seconds;
		SplitTime(pScore->m_Score, &Minutes, &Seconds);
		if(g_Config.m_SvHideScore)
			str_format(aBuf, sizeof(aBuf), "Your time: %d minute(s) %5.2f second(s)", Minutes, Seconds);
		else
			str_format(aBuf, sizeof(aBuf), "%d. %s Time: %d minute(s) %5.2f second(s)", Position, pScore->m_aName, Minutes, Seconds);
		if(Search)
			GameServer()->SendChatTarget(ClientID, aBuf);
		else
			GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, aBuf, ClientID);
	}
	else if(Position == -1)
		GameServer()->SendChatTarget(ClientID, "Several players were found.");
	else
	{
		str_format(aBuf, sizeof(aBuf), "%s is not ranked", pShownName);
		GameServer()->SendChatTarget(ClientID, aBuf);
	}
}
