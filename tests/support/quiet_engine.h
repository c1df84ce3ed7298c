/* An engine for the hosts that run a server on the caller's thread alone (the scripted
 * session, the game stepper): it is filed and initialised as the real one, but it adds no log
 * sink and starts no worker thread, both of which the real engine's factory does for the rest
 * of the process. So those hosts stay single-threaded and their logs stay where the test puts
 * them. Its jobs wait for a worker that never comes (they stay pending): the hosts do not
 * register with master servers, the only users of host lookups. One per process, as the engine
 * lives until the process ends. */
#ifndef TESTS_SUPPORT_QUIET_ENGINE_H
#define TESTS_SUPPORT_QUIET_ENGINE_H

#include <engine/engine.h>

class CQuietEngine : public IEngine
{
public:
	static CQuietEngine *Process()
	{
		static CQuietEngine s_Engine;
		return &s_Engine;
	}

	void Init() override {}
	void InitLogfile() override {}
	void HostLookup(CHostLookup *pLookup, const char *pHostname, int Nettype) override
	{
		str_copy(pLookup->m_aHostname, pHostname, sizeof(pLookup->m_aHostname));
		pLookup->m_Nettype = Nettype;
		AddJob(&pLookup->m_Job, nullptr, pLookup);
	}
	void AddJob(CJob *pJob, JOBFUNC pfnFunc, void *pData) override { m_Jobs.Add(pJob, pfnFunc, pData); }

private:
	// without workers
	CJobPool m_Jobs;
};

#endif
