/* The game rules that are not the character's own: spawns, map entities, round bookkeeping
 * sent as the game info, the inactivity kick, team choices and the map's record time. */
#ifndef GAME_SERVER_GAMECONTROLLER_H
#define GAME_SERVER_GAMECONTROLLER_H

#include <base/vmath.h>

class CCharacter;
class CGameContext;
class CPlayer;
class IServer;

class IGameController
{
public:
	enum
	{
		MAX_SPAWN_POINTS = 64,
		NUM_SPAWN_LISTS = 3,

		// The layer argument of OnEntity (the layer numbering of CCollision::Entity).
		LAYER_ENTITY_GAME = 0,
		LAYER_ENTITY_FRONT = 1,
		LAYER_ENTITY_SWITCH = 4,
	};

protected:
	CGameContext *m_pGameServer;
	IServer *m_pServer;

	CGameContext *GameServer() const { return m_pGameServer; }
	IServer *Server() const { return m_pServer; }

	vec2 m_aaSpawnPoints[NUM_SPAWN_LISTS][MAX_SPAWN_POINTS];
	int m_aNumSpawnPoints[NUM_SPAWN_LISTS];

	struct CSpawnEval
	{
		CSpawnEval()
		{
			m_Got = false;
			m_Pos = vec2(100, 100);
			m_Score = 0;
		}

		vec2 m_Pos;
		bool m_Got;
		float m_Score;
	};

	float EvaluateSpawnPos(CSpawnEval *pEval, vec2 Pos);
	void EvaluateSpawnType(CSpawnEval *pEval, int Type);

	void ResetGame();
	// Moves or kicks the players that did nothing for sv_inactivekick_time minutes.
	void InactivityTick();

	int m_RoundStartTick;
	int m_GameOverTick; // -1 none
	int m_SuddenDeath;
	int m_Warmup; // ticks left
	int m_RoundCount;
	int m_GameFlags;

public:
	const char *m_pGameType;

	// The map's record time in seconds, 0 none: set by the score store when it loads and by
	// a finish that beats it.
	float m_CurrentRecord;

	IGameController(CGameContext *pGameServer);
	virtual ~IGameController();

	virtual bool CanBeMovedOnBalance(int ClientID);
	virtual void Tick();
	virtual void Snap(int SnappingClient);
	// True only when it created a pickup.
	virtual bool OnEntity(int Index, vec2 Pos, int Layer, int Flags, int Number = 0);
	virtual void OnCharacterSpawn(CCharacter *pChr);
	virtual int OnCharacterDeath(CCharacter *pVictim, CPlayer *pKiller, int Weapon);
	virtual bool CanSpawn(int Team, vec2 *pOutPos);
	virtual const char *GetTeamName(int Team);
	virtual int GetAutoTeam(int NotThisID);
	virtual bool CanJoinTeam(int Team, int NotThisID);
	virtual void PostReset();

	int ClampTeam(int Team);
	bool IsForceBalanced();
	void DoWarmup(int Seconds);
	void StartRound();
	void EndRound();
	void ChangeMap(const char *pToMap);

	int Warmup() const { return m_Warmup; }
	int RoundStartTick() const { return m_RoundStartTick; }
};

#endif
