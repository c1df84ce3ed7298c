/* The race's chat and administration commands from the chat, the remote console and the
 * console: information and rules, settings, levels and players, race teams, pause, the player
 * toggles and the testing commands, with their refusals. */
#include <engine/shared/config.h>
#include <game/protocol.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/game_command_fixture.h>

#include <algorithm>

namespace
{
class PlayerCommands : public CGameCommandFixture
{
protected:
	CTestClient *m_pUser = nullptr; // id 0, level 0
	CTestClient *m_pAdmin = nullptr; // id 1, level 2

	void StartWithAdmin(const std::vector<std::string> &vCommands = {})
	{
		ASSERT_TRUE(StartGame(vCommands));
		m_pUser = Join("user", "127.0.0.1");
		m_pAdmin = Join("admin", "127.0.0.2");
		ASSERT_TRUE(m_pUser && m_pAdmin);
		ASSERT_TRUE(Login(m_pAdmin, 2));
	}

	static std::string TooLow(const char *pName, int Level, int Need)
	{
		return std::string("You have too low level to use command: ") + pName + ". Your level: " + std::to_string(Level) +
		       ". Need level: " + std::to_string(Need);
	}

	struct CCase
	{
		std::string m_Line;
		std::vector<std::string> m_vReplies;
	};
	// Each line from the chat of pClient, with exactly its replies.
	void ExpectChatReplies(CTestClient *pClient, const std::vector<CCase> &vCases)
	{
		for(const CCase &Case : vCases)
			EXPECT_EQ(ChatCommand(pClient, Case.m_Line), Case.m_vReplies) << Case.m_Line;
	}
};

const std::vector<std::string> HELP_LINES = {
	"/cmdlist will show a list of all chat commands",
	"/help + any command will show you the help for this command",
	"Example /help settings will display the help about ",
};
const std::vector<std::string> VORTRUN_RULES = {
	"No blocking.",
	"No insulting / spamming.",
	"No fun voting / vote spamming.",
	"Breaking any of these rules will result in a penalty, decided by server admins.",
};
const char *const UNKNOWN_HELP = "Command is either unknown or you have given a blank command without any parameters.";
} // namespace

TEST_F(PlayerCommands, InformationLines)
{
	StartWithAdmin();
	std::vector<std::string> vCredits = ChatCommand(m_pUser, "credits");
	ASSERT_EQ(vCredits.size(), 9u);
	EXPECT_NE(vCredits[0].find("base game"), std::string::npos);

	std::vector<std::string> vInfo = ChatCommand(m_pUser, "info");
	ASSERT_EQ(vInfo.size(), 5u);
	EXPECT_EQ(vInfo[0], std::string("Vortrun race mod, version ") + VORTRUN_MOD_VERSION);
	EXPECT_EQ(vInfo[1], "Build: 0.6 Vortrun");
	EXPECT_EQ(vInfo[3], "For more Info /cmdlist");
	for(const std::string &Line : vInfo)
	{
		EXPECT_EQ(Line.find("http"), std::string::npos) << Line;
		EXPECT_EQ(Line.find("www."), std::string::npos) << Line;
	}

	ExpectChatReplies(m_pUser, {
		{"help", HELP_LINES},
		{"help credits", {"Shows the credits of the Vortrun mod"}},
		{"help CREDITS", {"Shows the credits of the Vortrun mod"}},
		{"help team", {"Lets you join team i (shows your team if left blank)"}},
		{"help tune", {UNKNOWN_HELP}}, // no help text
		{"help nosuchcommand", {UNKNOWN_HELP}},
		{"rules", VORTRUN_RULES},
	});
	// the same lines reach a remote console and the console
	EXPECT_EQ(RconCommand(m_pAdmin, "help credits"), std::vector<std::string>{"Shows the credits of the Vortrun mod"});
	EXPECT_EQ(ConsoleCommand("info").size(), 5u);
}

