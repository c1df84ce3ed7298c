/* The real game context on a map built by code, stepped tick by tick from the test thread: no
 * network and no main loop. The objects are built as the program builds them (server_objects.h,
 * with a storage double and an engine that neither logs nor starts a thread), and the server has
 * the game server and the storage as at the main loop's start. The server is the real server
 * object with two seams: the test sets its tick, and the snapshot items and the messages the
 * game sends are recorded instead of being sent. Clients are slots marked as in the game; the
 * test gives their inputs.
 *
 * g_Config is global: one stepper at a time per process. */
#ifndef TESTS_SUPPORT_GAME_STEPPER_H
#define TESTS_SUPPORT_GAME_STEPPER_H

#include "game_client_view.h"
#include "game_messages.h"

#include <base/vmath.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCharacter;
class CEntity;
class CGameContext;
class CGameWorld;
class CMapBuilder;
class CPlayer;
class IConsole;

class CGameStepper
{
public:
	enum
	{
		MAX_CLIENTS = NET_MAX_CLIENTS,
	};

	// One snapshot item as the game added it.
	struct CSnapItem : CSnapItemView
	{
		int m_Type;
	};
	typedef std::vector<CSnapItem> CSnap;

	// One message the game sent (game_messages.h reads it), with its receiver and flags.
	struct CSentMsg : CTestClient::CMessage
	{
		int m_ClientID;
		int m_Flags;
	};

	CGameStepper();
	~CGameStepper();
	CGameStepper(const CGameStepper &) = delete;
	CGameStepper &operator=(const CGameStepper &) = delete;

	// Builds the objects, writes and loads the map, runs the console lines (configuration level,
	// before the game initialises) and initialises the game for the map. False when any of it
	// failed (Error() tells why).
	bool Start(const CMapBuilder &Map, const std::vector<std::string> &vCommands = {});
	// The same with a map description (tools/mapbuild/mapdesc.h).
	bool Start(const char *pMapDescription, const std::vector<std::string> &vCommands = {});
	// Makes the builder's map a walled room (room_map.h) with its spawn point in the bottom left
	// corner (tile 1, height - 2). With a switch number, a switch tile of that number in the
	// top right corner gives the map the switch states 0 to that number (all on).
	static void BuildRoom(CMapBuilder &Builder, int SwitchNumber = 0);
	const std::string &Error() const { return m_Error; }

	CGameContext *Game() { return m_pGame; }
	CGameWorld *World();
	IConsole *Console() { return m_pConsole; }
	void Execute(const char *pLine);

	// A client in the game slot ClientID: it connects and enters (its character spawns at the
	// next tick the controller has a spawn point). False when the slot is taken.
	bool AddClient(int ClientID, const char *pName = nullptr);
	void DropClient(int ClientID, const char *pReason = "");
	CPlayer *Player(int ClientID);
	CCharacter *Character(int ClientID); // the living character, else null
	// Adds the clients, lets them spawn, puts them at their places and ticks until their direct
	// inputs reach the weapons (three predicted inputs). False when one did not spawn. A map's
	// first second is run first: a freeze within a second of tick 0 is refused (the freeze tick
	// of a fresh character is 0).
	bool SpawnAt(const std::vector<std::pair<int, vec2>> &vClients);
	// Puts the living character at Pos, at rest (entity, core and previous position).
	void Place(int ClientID, vec2 Pos);
	// No gravity, no collision and no hooking between characters: they float where they are
	// put, and every push they get comes from a weapon or a device.
	void StillCharacters();
	// Moves the client into a race team as the team commands do (no checks).
	void SetRaceTeam(int ClientID, int Team);

	// Whether the entity is still in the world.
	bool Exists(const CEntity *pEntity);
	// The entities of one class in the world, in list order.
	template<class T>
	std::vector<T *> Entities()
	{
		std::vector<T *> vFound;
		for(int Type = 0; Type < NUM_ENTITY_TYPES; Type++)
			for(CEntity *pEnt = FirstEntity(Type); pEnt; pEnt = NextEntity(pEnt))
				if(T *pT = dynamic_cast<T *>(pEnt))
					vFound.push_back(pT);
		return vFound;
	}

	// The input each tick stamps for the client, until it is changed; with Direct it is also
	// handed over as a direct input, as an input message would be.
	void SetInput(int ClientID, const CNetObj_PlayerInput &Input, bool Direct = true);
	CNetObj_PlayerInput &Input(int ClientID) { return m_aInputs[ClientID]; }
	// A fire press: the fire counter moves on by two (press and release) and goes out direct.
	void PressFire(int ClientID);
	// Fire held down (an odd fire counter) or released, sent direct.
	void HoldFire(int ClientID, bool Held);
	// Aims (the target, relative to the character) and sends it direct.
	void Aim(int ClientID, int TargetX, int TargetY);

	// Runs Num ticks as the main loop does: the tick counter moves on, every client's input
	// for it goes to the game, the game ticks; after each tick the snapshots of every client
	// (and of the demo, -1) are built and the events cleared, as on a high-bandwidth server.
	void Tick(int Num = 1);
	// The two halves of a tick: the game's tick alone, then the snapshots of every client and
	// the demo with the events cleared.
	void TickGame();
	void SnapAll();
	int CurrentTick() const;

	// The snapshot items of the last snapshot tick for a client (-1: the demo's).
	const CSnap &LastSnap(int ClientID) const;
	static std::vector<const CSnapItem *> Items(const CSnap &Snap, int Type);
	std::vector<const CSnapItem *> Items(int ClientID, int Type) const { return Items(LastSnap(ClientID), Type); }
	// The sound numbers of the world sound events in a client's last snapshot, in event order.
	std::vector<int> Sounds(int ClientID) const;
	// How many of them are that sound.
	int CountSound(int ClientID, int Sound) const;
	// The laser items (beams, doors, devices, plasma) of a client's last snapshot.
	std::vector<CNetObj_Laser> Beams(int ClientID) const;

	// Messages sent since the last ClearMessages.
	const std::vector<CSentMsg> &Messages() const { return m_vMessages; }
	std::vector<CSentMsg> Messages(int MsgID) const;
	void ClearMessages() { m_vMessages.clear(); }

private:
	enum
	{
		NUM_ENTITY_TYPES = 5,
	};
	CEntity *FirstEntity(int Type);
	static CEntity *NextEntity(CEntity *pEnt);

	class CStepperServer;
	struct CObjects;

	std::unique_ptr<CObjects> m_pObjects;
	CStepperServer *m_pServer = nullptr;
	CGameContext *m_pGame = nullptr;
	IConsole *m_pConsole = nullptr;
	bool m_Initialised = false; // the game's OnInit ran
	std::string m_Error;
	std::string m_PrevCwd;

	CNetObj_PlayerInput m_aInputs[MAX_CLIENTS];
	bool m_aClients[MAX_CLIENTS] = {};
	CSnap m_aLastSnaps[MAX_CLIENTS + 1]; // the demo's last
	std::vector<CSentMsg> m_vMessages;

	void Shutdown();
	friend class CStepperServer;
};

#endif
