/* The server engine run inside the test process: the engine objects built as the program's entry
 * builds them, a game server of the test's choosing under "gameserver", and the main loop on a
 * thread of its own on a loopback port.
 *
 * The server is single-threaded and g_Config is global, so:
 *  - only one such server runs in a process at a time;
 *  - while it runs, the test thread never calls into the server, the console or the game; the
 *    game's hooks run on the server thread and hand what they see over through CCallLog;
 *  - the test thread must not use the tracking allocator (mem_alloc), which takes no lock;
 *    CTestClient keeps its snapshots in standard containers for that reason.
 * Stopping sets a flag; the game executes "shutdown" from its next tick. */
#ifndef TESTS_SUPPORT_INPROCESS_SERVER_H
#define TESTS_SUPPORT_INPROCESS_SERVER_H

#include <engine/server.h>
#include <game/protocol.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMapBuilder;
class CTempDir;
class CServer;
class CServerObjects;
class IConsole;

// Calls seen on the server thread, read by the test thread.
template<class T>
class CCallLog
{
	mutable std::mutex m_Mutex;
	std::vector<T> m_vEntries;

public:
	void Add(const T &Entry)
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_vEntries.push_back(Entry);
	}
	std::vector<T> Copy() const
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		return m_vEntries;
	}
	size_t Size() const
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		return m_vEntries.size();
	}
	void Clear()
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_vEntries.clear();
	}
};

// What the harness needs of the game it runs: to learn that the game has been initialised for
// its map, and a tick hook through which the game obeys the harness's stop request. A game
// calls HarnessInit() at the end of its OnInit and HarnessTick() from its OnTick, on the server
// thread.
class CHarnessedGame : public IGameServer
{
public:
	// Readable from any thread.
	bool Initialised() const { return m_Initialised.load(); }
	int LastTick() const { return m_LastTick.load(); }

protected:
	void HarnessInit() { m_Initialised = true; }
	// Records the tick and, once a stop was requested, runs "shutdown" (once).
	void HarnessTick();

	IServer *Server() { return m_pServer; }
	IConsole *GameConsole() { return m_pConsole; }

private:
	friend class CInProcessServer;
	IServer *m_pServer = nullptr;
	IConsole *m_pConsole = nullptr;
	std::atomic<bool> *m_pStopRequest = nullptr;
	bool m_ShutdownSent = false;
	std::atomic<bool> m_Initialised{false};
	std::atomic<int> m_LastTick{0};
};

// Base of the fake games: lets clients through the start-info handshake into the game, records
// connects, enters and drops, and obeys the harness's stop request. Derived fakes override the
// other hooks they want to observe; OnInit, OnTick and OnMessage are taken (override OnTestInit,
// OnTestTick and OnTestMessage instead). Every hook runs on the server thread.
class CTestGameServer : public CHarnessedGame
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
	};

	CTestGameServer();

	void OnInit() final;
	void OnConsoleInit() override {}
	void OnShutdown() override {}
	void OnTick() final;
	void OnPreSnap() override {}
	void OnSnap(int ClientID) override { (void)ClientID; }
	void OnPostSnap() override {}
	void OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) final;
	void OnClientConnected(int ClientID) final;
	void OnClientEnter(int ClientID) final;
	void OnClientDrop(int ClientID, const char *pReason) final;
	void OnClientDirectInput(int ClientID, void *pInput) override
	{
		(void)ClientID;
		(void)pInput;
	}
	void OnClientPredictedInput(int ClientID, void *pInput) override
	{
		(void)ClientID;
		(void)pInput;
	}
	bool IsClientReady(int ClientID) override;
	bool IsClientPlayer(int ClientID) override
	{
		(void)ClientID;
		return true;
	}
	const char *GameType() override { return "test"; }
	const char *Version() override { return "0.6 Vortrun"; }
	const char *NetVersion() override { return GAME_NETVERSION; }
	void OnSetAuthed(int ClientID, int Level) override
	{
		(void)ClientID;
		(void)Level;
	}
	bool PlayerCollision() override { return true; }
	bool PlayerHooking() override { return true; }

	struct CDrop
	{
		int m_ClientID;
		std::string m_Reason;
	};
	CCallLog<CDrop> m_Drops;
	CCallLog<int> m_Connected; // client ids, in call order
	CCallLog<int> m_Entered;

protected:
	virtual void OnTestInit() {}
	virtual void OnTestTick() {}
	// Game messages other than the start info, already past the id.
	virtual void OnTestMessage(int MsgID, CUnpacker *pUnpacker, int ClientID)
	{
		(void)MsgID;
		(void)pUnpacker;
		(void)ClientID;
	}

private:
	bool m_aReady[MAX_CLIENTS] = {};
	CNetObjHandler m_NetObjHandler;
};

class CInProcessServer
{
public:
	CInProcessServer();
	~CInProcessServer();
	CInProcessServer(const CInProcessServer &) = delete;
	CInProcessServer &operator=(const CInProcessServer &) = delete;

	// Writes the map "maps/<MapName>.map" into a fresh temporary directory (with pfnMap when
	// given, else a small walled room), builds the objects as the program does
	// (server_objects.h) with the game handed in, configures them with the loopback settings and
	// Commands (console lines at the configuration level), runs the main loop on a thread and
	// waits until the game is initialised. The game must outlive the server. False when the
	// server did not come up (Error() tells why).
	bool Start(CHarnessedGame *pGame, const std::vector<std::string> &vCommands = {},
		const std::function<void(CMapBuilder &)> &pfnMap = nullptr, const char *pMapName = "inproc");
	// Asks the game to shut the server down, waits for the loop to return and destroys the
	// objects. Returns the loop's result (0 after a shutdown).
	int Stop();
	bool Running() const { return m_pThread != nullptr; }

	// For a test whose clock stands still (a held fake_clock.h, installed before Start): the
	// ticks follow the real time instead of the clock, which the server, the game and the
	// protocol read as usual. The harness then runs the main loop's steps itself (the map
	// change, the ticks that fell due, the snapshots, the network) between BeginRun and EndRun,
	// as the main loop's own ticks would wait for the clock. Call before Start.
	void TickOnRealTime(bool On) { m_TickOnRealTime = On; }

	int Port() const { return m_Port; }
	// The server's folder while it runs.
	std::string Dir() const;
	const std::string &Error() const { return m_Error; }

private:
	CHarnessedGame *m_pGame = nullptr;
	std::unique_ptr<CServerObjects> m_pObjects;
	bool m_TickOnRealTime = false;

	std::thread *m_pThread = nullptr;
	std::atomic<bool> m_StopRequest{false};
	std::atomic<bool> m_LoopDone{false};
	std::atomic<int> m_RunResult{0};

	int m_Port = 0;
	std::unique_ptr<CTempDir> m_pDir;
	std::string m_PrevCwd;
	std::string m_Error;

	void Destroy();
	void RemoveDir();
	static int RunTicksOnRealTime(CServer *pServer);
};

#endif
