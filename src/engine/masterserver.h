/* The list of the four master servers the registration talks to: host names, addresses
 * resolved once per process, and their cache "masters.cfg". */
#ifndef ENGINE_MASTERSERVER_H
#define ENGINE_MASTERSERVER_H

#include <base/system.h>

#include "kernel.h"

class IMasterServer : public IInterface
{
	MACRO_INTERFACE("masterserver")

public:
	enum
	{
		MAX_MASTERSERVERS = 4,
		MASTERSERVER_PORT = 8300,

		// Refresh states.
		STATE_INIT = -1,
		STATE_READY = 0,
		STATE_REFRESHING = 1,
	};

	virtual ~IMasterServer() {}

	virtual void Init() = 0;
	virtual void SetDefault() = 0;
	// 0, or -1 without storage or when "masters.cfg" does not open.
	virtual int Load() = 0;
	// 0, or -1 without storage or when "masters.cfg" does not open for writing.
	virtual int Save() = 0;

	// Starts the lookups of the four host names; only the first call does anything.
	virtual int RefreshAddresses(int Nettype) = 0;
	// Collects finished lookups; saves the list once all four are done.
	virtual void Update() = 0;
	// Non-zero until the lookups are done.
	virtual int IsRefreshing() const = 0;
	virtual void DumpServers() = 0;
	// Index 0 to MAX_MASTERSERVERS - 1.
	virtual NETADDR GetAddr(int Index) const = 0;
	virtual const char *GetName(int Index) const = 0;
	virtual bool IsValid(int Index) const = 0;
};

class IEngineMasterServer : public IMasterServer
{
	MACRO_INTERFACE("enginemasterserver")

public:
	virtual ~IEngineMasterServer() {}
};

IEngineMasterServer *CreateEngineMasterServer();

#endif
