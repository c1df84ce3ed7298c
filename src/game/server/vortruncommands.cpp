/* The race's chat and administration commands: levels and players, the testing commands,
 * information, race and score, race teams, pause and the player toggles. */
#include "gamecontext.h"

#include "entities/character.h"
#include "gamecontroller.h"
#include "player.h"
#include "teams.h"
#include "score.h"

#include <engine/shared/config.h>

#include <algorithm>

namespace
{
// An id outside 0..MAX_CLIENTS-1 and an empty slot both come back as null, so a callback needs
// only one null test before it touches the player. An id of -1 is caught before it can index the
// array.
CPlayer *CallerPlayer(CGameContext *pSelf, int ClientID)
{
	return ClientID >= 0 && ClientID < MAX_CLIENTS ? pSelf->m_apPlayers[ClientID] : nullptr;
}

// The text goes to the result object the command was called with, not to chat, so the answer
// follows whatever output that result has. Lines meant for everyone use SendChat instead.
void PrintInfo(IConsole::IResult *pResult, const char *pText)
{
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "info", pText);
}

// Fewer than Seconds have passed since the tick Since: a rate limit that has not run out.
// 0 means never.
bool TooSoon(IServer *pServer, int64_t Since, int Seconds)
{
	// The cast makes the product and the sum 64-bit, so a large delay can't overflow an int. At 50
	// ticks per second, a stamp of 1000 and 3 seconds give true up to tick 1149 and false from
	// 1150 on. A delay of 0 seconds blocks nothing once the stamp's tick is reached.
	return Since != 0 && Since + (int64_t)pServer->TickSpeed() * Seconds > pServer->Tick();
}

// Pairs a word the player types with an emote constant. Several words may map to the same emote,
// as "blink" and "close" do.
struct CEmoteName
{
	const char *m_pName;
	int m_Emote;
};

// A position moved by a testing command stays inside the map: the race tiles are collected
// along the way from the previous position, and a way of billions of pixels never ends.
vec2 ClampToMap(CCollision *pCollision, vec2 Pos)
{
	// A tile is 32 units wide, and taking off 1 keeps the position inside the last tile: a map 100
	// tiles wide allows x up to 3199.
	float MaxX = pCollision->GetWidth() * 32.0f - 1.0f;
	float MaxY = pCollision->GetHeight() * 32.0f - 1.0f;
	// std::clamp requires that its upper bound is not below its lower one. With a width of 0, MaxX
	// would be -1, so std::max lifts it to 0 first.
	return vec2(std::clamp(Pos.x, 0.0f, std::max(MaxX, 0.0f)), std::clamp(Pos.y, 0.0f, std::max(MaxY, 0.0f)));
}

// ConEyeEmote searches this table from the top with a case-sensitive compare. The hint it prints
// is a separate string, so a change here does not show up there by itself.
const CEmoteName gs_aEmoteNames[] = {
	{"angry", EMOTE_ANGRY},
	{"blink", EMOTE_BLINK},
	{"close", EMOTE_BLINK},
	{"happy", EMOTE_HAPPY},
	{"pain", EMOTE_PAIN},
	{"surprise", EMOTE_SURPRISE},
	{"normal", EMOTE_NORMAL},
};

const char *const gs_apCreditLines[] = {
	"The authors of the base game deserve most of the credit for this server.",
	"Vortrun was created by the Vortrun team for cooperative racing.",
	"It is maintained by the Vortrun team and its many contributors.",
	"Thanks to everyone who helped write the mod's code.",
	"Thanks to the writers of the mod's documentation.",
	"Thanks to the people who designed the mod's entities.",
	"Thanks to every mapper and tester of the race maps.",
	"The change log of the mod lists every release.",
	"The commit history of the mod tells who wrote what.",
};

const char *const gs_apInfoLines[] = {
	"The mod's site has the maps, the rules and the news.",
	"For more Info /cmdlist",
	"Look for the Vortrun site to report problems.",
};
} // namespace

