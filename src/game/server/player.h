/* The game's record of one connected client. */
#ifndef GAME_SERVER_PLAYER_H
#define GAME_SERVER_PLAYER_H

#include <base/system.h>
#include <base/vmath.h>
#include <game/gamecore.h>

class CCharacter;
class CGameContext;
class IServer;

class CPlayer
{
public:
	// A fixed pool of one player per client id.
	void *operator new(size_t Size, int ClientID);
	void operator delete(void *pPtr);
	void operator delete(void *pPtr, int ClientID); // only used when a constructor throws

private:
	// The pool: one player record per client id and a used flag per slot.
	static unsigned char ms_PoolDataCPlayer[];
	static int ms_PoolUsedCPlayer[MAX_CLIENTS];

public:
	enum
	{
		TEAM_SPECTATORS = -1,
		TEAM_GAME = 0,
	};

	CPlayer(CGameContext *pGameServer, int ClientID, int Team);
	~CPlayer();

	void TryRespawn();
	void Respawn();
	// A move between playing and spectating. It ends a pause (flag and saved data) unless it is
	// the pause's own move (KeepPause: the pause command going to the spectators and back).
	void SetTeam(int Team, bool KeepPause = false);
	int GetTeam() const { return m_Team; }
	int GetCID() const { return m_ClientID; }

	void Tick();
	void PostTick();
	void Snap(int SnappingClient);

	void OnDirectInput(CNetObj_PlayerInput *pNewInput);
	void OnPredictedInput(CNetObj_PlayerInput *pNewInput);
	void OnDisconnect(const char *pReason);

	void KillCharacter(int Weapon);
	CCharacter *GetCharacter(); // only while it is alive

	// Pause support: the pause command saves, the resuming spawn restores.
	void SaveCharacter();
	void LoadCharacter();
	void ClearPause(); // not paused, nothing saved

	// Away-from-keyboard check; nothing calls it.
	void AfkTimer(int TargetX, int TargetY);

	IServer *Server() const;
	CGameContext *GameServer() const { return m_pGameServer; }

	// Where this player looks: the spectator view and the centre of its snapshot's visibility.
	vec2 m_ViewPos;

	int m_PlayerFlags; // of the latest input
	int m_aActLatency[MAX_CLIENTS]; // latency shown to this client for each player
	int m_SpectatorID; // -1 free view

	bool m_IsReady;
	// Its client's drop is running (OnDisconnect and the delete that follows); a drop of the same
	// client from inside it, through something OnDisconnect sends or prints, leaves it to that one.
	bool m_Leaving;

	// Votes
	int m_Vote; // 0 none, 1 yes, -1 no
	int m_VotePos; // vote order
	int m_LastVoteCall;
	int m_LastVoteTry;

	// Rate limits (server ticks, 0 never)
	int m_LastChat;
	int m_LastSetTeam;
	int m_LastSetSpectatorMode;
	int m_LastChangeInfo;
	int m_LastEmote;
	int m_LastKill;

	// Appearance
	char m_aSkinName[64];
	int m_UseCustomColor;
	int m_ColorBody;
	int m_ColorFeet;

	int m_RespawnTick; // earliest tick of TryRespawn
	int m_DieTick;
	int m_Score;
	int m_LastActionTick;
	bool m_StolenSkin; // unused

	struct CLatency
	{
		int m_Accum; // unused
		int m_AccumMin; // running minimum of the current second
		int m_AccumMax; // unused
		int m_Avg; // unused
		int m_Min; // minimum of the last complete second
		int m_Max; // unused
	} m_Latency;

	int m_ChatScore; // spam counter, lowered by one each tick

	int m_Authed; // the game's copy of the remote-console level, 0..2
	bool m_IsUsingVortrunClient; // the mod client said hello
	bool m_ShowOthers;
	int64_t m_LastSetTeamRace; // tick of the last race-team join (the team command)
	int64_t m_LastPauseTick;
	int64_t m_LastKickVote; // CClock::Now() of the last kick vote call

	// Pause data
	struct CPauseData
	{
		CCharacterCore m_Core;
		int m_StartTime;
		int m_RaceState;
		int m_FreezeTime;
		int m_Armor;
		int m_LastMove;
		vec2 m_PrevPos;
		int m_ActiveWeapon;
		int m_LastWeapon;
		bool m_aHasWeapon[6]; // 0..4 saved; the ninja flag stays false
		bool m_Super;
		bool m_DeepFreeze;
		bool m_EndlessHook;
		int m_SavedTick;
		int m_Team; // race team
	} m_PauseInfo;
	bool m_IsPaused; // spectating with pause data saved
	bool m_ResumeRequested; // the next spawn restores the pause data

	// Away-from-keyboard data (AfkTimer only), on the server's clock
	int64_t m_LastPlaytime;
	int m_LastTarget_x;
	int m_LastTarget_y;
	int m_Sent1stAfkWarning;
	int m_Sent2ndAfkWarning;
	char m_pAfkMsg[160];

private:
	CCharacter *m_pCharacter;
	CGameContext *m_pGameServer;

	int m_ClientID;
	int m_Team;

	bool m_Spawning;

	// The aim target of the last input that counted as activity.
	int m_LatestActivityTargetX;
	int m_LatestActivityTargetY;

	// The client info's texts as snapshot ints, with the texts they were made from: the player
	// is snapped for every client, and the texts rarely change.
	struct CSnapText
	{
		char m_aText[64] = {};
		bool m_Valid = false;
		int m_aInts[6];
	};
	CSnapText m_SnapName;
	CSnapText m_SnapClan;
	CSnapText m_SnapSkin;
	static void SnapText(CSnapText *pCache, int *pInts, int Num, const char *pText);
};

#endif
