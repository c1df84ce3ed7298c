/* A minimal game context: it lets clients through the start-info handshake into the game and
 * otherwise does nothing. It stands in until the full game context exists. */
#include <base/system.h>
#include <engine/kernel.h>
#include <engine/server.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>

// Registers the static size of each net object type with the server at init and then reacts to a
// single message, the client's start info. OnMessage checks the slot number, unpacks the message,
// marks the client ready and answers that it may enter. IsClientReady gives that mark back to the
// server; connect and drop both clear it, so a slot starts afresh for its next client. The
// remaining callbacks are empty or return fixed values.
class CMinimalGameContext : public IGameServer
{
	enum
	{
		MAX_CLIENTS = NETPROTO_MAX_CLIENTS,
	};

	IServer *m_pServer = nullptr;
	bool m_aReady[MAX_CLIENTS] = {};
	CNetObjHandler m_NetObjHandler;

	IServer *Server()
	{
		// Looked up on first use and kept for later calls.
		if(!m_pServer)
			m_pServer = Kernel()->RequestInterface<IServer>();
		return m_pServer;
	}

	static bool ValidID(int ClientID) { return ClientID >= 0 && ClientID < MAX_CLIENTS; }

public:
	void OnInit() override
	{
		for(int i = 0; i < NUM_NETOBJTYPES; i++)
			Server()->SnapSetStaticsize(i, m_NetObjHandler.GetObjSize(i));
	}
	void OnConsoleInit() override {}
	void OnShutdown() override {}

	void OnTick() override {}
	void OnPreSnap() override {}
	void OnSnap(int ClientID) override { (void)ClientID; }
	void OnPostSnap() override {}

	void OnMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) override
	{
		if(!ValidID(ClientID))
			return;
		// Unpacking comes before the type check, so a message that fails to unpack changes no
		// state.
		void *pRawMsg = m_NetObjHandler.SecureUnpackMsg(MsgID, pUnpacker);
		if(!pRawMsg)
			return;
		// A repeated start info gets no second answer until a connect or drop clears the flag.
		if(MsgID == NETMSGTYPE_CL_STARTINFO && !m_aReady[ClientID])
		{
			m_aReady[ClientID] = true;
			CNetMsg_Sv_ReadyToEnter Msg;
			Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_FLUSH, ClientID);
		}
	}

	void OnClientConnected(int ClientID) override
	{
		if(ValidID(ClientID))
			m_aReady[ClientID] = false;
	}
	void OnClientEnter(int ClientID) override { (void)ClientID; }
	void OnClientDrop(int ClientID, const char *pReason) override
	{
		(void)pReason;
		if(ValidID(ClientID))
			m_aReady[ClientID] = false;
	}
	void OnClientDirectInput(int ClientID, void *pInput) override
	{
		(void)ClientID;
		(void)pInput;
	}
	void OnClientPredictedInput(int ClientID, void *pInput) override
	{
		(void)ClientID;
		(void)pInput;
	}

	bool IsClientReady(int ClientID) override { return ValidID(ClientID) && m_aReady[ClientID]; }
	bool IsClientPlayer(int ClientID) override
	{
		(void)ClientID;
		return true;
	}

	const char *GameType() override { return ""; }
	const char *Version() override { return "0.6 Vortrun"; }
	const char *NetVersion() override { return GAME_NETVERSION; }

	void OnSetAuthed(int ClientID, int Level) override
	{
		(void)ClientID;
		(void)Level;
	}
	bool PlayerCollision() override { return true; }
	bool PlayerHooking() override { return true; }
};

IGameServer *CreateGameServer() { return new CMinimalGameContext; }
