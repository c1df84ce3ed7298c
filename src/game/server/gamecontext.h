/* The game server: what the server engine drives through IGameServer. It owns the game state
 * of the loaded map: layers, collision, tuning, events, the world, the players, the race
 * controller, the score store, the vote and the vote options, and the chat mutes. */
#ifndef GAME_SERVER_GAMECONTEXT_H
#define GAME_SERVER_GAMECONTEXT_H

#include <base/system.h>
#include <engine/console.h>
#include <engine/server.h>
#include <engine/shared/memheap.h>
#include <game/collision.h>
#include <game/layers.h>
#include <game/protocol.h>
#include <game/tuning.h>

#include "eventhandler.h"
#include "gameworld.h"

class CCharacter;
class CGameTeams;
class CPlayer;
class IGameController;
class IScore;

// The mod's version, as the welcome and information lines name it.
inline constexpr const char *VORTRUN_MOD_VERSION = "1.0";

class CGameContext : public IGameServer
{
public:
	enum
	{
		// SendChat targets besides a race team number
		CHAT_ALL = -2,
		CHAT_SPEC = -1,
		// SendChat chatter ids besides a client id
		CHATTER_SERVER = -1,
		CHATTER_ME = -2, // a "/me" line, sent as the server

		MAX_CHAT_LENGTH = 370, // longer Cl_Say lines are refused

		MAX_MUTES = 32,

		MAX_VOTE_OPTIONS = 128,
		VOTE_DESC_LENGTH = 64,
		VOTE_CMD_LENGTH = 512,
		VOTE_REASON_LENGTH = 16,
		VOTE_TIME = 25, // seconds a vote runs
		VOTE_ATTEMPT_DELAY = 3, // seconds between two vote calls of a player (spam protection)
		VOTE_CALL_DELAY = 60, // seconds between two votes called by the same player
		VOTE_KICK_QUIET_DELAY = 5, // seconds after a kick vote in which the next is ignored
		VOTE_ADDR_LENGTH = 48, // a client's address as text
		FORCE_VOTE_TEXT_LENGTH = 128,

		// Seconds that a command argument may turn into ticks (emote, restart): keeps the
		// tick arithmetic far from overflowing.
		MAX_COMMAND_SECONDS = 60 * 60 * 24,

		// m_VoteEnforce
		VOTE_ENFORCE_UNKNOWN = 0,
		VOTE_ENFORCE_NO,
		VOTE_ENFORCE_YES,
		VOTE_ENFORCE_NO_ADMIN,
		VOTE_ENFORCE_YES_ADMIN,

		// What of a client's input is kept: the player flags' bits, and the change counters
		// (fire, next and previous weapon) taken modulo 64.
		INPUT_FLAGS_MASK = 0xff,
		INPUT_COUNTER_MASK = 63,
	};

	// One vote option, carved from m_pVoteOptionHeap with room for its command behind it.
	struct CVoteOptionServer
	{
		CVoteOptionServer *m_pNext;
		CVoteOptionServer *m_pPrev;
		char m_aDescription[VOTE_DESC_LENGTH];
		// The level of whoever added it: a passed vote runs the command at no higher level,
		// so an administrator cannot reach configuration-only commands through an option.
		int m_Level;
		char m_aCommand[1];
	};

	// The user data of SendChatResponse: whose command the replies answer.
	struct CChatResponseTarget
	{
		CGameContext *m_pGameServer;
		int m_ClientID;
	};

	struct CMute
	{
		NETADDR m_Addr;
		// On the server's clock (CClock): unlike the tick counter it does not start again at
		// every map load, so a mute keeps its time left across map changes.
		int64_t m_Expire;
		int SecondsLeft(int64_t Now) const { return (int)((m_Expire - Now) / time_freq()); }
	};

private:
	IServer *m_pServer;
	IConsole *m_pConsole;
	CLayers m_Layers;
	CCollision m_Collision;
	CNetObjHandler m_NetObjHandler;
	CTuningParams m_Tuning;

	// Set only while Clear tears the object down, so that the destructor keeps the option heap.
	bool m_Resetting;

