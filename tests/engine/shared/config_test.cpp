#include <engine/config.h>
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <engine/shared/mapchecker.h>

#include <support/base_log_capture.h>
#include <support/test_console.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

typedef std::vector<std::string> Strings;

// The table as the code generates it.
struct CGeneratedRow
{
	const char *m_pName;
	// Field name without the m_ prefix, as the macro's Field argument spells it.
	const char *m_pFieldName;
	int m_Size; // 0 for an int
	const char *m_pStrDefault;
	// Holds 0 for a text setting, as do the two bounds after it, so these three are compared just
	// for ints.
	int m_IntDefault;
	int m_Min;
	int m_Max;
	int m_Flags;
	// Lowest console level that may use the setting; a caller one below it gets the refusal line.
	int m_Level;
	const char *m_pHelp;
	bool m_Sql;
	// Taken with sizeof from the real g_Config field, so a declared length that differs from the
	// array it describes is noticed.
	int m_FieldSize;
	// Points into the live g_Config: an int for rows with m_Size 0, otherwise the first character
	// of the text. Writing through it changes the setting itself.
	void *m_pValue;
};

// Each declaration in config_variables.h becomes one row here, in declaration order. Which of the
// four macros it uses decides the rest: the INT forms set m_Size to 0 and take the field's
// address, the STR forms store the length, and the SQL forms set m_Sql. The SQL rows are present
// whichever build a test asks for, so a test of the plain build has to leave them out itself.
const CGeneratedRow s_aGenerated[] = {
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) {#Name, #Field, 0, nullptr, Def, Min, Max, Flags, Level, Desc, false, (int)sizeof(g_Config.m_##Field), &g_Config.m_##Field},
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) {#Name, #Field, Len, Def, 0, 0, 0, Flags, Level, Desc, false, (int)sizeof(g_Config.m_##Field), g_Config.m_##Field},
#define MACRO_CONFIG_SQL_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) {#Name, #Field, 0, nullptr, Def, Min, Max, Flags, Level, Desc, true, (int)sizeof(g_Config.m_##Field), &g_Config.m_##Field},
#define MACRO_CONFIG_SQL_STR(Field, Name, Len, Def, Flags, Level, Desc) {#Name, #Field, Len, Def, 0, 0, 0, Flags, Level, Desc, true, (int)sizeof(g_Config.m_##Field), g_Config.m_##Field},
#include <engine/shared/config_variables.h>
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
};
const int s_NumGenerated = sizeof(s_aGenerated) / sizeof(s_aGenerated[0]);

// The server settings as they should be, written out on their own.
struct CExpectedRow
{
	const char *m_pName;
	int m_Size; // 0 for an int
	const char *m_pStrDefault; // null: the default is ours to choose
	int m_IntDefault;
	// Equal bounds mean that the value is not limited. sv_port has 0 and 0 with a default of 8303,
	// and still accepts -5 and 70000.
	int m_Min;
	int m_Max;
	int m_Flags;
	// 0 for logfile, 3 for sv_sql_user and sv_sql_pw, and 2 for the other rows.
	int m_Level;
	const char *m_pHelp;
};

// Short names keep the flag column of the table below narrow; S|C|V, for example, marks a setting
// of both server and client that is also saved.
const int S = CFGFLAG_SERVER, C = CFGFLAG_CLIENT, V = CFGFLAG_SAVE;