TEST_F(PlayerCommands, RulesFromTheSettings)
{
	struct
	{
		std::vector<std::string> m_vSettings;
		std::vector<std::string> m_vLines;
	} aCases[] = {
		{{"sv_vortrun_rules 0", "sv_rules_line10 \"Be nice\""}, {"Be nice"}},
		{{"sv_vortrun_rules 0"}, {"No Rules Defined, Kill em all!!"}},
		{{"sv_rules_line1 First", "sv_rules_line3 Third"}, {VORTRUN_RULES[0], VORTRUN_RULES[1], VORTRUN_RULES[2], VORTRUN_RULES[3], "First", "Third"}},
	};
	StartWithAdmin();
	for(const auto &Case : aCases)
	{
		ConsoleCommand("sv_vortrun_rules 1");
		for(int i = 1; i <= 10; i++)
			ConsoleCommand("sv_rules_line" + std::to_string(i) + " \"\"");
		for(const std::string &Setting : Case.m_vSettings)
			ConsoleCommand(Setting);
		EXPECT_EQ(ChatCommand(m_pUser, "rules"), Case.m_vLines) << Case.m_vSettings[0];
	}
}

TEST_F(PlayerCommands, SettingsTellTheGameplay)
{
	StartWithAdmin();
	ExpectChatReplies(m_pUser, {
		{"settings", {"to check a server setting say /settings and setting's name, setting names are:",
				     "teams, cheats, collision, hooking, endlesshooking, me, ", "hitting, oldlaser, timeout, votes, pause and scores"}},
		{"settings teams", {"Teams are available on this server and if you die in a team only you die"}},
		{"settings collision", {"Players can collide on this server"}},
		{"settings hooking", {"Players can hook each other on this server"}},
		{"settings endlesshooking", {"Players can hook time is limited"}},
		{"settings hitting", {"Player's weapons affect each other"}},
		{"settings oldlaser", {"Lasers can't hit you if you shot them, and they pull others towards the shooter"}},
		{"settings me", {"Players Can't use the /me command"}},
		{"settings timeout", {"The Server Timeout is currently set to 15"}},
		{"settings votes", {"Players can use Callvote menu tab to kick offenders", "Players are banned for 5 second(s) if they get voted off"}},
		{"settings pause", {"/pause is available on this server but it doesn't pause your time"}},
		{"settings scores", {"Scores are public on this server"}},
		// names are exact
		{"settings Teams", {}},
		{"settings cheats", {}},
		{"settings nosuch", {}},
	});

	for(const char *pLine : {"sv_team 0", "tune player_collision 0", "tune player_hooking 0", "sv_endless_drag 1", "sv_hit 0",
		    "sv_old_laser 1", "sv_slash_me 1", "conn_timeout 20", "sv_vote_kick 0", "sv_vote_kick_bantime 0", "sv_pause_time 1",
		    "sv_hide_score 1"})
		ConsoleCommand(pLine);
	ExpectChatReplies(m_pUser, {
		{"settings teams", {"Teams are not available on this server and if you die in a team only you die"}},
		{"settings collision", {"Players Can't collide on this server"}},
		{"settings hooking", {"Players Can't hook each other on this server"}},
		{"settings endlesshooking", {"Players can hook time is unlimited"}},
		{"settings hitting", {"Player's weapons has no affect on each other"}},
		{"settings oldlaser", {"Lasers can hit you if you shot them and that they pull you towards the bounce origin (Like Vortrun Beta)"}},
		{"settings me", {"Players can use /me commands the famous IRC Command"}},
		{"settings timeout", {"The Server Timeout is currently set to 20"}},
		{"settings votes", {"Players Can't use the Callvote menu tab to kick offenders", "Players are just kicked and not banned if they get voted off"}},
		{"settings pause", {"/pause is available on this server and it pauses your time too"}},
		{"settings scores", {"Scores are private on this server"}},
	});
	ConsoleCommand("sv_team 2");
	ConsoleCommand("sv_pauseable 0");
	ExpectChatReplies(m_pUser, {
		{"settings teams", {"You have to be in a team to play on this server and if you die in a team only you die"}},
		{"settings pause", {"/pause is NOT available on this server"}},
	});
}