	void Construct(int Resetting);

	// Per-map set-up steps of OnInit and per-tick steps of OnTick.
	void ExecuteMapConfig(const char *pFormat);
	void MakeScoreStore();
	void ApplyRuleTile(int Tile, const char *pLayerName);
	void ScanMap();
	void UpdateMutes();
	void UpdateSwitchTimers();

	// One handler per client game message (gamecontext_messages.cpp).
	void OnSay(const CNetMsg_Cl_Say *pMsg, int ClientID);
	void OnSetTeam(const CNetMsg_Cl_SetTeam *pMsg, int ClientID);
	void OnSetSpectatorMode(const CNetMsg_Cl_SetSpectatorMode *pMsg, int ClientID);
	void OnStartInfo(const CNetMsg_Cl_StartInfo *pMsg, int ClientID);
	void OnChangeInfo(const CNetMsg_Cl_ChangeInfo *pMsg, int ClientID);
	void OnKill(int ClientID);
	void OnEmoticon(const CNetMsg_Cl_Emoticon *pMsg, int ClientID);
	void OnIsVortrun(int ClientID);
	void ApplyClientInfo(CPlayer *pPlayer, int ClientID, const char *pClan, int Country, const char *pSkin, int UseCustomColor, int ColorBody, int ColorFeet);

public:
	// A per-player rate limit: true (refused) while the last stamp plus the delay lies ahead;
	// otherwise the stamp becomes now when Stamp is set. A test only applied with
	// sv_spamprotection passes, but still stamps, while that setting is 0.
	bool RateLimited(int *pLastTick, int DelaySeconds, bool OnlyWithSpamProtection, bool Stamp);

private:
public:
	IServer *Server() const { return m_pServer; }
	IConsole *Console() { return m_pConsole; }
	CCollision *Collision() { return &m_Collision; }
	CLayers *Layers() { return &m_Layers; }
	CTuningParams *Tuning() { return &m_Tuning; }
	CNetObjHandler *NetObjHandler() { return &m_NetObjHandler; }

	CGameContext();
	explicit CGameContext(int Resetting);
	~CGameContext() override;

	// Map change: everything but the vote options, the tuning, the score store and the mutes
	// is rebuilt.
	void Clear();

	CEventHandler m_Events;
	CPlayer *m_apPlayers[MAX_CLIENTS];

	IGameController *m_pController;
	CGameWorld m_World;

	// The race teams of the controller; null before the first OnInit.
	CGameTeams *Teams();

	// A living character of a client with a player, else null (any id).
	CCharacter *GetPlayerChar(int ClientID);

	// The running vote
	int m_VoteCreator;
	int64_t m_VoteCloseTime; // platform clock; 0 none, -1 abort at the next tick
	bool m_VoteUpdate;
	int m_VotePos;
	char m_aVoteDescription[VOTE_DESC_LENGTH];
	char m_aVoteCommand[VOTE_CMD_LENGTH];
	char m_aVoteReason[VOTE_REASON_LENGTH];
	int m_NumVoteOptions;
	int m_VoteEnforce;
	CHeap *m_pVoteOptionHeap;
	CVoteOptionServer *m_pVoteOptionFirst;
	CVoteOptionServer *m_pVoteOptionLast;
	bool m_VoteWillPass;
	// The level a passed vote runs its command at: the configuration level for options, kicks
	// and moves, the caller's own level for a vote on typed text.
	int m_VoteLevel;
	bool m_VoteFreeText;

	IScore *m_pScore;
	IScore *Score() { return m_pScore; }
	// The server's storage, where a score store keeps what must outlive the process (null
	// when none is registered).
	class IStorage *Storage();

	// Kept across map changes (Clear), with their expiry.
	CMute m_aMutes[MAX_MUTES];
	int m_NumMutes;

	bool m_VoteKick; // the running vote was called against a player

