/* The tuning and server-control commands from the console, the remote console and the chat, at
 * each level: tune, tune_reset, tune_dump, change_map, restart, broadcast, say, set_team and
 * set_team_all. */
#include <engine/shared/config.h>
#include <game/protocol.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>

#include <support/game_command_fixture.h>

#include <algorithm>

namespace
{
// Starts a server with three clients at administration levels 0, 1 and 2 and sends command lines
// through the chat, the remote console or the server's own console. The tests compare the complete
// list of reply lines, so an extra or missing line fails as well as a wrong one. Effects are then
// checked in the messages clients receive or inside m_Game.Run, where the game's own state can be
// read. StartWithLevels has to come first in a test, because the three client pointers are null
// until then.
class ControlCommands : public CGameCommandFixture
{
protected:
	CTestClient *m_pUser = nullptr; // level 0, id 0
	CTestClient *m_pMod = nullptr; // level 1, id 1
	CTestClient *m_pAdmin = nullptr; // level 2, id 2

	// Returns void because ASSERT_TRUE leaves a function with a plain return. vCommands is handed
	// on to StartGame.
	void StartWithLevels(const std::vector<std::string> &vCommands = {})
	{
		ASSERT_TRUE(StartGame(vCommands));
		// The join order gives the ids 0, 1 and 2, which the tests write into command lines and
		// use as indexes into m_apPlayers.
		m_pUser = Join("user", "127.0.0.1");
		m_pMod = Join("mod", "127.0.0.2");
		m_pAdmin = Join("admin", "127.0.0.3");
		ASSERT_TRUE(m_pUser && m_pMod && m_pAdmin);
		// The user is left out of the logins and so stays at level 0.
		ASSERT_TRUE(Login(m_pMod, 1));
		ASSERT_TRUE(Login(m_pAdmin, 2));
	}

	// The tuning as clients are sent it, as stored (value times 100).
	std::vector<int> TuningOf(CTestClient *pClient)
	{
		// Takes the next tuning message of this client, so a test must first take the older ones
		// it doesn't want. On a timeout the result is empty, which is why callers assert the size
		// before they index it.
		auto pMsg = pClient->WaitFor(false, NETMSGTYPE_SV_TUNEPARAMS, WAIT_TIMEOUT_MS, Clients());
		return pMsg ? MessageInts(*pMsg) : std::vector<int>();
	}

	// The lines tune_dump prints for a tuning.
	static std::vector<std::string> DumpOf(const CTuningParams &Tuning)
	{
		std::vector<std::string> vLines;
		// Walks the parameters in index order, since the dump is compared line by line. A gravity
		// of 0.6 becomes "gravity 0.60".
		for(int i = 0; i < CTuningParams::Num(); i++)
		{
			float Value = 0;
			Tuning.Get(i, &Value);
			char aBuf[128];
			str_format(aBuf, sizeof(aBuf), "%s %.2f", CTuningParams::m_apNames[i], Value);
			vLines.push_back(aBuf);
		}
		return vLines;
	}

	// TooLow("tune", 1, 2) ends in "command: tune. Your level: 1. Need level: 2".
	static std::string TooLow(const char *pName, int Level, int Need)
	{
		return std::string("You have too low level to use command: ") + pName + ". Your level: " + std::to_string(Level) +
			". Need level: " + std::to_string(Need);
	}
};
} // namespace

// Every administrator command refuses the levels below it, from the chat and from the remote
// console, and leaves the game as it was.
TEST_F(ControlCommands, RefusedBelowTheirLevel)
{
	StartWithLevels();
	// m_pLine is sent as it stands; m_pName is the bare command name that the refusal quotes.
	struct
	{
		const char *m_pLine;
		const char *m_pName;
	} aCases[] = {
		{"tune gravity 1", "tune"},
		{"tune_reset", "tune_reset"},
		{"tune_dump", "tune_dump"},
		{"change_map other", "change_map"},
		{"restart 3", "restart"},
		{"broadcast hi", "broadcast"},
		{"say hi", "say"},
		{"set_team 0 -1", "set_team"},
		{"set_team_all -1", "set_team_all"},
		{"add_vote a \"say a\"", "add_vote"},
		{"remove_vote a", "remove_vote"},
		{"force_vote option a", "force_vote"},
		{"clear_votes", "clear_votes"},
		{"vote yes", "vote"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		EXPECT_EQ(ChatCommand(m_pUser, Case.m_pLine), std::vector<std::string>{TooLow(Case.m_pName, 0, 2)});
		EXPECT_EQ(ChatCommand(m_pMod, Case.m_pLine), std::vector<std::string>{TooLow(Case.m_pName, 1, 2)});
		EXPECT_EQ(RconCommand(m_pUser, Case.m_pLine), std::vector<std::string>{TooLow(Case.m_pName, 0, 2)});
		EXPECT_EQ(RconCommand(m_pMod, Case.m_pLine), std::vector<std::string>{TooLow(Case.m_pName, 1, 2)});
	}
	// Had a refused line run after all, it would show here: gravity would be 1, the map "other", a
	// vote option would exist or a player would be a spectator.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		float Gravity = 0;
		pContext->Tuning()->Get("gravity", &Gravity);
		EXPECT_EQ(Gravity, 0.5f);
		EXPECT_EQ(pContext->m_NumVoteOptions, 0);
		EXPECT_STREQ(g_Config.m_SvMap, "inproc");
		for(int i = 0; i < 3; i++)
			EXPECT_EQ(pContext->m_apPlayers[i]->GetTeam(), CPlayer::TEAM_GAME);
	}));
}