const CExpectedRow s_aExpectedServer[] = {
	{"sv_warmup", 0, nullptr, 0, 0, 0, S, 2, "Number of seconds to do warmup before round starts"},
	{"sv_motd", 900, "", 0, 0, 0, S, 2, "Message of the day to display for the clients"},
	{"sv_teamdamage", 0, nullptr, 0, 0, 1, S, 2, "Team damage"},
	{"sv_maprotation", 768, "", 0, 0, 0, S, 2, "Maps to rotate between"},
	{"sv_rounds_per_map", 0, nullptr, 1, 1, 100, S, 2, "Number of rounds on each map before rotating"},
	{"sv_powerups", 0, nullptr, 1, 0, 1, S, 2, "Allow powerups like ninja"},
	{"sv_scorelimit", 0, nullptr, 20, 0, 1000, S, 2, "Score limit (0 disables)"},
	{"sv_timelimit", 0, nullptr, 0, 0, 1000, S, 2, "Time limit in minutes (0 disables)"},
	{"sv_gametype", 32, "dm", 0, 0, 0, S, 2, "Game type (dm, tdm, ctf)"},
	{"sv_tournament_mode", 0, nullptr, 0, 0, 1, S, 2, "Tournament mode. When enabled, players joins the server as spectator"},
	{"sv_spamprotection", 0, nullptr, 1, 0, 1, S, 2, "Spam protection"},
	{"sv_respawn_delay_tdm", 0, nullptr, 3, 0, 10, S, 2, "Time needed to respawn after death in tdm gametype"},
	{"sv_spectator_slots", 0, nullptr, 0, 0, 16, S, 2, "Number of slots to reserve for spectators"},
	{"sv_teambalance_time", 0, nullptr, 1, 0, 1000, S, 2, "How many minutes to wait before autobalancing teams"},
	{"sv_inactivekick_time", 0, nullptr, 3, 0, 1000, S, 2, "How many minutes to wait before taking care of inactive players"},
	{"sv_inactivekick", 0, nullptr, 1, 0, 2, S, 2, "How to deal with inactive players (0=move to spectator, 1=move to free spectator slot/kick, 2=kick)"},
	{"sv_vote_spectate", 0, nullptr, 1, 0, 1, S, 2, "Allow voting to move players to spectators"},
	{"sv_vote_kick", 0, nullptr, 1, 0, 1, S, 2, "Allow voting to kick players"},
	{"sv_vote_kick_min", 0, nullptr, 0, 0, 16, S, 2, "Minimum number of players required to start a kick vote"},
	{"sv_vote_kick_bantime", 0, nullptr, 5, 0, 1440, S, 2, "The time to ban a player if kicked by vote. 0 makes it just use kick"},
	{"password", 32, "", 0, 0, 0, S | C, 2, "Password to the server"},
	{"logfile", 128, "", 0, 0, 0, S | C | V, 0, "Filename to log all output to"},
	{"console_output_level", 0, nullptr, 0, 0, 2, S | C, 2, "Adjusts the amount of information in the console"},
	{"sv_name", 128, "unnamed server", 0, 0, 0, S, 2, "Server name"},
	{"sv_bindaddr", 128, "", 0, 0, 0, S, 2, "Address to bind the server to"},
	{"sv_port", 0, nullptr, 8303, 0, 0, S, 2, "Port to use for the server"},
	{"sv_external_port", 0, nullptr, 0, 0, 0, S, 2, "External port to report to the master servers"},
	{"sv_map", 128, nullptr, 0, 0, 0, S, 2, "Map to use on the server"},
	{"sv_max_clients", 0, nullptr, 16, 1, 16, S, 2, "Maximum number of clients that are allowed on a server"},
	{"sv_max_clients_per_ip", 0, nullptr, 2, 1, 16, S, 2, "Maximum number of clients with the same IP that can connect to the server"},
	{"sv_high_bandwidth", 0, nullptr, 0, 0, 1, S, 2, "Use high bandwidth mode. Doubles the bandwidth required for the server. LAN use only"},
	{"sv_register", 0, nullptr, 1, 0, 1, S, 2, "Register server with master server for public listing"},
	{"sv_rcon_password", 32, "", 0, 0, 0, S, 2, "Remote console password"},
	{"sv_rcon_max_tries", 0, nullptr, 20, 0, 100, S, 2, "Maximum number of tries for remote console authentication"},
	{"sv_rcon_bantime", 0, nullptr, 5, 0, 1440, S, 2, "The time a client gets banned if remote console authentication fails. 0 makes it just use kick"},
	{"debug", 0, nullptr, 0, 0, 1, S | C, 2, "Debug mode"},
	{"dbg_stress", 0, nullptr, 0, 0, 0, S | C, 2, "Stress systems"},
	{"dbg_stress_network", 0, nullptr, 0, 0, 0, S | C, 2, "Stress network"},
	{"dbg_pref", 0, nullptr, 0, 0, 1, S, 2, "Performance outputs"},
	{"dbg_hitch", 0, nullptr, 0, 0, 0, S, 2, "Hitch warnings"},
	{"sv_welcome", 64, "", 0, 0, 0, S, 2, "Message that will be displayed to players who join the server"},
	{"sv_broadcast", 64, nullptr, 0, 0, 0, S, 2, "The broadcasting message"},
	{"sv_reserved_slots", 0, nullptr, 0, 0, 16, S, 2, "The number of slots that are reserved for special players"},
	{"sv_reserved_slots_pass", 32, "", 0, 0, 0, S, 2, "The password that is required to use a reserved slot"},
	{"sv_admin_pass", 32, "", 0, 0, 0, S, 2, "Remote console administrator password"},
	{"sv_mod_pass", 32, "", 0, 0, 0, S, 2, "Remote console moderator password"},
	{"sv_hit", 0, nullptr, 1, 0, 1, S, 2, "Whether players can hammer/grenade/laser eachother or not"},
	{"sv_endless_drag", 0, nullptr, 0, 0, 1, S, 2, "Turns endless hooking on/off"},
	{"sv_test_cmds", 0, nullptr, 0, 0, 1, S, 2, "Turns testing commands aka cheats on/off"},
	{"sv_freeze_delay", 0, nullptr, 3, 1, 30, S, 2, "How many seconds the players will remain frozen (applies to all except delayed freeze in switch layer & deepfreeze)"},
	{"sv_endless_super_hook", 0, nullptr, 0, 0, 1, S, 2, "Endless hook for super players on/off"},
	{"sv_hide_score", 0, nullptr, 0, 0, 1, S, 2, "Whether players scores will be announced or not"},
	{"sv_pauseable", 0, nullptr, 1, 0, 1, S, 2, "Whether players can pause their char or not"},
	{"sv_pause_time", 0, nullptr, 0, 0, 1, S, 2, "Whether '/pause' and 'sv_max_dc_restore' pauses the time of player or not"},
	{"sv_pause_frequency", 0, nullptr, 5, 0, 9999, S, 2, "The minimum allowed delay between pauses"},
	{"sv_emotional_zibs", 0, nullptr, 1, 0, 1, S, 2, "Whether eye change of zibs is enabled or not"},
	{"sv_emoticon_delay", 0, nullptr, 3, 0, 9999, S, 2, "The time in seconds between over-head emoticons"},
	{"sv_chat_delay", 0, nullptr, 1, 0, 9999, S, 2, "The time in seconds between chat messages"},
	{"sv_team_change_delay", 0, nullptr, 3, 0, 9999, S, 2, "The time in seconds between team changes (spectator/in game)"},
	{"sv_info_change_delay", 0, nullptr, 5, 0, 9999, S, 2, "The time in seconds between info changes (name/skin/color), to avoid ranbow mod set this to a very high time"},
	{"sv_vote_map_delay", 0, nullptr, 0, 0, 9999, S, 2, "The minimum time in seconds between map votes"},
	{"sv_vote_delay", 0, nullptr, 3, 0, 9999, S, 2, "The time in seconds between any vote"},
	{"sv_vote_kick_delay", 0, nullptr, 0, 0, 9999, S, 2, "The minimum time in seconds between kick votes"},
	{"sv_vote_yes_percentage", 0, nullptr, 50, 1, 100, S, 2, "The percent of people that need to agree or deny for the vote to succeed/fail"},
	{"sv_vote_majority", 0, nullptr, 0, 0, 1, S, 2, "Whether No. of Yes is compared to No. of No votes or to number of total Players ( Default is 0 Y compare N)"},
	{"sv_spectator_votes", 0, nullptr, 1, 0, 1, S, 2, "Choose if spectators are allowed to start votes"},
	{"sv_kill_delay", 0, nullptr, 3, 0, 9999, S, 2, "The minimum time in seconds between kills"},
	{"sv_suicide_penalty", 0, nullptr, 0, 0, 9999, S, 2, "The minimum time in seconds between kill or /kills and respawn"},
	{"sv_shotgun_bullet_sound", 0, nullptr, 0, 0, 1, S, 2, "Crazy shotgun bullet sound on/off"},
	{"sv_checkpoint_save", 0, nullptr, 1, 0, 1, S, 2, "Whether to save checkpoint times to the score file"},
	{"sv_score_folder", 32, "records", 0, 0, 0, S, 2, "Folder to save score files to"},
	{"sv_use_sql", 0, nullptr, 0, 0, 1, S, 2, "Enables SQL DB instead of record file"},
	{"sv_sql_user", 32, "zrsrzccd", 0, 0, 0, S, 3, "SQL User"},
	{"sv_sql_pw", 32, "vum", 0, 0, 0, S, 3, "SQL Password"},
	{"sv_sql_ip", 32, "127.0.0.1", 0, 0, 0, S, 3, "SQL Database IP"},
	{"sv_sql_port", 0, nullptr, 3306, 0, 65535, S, 3, "SQL Database port"},
	{"sv_sql_database", 16, "zandrel", 0, 0, 0, S, 2, "SQL Database name"},
	{"sv_sql_prefix", 16, "record", 0, 0, 0, S, 2, "SQL Database table prefix"},
	{"sv_vortrun_rules", 0, nullptr, 1, 0, 1, S, 2, "Whether the default mod rules are displayed or not"},
	{"sv_rules_line1", 40, "", 0, 0, 0, S, 2, "Rules line 1"},
	{"sv_rules_line2", 40, "", 0, 0, 0, S, 2, "Rules line 2"},
	{"sv_rules_line3", 40, "", 0, 0, 0, S, 2, "Rules line 3"},
	{"sv_rules_line4", 40, "", 0, 0, 0, S, 2, "Rules line 4"},
	{"sv_rules_line5", 40, "", 0, 0, 0, S, 2, "Rules line 5"},
	{"sv_rules_line6", 40, "", 0, 0, 0, S, 2, "Rules line 6"},
	{"sv_rules_line7", 40, "", 0, 0, 0, S, 2, "Rules line 7"},
	{"sv_rules_line8", 40, "", 0, 0, 0, S, 2, "Rules line 8"},
	{"sv_rules_line9", 40, "", 0, 0, 0, S, 2, "Rules line 9"},
	{"sv_rules_line10", 40, "", 0, 0, 0, S, 2, "Rules line 10"},
	{"sv_team", 0, nullptr, 1, 0, 2, S, 2, "Teams configuration (0 = off, 1 = on but optional, 2 = must play only with teams)"},
	{"sv_announcement_filename", 24, "announcement.txt", 0, 0, 0, S, 2, "file which will have the announcement, each one at a line"},
	{"sv_announcement_interval", 0, nullptr, 30, 15, 9999, S, 2, "time(minutes) in which the announcement will be displayed from the announcement file"},
	{"sv_announcement_random", 0, nullptr, 1, 0, 1, S, 2, "Whether announcements are sequential or random"},
	{"sv_old_laser", 0, nullptr, 0, 0, 1, S, 2, "Whether lasers can hit you if you shot them and that they pull you towards the bounce origin (0 for Vortrun Beta) or lasers can't hit you if you shot them, and they pull others towards the shooter"},
	{"sv_slash_me", 0, nullptr, 0, 0, 1, S, 2, "Whether /me is active on the server or not"},
	{"conn_timeout", 0, nullptr, 15, 5, 100, S | C, 2, "Network timeout"},
	{"sv_global_ban_time", 0, nullptr, 60, 0, 1440, S, 2, "The time a client gets banned if the ban server reports it. 0 to disable"},
	{"sv_reset_pickups", 0, nullptr, 0, 0, 1, S, 2, "Whether the weapons are reset on passing the start tile or not"},
	{"sv_show_others", 0, nullptr, 1, 0, 1, S, 2, "Whether players can user the command showothers or not"},
	{"sv_max_afk_time", 0, nullptr, 0, 0, 9999, S, 2, "The time in seconds a player is allowed to be afk (0 = disabled)"},
	{"sv_chat_penalty", 0, nullptr, 250, 50, 1000, S, 2, "chat score will be increased by this on every message, and decremented by 1 on every tick."},
	{"sv_chat_threshold", 0, nullptr, 1000, 50, 10000, S, 2, "if chats core exceeds this, the player will be muted for sv_spam_mute_duration seconds"},
	{"sv_spam_mute_duration", 0, nullptr, 60, 0, 3600, S, 2, "how many seconds to mute, if player triggers mute on spam. 0 = off"},
};

