/* The race's chat and administration commands from the chat, the remote console and the
 * console: information and rules, settings, levels and players, race teams, pause, the player
 * toggles and the testing commands, with their refusals. */
#include <engine/shared/config.h>
#include <game/mapitems.h>
#include <game/protocol.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <mapbuilder.h>
#include <support/game_command_fixture.h>

#include <algorithm>

namespace
{
// Ids are written as literals in the command lines of these tests: 0 is the user and 1 the admin,
// which holds because the user joins first. The tests compare whole reply lists, so an empty list
// is a claim too: the command must say nothing.
class PlayerCommands : public CGameCommandFixture
{
protected:
	CTestClient *m_pUser = nullptr; // id 0, level 0
	CTestClient *m_pAdmin = nullptr; // id 1, level 2

	// Joins in a fixed order, since the ids follow from it, and from two addresses, since
	// LevelsOfPlayers expects the user's own in a reply. The map is a parameter so that
	// CharacterCommands can pass a room with two spawn points. Only the admin logs in; the user
	// starts at level 0.
	void StartWithAdmin(const std::vector<std::string> &vCommands = {}, const std::function<void(CMapBuilder &)> &pfnMap = RaceRoom)
	{
		ASSERT_TRUE(StartGame(vCommands, pfnMap));
		m_pUser = Join("user", "127.0.0.1");
		m_pAdmin = Join("admin", "127.0.0.2");
		ASSERT_TRUE(m_pUser && m_pAdmin);
		ASSERT_TRUE(Login(m_pAdmin, 2));
	}

	// Builds the refusal the command system gives to a caller of too low a level.
	// TooLow("kill_pl", 0, 1) yields "You have too low level to use command: kill_pl. Your level:
	// 0. Need level: 1".
	static std::string TooLow(const char *pName, int Level, int Need)
	{
		return std::string("You have too low level to use command: ") + pName + ". Your level: " + std::to_string(Level) +
			". Need level: " + std::to_string(Need);
	}

	// One chat line and the replies it must draw, in order. An empty reply list means silence, not
	// "don't care".
	struct CCase
	{
		std::string m_Line;
		std::vector<std::string> m_vReplies;
	};
	// Each line from the chat of pClient, with exactly its replies.
	void ExpectChatReplies(CTestClient *pClient, const std::vector<CCase> &vCases)
	{
		// The cases run in order on the same server, so what one line changes is still there for
		// the next: "team 3" followed by "team" reads back the team just joined. A mismatch is
		// reported with its line and the remaining cases still run.
		for(const CCase &Case : vCases)
			EXPECT_EQ(ChatCommand(pClient, Case.m_Line), Case.m_vReplies) << Case.m_Line;
	}
};

// What a bare /help prints. The space at the end of the last line is part of the text, because
// replies are compared exactly.
const std::vector<std::string> HELP_LINES = {
	"/cmdlist will show a list of all chat commands",
	"/help + any command will show you the help for this command",
	"Example /help settings will display the help about ",
};
// The built-in rules, shown as long as sv_vortrun_rules is 1. RulesFromTheSettings expects them
// ahead of the server's own rule lines.
const std::vector<std::string> VORTRUN_RULES = {
	"No blocking.",
	"No insulting / spamming.",
	"No fun voting / vote spamming.",
	"Breaking any of these rules will result in a penalty, decided by server admins.",
};
// One reply for two cases: a name that is no command, and a command such as tune that was
// registered without a help text.
const char *const UNKNOWN_HELP = "Command is either unknown or you have given a blank command without any parameters.";
} // namespace

// Lists of fixed length are checked for their size first, with ASSERT, since the lines are then
// read by index. Where the wording may change, as in the credits, only a fragment is looked for.
TEST_F(PlayerCommands, InformationLines)
{
	StartWithAdmin();
	std::vector<std::string> vCredits = ChatCommand(m_pUser, "credits");
	ASSERT_EQ(vCredits.size(), 9u);
	EXPECT_NE(vCredits[0].find("base game"), std::string::npos);

	std::vector<std::string> vInfo = ChatCommand(m_pUser, "info");
	ASSERT_EQ(vInfo.size(), 5u);
	// The version comes from the macro, so raising it needs no change here.
	EXPECT_EQ(vInfo[0], std::string("Vortrun race mod, version ") + VORTRUN_MOD_VERSION);
	EXPECT_EQ(vInfo[1], "Build: 0.6 Vortrun");
	EXPECT_EQ(vInfo[3], "For more Info /cmdlist");
	// None of the info lines may carry a web address.
	for(const std::string &Line : vInfo)
	{
		EXPECT_EQ(Line.find("http"), std::string::npos) << Line;
		EXPECT_EQ(Line.find("www."), std::string::npos) << Line;
	}

	// "help CREDITS" finds the same text as "help credits": the lookup of command names ignores
	// case, unlike the setting names of /settings, where "Teams" draws no reply.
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
	// Run from the console there is no calling client, yet the same five lines come back.
	EXPECT_EQ(ConsoleCommand("info").size(), 5u);
}

TEST_F(PlayerCommands, RulesFromTheSettings)
{
	struct
	{
		// Needs at least one entry, because the first one names the case in a failure message.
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
		// Settings outlive a case, so each one starts from the built-in rules switched on and ten
		// empty lines. Without this the "Be nice" of the first case would still be set in the
		// second, and the fallback text would not appear.
		ConsoleCommand("sv_vortrun_rules 1");
		for(int i = 1; i <= 10; i++)
			ConsoleCommand("sv_rules_line" + std::to_string(i) + " \"\"");
		for(const std::string &Setting : Case.m_vSettings)
			ConsoleCommand(Setting);
		EXPECT_EQ(ChatCommand(m_pUser, "rules"), Case.m_vLines) << Case.m_vSettings[0];
	}
}

