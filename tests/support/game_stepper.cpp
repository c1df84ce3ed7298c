/*
 * Runs the real game one tick at a time on the calling thread, with a server subclass that records
 * snapshot items and messages. Start writes the map into a temporary directory, makes that the
 * working directory, creates the server objects and initialises the game; Shutdown ends the game
 * and takes all of it down. A tick raises the server's counter, hands the stored inputs to the
 * game, ticks it and fills one snapshot per client plus the demo's. Queries read those snapshots
 * and the message log, which grows until cleared. Ticking needs a successful Start, as it uses the
 * game and server pointers unchecked.
 */
#include "game_stepper.h"

#include "dir_storage.h"
#include "quiet_engine.h"
#include "room_map.h"
#include "server_setup.h"
#include "temp_dir.h"

#include <base/system.h>
#include <engine/console.h>
#include <engine/map.h>
#include <engine/server/server.h>
#include <engine/server/server_objects.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <engine/shared/snapshot.h>
#include <game/server/entities/character.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <mapbuilder.h>
#include <mapdesc.h>

#include <cstdio>

namespace
{
const char *const MAP_NAME = "stepper";
} // namespace

// The server object with the tick under the test's control; snapshot items go into the
// stepper's current snapshot (within the limits of a real snapshot) and messages into its log.
class CGameStepper::CStepperServer : public CServer
{
public:
	CGameStepper *m_pOwner = nullptr;
	CSnap *m_pSnap = nullptr;
	int m_SnapDataSize = 0;

	void SetTick(int Tick) { m_CurrentGameTick = Tick; }

	void *SnapNewItem(int Type, int ID, int Size) override
	{
		// what the real builder asserts on
		if(Type < 0 || Type > 0xffff || ID < 0 || ID > 0xffff || Size < 0 || Size % 4)
		{
			fprintf(stderr, "game stepper: bad snapshot item type=%d id=%d size=%d\n", Type, ID, Size);
			abort();
		}
		// Null goes back when no snapshot is open, which is the case outside SnapAll, or when this
		// one is full. Each item counts 4 bytes beside its data, so 20 bytes of data use up 24.
		if(!m_pSnap || (int)m_pSnap->size() >= CSnapshot::MAX_ITEMS || m_SnapDataSize + Size + 4 > CSnapshot::MAX_DATA_SIZE)
			return nullptr;
		m_SnapDataSize += Size + 4;
		CSnapItem Item;
		Item.m_Type = Type;
		Item.m_ID = ID;
		Item.m_vData.assign(Size / 4, 0);
		m_pSnap->push_back(std::move(Item));
		// The caller fills in the fields through this pointer, so the item is stored first and its
		// zeroed data is handed out in place.
		return m_pSnap->back().m_vData.data();
	}

	int SendMsg(CMsgPacker *pMsg, int Flags, int ClientID) override
	{
		CSentMsg Msg;
		static_cast<CTestClient::CMessage &>(Msg) = PackedGameMessage(*pMsg);
		Msg.m_ClientID = ClientID;
		Msg.m_Flags = Flags;
		// One call makes one entry, with the ClientID the game passed; a message for several
		// receivers is not split up here.
		m_pOwner->m_vMessages.push_back(Msg);
		return 0;
	}
};

// Members are destroyed in reverse order: the server objects, then the storage, then the directory
// with the map in it.
struct CGameStepper::CObjects
{
	CTempDir m_Dir;
	// outlives the server objects, which borrow it
	std::unique_ptr<CDirStorage> m_pStorage;
	std::unique_ptr<CServerObjects> m_pServer = std::make_unique<CServerObjects>();
};

CGameStepper::CGameStepper()
{
	for(auto &Input : m_aInputs)
	{
		mem_zero(&Input, sizeof(Input));
		// The aim starts one unit to the right, because a zero target has no direction.
		Input.m_TargetX = 1;
	}
}

CGameStepper::~CGameStepper()
{
	Shutdown();
}

void CGameStepper::Shutdown()
{
	// The destructor comes here even when nothing was built or a failed start has already cleaned
	// up.
	if(!m_pObjects)
		return;
	// as the main loop ends it; the objects then go in the program's order
	if(m_Initialised)
		m_pGame->OnShutdown();
	m_Initialised = false;
	m_pGame = nullptr;
	m_pServer = nullptr;
	m_pConsole = nullptr;
	// The server objects go while their storage and directory still exist. The process then leaves
	// the directory before it is destroyed, since some systems do not remove one that is in use as
	// the working directory.
	m_pObjects->m_pServer.reset();
	if(!m_PrevCwd.empty())
		fs_chdir(m_PrevCwd.c_str());
	m_pObjects.reset();
}

