/*
 * Turns the list of settings in config_variables.h into binding records, console commands,
 * defaults, a lookup of secret names and the lines of the saved file. It includes the list once
 * for each purpose, with the MACRO_CONFIG_* macros defined differently and undefined again
 * afterwards. All passes meet in g_Config: the commands write it through pointers held in the
 * bindings, and the object from CreateConfig resets and saves it. The SQL flag is read when a step
 * runs, so SetConfigSqlBuild has to come before ConfigRegisterSettings and Init.
 */
#include "config.h"

#include <base/system.h>
#include <engine/config.h>
#include <engine/console.h>
#include <engine/storage.h>

CConfigValues g_Config;

static bool s_ConfigSqlBuild = false;

void SetConfigSqlBuild(bool SqlBuild) { s_ConfigSqlBuild = SqlBuild; }
bool IsConfigSqlBuild() { return s_ConfigSqlBuild; }

// ---------------------------------------------------------------------------------------------
// The commands behind the settings

namespace
{

enum
{
	SETTING_PRINT_LENGTH = 1024,
};

// Handed to the console as user data by address, so a record must stay in place as long as its
// command can be called.
struct CIntSettingBinding
{
	IConsole *m_pConsole;
	const char *m_pName;
	// Points into g_Config, so a console change is seen at once by every reader of the field.
	int *m_pVariable;
	int m_Min;
	int m_Max;
};

struct CStrSettingBinding
{
	IConsole *m_pConsole;
	const char *m_pName;
	char *m_pStr;
	// Size of the buffer in bytes, terminator included.
	int m_MaxSize;
	bool m_Secret;
};

// The value shown in place of a secret that is set; an unset one still shows as empty so the
// operator can see whether a password is in force.
const char *const gs_pSecretMask = "********";

// With an argument the command sets the value, without one it prints it. The reply to a change
// shows the value after clamping, which may differ from the one typed.
void IntVariableCommand(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CIntSettingBinding *pData = static_cast<CIntSettingBinding *>(pUserData);
	char aBuf[SETTING_PRINT_LENGTH];
	if(pResult->NumArguments())
	{
		int Val = pResult->GetInteger(0);
		// A setting whose minimum equals its maximum takes any value.
		if(pData->m_Min != pData->m_Max)
		{
			if(Val < pData->m_Min)
				Val = pData->m_Min;
			// A maximum of 0 means no upper limit: with minimum 1 and maximum 0, an input of -5
			// becomes 1 and 5000 stays.
			if(pData->m_Max != 0 && Val > pData->m_Max)
				Val = pData->m_Max;
		}
		*pData->m_pVariable = Val;
		str_format(aBuf, sizeof(aBuf), "%s changed to %d", pData->m_pName, Val);
	}
	else
		str_format(aBuf, sizeof(aBuf), "%s is %d", pData->m_pName, *pData->m_pVariable);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Console", aBuf);
}

// Setting a string prints nothing, so a new password is not echoed by this command; only the query
// form answers, with secrets masked.
void StrVariableCommand(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID;
	CStrSettingBinding *pData = static_cast<CStrSettingBinding *>(pUserData);
	if(pResult->NumArguments())
	{
		const char *pString = pResult->GetString(0);
		if(str_utf8_check(pString))
			str_copy(pData->m_pStr, pString, pData->m_MaxSize);
		else
		{
			// Not UTF-8: read each byte as Latin-1 and store its UTF-8 form, whole characters
			// only.
			int Length = 0;
			for(; *pString; pString++)
			{
				char aEncoded[4];
				// The cast keeps bytes from 0x80 up positive where char is signed. Byte 0xE9
				// becomes the two bytes C3 A9.
				const int Size = str_utf8_encode(aEncoded, (unsigned char)*pString);
				// Stops while there is still room for the terminator. With a size of 4, two 0xE9
				// bytes store just the first character: 2 + 2 reaches 4.
				if(Length + Size >= pData->m_MaxSize)
					break;
				mem_copy(pData->m_pStr + Length, aEncoded, Size);
				Length += Size;
			}
			pData->m_pStr[Length] = 0;
		}
	}
	else
	{
		char aBuf[SETTING_PRINT_LENGTH];
		const char *pShown = pData->m_Secret && pData->m_pStr[0] ? gs_pSecretMask : pData->m_pStr;
		str_format(aBuf, sizeof(aBuf), "%s is '%s'", pData->m_pName, pShown);
		pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "Console", aBuf);
	}
}