	// Votes (gamecontext_votes.cpp)
	void StartVote(const char *pDesc, const char *pCommand, const char *pReason);
	void EndVote();
	void SendVoteSet(int ClientID);
	void SendVoteStatus(int ClientID, int Total, int Yes, int No);
	// A vote about the client (a kick or a move to the spectators) ends at the next tick.
	void AbortVoteKickOnDisconnect(int ClientID);
	void OnCallVote(CNetMsg_Cl_CallVote *pMsg, int ClientID);
	// A vote being called: what its call fills in for the vote to start with.
	struct CVoteCall
	{
		const char *m_pReason = "";
		const char *m_pName = ""; // the caller's
		int64_t m_Clock = 0; // CClock::Now() at the call
		char m_aChatText[VOTE_CMD_LENGTH] = "";
		char m_aDesc[VOTE_DESC_LENGTH] = "";
		char m_aCmd[VOTE_CMD_LENGTH] = "";
		int m_Level = IConsole::ACCESS_LEVEL_CONFIG; // the highest level the command may run at
		bool m_FreeText = false;
	};
	// The checks every call passes (attempt rate, spectators, a running vote, the wait after a
	// call); false, with the caller told why where it is told, when the call is refused.
	bool MayCallVote(CPlayer *pPlayer, int ClientID);
	// One kind of vote each: true with pCall filled, or false with the caller told why.
	bool CallOptionVote(CPlayer *pPlayer, int ClientID, const char *pValue, CVoteCall *pCall);
	bool CallKickVote(CPlayer *pPlayer, int ClientID, const char *pValue, CVoteCall *pCall);
	bool CallSpectateVote(int ClientID, const char *pValue, CVoteCall *pCall);
	void OnVote(CNetMsg_Cl_Vote *pMsg, int ClientID);
	void UpdateVote(); // the vote step of OnTick
	void SendVoteOptions(int ClientID); // the option list to a new client
	CVoteOptionServer *FindVoteOption(const char *pDescription); // any case; null for none
	// Appends an option carved from pHeap to the option list; null when the heap is full.
	CVoteOptionServer *AllocVoteOption(CHeap *pHeap, const char *pDescription, const char *pCommand, int Level);
	// True when the client has a player (in the game or not yet); pAddr gets its connection's
	// address text (port 0).
	bool VoteTargetAddress(int ClientID, char *pAddr, int Size);
	// The command of a kick vote against the client: the ban form with its connection's
	// address, or the kick form with its id. False (and an empty command) for a free slot.
	bool KickVoteCommand(int ClientID, bool Ban, char *pCmd, int Size);
	int VoteRunLevel(int Level); // Level, lowered to the creator's for a vote on typed text
	int CallerLevel(int ClientID); // a command caller's level: 3 for the server itself
	// Runs the vote's command; false when it was not run (typed text whose caller has no level
	// any more).
	bool RunVoteCommand(int Level);

	// Events (gamecontext.cpp); Mask: the clients that may see it, one bit per id, -1 all.
	void CreateDamageInd(vec2 Pos, float Angle, int Amount, int Mask = -1);
	void CreateExplosion(vec2 Pos, int Owner, int Weapon, bool NoDamage, int ActivatedTeam, int Mask);
	void CreateHammerHit(vec2 Pos, int Mask = -1);
	void CreatePlayerSpawn(vec2 Pos, int Mask = -1);
	void CreateDeath(vec2 Pos, int ClientID, int Mask = -1);
	void CreateSound(vec2 Pos, int Sound, int Mask = -1);
	void CreateSoundGlobal(int Sound, int Target = -1);

