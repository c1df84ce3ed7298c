/* The game protocol over UDP: packets and chunks (CNetBase), one peer-to-peer connection
 * (CNetConnection), the server endpoint with its slots and bans (CNetServer) and the client
 * endpoint (CNetClient).
 *
 * Packet, on the wire (at most NET_MAX_PACKETSIZE bytes):
 *
 *   byte 0   [flags:4][ack bits 8-11:4]   flags: 1 control, 2 connectionless, 4 resend,
 *   byte 1   [ack bits 0-7]                      8 compression (payload is Huffman-coded)
 *   byte 2   [number of chunks]
 *   byte 3.. payload: chunks back to back, or one control message byte and its extra bytes
 *
 * Connectionless packet: six 0xFF bytes, then the data; a receiver looks only at the
 * connectionless flag of byte 0.
 *
 * Chunk header (3 bytes when vital, else 2):
 *
 *   byte 0   [flags:2][size bits 4-9:6]   flags: 1 vital, 2 resend
 *   byte 1   [seq bits 6-9:4][size bits 0-3:4]
 *   byte 2   [seq bits 0-7]                     (vital only)
 */
#ifndef ENGINE_SHARED_NETWORK_H
#define ENGINE_SHARED_NETWORK_H

#include <base/system.h>
#include <engine/clock.h>

#include "huffman.h"
#include "protocol.h"
#include "ratelimit.h"
#include "ringbuffer.h"

enum
{
	// Endpoint open flags (accepted, not used).
	NETFLAG_ALLOWSTATELESS = 1,

	// CNetChunk flags when sending; a received connectionless chunk has NETSENDFLAG_CONNLESS.
	NETSENDFLAG_VITAL = 1,
	NETSENDFLAG_CONNLESS = 2,
	NETSENDFLAG_FLUSH = 4,

	// CNetClient::State
	NETSTATE_OFFLINE = 0,
	NETSTATE_CONNECTING,
	NETSTATE_ONLINE,
};

enum
{
	NET_MAX_PACKETSIZE = 1400,
	NET_PACKETHEADERSIZE = 3,
	NET_PACKETHEADERSIZE_CONNLESS = 6,
	NET_MAX_PAYLOAD = NET_MAX_PACKETSIZE - NET_PACKETHEADERSIZE_CONNLESS, // 1394
	// Room for the compressed payload behind the header when sending: the datagram less its
	// header and one spare byte. Only a result smaller than the payload is sent, so any
	// capacity of at least NET_MAX_PAYLOAD yields the same bytes.
	NET_COMPRESSION_CAPACITY = NET_MAX_PACKETSIZE - NET_PACKETHEADERSIZE - 1, // 1396

	NET_MAX_CHUNKHEADERSIZE = 3,
	NET_CHUNKHEADERSIZE_VITAL = 3,
	NET_CHUNKHEADERSIZE = 2,
	// The chunk header's size field has 10 bits.
	NET_MAX_CHUNKSIZE = 1023,
	// Largest data that Send takes at all (a connectionless packet carries up to this plus one).
	NET_MAX_SENDSIZE = NET_MAX_PAYLOAD - 1, // 1393

	NET_MAX_SEQUENCE = 1 << 10,
	NET_SEQUENCE_MASK = NET_MAX_SEQUENCE - 1,
	// Sequences from ack - NET_BACKROOM_SIZE to ack count as already received.
	NET_BACKROOM_SIZE = NET_MAX_SEQUENCE / 2,

	// NET_MAX_CLIENTS comes from protocol.h; one address may hold every slot.
	NET_MAX_CLIENTS_PER_IP_LIMIT = NET_MAX_CLIENTS,

	NET_CONNSTATE_OFFLINE = 0,
	NET_CONNSTATE_CONNECT = 1,
	NET_CONNSTATE_PENDING = 2,
	NET_CONNSTATE_ONLINE = 3,
	NET_CONNSTATE_ERROR = 4,

	NET_PACKETFLAG_CONTROL = 1,
	NET_PACKETFLAG_CONNLESS = 2,
	NET_PACKETFLAG_RESEND = 4,
	NET_PACKETFLAG_COMPRESSION = 8,

	NET_CHUNKFLAG_VITAL = 1,
	NET_CHUNKFLAG_RESEND = 2,

