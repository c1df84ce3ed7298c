/* The real game context on a stand-in server, for tests of the score stores: the stand-in
 * holds client names and in-game states set by the test and records every chat message the
 * game sends, and a storage double over a temporary folder is the server's storage (where the
 * SQL store keeps its spool file). Everything runs on the test's thread, which plays the main
 * thread. */
#ifndef TESTS_SUPPORT_SCORE_TEST_GAME_H
#define TESTS_SUPPORT_SCORE_TEST_GAME_H

#include <engine/server.h>
#include <engine/shared/protocol.h>

#include "dir_storage.h"
#include "game_messages.h"
#include "temp_dir.h"
#include "test_console.h"

#include <string>
#include <vector>

class CGameContext;
class IConsole;
class IKernel;

class CScoreTestServer : public IServer
{
public:
	enum
	{
		NUM_SLOTS = NET_MAX_CLIENTS,
	};

	struct CChat : CChatLine
	{
		int m_To; // client id, -1 everybody
	};

	CScoreTestServer();

	void SetTick(int Tick) { m_CurrentGameTick = Tick; }
	void SetClient(int ClientID, const char *pName, bool Ingame);
	void RemoveClient(int ClientID);

	std::vector<CChat> m_vChat;
	// The texts sent to one client (also those sent to everybody), in order.
	std::vector<std::string> ChatTo(int ClientID) const;
	// The texts sent to everybody, in order.
	std::vector<std::string> ChatToAll() const;

	const char *ClientName(int ClientID) override;
	const char *ClientClan(int ClientID) override;
	int ClientCountry(int ClientID) override;
	bool ClientIngame(int ClientID) override;
	int GetClientInfo(int ClientID, CClientInfo *pInfo) override;
	void GetClientAddr(int ClientID, char *pAddrStr, int Size) override;
	void GetClientAddr(int ClientID, NETADDR *pAddr) override;
	int *LatestInput(int ClientID, int *pSize) override;
	int SendMsg(CMsgPacker *pMsg, int Flags, int ClientID) override;
	void SetClientName(int ClientID, const char *pName) override;
	void SetClientClan(int ClientID, const char *pClan) override;
	void SetClientCountry(int ClientID, int Country) override;
	void SetClientScore(int ClientID, int Score) override;
	int SnapNewID() override;
	void SnapFreeID(int ID) override;
	void *SnapNewItem(int Type, int ID, int Size) override;
	void SnapSetStaticsize(int ItemType, int Size) override;
	int IsAuthed(int ClientID) override;
	void Kick(int ClientID, const char *pReason) override;
	void SetRconLevel(int ClientID, int Level) override;
	void SetClientAuthed(int ClientID, int Level) override;

private:
	struct CSlot
	{
		bool m_Used = false;
		bool m_Ingame = false;
		char m_aName[16] = "";
	};
	CSlot m_aSlots[NUM_SLOTS];
};

class CScoreTestGame
{
public:
	// Every setting at its default, those of the SQL build too when SqlBuild is set (a test of
	// the SQL store installs the store's hooks before).
	explicit CScoreTestGame(bool SqlBuild = false);
	~CScoreTestGame();
	CScoreTestGame(const CScoreTestGame &) = delete;
	CScoreTestGame &operator=(const CScoreTestGame &) = delete;

	// A client with a player, in the game (or only ready).
	void Join(int ClientID, const char *pName, bool Ingame = true);
	void Leave(int ClientID);
	// The game's tick as the score stores see it: the store's per-tick hand-over.
	void Tick();
	// Runs a console line as the client at user level; the lines it prints are collected.
	std::vector<std::string> Execute(int ClientID, const char *pLine);

	CScoreTestServer &Server() { return m_Server; }
	CGameContext *Game() { return m_pGame; }
	IConsole *Console() { return m_Console.m_pConsole; }
	// The folder of the server's storage.
	const CTempDir &StorageDir() const { return m_StorageDir; }

private:
	CScoreTestServer m_Server;
	CTestConsole m_Console;
	CTempDir m_StorageDir;
	CDirStorage m_Storage;
	IKernel *m_pKernel;
	CGameContext *m_pGame;
	int m_Tick = 1;
};

#endif