// One binding record per setting, alive for the whole process.
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) \
	CIntSettingBinding gs_Binding##Field = {nullptr, #Name, &g_Config.m_##Field, Min, Max};
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	CStrSettingBinding gs_Binding##Field = {nullptr, #Name, g_Config.m_##Field, Len, ((Flags)&CFGFLAG_SECRET) != 0};
// SQL settings get a binding in every build; whether a command is attached to it is decided in
// ConfigRegisterSettings.
#define MACRO_CONFIG_SQL_INT MACRO_CONFIG_INT
#define MACRO_CONFIG_SQL_STR MACRO_CONFIG_STR
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR

// Works for both binding types, since it needs only their name and console pointer. The first
// console given stays in the binding even if the setting is registered again. CFGFLAG_SECRET is
// stripped from the flags passed on, because masking is done here through m_Secret.
template<typename TBinding>
void RegisterSetting(IConsole *pConsole, TBinding &Binding, const char *pFormat, IConsole::FCommandCallback pfnCallback, int Flags, const char *pHelp, int Level)
{
	if(!Binding.m_pConsole)
		Binding.m_pConsole = pConsole;
	pConsole->Register(Binding.m_pName, pFormat, Flags & ~CFGFLAG_SECRET, pfnCallback, &Binding, pHelp, Level);
}

} // namespace

void ConfigRegisterSettings(IConsole *pConsole)
{
	const bool Sql = IsConfigSqlBuild();
	(void)Sql;
// Formats with a question mark make the argument optional, which lets one command both set and
// query.
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) \
	RegisterSetting(pConsole, gs_Binding##Field, "?i", IntVariableCommand, Flags, Desc, Level);
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	RegisterSetting(pConsole, gs_Binding##Field, "?r", StrVariableCommand, Flags, Desc, Level);
// The if governs only the statement that follows, so MACRO_CONFIG_INT and MACRO_CONFIG_STR must
// each remain a single statement in this pass.
#define MACRO_CONFIG_SQL_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) \
	if(Sql) \
	MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc)
#define MACRO_CONFIG_SQL_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	if(Sql) \
	MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc)
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
}

