/* The game's console commands, registered once at start-up in this order. */
#include "gamecontext.h"

#include <engine/kernel.h>

namespace
{
// One command as a table row. The rows are filled by position, so the field order here must match
// the tables; it differs from the parameter order of Register, and RegisterRows translates between
// the two.
struct CCommandRow
{
	// The word typed to run the command, in the console or after "/" in chat.
	const char *m_pName;
	// One letter for each parameter, with "?" before optional ones. The callbacks read them by
	// position, so this string and the callback must change together. A "v" is read with GetVictim
	// and takes no position: in "vi" the number is argument 0.
	const char *m_pParams;
	// One of the three flag sets below.
	int m_Flags;
	// The access level given to Register for this command.
	int m_Level;
	// Help text for the command; empty for the tuning, vote and mute commands.
	const char *m_pHelp;
	// A static member function, so it has no object of its own and gets the game context through
	// pUserData.
	IConsole::FCommandCallback m_pfnCallback;
};

// The plain case, used for commands that need neither of the other two flags.
const int SERVER = CFGFLAG_SERVER;
// Used by change_map and restart alone. Both callbacks return early when there is no controller.
const int STORE = CFGFLAG_SERVER | CFGFLAG_STORE;
// Marks the commands that give weapons, teleport or move a player, or otherwise change how the
// race is played.
const int TESTING = CFGFLAG_SERVER | CFGFLAG_TEST;

// Level of the commands meant for players, such as "me" and "rank". OnSay runs chat commands at
// the client's own console level, so this is the level for what everyone should reach with "/".
const int USER = IConsole::ACCESS_LEVEL_USER;
// Level of kill_pl and the mute commands.
const int MOD = IConsole::ACCESS_LEVEL_MOD;
// Level of tuning, server control and votes, and of the two commands that raise another player's
// level.
const int ADMIN = IConsole::ACCESS_LEVEL_ADMIN;

// Tuning, server control and votes; sv_motd gets its chain after these.
const CCommandRow CONTROL_COMMANDS[] = {
	{"tune", "si", SERVER, ADMIN, "", CGameContext::ConTuneParam},
	{"tune_reset", "", SERVER, ADMIN, "", CGameContext::ConTuneReset},
	{"tune_dump", "", SERVER, ADMIN, "", CGameContext::ConTuneDump},
	{"change_map", "?r", STORE, ADMIN, "", CGameContext::ConChangeMap},
	{"restart", "?i", STORE, ADMIN, "", CGameContext::ConRestart},
	{"broadcast", "r", SERVER, ADMIN, "", CGameContext::ConBroadcast},
	{"say", "r", SERVER, ADMIN, "", CGameContext::ConSay},
	{"set_team", "vi", SERVER, ADMIN, "", CGameContext::ConSetTeam},
	{"set_team_all", "i", SERVER, ADMIN, "", CGameContext::ConSetTeamAll},
	{"add_vote", "sr", SERVER, ADMIN, "", CGameContext::ConAddVote},
	{"remove_vote", "s", SERVER, ADMIN, "", CGameContext::ConRemoveVote},
	{"force_vote", "ss?r", SERVER, ADMIN, "", CGameContext::ConForceVote},
	{"clear_votes", "", SERVER, ADMIN, "", CGameContext::ConClearVotes},
	{"vote", "r", SERVER, ADMIN, "", CGameContext::ConVote},
};

// Levels, testing commands, information, race and mutes.
const CCommandRow PLAYER_COMMANDS[] = {
	{"kill_pl", "v", SERVER, MOD, "Kills player v and announces the kill", CGameContext::ConKillPlayer},
	{"logout", "", SERVER, USER, "Logs out from the console", CGameContext::ConLogOut},
	{"moder", "v", SERVER, ADMIN, "Authenticates player v to the level of 1", CGameContext::ConSetlvl1},
	{"admin", "v", SERVER, ADMIN, "Authenticates player v to the level of 2", CGameContext::ConSetlvl2},
	{"tele", "i", TESTING, USER, "Teleports you to player i", CGameContext::ConTeleport},
	{"addweapon", "i", TESTING, USER, "Gives weapon with id i to you (all = -1, hammer = 0, gun = 1, shotgun = 2, grenade = 3, rifle = 4, ninja = 5)", CGameContext::ConAddWeapon},
	{"removeweapon", "i", TESTING, USER, "removes weapon with id i from you (all = -1, hammer = 0, gun = 1, shotgun = 2, grenade = 3, rifle = 4)", CGameContext::ConRemoveWeapon},
	{"shotgun", "", TESTING, USER, "Gives a shotgun to you", CGameContext::ConShotgun},
	{"grenade", "", TESTING, USER, "Gives a grenade launcher to you", CGameContext::ConGrenade},
	{"rifle", "", TESTING, USER, "Gives a rifle to you", CGameContext::ConRifle},
	{"weapons", "", TESTING, USER, "Gives all weapons to you", CGameContext::ConWeapons},
	{"unshotgun", "", TESTING, USER, "Takes the shotgun from you", CGameContext::ConUnShotgun},
	{"ungrenade", "", TESTING, USER, "Takes the grenade launcher you", CGameContext::ConUnGrenade},
	{"unrifle", "", TESTING, USER, "Takes the rifle from you", CGameContext::ConUnRifle},
	{"unweapons", "", TESTING, USER, "Takes all weapons from you", CGameContext::ConUnWeapons},
	{"ninja", "", TESTING, USER, "Makes you a ninja", CGameContext::ConNinja},
	{"super", "", TESTING, USER, "Makes you super", CGameContext::ConSuper},
	{"unsuper", "", TESTING, USER, "Removes super from you", CGameContext::ConUnSuper},
	{"left", "", TESTING, USER, "Makes you move 1 tile left", CGameContext::ConGoLeft},
	{"right", "", TESTING, USER, "Makes you move 1 tile right", CGameContext::ConGoRight},
	{"up", "", TESTING, USER, "Makes you move 1 tile up", CGameContext::ConGoUp},
	{"down", "", TESTING, USER, "Makes you move 1 tile down", CGameContext::ConGoDown},
	{"move", "ii", TESTING, USER, "Moves to the tile with x/y-number ii", CGameContext::ConMove},
	{"move_raw", "ii", TESTING, USER, "Moves to the point with x/y-coordinates ii", CGameContext::ConMoveRaw},

	{"credits", "", SERVER, USER, "Shows the credits of the Vortrun mod", CGameContext::ConCredits},
	{"emote", "?si", SERVER, USER, "Sets your zib's eye emote", CGameContext::ConEyeEmote},
	{"broadmsg", "", SERVER, USER, "Toggles showing the server's broadcast message during race on/off", CGameContext::ConToggleBroadcast},
	{"eyeemote", "", SERVER, USER, "Toggles use of standard eye-emotes on/off", CGameContext::ConEyeEmote},
	{"settings", "?s", SERVER, USER, "Shows gameplay information for this server", CGameContext::ConSettings},
	{"help", "?r", SERVER, USER, "Shows help to command r, general help if left blank", CGameContext::ConHelp},
	{"info", "", SERVER, USER, "Shows info about this server", CGameContext::ConInfo},
	{"me", "r", SERVER, USER, "Like the famous irc command '/me says hi' will display '<yourname> says hi'", CGameContext::ConMe},
	{"pause", "", SERVER, USER, "Toggles pause on/off (if activated on server)", CGameContext::ConTogglePause},
	{"rank", "?r", SERVER, USER, "Shows the rank of player with name r (your rank by default)", CGameContext::ConRank},
	{"rules", "", SERVER, USER, "Shows the server rules", CGameContext::ConRules},
	{"team", "?i", SERVER, USER, "Lets you join team i (shows your team if left blank)", CGameContext::ConJoinTeam},
	{"top5", "?i", SERVER, USER, "Shows five ranks of the ladder beginning with rank i (1 by default)", CGameContext::ConTop5},
	{"showothers", "?i", SERVER, USER, "Whether to showplayers from other teams or not (off by default), optional i = 0 for off else for on", CGameContext::ConShowOthers},
	{"mute", "", SERVER, MOD, "", CGameContext::ConMute},
	{"muteid", "vi", SERVER, MOD, "", CGameContext::ConMuteID},
	{"muteip", "si", SERVER, MOD, "", CGameContext::ConMuteIP},
	{"unmute", "v", SERVER, MOD, "", CGameContext::ConUnmute},
	{"mutes", "", SERVER, MOD, "", CGameContext::ConMutes},
};

// Registers the rows of one table in their order. The array is taken by reference and its length N
// deduced, so a new row needs no count to be updated. Passing a plain pointer would not compile,
// as its length would be unknown.
template<size_t N>
void RegisterRows(IConsole *pConsole, const CCommandRow (&aRows)[N], CGameContext *pSelf)
{
	// pSelf becomes the pUserData of each callback, which casts it straight back to CGameContext.
	// It must therefore have exactly this type, and the game context must outlive the registered
	// commands.
	for(const CCommandRow &Row : aRows)
		pConsole->Register(Row.m_pName, Row.m_pParams, Row.m_Flags, Row.m_pfnCallback, pSelf, Row.m_pHelp, Row.m_Level);
}
} // namespace

// Fetches the server and console interfaces from the kernel and registers the commands. Both must
// be in the kernel before this runs, as the results are used without a check.
void CGameContext::OnConsoleInit()
{
	m_pServer = Kernel()->RequestInterface<IServer>();
	m_pConsole = Kernel()->RequestInterface<IConsole>();
	// This has to come last, because registration works through the console fetched above.
	RegisterCommands();
}

// Fills the console in a fixed order: the control table, the sv_motd chain, the player table, then
// the optional score commands. Calling it a second time would register them all again.
void CGameContext::RegisterCommands()
{
	RegisterRows(Console(), CONTROL_COMMANDS, this);
	// sv_motd is in neither table, so it is only wrapped here and not created. From then on,
	// setting it also runs ConchainSpecialMotdupdate, which sends the new text to the players.
	Console()->Chain("sv_motd", ConchainSpecialMotdupdate, this);
	RegisterRows(Console(), PLAYER_COMMANDS, this);

	// only the build with the SQL store has "times", and it comes last
	if(g_SqlScoreHooks.m_pfnRegisterCommands)
		g_SqlScoreHooks.m_pfnRegisterCommands(this, Console());
}