TEST_F(ControlCommands, TuneChangesAParameterAndSendsTheTuning)
{
	StartWithLevels();
	// Without this, TuningOf below would return the tuning from before the command.
	for(CTestClient *pClient : Clients())
		TuningOf(pClient); // the join's copy

	// a chat reply holds the text only; the remote console's has it as well
	EXPECT_EQ(ChatCommand(m_pAdmin, "tune gravity 0.6"), std::vector<std::string>{"gravity changed to 0.60"});
	for(CTestClient *pClient : Clients())
	{
		// Values travel as hundredths, so 0.6 arrives as 60.
		std::vector<int> vTuning = TuningOf(pClient);
		ASSERT_EQ((int)vTuning.size(), CTuningParams::Num());
		EXPECT_EQ(vTuning[CTuningParams::PARAM_Gravity], 60);
	}
	// Parameter names match in any case, and the reply repeats the name as typed, while tune_dump
	// prints the stored spelling.
	EXPECT_EQ(RconCommand(m_pAdmin, "tune HOOK_LENGTH 400"), std::vector<std::string>{"HOOK_LENGTH changed to 400.00"});
	EXPECT_EQ(ConsoleCommand("tune nosuch 1"), std::vector<std::string>{"No such tuning parameter"});
	EXPECT_EQ(ConsoleCommand("tune gravity"), std::vector<std::string>{"Invalid arguments... Usage: tune si"});

	// Built on the race tuning the server runs with, so the dump also proves that the other
	// parameters, and the two failed commands, changed nothing.
	CTuningParams Expected = RaceTuning();
	Expected.Set("gravity", 0.6f);
	Expected.Set("hook_length", 400);
	EXPECT_EQ(RconCommand(m_pAdmin, "tune_dump"), DumpOf(Expected));
}

TEST_F(ControlCommands, TuneResetRestoresThePlainDefaults)
{
	StartWithLevels();
	// Moves gravity off its default so that the reset has something to undo.
	ASSERT_EQ(ConsoleCommand("tune gravity 2"), std::vector<std::string>{"gravity changed to 2.00"});
	for(CTestClient *pClient : Clients())
		TuningOf(pClient);
	EXPECT_EQ(ChatCommand(m_pAdmin, "tune_reset"), std::vector<std::string>{"Tuning reset"});
	// not the race values of a map start either
	std::vector<int> vTuning = TuningOf(m_pUser);
	// Three tunings reach the user: the join's, taken in the loop above, the one for gravity 2,
	// taken by the previous call, and the reset's, taken here.
	vTuning = TuningOf(m_pUser);
	CTuningParams Defaults;
	ASSERT_EQ((int)vTuning.size(), CTuningParams::Num());
	for(int i = 0; i < CTuningParams::Num(); i++)
		EXPECT_EQ(vTuning[i], Defaults.StoredValue(i)) << CTuningParams::m_apNames[i];
	EXPECT_EQ(ChatCommand(m_pAdmin, "tune_dump"), DumpOf(Defaults));
}

TEST_F(ControlCommands, ChangeMapAndRestart)
{
	StartWithLevels();
	// read before the server's next pass loads it (and, as it does not exist, sets it back)
	std::string MapAfter;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		pContext->Console()->ExecuteLine("change_map elsewhere", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_ADMIN);
		MapAfter = g_Config.m_SvMap;
	}));
	EXPECT_EQ(MapAfter, "elsewhere");
	// The fallback to the old map happens in a later server pass, so it has to be waited for.
	ASSERT_TRUE(WaitGame([](CGameContext *) { return str_comp(g_Config.m_SvMap, "inproc") == 0; }));

	// m_Warmup is in ticks, 50 to a second: "restart 5" gives 250. Unclamped, 999999999 * 50 would
	// be far beyond the 2147483647 an int holds.
	struct
	{
		const char *m_pLine;
		int m_Warmup;
	} aCases[] = {
		{"restart 5", 5 * 50},
		{"restart -3", 0},
		{"restart 999999999", CGameContext::MAX_COMMAND_SECONDS * 50}, // clamped: no overflow
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		int Warmup = -1;
		// Command and reading share one Run, so no tick can count the warmup down in between.
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
			pContext->Console()->ExecuteLine(Case.m_pLine, IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_ADMIN);
			Warmup = pContext->m_pController->Warmup();
		}));
		EXPECT_EQ(Warmup, Case.m_Warmup);
	}

	// without an argument the round starts again now
	int RoundStart = -1, Now = -2;
	// The last case left a long warmup behind; a bare restart begins the round despite it. Both
	// ticks are read in the same Run, as they must be equal.
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		pContext->Console()->ExecuteLine("restart", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_ADMIN);
		RoundStart = pContext->m_pController->RoundStartTick();
		Now = pContext->Server()->Tick();
	}));
	EXPECT_EQ(RoundStart, Now);
}