// Ignores case and looks at string settings only; an integer setting or an unknown name gives
// false. SQL strings are matched whatever the SQL flag says.
bool ConfigIsSecretSetting(const char *pName)
{
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc)
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	if(((Flags)&CFGFLAG_SECRET) && str_comp_nocase(pName, #Name) == 0) \
		return true;
#define MACRO_CONFIG_SQL_INT MACRO_CONFIG_INT
#define MACRO_CONFIG_SQL_STR MACRO_CONFIG_STR
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
	return false;
}

// ---------------------------------------------------------------------------------------------
// The settings object

class CConfig : public IConfig
{
	enum
	{
		MAX_CALLBACKS = 16,
	};

	struct CCallback
	{
		SAVECALLBACKFUNC m_pfnFunc;
		void *m_pUserData;
	};

	IStorage *m_pStorage = nullptr;
	// Open only while Save runs; null at other times, which turns WriteLine into a no-op.
	IOHANDLE m_ConfigFile = nullptr;
	CCallback m_aCallbacks[MAX_CALLBACKS] = {};
	int m_NumCallbacks = 0;

	void WriteStringSetting(const char *pName, const char *pValue)
	{
		// name "value" with a backslash before every quote and backslash of the value.
		char aLine[2 * sizeof(g_Config.m_SvMotd) + 64];
		int Length = str_format(aLine, sizeof(aLine), "%s \"", pName);
		// Each pass may add two characters, and the closing quote and terminator follow, so four
		// bytes must be free. A longer value is cut, but the line still ends in a quote. The value
		// a"b is written as "a\"b".
		for(const char *p = pValue; *p && Length < (int)sizeof(aLine) - 3; p++)
		{
			if(*p == '"' || *p == '\\')
				aLine[Length++] = '\\';
			aLine[Length++] = *p;
		}
		aLine[Length++] = '"';
		aLine[Length] = 0;
		WriteLine(aLine);
	}

public:
	void Init() override
	{
		// Without a kernel there is no storage, and Save then does nothing; the defaults are still
		// set.
		m_pStorage = Kernel() ? Kernel()->RequestInterface<IStorage>() : nullptr;
		Reset();
	}

	void Reset() override
	{
		const bool Sql = IsConfigSqlBuild();
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) g_Config.m_##Field = Def;
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) str_copy(g_Config.m_##Field, Def, Len);
// The fields exist in every build, so without SQL they are set to 0 or an empty string instead of
// their defaults.
#define MACRO_CONFIG_SQL_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) g_Config.m_##Field = Sql ? Def : 0;
#define MACRO_CONFIG_SQL_STR(Field, Name, Len, Def, Flags, Level, Desc) str_copy(g_Config.m_##Field, Sql ? Def : "", Len);
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
	}

	// Gives a string setting its default back when it is empty and the default is not. It cannot
	// tell a string that was cleared on purpose from one never set, and integers are left alone.
	void RestoreStrings() override
	{
		const bool Sql = IsConfigSqlBuild();
		(void)Sql;
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc)
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	if(Def[0] && !g_Config.m_##Field[0]) \
		str_copy(g_Config.m_##Field, Def, Len);
#define MACRO_CONFIG_SQL_INT(Field, Name, Def, Min, Max, Flags, Level, Desc)
#define MACRO_CONFIG_SQL_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	if(Sql && Def[0] && !g_Config.m_##Field[0]) \
		str_copy(g_Config.m_##Field, Def, Len);
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR
	}

	// Writes only settings flagged CFGFLAG_SAVE, then lets the callbacks add their own lines. If
	// the file cannot be opened it returns quietly, without running any callback.
	void Save() override
	{
		if(!m_pStorage)
			return;
		m_ConfigFile = m_pStorage->OpenFile("settings.cfg", IOFLAG_WRITE, IStorage::TYPE_SAVE);
		if(!m_ConfigFile)
			return;

		char aLine[1024];
		(void)aLine;
#define MACRO_CONFIG_INT(Field, Name, Def, Min, Max, Flags, Level, Desc) \
	if((Flags)&CFGFLAG_SAVE) \
	{ \
		str_format(aLine, sizeof(aLine), "%s %i", #Name, g_Config.m_##Field); \
		WriteLine(aLine); \
	}
#define MACRO_CONFIG_STR(Field, Name, Len, Def, Flags, Level, Desc) \
	if((Flags)&CFGFLAG_SAVE) \
		WriteStringSetting(#Name, g_Config.m_##Field);
// Saving does not look at the SQL flag: SQL settings are written like the others.
#define MACRO_CONFIG_SQL_INT MACRO_CONFIG_INT
#define MACRO_CONFIG_SQL_STR MACRO_CONFIG_STR
#include "config_variables.h"
#undef MACRO_CONFIG_INT
#undef MACRO_CONFIG_STR
#undef MACRO_CONFIG_SQL_INT
#undef MACRO_CONFIG_SQL_STR

		// Runs before the file is closed, because callbacks write through WriteLine. They are
		// called in the order they were registered.
		for(int i = 0; i < m_NumCallbacks; i++)
			m_aCallbacks[i].m_pfnFunc(this, m_aCallbacks[i].m_pUserData);

		io_close(m_ConfigFile);
		m_ConfigFile = nullptr;
	}

	// There is no way to unregister, so pUserData has to stay valid for as long as Save may be
	// called.
	void RegisterCallback(SAVECALLBACKFUNC pfnFunc, void *pUserData) override
	{
		dbg_assert(m_NumCallbacks < MAX_CALLBACKS, "too many config callbacks");
		m_aCallbacks[m_NumCallbacks].m_pfnFunc = pfnFunc;
		m_aCallbacks[m_NumCallbacks].m_pUserData = pUserData;
		m_NumCallbacks++;
	}

	// Adds the newline itself, so pLine should come without one.
	void WriteLine(const char *pLine) override
	{
		if(!m_ConfigFile)
			return;
		io_write(m_ConfigFile, pLine, str_length(pLine));
		io_write(m_ConfigFile, "\n", 1);
	}
};

// The caller receives a new heap object. Init must run on it before Save, as the storage pointer
// is null until then.
IConfig *CreateConfig()
{
	return new CConfig;
}