bool CGameStepper::Start(const char *pMapDescription, const std::vector<std::string> &vCommands)
{
	std::string Error;
	std::unique_ptr<CMapBuilder> pBuilder = BuildMapFromDescription(pMapDescription, &Error);
	if(!pBuilder)
	{
		m_Error = "map description: " + Error;
		return false;
	}
	return Start(*pBuilder, vCommands);
}

void CGameStepper::BuildRoom(CMapBuilder &Builder, int SwitchNumber)
{
	BuildWalledRoom(Builder, 1, Builder.Height() - 2);
	// On a 32 x 32 map the spawn is at tile (1, 30) and the switch at (30, 1), both just inside
	// the walls. Zero or a negative number places no switch.
	if(SwitchNumber > 0)
		Builder.SetSwitch(Builder.Width() - 2, 1, TILE_SWITCHOPEN, SwitchNumber);
}

bool CGameStepper::Start(const CMapBuilder &Map, const std::vector<std::string> &vCommands)
{
	// Only a successful start blocks another one: each failure below resets m_pObjects, directly
	// while the working directory is unchanged and through Shutdown after that.
	if(m_pObjects)
	{
		m_Error = "already started";
		return false;
	}
	m_pObjects = std::make_unique<CObjects>();
	CObjects &Obj = *m_pObjects;
	if(!Obj.m_Dir.Valid() || fs_makedir(Obj.m_Dir.Join("maps").c_str()) != 0)
	{
		m_Error = "no temporary directory";
		m_pObjects.reset();
		return false;
	}
	std::string MapFile = std::string("maps/") + MAP_NAME + ".map";
	if(!Map.SaveToFile(Obj.m_Dir.Join(MapFile).c_str()))
	{
		m_Error = "could not write the map";
		m_pObjects.reset();
		return false;
	}

	// files the game writes by plain paths (the score store) stay in the directory too
	char aCwd[1024];
	m_PrevCwd = fs_getcwd(aCwd, sizeof(aCwd)) ? aCwd : "";
	fs_chdir(Obj.m_Dir.Path().c_str());

	// the server with the test's seams on a storage double; the game as the program makes it; an
	// engine that neither logs nor starts a thread
	Obj.m_pStorage = std::make_unique<CDirStorage>(Obj.m_Dir.Path());
	m_pServer = new CStepperServer;
	m_pServer->m_pOwner = this;
	CServerObjects::CParts Parts;
	Parts.m_pServer = m_pServer;
	Parts.m_pEngine = CQuietEngine::Process();
	Parts.m_pStorage = Obj.m_pStorage.get();
	// The test's lines run after sv_map, but the file loaded below is MapFile whatever they set.
	std::vector<std::string> vLines = {std::string("sv_map ") + MAP_NAME};
	vLines.insert(vLines.end(), vCommands.begin(), vCommands.end());
	if(!StartServerObjects(Obj.m_pServer.get(), Parts, vLines, &m_Error))
	{
		Shutdown();
		return false;
	}
	m_pGame = static_cast<CGameContext *>(Obj.m_pServer->GameServer());
	m_pConsole = Obj.m_pServer->Console();
	// what the main loop's start takes from the kernel: the game server, the map, the storage
	m_pServer->TakeKernelObjects();

	if(!Obj.m_pServer->Map()->Load(MapFile.c_str()))
	{
		m_Error = "could not load the map";
		Shutdown();
		return false;
	}
	m_pServer->SetTick(0);
	m_pGame->OnInit();
	// Set only after OnInit, so that Shutdown does not end a game that never began.
	m_Initialised = true;
	return true;
}

CGameWorld *CGameStepper::World()
{
	return m_pGame ? &m_pGame->m_World : nullptr;
}

void CGameStepper::Execute(const char *pLine)
{
	m_pConsole->ExecuteLine(pLine, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
}

bool CGameStepper::AddClient(int ClientID, const char *pName)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || m_aClients[ClientID] || !m_pGame)
		return false;
	CServer::CClient &Client = m_pServer->m_aClients[ClientID];
	// State and name are in place before the game hears of the client, as its callbacks may ask
	// the server for them. Without pName, slot 3 is called "player3".
	Client.m_State = CServer::CClient::STATE_INGAME;
	char aName[16];
	str_format(aName, sizeof(aName), "player%d", ClientID);
	str_copy(Client.m_aName, pName ? pName : aName, sizeof(Client.m_aName));
	m_aClients[ClientID] = true;
	m_pGame->OnClientConnected(ClientID);
	m_pGame->OnClientEnter(ClientID);
	return true;
}