// Moves the character by X and Y, counted in tiles, or in pixels when Raw is set. A caller who is
// dead or a spectator has no character, and then nothing happens.
void CGameContext::MoveCharacter(int Unused, int ClientID, int X, int Y, bool Raw)
{
	(void)Unused;
	CCharacter *pChr = GetPlayerChar(ClientID);
	if(!pChr)
		return;
	// in floats: a tile count times 32 may not fit an int
	vec2 Offset((float)X, (float)Y);
	// From x = 100, an X of -1 leads to 68 in tiles and to 99 with Raw. From x = 10 the tile step
	// would reach -22, and the clamp stops it at 0.
	pChr->m_Core.m_Pos = ClampToMap(Collision(), pChr->m_Core.m_Pos + (Raw ? Offset : Offset * 32.0f));
	// The mark is set even when the clamp left the character where it was, so each use of a move
	// command on a living character counts as a cheat.
	pChr->m_RaceState = CCharacter::RACE_CHEAT;
}

// Gives or removes one weapon, or a group when Weapon is -1. Removing the group takes shotgun,
// grenade and rifle and leaves hammer and gun; giving it is left to GiveAllWeapons.
void CGameContext::ModifyWeapons(IConsole::IResult *pResult, int Unused, int ClientID, int Weapon, bool Remove)
{
	(void)Unused;
	CCharacter *pChr = GetPlayerChar(ClientID);
	if(!pChr)
		return;

	// The number may come straight from the player through ConAddWeapon or ConRemoveWeapon, and
	// further down it indexes m_aWeapons. Only -1 to 5 (WEAPON_NINJA) gets past here; 6 is
	// answered with the message.
	if(Weapon < -1 || Weapon > WEAPON_NINJA)
	{
		PrintInfo(pResult, "invalid weapon id");
		return;
	}

	if(Weapon == -1)
	{
		if(Remove)
		{
			// The character changes to the gun before the three weapons are cleared, otherwise the
			// active weapon would be one it no longer has. With the hammer or the gun in hand
			// nothing changes.
			if(pChr->m_ActiveWeapon == WEAPON_SHOTGUN || pChr->m_ActiveWeapon == WEAPON_GRENADE || pChr->m_ActiveWeapon == WEAPON_RIFLE)
				pChr->m_ActiveWeapon = WEAPON_GUN;
			pChr->m_aWeapons[WEAPON_SHOTGUN].m_Got = false;
			pChr->m_aWeapons[WEAPON_GRENADE].m_Got = false;
			pChr->m_aWeapons[WEAPON_RIFLE].m_Got = false;
		}
		else
			pChr->GiveAllWeapons();
	}
	else if(Weapon == WEAPON_NINJA)
	{
		// Ninja can be given but not taken away here. The refusal returns early, so the race state
		// is not marked.
		if(Remove)
		{
			PrintInfo(pResult, "you can't remove ninja");
			return;
		}
		pChr->GiveNinja();
	}
	else
	{
		if(Remove)
		{
			// The same switch as for the group: holding the grenade while it is removed leaves the
			// gun in hand, while removing the grenade with the rifle in hand keeps the rifle.
			if(pChr->m_ActiveWeapon == Weapon)
				pChr->m_ActiveWeapon = WEAPON_GUN;
			pChr->m_aWeapons[Weapon].m_Got = false;
		}
		else
			pChr->GiveWeapon(Weapon, -1);
	}

	// Reached only when a weapon was really given or removed; the refusals above return first and
	// leave the race state as it was.
	pChr->m_RaceState = CCharacter::RACE_CHEAT;
}

void CGameContext::ConKillPlayer(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	// The victim is the client the command is aimed at, while ClientID is the one who gave it. The
	// slot must be checked because the victim may be out of range or no longer connected.
	int Victim = pResult->GetVictim();
	if(Victim < 0 || Victim >= MAX_CLIENTS || !pSelf->m_apPlayers[Victim])
		return;

	// WEAPON_GAME marks the death as caused by the game and not by a weapon; a player's own kill
	// command uses WEAPON_SELF instead.
	pSelf->m_apPlayers[Victim]->KillCharacter(WEAPON_GAME);
	char aBuf[256];
	str_format(aBuf, sizeof(aBuf), "%s was killed by %s", pSelf->Server()->ClientName(Victim), pSelf->Server()->ClientName(ClientID));
	pSelf->SendChat(CHATTER_SERVER, CHAT_ALL, aBuf);
}

