#include "file_score.h"

#include <engine/server.h>
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>

/* The record file, plain text, one record after the other in rank order:
 *
 *   <name>\n
 *   <time in seconds>\n
 *   <25 checkpoint times, each followed by a space>\n     only with sv_checkpoint_save
 *
 * Numbers as a default output stream writes them (%g: 6 significant digits). The file is
 * rewritten whole into "<file>.tmp" and renamed over the record file, so a rewrite that is cut
 * short leaves the previous file as it was. */

// Serialises every file store's list changes, its reads and its rewrites; made by the first
// store and kept for the life of the process.
static LOCK gs_ScoreLock = nullptr;

enum
{
	TOP5_COUNT = 5,
	SAVE_PAUSE_EVERY = 50, // a save thread rests 1 ms after this many records
	SHOW_TEXT_SIZE = 512,
};

static const char gs_aTempSuffix[] = ".tmp";

CFileScore::CPlayerScore::CPlayerScore(const char *pName, float Score, const float *apCpTime)
{
	str_copy(m_aName, pName, sizeof(m_aName));
	m_Score = Score;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
		m_aCpTime[i] = apCpTime ? apCpTime[i] : 0;
}

CFileScore::CFileScore(CGameContext *pGameServer)
{
	m_pGameServer = pGameServer;
	m_pServer = pGameServer->Server();
	if(!gs_ScoreLock)
		gs_ScoreLock = lock_create();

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

	lock_wait(gs_ScoreLock);
	m_Top.clear();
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
	lock_wait(gs_ScoreLock);

	MakeRecordFolders(m_aPath);

	// Read with the setting as it is now: a file written under the other setting is misread.
	const bool CheckpointSave = g_Config.m_SvCheckpointSave != 0;
	std::ifstream File(m_aPath);
	while(File.is_open() && !File.eof() && !File.fail())
	{
		std::string Name;
		std::getline(File, Name);
		if(File.eof())
			break; // a last name without its line feed
		if(Name.empty())
			continue;

		std::string TimeText;
		std::getline(File, TimeText);

		float aCpTime[NUM_CHECKPOINTS] = {0};
		if(CheckpointSave)
		{
			std::string CpLine;
			std::getline(File, CpLine);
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
				aCpTime[Num++] = (float)strtod(CpLine.substr(Pos, End - Pos).c_str(), nullptr);
				Pos = End;
			}
		}

		m_Top.add(CPlayerScore(Name.c_str(), (float)strtod(TimeText.c_str(), nullptr), aCpTime));
	}
	File.close();

	lock_release(gs_ScoreLock);

	if(m_Top.size() && GameServer()->m_pController)
		GameServer()->m_pController->m_CurrentRecord = m_Top[0].m_Score;
}

CFileScore::CPlayerScore *CFileScore::SearchName(const char *pName, int *pPosition, bool Partial)
{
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
		str_copy(pPlayer->m_aName, pName, sizeof(pPlayer->m_aName));
		sort_bubble(m_Top.all());
	}
	else
		m_Top.add(CPlayerScore(pName, Score, apCpTime));
	lock_release(gs_ScoreLock);

	Save();
}

void CFileScore::LoadScore(int ClientID)
{
	CPlayerScore *pPlayer = SearchName(Server()->ClientName(ClientID), nullptr, false);
	if(!pPlayer)
		return;

	// Wait for a rewrite in progress.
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
	pJob->m_Done = false;
	pJob->m_pThread = thread_create(SaveScoreThread, pJob);
	if(!pJob->m_pThread)
	{
		// No thread to spare: write now rather than lose the change.
		lock_wait(gs_ScoreLock);
		WriteRecords(pJob->m_CheckpointSave);
		lock_release(gs_ScoreLock);
		delete pJob;
		return;
	}
	m_vpSaveJobs.push_back(pJob);
}

void CFileScore::SaveScoreThread(void *pUser)
{
	CSaveJob *pJob = static_cast<CSaveJob *>(pUser);
	lock_wait(gs_ScoreLock);
	pJob->m_pStore->WriteRecords(pJob->m_CheckpointSave);
	lock_release(gs_ScoreLock);
	pJob->m_Done = true;
}

void CFileScore::WriteRecords(bool CheckpointSave)
{
	char aTempPath[sizeof(m_aPath) + sizeof(gs_aTempSuffix)];
	str_format(aTempPath, sizeof(aTempPath), "%s%s", m_aPath, gs_aTempSuffix);

	std::ofstream File(aTempPath, std::ios::out | std::ios::trunc);
	if(!File.is_open())
		return;
	for(int i = 0; i < m_Top.size(); i++)
	{
		const CPlayerScore &Score = m_Top[i];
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
	File.close();

	// Only a complete file replaces the old one.
	if(File.fail() || fs_rename(aTempPath, m_aPath) != 0)
		fs_remove(aTempPath);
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