	NET_CTRLMSG_KEEPALIVE = 0,
	NET_CTRLMSG_CONNECT = 1,
	NET_CTRLMSG_CONNECTACCEPT = 2,
	NET_CTRLMSG_ACCEPT = 3,
	NET_CTRLMSG_CLOSE = 4,

	// Resend buffer of a connection.
	NET_CONN_BUFFERSIZE = 1024 * 32,
	// A peer's requests to resend (the resend flag) are honoured at once after a quiet spell and
	// then at most once per interval: one that comes sooner waits for the interval's end. A real
	// peer that lost a datagram asks in each packet until the resent chunks arrive, so asking
	// again within the interval is mostly the same loss told twice.
	NET_RESEND_REQUEST_INTERVAL_MS = 100,
	// What a connection sends again, requested or on its own resend timer, is paid from a budget
	// of bytes (chunk headers and data) that holds a whole resend buffer and fills up at the
	// rate. A real peer needs its unacknowledged chunks once per loss; a sender that asks for
	// them over and over gets no more than the rate.
	NET_RESEND_BUDGET_BYTES = NET_CONN_BUFFERSIZE,
	NET_RESEND_BYTES_PER_SECOND = 8 * 1024,
	// The packet under construction is flushed before a chunk (header included) that would
	// bring it this far; what stays queued is below it, so within the largest payload.
	NET_FLUSH_THRESHOLD = NET_MAX_PAYLOAD - NET_MAX_CHUNKHEADERSIZE - 1, // 1390

	NET_ERRORSTRING_SIZE = 256,
	// A peer's close reason is cut to this many characters.
	NET_CLOSE_REASON_MAXLEN = 127,

	NET_BAN_REASON_SIZE = 128,
	NET_MAX_BANS = 1024,
	NET_BAN_HASH_SIZE = 256,

	NET_MAX_BANMASTERS = 16,
	NET_BANMASTER_PORT = 8302,
	NET_BANMASTER_MARKER_SIZE = 8,
};

enum
{
	// Datagrams the server's queue holds before it sends them in one batch (a pass sends more in
	// further batches); each has room for a whole packet.
	NET_SEND_QUEUE_SIZE = NET_BATCH_MAX,
	// Datagrams the endpoint takes from its socket in one batch: a tick's worth of a full server.
	NET_RECV_QUEUE_SIZE = 32,
};

// The derived sizes are what the peers use on the wire; a change to the base sizes shows here.
static_assert(NET_MAX_PAYLOAD == 1394, "payload of a 1400-byte datagram behind the 6-byte connectionless prefix");
static_assert(NET_MAX_SENDSIZE == 1393, "largest data Send takes");
static_assert(NET_COMPRESSION_CAPACITY == 1396, "capacity of the Huffman coder when sending");
static_assert(NET_PACKETHEADERSIZE + NET_COMPRESSION_CAPACITY <= NET_MAX_PACKETSIZE, "a compressed payload fits the datagram");
static_assert(NET_COMPRESSION_CAPACITY >= NET_MAX_PAYLOAD, "every payload that compression shrinks fits the capacity");
static_assert(NET_FLUSH_THRESHOLD == 1390, "flush point of the packet under construction");
static_assert(NET_FLUSH_THRESHOLD <= NET_MAX_PAYLOAD, "a packet under construction never outgrows its payload");

// Ban-list server messages (connectionless data), each starting with its 8-byte marker.
extern const unsigned char BANMASTER_IPCHECK[NET_BANMASTER_MARKER_SIZE];
extern const unsigned char BANMASTER_IPOK[NET_BANMASTER_MARKER_SIZE];
extern const unsigned char BANMASTER_IPBAN[NET_BANMASTER_MARKER_SIZE];

typedef int (*NETFUNC_DELCLIENT)(int ClientID, const char *pReason, void *pUser);
typedef int (*NETFUNC_NEWCLIENT)(int ClientID, void *pUser);

// One message between the network and its owner.
struct CNetChunk
{
	// -1 for a connectionless chunk
	int m_ClientID;
	NETADDR m_Address;
	// sending: NETSENDFLAG_*; received: 0, or NETSENDFLAG_CONNLESS
	int m_Flags;
	int m_DataSize;
	// of a received chunk: valid until the next receive call
	const void *m_pData;
};

class CNetChunkHeader
{
public:
	int m_Flags;
	int m_Size;
	int m_Sequence; // -1 when the chunk is not vital

