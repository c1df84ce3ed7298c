/* The text-file score store: every record of the map in memory, rewritten whole to the map's
 * record file by a background thread after each change. */
#ifndef GAME_SERVER_SCORE_FILE_SCORE_H
#define GAME_SERVER_SCORE_FILE_SCORE_H

#include <base/tl/sorted_array.h>
#include <game/server/score.h>

#include <atomic>
#include <string>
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
	int NumRecords() const { return m_Top.size(); }
	const CPlayerScore &Record(int Index) const { return m_Top[Index]; }

	// Puts the record at Index, whose time changed, back into the order of the list as a stable
	// sort of the whole list would: in front of those it now beats, behind those with an equal
	// time that stood before it, in front of those with an equal time that stood behind it.
	static void MoveIntoPlace(sorted_array<CPlayerScore> &List, int Index);

private:
	CGameContext *m_pGameServer;
	IServer *m_pServer;

	sorted_array<CPlayerScore> m_Top;
	char m_aPath[512];

	// Every change of the list counts up the version (under gs_ScoreLock). A rewrite copies
	// the list with its version under the lock and writes the copy without it, so the game
	// never waits for the disk; only the rewrite of the newest version writes.
	int m_Version;
	int m_WrittenVersion; // the newest version in the file (rewrites only)

	// Finishes that are not in the file yet, so that a failed rewrite can say whose finish it
	// holds back (under gs_ScoreLock).
	struct CUnwritten
	{
		char m_aName[16];
		float m_Time;
		int m_Version;
		bool m_Reported; // a failed rewrite logged it already
	};
	std::vector<CUnwritten> m_vUnwritten;

	// One rewrite of the record file: what its thread needs, copied on the main thread when
	// the save is asked for, and whether the thread is done. The store joins every such thread
	// before it goes away, so no write outlives it.
	struct CSaveJob
	{
		CFileScore *m_pStore;
		bool m_CheckpointSave; // sv_checkpoint_save when the save was asked for
		int m_Version;
		void *m_pThread;
		std::atomic<bool> m_Done;
	};
	std::vector<CSaveJob *> m_vpSaveJobs; // main thread only

	CGameContext *GameServer() { return m_pGameServer; }
	IServer *Server() { return m_pServer; }

	void Init();
	void Save();
	void ReapSaveJobs(bool Wait);
	// Writes the list of that version if no newer one is in the file; false when it could not.
	bool RewriteFile(int Version, bool CheckpointSave, bool Force);
	bool WriteRecords(const std::vector<CPlayerScore> &vRecords, bool CheckpointSave, std::string *pError);
	static void SaveScoreThread(void *pUser);
};

#endif