	// Chat and broadcasts (gamecontext_chat.cpp)
	void SendChatTarget(int To, const char *pText);
	void SendChat(int ChatterClientID, int Team, const char *pText, int SpamProtectionClientID = -1);
	void SendBroadcast(const char *pText, int ClientID);
	// The refusal of a move into the game while every player slot is taken (gamecontext_messages.cpp).
	void SendPlayerSlotsFull(int ClientID);
	int ProcessSpamProtection(int ClientID);
	void Mute(IConsole::IResult *pResult, const NETADDR *pAddr, int Secs, const char *pDisplayName);
	static void SendChatResponse(const char *pLine, void *pUser);
	static void SendChatResponseAll(const char *pLine, void *pUser);
	static void ConchainSpecialMotdupdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData);

	// Small senders (gamecontext.cpp)
	void SendEmoticon(int ClientID, int Emoticon);
	void SendWeaponPickup(int ClientID, int Weapon);
	void SendTuningParams(int ClientID);
	void SendRecord(int ClientID);
	void CheckPureTuning();

	// Testing commands' helpers (vortruncommands.cpp)
	// Both act on ClientID's living character; the first int is not used.
	void MoveCharacter(int Unused, int ClientID, int X, int Y, bool Raw = false);
	void ModifyWeapons(IConsole::IResult *pResult, int Unused, int ClientID, int Weapon, bool Remove);

	// IGameServer
	void OnInit() override;
	void OnConsoleInit() override;
	void OnShutdown() override;

	void OnTick() override;
	void OnPreSnap() override;
	void OnSnap(int ClientID) override;
	void OnPostSnap() override;

	void OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) override; // gamecontext_messages.cpp

	void OnClientConnected(int ClientID) override;
	void OnClientEnter(int ClientID) override;
	void OnClientDrop(int ClientID, const char *pReason) override;
	void OnClientDirectInput(int ClientID, void *pInput) override;
	void OnClientPredictedInput(int ClientID, void *pInput) override;

	bool IsClientReady(int ClientID) override;
	bool IsClientPlayer(int ClientID) override;

	const char *GameType() override;
	const char *Version() override;
	const char *NetVersion() override;

	void OnSetAuthed(int ClientID, int Level) override; // gamecontext_votes.cpp
	bool PlayerCollision() override;
	bool PlayerHooking() override;

	// Command callbacks. Tuning, server control and votes (gamecontext_commands.cpp)
	static void ConTuneParam(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConTuneReset(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConTuneDump(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConChangeMap(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRestart(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConBroadcast(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSay(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSetTeam(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSetTeamAll(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConAddVote(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRemoveVote(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConForceVote(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConClearVotes(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConVote(IConsole::IResult *pResult, void *pUserData, int ClientID);

	// Levels, players, testing and chat commands (vortruncommands.cpp)
	static void ConKillPlayer(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConLogOut(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSetlvl1(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSetlvl2(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConTeleport(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConAddWeapon(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRemoveWeapon(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConShotgun(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConGrenade(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRifle(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConWeapons(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnShotgun(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnGrenade(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnRifle(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnWeapons(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConNinja(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSuper(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnSuper(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConGoLeft(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConGoRight(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConGoUp(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConGoDown(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMove(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMoveRaw(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConCredits(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConEyeEmote(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConToggleBroadcast(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConToggleEyeEmote(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConSettings(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConHelp(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConInfo(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMe(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConTogglePause(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRank(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConRules(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConJoinTeam(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConTop5(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConShowOthers(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConKill(IConsole::IResult *pResult, void *pUserData, int ClientID);

	// Mutes (gamecontext_chat.cpp)
	static void ConMute(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMuteID(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMuteIP(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConUnmute(IConsole::IResult *pResult, void *pUserData, int ClientID);
	static void ConMutes(IConsole::IResult *pResult, void *pUserData, int ClientID);

	// Registration of the commands above, in table order (vortruncommands.cpp).
	void RegisterCommands();
};

// The build with the SQL score store installs these before the game context is created; the
// build without it leaves them empty, so it never makes an SQL store and has no "times".
struct CSqlScoreHooks
{
	// Makes the SQL store for the map being loaded (its set-up runs in the call).
	IScore *(*m_pfnCreate)(CGameContext *pGameServer);
	// True when the store is the SQL store.
	bool (*m_pfnIsSqlScore)(IScore *pScore);
	// Registers the "times" command, last of all the game's commands.
	void (*m_pfnRegisterCommands)(CGameContext *pGameServer, IConsole *pConsole);
};
extern CSqlScoreHooks g_SqlScoreHooks;

#endif
