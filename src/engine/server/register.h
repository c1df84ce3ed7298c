/*
 * Keeps the server listed with one master through a polled state machine. RegisterUpdate advances
 * it by time and RegisterProcessPacket by what the masters send; both work on the same state,
 * start time and master table. Init has to come before either.
 */
#ifndef ENGINE_SERVER_REGISTER_H
#define ENGINE_SERVER_REGISTER_H

#include <base/system.h>
#include <engine/masterserver.h>

class CNetServer;
class IConsole;
struct CNetChunk;

// Registration with a master server: resolve the masters, ask each for its server count, pick the
// least loaded, then send it heartbeats and answer its firewall checks.
class CRegister
{
public:
	enum
	{
		REGISTERSTATE_START = 0,
		REGISTERSTATE_UPDATE_ADDRS,
		REGISTERSTATE_QUERY_COUNT,
		REGISTERSTATE_HEARTBEAT,
		REGISTERSTATE_REGISTERED,
		REGISTERSTATE_ERROR,
	};

	enum
	{
		// Used as an index into IMasterServer, so it must not exceed MAX_MASTERSERVERS.
		NUM_MASTERS = 4,
		COUNT_QUERY_SECONDS = 3,
		HEARTBEAT_INTERVAL_SECONDS = 15,
		HEARTBEAT_GIVEUP_SECONDS = 60,
		ERROR_RETRY_SECONDS = 60,
		MAX_REREGISTRATIONS = 120,
	};

	CRegister();

	void Init(CNetServer *pNetServer, IEngineMasterServer *pMasterServer, IConsole *pConsole);
	void RegisterUpdate(int Nettype);
	// Returns 1 when the packet was consumed, 0 when the caller should go on examining it.
	int RegisterProcessPacket(CNetChunk *pPacket);

	int State() const { return m_RegisterState; }
	int ChosenMaster() const { return m_RegisterRegisteredServer; }
	int ReregistrationCount() const { return m_RegisterCount; }

private:
	class CMasterserverInfo
	{
	public:
		NETADDR m_Addr;
		// -1 while an answer is outstanding.
		int m_Count;
		int m_Valid;
		int64_t m_LastSend;
	};

	CNetServer *m_pNetServer;
	IEngineMasterServer *m_pMasterServer;
	IConsole *m_pConsole;

	int m_RegisterState;
	int64_t m_RegisterStateStart;
	int m_RegisterFirst;
	int m_RegisterCount;

	CMasterserverInfo m_aMasterserverInfo[NUM_MASTERS];
	// Index into m_aMasterserverInfo, or -1 while none is chosen.
	int m_RegisterRegisteredServer;

	void RegisterNewState(int State);
	void RegisterSendFwcheckresponse(NETADDR *pAddr);
	void RegisterSendHeartbeat(NETADDR Addr);
	void RegisterSendCountRequest(NETADDR Addr);
	void RegisterGotCount(CNetChunk *pChunk);
	void SendConnless(const NETADDR *pAddr, const void *pData, int Size);
};

#endif
