/* A game client for end-to-end tests: speaks the protocol through the client endpoint.
 *
 * Every wait pumps the client (and the other clients it is given, so none of them falls silent
 * meanwhile) until its condition holds or its time is up; nothing waits a fixed time. */
#ifndef TESTS_SUPPORT_TEST_CLIENT_H
#define TESTS_SUPPORT_TEST_CLIENT_H

#include <base/system.h>
#include <engine/message.h>
#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <engine/shared/snapshot.h>

#include "snap_store.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTestClient;

// How long the waits of the test helpers wait for their condition unless told otherwise. Long:
// a test that passes never waits it out, and a busy machine (sanitizers, parallel builds, fuzzing
// beside the tests) may take seconds for what takes milliseconds elsewhere.
enum
{
	WAIT_TIMEOUT_MS = 10000,
};

// Pumps the clients (each handles what has arrived) until Done holds or TimeoutMs passed;
// whether Done held. Done is asked first, so a condition that already holds costs no pump.
// Without clients it only waits for the condition (a file, a log line).
bool PumpUntil(const std::vector<CTestClient *> &vpClients, const std::function<bool()> &Done, int TimeoutMs = WAIT_TIMEOUT_MS);
// A console line without its "[origin]: " prefix.
std::string StripConsoleOrigin(const std::string &Line);
// The client first, then the others (without it).
std::vector<CTestClient *> WithOthers(CTestClient &Client, const std::vector<CTestClient *> &vpOthers);

class CTestClient
{
public:
	// One message as it came: system or game, its id and the bytes after the id.
	struct CMessage
	{
		bool m_System = false;
		int m_MsgID = 0;
		std::vector<unsigned char> m_vBody;
		// An unpacker over the body; the strings it reads are cleaned in place in the body.
		CUnpacker Unpacker() const
		{
			CUnpacker Up;
			Up.Reset(m_vBody.data(), (int)m_vBody.size());
			return Up;
		}
	};

	struct CSnapInfo
	{
		int m_Tick;
		int m_DeltaTick; // -1: based on the empty snapshot
		bool m_Empty;
		int m_NumParts;
		bool m_CrcOk;
		// Which snapshot message carried it, and the bytes of each part in part order
		int m_MsgID = 0;
		std::vector<int> m_vPartSizes;
		int CompressedSize() const
		{
			int Size = 0;
			for(int PartSize : m_vPartSizes)
				Size += PartSize;
			return Size;
		}
	};

	// How far JoinGame takes the client.
	enum EJoinStep
	{
		JOIN_LOADING, // the version and password are taken: the map change is there
		JOIN_READY, // the map is downloaded and checked, the connection is ready
		JOIN_READY_TO_ENTER, // the start info is taken
		JOIN_IN_GAME, // entered: the first snapshot of the game is there
	};

	CTestClient();
	~CTestClient();

	// Connects to 127.0.0.1:Port; from pBindIp (another loopback address, say) when given.
	bool Connect(int Port, int TimeoutMs = WAIT_TIMEOUT_MS, const char *pBindIp = nullptr);
	// Only opens the socket (for connectionless traffic without a connection); Connect opens
	// one itself.
	bool Open();
	void Disconnect(const char *pReason = "bye");
	// Handles what has already arrived, without waiting on the socket.
	void PumpOnce();
	int NetState() const { return m_pNet->State(); }
	const char *ErrorString() const { return m_pNet->ErrorString(); }

	// With it on, every pump acknowledges each new snapshot with an empty input, as a playing
	// client does: the server then sends it every snapshot (and every event with them) at the
	// full rate. Off by default: a client that never acknowledges stays at the start-up rate.
	void AcknowledgeSnapshots(bool On) { m_AckSnapshots = On; }