void CGameContext::ConLogOut(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pResult;
	CGameContext *pSelf = (CGameContext *)pUserData;
	// the server takes a level below 0 as logged out
	pSelf->Server()->SetRconLevel(ClientID, -1);
}

// Shared by moder and admin: the game's copy and the server's level of the victim.
static void SetVictimLevel(IConsole::IResult *pResult, CGameContext *pSelf, int Level)
{
	int Victim = pResult->GetVictim();
	if(Victim < 0 || Victim >= MAX_CLIENTS || !pSelf->m_apPlayers[Victim])
		return;
	// The two copies are written together. If only one changed, game code that reads m_Authed and
	// the server would judge the same client by different levels.
	pSelf->m_apPlayers[Victim]->m_Authed = Level;
	pSelf->Server()->SetRconLevel(Victim, Level);
}

// The level goes to the victim held in the result, not to the caller, whose id plays no part here.
void CGameContext::ConSetlvl1(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	SetVictimLevel(pResult, (CGameContext *)pUserData, IConsole::ACCESS_LEVEL_MOD);
}

void CGameContext::ConSetlvl2(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	SetVictimLevel(pResult, (CGameContext *)pUserData, IConsole::ACCESS_LEVEL_ADMIN);
}

void CGameContext::ConTeleport(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	CCharacter *pChr = pSelf->GetPlayerChar(ClientID);
	if(!pChr)
		return;
	// A number out of range is pulled to the nearest slot, not refused: -5 means client 0. If that
	// slot is empty, the command does nothing. The target needs no living character, since only
	// the player's view position is read.
	int Target = std::clamp(pResult->GetInteger(0), 0, MAX_CLIENTS - 1);
	if(!pSelf->m_apPlayers[Target])
		return;
	// a spectator's view is wherever its client aims, in or out of the map
	pChr->m_Core.m_Pos = ClampToMap(pSelf->Collision(), pSelf->m_apPlayers[Target]->m_ViewPos);
	pChr->m_RaceState = CCharacter::RACE_CHEAT;
}

// The weapon commands only name a weapon (an expression of the result may do) and a direction.
#define WEAPON_COMMAND(Callback, Weapon, Remove) \
	void CGameContext::Callback(IConsole::IResult *pResult, void *pUserData, int ClientID) \
	{ \
		((CGameContext *)pUserData)->ModifyWeapons(pResult, ClientID, ClientID, Weapon, Remove); \
	}

// The macro pastes the weapon expression into the callback's body, so GetInteger(0) is read when
// the command runs. A typed -1 therefore reaches the group branch of ModifyWeapons, and a typed 5
// means ninja.
WEAPON_COMMAND(ConAddWeapon, pResult->GetInteger(0), false)
WEAPON_COMMAND(ConRemoveWeapon, pResult->GetInteger(0), true)
WEAPON_COMMAND(ConShotgun, WEAPON_SHOTGUN, false)
WEAPON_COMMAND(ConGrenade, WEAPON_GRENADE, false)
WEAPON_COMMAND(ConRifle, WEAPON_RIFLE, false)
WEAPON_COMMAND(ConWeapons, -1, false)
WEAPON_COMMAND(ConUnShotgun, WEAPON_SHOTGUN, true)
WEAPON_COMMAND(ConUnGrenade, WEAPON_GRENADE, true)
WEAPON_COMMAND(ConUnRifle, WEAPON_RIFLE, true)
WEAPON_COMMAND(ConUnWeapons, -1, true)
WEAPON_COMMAND(ConNinja, WEAPON_NINJA, false)
#undef WEAPON_COMMAND

void CGameContext::ConSuper(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pResult;
	CGameContext *pSelf = (CGameContext *)pUserData;
	CCharacter *pChr = pSelf->GetPlayerChar(ClientID);
	CGameTeams *pTeams = pSelf->Teams();
	// A character that is already super must stop here: a second run would store TEAM_SUPER as the
	// earlier team, and ConUnSuper could no longer bring back the real one.
	if(!pChr || !pTeams || pChr->m_Super)
		return;
	pChr->m_Super = true;
	pChr->UnFreeze();
	// Has to be read before the next line changes the team. A character from team 3 stores 3,
	// moves to team 16, and ConUnSuper later puts it back in 3.
	pChr->m_TeamBeforeSuper = pChr->Team();
	pTeams->SetCharacterTeam(ClientID, TEAM_SUPER);
	pChr->m_RaceState = CCharacter::RACE_CHEAT;
}

