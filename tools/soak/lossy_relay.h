/* A relay between the soak's clients and the server that loses and reorders datagrams, so the
 * protocol runs as over a poor network while everything stays on loopback. Each client has a
 * lane: a socket of its own that the client talks to as its server and that talks to the
 * server as that client, so the server still sees one address per client. On a thread of its
 * own the relay drops datagrams of both directions at random and holds others back until the
 * next datagram of the same lane and direction has passed (a swap) or a deadline ends (a
 * delay). */
#ifndef TOOLS_SOAK_LOSSY_RELAY_H
#define TOOLS_SOAK_LOSSY_RELAY_H

#include <base/system.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

class CLossyRelay
{
public:
	struct CSettings
	{
		double m_LossRate = 0.05; // of the datagrams of each direction
		double m_ReorderRate = 0.05; // of the datagrams that are not lost
		int m_MaxHoldMs = 50; // a held datagram goes out after this even when nothing overtook it
		unsigned m_Seed = 1;
	};

	enum
	{
		TO_SERVER = 0,
		TO_CLIENT,
		NUM_DIRECTIONS,
	};

	struct CStats
	{
		long m_Datagrams = 0; // that reached the relay
		long m_Dropped = 0;
		long m_Held = 0; // held back: overtaken by the next one, or delayed
		long m_Overtaken = 0; // of those, sent after a later datagram
	};

	CLossyRelay() = default;
	~CLossyRelay();
	CLossyRelay(const CLossyRelay &) = delete;
	CLossyRelay &operator=(const CLossyRelay &) = delete;

	// Opens NumLanes lanes on free 127.0.0.1 ports in front of the server at 127.0.0.1:ServerPort
	// and starts the thread. False when a lane could not be opened.
	bool Start(int NumLanes, int ServerPort, const CSettings &Settings);
	// Ends the thread and closes the lanes; what is held is forgotten.
	void Stop();
	// The port a client connects to for its lane.
	int LanePort(int Lane) const;
	CStats Stats(int Direction) const;

private:
	struct CHeld
	{
		bool m_Used = false;
		int64_t m_Deadline = 0;
		NETADDR m_To;
		std::vector<unsigned char> m_vData;
	};
	struct CLane
	{
		NETSOCKET m_Socket = invalid_socket;
		int m_Port = 0;
		bool m_KnowsClient = false;
		NETADDR m_Client;
		CHeld m_aHeld[NUM_DIRECTIONS];
	};
	struct CAtomicStats
	{
		std::atomic<long> m_Datagrams{0};
		std::atomic<long> m_Dropped{0};
		std::atomic<long> m_Held{0};
		std::atomic<long> m_Overtaken{0};
	};

	CSettings m_Settings;
	NETADDR m_Server;
	std::vector<CLane> m_vLanes;
	CAtomicStats m_aStats[NUM_DIRECTIONS];
	std::mt19937 m_Random; // the relay thread's only
	std::atomic<bool> m_Running{false};
	std::thread m_Thread;

	void Run();
	void Forward(CLane *pLane, int Direction, const NETADDR &To, const unsigned char *pData, int Size, int64_t Now);
	bool Chance(double Rate);
	void ReleaseExpired(int64_t Now);
};

#endif