void CGameStepper::DropClient(int ClientID, const char *pReason)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS || !m_aClients[ClientID])
		return;
	// The game is told while the server slot still holds the client. The slot's stored input is
	// kept, so a client added there later begins with it.
	m_pGame->OnClientDrop(ClientID, pReason);
	m_pServer->m_aClients[ClientID].m_State = CServer::CClient::STATE_EMPTY;
	m_aClients[ClientID] = false;
}

CPlayer *CGameStepper::Player(int ClientID)
{
	if(!m_pGame || ClientID < 0 || ClientID >= MAX_CLIENTS)
		return nullptr;
	return m_pGame->m_apPlayers[ClientID];
}

CCharacter *CGameStepper::Character(int ClientID)
{
	return m_pGame ? m_pGame->GetPlayerChar(ClientID) : nullptr;
}

bool CGameStepper::SpawnAt(const std::vector<std::pair<int, vec2>> &vClients)
{
	// At 50 ticks a second this stops at tick 51; a stepper already past that point does not tick
	// here.
	while(CurrentTick() <= m_pServer->TickSpeed())
		Tick();
	for(const auto &Client : vClients)
		if(!AddClient(Client.first))
			return false;
	Tick();
	for(const auto &Client : vClients)
	{
		if(!Character(Client.first))
			return false;
		Place(Client.first, Client.second);
	}
	// These ticks can move the characters, by gravity for instance, so they are placed once more
	// and the test begins with them at rest on the exact spot.
	Tick(3);
	for(const auto &Client : vClients)
		Place(Client.first, Client.second);
	return true;
}

void CGameStepper::StillCharacters()
{
	m_pGame->Tuning()->Set("gravity", 0.0f);
	m_pGame->Tuning()->Set("player_collision", 0.0f);
	m_pGame->Tuning()->Set("player_hooking", 0.0f);
}

void CGameStepper::Place(int ClientID, vec2 Pos)
{
	CCharacter *pChr = Character(ClientID);
	if(!pChr)
		return;
	pChr->m_Pos = Pos;
	pChr->m_Core.m_Pos = Pos;
	pChr->m_Core.m_Vel = vec2(0, 0);
	// With the previous position moved too, the jump does not look like a path travelled from the
	// old place.
	pChr->m_PrevPos = Pos;
}

void CGameStepper::SetRaceTeam(int ClientID, int Team)
{
	// The cast is unchecked: it needs a game type whose controller is a CGameControllerVortrun.
	CGameControllerVortrun *pController = static_cast<CGameControllerVortrun *>(m_pGame->m_pController);
	pController->m_Teams.SetForceCharacterTeam(ClientID, Team);
}

CEntity *CGameStepper::FirstEntity(int Type)
{
	return m_pGame ? m_pGame->m_World.FindFirst(Type) : nullptr;
}

CEntity *CGameStepper::NextEntity(CEntity *pEnt)
{
	return pEnt->TypeNext();
}

bool CGameStepper::Exists(const CEntity *pEntity)
{
	// Only addresses are compared and pEntity is never dereferenced, so it may point to an entity
	// that is already destroyed. A new entity at the same address would match as well.
	for(int Type = 0; Type < NUM_ENTITY_TYPES; Type++)
		for(CEntity *pEnt = FirstEntity(Type); pEnt; pEnt = NextEntity(pEnt))
			if(pEnt == pEntity)
				return true;
	return false;
}

int CGameStepper::CountSound(int ClientID, int Sound) const
{
	int Num = 0;
	for(int Heard : Sounds(ClientID))
		Num += Heard == Sound;
	return Num;
}

std::vector<CNetObj_Laser> CGameStepper::Beams(int ClientID) const
{
	std::vector<CNetObj_Laser> vBeams;
	for(const CSnapItem *pItem : Items(ClientID, NETOBJTYPE_LASER))
		vBeams.push_back(*pItem->As<CNetObj_Laser>());
	return vBeams;
}

std::vector<int> CGameStepper::Sounds(int ClientID) const
{
	std::vector<int> vSounds;
	for(const CSnapItem *pItem : Items(ClientID, NETEVENTTYPE_SOUNDWORLD))
		vSounds.push_back(pItem->As<CNetEvent_SoundWorld>()->m_SoundID);
	return vSounds;
}