// Every setting in declaration order, client settings included.
const char *const s_apExpectedOrder[] = {
	"cl_predict",
	"cl_nameplates",
	"cl_nameplates_always",
	"cl_nameplates_teamcolors",
	"cl_nameplates_size",
	"cl_autoswitch_weapons",
	"cl_showhud",
	"cl_showfps",
	"cl_airjumpindicator",
	"cl_threadsoundloading",
	"cl_warning_teambalance",
	"cl_mouse_deadzone",
	"cl_mouse_followfactor",
	"cl_mouse_max_distance",
	"ed_showkeys",
	"cl_show_welcome",
	"cl_motd_time",
	"cl_version_server",
	"cl_languagefile",
	"player_use_custom_color",
	"player_color_body",
	"player_color_feet",
	"player_skin",
	"ui_page",
	"ui_toolbox_page",
	"ui_server_address",
	"ui_scale",
	"ui_color_hue",
	"ui_color_sat",
	"ui_color_lht",
	"ui_color_alpha",
	"gfx_noclip",
	"sv_warmup",
	"sv_motd",
	"sv_teamdamage",
	"sv_maprotation",
	"sv_rounds_per_map",
	"sv_powerups",
	"sv_scorelimit",
	"sv_timelimit",
	"sv_gametype",
	"sv_tournament_mode",
	"sv_spamprotection",
	"sv_respawn_delay_tdm",
	"sv_spectator_slots",
	"sv_teambalance_time",
	"sv_inactivekick_time",
	"sv_inactivekick",
	"sv_vote_spectate",
	"sv_vote_kick",
	"sv_vote_kick_min",
	"sv_vote_kick_bantime",
	"dbg_focus",
	"dbg_tuning",
	"player_name",
	"player_clan",
	"player_country",
	"password",
	"logfile",
	"console_output_level",
	"cl_cpu_throttle",
	"cl_editor",
	"cl_auto_demo_record",
	"cl_auto_demo_max",
	"cl_auto_screenshot",
	"cl_auto_screenshot_max",
	"cl_eventthread",
	"inp_grab",
	"br_filter_string",
	"br_filter_full",
	"br_filter_empty",
	"br_filter_spectators",
	"br_filter_friends",
	"br_filter_pw",
	"br_filter_ping",
	"br_filter_gametype",
	"br_filter_serveraddress",
	"br_filter_pure",
	"br_filter_pure_map",
	"br_filter_compatversion",
	"br_sort",
	"br_sort_order",
	"br_max_requests",
	"snd_buffer_size",
	"snd_rate",
	"snd_enable",
	"snd_enable_music",
	"snd_volume",
	"snd_device",
	"snd_nonactive_mute",
	"gfx_screen_width",
	"gfx_screen_height",
	"gfx_fullscreen",
	"gfx_alphabits",
	"gfx_color_depth",
	"gfx_clear",
	"gfx_vsync",
	"gfx_display_all_modes",
	"gfx_texture_compression",
	"gfx_high_detail",
	"gfx_texture_quality",
	"gfx_fsaa_samples",
	"gfx_refresh_rate",
	"gfx_finish",
	"inp_mousesens",
	"sv_name",
	"sv_bindaddr",
	"sv_port",
	"sv_external_port",
	"sv_map",
	"sv_max_clients",
	"sv_max_clients_per_ip",
	"sv_high_bandwidth",
	"sv_register",
	"sv_rcon_password",
	"sv_rcon_max_tries",
	"sv_rcon_bantime",
	"debug",
	"dbg_stress",
	"dbg_stress_network",
	"dbg_pref",
	"dbg_graphs",
	"dbg_hitch",
	"dbg_stress_server",
	"dbg_resizable",
	"sv_welcome",
	"sv_broadcast",
	"sv_reserved_slots",
	"sv_reserved_slots_pass",
	"sv_admin_pass",
	"sv_mod_pass",
	"sv_hit",
	"sv_endless_drag",
	"sv_test_cmds",
	"sv_freeze_delay",
	"cl_race_cheats",
	"cl_race_binds",
	"sv_endless_super_hook",
	"sv_hide_score",
	"sv_pauseable",
	"sv_pause_time",
	"sv_pause_frequency",
	"sv_emotional_zibs",
	"sv_emoticon_delay",
	"sv_chat_delay",
	"sv_team_change_delay",
	"sv_info_change_delay",
	"sv_vote_map_delay",
	"sv_vote_delay",
	"sv_vote_kick_delay",
	"sv_vote_yes_percentage",
	"sv_vote_majority",
	"sv_spectator_votes",
	"sv_kill_delay",
	"sv_suicide_penalty",
	"sv_shotgun_bullet_sound",
	"sv_checkpoint_save",
	"sv_score_folder",
	"sv_use_sql",
	"sv_sql_user",
	"sv_sql_pw",
	"sv_sql_ip",
	"sv_sql_port",
	"sv_sql_database",
	"sv_sql_prefix",
	"sv_vortrun_rules",
	"sv_rules_line1",
	"sv_rules_line2",
	"sv_rules_line3",
	"sv_rules_line4",
	"sv_rules_line5",
	"sv_rules_line6",
	"sv_rules_line7",
	"sv_rules_line8",
	"sv_rules_line9",
	"sv_rules_line10",
	"sv_team",
	"sv_announcement_filename",
	"sv_announcement_interval",
	"sv_announcement_random",
	"sv_old_laser",
	"sv_slash_me",
	"conn_timeout",
	"cl_show_ids",
	"cl_auto_race_record",
	"cl_demo_name",
	"cl_race_ghost",
	"cl_race_show_ghost",
	"cl_race_save_ghost",
	"sv_global_ban_time",
	"cl_vortrun_scoreboard",
	"sv_reset_pickups",
	"cl_show_others",
	"cl_show_entities",
	"cl_predict_oldht",
	"sv_show_others",
	"sv_max_afk_time",
	"sv_chat_penalty",
	"sv_chat_threshold",
	"sv_spam_mute_duration",
};