// Asks for each setting twice, first with the defaults and then with the values flipped, so that
// both wordings are seen. The first table therefore depends on the default configuration: changing
// a default, such as the timeout of 15, means changing the expected text here.
TEST_F(PlayerCommands, SettingsTellTheGameplay)
{
	StartWithAdmin();
	ExpectChatReplies(m_pUser, {
								   {"settings", {"to check a server setting say /settings and setting's name, setting names are:", "teams, cheats, collision, hooking, endlesshooking, me, ", "hitting, oldlaser, timeout, votes, pause and scores"}},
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

	// Flips what the first table read. Some are server settings and some, like player_collision,
	// are tunings and go through "tune". The timeout goes from 15 to 20 so that the reply shows
	// the number is read and not fixed.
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
	// Teams have a third wording for the value 2, beyond off and on.
	ConsoleCommand("sv_team 2");
	// sv_pause_time is still 1 from the block above, but with pausing switched off the reply
	// speaks only of that: availability is decided before the question of the clock.
	ConsoleCommand("sv_pauseable 0");
	ExpectChatReplies(m_pUser, {
								   {"settings teams", {"You have to be in a team to play on this server and if you die in a team only you die"}},
								   {"settings pause", {"/pause is NOT available on this server"}},
							   });
}

// Covers who may call kill_pl and who hears of it; that the character really dies is checked in
// KillPlayerKillsTheCharacter, where both players are known to have one.
TEST_F(PlayerCommands, KillPlayerNeedsAModerator)
{
	StartWithAdmin();
	ExpectChatReplies(m_pUser, {{"kill_pl 1", {TooLow("kill_pl", 0, 1)}}});
	// The remote console refuses with the same words as the chat, so the level check does not
	// depend on where the line came from.
	EXPECT_EQ(RconCommand(m_pUser, "kill_pl 1"), std::vector<std::string>{TooLow("kill_pl", 0, 1)});

	std::vector<std::string> vLines = ChatCommand(m_pAdmin, "kill_pl 0");
	// The announcement goes to the chat of both players, so the admin reads it as the only answer
	// and the user receives it as well.
	EXPECT_EQ(vLines, std::vector<std::string>{"user was killed by admin"});
	EXPECT_TRUE(TakeChatUntil(m_pUser, "user was killed by admin"));
	// the victim must rank below the caller
	EXPECT_EQ(ChatCommand(m_pAdmin, "kill_pl 7"), std::vector<std::string>{"client is offline"});
}

// moder and admin set the game's copy of the level and the server's; logout lowers both.
TEST_F(PlayerCommands, LevelsOfPlayers)
{
	StartWithAdmin();
	// Reads the game's copy of the level. The level the server holds is seen through the auth
	// states the client receives, and the test checks both after a change. It starts at -1, which
	// is no level, so a read that did not happen cannot pass for level 0.
	auto GameLevel = [this](int ClientID) {
		int Level = -1;
		m_Game.Run([&](CGameContext *pContext) { Level = pContext->m_apPlayers[ClientID]->m_Authed; });
		return Level;
	};
	ExpectChatReplies(m_pUser, {
								   {"moder 0", {TooLow("moder", 0, 2)}},
								   {"admin me", {TooLow("admin", 0, 2)}},
							   });

	// Counted before the command is sent. Waiting for one state more than that makes sure the
	// state read next is the answer to this command and not an earlier one.
	size_t AuthStates = m_pUser->AuthStates().size();
	EXPECT_TRUE(ChatCommand(m_pAdmin, "moder 0").empty());
	ASSERT_TRUE(m_pUser->WaitForAuthStates(AuthStates + 1));
	EXPECT_EQ(m_pUser->AuthStates().back(), 1);
	EXPECT_EQ(GameLevel(0), 1);
	// Level 1 is now the level named in the refusal, and it still falls short of the 2 that tune
	// needs.
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {TooLow("tune", 1, 2)}}});

	std::vector<std::string> vReplies = RconCommand(m_pAdmin, "admin 0");
	// Searched for among the replies instead of compared with the whole list, because the remote
	// console may print other lines too. The address is the one the user joined with.
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "user set to level 2. ClientID=0 ip=127.0.0.1"), vReplies.end());
	EXPECT_EQ(GameLevel(0), 2);
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {"gravity changed to 1.00"}}});

	// an equal level is out of reach
	ExpectChatReplies(m_pAdmin, {{"moder 0", {"you can not use commands on players with the same or higher level than you"}}});

	// Counted afresh, since both promotions have added states since the first count.
	AuthStates = m_pUser->AuthStates().size();
	EXPECT_TRUE(ChatCommand(m_pUser, "logout").empty());
	ASSERT_TRUE(m_pUser->WaitForAuthStates(AuthStates + 1));
	EXPECT_EQ(m_pUser->AuthStates().back(), 0);
	// A command sent after the logout is refused as level 0, so the lowered level takes effect at
	// once and not only in the client's display.
	ExpectChatReplies(m_pUser, {{"tune gravity 1", {TooLow("tune", 0, 2)}}});
	EXPECT_EQ(GameLevel(0), 0);
	// from the console logout has no client to log out
	EXPECT_TRUE(ConsoleCommand("logout").empty());
}

// Walks through the gates of the testing commands in the order they are checked: sv_test_cmds must
// be on, then sv_register must be off, and only then does a command run. Every line of the list
// must be stopped at each gate with the same reply.
TEST_F(PlayerCommands, TestingCommandsFollowTheTestingRules)
{
	StartWithAdmin();
	const char *apLines[] = {"tele 1", "addweapon 2", "removeweapon 2", "shotgun", "grenade", "rifle", "weapons", "unshotgun",
		"ungrenade", "unrifle", "unweapons", "ninja", "super", "unsuper", "left", "right", "up", "down", "move 1 1", "move_raw 1 1"};
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{"Testing commands are disabled ( currently sv_test_cmds 0 )"}) << pLine;
	// With testing on and the server registered, the reply changes to the second refusal, which
	// shows that the first gate has been passed.
	ConsoleCommand("sv_test_cmds 1");
	ConsoleCommand("sv_register 1");
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{"Testing commands are not allowed on registered servers"}) << pLine;
	ConsoleCommand("sv_register 0");
	// a spectator has no character: they run and change nothing
	ConsoleCommand("set_team 0 -1");
	// The first testing command that gets through announces the cheating, once for the life of the
	// server. It is sent here on its own so that the loop below, which includes shotgun again, can
	// expect silence from each line.
	EXPECT_EQ(ChatCommand(m_pUser, "shotgun"), std::vector<std::string>{"You have cheated, no records will be saved until server shutdown"});
	for(const char *pLine : apLines)
		EXPECT_EQ(ChatCommand(m_pUser, pLine), std::vector<std::string>{}) << pLine;
	// The cheating also replaces the server's broadcast text. A setting's name without a value
	// prints its current value.
	EXPECT_STREQ(ConsoleCommand("sv_broadcast")[0].c_str(), "sv_broadcast is 'Cheated: No records will be saved'");
}

