/* The server engine: client slots, the main loop, map loading, system messages, snapshots,
 * the remote console and the server info. */
#ifndef ENGINE_SERVER_SERVER_H
#define ENGINE_SERVER_SERVER_H

#include <base/system.h>
#include <engine/clock.h>
#include <engine/console.h>
#include <engine/map.h>
#include <engine/masterserver.h>
#include <engine/server.h>
#include <engine/storage.h>
#include <engine/shared/demo.h>
#include <engine/shared/mapchecker.h>
#include <engine/shared/network.h>
#include <engine/shared/protocol.h>
#include <engine/shared/snapshot.h>

#include "register.h"
#include "snap_id_pool.h"
#include "tick_timing.h"

class CServer : public IServer
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
		TICK_SPEED = 50,
		MAX_INPUT_SIZE = 128,
		NUM_STORED_INPUTS = 200,
		MAX_INPUT_BYTES = 515,
		MAP_CHUNK_SIZE = 896,
		SNAP_PART_SIZE = 900,
		SNAP_KEEP_TICKS = 150,
		IDLE_TICK_BATCH = 5, // ticks an empty server sleeps through and then runs back to back
		// While every client is in the game, the loop handles the datagrams that came meanwhile
		// this many times a tick, at even times (the first at the tick), instead of waking for
		// each: a datagram waits at most a tick's share this long for its turn.
		DATAGRAM_TIMES_PER_TICK = 2,
		// A client has this long from its connect to send its version and password (the info
		// message); then its slot is given back. Its info is vital and resent every second, so
		// even over a lossy link it arrives within a few tries.
		INFO_TIMEOUT_SECONDS = 5,
		MAX_RCONLINE = 512,
		MAX_NAME_LENGTH = 16,
		MAX_CLAN_LENGTH = 12,
		MAX_MAPNAME_LENGTH = 64,
	};

	enum
	{
		AUTHED_NO = 0,
		AUTHED_MOD = 1,
		AUTHED_ADMIN = 2,
	};

	class CClient
	{
	public:
		enum
		{
			STATE_EMPTY = 0,
			STATE_AUTH = 1,
			STATE_CONNECTING = 2,
			STATE_READY = 3,
			STATE_INGAME = 4,

			SNAPRATE_INIT = 0,
			SNAPRATE_FULL = 1,
			SNAPRATE_RECOVER = 2,
		};

		class CInput
		{
		public:
			int m_aData[MAX_INPUT_SIZE];
		};

		int m_State;
		int m_Latency;
		int m_SnapRate;
		int m_LastAckedSnapshot;
		int m_LastInputTick;
		CSnapshotStorage m_Snapshots;
		CInput m_LatestInput;
		CInput m_aInputs[NUM_STORED_INPUTS];
		// the tick each stored input is for (-1: none), apart from the inputs so that the
		// search at every tick reads one small array
		int m_aInputTicks[NUM_STORED_INPUTS];
		int m_CurrentInput;
		char m_aName[MAX_NAME_LENGTH];
		char m_aClan[MAX_CLAN_LENGTH];
		int m_Country;
		int m_Score;
		int m_Authed;
		int m_AuthTries;
		NETADDR m_Addr;
		int64_t m_ConnectTime; // when the endpoint gave it the slot (CClock::Now())

		void Reset();
	};

	CServer();
	~CServer();

	// IServer
	const char *ClientName(int ClientID) override;
	const char *ClientClan(int ClientID) override;
	int ClientCountry(int ClientID) override;
	bool ClientIngame(int ClientID) override;
	int GetClientInfo(int ClientID, CClientInfo *pInfo) override;
	void GetClientAddr(int ClientID, char *pAddrStr, int Size) override;
	int *LatestInput(int ClientID, int *pSize) override;
	int SendMsg(CMsgPacker *pMsg, int Flags, int ClientID) override;
	void SetClientName(int ClientID, const char *pName) override;
	void SetClientClan(int ClientID, const char *pClan) override;
	void SetClientCountry(int ClientID, int Country) override;
	void SetClientScore(int ClientID, int Score) override;
	int SnapNewID() override;
	void SnapFreeID(int ID) override;
	void *SnapNewItem(int Type, int ID, int Size) override;
	void SnapSetStaticsize(int ItemType, int Size) override;
	int IsAuthed(int ClientID) override;
	void Kick(int ClientID, const char *pReason) override;
	void GetClientAddr(int ClientID, NETADDR *pAddr) override;
	void SetRconLevel(int ClientID, int Level) override;
	void SetClientAuthed(int ClientID, int Level) override;

	// Outside IServer, used by the game directly.
	void GetClientIP(int ClientID, char *pIPString, int Size);
	// The address of a used slot's connection; null for a free slot or an id outside 0..15.
	const NETADDR *ConnectionAddr(int ClientID) const;
	const char *GetAnnouncementLine(const char *pFileName);

	void Init();
	void InitRegister(CNetServer *pNetServer, IEngineMasterServer *pMasterServer, IConsole *pConsole);
	void RegisterCommands();
	// The main loop with what comes before and after it: BeginRun (kernel objects, map,
	// endpoint, game; false when the map or the endpoint failed), the passes, EndRun (drops,
	// game shutdown, map unload).
	int Run();
	bool BeginRun();
	// The first step of BeginRun: takes the game server, the map and the storage from the
	// kernel. A host that drives the game without the loop takes them so as well.
	void TakeKernelObjects();
	void EndRun();
	// Whether the main loop goes on: the run flag, which a stop signal clears as well.
	bool KeepRunning();
	// One tick: the tick moves on, each client in the game hands the game its input stamped for
	// the tick, the game ticks.
	void DoTick();
	// The map change of a pass: when sv_map names another map than the current one or a reload
	// was asked for, loads it and puts it into play (every client past the version check is sent
	// it, the tick starts again at 0, the game is rebuilt); true then. A map that does not load
	// leaves the old one in play and sv_map set back to it.
	bool ReloadMapIfAsked();

	int LoadMap(const char *pMapName);
	int64_t TickStartTime(int Tick);
	const char *GetMapName();
	// Updates the endpoint and, unless Receive is false (the last wait saw nothing), handles
	// every pending datagram.
	void PumpNetwork(bool Receive = true);
	// Handles every pending datagram (the receiving half of PumpNetwork).
	void HandleDatagrams();
	// How long the main loop may wait now, in time_get units (see DATAGRAM_TIMES_PER_TICK and
	// IDLE_TICK_BATCH), and whether a datagram ends that wait early.
	int64_t WaitTime();
	bool WakesForDatagrams() const;
	// No client is connecting, loading or ready: each is in the game or the slot is empty.
	bool AllClientsInGame() const;
	// How many due ticks an empty server may leave for one wake-up (1: wake for every tick);
	// tests that step an empty server tick by tick set 1.
	int m_IdleTickBatch = IDLE_TICK_BATCH;

	int SendMsgEx(CMsgPacker *pMsg, int Flags, int ClientID, bool System);
	void SendMap(int ClientID);
	void SendConnectionReady(int ClientID);
	void SendRconLine(int ClientID, const char *pLine);
	void ProcessClientPacket(CNetChunk *pPacket);
	int TrySetClientName(int ClientID, const char *pName);

	void DoSnapshot();

	void CheckPass(int ClientID, const char *pPw);
	void ExecuteRconLine(int ClientID, const char *pLine);
	void SendServerInfo(const NETADDR *pAddr, int Token);
	void UpdateServerInfo();
	// 0, or -1 when the endpoint has no room for the ban (reported on the console).
	int BanAdd(NETADDR Addr, int Seconds, const char *pReason);
	// 0, or -1 when the address (port ignored) is not banned.
	int BanRemove(NETADDR Addr);
	// Restores the race's standard tunings and weapon settings; nothing calls it.
	static void VortrunTunesReset(IConsole *pConsole);

	// The log lines that a client's messages cause pass a limit of the client's own, unless it
	// is logged in to the remote console. While the server thread handles a client's message the
	// client is the cause of every line written; a line the limit holds back reaches neither the
	// log nor the remote consoles.
	class CLogCauseScope
	{
		CServer *m_pPrevServer;
		int m_PrevClientID;

	public:
		CLogCauseScope(CServer *pServer, int ClientID);
		~CLogCauseScope();
		CLogCauseScope(const CLogCauseScope &) = delete;
		CLogCauseScope &operator=(const CLogCauseScope &) = delete;
	};
	static bool LogFilter(const char *pSys);
	// Whether the line just logged on this thread was held back by a client's limit.
	static bool LogLineHeld();
	const CRateLimiter &ClientLogLimiter() const { return m_ClientLogLimiter; }
	// Gives back the slots of clients that did not send their info in time.
	void DropClientsWithoutInfo();

	static int NewClientCallback(int ClientID, void *pUser);
	static int DelClientCallback(int ClientID, const char *pReason, void *pUser);
	static void SendRconLineAuthed(const char *pLine, void *pUser);
	static void SendRconResponse(const char *pLine, void *pUser);
	static bool CompareClients(int ClientLevel, int Victim, void *pUser);
	static bool ClientOnline(int ClientID, void *pUser);

	IGameServer *GameServer() { return m_pGameServer; }
	IConsole *Console() { return m_pConsole; }
	IStorage *Storage() { return m_pStorage; }
	CNetServer *NetServer() { return &m_NetServer; }
	CDemoRecorder *DemoRecorder() { return &m_DemoRecorder; }
	bool IsRunning() const { return m_RunServer != 0; }

	// Read by the game directly.
	CClient m_aClients[MAX_CLIENTS];
	int m_aPrevStates[MAX_CLIENTS];

