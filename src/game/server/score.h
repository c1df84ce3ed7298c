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