TEST_F(PlayerCommands, RaceTeamRefusals)
{
	// The vote option is added at the start because an option vote can only be called for an
	// option that exists; "Say hi" must match in the call further down.
	StartWithAdmin({"add_vote \"Say hi\" \"say hi\""});
	ConsoleCommand("set_team 0 -1");
	ExpectChatReplies(m_pUser, {
								   {"team", {"You can't check your team while you are dead/a spectator."}},
								   {"team 3", {"You can't change teams while you are dead/a spectator."}},
							   });
	// With the value 2 a reminder to join a team comes first, and the ordinary answer still
	// follows it.
	ConsoleCommand("sv_team 2");
	ExpectChatReplies(m_pUser, {
								   {"team", {"You must join to any team and play with anybody or you will not play", "You can't check your team while you are dead/a spectator."}},
							   });
	// The user is still a spectator, yet hears that teams are disabled: this check comes before
	// the one for a living character.
	ConsoleCommand("sv_team 0");
	ExpectChatReplies(m_pUser, {{"team 3", {"Admin has disabled teams"}}});

	// the caller of a running vote stays where it is until the vote is done
	CNetMsg_Cl_CallVote Call;
	Call.m_pType = "option";
	Call.m_pValue = "Say hi";
	Call.m_pReason = "";
	Send(m_pUser, Call);
	// The call travels as a network message, so the vote must be seen running before the next
	// command is sent. Otherwise "team 3" could arrive first and get another refusal.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
	// sv_team is still 0 here, so the running vote is checked even before the disabled teams.
	ExpectChatReplies(m_pUser, {{"team 3", {"You are running a vote please try again after the vote is done!"}}});
	// from the console there is no player
	EXPECT_EQ(ConsoleCommand("sv_team 1; team 3"), std::vector<std::string>{"sv_team changed to 1"});
}

TEST_F(PlayerCommands, PauseRefusalsWithoutACharacter)
{
	// The user may or may not have a character yet; the switched-off setting is answered first in
	// either case.
	StartWithAdmin({"sv_pauseable 0"});
	ExpectChatReplies(m_pUser, {{"pause", {"Pause isn't allowed on this server."}}});
	ConsoleCommand("sv_pauseable 1");
	ConsoleCommand("set_team 0 -1");
	// For a spectator "pause" means coming back. This user became one by an administrator's move
	// and not by a pause, so there is nothing to resume, and the refusal leaves the team as it
	// was.
	ExpectChatReplies(m_pUser, {{"pause", {"No pause data saved."}}});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), CPlayer::TEAM_SPECTATORS); }));
	EXPECT_TRUE(ConsoleCommand("pause").empty());
}

TEST_F(PlayerCommands, ShowOthersNeedsTheModClient)
{
	StartWithAdmin();
	// Reads the flag in the running game, because the command answers a successful change with
	// silence and the flag is then the only thing to see.
	auto ShowOthers = [this]() {
		bool Show = false;
		m_Game.Run([&](CGameContext *pContext) { Show = pContext->m_apPlayers[0]->m_ShowOthers; });
		return Show;
	};
	// Until the client has introduced itself with the IsVortrun message, the command refuses and
	// leaves the flag alone.
	ExpectChatReplies(m_pUser, {{"showothers", {"Showing players from other teams is only available with Vortrun Client"}}});
	EXPECT_FALSE(ShowOthers());

	CNetMsg_Cl_IsVortrun Hello;
	Send(m_pUser, Hello);
	// The hello is handled by the server some time after it is sent; asking earlier could still
	// draw the refusal above.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_IsUsingVortrunClient; }));
	// The order of the cases matters, since each starts from the flag the last one left. Without
	// an argument the command toggles: off to on, then on to off. With one it sets: 7 counts as on
	// and stays on when repeated, 0 is off.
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
	// The last case left the flag off, so "showothers 1" would visibly turn it on if the admin's
	// switch did not stop it.
	ConsoleCommand("sv_show_others 0");
	ExpectChatReplies(m_pUser, {{"showothers 1", {"Showing players from other teams is disabled by the server admin"}}});
	EXPECT_FALSE(ShowOthers());
}

// Hidden scores close the top list and the ranks of other players. The caller's own rank stays
// open, which RankAndTopFiveAskTheScoreStore checks.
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

// Without a character these commands do nothing and say nothing. That includes a bare "emote",
// which prints its usage lines to a player who has one.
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

namespace
{
// The commands that act on the caller's own character.
class CharacterCommands : public PlayerCommands
{
protected:
	// The race room with a second spawn point far from the first, so that the two players
	// stand apart.
	static void TwoSpawnRoom(CMapBuilder &Builder)
	{
		// The race room has to be built first, because the spawn point replaces a single tile in
		// it.
		RaceRoom(Builder);
		Builder.SetGame(25, 5, ENTITY_OFFSET + 1);
	}