	// Write the 2- or 3-byte header; return the position after it.
	unsigned char *Pack(unsigned char *pData) const;
	// Read a header (the caller makes sure 2 bytes, or 3 for a vital chunk, are there).
	unsigned char *Unpack(unsigned char *pData);

	static int HeaderSize(int Flags) { return (Flags & NET_CHUNKFLAG_VITAL) ? NET_CHUNKHEADERSIZE_VITAL : NET_CHUNKHEADERSIZE; }
};

// A vital chunk waiting for its acknowledgement; its data bytes follow it in the same
// ring-buffer item.
class CNetChunkResend
{
public:
	int m_Flags;
	int m_DataSize;
	unsigned char *m_pData;

	int m_Sequence;
	int64_t m_LastSendTime;
	int64_t m_FirstSendTime;
};

// The datagrams that one thread sends on one socket while the queue is open: they stay in
// their order and go out together when it is flushed, closed or full, with one system call
// where the system allows. What other threads and other sockets send goes out at once.
class CNetSendQueue
{
	NETSOCKET m_Socket;
	int m_Num;
	NETDATAGRAM m_aDatagrams[NET_SEND_QUEUE_SIZE];
	unsigned char m_aaData[NET_SEND_QUEUE_SIZE][NET_MAX_PACKETSIZE];

public:
	CNetSendQueue();
	~CNetSendQueue();
	CNetSendQueue(const CNetSendQueue &) = delete;
	CNetSendQueue &operator=(const CNetSendQueue &) = delete;

	void Init(NETSOCKET Socket);
	// From now on this thread's datagrams on the socket wait here. One queue is open per thread.
	void Open();
	// Sends what waits, in order.
	void Flush();
	// Flushes and lets the datagrams go out at once again.
	void Close();
	bool IsOpen() const;
	int NumWaiting() const { return m_Num; }

	// Keeps a datagram when this thread's open queue is for the socket; false when it is to be
	// sent at once (no such queue, or a datagram larger than a packet: the queue is flushed
	// first, so the order holds).
	static bool Hold(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size);
};

// Datagrams taken from a socket by the batch and handed out one by one, in the order they came.
class CNetRecvQueue
{
	int m_Num;
	int m_Next;
	NETDATAGRAM m_aDatagrams[NET_RECV_QUEUE_SIZE];
	unsigned char m_aaData[NET_RECV_QUEUE_SIZE][NET_MAX_PACKETSIZE];

public:
	CNetRecvQueue();
	void Clear();
	// The next datagram (NET_MAX_PACKETSIZE bytes of room, a longer one is cut), taking a new
	// batch from the socket when the last is used up; null when none is waiting. Valid until the
	// next call.
	NETDATAGRAM *Next(NETSOCKET Socket);
	// Whether datagrams taken from the socket are still to be handed out.
	bool Pending() const { return m_Next < m_Num; }
};

// A packet in memory.
class CNetPacketConstruct
{
public:
	int m_Flags;
	int m_Ack;
	int m_NumChunks;
	int m_DataSize;
	unsigned char m_aChunkData[NET_MAX_PAYLOAD];
};

class CNetConnection
{
	friend class CNetRecvUnpacker;

public:
	// Traffic counters; only ResetStats clears them.
	struct CStats
	{
		int64_t m_SentPackets;
		int64_t m_SentBytes;
		int64_t m_RecvPackets;
		int64_t m_RecvBytes;
	};

private:
	unsigned short m_Sequence; // last vital chunk queued
	unsigned short m_Ack; // last vital chunk received in order
	unsigned m_State;

	int m_RemoteClosed;

	TStaticRingBuffer<CNetChunkResend, NET_CONN_BUFFERSIZE> m_Buffer;

	int64_t m_LastRecvTime;
	int64_t m_LastSendTime;

	char m_aErrorString[NET_ERRORSTRING_SIZE];

	CNetPacketConstruct m_Construct;

	// resend requests and the budget of what is sent again (time_get units)
	int64_t m_NextResendRequestTime; // the earliest time a request is honoured
	bool m_ResendRequestPending; // one came sooner and waits for that time
	int64_t m_ResendBudgetFullTime; // when the budget is whole again

	NETADDR m_PeerAddr;
	NETSOCKET m_Socket;
	CStats m_Stats;