// Undoes ConSuper's flag and team, but not its mark on the race state: the run stays a cheat.
// Without a preceding ConSuper there is no stored team to go back to, hence the test of m_Super.
void CGameContext::ConUnSuper(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pResult;
	CGameContext *pSelf = (CGameContext *)pUserData;
	CCharacter *pChr = pSelf->GetPlayerChar(ClientID);
	CGameTeams *pTeams = pSelf->Teams();
	if(!pChr || !pTeams || !pChr->m_Super)
		return;
	pChr->m_Super = false;
	pTeams->SetForceCharacterTeam(ClientID, pChr->m_TeamBeforeSuper);
}

// The move commands only name a way, in tiles or in pixels.
#define MOVE_COMMAND(Callback, X, Y, Raw) \
	void CGameContext::Callback(IConsole::IResult *pResult, void *pUserData, int ClientID) \
	{ \
		(void)pResult; \
		((CGameContext *)pUserData)->MoveCharacter(ClientID, ClientID, X, Y, Raw); \
	}

// The y axis points down, so going up is -1. With the arguments 2 and 0, ConMove shifts the
// character 64 pixels to the right and ConMoveRaw only 2.
MOVE_COMMAND(ConGoLeft, -1, 0, false)
MOVE_COMMAND(ConGoRight, 1, 0, false)
MOVE_COMMAND(ConGoUp, 0, -1, false)
MOVE_COMMAND(ConGoDown, 0, 1, false)
MOVE_COMMAND(ConMove, pResult->GetInteger(0), pResult->GetInteger(1), false)
MOVE_COMMAND(ConMoveRaw, pResult->GetInteger(0), pResult->GetInteger(1), true)
#undef MOVE_COMMAND

void CGameContext::ConCredits(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pUserData;
	(void)ClientID;
	for(const char *pLine : gs_apCreditLines)
		PrintInfo(pResult, pLine);
}

void CGameContext::ConInfo(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	char aBuf[128];
	str_format(aBuf, sizeof(aBuf), "Vortrun race mod, version %s", VORTRUN_MOD_VERSION);
	PrintInfo(pResult, aBuf);
	// The buffer is used again, so the version line above has to be printed before this call
	// overwrites it.
	str_format(aBuf, sizeof(aBuf), "Build: %s", pSelf->Version());
	PrintInfo(pResult, aBuf);
	for(const char *pLine : gs_apInfoLines)
		PrintInfo(pResult, pLine);
}

void CGameContext::ConHelp(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	if(pResult->NumArguments() == 0)
	{
		PrintInfo(pResult, "/cmdlist will show a list of all chat commands");
		PrintInfo(pResult, "/help + any command will show you the help for this command");
		PrintInfo(pResult, "Example /help settings will display the help about ");
		return;
	}

	// The name is looked up as typed, without a leading slash, as the example "/help settings"
	// shows.
	const IConsole::CCommandInfo *pInfo = pSelf->Console()->GetCommandInfo(pResult->GetString(0), CFGFLAG_SERVER);
	// An unknown command, one with no help text and one with an empty text all end in the same
	// message. The order of the tests matters: each pointer is checked before it is followed.
	if(pInfo && pInfo->m_pHelp && pInfo->m_pHelp[0])
		PrintInfo(pResult, pInfo->m_pHelp);
	else
		PrintInfo(pResult, "Command is either unknown or you have given a blank command without any parameters.");
}

