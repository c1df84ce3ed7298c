/* The real server engine and the real game context stepped by hand on the caller's thread, with
 * clients that speak the protocol through client endpoints of their own on loopback.
 *
 * Nothing in a session depends on the wall clock or on the system's timing: the server, the
 * game and the protocol run on a clock of the session's own (fake_clock.h) that moves 20 ms per
 * tick, and every datagram, of the server and of
 * the clients, is held back on sending and delivered one at a time, in the order sent, with the
 * receiver handling it before the next one goes. So a session scripted the same way sends the
 * same bytes on every run, which makes it a recording of what the server puts on the wire (the
 * snapshot stream test) and a repeatable load for profiles (bench/server_bench).
 *
 * g_Config, the clock and the datagram filter are process-wide: one session at a time,
 * and no other server or client in the process while it lives. */
#ifndef TESTS_SUPPORT_SCRIPTED_SESSION_H
#define TESTS_SUPPORT_SCRIPTED_SESSION_H

#include <base/system.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGameContext;
class CMapBuilder;
class CNetClient;
class CServer;

class CScriptedSession
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
		TICK_MS = 20,
	};

	// One datagram the server sent, as it went on the wire.
	struct CServerDatagram
	{
		int m_Tick; // the server's tick when it was delivered
		int m_Client; // the receiving client's index, -1 when it went elsewhere
		const unsigned char *m_pData;
		int m_Size;
	};

	CScriptedSession();
	~CScriptedSession();
	CScriptedSession(const CScriptedSession &) = delete;
	CScriptedSession &operator=(const CScriptedSession &) = delete;

	// Writes the map into a temporary server folder, builds the objects as the program does
	// (server_objects.h, with an engine that neither logs nor starts a thread), runs the console
	// lines (configuration level) after the loopback settings and starts the server as its main
	// loop would (map, endpoint, game). False when any of it failed (Error()
	// tells why).
	bool Start(const CMapBuilder &Map, const std::vector<std::string> &vCommands = {});
	const std::string &Error() const { return m_Error; }

	// Connects client Index (0 to 15, its own loopback port) and walks it through the join:
	// version, ready, start info with the name, enter. False when it did not get into the game.
	bool Join(int Index, const char *pName);
	// The client says goodbye and its endpoint closes the connection.
	void Leave(int Index, const char *pReason = "bye");
	bool InGame(int Index) const;

	// Connects client Index without joining: it does not send its info. Should its info come
	// (SendChunk), it follows the join steps as the server asks for them. False when the
	// connection did not come up.
	bool Connect(int Index);
	// Whether client Index has an endpoint (connected or joined, and not left).
	bool HasClient(int Index) const;
	// Its address, or null without an endpoint.
	const NETADDR *ClientAddress(int Index) const;
	// Sends Size bytes as one chunk of the client's connection, just as they are (the message
	// id's varint included), with NETSENDFLAG_* flags, and delivers what follows.
	bool SendChunk(int Index, const void *pData, int Size, int Flags);
	// Sends one datagram from the client's socket, as it is, and delivers what follows.
	bool SendDatagram(int Index, const void *pData, int Size);
	// A deaf client never receives what the server sends it, so it never acknowledges it.
	void SetDeaf(int Index, bool Deaf);
	// The clock moves Ms milliseconds without a tick; the server pumps its network, the clients
	// update their connections, and what they send is delivered.
	bool Wait(int Ms);
	// Runs a console line as the server itself (configuration level) and delivers what follows.
	bool Execute(const char *pLine);

	// The input a client in the game sends at every tick (for the tick after next).
	CNetObj_PlayerInput &Input(int Index);
	// Which snapshot a client acknowledges in its inputs: the one it received Lag snapshots
	// before the newest (0: the newest), or, with -1, none (it stays at the start-up rate).
	void SetAckLag(int Index, int Lag);
	// A chat line from the client, to everyone.
	void Say(int Index, const char *pText);

	// Runs Num ticks as the main loop does with one tick per pass: the clock moves 20 ms, the
	// tick runs, the snapshots are sent on every second tick (every tick with
	// sv_high_bandwidth), the network is pumped, then every client in the game sends its input.
	// False (and Error()) when a datagram was not delivered.
	bool Tick(int Num = 1);
	int CurrentTick() const;

	// Called for every datagram the server sends, in the order the clients receive them.
	std::function<void(const CServerDatagram &)> m_pfnOnServerDatagram;

	// Around the server's work of a tick (tick, snapshots and the network passes that take
	// the clients' datagrams), for measurements; not around the clients' work.
	std::function<void()> m_pfnBeforeServerWork;
	std::function<void()> m_pfnAfterServerWork;

	CGameContext *Game() { return m_pGame; }
	CServer *Server();

private:
	class CClient;
	struct CObjects;
	struct CHeld
	{
		NETSOCKET m_From;
		NETADDR m_To;
		std::vector<unsigned char> m_Data;
	};

	std::unique_ptr<CObjects> m_pObjects;
	CServer *m_pServer = nullptr;
	CGameContext *m_pGame = nullptr;
	std::unique_ptr<CClient> m_apClients[MAX_CLIENTS];
	int m_ServerPort = 0;
	std::string m_Error;
	std::string m_PrevCwd;
	// datagrams waiting, m_vHeld[m_FirstHeld .. m_NumHeld); the entries and their buffers are
	// kept for the next ones, so that holding a datagram does not allocate
	std::vector<CHeld> m_vHeld;
	size_t m_FirstHeld = 0;
	size_t m_NumHeld = 0;
	std::vector<unsigned char> m_vDelivering;
	bool m_InServerWork = false;
	bool m_Running = false; // between a successful BeginRun and EndRun

	static bool HoldDatagram(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser);
	bool Deliver();
	void BeginServerWork();
	void EndServerWork();
	void Shutdown();
};

#endif
