/* What the game sees of the server engine, and what the server engine calls in the game. */
#ifndef ENGINE_SERVER_H
#define ENGINE_SERVER_H

#include <base/system.h>
#include <engine/kernel.h>
#include <engine/message.h>

class CUnpacker;

class IServer : public IInterface
{
public:
	static const char *InterfaceName() { return "server"; }

protected:
	// Protected, so the game can only read the tick through Tick(); advancing it is up to the
	// implementing class.
	int m_CurrentGameTick;
	int m_TickSpeed;

public:
	// The values are combined with a bitwise or, so a new flag needs a bit that none of these
	// uses.
	enum
	{
		// Bits of the flags argument of SendMsg.
		MSGFLAG_VITAL = 1,
		MSGFLAG_FLUSH = 2,
		MSGFLAG_NORECORD = 4,
		MSGFLAG_NOSEND = 16,
	};

	class CClientInfo
	{
	public:
		// Borrowed text: the structure has no destructor and frees nothing.
		const char *m_pName;
		int m_Latency;
	};

	int Tick() const { return m_CurrentGameTick; }
	int TickSpeed() const { return m_TickSpeed; }

	virtual const char *ClientName(int ClientID) = 0;
	virtual const char *ClientClan(int ClientID) = 0;
	virtual int ClientCountry(int ClientID) = 0;
	virtual bool ClientIngame(int ClientID) = 0;
	virtual int GetClientInfo(int ClientID, CClientInfo *pInfo) = 0;
	// The connection's address of a client in any state but free, as text with the port 0;
	// the buffer is left alone otherwise.
	virtual void GetClientAddr(int ClientID, char *pAddrStr, int Size) = 0;
	virtual int *LatestInput(int ClientID, int *pSize) = 0;

	virtual int SendMsg(CMsgPacker *pMsg, int Flags, int ClientID) = 0;

	// Packs a protocol message (anything with a MsgID() and a Pack(CPacker *)) and sends it.
	template<class T>
	int SendPackMsg(T *pMsg, int Flags, int ClientID)
	{
		// The constructor has already written the message id when Pack runs, so the body lands
		// behind it in the same buffer.
		CMsgPacker Packer(pMsg->MsgID());
		// A non-zero result from Pack means failure: the half-filled packer is dropped, nothing is
		// sent and the caller gets -1.
		if(pMsg->Pack(&Packer))
			return -1;
		// The packer lives on this stack frame, so an implementation of SendMsg must not keep the
		// pointer after it returns.
		return SendMsg(&Packer, Flags, ClientID);
	}

	virtual void SetClientName(int ClientID, const char *pName) = 0;
	virtual void SetClientClan(int ClientID, const char *pClan) = 0;
	virtual void SetClientCountry(int ClientID, int Country) = 0;
	virtual void SetClientScore(int ClientID, int Score) = 0;

	virtual int SnapNewID() = 0;
	virtual void SnapFreeID(int ID) = 0;
	virtual void *SnapNewItem(int Type, int ID, int Size) = 0;
	virtual void SnapSetStaticsize(int ItemType, int Size) = 0;

	// Negative, so neither can be mistaken for a client slot, which starts at 0. RCON_CID_SERV has
	// the same value as IConsole::CLIENT_SERVER.
	enum
	{
		RCON_CID_SERV = -1,
		RCON_CID_VOTE = -2,
	};
	virtual int IsAuthed(int ClientID) = 0;
	virtual void Kick(int ClientID, const char *pReason) = 0;
	// The same address whole, with its port.
	virtual void GetClientAddr(int ClientID, NETADDR *pAddr) = 0;
	virtual void SetRconLevel(int ClientID, int Level) = 0;
	virtual void SetClientAuthed(int ClientID, int Level) = 0;
};

class IGameServer : public IInterface
{
public:
	static const char *InterfaceName() { return "gameserver"; }

protected:
public:
	virtual void OnInit() = 0;
	// main calls this before it runs autoexec.cfg and the command line, so commands registered
	// here can already be used in both.
	virtual void OnConsoleInit() = 0;
	virtual void OnShutdown() = 0;

	virtual void OnTick() = 0;
	virtual void OnPreSnap() = 0;
	virtual void OnSnap(int ClientID) = 0;
	virtual void OnPostSnap() = 0;

	virtual void OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) = 0;

	virtual void OnClientConnected(int ClientID) = 0;
	virtual void OnClientEnter(int ClientID) = 0;
	virtual void OnClientDrop(int ClientID, const char *pReason) = 0;
	// The input arrives untyped and without a size, so the engine and the game must agree on its
	// layout beforehand. The same holds for OnClientPredictedInput.
	virtual void OnClientDirectInput(int ClientID, void *pInput) = 0;
	virtual void OnClientPredictedInput(int ClientID, void *pInput) = 0;

	virtual bool IsClientReady(int ClientID) = 0;
	virtual bool IsClientPlayer(int ClientID) = 0;

	virtual const char *GameType() = 0;
	virtual const char *Version() = 0;
	virtual const char *NetVersion() = 0;

	virtual void OnSetAuthed(int ClientID, int Level) = 0;
	virtual bool PlayerCollision() = 0;
	virtual bool PlayerHooking() = 0;
};

// The caller owns the returned object; main deletes it after the server and the kernel.
extern IGameServer *CreateGameServer();

#endif