	// Starts the game and returns only when both players have a character that stands still. The
	// pause tests need this, since a moving or airborne character is refused, and the movement
	// tests need an x that does not drift by itself.
	void StartWithCharacters(const std::vector<std::string> &vCommands = {})
	{
		StartWithAdmin(vCommands, TwoSpawnRoom);
		// both stand on the floor of the room
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) {
			for(int i = 0; i < 2; i++)
			{
				CCharacter *pChr = pContext->GetPlayerChar(i);
				// On the ground alone is not enough: a character can still slide. It rests when
				// the position of the tick before equals the present one.
				if(!pChr || !pChr->IsGrounded() || pChr->m_PrevPos != pChr->m_Core.m_Pos)
					return false;
			}
			return true;
		}));
	}

	// The first testing command that runs says so; this one changes nothing.
	void Cheat()
	{
		// Takes the one-time announcement out of the way so that later commands can be expected to
		// reply with nothing. It needs sv_test_cmds 1 and works once per server, as a second call
		// would get no reply. Weapon 4 is one a fresh character does not own.
		EXPECT_EQ(ChatCommand(m_pUser, "removeweapon 4"), std::vector<std::string>{"You have cheated, no records will be saved until server shutdown"});
	}

	// A copy of what the test reads of a character; a default one when it has none.
	struct CCharState
	{
		// Stays false when there is no character, which tells a default copy from a real one.
		bool m_Alive = false;
		vec2 m_Pos = vec2(0, 0);
		int m_RaceState = -1;
		int m_ActiveWeapon = -1;
		bool m_aGot[NUM_WEAPONS] = {};
		bool m_Super = false;
		int m_Team = -1;
		int m_DefEmote = -1;
		int m_DefEmoteReset = -1;
		bool m_BroadcastEnabled = false;
		bool m_EyeEmotesEnabled = false;
		int m_Tick = 0;
	};
	// Copies everything within one pause between ticks, so the fields belong to the same moment
	// and no pointer to the character leaves the game, where it could die at the next tick.
	CCharState CharState(int ClientID)
	{
		CCharState State;
		m_Game.Run([&](CGameContext *pContext) {
			// Taken before the check for a character, so the tick is valid even when the rest
			// stays at its defaults.
			State.m_Tick = pContext->Server()->Tick();
			CCharacter *pChr = pContext->GetPlayerChar(ClientID);
			if(!pChr)
				return;
			State.m_Alive = true;
			State.m_Pos = pChr->m_Core.m_Pos;
			State.m_RaceState = pChr->m_RaceState;
			State.m_ActiveWeapon = pChr->m_ActiveWeapon;
			for(int i = 0; i < NUM_WEAPONS; i++)
				State.m_aGot[i] = pChr->m_aWeapons[i].m_Got;
			State.m_Super = pChr->m_Super;
			// The race team, kept per client id by the teams object; it is not the player's team
			// of game or spectators.
			State.m_Team = pContext->Teams()->m_Core.Team(ClientID);
			State.m_DefEmote = pChr->m_DefEmote;
			State.m_DefEmoteReset = pChr->m_DefEmoteReset;
			State.m_BroadcastEnabled = pChr->m_BroadcastEnabled;
			State.m_EyeEmotesEnabled = pChr->m_EyeEmotesEnabled;
		});
		return State;
	}
};
} // namespace

// "left", "right" and "move" count in tiles of 32 units, "move_raw" in units: "move 2 0" shifts by
// 64, "move_raw 5 0" by 5. The shifts in the table add up to 0, so the character ends at the x it
// started from and stays clear of the walls in between.
TEST_F(CharacterCommands, MovesShiftTheCharacterAndSpoilItsRun)
{
	StartWithCharacters({"sv_test_cmds 1"});
	struct
	{
		const char *m_pLine;
		float m_Dx;
	} aCases[] = {
		{"left", -32},
		{"right", 32},
		{"right", 32},
		{"move 2 0", 64},
		{"move -3 0", -96},
		{"move_raw 5 0", 5},
		{"move_raw -5 0", -5},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// Read anew for each case, so that one wrong move does not make the following cases fail
		// as well.
		CCharState Before = CharState(0);
		ASSERT_TRUE(Before.m_Alive);
		// The replies are ignored because the first line also draws the announcement of cheating.
		ChatCommand(m_pUser, Case.m_pLine);
		CCharState After = CharState(0);
		// Only x is compared. Ticks pass between the two looks, and gravity may change y.
		EXPECT_FLOAT_EQ(After.m_Pos.x, Before.m_Pos.x + Case.m_Dx);
		EXPECT_EQ(After.m_RaceState, CCharacter::RACE_CHEAT);
	}
	// up and down move a tile in y: each looked at right after the line, in one pause between
	// ticks, so no gravity comes between the looks
	float Y0 = 0, Y1 = 0, Y2 = 0, Y3 = 0;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		Y0 = pContext->GetPlayerChar(0)->m_Core.m_Pos.y;
		// Run directly in the pause with the user as the caller; a chat line would need ticks to
		// arrive.
		pContext->Console()->ExecuteLine("up", 0, 0);
		Y1 = pContext->GetPlayerChar(0)->m_Core.m_Pos.y;
		pContext->Console()->ExecuteLine("down; down", 0, 0);
		Y2 = pContext->GetPlayerChar(0)->m_Core.m_Pos.y;
		pContext->Console()->ExecuteLine("move 0 -2", 0, 0);
		Y3 = pContext->GetPlayerChar(0)->m_Core.m_Pos.y;
	}));
	// y grows downwards: "up" gives -32, two times "down" gives 64, and "move 0 -2" gives -64.
	EXPECT_FLOAT_EQ(Y1 - Y0, -32);
	EXPECT_FLOAT_EQ(Y2 - Y1, 64);
	EXPECT_FLOAT_EQ(Y3 - Y2, -64);
	// a tile count far out of range moves it in floats, without an integer overflow, and no
	// further than the map's edge (from where the next tick walks its race tiles)
	struct
	{
		// 100000000 tiles are 3200000000 units, more than the 2147483647 a 32-bit integer holds.
		// The raw case passes the smallest such integer itself. The two flags tell which edge the
		// character must end at: the far one, or 0.
		const char *m_pLine;
		bool m_RightEdge;
		bool m_BottomEdge;
	} aFar[] = {{"move 100000000 100000000", true, true}, {"move_raw -2147483648 -2147483648", false, false}};
	for(const auto &Far : aFar)
	{
		vec2 Pos, Max;
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
			pContext->Console()->ExecuteLine(Far.m_pLine, 0, 0);
			Pos = pContext->GetPlayerChar(0)->m_Core.m_Pos;
			// The last unit inside the map, as position width * 32 would already belong to the
			// next tile.
			Max = vec2(pContext->Collision()->GetWidth() * 32.0f - 1, pContext->Collision()->GetHeight() * 32.0f - 1);
		}));
		EXPECT_EQ(Pos.x, Far.m_RightEdge ? Max.x : 0.0f) << Far.m_pLine;
		EXPECT_EQ(Pos.y, Far.m_BottomEdge ? Max.y : 0.0f) << Far.m_pLine;
		// the server goes on
		EXPECT_EQ(ChatCommand(m_pAdmin, "info").size(), 5u);
		// The character may have died at the edge, and the next case uses it without asking, so a
		// living one must be there first.
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->GetPlayerChar(0) != nullptr; }));
	}
}

