/* A game client for end-to-end tests: speaks the protocol through the client endpoint. */
#ifndef TESTS_SUPPORT_TEST_CLIENT_H
#define TESTS_SUPPORT_TEST_CLIENT_H

#include <base/system.h>
#include <engine/message.h>
#include <engine/shared/network.h>
#include <engine/shared/snapshot.h>

#include "snap_store.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class CTestClient
{
public:
	struct CMessage
	{
		bool m_System;
		int m_MsgID;
		std::vector<unsigned char> m_Body; // after the id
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

	CTestClient();
	~CTestClient();

	// Connects to 127.0.0.1:Port; from pBindIp (another loopback address, say) when given.
	bool Connect(int Port, int TimeoutMs = 3000, const char *pBindIp = nullptr);
	// Only opens the socket (for connectionless traffic without a connection); Connect opens
	// one itself.
	bool Open();
	void Disconnect(const char *pReason = "bye");
	// Runs the endpoint for about Ms milliseconds, collecting what arrives.
	void Pump(int Ms);
	int NetState() const { return m_pNet->State(); }
	const char *ErrorString() const { return m_pNet->ErrorString(); }

	// Sends Size bytes as one chunk just as they are (the message id's varint included).
	void SendRawChunk(const void *pData, int Size, int Flags);
	void SendSys(CMsgPacker *pMsg, int Flags);
	void SendGame(CMsgPacker *pMsg, int Flags);
	void SendInfo(const char *pVersion, const char *pPassword);
	void SendReady();
	void SendEnterGame();
	void SendStartInfo(const char *pName);
	void SendInput(int AckTick, int IntendedTick, int Size = 40);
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
	std::unique_ptr<CConnless> WaitConnless(int TimeoutMs = 3000);

	// Remote-console lines (system message 11) and auth states (10) as they arrive; the messages
	// also stay in Messages().
	std::vector<std::string> &RconLines() { return m_RconLines; }
	std::vector<int> &AuthStates() { return m_AuthStates; }
	// Waits until a remote-console line contains Text (lines seen earlier count too).
	bool WaitForRconLine(const std::string &Text, int TimeoutMs = 3000);
	bool HasRconLine(const std::string &Text) const;
	// Waits until AuthStates() holds at least Count entries.
	bool WaitForAuthStates(size_t Count, int TimeoutMs = 3000);

	// Waits for a message; consumes and returns it (null on time-out).
	std::unique_ptr<CMessage> WaitFor(bool System, int MsgID, int TimeoutMs = 3000);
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

	// Version check, map download (verifying the map's crc), ready, start info, enter (unless
	// Enter is false: the client is then left ready). Each answer is waited for up to
	// StepTimeoutMs: over a lossy path a lost chunk costs a second per resend.
	bool JoinGame(const char *pPassword = "", const char *pName = "tester", bool Enter = true, int StepTimeoutMs = 3000);
	// Where the last JoinGame stopped, for test failure messages.
	std::string m_Failure;
	std::vector<unsigned char> m_MapData;
	unsigned m_MapCrc = 0;
	std::string m_MapName;

	// Snapshots received, unpacked against the stored ones and crc-checked.
	std::vector<CSnapInfo> &Snaps() { return m_Snaps; }
	int LastSnapTick() const { return m_LastSnapTick; }
	// Acknowledge the latest snapshot in every input sent by AutoInput.
	void AutoInput(int IntendedTick) { SendInput(m_LastSnapTick, IntendedTick); }

	// An input carrying the given ints (Size bytes are announced, so Size may
	// differ from 4 * NumInts to test the server's checks).
	void SendInputData(int AckTick, int IntendedTick, const int *pData, int NumInts, int Size);
	// Handles what has already arrived, without waiting on the socket.
	void PumpOnce();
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
	int m_SnapPartsReceived = 0;
	std::vector<unsigned char> m_SnapParts;
	std::vector<int> m_vSnapPartSizes;

	bool Fail(const char *pWhere)
	{
		m_Failure = std::string(pWhere) + " (net state " + std::to_string(NetState()) + ", error '" + ErrorString() + "')";
		return false;
	}
	void HandleChunk(const CNetChunk &Chunk);
	void HandleSnapshot(int MsgID, class CUnpacker &Unpacker);
};

// Handles what the clients receive, each in turn, for about Ms milliseconds.
void PumpClients(const std::vector<CTestClient *> &vClients, int Ms);

// Sends a packed message as one chunk of a client endpoint's connection (NETSENDFLAG_* flags),
// its id turned into the wire form (shifted, with the system flag) in place.
void SendPackedMsg(CNetClient *pNet, CMsgPacker *pMsg, int Flags, bool System);
// The start info a test client sends: the name, no clan, no country, the default skin.
void SendStartInfo(CNetClient *pNet, const char *pName);

#endif