void CGameContext::ConRules(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pUserData;
	(void)ClientID;
	// Remembers whether any rule was printed, so that the fallback line appears only when the
	// built-in rules are off and all ten configured lines are empty.
	bool Printed = false;
	if(g_Config.m_SvVortrunRules)
	{
		PrintInfo(pResult, "No blocking.");
		PrintInfo(pResult, "No insulting / spamming.");
		PrintInfo(pResult, "No fun voting / vote spamming.");
		PrintInfo(pResult, "Breaking any of these rules will result in a penalty, decided by server admins.");
		Printed = true;
	}
	const char *apLines[] = {g_Config.m_SvRulesLine1, g_Config.m_SvRulesLine2, g_Config.m_SvRulesLine3,
		g_Config.m_SvRulesLine4, g_Config.m_SvRulesLine5, g_Config.m_SvRulesLine6, g_Config.m_SvRulesLine7,
		g_Config.m_SvRulesLine8, g_Config.m_SvRulesLine9, g_Config.m_SvRulesLine10};
	for(const char *pLine : apLines)
	{
		if(pLine[0])
		{
			PrintInfo(pResult, pLine);
			Printed = true;
		}
	}
	if(!Printed)
		PrintInfo(pResult, "No Rules Defined, Kill em all!!");
}

void CGameContext::ConSettings(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CGameContext *pSelf = (CGameContext *)pUserData;
	if(pResult->NumArguments() == 0)
	{
		PrintInfo(pResult, "to check a server setting say /settings and setting's name, setting names are:");
		PrintInfo(pResult, "teams, cheats, collision, hooking, endlesshooking, me, ");
		PrintInfo(pResult, "hitting, oldlaser, timeout, votes, pause and scores");
		return;
	}

	const char *pArg = pResult->GetString(0);
	char aBuf[256];
	// Tuning()->Get leaves the value untouched when it doesn't know the name, so starting at 0
	// makes such a setting read as off.
	float Value = 0.0f;
	// The comparison is case-sensitive here and in the branches below, so "Teams" does not match.
	if(str_comp(pArg, "teams") == 0)
	{
		// 0 and 1 have their own texts and every other value falls to the last one; ConJoinTeam
		// treats 2 as the mode where a team is required.
		const char *pTeams = g_Config.m_SvTeam == 1 ? "Teams are available on this server" :
			g_Config.m_SvTeam == 0                  ? "Teams are not available on this server" :
													  "You have to be in a team to play on this server";
		str_format(aBuf, sizeof(aBuf), "%s %s", pTeams, "and if you die in a team only you die");
		PrintInfo(pResult, aBuf);
	}
	else if(str_comp(pArg, "collision") == 0)
	{
		// The value comes back as a float, and anything but 0 counts as on.
		pSelf->Tuning()->Get("player_collision", &Value);
		PrintInfo(pResult, Value != 0.0f ? "Players can collide on this server" : "Players Can't collide on this server");
	}
	else if(str_comp(pArg, "hooking") == 0)
	{
		pSelf->Tuning()->Get("player_hooking", &Value);
		PrintInfo(pResult, Value != 0.0f ? "Players can hook each other on this server" : "Players Can't hook each other on this server");
	}
	else if(str_comp(pArg, "endlesshooking") == 0)
		PrintInfo(pResult, g_Config.m_SvEndlessDrag ? "Players can hook time is unlimited" : "Players can hook time is limited");
	else if(str_comp(pArg, "hitting") == 0)
		PrintInfo(pResult, g_Config.m_SvHit ? "Player's weapons affect each other" : "Player's weapons has no affect on each other");
	else if(str_comp(pArg, "oldlaser") == 0)
		PrintInfo(pResult, g_Config.m_SvOldLaser ? "Lasers can hit you if you shot them and that they pull you towards the bounce origin (Like Vortrun Beta)" : "Lasers can't hit you if you shot them, and they pull others towards the shooter");
	else if(str_comp(pArg, "me") == 0)
		PrintInfo(pResult, g_Config.m_SvSlashMe ? "Players can use /me commands the famous IRC Command" : "Players Can't use the /me command");
	else if(str_comp(pArg, "timeout") == 0)
	{
		str_format(aBuf, sizeof(aBuf), "The Server Timeout is currently set to %d", g_Config.m_ConnTimeout);
		PrintInfo(pResult, aBuf);
	}
	else if(str_comp(pArg, "votes") == 0)
	{
		PrintInfo(pResult, g_Config.m_SvVoteKick ? "Players can use Callvote menu tab to kick offenders" : "Players Can't use the Callvote menu tab to kick offenders");
		if(g_Config.m_SvVoteKickBantime)
		{
			str_format(aBuf, sizeof(aBuf), "Players are banned for %d second(s) if they get voted off", g_Config.m_SvVoteKickBantime);
			PrintInfo(pResult, aBuf);
		}
		else
			PrintInfo(pResult, "Players are just kicked and not banned if they get voted off");
	}
	else if(str_comp(pArg, "pause") == 0)
	{
		// Availability is tested first, since the time setting means nothing to players while
		// pausing is switched off.
		if(!g_Config.m_SvPauseable)
			PrintInfo(pResult, "/pause is NOT available on this server");
		else if(g_Config.m_SvPauseTime)
			PrintInfo(pResult, "/pause is available on this server and it pauses your time too");
		else
			PrintInfo(pResult, "/pause is available on this server but it doesn't pause your time");
	}
	else if(str_comp(pArg, "scores") == 0)
		PrintInfo(pResult, g_Config.m_SvHideScore ? "Scores are private on this server" : "Scores are public on this server");
	// any other name, "cheats" included, prints nothing
}