// The length, 7, is written out at the calls of IsIn, so it has to be changed there when a name is
// added or removed.
const char *const s_apSqlSettings[] = {"sv_use_sql", "sv_sql_user", "sv_sql_pw", "sv_sql_ip", "sv_sql_port", "sv_sql_database", "sv_sql_prefix"};
// Checked in both directions: a listed setting must have the secret flag, and an unlisted one must
// not. The length, 6, is repeated at the calls of IsIn.
const char *const s_apSecretSettings[] = {"password", "sv_rcon_password", "sv_reserved_slots_pass", "sv_admin_pass", "sv_mod_pass", "sv_sql_pw"};

// Num has to be the real length of the list, because the pointer carries no size and there is no
// end marker.
bool IsIn(const char *pName, const char *const *ppList, int Num)
{
	for(int i = 0; i < Num; i++)
	{
		if(str_comp(pName, ppList[i]) == 0)
			return true;
	}
	return false;
}

// Returns null for an unknown name, so callers assert on the result before they use it. The row
// lives in the static table and stays valid.
const CGeneratedRow *FindGenerated(const char *pName)
{
	for(const CGeneratedRow &Row : s_aGenerated)
	{
		if(str_comp(Row.m_pName, pName) == 0)
			return &Row;
	}
	return nullptr;
}

// Derives the field name that a console name must have: each part between underscores gets a
// capital and the underscores go, so "sv_max_clients" gives "SvMaxClients" and "sv_rules_line10"
// gives "SvRulesLine10".
std::string FieldNameOf(const std::string &Name)
{
	std::string Field;
	bool Upper = true;
	for(char c : Name)
	{
		if(c == '_')
		{
			// The underscore itself is dropped and only leaves the mark that the next character
			// starts a part.
			Upper = true;
			continue;
		}
		// Only a to z are raised. A digit at the start of a part would be kept as it is and would
		// still use up the mark.
		Field += Upper && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
		Upper = false;
	}
	return Field;
}

// Works in two passes: first all 200 rows for name, order, field and flags, then the server rows
// in detail against the hand-written table.
TEST(SettingsTable, MatchesTheExpectedTable)
{
	// These two have to stop the test on failure, because the loop below uses one index for both
	// arrays and would otherwise run past the shorter one.
	ASSERT_EQ(s_NumGenerated, 200);
	ASSERT_EQ(sizeof(s_apExpectedOrder) / sizeof(s_apExpectedOrder[0]), 200u);
	for(int i = 0; i < s_NumGenerated; i++)
	{
		SCOPED_TRACE(s_aGenerated[i].m_pName);
		EXPECT_STREQ(s_aGenerated[i].m_pName, s_apExpectedOrder[i]);
		// Compares text, not pointers, because the right side is a std::string.
		EXPECT_EQ(s_aGenerated[i].m_pFieldName, FieldNameOf(s_aGenerated[i].m_pName));
		EXPECT_EQ(s_aGenerated[i].m_Sql, IsIn(s_aGenerated[i].m_pName, s_apSqlSettings, 7));
		// Both sides are plain truth values, so a missing flag and a surplus one fail alike.
		EXPECT_EQ((s_aGenerated[i].m_Flags & CFGFLAG_SECRET) != 0, IsIn(s_aGenerated[i].m_pName, s_apSecretSettings, 6));
		if(s_aGenerated[i].m_Size)
		{
			// The size includes the terminator: a text setting declared with 32 has a 32-byte
			// array and holds at most 31 characters.
			EXPECT_EQ(s_aGenerated[i].m_FieldSize, s_aGenerated[i].m_Size);
		}
		else
			EXPECT_EQ(s_aGenerated[i].m_FieldSize, (int)sizeof(int));
	}

	std::vector<std::string> GeneratedServer;
	for(const CGeneratedRow &Row : s_aGenerated)
	{
		if(Row.m_Flags & CFGFLAG_SERVER)
			GeneratedServer.push_back(Row.m_pName);
	}
	// Equal sizes are needed before the next loop, which indexes GeneratedServer by the position
	// of the expected row.
	ASSERT_EQ(GeneratedServer.size(), sizeof(s_aExpectedServer) / sizeof(s_aExpectedServer[0]));

	int i = 0;
	for(const CExpectedRow &Expected : s_aExpectedServer)
	{
		SCOPED_TRACE(Expected.m_pName);
		// Compares the position, whereas the lookup after it goes by name. A swapped pair
		// therefore fails here without spoiling the other comparisons.
		EXPECT_EQ(GeneratedServer[i++], Expected.m_pName);
		const CGeneratedRow *pRow = FindGenerated(Expected.m_pName);
		ASSERT_NE(pRow, nullptr);
		EXPECT_EQ(pRow->m_Size, Expected.m_Size);
		// The secret flag is masked out because the expected rows do not carry it; for "password",
		// server, client and secret become server and client.
		EXPECT_EQ(pRow->m_Flags & ~CFGFLAG_SECRET, Expected.m_Flags);
		EXPECT_EQ(pRow->m_Level, Expected.m_Level);
		EXPECT_STREQ(pRow->m_pHelp, Expected.m_pHelp);
		if(Expected.m_Size == 0)
		{
			EXPECT_EQ(pRow->m_IntDefault, Expected.m_IntDefault);
			EXPECT_EQ(pRow->m_Min, Expected.m_Min);
			EXPECT_EQ(pRow->m_Max, Expected.m_Max);
		}
		else if(Expected.m_pStrDefault)
		{
			EXPECT_STREQ(pRow->m_pStrDefault, Expected.m_pStrDefault);
		}
		else
		{
			// ours to choose: a text that fits its field
			EXPECT_GT(str_length(pRow->m_pStrDefault), 0);
			// Strictly less, since one byte of the field is needed for the terminator.
			EXPECT_LT(str_length(pRow->m_pStrDefault), Expected.m_Size);
		}
	}
}

