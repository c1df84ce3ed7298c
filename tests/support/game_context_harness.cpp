/*
 * Stands between the engine and the real game context: it forwards the engine's calls and adds
 * hooks and a job queue around them. Run, called on the test thread, queues a job and blocks;
 * OnTick, on the server thread, lets the context tick and then drains the queue through RunJobs,
 * which wakes the caller. Execute and WaitFor are built on Run. The mutex guards the queue and the
 * done flags. A job must not call Run itself, since the thread that would serve it is the one
 * waiting.
 */
#include "game_context_harness.h"

#include <engine/console.h>
#include <engine/kernel.h>
#include <game/server/gamecontext.h>

#include <algorithm>
#include <thread>

namespace
{
const char *const CONTEXT_INTERFACE_NAME = "gamecontext";
} // namespace

CGameContextHarness::CGameContextHarness() :
	m_pContext(static_cast<CGameContext *>(CreateGameServer()))
{
}

CGameContextHarness::~CGameContextHarness()
{
	delete m_pContext;
}

bool CGameContextHarness::Run(const std::function<void(CGameContext *)> &Fn, int TimeoutMs)
{
	// Shared, because RunJobs takes the job off the queue and still sets its flag afterwards,
	// while this side reads that flag.
	auto pJob = std::make_shared<CJob>();
	pJob->m_Fn = Fn;
	std::unique_lock<std::mutex> Lock(m_JobMutex);
	m_vpJobs.push_back(pJob);
	if(m_JobDone.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), [&]() { return pJob->m_Done; }))
		return true;
	// not started in time: take it back, so it never runs after the caller's frame is gone
	auto It = std::find(m_vpJobs.begin(), m_vpJobs.end(), pJob);
	if(It != m_vpJobs.end())
	{
		m_vpJobs.erase(It);
		return false;
	}
	// No longer queued means the server thread has already taken it and is running it. The
	// function may use the caller's locals by reference, so this wait has no time limit: a job
	// begun at 4990 ms of 5000 that takes 100 ms still returns true.
	m_JobDone.wait(Lock, [&]() { return pJob->m_Done; });
	return true;
}

bool CGameContextHarness::Execute(const std::string &Line, std::vector<std::string> *pReplies, int ClientID, int Level,
	const std::function<void(CGameContext *)> &pfnBefore)
{
	// Filled on the server thread and read here after Run has returned, so it needs no lock of its
	// own. If the line did not run, pReplies receives an empty list.
	std::vector<std::string> vReplies;
	IConsole::FPrintCallback pfnCollect = [](const char *pLine, void *pUser) { static_cast<std::vector<std::string> *>(pUser)->push_back(pLine); };
	bool Ran = Run([&](CGameContext *pContext) {
		if(pfnBefore)
			pfnBefore(pContext);
		pContext->Console()->ExecuteLine(Line.c_str(), ClientID, Level, pfnCollect, &vReplies);
	});
	if(pReplies)
		*pReplies = vReplies;
	return Ran;
}

bool CGameContextHarness::WaitFor(const std::function<bool(CGameContext *)> &Pred, int TimeoutMs)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(true)
	{
		bool Holds = false;
		// Each round gets what is left of the total time, but at least 1 ms, so that a round begun
		// just at the end can still be served.
		auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now()).count();
		if(!Run([&](CGameContext *pContext) { Holds = Pred(pContext); }, (int)std::max<long long>(Left, 1)))
			return false;
		if(Holds)
			return true;
		if(std::chrono::steady_clock::now() >= End)
			return false;
	}
}

void CGameContextHarness::RunJobs()
{
	std::unique_lock<std::mutex> Lock(m_JobMutex);
	// The emptiness test is made with the lock held since the last job was marked done. A caller
	// woken by that job can therefore queue its next one only after this loop has ended, and it
	// runs after a later tick.
	while(!m_vpJobs.empty())
	{
		std::shared_ptr<CJob> pJob = m_vpJobs.front();
		m_vpJobs.pop_front();
		// The job runs unlocked, so other callers can queue jobs or take theirs back meanwhile.
		Lock.unlock();
		pJob->m_Fn(m_pContext);
		Lock.lock();
		pJob->m_Done = true;
		m_JobDone.notify_all();
	}
}

void CGameContextHarness::OnInit()
{
	// after a map change the engine files the harness again; the context follows it
	Kernel()->ReregisterInterface(CONTEXT_INTERFACE_NAME, m_pContext);
	m_pContext->OnInit();
	HarnessInit();
}

void CGameContextHarness::OnConsoleInit()
{
	// Filed before the context's own console set-up, so it can already be found in the kernel
	// while that runs.
	Kernel()->RegisterInterface(CONTEXT_INTERFACE_NAME, m_pContext);
	m_pContext->OnConsoleInit();
}

void CGameContextHarness::OnShutdown() { m_pContext->OnShutdown(); }

void CGameContextHarness::OnTick()
{
	if(m_pfnBeforeTick)
		m_pfnBeforeTick();
	m_pContext->OnTick();
	if(m_pfnAfterTick)
		m_pfnAfterTick();
	// The jobs come after the second hook, so their time does not fall into the span the two hooks
	// enclose.
	RunJobs();
	HarnessTick();
}

void CGameContextHarness::OnPreSnap()
{
	if(m_pfnBeforeSnap)
		m_pfnBeforeSnap();
	m_pContext->OnPreSnap();
}

void CGameContextHarness::OnSnap(int ClientID) { m_pContext->OnSnap(ClientID); }

void CGameContextHarness::OnPostSnap()
{
	// This hook comes after the context's own work, as the one in OnPreSnap comes before it, so
	// the pair encloses the whole snapshot pass.
	m_pContext->OnPostSnap();
	if(m_pfnAfterSnap)
		m_pfnAfterSnap();
}

void CGameContextHarness::OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) { m_pContext->OnMessage(MsgID, pUnpacker, ClientID); }
void CGameContextHarness::OnClientConnected(int ClientID) { m_pContext->OnClientConnected(ClientID); }
void CGameContextHarness::OnClientEnter(int ClientID) { m_pContext->OnClientEnter(ClientID); }
void CGameContextHarness::OnClientDrop(int ClientID, const char *pReason) { m_pContext->OnClientDrop(ClientID, pReason); }
void CGameContextHarness::OnClientDirectInput(int ClientID, void *pInput) { m_pContext->OnClientDirectInput(ClientID, pInput); }
void CGameContextHarness::OnClientPredictedInput(int ClientID, void *pInput) { m_pContext->OnClientPredictedInput(ClientID, pInput); }
bool CGameContextHarness::IsClientReady(int ClientID) { return m_pContext->IsClientReady(ClientID); }
bool CGameContextHarness::IsClientPlayer(int ClientID) { return m_pContext->IsClientPlayer(ClientID); }
const char *CGameContextHarness::GameType() { return m_pContext->GameType(); }
const char *CGameContextHarness::Version() { return m_pContext->Version(); }
const char *CGameContextHarness::NetVersion() { return m_pContext->NetVersion(); }
void CGameContextHarness::OnSetAuthed(int ClientID, int Level) { m_pContext->OnSetAuthed(ClientID, Level); }
bool CGameContextHarness::PlayerCollision() { return m_pContext->PlayerCollision(); }
bool CGameContextHarness::PlayerHooking() { return m_pContext->PlayerHooking(); }
