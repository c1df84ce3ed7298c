/*
 * Plays a server and its clients on one thread under a clock that moves only when told to. A send
 * filter catches each outgoing datagram in a queue; Deliver then sends them one by one, waits
 * until each is at its receiver's socket and lets the receiver handle it, which may queue replies,
 * until the queue is empty. Connecting, joining, waiting and ticking all build on that loop, so a
 * whole exchange is over when they return. Work done by the server runs between BeginServerWork
 * and EndServerWork, where the hooks of the session's user are called.
 */
#include "scripted_session.h"

#include "net_harness.h"
#include "quiet_engine.h"
#include "server_setup.h"
#include "temp_dir.h"
#include "test_client.h"

#include <engine/console.h>
#include <engine/message.h>
#include <engine/server/server.h>
#include <engine/server/server_objects.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/server/gamecontext.h>

#include <mapbuilder.h>

namespace
{
// Names the map both when the folder is written and in the server's start lines; the two have to
// agree.
const char *const MAP_NAME = "scripted";
// How long a delivered datagram may take to show up at its receiver's socket.
const int DELIVERY_TIMEOUT_MS = 5000;
} // namespace

// A game client: its own endpoint, the join steps as the messages ask for them, and the ticks
// of the snapshots it received, for its acknowledgements.
class CScriptedSession::CClient
{
public:
	CNetClient m_Net;
	NETADDR m_Addr;
	std::string m_Name;
	bool m_InGame = false;
	bool m_Deaf = false;
	int m_AckLag = 0;
	std::vector<int> m_vSnapTicks;
	CNetObj_PlayerInput m_Input;

	CClient()
	{
		mem_zero(&m_Input, sizeof(m_Input));
		m_Input.m_TargetX = 1;
	}

	void Send(CMsgPacker *pMsg, bool System, int Flags) { SendPackedMsg(&m_Net, pMsg, Flags, System); }