TEST_F(PlayerCommands, KillPlayerNeedsAModerator)
{
	StartWithAdmin();
	ExpectChatReplies(m_pUser, {{"kill_pl 1", {TooLow("kill_pl", 0, 1)}}});
	EXPECT_EQ(RconCommand(m_pUser, "kill_pl 1"), std::vector<std::string>{TooLow("kill_pl", 0, 1)});

	std::vector<std::string> vLines = ChatCommand(m_pAdmin, "kill_pl 0");
	EXPECT_EQ(vLines, std::vector<std::string>{"user was killed by admin"});
	EXPECT_TRUE(TakeChatUntil(m_pUser, "user was killed by admin"));
	// the victim must rank below the caller
	EXPECT_EQ(ChatCommand(m_pAdmin, "kill_pl 7"), std::vector<std::string>{"client is offline"});
}

// moder and admin set the game's copy of the level and the server's; logout lowers both.
TEST_F(PlayerCommands, LevelsOfPlayers)
{
	StartWithAdmin();
	auto GameLevel = [this](int ClientID) {
		int Level = -1;
		m_Game.Run([&](CGameContext *pContext) { Level = pContext->m_apPlayers[ClientID]->m_Authed; });
		return Level;
	};
	ExpectChatReplies(m_pUser, {
		{"moder 0", {TooLow("moder", 0, 2)}},
		{"admin me", {TooLow("admin", 0, 2)}},
	});

	size_t AuthStates = m_pUser->AuthStates().size();
	EXPECT_TRUE(ChatCommand(m_pAdmin, "moder 0").empty());
	ASSERT_TRUE(m_pUser->WaitForAuthStates(AuthStates + 1));
	EXPECT_EQ(m_pUser->AuthStates().back(), 1);
	EXPECT_EQ(GameLevel(0), 1);
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {TooLow("tune", 1, 2)}}});

	std::vector<std::string> vReplies = RconCommand(m_pAdmin, "admin 0");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "user set to level 2. ClientID=0 ip=127.0.0.1"), vReplies.end());
	EXPECT_EQ(GameLevel(0), 2);
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {"gravity changed to 1.00"}}});

	// an equal level is out of reach
	ExpectChatReplies(m_pAdmin, {{"moder 0", {"you can not use commands on players with the same or higher level than you"}}});

	AuthStates = m_pUser->AuthStates().size();
	EXPECT_TRUE(ChatCommand(m_pUser, "logout").empty());
	ASSERT_TRUE(m_pUser->WaitForAuthStates(AuthStates + 1));
	EXPECT_EQ(m_pUser->AuthStates().back(), 0);
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {TooLow("tune", 0, 2)}}});
	EXPECT_EQ(GameLevel(0), 0);
	// from the console logout has no client to log out
	EXPECT_TRUE(ConsoleCommand("logout").empty());
}

TEST_F(PlayerCommands, TestingCommandsFollowTheTestingRules)
{
	StartWithAdmin();
	const char *apLines[] = {"tele 1", "addweapon 2", "removeweapon 2", "shotgun", "grenade", "rifle", "weapons", "unshotgun",
		"ungrenade", "unrifle", "unweapons", "ninja", "super", "unsuper", "left", "right", "up", "down", "move 1 1", "move_raw 1 1"};
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{"Testing commands are disabled ( currently sv_test_cmds 0 )"}) << pLine;
	ConsoleCommand("sv_test_cmds 1");
	ConsoleCommand("sv_register 1");
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{"Testing commands are not allowed on registered servers"}) << pLine;
	ConsoleCommand("sv_register 0");
	// a spectator has no character: they run and change nothing
	ConsoleCommand("set_team 0 -1");
	EXPECT_EQ(ChatCommand(m_pUser, "shotgun"), std::vector<std::string>{"You have cheated, no records will be saved until server shutdown"});
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{}) << pLine;
	EXPECT_STREQ(ConsoleCommand("sv_broadcast")[0].c_str(), "sv_broadcast is 'Cheated: No records will be saved'");
}