// "tele" goes to the view position of the other player and not to its character, so the test moves
// the view and leaves the admin's character where it is. Each view is set, used and read in the
// same pause, before a tick or a client input can change it.
TEST_F(CharacterCommands, TeleportGoesToAnotherPlayersView)
{
	StartWithCharacters({"sv_test_cmds 1"});
	vec2 Target, After;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		pContext->m_apPlayers[1]->m_ViewPos = vec2(300, 400);
		pContext->Console()->ExecuteLine("tele 1", 0, 0);
		Target = pContext->m_apPlayers[1]->m_ViewPos;
		After = pContext->GetPlayerChar(0)->m_Core.m_Pos;
	}));
	EXPECT_EQ(After, Target);
	EXPECT_EQ(CharState(0).m_RaceState, CCharacter::RACE_CHEAT);
	// a spectator's view may lie anywhere: the character stays in the map
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		// Far off to the right and above the map: x must stop at the last unit of the width and y
		// at 0.
		pContext->m_apPlayers[1]->m_ViewPos = vec2(1e9f, -1e9f);
		pContext->Console()->ExecuteLine("tele 1", 0, 0);
		After = pContext->GetPlayerChar(0)->m_Core.m_Pos;
		Target = vec2(pContext->Collision()->GetWidth() * 32.0f - 1, 0);
	}));
	EXPECT_EQ(After, Target);
	// ids are clamped: 99 is 15, which has no player, so nothing happens
	vec2 Before;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		// Both positions are read in the same pause, so even a falling character would compare
		// equal if the command did nothing.
		Before = pContext->GetPlayerChar(0)->m_Core.m_Pos;
		pContext->Console()->ExecuteLine("tele 99", 0, 0);
		After = pContext->GetPlayerChar(0)->m_Core.m_Pos;
	}));
	EXPECT_EQ(After, Before);
}

TEST_F(CharacterCommands, WeaponCommands)
{
	StartWithCharacters({"sv_test_cmds 1"});
	Cheat();
	CCharState State = CharState(0);
	// The starting point for the test: hammer and gun are owned, and the others have to be given.
	ASSERT_TRUE(State.m_aGot[WEAPON_HAMMER] && State.m_aGot[WEAPON_GUN]);
	EXPECT_FALSE(State.m_aGot[WEAPON_SHOTGUN]);

	// Ids outside the range are refused with a text, and ninja cannot be removed this way.
	// Commands that succeed are silent, so their effect is read from the character afterwards.
	ExpectChatReplies(m_pUser, {
								   {"addweapon 6", {"invalid weapon id"}},
								   {"addweapon -2", {"invalid weapon id"}},
								   {"removeweapon 9", {"invalid weapon id"}},
								   {"removeweapon 5", {"you can't remove ninja"}},
								   {"shotgun", {}},
								   {"grenade", {}},
							   });
	State = CharState(0);
	EXPECT_TRUE(State.m_aGot[WEAPON_SHOTGUN] && State.m_aGot[WEAPON_GRENADE]);
	EXPECT_FALSE(State.m_aGot[WEAPON_RIFLE]);
	EXPECT_EQ(State.m_RaceState, CCharacter::RACE_CHEAT);

	ExpectChatReplies(m_pUser, {{"ungrenade", {}}, {"rifle", {}}});
	State = CharState(0);
	EXPECT_FALSE(State.m_aGot[WEAPON_GRENADE]);
	EXPECT_TRUE(State.m_aGot[WEAPON_RIFLE]);

	// taking the held weapon hands over the gun; all of them leaves hammer and gun
	ConsoleCommand("unrifle", 0, 0, [](CGameContext *pContext) { pContext->GetPlayerChar(0)->m_ActiveWeapon = WEAPON_RIFLE; });
	State = CharState(0);
	EXPECT_EQ(State.m_ActiveWeapon, WEAPON_GUN);
	EXPECT_FALSE(State.m_aGot[WEAPON_RIFLE]);
	ExpectChatReplies(m_pUser, {{"weapons", {}}});
	State = CharState(0);
	// Ninja lies beyond the rifle and is left out: "weapons" is checked for the five ordinary
	// weapons only.
	for(int w = WEAPON_HAMMER; w <= WEAPON_RIFLE; w++)
		EXPECT_TRUE(State.m_aGot[w]) << w;
	// The callback puts the shotgun in the character's hand, because the hand-over to the gun
	// shows only when the held weapon is among those taken.
	ConsoleCommand("unweapons", 0, 0, [](CGameContext *pContext) { pContext->GetPlayerChar(0)->m_ActiveWeapon = WEAPON_SHOTGUN; });
	State = CharState(0);
	EXPECT_EQ(State.m_ActiveWeapon, WEAPON_GUN);
	EXPECT_TRUE(State.m_aGot[WEAPON_HAMMER] && State.m_aGot[WEAPON_GUN]);
	EXPECT_FALSE(State.m_aGot[WEAPON_SHOTGUN] || State.m_aGot[WEAPON_GRENADE] || State.m_aGot[WEAPON_RIFLE]);

	// removing the gun while holding it: still held, no longer owned
	ExpectChatReplies(m_pUser, {{"removeweapon 1", {}}});
	State = CharState(0);
	EXPECT_EQ(State.m_ActiveWeapon, WEAPON_GUN);
	EXPECT_FALSE(State.m_aGot[WEAPON_GUN]);
	// The gun is given back after its removal. Ninja has a command of its own and can be given,
	// though not removed with "removeweapon".
	ExpectChatReplies(m_pUser, {{"addweapon 1", {}}, {"ninja", {}}});
	State = CharState(0);
	EXPECT_TRUE(State.m_aGot[WEAPON_GUN]);
	EXPECT_TRUE(State.m_aGot[WEAPON_NINJA]);
}