	void AckChunks(int Ack);

	int QueueChunkEx(int Flags, int DataSize, const void *pData, int Sequence);
	void SendControl(int ControlMsg, const void *pExtra, int ExtraSize);
	void ResendChunk(CNetChunkResend *pResend);
	void Resend();
	void OnResendRequest(int64_t Now);
	// Pays for sending the chunk again; false when the budget does not hold it now.
	bool TakeResendBudget(const CNetChunkResend *pResend, int64_t Now);

public:
	CNetConnection();

	void Init(NETSOCKET Socket);
	void Reset();

	int Connect(NETADDR *pAddr);
	void Disconnect(const char *pReason);

	int Update();
	int Flush();

	// 1 for every packet but a close message.
	int Feed(CNetPacketConstruct *pPacket, NETADDR *pAddr);
	// Chunk flags NET_CHUNKFLAG_*; -1 when the chunk is refused or the resend buffer is
	// full (the connection has then closed itself).
	int QueueChunk(int Flags, int DataSize, const void *pData);

	void SignalResend();

	void ResetStats();
	// Cut to 255 characters.
	void SetError(const char *pString);
	const char *ErrorString() const { return m_aErrorString; }
	int State() const { return (int)m_State; }
	const NETADDR *PeerAddress() const { return &m_PeerAddr; }
	bool RemoteClosed() const { return m_RemoteClosed != 0; }
	int64_t LastRecvTime() const { return m_LastRecvTime; }
	const CStats *Stats() const { return &m_Stats; }
	// Sequence numbers, for tests and statistics.
	int Sequence() const { return m_Sequence; }
	int Ack() const { return m_Ack; }
};

// The chunks of the packet being delivered.
class CNetRecvUnpacker
{
public:
	bool m_Valid;

	NETADDR m_Addr;
	CNetConnection *m_pConnection;
	int m_CurrentChunk;
	int m_ClientID;
	CNetPacketConstruct m_Data;

	CNetRecvUnpacker() { Clear(); }
	void Clear();
	void Start(const NETADDR *pAddr, CNetConnection *pConnection, int ClientID);
	int FetchChunk(CNetChunk *pChunk);
};

class CNetServer
{
public:
	struct CBanInfo
	{
		NETADDR m_Addr; // port 0
		int m_Expires; // time_timestamp seconds, -1 for life
		char m_aReason[NET_BAN_REASON_SIZE];
	};

	struct CBan
	{
		CBanInfo m_Info;

		// hash bucket
		CBan *m_pHashNext;
		CBan *m_pHashPrev;

		// ban list or free list
		CBan *m_pNext;
		CBan *m_pPrev;
	};

private:
	struct CSlot
	{
		CNetConnection m_Connection;
		// Its drop is running: what is sent to it meanwhile is ignored, and a drop of it from
		// inside (a failed send, a kick) is the one running.
		bool m_Dropping;
		// A send to it failed: it is dropped at the next Update, and sends to it are ignored
		// until then. A send never drops a client at once, so no caller finds the client it
		// sent to gone when the send returns.
		bool m_DropPending;
		// The peer it had when its connection closed itself on a failed send, for ClientAddr
		// until the drop is done (the drop's log line and owner need the address).
		bool m_HasDropAddr;
		NETADDR m_DropAddr;
	};

	NETSOCKET m_Socket;
	CSlot m_aSlots[NET_MAX_CLIENTS];
	int m_MaxClients;
	int m_MaxClientsPerIP;

	CBan *m_aBans[NET_BAN_HASH_SIZE];
	CBan m_BanPool[NET_MAX_BANS];
	CBan *m_BanPool_FirstFree;
	CBan *m_BanPool_FirstUsed;

	NETFUNC_NEWCLIENT m_pfnNewClient;
	NETFUNC_DELCLIENT m_pfnDelClient;
	void *m_UserPtr;

	CNetRecvUnpacker m_RecvUnpacker;
	CNetRecvQueue m_RecvQueue;
	CNetSendQueue m_SendQueue;

	NETADDR m_aBanmasters[NET_MAX_BANMASTERS];
	int m_NumBanmasters;

	// What a sender without a connection gets out of the endpoint: close messages that refuse
	// a connect or answer a banned address, new connections, and log lines about datagrams that
	// are refused (and, through AllowLogLine, about connections that never got past the
	// handshake).
	CRateLimiter m_RefusalLimiter;
	CRateLimiter m_ConnectLimiter;
	CRateLimiter m_LogLimiter;