// The default map must be one of the game's standard maps, i.e. a name on the map checker's
// built-in list.
TEST(SettingsTable, DefaultMapIsAStandardMap)
{
	const CGeneratedRow *pRow = FindGenerated("sv_map");
	ASSERT_NE(pRow, nullptr);
	int Num = 0;
	const CMapVersion *pList = CMapChecker::DefaultList(&Num);
	ASSERT_GT(Num, 0);
	bool Found = false;
	for(int i = 0; i < Num; i++)
	{
		// One byte more than the list's name field and zeroed first, so the copy is terminated
		// even when a name fills its field completely.
		char aName[sizeof(pList[i].m_aName) + 1] = {};
		mem_copy(aName, pList[i].m_aName, sizeof(pList[i].m_aName));
		if(str_comp(aName, pRow->m_pStrDefault) == 0)
			Found = true;
	}
	EXPECT_TRUE(Found) << pRow->m_pStrDefault;
}

// Sorts the rows by flags and compares the totals. A row with the server flag counts as a server
// setting even when it has the client flag too, which leaves 200 - 103 = 97 client settings.
TEST(SettingsTable, ClientSettings)
{
	int NumClient = 0, NumSave = 0, NumNotSaved = 0;
	for(const CGeneratedRow &Row : s_aGenerated)
	{
		// Counted before server rows are skipped, so logfile, which is both a server and a saved
		// setting, is included.
		if(Row.m_Flags & CFGFLAG_SAVE)
			NumSave++;
		if(Row.m_Flags & CFGFLAG_SERVER)
			continue;
		NumClient++;
		EXPECT_TRUE(Row.m_Flags & CFGFLAG_CLIENT) << Row.m_pName;
		if(!(Row.m_Flags & CFGFLAG_SAVE))
			NumNotSaved++;
	}
	// The three totals fit together: 97 client settings less 9 that are not saved make 88, and
	// logfile brings the saved ones to 89.
	EXPECT_EQ(NumClient, 97);
	EXPECT_EQ(NumSave, 89);
	EXPECT_EQ(NumNotSaved, 9);
	const CGeneratedRow *pOldHt = FindGenerated("cl_predict_oldht");
	ASSERT_NE(pOldHt, nullptr);
	// An exact comparison, so the save flag must be absent; this setting is one of the nine that
	// are not saved.
	EXPECT_EQ(pOldHt->m_Flags, CFGFLAG_CLIENT);
	EXPECT_EQ(pOldHt->m_Size, 0);
	EXPECT_EQ(pOldHt->m_IntDefault, 0);
}

// The parameter: the build with the SQL settings.
class SettingsTest : public ::testing::TestWithParam<bool>, protected CTestConsole
{
protected:
	// GetParam is static and already set when the fixture is built, so it can choose the console's
	// build in the initializer list.
	SettingsTest() :
		CTestConsole(GetParam())
	{
	}

	bool Sql() const { return GetParam(); }

	// The default level, 3, is the highest that a setting in the server table needs, so a test
	// that does not care about levels is not refused. Note that RunLine takes the client id before
	// the level.
	Strings Run(const std::string &Line, int Level = 3, int ClientID = -1) { return RunLine(Line, ClientID, Level); }

	// For commands that should print exactly one line. With none or several it returns a text such
	// as "<2 lines>", so the caller's comparison fails and shows how many there were.
	std::string Reply(const std::string &Line, int Level = 3)
	{
		Strings Lines = Run(Line, Level);
		return Lines.size() == 1 ? Lines[0] : "<" + std::to_string(Lines.size()) + " lines>";
	}
};

// Runs each test of this fixture twice, without and with the SQL settings. The lambda gives the
// two runs readable names in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Builds, SettingsTest, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "SqlBuild" : "PlainBuild"; });

// Callback for PossibleCommands: ignores the name and adds one to the int behind pUser.
void CountName(const char *, void *pUser) { ++*static_cast<int *>(pUser); }

// The two builds differ by exactly the seven SQL settings: 200 against 193 in total, and 103
// against 96 for the server alone.
TEST_P(SettingsTest, CountsOfEachBuild)
{
	int All = 0, Server = 0;
	// The empty text serves as a search that matches every command, so the callback runs once for
	// each.
	m_pConsole->PossibleCommands("", CFGFLAG_SERVER | CFGFLAG_CLIENT, CountName, &All);
	m_pConsole->PossibleCommands("", CFGFLAG_SERVER, CountName, &Server);
	// "echo" and "exec" come on top of the settings
	EXPECT_EQ(All - 2, Sql() ? 200 : 193);
	EXPECT_EQ(Server - 2, Sql() ? 103 : 96);

	for(const char *pName : s_apSqlSettings)
	{
		SCOPED_TRACE(pName);
		// GetCommandInfo returns null for a command that the build does not know.
		EXPECT_EQ(m_pConsole->GetCommandInfo(pName, CFGFLAG_SERVER) != nullptr, Sql());
		if(!Sql())
		{
			EXPECT_EQ(Reply(std::string(pName) + " 1"), std::string("[Console]: No such command: ") + pName + ".");
		}
	}

	// the rest of a line goes on after a setting this build lacks
	EXPECT_EQ(Run("sv_use_sql 1; sv_port 1234").size(), 2u);
	// Shows that the second command ran in both builds. Each build prints two lines: the SQL build
	// reports two changes, the plain one an unknown command and then a change.
	EXPECT_EQ(g_Config.m_SvPort, 1234);
	// The g_Config field exists in both builds; without its command it simply keeps 0.
	EXPECT_EQ(g_Config.m_SvUseSql, Sql() ? 1 : 0);
}

