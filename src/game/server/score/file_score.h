/* The text-file score store: every record of the map in memory, rewritten whole to the map's
 * record file by a background thread after each change. */
#ifndef GAME_SERVER_SCORE_FILE_SCORE_H
#define GAME_SERVER_SCORE_FILE_SCORE_H

#include <base/tl/sorted_array.h>
#include <game/server/score.h>

#include <atomic>
#include <vector>

class CGameContext;
class IServer;

class CFileScore : public IScore
{
public:
	class CPlayerScore
	{
	public:
		char m_aName[16];
		float m_Score;
		float m_aCpTime[NUM_CHECKPOINTS];

		CPlayerScore() {}
		CPlayerScore(const char *pName, float Score, const float *apCpTime);

		bool operator<(const CPlayerScore &Other) const { return m_Score < Other.m_Score; }
	};

	CFileScore(CGameContext *pGameServer);
	~CFileScore() override;

	void LoadScore(int ClientID) override;
	void SaveScore(int ClientID, float Time, CCharacter *pChar) override;
	void ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut = 1) override;
	void ShowRank(int ClientID, const char *pName, bool Search = false) override;

	// The record of that name (Algorithms of SearchName), or null; pPosition gets its rank,
	// -1 when several partial matches were found.
	CPlayerScore *SearchName(const char *pName, int *pPosition, bool Partial);
	void UpdatePlayer(int ClientID, float Score, const float *apCpTime);

	const char *SaveFile() const { return m_aPath; }

private:
	CGameContext *m_pGameServer;
	IServer *m_pServer;

	sorted_array<CPlayerScore> m_Top;
	char m_aPath[512];

	// One rewrite of the record file: what its thread needs, copied on the main thread when
	// the save is asked for, and whether the thread is done. The store joins every such thread
	// before it goes away, so no write outlives it.
	struct CSaveJob
	{
		CFileScore *m_pStore;
		bool m_CheckpointSave; // sv_checkpoint_save when the save was asked for
		void *m_pThread;
		std::atomic<bool> m_Done;
	};
	std::vector<CSaveJob *> m_vpSaveJobs; // main thread only

	CGameContext *GameServer() { return m_pGameServer; }
	IServer *Server() { return m_pServer; }

	void Init();
	void Save();
	void ReapSaveJobs(bool Wait);
	void WriteRecords(bool CheckpointSave); // under gs_ScoreLock
	static void SaveScoreThread(void *pUser);
};

#endif