TEST_F(CharacterCommands, SuperJoinsTheSuperTeamAndBack)
{
	StartWithCharacters({"sv_test_cmds 1"});
	Cheat();
	// Leaving super without being super is silent and changes nothing.
	ExpectChatReplies(m_pUser, {{"unsuper", {}}});
	EXPECT_FALSE(CharState(0).m_Super);
	ExpectChatReplies(m_pUser, {{"super", {}}});
	// "super" does two things that belong together: it sets the flag and moves the character to
	// the super team, which admits only characters with that flag.
	CCharState State = CharState(0);
	EXPECT_TRUE(State.m_Super);
	EXPECT_EQ(State.m_Team, TEAM_SUPER);
	EXPECT_EQ(State.m_RaceState, CCharacter::RACE_CHEAT);
	ExpectChatReplies(m_pUser, {{"unsuper", {}}});
	State = CharState(0);
	EXPECT_FALSE(State.m_Super);
	// "unsuper" undoes both, and the character returns to the default race team.
	EXPECT_EQ(State.m_Team, TEAM_FLOCK);
}

// An emote is stored as the eyes to show and the tick at which they end. At 50 ticks a second
// "emote happy 10" ends 500 ticks from now, and "emote surprise" without a number 50 ticks from
// now.
TEST_F(CharacterCommands, EmoteSetsTheEyesForAWhile)
{
	StartWithCharacters();
	ExpectChatReplies(m_pUser, {{"emote", {"Emote commands are: /emote surprise /emote blink /emote close /emote angry /emote happy /emote pain", "Example: /emote surprise 10 for 10 seconds or /emote surprise (default 1 second)"}}});
	struct
	{
		const char *m_pLine;
		// The names map to the eyes and are matched exactly: "close" and "blink" both give
		// EMOTE_BLINK, while "Angry" with a capital is unknown. That case keeps the old eyes but
		// still expects the end tick to move 3 seconds ahead.
		int m_Emote; // -1: unchanged
		int m_Seconds;
		std::vector<std::string> m_vReplies;
	} aCases[] = {
		{"emote surprise", EMOTE_SURPRISE, 1, {}},
		{"emote happy 10", EMOTE_HAPPY, 10, {}},
		{"emote close 2", EMOTE_BLINK, 2, {}},
		{"emote Angry 3", -1, 3, {"Unknown emote... Say /emote"}},
		{"emote pain 999999999", EMOTE_PAIN, CGameContext::MAX_COMMAND_SECONDS, {}}, // clamped
		{"emote blink -20", EMOTE_BLINK, 0, {}}, // clamped: ends at once rather than never
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// the end tick read in the pause between ticks in which the command ran
		int EmoteBefore = -1, Emote = -1, Reset = -1, Now = -1;
		std::vector<std::string> vReplies;
		// Collects the lines the console prints while the command runs, through the untyped user
		// pointer that ExecuteLine hands back.
		auto pfnCollect = [](const char *pLine, void *pUser) { ((std::vector<std::string> *)pUser)->push_back(pLine); };
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
			CCharacter *pChr = pContext->GetPlayerChar(0);
			EmoteBefore = pChr->m_DefEmote;
			pContext->Console()->ExecuteLine(Case.m_pLine, 0, 0, pfnCollect, &vReplies);
			Emote = pChr->m_DefEmote;
			Reset = pChr->m_DefEmoteReset;
			Now = pContext->Server()->Tick();
		}));
		std::vector<std::string> vExpected;
		// Lines collected this way carry the "[info]: " prefix, which the chat helper's expected
		// texts do not have.
		for(const std::string &Reply : Case.m_vReplies)
			vExpected.push_back("[info]: " + Reply);
		EXPECT_EQ(vReplies, vExpected);
		EXPECT_EQ(Emote, Case.m_Emote == -1 ? EmoteBefore : Case.m_Emote);
		EXPECT_EQ(Reset, Now + Case.m_Seconds * 50);
	}
	// an end tick of now ends the emote at the next tick
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->Console()->ExecuteLine("emote angry 0", 0, 0); }));
	// Ticks go by between the two runs, so this sees the end already handled: normal eyes, and -1
	// for no end pending.
	CCharState State = CharState(0);
	EXPECT_EQ(State.m_DefEmote, EMOTE_NORMAL);
	EXPECT_EQ(State.m_DefEmoteReset, -1);
}