// Reads each setting before changing it, since the defaults hold only until the first write. A row
// leaves its own setting changed, which does not disturb the rows after it.
TEST_P(SettingsTest, EveryServerSettingHasItsDefaultRangeAndLevel)
{
	for(const CExpectedRow &Expected : s_aExpectedServer)
	{
		// The plain build has no command for these; their fields are checked in the loop at the
		// end of the test.
		if(!Sql() && IsIn(Expected.m_pName, s_apSqlSettings, 7))
			continue;
		SCOPED_TRACE(Expected.m_pName);
		const std::string Name = Expected.m_pName;
		const IConsole::CCommandInfo *pInfo = m_pConsole->GetCommandInfo(Expected.m_pName, CFGFLAG_SERVER);
		ASSERT_NE(pInfo, nullptr);
		EXPECT_STREQ(pInfo->m_pHelp, Expected.m_pHelp);
		// The question mark makes the argument optional: without one the command prints the value,
		// with one it sets it.
		EXPECT_STREQ(pInfo->m_pParams, Expected.m_Size ? "?r" : "?i");

		// level: refused just below it, answered at it
		if(Expected.m_Level > 0)
		{
			// For a setting of level 2 the call is made with level 1. Settings of level 0 are left
			// out because there is no level below them to refuse.
			char aRefusal[256];
			snprintf(aRefusal, sizeof(aRefusal), "[Console]: You have too low level to use command: %s. Your level: %d. Need level: %d", Expected.m_pName, Expected.m_Level - 1, Expected.m_Level);
			EXPECT_EQ(Reply(Name, Expected.m_Level - 1), aRefusal);
		}

		const CGeneratedRow *pRow = FindGenerated(Expected.m_pName);
		ASSERT_NE(pRow, nullptr);
		if(Expected.m_Size == 0)
		{
			int *pValue = static_cast<int *>(pRow->m_pValue);
			EXPECT_EQ(*pValue, Expected.m_IntDefault);
			EXPECT_EQ(Reply(Name, Expected.m_Level), "[Console]: " + Name + " is " + std::to_string(Expected.m_IntDefault));

			// No limits apply here, so a value far outside any sensible range must be stored
			// unchanged.
			if(Expected.m_Min == Expected.m_Max)
			{
				EXPECT_EQ(Reply(Name + " -123456", Expected.m_Level), "[Console]: " + Name + " changed to -123456");
				EXPECT_EQ(*pValue, -123456);
			}
			else
			{
				// One below the minimum has to be raised to it, and the reply names the stored
				// value, not the typed one. For sv_max_clients, with 1 to 16, typing 0 reports and
				// stores 1, and typing 17 stores 16.
				EXPECT_EQ(Reply(Name + " " + std::to_string(Expected.m_Min - 1), Expected.m_Level), "[Console]: " + Name + " changed to " + std::to_string(Expected.m_Min));
				EXPECT_EQ(*pValue, Expected.m_Min);
				Run(Name + " " + std::to_string(Expected.m_Max + 1));
				EXPECT_EQ(*pValue, Expected.m_Max);
			}
		}
		else
		{
			// Points at the live field, so the comparison after the write below sees the new text
			// without another lookup.
			const char *pValue = static_cast<const char *>(pRow->m_pValue);
			if(Expected.m_pStrDefault)
			{
				EXPECT_STREQ(pValue, Expected.m_pStrDefault);
			}
			const bool Secret = IsIn(Expected.m_pName, s_apSecretSettings, 6);
			// The mask has a fixed width and replaces just a text that is set; an empty secret
			// prints as '' and so shows that none is configured.
			const std::string Shown = Secret && pValue[0] ? "********" : pValue;
			EXPECT_EQ(Reply(Name, Expected.m_Level), "[Console]: " + Name + " is '" + Shown + "'");
			// longest text that fits, then one more byte
			std::string Fill(Expected.m_Size, 'z');
			// Setting a text prints nothing, unlike setting a number, which reports the change.
			EXPECT_TRUE(Run(Name + " " + Fill, Expected.m_Level).empty());
			// With a 32-byte field, 32 letters are sent and 31 are kept, the last byte being the
			// terminator.
			EXPECT_EQ(std::string(pValue), Fill.substr(0, Expected.m_Size - 1));
		}
	}
	for(const char *pName : s_apSqlSettings)
	{
		const CGeneratedRow *pRow = FindGenerated(pName);
		ASSERT_NE(pRow, nullptr);
		SCOPED_TRACE(pName);
		// Needed because the loop above has overwritten these settings in the SQL build.
		m_pConfig->Reset();
		if(pRow->m_Size == 0)
		{
			// After a reset the plain build leaves the SQL fields at 0 or empty, although the
			// table row still names a default.
			EXPECT_EQ(*static_cast<int *>(pRow->m_pValue), Sql() ? pRow->m_IntDefault : 0);
		}
		else
			EXPECT_STREQ(static_cast<const char *>(pRow->m_pValue), Sql() ? pRow->m_pStrDefault : "");
	}
}

// Empties every text through its row pointer, restores, and counts the texts that are filled
// again. Texts whose default is itself empty stay empty and are not counted.
TEST_P(SettingsTest, RestoreStringsRefillsOnlyEmptiedDefaults)
{
	// empty every string, then count the ones that come back
	for(const CGeneratedRow &Row : s_aGenerated)
	{
		// Writing a terminator into the first byte is enough to make the text count as empty.
		if(Row.m_Size)
			static_cast<char *>(Row.m_pValue)[0] = 0;
	}
	// One text is filled before the restore to show that only empty ones are replaced.
	str_copy(g_Config.m_SvGametype, "race", sizeof(g_Config.m_SvGametype));
	m_pConfig->RestoreStrings();
	int Restored = 0;
	for(const CGeneratedRow &Row : s_aGenerated)
	{
		if(Row.m_Size && static_cast<char *>(Row.m_pValue)[0])
			Restored++;
	}
	// sv_gametype kept its own text; every other string with a default got it back
	EXPECT_EQ(Restored, Sql() ? 16 : 11);
	// The count includes sv_gametype, which was filled by hand. The five more in the SQL build are
	// the user, password, address, database and prefix texts.
	EXPECT_STREQ(g_Config.m_SvGametype, "race");
	EXPECT_STREQ(g_Config.m_SvName, "unnamed server");
	EXPECT_STREQ(g_Config.m_SvSqlUser, Sql() ? "zrsrzccd" : "");
}