	CBan *FindBan(const NETADDR *pAddr);
	void SendBanAnswer(const NETADDR *pAddr, const CBan *pBan, int Now);
	void SendCloseTo(const NETADDR *pAddr, const void *pReason, int ReasonSize);
	void HandleConnect(const NETADDR *pAddr);
	bool SlotFree(int ClientID) const;
	void LinkBanByExpiry(CBan *pBan);
	void UnlinkBanFromList(CBan *pBan);

public:
	CNetServer();

	int Open(NETADDR BindAddr, int MaxClients, int MaxClientsPerIP, int Flags);
	int Close();
	int SetCallbacks(NETFUNC_NEWCLIENT pfnNewClient, NETFUNC_DELCLIENT pfnDelClient, void *pUser);

	int Recv(CNetChunk *pChunk);
	int Send(CNetChunk *pChunk);
	int Update();

	void Drop(int ClientID, const char *pReason);

	// Seconds 0 bans for life; negative seconds are refused (-1).
	int BanAdd(NETADDR Addr, int Seconds, const char *pReason);
	int BanRemove(NETADDR Addr);
	void BanRemoveByObject(CBan *pBan);
	int BanNum() const;
	int BanGet(int Index, CBanInfo *pInfo) const;

	// 0 added, 1 lookup failed, 2 list full
	int BanmasterAdd(const char *pAddrStr);
	int BanmasterNum() const { return m_NumBanmasters; }
	NETADDR *BanmasterGet(int Index);
	int BanmasterCheck(const NETADDR *pAddr) const;
	void BanmastersClear() { m_NumBanmasters = 0; }

	int SetMaxClientsPerIP(int Max);
	int MaxClients() const { return m_MaxClients; }
	int MaxClientsPerIP() const { return m_MaxClientsPerIP; }
	NETSOCKET Socket() const { return m_Socket; }
	// The queue of what the endpoint's owner sends in one pass (see CNetSendQueue); it is open
	// only while the owner opens it.
	CNetSendQueue *SendQueue() { return &m_SendQueue; }
	// Whether datagrams already taken from the socket wait for Recv (a pass that stopped early
	// left them): the owner must not wait for the socket then.
	bool RecvPending() const { return m_RecvQueue.Pending(); }
	const CRateLimiter &RefusalLimiter() const { return m_RefusalLimiter; }
	const CRateLimiter &ConnectLimiter() const { return m_ConnectLimiter; }
	const CRateLimiter &LogLimiter() const { return m_LogLimiter; }
	// Whether a log line about a sender of this address (a connection that never got past the
	// handshake) may be written now, under the same limit as the lines about refused datagrams.
	bool AllowLogLine(const NETADDR *pAddr);
	// Whether a failed send has the client waiting for its drop at the next Update.
	bool DropPending(int ClientID) const { return m_aSlots[ClientID].m_DropPending; }

	// A slot's connection; ClientID must be 0 to NET_MAX_CLIENTS - 1.
	const CNetConnection *Connection(int ClientID) const { return &m_aSlots[ClientID].m_Connection; }
	int ClientState(int ClientID) const { return m_aSlots[ClientID].m_Connection.State(); }
	const NETADDR *ClientAddr(int ClientID) const { return m_aSlots[ClientID].m_HasDropAddr ? &m_aSlots[ClientID].m_DropAddr : m_aSlots[ClientID].m_Connection.PeerAddress(); }
};

class CNetClient
{
	NETSOCKET m_Socket;
	CNetConnection m_Connection;
	CNetRecvUnpacker m_RecvUnpacker;
	unsigned char m_aRecvBuffer[NET_MAX_PACKETSIZE];

public:
	CNetClient();

	int Open(NETADDR BindAddr, int Flags);
	int Close();

	int Connect(NETADDR *pAddr);
	int Disconnect(const char *pReason);
	int Update();

	int Recv(CNetChunk *pChunk);
	int Send(CNetChunk *pChunk);
	int Flush();

	// NETSTATE_*
	int State() const;
	int GotProblems() const;
	const char *ErrorString() const { return m_Connection.ErrorString(); }
	int ResetErrorString();