void CGameContext::ConShowOthers(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	CPlayer *pPlayer = CallerPlayer(pSelf, ClientID);
	if(!pPlayer)
		return;
	// Both refusals leave the stored choice alone. Past them, an argument sets it (0 is off, any
	// other number on), and a call without one flips it.
	if(!g_Config.m_SvShowOthers)
		PrintInfo(pResult, "Showing players from other teams is disabled by the server admin");
	else if(!pPlayer->m_IsUsingVortrunClient)
		PrintInfo(pResult, "Showing players from other teams is only available with Vortrun Client");
	else if(pResult->NumArguments())
		pPlayer->m_ShowOthers = pResult->GetInteger(0) != 0;
	else
		pPlayer->m_ShowOthers = !pPlayer->m_ShowOthers;
}

void CGameContext::ConTop5(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	// The score object may be absent, so it is checked together with the caller before either is
	// used.
	if(!CallerPlayer(pSelf, ClientID) || !pSelf->Score())
		return;
	if(g_Config.m_SvHideScore)
	{
		PrintInfo(pResult, "Showing the top 5 is not allowed on this server.");
		return;
	}
	pSelf->Score()->ShowTop5(pResult, ClientID, pResult->NumArguments() ? pResult->GetInteger(0) : 1);
}

void CGameContext::ConRank(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	if(!CallerPlayer(pSelf, ClientID) || !pSelf->Score())
		return;
	// A player's own rank is shown even when scores are hidden, which is why this branch comes
	// before the test of m_SvHideScore. Only the number of arguments decides: typing one's own
	// name still counts as asking about another player.
	if(pResult->NumArguments() == 0)
	{
		pSelf->Score()->ShowRank(ClientID, pSelf->Server()->ClientName(ClientID), false);
		return;
	}
	if(g_Config.m_SvHideScore)
	{
		PrintInfo(pResult, "Showing the rank of other players is not allowed on this server.");
		return;
	}
	pSelf->Score()->ShowRank(ClientID, pResult->GetString(0), true);
}