// An empty name is replaced by the default only when RestoreStrings runs, so one set before that
// call is lost and one set after it stays.
TEST_P(SettingsTest, EmptyNameBeforeAndAfterRestore)
{
	Run("sv_name \"\"");
	EXPECT_STREQ(g_Config.m_SvName, "");
	m_pConfig->RestoreStrings();
	EXPECT_STREQ(g_Config.m_SvName, "unnamed server");
	// The quotes matter: without an argument the command would print the name and leave it alone.
	Run("sv_name \"\"");
	EXPECT_STREQ(g_Config.m_SvName, "");
}

class SettingTest : public SettingsTest
{
};

// A separate fixture class lets the tests below run once, with the SQL settings, while those of
// the base fixture run for both builds.
INSTANTIATE_TEST_SUITE_P(Sql, SettingTest, ::testing::Values(true));

// Text is read as a number up to the first character that does not fit, and the limits apply
// afterwards: "12x" gives 12, and "abc" gives 0, which sv_chat_threshold then raises to its
// minimum of 50. Command names are matched without regard to case, and the reply uses the declared
// spelling.
TEST_P(SettingTest, IntValuesAreClamped)
{
	struct
	{
		const char *m_pLine;
		const char *m_pReply;
		int *m_pValue;
		int m_Stored;
	} aCases[] = {
		{"sv_max_clients 0", "[Console]: sv_max_clients changed to 1", &g_Config.m_SvMaxClients, 1},
		{"sv_max_clients 99", "[Console]: sv_max_clients changed to 16", &g_Config.m_SvMaxClients, 16},
		{"sv_max_clients 7", "[Console]: sv_max_clients changed to 7", &g_Config.m_SvMaxClients, 7},
		{"sv_port -5", "[Console]: sv_port changed to -5", &g_Config.m_SvPort, -5},
		{"sv_port 70000", "[Console]: sv_port changed to 70000", &g_Config.m_SvPort, 70000},
		{"sv_announcement_interval 5", "[Console]: sv_announcement_interval changed to 15", &g_Config.m_SvAnnouncementInterval, 15},
		{"conn_timeout 1", "[Console]: conn_timeout changed to 5", &g_Config.m_ConnTimeout, 5},
		{"conn_timeout 1000", "[Console]: conn_timeout changed to 100", &g_Config.m_ConnTimeout, 100},
		{"sv_chat_threshold 0", "[Console]: sv_chat_threshold changed to 50", &g_Config.m_SvChatThreshold, 50},
		{"sv_chat_threshold abc", "[Console]: sv_chat_threshold changed to 50", &g_Config.m_SvChatThreshold, 50},
		{"sv_rcon_max_tries abc", "[Console]: sv_rcon_max_tries changed to 0", &g_Config.m_SvRconMaxTries, 0},
		{"sv_rcon_max_tries 12x", "[Console]: sv_rcon_max_tries changed to 12", &g_Config.m_SvRconMaxTries, 12},
		{"sv_sql_port 65536", "[Console]: sv_sql_port changed to 65535", &g_Config.m_SvSqlPort, 65535},
		{"SV_MAX_CLIENTS 3", "[Console]: sv_max_clients changed to 3", &g_Config.m_SvMaxClients, 3},
		{"sv_max_clients \"4\"", "[Console]: sv_max_clients changed to 4", &g_Config.m_SvMaxClients, 4},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// Run at level 3, so none of the cases can be refused for its level.
		EXPECT_EQ(Reply(Case.m_pLine), Case.m_pReply);
		EXPECT_EQ(*Case.m_pValue, Case.m_Stored);
	}
}

// Without quotes the value starts after the leading blanks and runs to a semicolon, a # or the end
// of the line, with inner and trailing blanks kept. With quotes it ends at the closing quote, and
// a semicolon inside belongs to the text.
TEST_P(SettingTest, StringValues)
{
	struct
	{
		const char *m_pLine;
		const char *m_pStored;
	} aCases[] = {
		{"sv_motd  two words  and blanks  ", "two words  and blanks  "},
		{"sv_motd \"quoted; text\" trailing", "quoted; text"},
		{"sv_motd cut # comment", "cut "},
		{"sv_motd a;sv_name b", "a"},
		{"sv_motd \"with \\\"escapes\\\\\"", "with \"escapes\\"},
		// a Latin-1 letter becomes its UTF-8 form
		{"sv_motd caf\xe9", "caf\xc3\xa9"},
		// a UTF-8 text stays as it is
		{"sv_motd caf\xc3\xa9", "caf\xc3\xa9"},
	};
	// The order of the cases matters at its end: the print check after the loop expects the text
	// that the last case stored.
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		EXPECT_TRUE(Run(Case.m_pLine).empty());
		EXPECT_STREQ(g_Config.m_SvMotd, Case.m_pStored);
	}

	// printing: between single quotes, also when empty
	EXPECT_EQ(Reply("sv_motd"), "[Console]: sv_motd is 'caf\xc3\xa9'");
	Run("sv_motd \"\"");
	EXPECT_EQ(Reply("sv_motd"), "[Console]: sv_motd is ''");
}

TEST_P(SettingTest, StringsAreCutToTheirField)
{
	// 130 characters into 128 bytes keep 127
	std::string Name(130, 'n');
	Run("sv_name " + Name);
	// The field has 128 bytes and the terminator takes the last one.
	EXPECT_EQ(std::string(g_Config.m_SvName), Name.substr(0, 127));

	// a two-byte character across the limit is cut in half
	std::string Straddle = std::string(126, 'a') + "\xc3\xa9";
	// These are 128 bytes: 126 letters and one two-byte character. Only its first byte fits, so
	// the stored text ends in a lone 0xc3.
	Run("sv_name " + Straddle);
	EXPECT_EQ(std::string(g_Config.m_SvName), Straddle.substr(0, 127));

	// Latin-1 input stops before the first character that does not fit whole: 32 bytes hold
	// 15 two-byte characters and the terminator
	std::string Latin(20, '\xe9');
	// Fifteen characters take 30 bytes and the terminator one. A sixteenth would need 33 bytes in
	// all, so one byte of the field stays unused.
	Run("sv_gametype " + Latin);
	std::string Encoded;
	for(int i = 0; i < 15; i++)
		Encoded += "\xc3\xa9";
	EXPECT_EQ(std::string(g_Config.m_SvGametype), Encoded);
	Run("sv_gametype a" + Latin);
	// The leading letter uses the byte that was left over: 1 + 30 + 1 fills the 32 bytes exactly,
	// and still 15 characters are kept.
	EXPECT_EQ(std::string(g_Config.m_SvGametype), "a" + Encoded);
}