// Both toggles live on the character and start switched on. Each is flipped twice to see it go off
// and come back.
TEST_F(CharacterCommands, BroadcastAndEyeEmoteToggles)
{
	StartWithCharacters();
	EXPECT_TRUE(CharState(0).m_BroadcastEnabled);
	ExpectChatReplies(m_pUser, {{"broadmsg", {}}});
	EXPECT_FALSE(CharState(0).m_BroadcastEnabled);
	ExpectChatReplies(m_pUser, {{"broadmsg", {}}});
	EXPECT_TRUE(CharState(0).m_BroadcastEnabled);

	// the eye-emote toggle and the self-kill are registered under no name: under test names
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		// The handlers get the game context as their user data, as they need it to find the
		// caller's character. The chat reaches them because of the server flag.
		pContext->Console()->Register("zz_eyes", "", CFGFLAG_SERVER, CGameContext::ConToggleEyeEmote, pContext, "", 0);
		pContext->Console()->Register("zz_kill", "", CFGFLAG_SERVER, CGameContext::ConKill, pContext, "", 0);
	}));
	ExpectChatReplies(m_pUser, {{"zz_eyes", {"You don't have any eye emotes, remember to bind some. (until you die)"}}});
	EXPECT_FALSE(CharState(0).m_EyeEmotesEnabled);
	ExpectChatReplies(m_pUser, {{"zz_eyes", {"You can now use the preset eye emotes."}}});
	EXPECT_TRUE(CharState(0).m_EyeEmotesEnabled);

	// a self-kill, then none within sv_kill_delay seconds
	ConsoleCommand("sv_kill_delay 10");
	ChatCommand(m_pUser, "zz_kill");
	EXPECT_FALSE(CharState(0).m_Alive);
	// The second attempt needs a character to spare. It comes soon after the first, well within
	// the 10 seconds, so this character must survive it.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->GetPlayerChar(0) != nullptr; }));
	ChatCommand(m_pUser, "zz_kill");
	EXPECT_TRUE(CharState(0).m_Alive);
}

// With both characters known to be alive, the announcement can be tied to an actual death.
TEST_F(CharacterCommands, KillPlayerKillsTheCharacter)
{
	StartWithCharacters();
	EXPECT_EQ(ChatCommand(m_pAdmin, "kill_pl 0"), std::vector<std::string>{"user was killed by admin"});
	EXPECT_FALSE(CharState(0).m_Alive);
}

TEST_F(CharacterCommands, RaceTeams)
{
	StartWithCharacters();
	// the first join comes within sv_team_change_delay seconds of the map start: never
	// having joined is no reason to wait
	int Tick = CharState(0).m_Tick;
	// Guards what the first join is meant to show: 3 * 50 is 150 ticks, or three seconds. On a
	// game older than that, the join would succeed even if the delay counted from the map start.
	ASSERT_LT(Tick, 3 * 50);
	// "team 3" is accepted and "team 4" right after it is not, because the delay counts from the
	// last change.
	ExpectChatReplies(m_pUser, {
								   {"team", {"You are in team 0"}},
								   {"team 3", {"user joined team 3"}},
								   {"team", {"You are in team 3"}},
								   {"team 4", {"You can't join teams that fast!"}},
							   });
	// The join is announced to the other player too, and not only answered to the caller.
	EXPECT_TRUE(TakeChatUntil(m_pAdmin, "user joined team 3"));
	EXPECT_EQ(CharState(0).m_Team, 3);

	// Without the delay, the refusals that follow must come from the team number itself and not
	// from asking too fast.
	ConsoleCommand("sv_team_change_delay 0");
	ExpectChatReplies(m_pUser, {
								   {"team 17", {"You cannot join this team at this time"}},
								   {"team -1", {"You cannot join this team at this time"}},
								   {"team 16", {"You cannot join this team at this time"}}, // not super
								   {"team 0", {"user joined team 0"}},
							   });
	ConsoleCommand("sv_team 2");
	ExpectChatReplies(m_pUser, {{"team", {"You must join to any team and play with anybody or you will not play", "You are in team 0"}}});
}

// The same command pauses and resumes: the first call stores the character and makes the player a
// spectator, the second brings it back to where it stood. m_IsPaused is what tells such a player
// from an ordinary spectator.
TEST_F(CharacterCommands, PauseSavesTheCharacterAndResumesIt)
{
	StartWithCharacters({"sv_pause_frequency 5"});
	vec2 Saved = CharState(0).m_Pos;
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the spectators"}}});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_TRUE(pContext->m_apPlayers[0]->m_IsPaused);
		EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), CPlayer::TEAM_SPECTATORS);
	}));
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the game"}}});
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->GetPlayerChar(0) != nullptr; }));
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		EXPECT_FALSE(pContext->m_apPlayers[0]->m_IsPaused);
		// Only x is compared, with half a unit of tolerance, since the character may have fallen a
		// little by the time it is read.
		EXPECT_NEAR(pContext->GetPlayerChar(0)->m_Core.m_Pos.x, Saved.x, 0.5f);
	}));
	// It must stand still again, or the refusal would be the one for moving or for being in the
	// air instead of the one for pausing too often.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		return pChr && pChr->IsGrounded() && pChr->m_PrevPos == pChr->m_Core.m_Pos;
	}));
	ExpectChatReplies(m_pUser, {{"pause", {"You can't pause that often."}}});
}

// An administrator's team move ends a pause: the player is no longer paused, the saved run
// is gone, and the next pause is taken as if there had been none.
TEST_F(CharacterCommands, TeamMoveEndsAPause)
{
	// With a frequency of 0 the later pauses are not refused for coming too soon.
	StartWithCharacters({"sv_pause_frequency 0"});
	// True if the player is paused or has asked to resume; a finished pause must leave neither
	// behind. Both flags start as true so that a read that did not happen looks like a pause and
	// fails the test.
	auto pfnPaused = [this]() {
		bool Paused = true, Resume = true;
		m_Game.Run([&](CGameContext *pContext) {
			Paused = pContext->m_apPlayers[0]->m_IsPaused;
			Resume = pContext->m_apPlayers[0]->m_ResumeRequested;
		});
		return Paused || Resume;
	};
	auto pfnStandsStill = [](CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		return pChr && pChr->IsGrounded() && pChr->m_PrevPos == pChr->m_Core.m_Pos;
	};
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the spectators"}}});
	ConsoleCommand("set_team_all 0");
	EXPECT_FALSE(pfnPaused());
	ASSERT_TRUE(WaitGame(pfnStandsStill));

	// through the spectators the old run does not come back
	ConsoleCommand("set_team 0 -1");
	// The player is a spectator again, but the saved run went with the team move, so there is
	// nothing to resume.
	ExpectChatReplies(m_pUser, {{"pause", {"No pause data saved."}}});
	ConsoleCommand("set_team 0 0");
	ASSERT_TRUE(WaitGame(pfnStandsStill));
	// A new pause works as the first did, with nothing left of the old one in its way.
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the spectators"}}});

	// a move of the paused player alone does the same
	ConsoleCommand("set_team 0 1");
	EXPECT_FALSE(pfnPaused());
}