	NETSOCKET Socket() const { return m_Socket; }
	const CNetConnection *Connection() const { return &m_Connection; }
};

class CNetBase
{
	static IOHANDLE ms_DataLogSent;
	static IOHANDLE ms_DataLogRecv;

	// Why a datagram was refused, or NET_DECODE_OK.
	enum
	{
		NET_DECODE_OK = 0,
		NET_DECODE_BAD_SIZE,
		NET_DECODE_CONNLESS_TOO_SMALL,
		NET_DECODE_UNDECODABLE,
	};
	static int DecodePacket(unsigned char *pBuffer, int Size, CNetPacketConstruct *pPacket);
	// A refusal of an undecodable payload is logged only in debug mode.
	static bool RefusalIsLogged(int Refusal);
	static void LogRefusal(int Refusal, int Size);

public:
	static CHuffman ms_Huffman;

	// Builds the shared Huffman coder; once, before any packet is sent or received.
	static void Init();

	static int Compress(const void *pData, int DataSize, void *pOutput, int OutputSize);
	static int Decompress(const void *pData, int DataSize, void *pOutput, int OutputSize);

	// Packet dumps; a null file leaves that direction as it was.
	static void OpenLog(IOHANDLE DataLogSent, IOHANDLE DataLogRecv);
	static void CloseLog();

	static void SendControlMsg(NETSOCKET Socket, const NETADDR *pAddr, int Ack, int ControlMsg, const void *pExtra, int ExtraSize);
	// The caller keeps DataSize at most NET_MAX_PAYLOAD.
	static void SendPacketConnless(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int DataSize);
	static void SendPacket(NETSOCKET Socket, const NETADDR *pAddr, CNetPacketConstruct *pPacket);
	// 0 when the datagram is a valid packet, -1 otherwise (with the log line of the refusal).
	static int UnpackPacket(unsigned char *pBuffer, int Size, CNetPacketConstruct *pPacket);
	// Takes one datagram from the socket (into a NET_MAX_PACKETSIZE buffer) and decodes it:
	// 1 decoded, 0 invalid and dropped, -1 nothing waiting. The log line of a refusal is
	// written only when the limiter, if one is given, lets it through for the sender.
	static int ReadPacket(NETSOCKET Socket, NETADDR *pAddr, unsigned char *pBuffer, CNetPacketConstruct *pPacket, CRateLimiter *pLogLimiter = nullptr);
	// The same with the datagrams taken from the socket by the batch.
	static int ReadPacket(NETSOCKET Socket, CNetRecvQueue *pQueue, NETADDR *pAddr, CNetPacketConstruct *pPacket, CRateLimiter *pLogLimiter = nullptr);

	// Whether Seq lies in the 513 sequences from Ack - 512 to Ack (modulo 1024).
	static bool IsSeqInBackroom(int Seq, int Ack);

	// Whether an endpoint's Send takes DataSize bytes: at most NET_MAX_SENDSIZE, and through a
	// connection no more than a chunk header can hold (NET_MAX_CHUNKSIZE).
	static bool SendSizeFits(int DataSize, bool Connless);

	// Test hook. A send filter sees every outgoing datagram before it reaches the socket and
	// returns false to swallow it (tests drop or hold back datagrams this way). Null restores
	// the default. (The protocol's clock is CClock, engine/clock.h.)
	typedef bool (*FSendFilter)(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser);
	static void SetSendFilter(FSendFilter pfnFilter, void *pUser);
	// Sends one datagram through the filter (and, while this thread has a send queue open for
	// the socket, into the queue).
	static void SendDatagram(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size);
	// A room filter sees every vital chunk that a connection would keep for resending and returns
	// false to refuse it as a full resend buffer would: the queueing fails (tests make a send to
	// a chosen peer fail this way). Null restores the default.
	typedef bool (*FResendRoomFilter)(const NETADDR *pPeer, const void *pData, int Size, void *pUser);
	static void SetResendRoomFilter(FResendRoomFilter pfnFilter, void *pUser);
	static bool ResendRoomAllowed(const NETADDR *pPeer, const void *pData, int Size);
};

// Address equality the way the protocol needs it: type, the 16 bytes and the port.
bool NetAddrEqual(const NETADDR *pA, const NETADDR *pB);
// The same with both ports ignored.
bool NetAddrEqualNoPort(const NETADDR *pA, const NETADDR *pB);

#endif