void CGameStepper::SetInput(int ClientID, const CNetObj_PlayerInput &Input, bool Direct)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	m_aInputs[ClientID] = Input;
	// For a slot without a client the input is only stored, and applies from the first tick after
	// one is added.
	if(Direct && m_aClients[ClientID])
	{
		CNetObj_PlayerInput Copy = Input;
		m_pGame->OnClientDirectInput(ClientID, &Copy);
	}
}

void CGameStepper::PressFire(int ClientID)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	// The counter goes from 0 to 2 and from a held 3 to 4. It always ends even, which means
	// released, so a press also ends a hold.
	CNetObj_PlayerInput Input = m_aInputs[ClientID];
	// a press and its release
	Input.m_Fire = (Input.m_Fire + 2) & ~1;
	SetInput(ClientID, Input, true);
}

void CGameStepper::HoldFire(int ClientID, bool Held)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	CNetObj_PlayerInput Input = m_aInputs[ClientID];
	// The counter moves only when its parity has to change: holding turns 2 into 3, and holding
	// again leaves it at 3.
	if(((Input.m_Fire & 1) != 0) != Held)
		Input.m_Fire++;
	SetInput(ClientID, Input, true);
}

void CGameStepper::Aim(int ClientID, int TargetX, int TargetY)
{
	if(ClientID < 0 || ClientID >= MAX_CLIENTS)
		return;
	CNetObj_PlayerInput Input = m_aInputs[ClientID];
	Input.m_TargetX = TargetX;
	Input.m_TargetY = TargetY;
	SetInput(ClientID, Input, true);
}

void CGameStepper::Tick(int Num)
{
	for(int n = 0; n < Num; n++)
	{
		TickGame();
		SnapAll();
	}
}

void CGameStepper::TickGame()
{
	// The counter moves before the inputs go out, so the game takes them as inputs for the new
	// tick. It gets copies, which leaves the stored input unchanged for the next one.
	m_pServer->SetTick(m_pServer->Tick() + 1);
	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		if(!m_aClients[i])
			continue;
		CNetObj_PlayerInput Copy = m_aInputs[i];
		m_pGame->OnClientPredictedInput(i, &Copy);
	}
	m_pGame->OnTick();
}

int CGameStepper::CurrentTick() const
{
	return m_pServer ? m_pServer->Tick() : 0;
}

void CGameStepper::SnapAll()
{
	m_pGame->OnPreSnap();
	// The demo (-1) comes first, though its snapshot is stored last, at index MAX_CLIENTS. Empty
	// slots are skipped, so LastSnap still shows the final snapshot of a dropped client.
	for(int i = -1; i < MAX_CLIENTS; i++)
	{
		if(i >= 0 && !m_aClients[i])
			continue;
		CSnap &Snap = m_aLastSnaps[i < 0 ? MAX_CLIENTS : i];
		Snap.clear();
		m_pServer->m_pSnap = &Snap;
		m_pServer->m_SnapDataSize = 0;
		m_pGame->OnSnap(i);
	}
	m_pServer->m_pSnap = nullptr;
	m_pGame->OnPostSnap();
}

const CGameStepper::CSnap &CGameStepper::LastSnap(int ClientID) const
{
	// The result is a reference, so an id out of range needs an empty snapshot that outlives the
	// call.
	static const CSnap s_Empty;
	if(ClientID < -1 || ClientID >= MAX_CLIENTS)
		return s_Empty;
	return m_aLastSnaps[ClientID < 0 ? MAX_CLIENTS : ClientID];
}

std::vector<const CGameStepper::CSnapItem *> CGameStepper::Items(const CSnap &Snap, int Type)
{
	// The pointers lead into Snap itself; those from LastSnap are good only until the next SnapAll
	// clears it. Beams and Sounds return copies instead.
	std::vector<const CSnapItem *> vItems;
	for(const CSnapItem &Item : Snap)
		if(Item.m_Type == Type)
			vItems.push_back(&Item);
	return vItems;
}

std::vector<CGameStepper::CSentMsg> CGameStepper::Messages(int MsgID) const
{
	std::vector<CSentMsg> vMsgs;
	// These are copies, so they outlast ClearMessages.
	for(const CSentMsg &Msg : m_vMessages)
		if(Msg.m_MsgID == MsgID)
			vMsgs.push_back(Msg);
	return vMsgs;
}