// Coming back from a pause takes a player slot, as joining the game does.
TEST_F(CharacterCommands, ResumingNeedsAFreePlayerSlot)
{
	StartWithCharacters({"sv_pause_frequency 0"});
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the spectators"}}});
	// the administrator plays on the only player slot left
	ConsoleCommand("sv_spectator_slots 15");
	// Cleared so that only a broadcast sent after the refused resume can be found below.
	ClearMessages(*m_pUser);
	// This refusal does not come by chat; it is a broadcast, with 16 - 15 = 1 player slot in its
	// text.
	EXPECT_EQ(ChatCommand(m_pUser, "pause"), std::vector<std::string>{});
	// the race broadcasts go on meanwhile
	EXPECT_TRUE(PumpUntil([this]() {
		// All messages are searched, because other broadcasts can arrive before and after the one
		// looked for.
		for(const auto &Msg : m_pUser->Messages())
			if(!Msg.m_System && Msg.m_MsgID == NETMSGTYPE_SV_BROADCAST && MessageText(Msg) == "Only 1 active players are allowed")
				return true;
		return false;
	}));
	// A refused resume leaves the pause as it was, so the player can try again once a slot is
	// free.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), CPlayer::TEAM_SPECTATORS);
		EXPECT_TRUE(pContext->m_apPlayers[0]->m_IsPaused);
	}));

	ConsoleCommand("sv_spectator_slots 0");
	ExpectChatReplies(m_pUser, {{"pause", {"'user' joined the game"}}});
}

// Each case brings about a single reason for refusal and expects its own text. "moving" shifts the
// core position away from the one of the tick before. "in the air" lifts m_Pos alone and leaves
// the core position untouched, so the check for moving still passes and the one for the ground
// fails.
TEST_F(CharacterCommands, PauseRefusals)
{
	StartWithCharacters();
	struct
	{
		const char *m_pName;
		std::function<void(CCharacter *, CGameContext *)> m_pfnSetUp;
		std::function<void(CCharacter *, CGameContext *)> m_pfnUndo;
		const char *m_pReply;
	} aCases[] = {
		{"moving", [](CCharacter *pChr, CGameContext *) { pChr->m_Core.m_Pos.x += 1; },
			[](CCharacter *pChr, CGameContext *) { pChr->m_Core.m_Pos.x -= 1; }, "You can't use /pause while you are moving"},
		{"in the air", [](CCharacter *pChr, CGameContext *) { pChr->m_Pos.y -= 100; },
			[](CCharacter *pChr, CGameContext *) { pChr->m_Pos.y += 100; }, "You can't use /pause while you are a in air"},
		{"ninja", [](CCharacter *pChr, CGameContext *) { pChr->GiveNinja(); },
			[](CCharacter *pChr, CGameContext *) {
				// Takes the ninja away again and puts the gun in the hand, so that the next case
				// does not fail for the wrong reason.
				pChr->m_aWeapons[WEAPON_NINJA].m_Got = false;
				pChr->m_ActiveWeapon = WEAPON_GUN;
			},
			"You can't use /pause while you are a ninja"},
		{"in a race team", [](CCharacter *, CGameContext *pContext) { pContext->Teams()->SetForceCharacterTeam(0, 5); },
			[](CCharacter *, CGameContext *pContext) { pContext->Teams()->SetForceCharacterTeam(0, 0); }, "You can't pause while you are in a team"},
	};
	auto pfnCollect = [](const char *pLine, void *pUser) { ((std::vector<std::string> *)pUser)->push_back(pLine); };
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::vector<std::string> vReplies;
		// Starts at -2, which is no team, so a run that stopped early cannot be taken for a player
		// still in the game.
		int Team = -2;
		// Setting up, pausing and undoing happen in one pause between ticks, so the game never
		// simulates the faked state.
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
			CCharacter *pChr = pContext->GetPlayerChar(0);
			ASSERT_TRUE(pChr);
			Case.m_pfnSetUp(pChr, pContext);
			pContext->Console()->ExecuteLine("pause", 0, 0, pfnCollect, &vReplies);
			Team = pContext->m_apPlayers[0]->GetTeam();
			// Asked again because a pause that went through by mistake would have removed the
			// character, and pChr could no longer be used.
			if(pContext->GetPlayerChar(0))
				Case.m_pfnUndo(pChr, pContext);
		}));
		EXPECT_EQ(vReplies, std::vector<std::string>{std::string("[info]: ") + Case.m_pReply});
		EXPECT_EQ(Team, CPlayer::TEAM_GAME);
	}
	// a frozen ninja may pause
	EXPECT_EQ(ConsoleCommand("pause", 0, 0, [](CGameContext *pContext) {
		// Ninja alone is refused in the table above; being frozen as well lifts that refusal.
		CCharacter *pChr = pContext->GetPlayerChar(0);
		pChr->GiveNinja();
		pChr->Freeze(3);
	}),
		std::vector<std::string>{});
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_TRUE(pContext->m_apPlayers[0]->m_IsPaused); }));
}

// No results are stored in this game, so the top list is its two frame lines with nothing between
// them, whatever start rank is asked for.
TEST_F(PlayerCommands, RankAndTopFiveAskTheScoreStore)
{
	StartWithAdmin();
	ExpectChatReplies(m_pUser, {
								   {"top5", {"----------- Top 5 -----------", "------------------------------"}},
								   {"top5 3", {"----------- Top 5 -----------", "------------------------------"}},
								   // the caller's own name, or a name searched for
								   {"rank", {"user is not ranked"}},
								   {"rank nobody", {"nobody is not ranked"}},
							   });
	// an own rank is asked also with the scores hidden
	ConsoleCommand("sv_hide_score 1");
	// HiddenScores sees "rank admin" refused under the same setting; without a name the command
	// asks for the caller and is answered.
	ExpectChatReplies(m_pUser, {{"rank", {"user is not ranked"}}});
}
