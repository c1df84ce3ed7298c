/* What the game sees of the score store. */
#ifndef GAME_SERVER_SCORE_H
#define GAME_SERVER_SCORE_H

#include <base/system.h>
#include <engine/console.h>
#include <engine/shared/protocol.h>

class CCharacter;

enum
{
	NUM_CHECKPOINTS = 25,
	SCORE_MAX_CLIENTS = NET_MAX_CLIENTS,
};

// The longest race time a store takes from its file or its database: 115 days, far beyond any
// race, and short enough that every conversion of a time (hundredths in an int, whole minutes)
// stays in range. A time outside (0, SCORE_MAX_TIME], NaN included, is damage.
constexpr float SCORE_MAX_TIME = 10000000.0f;
inline bool IsValidScoreTime(float Time) { return Time > 0 && Time <= SCORE_MAX_TIME; }
// A checkpoint time that is damaged counts as none (0).
inline float ValidCheckpointTime(float Time) { return Time >= 0 && Time <= SCORE_MAX_TIME ? Time : 0; }

// Copies a player name into a field of a store: cut on a character boundary, and without an
// incomplete character at its end (one that was cut before it got here), so that a database
// keeps the name exactly and the same name always finds the same records.
inline void ScoreCopyName(char *pDst, const char *pSrc, int DstSize)
{
	str_utf8_copy(pDst, pSrc, DstSize);
	int Length = str_length(pDst);
	int Lead = Length;
	while(Lead > 0 && Length - Lead < 4 && ((unsigned char)pDst[Lead - 1] & 0xC0) == 0x80)
		Lead--;
	if(Lead == 0)
		return;
	const unsigned char c = (unsigned char)pDst[Lead - 1];
	const int Need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 :
		c >= 0xC0                              ? 2 :
												 1;
	if(Need > 1 && Length - (Lead - 1) < Need)
		pDst[Lead - 1] = 0;
}

class CClientScoreData
{
public:
	CClientScoreData() { Reset(); }
	void Reset()
	{
		m_BestTime = 0;
		m_CurrentTime = 0;
		for(float &Cp : m_aBestCpTime)
			Cp = 0;
	}

	float m_BestTime;
	float m_CurrentTime;
	float m_aBestCpTime[NUM_CHECKPOINTS];
};

class IScore
{
	CClientScoreData m_aPlayerData[SCORE_MAX_CLIENTS];

public:
	virtual ~IScore() {}

	CClientScoreData *PlayerData(int ClientID)
	{
		dbg_assert(ClientID >= 0 && ClientID < SCORE_MAX_CLIENTS, "client_id is not valid");
		return &m_aPlayerData[ClientID];
	}

	virtual void LoadScore(int ClientID) = 0;
	virtual void SaveScore(int ClientID, float Time, CCharacter *pChar) = 0;

	virtual void ShowTop5(IConsole::IResult *pResult, int ClientID, int Debut = 1) = 0;
	virtual void ShowRank(int ClientID, const char *pName, bool Search = false) = 0;

	// Called by the game once per tick on the main thread: a store whose answers come from a
	// thread of its own hands them to the game here. The file store answers at once.
	virtual void Tick() {}
};

#endif