	// Sends Size bytes as one chunk just as they are (the message id's varint included).
	void SendRawChunk(const void *pData, int Size, int Flags);
	void SendSys(CMsgPacker *pMsg, int Flags);
	void SendGame(CMsgPacker *pMsg, int Flags);
	// A game message of the protocol (CNetMsg_Cl_*), vital and flushed.
	template<class T>
	void SendGameMsg(const T &Msg)
	{
		CMsgPacker Packer(Msg.MsgID());
		Msg.Pack(&Packer);
		SendGame(&Packer, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	}
	void SendInfo(const char *pVersion, const char *pPassword);
	void SendReady();
	void SendEnterGame();
	void SendStartInfo(const char *pName);
	// A chat line (Team 0: to everyone, 1: to the own team).
	void SendChat(const char *pText, int Team = 0);
	void SendInput(int AckTick, int IntendedTick, int Size = 40);
	// An input carrying the given ints (Size bytes are announced, so Size may differ from
	// 4 * NumInts to test the server's checks).
	void SendInputData(int AckTick, int IntendedTick, const int *pData, int NumInts, int Size);
	void SendRcon(const char *pLine);
	void SendRconAuth(const char *pPassword);

	// Connectionless packets: sent to 127.0.0.1:Port; received ones are collected in order.
	struct CConnless
	{
		NETADDR m_Addr;
		std::vector<unsigned char> m_Data;
	};
	void SendConnless(int Port, const void *pData, int Size);
	std::deque<CConnless> &Connless() { return m_Connless; }
	// Waits until a connectionless packet is there; consumes and returns it (null on time-out).
	std::unique_ptr<CConnless> WaitConnless(int TimeoutMs = WAIT_TIMEOUT_MS);

	// Remote-console lines (system message 11) and auth states (10) as they arrive; the messages
	// also stay in Messages().
	std::vector<std::string> &RconLines() { return m_RconLines; }
	std::vector<int> &AuthStates() { return m_AuthStates; }
	// Waits until a remote-console line contains Text (lines seen earlier count too).
	bool WaitForRconLine(const std::string &Text, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	bool HasRconLine(const std::string &Text) const;
	// Waits until AuthStates() holds at least Count entries.
	bool WaitForAuthStates(size_t Count, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// Sends the password and waits for the line that grants Level (to ClientID, when it is not
	// -1), among the lines that come after the call.
	bool Login(const char *pPassword, int Level, int ClientID = -1, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// Sends the line and then an unknown command as a marker, and returns the lines that came
	// between them without their "[origin]: " prefix (the remote console answers in order);
	// "(no reply to the marker)" when the marker's reply did not come.
	std::vector<std::string> RconCommand(const std::string &Line, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});

	// Waits for a message; consumes and returns it (null on time-out or when the connection
	// closed).
	std::unique_ptr<CMessage> WaitFor(bool System, int MsgID, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// Every message received so far and not yet consumed.
	std::deque<CMessage> &Messages() { return m_Messages; }
	// Every message received so far (system flag and id, snapshots left out), in arrival
	// order, consumed or not.
	struct CArrival
	{
		bool m_System;
		int m_MsgID;
	};
	const std::vector<CArrival> &Arrivals() const { return m_vArrivals; }

	// A round trip through the server: once it returns true, the server has handled everything
	// this client sent before, and the client has received what the server sent it while it
	// did. Past the version check it asks for a map chunk, whose reply is vital and so keeps its
	// place after every earlier vital message; before it, a ping (unordered, so only the first
	// half holds).
	bool RoundTrip(int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// The reason the server closed the connection with, once it is closed; "(still
	// connected)" after the time.
	std::string DropReason(int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});

	// Version check, map download (verifying the map's crc), ready, start info and enter, or as
	// far as Until. Each answer is waited for up to StepTimeoutMs: over a lossy path a lost
	// chunk costs a second per resend.
	bool JoinGame(const char *pPassword = "", const char *pName = "tester", EJoinStep Until = JOIN_IN_GAME, int StepTimeoutMs = WAIT_TIMEOUT_MS);
	// After a map change: waits for it, gets ready (without loading the map again) and enters
	// the game under that name.
	bool FollowMapChange(const char *pName, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// Where the last JoinGame stopped, for test failure messages.
	std::string m_Failure;
	std::vector<unsigned char> m_MapData;
	// Of the last map change received.
	unsigned m_MapCrc = 0;
	int m_MapSize = 0;
	std::string m_MapName;

	// Snapshots received, unpacked against the stored ones and crc-checked.
	std::vector<CSnapInfo> &Snaps() { return m_Snaps; }
	int LastSnapTick() const { return m_LastSnapTick; }
	// Acknowledge the latest snapshot in an empty input for IntendedTick.
	void AutoInput(int IntendedTick) { SendInput(m_LastSnapTick, IntendedTick); }
	// Waits until Count more snapshots have come.
	bool WaitForSnaps(size_t Count, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// Whether the snapshots from the First-th on hold Count in a row that each came Apart ticks
	// after the one before (a busy machine may skip a snapshot pass now and then, so a rate
	// shows in a run, not in every gap). With Deltas, each of them is built on an earlier one.
	bool HasSnapRun(size_t First, int Apart, int Count, bool Deltas = false) const;
	// Waits until the client receives every second tick's snapshot (the server took its
	// acknowledgement); before that, events of most ticks never reach it.
	bool WaitForFullSnapRate(int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
	// The snapshot rebuilt for Tick, null when none is stored.
	const CSnapshot *StoredSnap(int Tick);

private:
	std::unique_ptr<CNetClient> m_pNet;
	std::deque<CMessage> m_Messages;
	std::vector<CArrival> m_vArrivals;
	std::deque<CConnless> m_Connless;
	std::vector<std::string> m_RconLines;
	std::vector<int> m_AuthStates;
	std::vector<CSnapInfo> m_Snaps;
	CTestSnapStore m_SnapStorage;
	CSnapshotDelta m_Delta;
	int m_LastSnapTick = -1;
	// The parts of the snapshot being received, by part number.
	enum
	{
		MAX_SNAP_PARTS = 64,
	};
	int m_SnapPartsTick = -1;
	std::vector<std::vector<unsigned char>> m_vvSnapParts;
	std::vector<bool> m_vSnapPartSeen;
	std::vector<unsigned char> m_SnapParts;
	std::vector<int> m_vDeltaBuffer;
	std::vector<int> m_vSnapBuffer;
	int m_SnapPartsReceived = 0;
	std::vector<int> m_vSnapPartSizes;
	bool m_AckSnapshots = false;
	int m_AckedTick = -1;
	bool m_PastVersionCheck = false;

	friend bool PumpUntil(const std::vector<CTestClient *> &vpClients, const std::function<bool()> &Done, int TimeoutMs);
	bool Fail(const char *pWhere)
	{
		m_Failure = std::string(pWhere) + " (net state " + std::to_string(NetState()) + ", error '" + ErrorString() + "')";
		return false;
	}
	void HandleChunk(const CNetChunk &Chunk);
	void HandleSnapshot(int MsgID, class CUnpacker &Unpacker);
};

// Sends a packed message as one chunk of a client endpoint's connection (NETSENDFLAG_* flags),
// its id turned into the wire form (shifted, with the system flag) in place.
void SendPackedMsg(CNetClient *pNet, CMsgPacker *pMsg, int Flags, bool System);
// The start info a test client sends: the name, no clan, no country, the default skin.
void SendStartInfo(CNetClient *pNet, const char *pName);

#endif