	void SendInfo()
	{
		CMsgPacker Msg(NETMSG_INFO);
		Msg.AddString(GAME_NETVERSION, 128);
		Msg.AddString("", 128);
		Send(&Msg, true, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	}

	// The tick to acknowledge, m_AckLag snapshots behind the newest. With ticks 10, 12 and 14
	// received, lag 0 gives 14 and lag 2 gives 10; lag 3 or a negative lag gives -1, meaning no
	// snapshot.
	int AckTick() const
	{
		if(m_AckLag < 0 || (int)m_vSnapTicks.size() <= m_AckLag)
			return -1;
		return m_vSnapTicks[m_vSnapTicks.size() - 1 - m_AckLag];
	}

	void SendInput(int IntendedTick)
	{
		CMsgPacker Msg(NETMSG_INPUT);
		Msg.AddInt(AckTick());
		Msg.AddInt(IntendedTick);
		Msg.AddInt((int)sizeof(m_Input));
		const int *pInts = (const int *)&m_Input;
		for(unsigned i = 0; i < sizeof(m_Input) / sizeof(int); i++)
			Msg.AddInt(pInts[i]);
		// Not vital, so a lost input is not sent again; Tick sends a fresh one for each tick
		// anyway.
		Send(&Msg, true, NETSENDFLAG_FLUSH);
	}

	void HandleSystem(int Msg, CUnpacker *pUnpacker)
	{
		if(Msg == NETMSG_MAP_CHANGE)
		{
			// the map is the client's own already: no download
			CMsgPacker Ready(NETMSG_READY);
			Send(&Ready, true, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		}
		else if(Msg == NETMSG_CON_READY)
			SendStartInfo(&m_Net, m_Name.c_str());
		else if(Msg == NETMSG_SNAP || Msg == NETMSG_SNAPSINGLE || Msg == NETMSG_SNAPEMPTY)
		{
			const int Tick = pUnpacker->GetInt();
			pUnpacker->GetInt(); // tick - delta tick
			bool Complete = true;
			// Only this kind carries part numbers; reading them from the other two would take the
			// wrong integers.
			if(Msg == NETMSG_SNAP)
			{
				const int NumParts = pUnpacker->GetInt();
				const int Part = pUnpacker->GetInt();
				// Of three parts only part 2 completes the tick. Datagrams are delivered in the
				// order they were sent, so the last part stands for the whole snapshot.
				Complete = Part == NumParts - 1;
			}
			if(!pUnpacker->Error() && Complete && (m_vSnapTicks.empty() || m_vSnapTicks.back() != Tick))
				m_vSnapTicks.push_back(Tick);
		}
	}

	// Handles every chunk that arrived.
	void Receive()
	{
		CNetChunk Chunk;
		while(m_Net.Recv(&Chunk))
		{
			if(Chunk.m_ClientID == -1)
				continue;
			CUnpacker Unpacker;
			Unpacker.Reset(Chunk.m_pData, Chunk.m_DataSize);
			int Msg = Unpacker.GetInt();
			if(Unpacker.Error())
				continue;
			// The lowest bit marks a system message and the rest is its number: 5 is system
			// message 2, and 4 is game message 2.
			const bool System = Msg & 1;
			Msg >>= 1;
			if(System)
				HandleSystem(Msg, &Unpacker);
			else if(Msg == NETMSGTYPE_SV_READYTOENTER && !m_InGame)
			{
				CMsgPacker Enter(NETMSG_ENTERGAME);
				Send(&Enter, true, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
				// Set when the request is sent, not when the server has handled it; it also keeps
				// a repeated ready message from sending a second request.
				m_InGame = true;
			}
		}
	}
};

// Members are destroyed in reverse order: the server, then its folder, then the clock, which
// therefore outlives everything that reads the time.
struct CScriptedSession::CObjects
{
	CFakeClock m_Clock;
	CTempDir m_Dir;
	// torn down first, inside the folder
	std::unique_ptr<CServerObjects> m_pServer = std::make_unique<CServerObjects>();
};

CScriptedSession::CScriptedSession() = default;

CScriptedSession::~CScriptedSession()
{
	Shutdown();
}

// Ends the session in an order that matters, also after a Start that failed half way; a second
// call returns at once. The server ends its run while the sockets are still open, and what it
// sends then is held and thrown away, so clients do not see the end.
void CScriptedSession::Shutdown()
{
	if(!m_pObjects)
		return;
	if(m_Running)
	{
		BeginServerWork();
		m_pServer->EndRun();
		EndServerWork();
		m_Running = false;
	}
	for(auto &pClient : m_apClients)
	{
		if(pClient)
			net_udp_close(pClient->m_Net.Socket());
		pClient.reset();
	}
	if(m_pServer)
		net_udp_close(m_pServer->NetServer()->Socket());
	// The filter holds a pointer to this session and must not outlive it.
	CNetBase::SetSendFilter(nullptr, nullptr);
	m_FirstHeld = m_NumHeld = 0;

	m_pGame = nullptr;
	m_pServer = nullptr;
	m_pObjects->m_pServer.reset();
	// Leaves the temporary folder before the reset below deletes it.
	if(!m_PrevCwd.empty())
		fs_chdir(m_PrevCwd.c_str());
	m_pObjects.reset();
}

// Send filter: copies the datagram into the queue and returns false so that it is not sent now.
// Entries below m_NumHeld are in use; those after it keep their buffers for later datagrams, so
// the vector grows only when all are taken.
bool CScriptedSession::HoldDatagram(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size, void *pUser)
{
	CScriptedSession *pThis = (CScriptedSession *)pUser;
	if(pThis->m_NumHeld == pThis->m_vHeld.size())
		pThis->m_vHeld.emplace_back();
	CHeld &Held = pThis->m_vHeld[pThis->m_NumHeld++];
	Held.m_From = Socket;
	Held.m_To = *pAddr;
	Held.m_Data.assign((const unsigned char *)pData, (const unsigned char *)pData + Size);
	return false;
}

bool CScriptedSession::Start(const CMapBuilder &Map, const std::vector<std::string> &vCommands)
{
	if(m_pObjects)
	{
		m_Error = "already started";
		return false;
	}
	m_pObjects = std::make_unique<CObjects>();
	CObjects &Obj = *m_pObjects;
	if(!Obj.m_Dir.Valid() || !WriteServerFolder(Obj.m_Dir.Path(), MAP_NAME, Map))
	{
		m_Error = "could not write the server folder";
		m_pObjects.reset();
		return false;
	}

	char aCwd[1024];
	m_PrevCwd = fs_getcwd(aCwd, sizeof(aCwd)) ? aCwd : "";
	if(fs_chdir(Obj.m_Dir.Path().c_str()) != 0)
	{
		m_Error = "could not enter " + Obj.m_Dir.Path();
		m_PrevCwd.clear();
		m_pObjects.reset();
		return false;
	}

	// the packet coder is the process's, the same for every session: built once
	static const bool s_CoderBuilt = []() {
		CNetBase::Init();
		return true;
	}();
	(void)s_CoderBuilt;
	// Installed before the server exists, so that its very first datagram is held too. From here
	// on a failure has to go through Shutdown, which removes the filter again.
	CNetBase::SetSendFilter(HoldDatagram, this);

	// the server and the game as the program makes them, on the session's clock; an engine that
	// neither logs nor starts a thread
	m_ServerPort = FindFreeUdpPort();
	std::vector<std::string> vLines = LoopbackServerLines(m_ServerPort, MAP_NAME);
	// The caller's lines come after the defaults and so can override them.
	vLines.insert(vLines.end(), vCommands.begin(), vCommands.end());
	CServerObjects::CParts Parts;
	Parts.m_pEngine = CQuietEngine::Process();
	if(!StartServerObjects(Obj.m_pServer.get(), Parts, vLines, &m_Error))
	{
		Shutdown();
		return false;
	}
	m_pServer = Obj.m_pServer->Server();
	m_pGame = static_cast<CGameContext *>(Obj.m_pServer->GameServer());

	BeginServerWork();
	const bool Started = m_pServer->BeginRun();
	EndServerWork();
	if(!Started)
	{
		m_Error = "the server did not start (map or endpoint)";
		Shutdown();
		return false;
	}
	// Set only after a successful BeginRun, as Shutdown calls EndRun on the strength of it.
	m_Running = true;
	return Deliver();
}

// Calls the hook only when no span is open. Spans do not count their depth: after two begins, the
// first end closes the span and the second does nothing.
void CScriptedSession::BeginServerWork()
{
	if(!m_InServerWork && m_pfnBeforeServerWork)
		m_pfnBeforeServerWork();
	m_InServerWork = true;
}

void CScriptedSession::EndServerWork()
{
	if(m_InServerWork && m_pfnAfterServerWork)
		m_pfnAfterServerWork();
	m_InServerWork = false;
}

// Empties the queue, including the replies that arise on the way; false when a datagram does not
// reach its socket in time. Having one datagram under way at a time makes the order the same in
// each run.
bool CScriptedSession::Deliver()
{
	while(m_FirstHeld < m_NumHeld)
	{
		// the receiver's replies are held while this one is handled: work on a copy
		const NETSOCKET From = m_vHeld[m_FirstHeld].m_From;
		const NETADDR To = m_vHeld[m_FirstHeld].m_To;
		// Takes the bytes without copying and leaves the previous delivery's buffer in the entry
		// for reuse. A reference into m_vHeld would not do, as a reply may make the vector grow
		// and move.
		m_vDelivering.swap(m_vHeld[m_FirstHeld].m_Data);
		// Rewinds once the last entry is taken, before it is handled: with first 2 and count 3
		// both become 0, and a reply goes into entry 0.
		if(++m_FirstHeld == m_NumHeld)
			m_FirstHeld = m_NumHeld = 0;

		CClient *pReceiver = nullptr;
		int ReceiverIndex = -1;
		// The port alone decides, since server and clients share the loopback address.
		const bool ToServer = To.port == m_ServerPort;
		if(!ToServer)
		{
			for(int i = 0; i < MAX_CLIENTS; i++)
			{
				if(m_apClients[i] && NetAddrEqual(&m_apClients[i]->m_Addr, &To))
				{
					pReceiver = m_apClients[i].get();
					ReceiverIndex = i;
				}
			}
		}
		const bool FromServer = m_pServer && From.ipv4sock == m_pServer->NetServer()->Socket().ipv4sock;
		// Called before the deaf check, so the hook also sees what a deaf client misses. The
		// client is -1 when no slot has the address, and the data pointer holds only during the
		// call.
		if(FromServer && m_pfnOnServerDatagram)
		{
			CServerDatagram Datagram;
			Datagram.m_Tick = m_pServer->Tick();
			Datagram.m_Client = ReceiverIndex;
			Datagram.m_pData = m_vDelivering.data();
			Datagram.m_Size = (int)m_vDelivering.size();
			m_pfnOnServerDatagram(Datagram);
		}
		// Skipped before the send, as waiting for a datagram that nobody reads would leave it in
		// the socket for later.
		if(!ToServer && (!pReceiver || pReceiver->m_Deaf))
			continue;

		net_udp_send(From, &To, m_vDelivering.data(), (int)m_vDelivering.size());
		const NETSOCKET Socket = ToServer ? m_pServer->NetServer()->Socket() : pReceiver->m_Net.Socket();
		if(!net_socket_read_wait(Socket, DELIVERY_TIMEOUT_MS))
		{
			m_Error = "a datagram did not arrive within " + std::to_string(DELIVERY_TIMEOUT_MS) + " ms";
			return false;
		}
		if(ToServer)
		{
			BeginServerWork();
			m_pServer->PumpNetwork();
			EndServerWork();
		}
		else
			pReceiver->Receive();
	}
	return true;
}

bool CScriptedSession::Connect(int Index)
{
	if(!m_pServer || Index < 0 || Index >= MAX_CLIENTS || m_apClients[Index])
		return false;
	auto pClient = std::make_unique<CClient>();
	pClient->m_Name = "client" + std::to_string(Index);
	CClient *pRaw = pClient.get();
	// The lambda may run for several ports; m_Addr is set only for the one that opened, and
	// Deliver finds the client by it.
	const int Port = NetOpenOnFreePort([&](NETADDR Addr) {
		if(!pRaw->m_Net.Open(Addr, 0))
			return false;
		pRaw->m_Addr = Addr;
		return true;
	});
	if(!Port)
	{
		m_Error = "no client port";
		return false;
	}
	m_apClients[Index] = std::move(pClient);

	NETADDR ServerAddr = NetLocalAddr(m_ServerPort);
	pRaw->m_Net.Connect(&ServerAddr);
	// The whole handshake happens in this call, as each answer joins the queue that is being
	// emptied. A client that is not online afterwards keeps its slot until Leave or Shutdown.
	if(!Deliver())
		return false;
	if(pRaw->m_Net.State() != NETSTATE_ONLINE)
	{
		m_Error = "client " + std::to_string(Index) + " did not connect";
		return false;
	}
	return true;
}

bool CScriptedSession::Join(int Index, const char *pName)
{
	if(!Connect(Index))
		return false;
	CClient *pRaw = m_apClients[Index].get();
	pRaw->m_Name = pName;
	// Starts the chain that HandleSystem and Receive carry on: map change, ready, start info,
	// enter. The name must be set by now, because the start info is sent within the Deliver below.
	pRaw->SendInfo();
	if(!Deliver())
		return false;
	if(!pRaw->m_InGame)
		m_Error = "client " + std::to_string(Index) + " did not get into the game";
	return pRaw->m_InGame;
}

void CScriptedSession::Leave(int Index, const char *pReason)
{
	if(Index < 0 || Index >= MAX_CLIENTS || !m_apClients[Index])
		return;
	m_apClients[Index]->m_Net.Disconnect(pReason);
	m_apClients[Index]->m_InGame = false;
	// The closing datagram is still held and goes out through the client's own socket, so it has
	// to be delivered before that is closed.
	Deliver();
	net_udp_close(m_apClients[Index]->m_Net.Socket());
	m_apClients[Index].reset();
}

bool CScriptedSession::HasClient(int Index) const
{
	return Index >= 0 && Index < MAX_CLIENTS && m_apClients[Index];
}

const NETADDR *CScriptedSession::ClientAddress(int Index) const
{
	return HasClient(Index) ? &m_apClients[Index]->m_Addr : nullptr;
}

bool CScriptedSession::SendChunk(int Index, const void *pData, int Size, int Flags)
{
	if(!HasClient(Index))
		return false;
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_ClientID = 0;
	Chunk.m_pData = pData;
	Chunk.m_DataSize = Size;
	Chunk.m_Flags = Flags;
	m_apClients[Index]->m_Net.Send(&Chunk);
	// a chunk without the flush flag goes with the client's next packet
	return Deliver();
}

bool CScriptedSession::SendDatagram(int Index, const void *pData, int Size)
{
	if(!HasClient(Index))
		return false;
	const NETADDR ServerAddr = NetLocalAddr(m_ServerPort);
	CNetBase::SendDatagram(m_apClients[Index]->m_Net.Socket(), &ServerAddr, pData, Size);
	return Deliver();
}

void CScriptedSession::SetDeaf(int Index, bool Deaf)
{
	if(HasClient(Index))
		m_apClients[Index]->m_Deaf = Deaf;
}

// Lets time pass without running a game tick: only the network of both sides is served, first the
// server's, then the clients'.
bool CScriptedSession::Wait(int Ms)
{
	if(!m_pServer)
		return false;
	m_pObjects->m_Clock.AdvanceMs(Ms);
	// Whole seconds only: 2500 ms moves this by 2, and 999 ms does not move it.
	m_pObjects->m_Clock.AdvanceSeconds(Ms / 1000);
	BeginServerWork();
	m_pServer->PumpNetwork();
	EndServerWork();
	if(!Deliver())
		return false;
	for(auto &pClient : m_apClients)
	{
		if(pClient)
			pClient->m_Net.Update();
	}
	return Deliver();
}

bool CScriptedSession::Execute(const char *pLine)
{
	if(!m_pServer)
		return false;
	BeginServerWork();
	m_pObjects->m_pServer->Console()->ExecuteLine(pLine, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
	EndServerWork();
	return Deliver();
}

CServer *CScriptedSession::Server()
{
	return m_pServer;
}

bool CScriptedSession::InGame(int Index) const
{
	return Index >= 0 && Index < MAX_CLIENTS && m_apClients[Index] && m_apClients[Index]->m_InGame;
}

CNetObj_PlayerInput &CScriptedSession::Input(int Index)
{
	// Stands in for a missing client, so a caller can write through the reference without a check;
	// the writes reach nobody.
	static CNetObj_PlayerInput s_Dummy;
	if(Index < 0 || Index >= MAX_CLIENTS || !m_apClients[Index])
		return s_Dummy;
	return m_apClients[Index]->m_Input;
}

void CScriptedSession::SetAckLag(int Index, int Lag)
{
	if(Index >= 0 && Index < MAX_CLIENTS && m_apClients[Index])
		m_apClients[Index]->m_AckLag = Lag;
}

// Only queues the message. The next call that delivers hands it over; if that is Tick, the server
// reads it after that tick's DoTick.
void CScriptedSession::Say(int Index, const char *pText)
{
	if(Index < 0 || Index >= MAX_CLIENTS || !m_apClients[Index])
		return;
	CNetMsg_Cl_Say Msg;
	Msg.m_Team = 0;
	Msg.m_pMessage = pText;
	CMsgPacker Packer(Msg.MsgID());
	Msg.Pack(&Packer);
	m_apClients[Index]->Send(&Packer, false, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

int CScriptedSession::CurrentTick() const
{
	return m_pServer ? m_pServer->Tick() : 0;
}

bool CScriptedSession::Tick(int Num)
{
	if(!m_pServer)
		return false;
	for(int n = 0; n < Num; n++)
	{
		m_pObjects->m_Clock.AdvanceMs(TICK_MS);

		BeginServerWork();
		m_pServer->DoTick();
		// Without high bandwidth, snapshots are made on even ticks only: 4, 6, 8.
		if(g_Config.m_SvHighBandwidth || m_pServer->Tick() % 2 == 0)
			m_pServer->DoSnapshot();
		m_pServer->PumpNetwork();
		EndServerWork();
		if(!Deliver())
			return false;

		for(auto &pClient : m_apClients)
		{
			if(!pClient)
				continue;
			pClient->m_Net.Update();
			// Sent after the snapshots were delivered, so the acknowledgement counts the newest
			// one. At server tick 100 the input is meant for tick 102, and the Deliver below
			// brings it in before tick 101 runs.
			if(pClient->m_InGame)
				pClient->SendInput(m_pServer->Tick() + 2);
		}
		if(!Deliver())
			return false;
	}
	return true;
}
