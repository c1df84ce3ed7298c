/* The settings record g_Config: one field per row of config_variables.h.
 *
 * Field names are m_ plus every underscore-separated word of the setting's name capitalised
 * (sv_max_clients_per_ip -> m_SvMaxClientsPerIp).
 *
 * SQL build switch. The libraries are built once and shared by gamesrv and gamesrv_sql, so
 * the record keeps the fields of the seven SQL store settings (sv_use_sql, sv_sql_*) in both
 * programs: one layout for every library. Whether those seven settings exist as commands, get
 * their defaults from IConfig::Reset and take part in IConfig::RestoreStrings is decided at run
 * time: the entry of gamesrv_sql calls SetConfigSqlBuild(true) before it creates the console
 * and the settings object; gamesrv does not call it (the switch starts off). Without the switch
 * the seven fields stay zero / empty and a line that names one of them gets the console's
 * "No such command: %s.". Changing the switch after the console exists has no effect on that
 * console's commands.
 */
#ifndef ENGINE_SHARED_CONFIG_H
#define ENGINE_SHARED_CONFIG_H

#include "protocol.h" // the client limit that bounds the slot settings

// Bits of a command's flags word; a setting uses the first three (plus the secret marker).
enum
{
	CFGFLAG_SAVE = 1, // written by the settings writer
	CFGFLAG_CLIENT = 2, // belongs to the game's client; the server's console never finds it
	CFGFLAG_SERVER = 4, // belongs to the server; the server's console finds only these
	CFGFLAG_STORE = 8, // queued while the console stores commands
	CFGFLAG_TEST = 32, // a testing command (cheat)

	// Marks a setting whose value is a secret: the console never prints it in the clear. It is
	// a property of the table only and is not part of the registered command's flags.
	CFGFLAG_SECRET = 64,
};

class CConfigValues
{
public:
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) int m_##Field;
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) char m_##Field[Len];
#define MACRO_CONFIG_SQL_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) int m_##Field;
#define MACRO_CONFIG_SQL_STR(Field, Name, Len, Def, Flags, Level, Desc) char m_##Field[Len];
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
};

extern CConfigValues g_Config;

// See the note at the top of this file. Call before CreateConsole and CreateConfig.
void SetConfigSqlBuild(bool SqlBuild);
bool IsConfigSqlBuild();

class IConsole;

// Registers every setting of the table (only the SQL rows when the SQL build switch is on) with
// the console, in table order. The console's constructor calls it after its own commands.
void ConfigRegisterSettings(IConsole *pConsole);

// Settings whose value is never shown in the clear (passwords).
bool ConfigIsSecretSetting(const char *pName);

#endif
