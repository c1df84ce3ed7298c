/* The real game context under the in-process server (inprocess_server.h).
 *
 * The server thread owns the game: the test thread reaches it only through Run, which queues
 * a function that the server thread executes right after a game tick and waits for it. Values
 * read inside the function are copied out by the caller (capture by reference is fine: Run
 * returns only after the function finished).
 *
 * The engine files the harness under "gameserver"; the context itself is filed under
 * "gamecontext" in the same kernel, so it finds its peers as it would in the program. */
#ifndef TESTS_SUPPORT_GAME_CONTEXT_HARNESS_H
#define TESTS_SUPPORT_GAME_CONTEXT_HARNESS_H

#include "inprocess_server.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CGameContext;

class CGameContextHarness : public CHarnessedGame
{
public:
	CGameContextHarness();
	~CGameContextHarness() override;

	// Runs Fn on the server thread after the next tick; false when it did not run within the
	// time (the server stopped, or the game stalls).
	bool Run(const std::function<void(CGameContext *)> &Fn, int TimeoutMs = 5000);
	// Runs a console line on the server thread for ClientID (-1: the server itself) at Level
	// (3: the configuration's), right after pfnBefore when given (in the same pause between two
	// ticks); its replies go to pReplies when given.
	bool Execute(const std::string &Line, std::vector<std::string> *pReplies = nullptr, int ClientID = -1, int Level = 3,
		const std::function<void(CGameContext *)> &pfnBefore = nullptr);
	// Waits until Pred, evaluated on the server thread, holds; false after the time.
	bool WaitFor(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs = 5000);

	void OnInit() override;
	void OnConsoleInit() override;
	void OnShutdown() override;
	void OnTick() override;
	void OnPreSnap() override;
	void OnSnap(int ClientID) override;
	void OnPostSnap() override;
	void OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) override;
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
	void OnSetAuthed(int ClientID, int Level) override;
	bool PlayerCollision() override;
	bool PlayerHooking() override;

	// Called on the server thread around each game tick and snapshot pass (for benchmarks).
	std::function<void()> m_pfnBeforeTick;
	std::function<void()> m_pfnAfterTick;
	std::function<void()> m_pfnBeforeSnap;
	std::function<void()> m_pfnAfterSnap;

private:
	CGameContext *m_pContext;

	struct CJob
	{
		std::function<void(CGameContext *)> m_Fn;
		bool m_Done = false;
	};
	std::mutex m_JobMutex;
	std::condition_variable m_JobDone;
	std::deque<std::shared_ptr<CJob>> m_vpJobs;
	void RunJobs();
};

#endif
