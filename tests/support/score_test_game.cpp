/*
 * Runs the real game context against a server double whose clients are slots in memory, so that
 * score stores can be driven without a network or a server loop. One kernel ties server, console,
 * storage and game together, and the controller is made by hand after the game's console set-up.
 * Joining fills the slot before the game hears of the client; leaving empties it only afterwards.
 * Chat from the game arrives in SendMsg, which decodes it and appends it to a single list that
 * ChatTo and ChatToAll filter.
 */
#include "score_test_game.h"

#include <base/system.h>
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/score.h>

#include <cstring>

CScoreTestServer::CScoreTestServer()
{
	m_CurrentGameTick = 1;
	m_TickSpeed = 50;
}

void CScoreTestServer::SetClient(int ClientID, const char *pName, bool Ingame)
{
	m_aSlots[ClientID].m_Used = true;
	m_aSlots[ClientID].m_Ingame = Ingame;
	str_copy(m_aSlots[ClientID].m_aName, pName, sizeof(m_aSlots[ClientID].m_aName));
}

void CScoreTestServer::RemoveClient(int ClientID)
{
	m_aSlots[ClientID] = CSlot();
}

std::vector<std::string> CScoreTestServer::ChatTo(int ClientID) const
{
	std::vector<std::string> vTexts;
	for(const CChat &Chat : m_vChat)
		if(Chat.m_To == ClientID || Chat.m_To == -1)
			vTexts.push_back(Chat.m_Text);
	return vTexts;
}

std::vector<std::string> CScoreTestServer::ChatToAll() const
{
	std::vector<std::string> vTexts;
	for(const CChat &Chat : m_vChat)
		if(Chat.m_To == -1)
			vTexts.push_back(Chat.m_Text);
	return vTexts;
}

const char *CScoreTestServer::ClientName(int ClientID)
{
	// A client that is only ready already has its name here, while GetClientInfo below also
	// demands the in-game state.
	if(ClientID < 0 || ClientID >= NUM_SLOTS || !m_aSlots[ClientID].m_Used)
		return "(invalid)";
	return m_aSlots[ClientID].m_aName;
}
const char *CScoreTestServer::ClientClan(int) { return ""; }
int CScoreTestServer::ClientCountry(int) { return -1; }
bool CScoreTestServer::ClientIngame(int ClientID)
{
	return ClientID >= 0 && ClientID < NUM_SLOTS && m_aSlots[ClientID].m_Ingame;
}
int CScoreTestServer::GetClientInfo(int ClientID, CClientInfo *pInfo)
{
	if(ClientID < 0 || ClientID >= NUM_SLOTS || !m_aSlots[ClientID].m_Ingame)
		return 0;
	pInfo->m_pName = m_aSlots[ClientID].m_aName;
	pInfo->m_Latency = 0;
	return 1;
}
void CScoreTestServer::GetClientAddr(int ClientID, char *pAddrStr, int Size)
{
	// The last byte is the slot plus one, so client 4 ends in 5 and no two clients share an
	// address. The NETADDR overload repeats this mapping; change both together.
	str_format(pAddrStr, Size, "127.0.0.%d", ClientID + 1);
}
void CScoreTestServer::GetClientAddr(int ClientID, NETADDR *pAddr)
{
	mem_zero(pAddr, sizeof(*pAddr));
	pAddr->type = NETTYPE_IPV4;
	pAddr->ip[0] = 127;
	pAddr->ip[3] = (unsigned char)(ClientID + 1);
	pAddr->port = 8303;
}
int *CScoreTestServer::LatestInput(int, int *pSize)
{
	*pSize = 0;
	return nullptr;
}

int CScoreTestServer::SendMsg(CMsgPacker *pMsg, int Flags, int ClientID)
{
	if(Flags & MSGFLAG_NOSEND)
		return 0;
	CChat Chat;
	// What does not decode as chat leaves no record, and the caller gets the same 0 either way.
	if(!DecodeChat(PackedGameMessage(*pMsg), &Chat))
		return 0;
	Chat.m_To = ClientID;
	m_vChat.push_back(Chat);
	return 0;
}

void CScoreTestServer::SetClientName(int ClientID, const char *pName)
{
	str_copy(m_aSlots[ClientID].m_aName, pName, sizeof(m_aSlots[ClientID].m_aName));
}
void CScoreTestServer::SetClientClan(int, const char *) {}
void CScoreTestServer::SetClientCountry(int, int) {}
void CScoreTestServer::SetClientScore(int, int) {}
int CScoreTestServer::SnapNewID() { return 0; }
void CScoreTestServer::SnapFreeID(int) {}
void *CScoreTestServer::SnapNewItem(int, int, int) { return nullptr; }
void CScoreTestServer::SnapSetStaticsize(int, int) {}
int CScoreTestServer::IsAuthed(int) { return 0; }
void CScoreTestServer::Kick(int, const char *) {}
void CScoreTestServer::SetRconLevel(int, int) {}
void CScoreTestServer::SetClientAuthed(int, int) {}

CScoreTestGame::CScoreTestGame(bool SqlBuild) :
	m_Console(SqlBuild),
	m_Storage(m_StorageDir.Path())
{
	m_pKernel = IKernel::Create();
	m_pGame = new CGameContext;
	m_pKernel->RegisterInterface(static_cast<IServer *>(&m_Server));
	m_pKernel->RegisterInterface(m_Console.m_pConsole);
	m_pKernel->RegisterInterface(static_cast<IStorage *>(&m_Storage));
	m_pKernel->RegisterInterface(static_cast<IGameServer *>(m_pGame));
	m_pGame->OnConsoleInit();
	// The controller holds the map's record time; the stores are made after it, as at a map
	// start.
	m_pGame->m_pController = new CGameControllerVortrun(m_pGame);
}

CScoreTestGame::~CScoreTestGame()
{
	// The store goes first and its pointer is cleared, so the drops below find no store instead of
	// a deleted one. The controller is deleted only after them, as the game may still use it while
	// players leave.
	delete m_pGame->m_pScore;
	m_pGame->m_pScore = nullptr;
	for(int i = 0; i < CScoreTestServer::NUM_SLOTS; i++)
		if(m_pGame->m_apPlayers[i])
			Leave(i);
	delete m_pGame->m_pController;
	m_pGame->m_pController = nullptr;
	delete m_pGame;
	delete m_pKernel;
}

void CScoreTestGame::Join(int ClientID, const char *pName, bool Ingame)
{
	m_Server.SetClient(ClientID, pName, Ingame);
	m_pGame->OnClientConnected(ClientID);
}

void CScoreTestGame::Leave(int ClientID)
{
	// The slot is still filled during the drop, so the game can look up the leaving client's name.
	m_pGame->OnClientDrop(ClientID, "left");
	m_Server.RemoveClient(ClientID);
}

void CScoreTestGame::Tick()
{
	// Both counters start at 1, so the first call makes it tick 2. Only the store is ticked; the
	// game context and its controller are not.
	m_Server.SetTick(++m_Tick);
	if(m_pGame->m_pScore)
		m_pGame->m_pScore->Tick();
}

std::vector<std::string> CScoreTestGame::Execute(int ClientID, const char *pLine)
{
	return m_Console.RunLine(pLine, ClientID, 0);
}