TEST_F(PlayerCommands, RaceTeamRefusals)
{
	StartWithAdmin({"add_vote \"Say hi\" \"say hi\""});
	ConsoleCommand("set_team 0 -1");
	ExpectChatReplies(m_pUser, {
		{"team", {"You can't check your team while you are dead/a spectator."}},
		{"team 3", {"You can't change teams while you are dead/a spectator."}},
	});
	ConsoleCommand("sv_team 2");
	ExpectChatReplies(m_pUser, {
		{"team", {"You must join to any team and play with anybody or you will not play", "You can't check your team while you are dead/a spectator."}},
	});
	ConsoleCommand("sv_team 0");
	ExpectChatReplies(m_pUser, {{"team 3", {"Admin has disabled teams"}}});

	// the caller of a running vote stays where it is until the vote is done
	CNetMsg_Cl_CallVote Call;
	Call.m_pType = "option";
	Call.m_pValue = "Say hi";
	Call.m_pReason = "";
	Send(m_pUser, Call);
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
	ExpectChatReplies(m_pUser, {{"team 3", {"You are running a vote please try again after the vote is done!"}}});
	// from the console there is no player
	EXPECT_EQ(ConsoleCommand("sv_team 1; team 3"), std::vector<std::string>{"sv_team changed to 1"});
}

TEST_F(PlayerCommands, PauseRefusalsWithoutACharacter)
{
	StartWithAdmin({"sv_pauseable 0"});
	ExpectChatReplies(m_pUser, {{"pause", {"Pause isn't allowed on this server."}}});
	ConsoleCommand("sv_pauseable 1");
	ConsoleCommand("set_team 0 -1");
	ExpectChatReplies(m_pUser, {{"pause", {"No pause data saved."}}});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), CPlayer::TEAM_SPECTATORS); }));
	EXPECT_TRUE(ConsoleCommand("pause").empty());
}

TEST_F(PlayerCommands, ShowOthersNeedsTheModClient)
{
	StartWithAdmin();
	auto ShowOthers = [this]() {
		bool Show = false;
		m_Game.Run([&](CGameContext *pContext) { Show = pContext->m_apPlayers[0]->m_ShowOthers; });
		return Show;
	};
	ExpectChatReplies(m_pUser, {{"showothers", {"Showing players from other teams is only available with Vortrun Client"}}});
	EXPECT_FALSE(ShowOthers());

	CNetMsg_Cl_IsVortrun Hello;
	Send(m_pUser, Hello);
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_IsUsingVortrunClient; }));
	struct
	{
		const char *m_pLine;
		bool m_Show;
	} aCases[] = {{"showothers", true}, {"showothers", false}, {"showothers 7", true}, {"showothers 7", true}, {"showothers 0", false}};
	for(const auto &Case : aCases)
	{
		EXPECT_TRUE(ChatCommand(m_pUser, Case.m_pLine).empty()) << Case.m_pLine;
		EXPECT_EQ(ShowOthers(), Case.m_Show) << Case.m_pLine;
	}
	ConsoleCommand("sv_show_others 0");
	ExpectChatReplies(m_pUser, {{"showothers 1", {"Showing players from other teams is disabled by the server admin"}}});
	EXPECT_FALSE(ShowOthers());
}

TEST_F(PlayerCommands, HiddenScores)
{
	StartWithAdmin({"sv_hide_score 1"});
	ExpectChatReplies(m_pUser, {
		{"top5", {"Showing the top 5 is not allowed on this server."}},
		{"top5 3", {"Showing the top 5 is not allowed on this server."}},
		{"rank admin", {"Showing the rank of other players is not allowed on this server."}},
	});
	// without a player nothing is asked
	EXPECT_TRUE(ConsoleCommand("top5").empty());
	EXPECT_TRUE(ConsoleCommand("rank admin").empty());
}

TEST_F(PlayerCommands, CharacterTogglesNeedACharacter)
{
	StartWithAdmin();
	ConsoleCommand("set_team 0 -1");
	ExpectChatReplies(m_pUser, {
		{"emote", {}},
		{"emote angry 3", {}},
		{"eyeemote", {}},
		{"broadmsg", {}},
	});
}
