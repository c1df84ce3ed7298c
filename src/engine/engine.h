/* The engine object: log file, host lookups and the job pool that runs them. */
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include <base/system.h>

#include "kernel.h"
#include <engine/shared/jobs.h>

// A host name to resolve on the job pool. The caller reads m_Addr only once the job's status
// is CJob::STATE_DONE, and then only when Result() is 0.
class CHostLookup
{
public:
	enum
	{
		MAX_HOSTNAME_SIZE = 128,
	};

	CJob m_Job;
	char m_aHostname[MAX_HOSTNAME_SIZE];
	int m_Nettype;
	NETADDR m_Addr;

	CHostLookup() :
		m_Nettype(NETTYPE_INVALID)
	{
		m_aHostname[0] = 0;
		mem_zero(&m_Addr, sizeof(m_Addr));
	}
};

class IEngine : public IInterface
{
	MACRO_INTERFACE("engine")

public:
	virtual ~IEngine() {}

	// Takes the console and the storage from the kernel and registers the debug commands.
	virtual void Init() = 0;
	// Adds the file log sink named by the logfile setting, when it names one.
	virtual void InitLogfile() = 0;
	virtual void HostLookup(CHostLookup *pLookup, const char *pHostname, int Nettype) = 0;
	virtual void AddJob(CJob *pJob, JOBFUNC pfnFunc, void *pData) = 0;
};

// Adds the standard-output log sink, logs the platform, initialises the network layer and
// starts the job pool's worker. The application name is not used.
IEngine *CreateEngine(const char *pAppname);

#endif