void CGameContext::ConJoinTeam(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	// While a vote runs, its creator is turned away before anything else, even when only asking
	// for the current team.
	if(pSelf->m_VoteCloseTime && pSelf->m_VoteCreator == ClientID)
	{
		PrintInfo(pResult, "You are running a vote please try again after the vote is done!");
		return;
	}
	if(g_Config.m_SvTeam == 0)
	{
		PrintInfo(pResult, "Admin has disabled teams");
		return;
	}
	// Only a reminder: unlike the two cases above it does not return, and the command goes on.
	if(g_Config.m_SvTeam == 2)
		PrintInfo(pResult, "You must join to any team and play with anybody or you will not play");

	CPlayer *pPlayer = CallerPlayer(pSelf, ClientID);
	CGameTeams *pTeams = pSelf->Teams();
	if(!pPlayer || !pTeams)
		return;
	// May be null for a dead player or a spectator. Both the query and the change below need a
	// living character and answer with their own message otherwise.
	CCharacter *pChr = pPlayer->GetCharacter();

	char aBuf[256];
	if(pResult->NumArguments() == 0)
	{
		if(pChr)
		{
			str_format(aBuf, sizeof(aBuf), "You are in team %d", pTeams->m_Core.Team(ClientID));
			PrintInfo(pResult, aBuf);
		}
		else
			PrintInfo(pResult, "You can't check your team while you are dead/a spectator.");
		return;
	}

	if(!pChr)
	{
		PrintInfo(pResult, "You can't change teams while you are dead/a spectator.");
		return;
	}
	// The stamp is written only after a successful change, so a refused attempt doesn't start the
	// delay. With a delay of 3 seconds at 50 ticks per second, a change at tick 1000 allows the
	// next at 1150.
	if(TooSoon(pSelf->Server(), pPlayer->m_LastSetTeamRace, g_Config.m_SvTeamChangeDelay))
	{
		PrintInfo(pResult, "You can't join teams that fast!");
		return;
	}
	int Team = pResult->GetInteger(0);
	// The call both tries the change and reports whether it worked. On a refusal neither the chat
	// line nor the time stamp follows.
	if(!pTeams->SetCharacterTeam(ClientID, Team))
	{
		PrintInfo(pResult, "You cannot join this team at this time");
		return;
	}
	str_format(aBuf, sizeof(aBuf), "%s joined team %d", pSelf->Server()->ClientName(ClientID), Team);
	pSelf->SendChat(CHATTER_SERVER, CHAT_ALL, aBuf);
	pPlayer->m_LastSetTeamRace = pSelf->Server()->Tick();
}

void CGameContext::ConTogglePause(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	CPlayer *pPlayer = CallerPlayer(pSelf, ClientID);
	if(!pPlayer)
		return;
	if(!g_Config.m_SvPauseable)
	{
		PrintInfo(pResult, "Pause isn't allowed on this server.");
		return;
	}

	// A spectator is either paused, with a saved character to return to, or an ordinary one.
	// m_IsPaused tells them apart, and only the paused one may resume here.
	if(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS)
	{
		if(pPlayer->m_IsPaused)
		{
			// coming back takes a player slot, as joining does
			if(!pSelf->m_pController->CanJoinTeam(CPlayer::TEAM_GAME, ClientID))
			{
				pSelf->SendPlayerSlotsFull(ClientID);
				return;
			}
			// the next spawn restores the saved character
			pPlayer->m_IsPaused = false;
			// Both flags already have their new values when SetTeam runs, so the code it calls
			// sees a player who is resuming and no longer paused.
			pPlayer->m_ResumeRequested = true;
			pPlayer->SetTeam(CPlayer::TEAM_GAME, true);
		}
		else
			PrintInfo(pResult, "No pause data saved.");
		return;
	}

	CCharacter *pChr = pPlayer->GetCharacter();
	if(!pChr)
	{
		PrintInfo(pResult, "No pause data saved.");
		return;
	}

	// The three conditions are worked out once, so the test and the choice of the refusal message
	// below rest on the same values.
	bool Grounded = pChr->IsGrounded();
	// Ninja held while frozen doesn't count: with m_FreezeTime not 0 this is false, and a frozen
	// character may still pause.
	bool Ninja = pChr->m_aWeapons[WEAPON_NINJA].m_Got && !pChr->m_FreezeTime;
	// An exact comparison, so even a fraction of a pixel between the two positions counts as
	// moving.
	bool Still = pChr->m_PrevPos == pChr->m_Core.m_Pos;
	// When several conditions fail, the first match in the chain below picks the message: a ninja
	// in the air who is in team 2 hears only about the team.
	if(Grounded && Still && pChr->Team() == TEAM_FLOCK && !pPlayer->m_IsPaused && !Ninja)
	{
		// The time runs from the start of the last pause, as resuming doesn't touch the stamp.
		// With 10 seconds at 50 ticks per second, a pause at tick 2000 allows the next at 2500,
		// however soon the player came back.
		if(TooSoon(pSelf->Server(), pPlayer->m_LastPauseTick, g_Config.m_SvPauseFrequency))
		{
			PrintInfo(pResult, "You can't pause that often.");
			return;
		}
		// The state is saved while the character is still in play, before the move to the
		// spectators; the resume above depends on it.
		pPlayer->SaveCharacter();
		pPlayer->SetTeam(CPlayer::TEAM_SPECTATORS, true);
		// Without this flag the player would look like an ordinary spectator, and the next /pause
		// would answer that no data is saved.
		pPlayer->m_IsPaused = true;
		pPlayer->m_LastPauseTick = pSelf->Server()->Tick();
	}
	else if(pChr->Team() != TEAM_FLOCK)
		PrintInfo(pResult, "You can't pause while you are in a team");
	else if(Ninja)
		PrintInfo(pResult, "You can't use /pause while you are a ninja");
	else if(Grounded)
		PrintInfo(pResult, "You can't use /pause while you are moving");
	else
		PrintInfo(pResult, "You can't use /pause while you are a in air");
}

