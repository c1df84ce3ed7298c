#ifndef ENGINE_SHARED_CONSOLE_H
#define ENGINE_SHARED_CONSOLE_H

#include <engine/console.h>
#include <engine/shared/memheap.h>

class IStorage;

class CConsole : public IConsole
{
public:
	enum
	{
		MAX_PARTS = 512, // arguments of one statement
		LINE_LENGTH = 1024, // characters of one statement kept for parsing
		REPLY_LENGTH = 256, // replies that embed a name are formatted into this many bytes
		PRINT_LENGTH = 1024, // "[origin]: text" handed to an output callback
	};

	class CCommand : public CCommandInfo
	{
	public:
		int m_Level;
		CCommand *m_pNext;
		int m_Flags;
		FCommandCallback m_pfnCallback;
		void *m_pUserData;
	};

	class CResult : public IResult
	{
	public:
		char m_aStringStorage[LINE_LENGTH + 1];
		char *m_pArgsStart;
		const char *m_pCommand;
		const char *m_apArgs[MAX_PARTS];
		int m_Victim;

		CResult();
		// A copy whose pointers into the storage point into its own storage.
		CResult(const CResult &Other);
		CResult &operator=(const CResult &Other) = delete;

		int GetInteger(unsigned Index) override;
		float GetFloat(unsigned Index) override;
		const char *GetString(unsigned Index) override;
		void Print(int Level, const char *pFrom, const char *pStr) override;
		int GetVictim() override { return m_Victim; }
		virtual void SetPrintCallback(FPrintCallback pfnCallback, void *pUserData);

		void AddArgument(const char *pArg);
		void SetVictim(int Victim);
		void SetVictim(const char *pVictim);
		void ResetVictim() { m_Victim = VICTIM_NONE; }
		bool HasVictim() const { return m_Victim != VICTIM_NONE; }
	};

private:
	class CExecFile
	{
	public:
		const char *m_pFilename;
		CExecFile *m_pPrev;
	};

	class CChain
	{
	public:
		FChainCommandCallback m_pfnChainCallback;
		FCommandCallback m_pfnCallback;
		void *m_pCallbackUserData;
		void *m_pUserData;
	};

	class CQueuedCommand
	{
	public:
		CQueuedCommand *m_pNext;
		FCommandCallback m_pfnCommandCallback;
		void *m_pCommandUserData;
		CResult m_Result;
		explicit CQueuedCommand(const CResult &Result) :
			m_pNext(nullptr),
			m_pfnCommandCallback(nullptr),
			m_pCommandUserData(nullptr),
			m_Result(Result) {}
	};

	int m_FlagMask;
	bool m_StoreCommands;
	const char *m_apStrokeStr[2];
	CCommand *m_pFirstCommand;
	CExecFile *m_pFirstExec;
	IStorage *m_pStorage;
	FPrintCallback m_pfnPrintCallback;
	void *m_pPrintCallbackUserData;
	CHeap m_ExecutionQueueHeap;
	CQueuedCommand *m_pFirstQueued;
	CQueuedCommand *m_pLastQueued;
	FCompareClientsCallback m_pfnCompareClientsCallback;
	void *m_pCompareClientsUserData;
	FClientOnlineCallback m_pfnClientOnlineCallback;
	void *m_pClientOnlineUserData;
	// Access level of the statement whose callback is running, so "exec" can hand it on.
	int m_CallerLevel;

	static void Con_Echo(IResult *pResult, void *pUserData, int ClientID);
	static void Con_Exec(IResult *pResult, void *pUserData, int ClientID);
	static void Con_Chain(IResult *pResult, void *pUserData, int ClientID);

	// Both return true on failure.
	static bool ParseStart(CResult *pResult, const char *pString, int Length);
	static bool ParseArgs(CResult *pResult, const char *pFormat);

	CCommand *FindCommand(const char *pName, int FlagMask);
	void RunCommand(CCommand *pCommand, CResult *pResult, int ClientID, int Level);
	void QueueCommand(CCommand *pCommand, const CResult &Result);

public:
	// How the console reads a line, for code that must see a line as it will run (the remote
	// console's password masking). A ';' outside quotes ends a statement, a '#' outside quotes
	// starts a comment that ends the line, and \" is no quote. Returns the end of the statement
	// that starts at pStr; *ppNext is the start of the next one, or null when the line ends.
	static const char *StatementEnd(const char *pStr, const char **ppNext);
	// Splits one statement (NUL-terminated, changed in place) after its command name: returns
	// the name, and *ppArgs is what follows it.
	static char *SplitCommand(char *pStatement, char **ppArgs);

	explicit CConsole(int FlagMask);
	~CConsole() override;

	const CCommandInfo *GetCommandInfo(const char *pName, int FlagMask) override;
	void PossibleCommands(const char *pStr, int FlagMask, FPossibleCallback pfnCallback, void *pUser) override;
	void ParseArguments(int NumArgs, const char **ppArguments) override;
	void Register(const char *pName, const char *pParams, int Flags, FCommandCallback pfnFunc, void *pUser, const char *pHelp, int Level) override;
	void Chain(const char *pName, FChainCommandCallback pfnChainFunc, void *pUser) override;
	void StoreCommands(bool Store, int ClientID) override;
	bool LineIsValid(const char *pStr) override;
	void RegisterPrintCallback(FPrintCallback pfnPrintCallback, void *pUserData) override;
	void Print(int Level, const char *pFrom, const char *pStr) override;
	void List(IResult *pResult, int Level, int FlagMask) override;
	void ExecuteLine(const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) override;
	void ExecuteLine(const char *pStr, int ClientID, int Level, IResult *pResult) override;
	void ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) override;
	void ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, IResult *pResult) override;
	void ExecuteFile(const char *pFilename, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback = nullptr, void *pUserData = nullptr) override;
	void ExecuteFile(const char *pFilename, int ClientID, int Level, IResult *pResult) override;
	void RegisterCompareClientsCallback(FCompareClientsCallback pfnCallback, void *pUser) override;
	void RegisterClientOnlineCallback(FClientOnlineCallback pfnCallback, void *pUser) override;

	virtual bool CompareClients(int ClientLevel, int Victim);
	virtual bool ClientOnline(int ClientID);
};

#endif