TEST_F(ControlCommands, BroadcastAndSayReachEveryone)
{
	StartWithLevels();
	// The caller gets no reply line; the text goes out as a broadcast message instead of chat.
	EXPECT_TRUE(ChatCommand(m_pAdmin, "broadcast Server restarts soon").empty());
	for(CTestClient *pClient : Clients())
	{
		auto pMsg = pClient->WaitFor(false, NETMSGTYPE_SV_BROADCAST, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pMsg);
		EXPECT_EQ(MessageText(*pMsg), "Server restarts soon");
	}

	// The semicolon separates two commands, so two chat lines are expected, sent by the server
	// (-1) to everyone (team 0).
	EXPECT_TRUE(RconCommand(m_pAdmin, "say hello; say  two words").empty());
	for(CTestClient *pClient : Clients())
	{
		CChatLine Line;
		ASSERT_TRUE(WaitForChat(pClient, "hello", &Line));
		EXPECT_EQ(Line.m_ClientID, -1);
		EXPECT_EQ(Line.m_Team, 0);
		EXPECT_TRUE(TakeChatUntil(pClient, "two words"));
	}
}

// The team is clamped to -1..1 and the player's team then to spectators (-1) or the game (0):
// 5 prints team 1 and puts the victim in the game.
TEST_F(ControlCommands, SetTeamClampsTheTeam)
{
	StartWithLevels();
	// The cases build on each other: the second and fourth find the user already where they send
	// him, so no chat line follows. m_Team is the team of client 0 after each line, also in the
	// last case, which moves the admin and leaves the user in the game.
	struct
	{
		const char *m_pLine;
		const char *m_pReply;
		int m_Team;
		const char *m_pChat; // "" for none
	} aCases[] = {
		{"set_team 0 -7", "moved client 0 to team -1", CPlayer::TEAM_SPECTATORS, "'user' joined the spectators"},
		{"set_team 0 -1", "moved client 0 to team -1", CPlayer::TEAM_SPECTATORS, ""},
		{"set_team 0 5", "moved client 0 to team 1", CPlayer::TEAM_GAME, "'user' joined the game"},
		{"set_team 0 1", "moved client 0 to team 1", CPlayer::TEAM_GAME, ""},
		{"set_team me -1", "moved client 2 to team -1", CPlayer::TEAM_GAME, "'admin' joined the spectators"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// the reply to the caller, then the move to everyone
		std::vector<std::string> vExpected = {Case.m_pReply};
		// The caller is among those told of the move, so the announcement follows the reply in the
		// same list.
		if(Case.m_pChat[0])
			vExpected.push_back(Case.m_pChat);
		EXPECT_EQ(ChatCommand(m_pAdmin, Case.m_pLine), vExpected);
		if(Case.m_pChat[0])
		{
			EXPECT_TRUE(TakeChatUntil(m_pMod, Case.m_pChat));
		}
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), Case.m_Team); }));
	}
	EXPECT_EQ(ChatCommand(m_pAdmin, "set_team 9 0"), std::vector<std::string>{"client is offline"});
	// the victim must rank below the caller
	ASSERT_TRUE(Login(m_pUser, 2));
	// Equal levels are enough for a refusal: both are at 2 now. Moving oneself with "me" worked
	// above all the same.
	EXPECT_EQ(RconCommand(m_pUser, "set_team 2 0"), std::vector<std::string>{"you can not use commands on players with the same or higher level than you"});
}

TEST_F(ControlCommands, SetTeamAllMovesEveryPlayer)
{
	StartWithLevels();
	// Clamped like set_team: -3 becomes -1 here, and 3 below becomes 1, which again puts the
	// players in the game.
	EXPECT_EQ(ConsoleCommand("set_team_all -3"), std::vector<std::string>{"moved all clients to team -1"});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		for(int i = 0; i < 3; i++)
			EXPECT_EQ(pContext->m_apPlayers[i]->GetTeam(), CPlayer::TEAM_SPECTATORS);
	}));
	// Each player's move is announced by name, although one command moved them all.
	for(const char *pName : {"user", "mod", "admin"})
		EXPECT_TRUE(TakeChatUntil(m_pUser, std::string("'") + pName + "' joined the spectators"));
	EXPECT_EQ(RconCommand(m_pAdmin, "set_team_all 3"), std::vector<std::string>{"moved all clients to team 1"});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		for(int i = 0; i < 3; i++)
			EXPECT_EQ(pContext->m_apPlayers[i]->GetTeam(), CPlayer::TEAM_GAME);
	}));
}
