/* The console: the one registry and interpreter of text commands. Configuration files, the
 * command line, remote-console and chat lines and every setting end up here as lines run for a
 * calling client id at an access level, with a callback that receives the replies.
 */
#ifndef ENGINE_CONSOLE_H
#define ENGINE_CONSOLE_H

#include <engine/kernel.h>
#include <engine/shared/config.h> // CFGFLAG_* command flags

class IConsole : public IInterface
{
	MACRO_INTERFACE("console")

public:
	enum
	{
		OUTPUT_LEVEL_STANDARD = 0,
		OUTPUT_LEVEL_ADDINFO = 1,
		OUTPUT_LEVEL_DEBUG = 2,
	};

	// Access levels: a caller may run a command whose level is at most its own.
	enum
	{
		ACCESS_LEVEL_USER = 0,
		ACCESS_LEVEL_MOD = 1,
		ACCESS_LEVEL_ADMIN = 2,
		ACCESS_LEVEL_CONFIG = 3,
		// Recognised with a refusal of its own; no caller below it may use such a command.
		ACCESS_LEVEL_NEVER = 100,
	};

	// Victim values kept in a parse result; 0..15 name one client slot.
	enum
	{
		VICTIM_NONE = -3,
		VICTIM_ME = -2,
		VICTIM_ALL = -1,
	};

	// Calling client id of the server itself (files, the command line, queued commands).
	enum
	{
		CLIENT_SERVER = -1,
	};

	typedef void (*FPrintCallback)(const char *pStr, void *pUser);

	// The parsed arguments of one statement as a command's callback sees them.
	class IResult
	{
	protected:
		unsigned m_NumArgs;
		// The reply path of the statement; null means the console's own callback.
		FPrintCallback m_pfnPrintCallback;
		void *m_pPrintCallbackUserData;

	public:
		IResult() :
			m_NumArgs(0),
			m_pfnPrintCallback(nullptr),
			m_pPrintCallbackUserData(nullptr) {}
		virtual ~IResult() {}

		// Argument i converted when asked: 0 / 0.0 / "" when i is not below the count.
		virtual int GetInteger(unsigned Index) = 0;
		virtual float GetFloat(unsigned Index) = 0;
		virtual const char *GetString(unsigned Index) = 0;
		// A reply of the statement: always to the log, by level to the statement's callback.
		virtual void Print(int Level, const char *pFrom, const char *pStr) = 0;
		// The client slot (0..15) the callback runs for, or VICTIM_NONE. A command with a "v"
		// argument still sees VICTIM_NONE when the victim word was written in quotes (it then
		// arrives as argument 0) and when the command was queued while storing: check the
		// range before indexing per-client data.
		virtual int GetVictim() = 0;

		int NumArguments() const { return (int)m_NumArgs; }
		FPrintCallback PrintCallback() const { return m_pfnPrintCallback; }
		void *PrintCallbackUserData() const { return m_pPrintCallbackUserData; }
	};

	// Read-only view of a registered command.
	class CCommandInfo
	{
	public:
		const char *m_pName;
		const char *m_pHelp;
		const char *m_pParams;
	};

	typedef void (*FPossibleCallback)(const char *pCmd, void *pUser);
	typedef void (*FCommandCallback)(IResult *pResult, void *pUserData, int ClientID);
	typedef void (*FChainCommandCallback)(IResult *pResult, void *pUserData, FCommandCallback pfnCallback, void *pCallbackUserData);
	// True when a caller of ClientLevel outranks the victim slot.
	typedef bool (*FCompareClientsCallback)(int ClientLevel, int Victim, void *pUser);
	// True when the client slot is in use.
	typedef bool (*FClientOnlineCallback)(int ClientID, void *pUser);

	// Set by the first testing command that is allowed to run and never cleared; while it is
	// set no score store saves a finish.
	bool m_HasCheated = false;

	virtual ~IConsole() {}

	virtual const CCommandInfo *GetCommandInfo(const char *pName, int FlagMask) = 0;
	virtual void PossibleCommands(const char *pStr, int FlagMask, FPossibleCallback pfnCallback, void *pUser) = 0;
	// The program's command line, without the program name: "-f FILE", "-s", "--silent", lines.
	virtual void ParseArguments(int NumArgs, const char **ppArguments) = 0;

	// Name, format and help must outlive the console (pass literals). The newest registration
	// of a name hides older ones.
	virtual void Register(const char *pName, const char *pParams, int Flags, FCommandCallback pfnFunc, void *pUser, const char *pHelp, int Level) = 0;
	virtual void Chain(const char *pName, FChainCommandCallback pfnChainFunc, void *pUser) = 0;
	// false runs the queued store-flagged commands as ClientID, empties the queue, stops storing.
	virtual void StoreCommands(bool Store, int ClientID) = 0;

	virtual bool LineIsValid(const char *pStr) = 0;
	virtual void RegisterPrintCallback(FPrintCallback pfnPrintCallback, void *pUserData) = 0;
	virtual void Print(int Level, const char *pFrom, const char *pStr) = 0;
	virtual void List(IResult *pResult, int Level, int FlagMask) = 0;

	virtual void ExecuteLine(const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) = 0;
	virtual void ExecuteLine(const char *pStr, int ClientID, int Level, IResult *pResult) = 0;
	virtual void ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) = 0;
	virtual void ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, IResult *pResult) = 0;
	virtual void ExecuteFile(const char *pFilename, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) = 0;
	virtual void ExecuteFile(const char *pFilename, int ClientID, int Level, IResult *pResult) = 0;

	virtual void RegisterCompareClientsCallback(FCompareClientsCallback pfnCallback, void *pUser) = 0;
	virtual void RegisterClientOnlineCallback(FClientOnlineCallback pfnCallback, void *pUser) = 0;
};

// FlagMask: the command flags this console sees (CFGFLAG_SERVER in the server).
IConsole *CreateConsole(int FlagMask);

#endif