private:
	IGameServer *m_pGameServer;
	IConsole *m_pConsole;
	IStorage *m_pStorage;

	CSnapshotDelta m_SnapshotDelta;
	CSnapshotBuilder m_SnapshotBuilder;
	CSnapIDPool m_IDPool;
	CNetServer m_NetServer;

	IEngineMap *m_pMap;

	int64_t m_GameStartTime;
	// How late each tick started and how many ran per second, for "tick_timing".
	CTickTiming m_TickTiming;
	int m_BindNetType = 0; // address family of the bind address, for the registration
	int m_RunServer;
	int m_MapReload;
	int m_RconClientID;

	char m_aCurrentMap[MAX_MAPNAME_LENGTH];
	unsigned m_CurrentMapCrc;
	unsigned char *m_pCurrentMapData;
	int m_CurrentMapSize;

	CDemoRecorder m_DemoRecorder;
	// Answers to server-info requests, which anyone may send.
	CRateLimiter m_InfoLimiter;
	// The log lines of each client's messages.
	CRateLimiter m_ClientLogLimiter;
	bool AllowClientLogLine(int ClientID);
	CRegister m_Register;
	CMapChecker m_MapChecker;

	unsigned m_AnnouncementIndex;
	char m_aAnnouncementLine[256];

	// Failed remote-console logins per address, so a reconnect does not start the count again.
	class CAuthFailure
	{
	public:
		NETADDR m_Addr;
		int m_Tries;
	};
	enum
	{
		MAX_AUTH_FAILURE_RECORDS = 64,
	};
	CAuthFailure m_aAuthFailures[MAX_AUTH_FAILURE_RECORDS];
	int m_NextAuthFailure;
	int *AuthFailureCount(const NETADDR *pAddr);

	// Fixed buffers of a snapshot pass, sized for the largest snapshot and its delta.
	alignas(int) char m_aSnapData[CSnapshot::MAX_SIZE];
	alignas(int) char m_aDeltaData[CSnapshot::MAX_DELTA_SIZE];
	alignas(int) char m_aCompData[CSnapshot::MAX_COMPRESSED_DELTA_SIZE];

	bool IsAdmitted(int ClientID) const;

	// One row of the system-message table: the message, the lowest and the highest client state
	// in which it is taken, and its handler (the unpacker stands behind the message id).
	struct CSystemMessage
	{
		int m_Msg;
		int m_MinState;
		int m_MaxState;
		void (CServer::*m_pfnHandler)(int ClientID, CUnpacker *pUnpacker);
	};
	static const CSystemMessage ms_aSystemMessages[];
	static const CSystemMessage *FindSystemMessage(int Msg);

	void OnInfo(int ClientID, CUnpacker *pUnpacker);
	void OnReady(int ClientID, CUnpacker *pUnpacker);
	void OnEnterGame(int ClientID, CUnpacker *pUnpacker);
	void OnRequestMapData(int ClientID, CUnpacker *pUnpacker);
	void OnRconAuth(int ClientID, CUnpacker *pUnpacker);
	void OnRconCmd(int ClientID, CUnpacker *pUnpacker);
	void OnInput(int ClientID, CUnpacker *pUnpacker);
	void OnPing(int ClientID, CUnpacker *pUnpacker);

	static void ConKick(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConBan(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConUnban(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConBans(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConStatus(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConShutdown(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConRecord(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConStopRecord(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConMapReload(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConAddBanmaster(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConBanmasters(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConClearBanmasters(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConLogin(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConCmdList(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConTickTiming(IConsole::IResult *pResult, void *pUser, int ClientID);
	static void ConchainSpecialInfoupdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData);
	static void ConchainMaxclientsperipUpdate(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData);
};

#endif