TEST_P(SettingTest, SettingLevels)
{
	// logfile is open to every client
	EXPECT_EQ(Reply("logfile", 0), "[Console]: logfile is ''");
	EXPECT_TRUE(Run("logfile server.log", 0).empty());
	EXPECT_STREQ(g_Config.m_Logfile, "server.log");

	// the SQL credentials only for the configuration level
	EXPECT_EQ(Reply("sv_sql_pw other", 2), "[Console]: You have too low level to use command: sv_sql_pw. Your level: 2. Need level: 3");
	EXPECT_STREQ(g_Config.m_SvSqlPw, "vum");
	EXPECT_EQ(Reply("sv_sql_user", 2), "[Console]: You have too low level to use command: sv_sql_user. Your level: 2. Need level: 3");
	Run("sv_sql_pw other", 3);
	EXPECT_STREQ(g_Config.m_SvSqlPw, "other");
	// where the login goes needs the level of the login: an administrator pointing the store
	// at a server of his own would receive it
	EXPECT_EQ(Reply("sv_sql_ip 192.0.2.1", 2), "[Console]: You have too low level to use command: sv_sql_ip. Your level: 2. Need level: 3");
	EXPECT_EQ(Reply("sv_sql_port 3307", 2), "[Console]: You have too low level to use command: sv_sql_port. Your level: 2. Need level: 3");
	EXPECT_STREQ(g_Config.m_SvSqlIp, "127.0.0.1");
	EXPECT_EQ(g_Config.m_SvSqlPort, 3306);
	EXPECT_EQ(Reply("sv_max_clients 4", 1), "[Console]: You have too low level to use command: sv_max_clients. Your level: 1. Need level: 2");
}

TEST_P(SettingTest, SecretsAreNeverShown)
{
	for(const char *pName : s_apSecretSettings)
	{
		SCOPED_TRACE(pName);
		const std::string Name = pName;
		// Emptied first because sv_sql_pw has a default text and would otherwise print the mask.
		Run(Name + " \"\"");
		EXPECT_EQ(Reply(Name), "[Console]: " + Name + " is ''");
		// Drops earlier lines, so the search below covers just the setting and printing of this
		// secret.
		CLogCapture::Clear();
		EXPECT_TRUE(Run(Name + " hunter2").empty());
		EXPECT_EQ(Reply(Name), "[Console]: " + Name + " is '********'");
		// Looks through the captured log as well as the reply, since the value could leak into
		// either.
		for(const std::string &Line : CLogCapture::Lines())
			EXPECT_EQ(Line.find("hunter2"), std::string::npos) << Line;
		EXPECT_TRUE(ConfigIsSecretSetting(pName));
	}
	// Confirms that the real text is stored and that only its display is masked.
	EXPECT_STREQ(g_Config.m_SvAdminPass, "hunter2");
	EXPECT_FALSE(ConfigIsSecretSetting("sv_name"));
	EXPECT_EQ(Reply("sv_name"), "[Console]: sv_name is 'unnamed server'");
}

TEST_P(SettingTest, SaveWritesTheSaveFlaggedSettings)
{
	CTempDir Dir;
	CDirStorage Storage(Dir.Path());
	IKernel *pKernel = IKernel::Create();
	// Both interfaces are registered before Init is called. Storage is a local object, so it has
	// to stay alive until the last use of the kernel and the config.
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IStorage *>(&Storage)));
	ASSERT_TRUE(pKernel->RegisterInterface(m_pConfig));
	m_pConfig->Init();

	// The console turns the escapes into a quote and a backslash in the stored text. Save has to
	// escape them again, so that the written line can be read back to the same value.
	Run("logfile \"a\\\"b\\\\c\"");
	EXPECT_STREQ(g_Config.m_Logfile, "a\"b\\c");
	struct CSaveState
	{
		int m_Calls = 0;
	} State;
	// A lambda without captures can be passed as a plain function pointer, so its state travels
	// through pUser; State must therefore outlive the call of Save.
	m_pConfig->RegisterCallback([](IConfig *pConfig, void *pUser) {
		static_cast<CSaveState *>(pUser)->m_Calls++;
		pConfig->WriteLine("extra line");
	},
		&State);
	m_pConfig->Save();
	EXPECT_EQ(State.m_Calls, 1);
	// outside Save a line goes nowhere
	m_pConfig->WriteLine("stray");

	std::string Content = Dir.ReadText("settings.cfg");
	std::vector<std::string> Lines;
	// Splits the file at line feeds. Start ends up just after the last one, so it equals the file
	// size only when no unfinished line follows.
	std::string::size_type Start = 0, End;
	while((End = Content.find('\n', Start)) != std::string::npos)
	{
		Lines.push_back(Content.substr(Start, End - Start));
		Start = End + 1;
	}
	EXPECT_EQ(Start, Content.size()) << "every line ends in a line feed";
	// 89 settings with the save flag and one line from the callback. The stray line would have
	// made it 91.
	ASSERT_EQ(Lines.size(), 90u);
	EXPECT_EQ(Lines[0], "cl_predict 0");
	// Callback lines come after the settings.
	EXPECT_EQ(Lines.back(), "extra line");
	bool FoundLogfile = false;
	for(const std::string &Line : Lines)
	{
		if(Line.rfind("logfile ", 0) == 0)
		{
			FoundLogfile = true;
			EXPECT_EQ(Line, "logfile \"a\\\"b\\\\c\"");
		}
		// None of the sv_ settings has the save flag. The search covers the whole line, so a saved
		// value containing "sv_" would fail here too.
		EXPECT_EQ(Line.find("sv_"), std::string::npos) << Line;
	}
	EXPECT_TRUE(FoundLogfile);
	EXPECT_NE(std::find(Lines.begin(), Lines.end(), "player_skin \"default\""), Lines.end());
	delete pKernel;
}

// Also fixes the number of callbacks: sixteen can be registered, and the next one ends the
// process.
TEST_P(SettingTest, SaveWithoutStorageDoesNothing)
{
	m_pConfig->Save(); // must not crash
	for(int i = 0; i < 16; i++)
		m_pConfig->RegisterCallback([](IConfig *, void *) {}, nullptr);
	// The death check runs the call in a child process, so the test program itself carries on.
	EXPECT_DEATH(m_pConfig->RegisterCallback([](IConfig *, void *) {}, nullptr), "");
}

} // namespace
