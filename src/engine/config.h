/* The settings object: writes the defaults, refills emptied strings, writes a settings file.
 * The settings themselves live in g_Config (engine/shared/config.h), which also documents the
 * switch that tells the settings whether this program is the build with the SQL score store.
 */
#ifndef ENGINE_CONFIG_H
#define ENGINE_CONFIG_H

#include <engine/kernel.h>

class IConfig : public IInterface
{
	MACRO_INTERFACE("config")

public:
	typedef void (*SAVECALLBACKFUNC)(IConfig *pConfig, void *pUserData);

	virtual ~IConfig() {}

	// Binds the storage ("storage" from the kernel) and writes every default.
	virtual void Init() = 0;
	// Writes every setting's default into g_Config, in table order.
	virtual void Reset() = 0;
	// Gives every empty string setting whose default is not empty its default again.
	virtual void RestoreStrings() = 0;
	// Writes "settings.cfg" into the save path: every save-flagged setting, then the callbacks.
	virtual void Save() = 0;
	// At most 16 callbacks; a 17th stops the process.
	virtual void RegisterCallback(SAVECALLBACKFUNC pfnFunc, void *pUserData) = 0;
	// Writes a line and a line feed into the settings file while Save runs; otherwise nothing.
	virtual void WriteLine(const char *pLine) = 0;
};

IConfig *CreateConfig();

#endif