// The switch belongs to the character, not to the player, so a dead player or a spectator has
// nothing to toggle.
void CGameContext::ConToggleBroadcast(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pResult;
	CCharacter *pChr = ((CGameContext *)pUserData)->GetPlayerChar(ClientID);
	if(pChr)
		pChr->m_BroadcastEnabled = !pChr->m_BroadcastEnabled;
}

void CGameContext::ConEyeEmote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CGameContext *pSelf = (CGameContext *)pUserData;
	CCharacter *pChr = pSelf->GetPlayerChar(ClientID);
	if(!pChr)
		return;

	// Without a name only the hint is printed, and the current emote and its end time stay as they
	// are.
	if(pResult->NumArguments() == 0)
	{
		PrintInfo(pResult, "Emote commands are: /emote surprise /emote blink /emote close /emote angry /emote happy /emote pain");
		PrintInfo(pResult, "Example: /emote surprise 10 for 10 seconds or /emote surprise (default 1 second)");
		return;
	}

	const char *pName = pResult->GetString(0);
	bool Known = false;
	for(const CEmoteName &Emote : gs_aEmoteNames)
	{
		if(str_comp(pName, Emote.m_pName) == 0)
		{
			pChr->m_DefEmote = Emote.m_Emote;
			Known = true;
			break;
		}
	}
	if(!Known)
		PrintInfo(pResult, "Unknown emote... Say /emote");

	// clamped: a huge or negative time would overflow the tick or never end
	int Seconds = pResult->NumArguments() > 1 ? std::clamp(pResult->GetInteger(1), 0, (int)MAX_COMMAND_SECONDS) : 1;
	// The end is stored as an absolute tick: at tick 1000 with 50 ticks per second, 10 seconds
	// give 1500. A time of 0 gives the current tick.
	pChr->m_DefEmoteReset = pSelf->Server()->Tick() + Seconds * pSelf->Server()->TickSpeed();
}

void CGameContext::ConToggleEyeEmote(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	CCharacter *pChr = ((CGameContext *)pUserData)->GetPlayerChar(ClientID);
	if(!pChr)
		return;
	// Flipped before the message is chosen, so the text describes the new state. The flag lives on
	// the character, hence the "until you die".
	pChr->m_EyeEmotesEnabled = !pChr->m_EyeEmotesEnabled;
	if(pChr->m_EyeEmotesEnabled)
		PrintInfo(pResult, "You can now use the preset eye emotes.");
	else
		PrintInfo(pResult, "You don't have any eye emotes, remember to bind some. (until you die)");
}

void CGameContext::ConKill(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pResult;
	CGameContext *pSelf = (CGameContext *)pUserData;
	CPlayer *pPlayer = CallerPlayer(pSelf, ClientID);
	if(!pPlayer)
		return;
	// The limiter gets the address of the player's own stamp, so each player has a separate delay.
	// When it reports true the kill is dropped.
	if(pSelf->RateLimited(&pPlayer->m_LastKill, g_Config.m_SvKillDelay, false, true))
		return;
	// WEAPON_SELF records a self-kill, in contrast to the WEAPON_GAME that ConKillPlayer passes.
	pPlayer->KillCharacter(WEAPON_SELF);
}
