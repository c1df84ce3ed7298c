#include "file_score.h"

#include <game/server/gamecontext.h>

// Stub: replaced by the text-file score store.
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
	m_aPath[0] = 0;
}
CFileScore::~CFileScore() {}
void CFileScore::LoadScore(int) {}
void CFileScore::SaveScore(int, float, CCharacter *) {}
void CFileScore::ShowTop5(IConsole::IResult *, int, int) {}
void CFileScore::ShowRank(int, const char *, bool) {}
CFileScore::CPlayerScore *CFileScore::SearchName(const char *, int *, bool) { return nullptr; }
void CFileScore::UpdatePlayer(int, float, const float *) {}
void CFileScore::Init() {}
void CFileScore::Save() {}
void CFileScore::SaveScoreThread(void *) {}
