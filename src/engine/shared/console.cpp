/*
 * Turns text lines into command callbacks. StatementEnd cuts out each statement, ParseStart copies
 * it into a CResult, FindCommand looks its name up in one linked list and ParseArgs splits the
 * rest by the command's format; the statement is then queued, refused or passed to RunCommand.
 * Arguments are pointers into the CResult's own buffer, where parsing writes terminators in place,
 * so they live only as long as that object. The console starts in storing mode: commands flagged
 * CFGFLAG_STORE wait in a queue until StoreCommands(false) runs them in order.
 */
#include "console.h"

#include <cstdint>
#include <new>

#include <base/system.h>
#include <engine/shared/config.h>
#include <engine/shared/protocol.h>
#include <engine/storage.h>

// ---------------------------------------------------------------------------------------------
// CResult

CConsole::CResult::CResult()
{
	mem_zero(m_aStringStorage, sizeof(m_aStringStorage));
	m_pArgsStart = nullptr;
	m_pCommand = nullptr;
	mem_zero(m_apArgs, sizeof(m_apArgs));
	m_Victim = VICTIM_NONE;
}

// The queue needs this copy: the result being executed is a local of ExecuteLineStroked and is
// gone before the queued callback runs. Copying the pointers as they are would leave them aimed at
// that dead buffer.
CConsole::CResult::CResult(const CResult &Other) :
	IResult(Other)
{
	mem_copy(m_aStringStorage, Other.m_aStringStorage, sizeof(m_aStringStorage));
	// Pointers into the other's storage move to the same place in ours; anything else (the
	// stroke texts) points to static text and is kept.
	auto Rebase = [&](const char *p) -> const char * {
		// The range includes the terminator's slot, which matters for a statement without
		// arguments, whose m_pArgsStart points at the terminator. For "echo hi" the arguments
		// start at offset 5, and the copy's pointer is offset 5 of its own storage.
		if(p >= Other.m_aStringStorage && p < Other.m_aStringStorage + sizeof(Other.m_aStringStorage))
			return m_aStringStorage + (p - Other.m_aStringStorage);
		return p;
	};
	m_pArgsStart = const_cast<char *>(Rebase(Other.m_pArgsStart));
	m_pCommand = Rebase(Other.m_pCommand);
	for(unsigned i = 0; i < MAX_PARTS; i++)
		m_apArgs[i] = i < m_NumArgs ? Rebase(Other.m_apArgs[i]) : nullptr;
	m_Victim = Other.m_Victim;
}

int CConsole::CResult::GetInteger(unsigned Index)
{
	// An index past the parsed arguments gives 0 here, 0.0 in GetFloat and an empty string in
	// GetString, so a callback can read an omitted optional argument without checking the count
	// first.
	if(Index >= m_NumArgs)
		return 0;
	return str_toint(m_apArgs[Index]);
}

float CConsole::CResult::GetFloat(unsigned Index)
{
	if(Index >= m_NumArgs)
		return 0.0f;
	return str_tofloat(m_apArgs[Index]);
}

const char *CConsole::CResult::GetString(unsigned Index)
{
	if(Index >= m_NumArgs)
		return "";
	return m_apArgs[Index];
}

static void PrintTo(IConsole::FPrintCallback pfnCallback, void *pUserData, int Level, const char *pFrom, const char *pStr)
{
	// The log gets every message in full; only the callback is filtered by the output level and
	// receives text cut to PRINT_LENGTH, prefix included.
	dbg_msg(pFrom, "%s", pStr);
	if(pfnCallback && Level <= g_Config.m_ConsoleOutputLevel)
	{
		char aBuf[CConsole::PRINT_LENGTH];
		str_format(aBuf, sizeof(aBuf), "[%s]: %s", pFrom, pStr);
		pfnCallback(aBuf, pUserData);
	}
}

void CConsole::CResult::Print(int Level, const char *pFrom, const char *pStr)
{
	PrintTo(m_pfnPrintCallback, m_pPrintCallbackUserData, Level, pFrom, pStr);
}

void CConsole::CResult::SetPrintCallback(FPrintCallback pfnCallback, void *pUserData)
{
	m_pfnPrintCallback = pfnCallback;
	m_pPrintCallbackUserData = pUserData;
}

void CConsole::CResult::AddArgument(const char *pArg)
{
	// A statement of 1024 characters cannot hold more words than this; the guard is for
	// formats that would ask for more.
	if(m_NumArgs < MAX_PARTS)
		m_apArgs[m_NumArgs++] = pArg;
}

void CConsole::CResult::SetVictim(int Victim)
{
	// Unlike the text overload, this one lets negative values down to -3 through, because callers
	// also pass the VICTIM_ constants here.
	m_Victim = Victim < -3 ? -3 : Victim > NET_MAX_CLIENTS - 1 ? NET_MAX_CLIENTS - 1 :
																 Victim;
}

void CConsole::CResult::SetVictim(const char *pVictim)
{
	if(str_comp(pVictim, "me") == 0)
		m_Victim = VICTIM_ME;
	else if(str_comp(pVictim, "all") == 0)
		m_Victim = VICTIM_ALL;
	else
	{
		int Victim = str_toint(pVictim);
		// A typed number is clamped to a client slot, so "-2" becomes 0 and cannot be taken for
		// one of the negative values the other overload accepts.
		m_Victim = Victim < 0 ? 0 : Victim > NET_MAX_CLIENTS - 1 ? NET_MAX_CLIENTS - 1 :
																   Victim;
	}
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool CConsole::ParseStart(CResult *pResult, const char *pString, int Length)
{
	// The storage has LINE_LENGTH + 1 bytes, so a longer statement is cut at 1024 characters to
	// leave room for the terminator. The copy is also what lets the parser write into the text
	// while the caller's line stays constant.
	if(Length > LINE_LENGTH)
		Length = LINE_LENGTH;
	if(Length < 0)
		Length = 0;
	mem_copy(pResult->m_aStringStorage, pString, Length);
	pResult->m_aStringStorage[Length] = 0;
	pResult->m_pCommand = SplitCommand(pResult->m_aStringStorage, &pResult->m_pArgsStart);
	return false;
}

// For "  kick 3 spam" the name is "kick" and the arguments are "3 spam". A name with nothing after
// it leaves *ppArgs at the terminator, an empty string and not null, so ParseArgs can read it
// directly.
char *CConsole::SplitCommand(char *pStatement, char **ppArgs)
{
	char *pName = str_skip_whitespaces(pStatement);
	char *pStr = str_skip_to_whitespace(pName);
	if(*pStr)
	{
		*pStr = 0;
		pStr++;
	}
	*ppArgs = pStr;
	return pName;
}

// Walks the format letter by letter: '?' makes everything after it optional, 'v' takes a victim,
// 'r' takes the rest of the text, and other letters take one word each. Text left over when the
// format ends is ignored. With the format "i?v" and the input "5", argument 0 is "5" and the
// victim becomes VICTIM_ME.
bool CConsole::ParseArgs(CResult *pResult, const char *pFormat)
{
	char *pStr = pResult->m_pArgsStart;
	bool Optional = false;
	pResult->ResetVictim();

	for(const char *pLetter = pFormat; *pLetter; pLetter++)
	{
		const char Letter = *pLetter;
		if(Letter == '?')
		{
			Optional = true;
			continue;
		}

		pStr = str_skip_whitespaces(pStr);
		if(*pStr == 0)
		{
			if(!Optional)
				return true;
			// An omitted victim means the caller.
			if(str_find(pLetter, "v"))
				pResult->SetVictim(VICTIM_ME);
			return false;
		}

		// Quotes are tested before the letter, so even an 'r' argument that starts with a quote
		// takes only the quoted part.
		if(*pStr == '"')
		{
			pStr++;
			pResult->AddArgument(pStr);
			char *pDst = pStr;
			while(true)
			{
				if(*pStr == 0)
					return true; // the quote was never closed
				if(*pStr == '"')
					break;
				// Unescaping happens in place: the backslash is skipped and the next character is
				// copied down, so a\"b becomes a"b. The write position never passes the read
				// position, so no unread text is overwritten.
				if(pStr[0] == '\\' && (pStr[1] == '\\' || pStr[1] == '"'))
					pStr++;
				*pDst++ = *pStr++;
			}
			*pDst = 0;
			pStr++; // past the closing quote
		}
		else if(Letter == 'v')
		{
			char *pVictim = pStr;
			pStr = str_skip_to_whitespace(pStr);
			if(*pStr)
			{
				*pStr = 0;
				pStr++;
			}
			// The victim is kept apart from the argument list, so it takes no index: with the
			// format "vi", GetInteger(0) reads the word after the victim.
			pResult->SetVictim(pVictim);
		}
		else if(Letter == 'r')
		{
			pResult->AddArgument(pStr);
			return false;
		}
		else
		{
			// The word is stored as text whatever the letter is; conversion waits until the
			// callback calls GetInteger or GetFloat.
			pResult->AddArgument(pStr);
			pStr = str_skip_to_whitespace(pStr);
			if(*pStr)
			{
				*pStr = 0;
				pStr++;
			}
		}
	}
	return false;
}

// In the line echo "a;b"; echo c # d the first ';' is inside quotes and is passed over, the second
// ends the statement, and the next one ends at '#'. After a '#' *ppNext stays null, so a later ';'
// on that line starts nothing.
const char *CConsole::StatementEnd(const char *pStr, const char **ppNext)
{
	bool InString = false;
	*ppNext = nullptr;
	const char *p = pStr;
	for(; *p; p++)
	{
		if(p[0] == '\\' && p[1] == '"')
		{
			p++; // an escaped quote neither toggles nor ends anything
			continue;
		}
		if(*p == '"')
			InString = !InString;
		else if(!InString)
		{
			if(*p == ';')
			{
				*ppNext = p + 1;
				break;
			}
			if(*p == '#')
				break;
		}
	}
	return p;
}

// ---------------------------------------------------------------------------------------------
// Construction and registration

CConsole::CConsole(int FlagMask)
{
	m_FlagMask = FlagMask;
	m_StoreCommands = true;
	m_apStrokeStr[0] = "0";
	m_apStrokeStr[1] = "1";
	m_pFirstCommand = nullptr;
	m_pFirstExec = nullptr;
	m_pStorage = nullptr;
	m_pfnPrintCallback = nullptr;
	m_pPrintCallbackUserData = nullptr;
	m_pFirstQueued = nullptr;
	m_pLastQueued = nullptr;
	m_pfnCompareClientsCallback = nullptr;
	m_pCompareClientsUserData = nullptr;
	m_pfnClientOnlineCallback = nullptr;
	m_pClientOnlineUserData = nullptr;
	m_CallerLevel = ACCESS_LEVEL_CONFIG;
	m_HasCheated = false;

	// Registration pushes onto the command list, so the list head must already be null here.
	Register("echo", "r", CFGFLAG_SERVER | CFGFLAG_CLIENT, Con_Echo, this, "Echo the text", ACCESS_LEVEL_ADMIN);
	Register("exec", "r", CFGFLAG_SERVER | CFGFLAG_CLIENT, Con_Exec, this, "Execute the specified file", ACCESS_LEVEL_ADMIN);

	ConfigRegisterSettings(this);
}

CConsole::~CConsole()
{
	// Queued commands die with the heap; command and chain entries live on (callers may still
	// hold their info).
}

IConsole *CreateConsole(int FlagMask)
{
	return new CConsole(FlagMask);
}

void CConsole::Register(const char *pName, const char *pParams, int Flags, FCommandCallback pfnFunc, void *pUser, const char *pHelp, int Level)
{
	// This is raw memory with no constructor run, so a field added to CCommand needs its own
	// assignment here. The name, parameter and help texts are kept as pointers and must outlive
	// the entry.
	CCommand *pCommand = static_cast<CCommand *>(mem_alloc(sizeof(CCommand), sizeof(void *)));
	pCommand->m_pName = pName;
	pCommand->m_pHelp = pHelp ? pHelp : "";
	pCommand->m_pParams = pParams ? pParams : "";
	pCommand->m_Level = Level;
	pCommand->m_Flags = Flags;
	pCommand->m_pfnCallback = pfnFunc;
	pCommand->m_pUserData = pUser;
	// New entries go to the front, so lookups and listings see the latest registration first, and
	// a repeated name hides the earlier entry when both match the flag mask.
	pCommand->m_pNext = m_pFirstCommand;
	m_pFirstCommand = pCommand;
}

CConsole::CCommand *CConsole::FindCommand(const char *pName, int FlagMask)
{
	for(CCommand *pCommand = m_pFirstCommand; pCommand; pCommand = pCommand->m_pNext)
	{
		// One shared flag bit is enough for a match, and case is ignored.
		if((pCommand->m_Flags & FlagMask) && str_comp_nocase(pCommand->m_pName, pName) == 0)
			return pCommand;
	}
	return nullptr;
}

const IConsole::CCommandInfo *CConsole::GetCommandInfo(const char *pName, int FlagMask)
{
	return FindCommand(pName, FlagMask);
}

void CConsole::PossibleCommands(const char *pStr, int FlagMask, FPossibleCallback pfnCallback, void *pUser)
{
	for(CCommand *pCommand = m_pFirstCommand; pCommand; pCommand = pCommand->m_pNext)
	{
		// Matches the text anywhere in the name, not just at its start.
		if((pCommand->m_Flags & FlagMask) && str_find_nocase(pCommand->m_pName, pStr))
			pfnCallback(pCommand->m_pName, pUser);
	}
}

void CConsole::RegisterPrintCallback(FPrintCallback pfnPrintCallback, void *pUserData)
{
	m_pfnPrintCallback = pfnPrintCallback;
	m_pPrintCallbackUserData = pUserData;
}

void CConsole::RegisterCompareClientsCallback(FCompareClientsCallback pfnCallback, void *pUser)
{
	m_pfnCompareClientsCallback = pfnCallback;
	m_pCompareClientsUserData = pUser;
}

void CConsole::RegisterClientOnlineCallback(FClientOnlineCallback pfnCallback, void *pUser)
{
	m_pfnClientOnlineCallback = pfnCallback;
	m_pClientOnlineUserData = pUser;
}

bool CConsole::CompareClients(int ClientLevel, int Victim)
{
	// With no callback registered the comparison passes, and ClientOnline likewise reports
	// everyone as online.
	if(!m_pfnCompareClientsCallback)
		return true;
	return m_pfnCompareClientsCallback(ClientLevel, Victim, m_pCompareClientsUserData);
}

bool CConsole::ClientOnline(int ClientID)
{
	if(!m_pfnClientOnlineCallback)
		return true;
	return m_pfnClientOnlineCallback(ClientID, m_pClientOnlineUserData);
}

void CConsole::Print(int Level, const char *pFrom, const char *pStr)
{
	PrintTo(m_pfnPrintCallback, m_pPrintCallbackUserData, Level, pFrom, pStr);
}

// ---------------------------------------------------------------------------------------------
// Running lines

void CConsole::QueueCommand(CCommand *pCommand, const CResult &Result)
{
	// The heap packs blocks without padding, so the entry is aligned by hand.
	const uintptr_t Align = alignof(CQueuedCommand);
	// Align - 1 spare bytes leave room to round up. With an alignment of 8, a block at 0x1003
	// becomes 0x1003 + 7 = 0x100A, masked to 0x1008, which skips 5 of the 7 spare bytes.
	void *pMem = m_ExecutionQueueHeap.Allocate(sizeof(CQueuedCommand) + Align - 1);
	if(!pMem)
	{
		dbg_msg("console", "failed to queue '%s'", Result.m_pCommand);
		return;
	}
	pMem = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(pMem) + Align - 1) & ~(Align - 1));
	CQueuedCommand *pQueued = new(pMem) CQueuedCommand(Result);
	pQueued->m_pfnCommandCallback = pCommand->m_pfnCallback;
	pQueued->m_pCommandUserData = pCommand->m_pUserData;
	// A queued command runs later for the server alone: no victim and its replies only reach
	// the log.
	pQueued->m_Result.ResetVictim();
	pQueued->m_Result.SetPrintCallback(nullptr, nullptr);
	if(m_pLastQueued)
		m_pLastQueued->m_pNext = pQueued;
	else
		m_pFirstQueued = pQueued;
	m_pLastQueued = pQueued;
}

void CConsole::StoreCommands(bool Store, int ClientID)
{
	if(!Store)
	{
		const int OldLevel = m_CallerLevel;
		m_CallerLevel = ACCESS_LEVEL_CONFIG;
		// The next pointer is read after the callback returns and storing is still on if it was
		// before, so a command queued by a callback joins the tail and runs in this same pass.
		// Each callback gets the ClientID given to StoreCommands, not that of whoever entered the
		// line.
		for(CQueuedCommand *pQueued = m_pFirstQueued; pQueued; pQueued = pQueued->m_pNext)
			pQueued->m_pfnCommandCallback(&pQueued->m_Result, pQueued->m_pCommandUserData, ClientID);
		m_CallerLevel = OldLevel;
		// Queued entries hold nothing that needs a destructor beyond the memory itself.
		m_ExecutionQueueHeap.Reset();
		m_pFirstQueued = nullptr;
		m_pLastQueued = nullptr;
	}
	m_StoreCommands = Store;
}

// Callbacks can nest, since "exec" runs whole files through here again. Saving and restoring the
// level gives the outer statement its own level back afterwards.
void CConsole::RunCommand(CCommand *pCommand, CResult *pResult, int ClientID, int Level)
{
	const int OldLevel = m_CallerLevel;
	m_CallerLevel = Level;
	pCommand->m_pfnCallback(pResult, pCommand->m_pUserData, ClientID);
	m_CallerLevel = OldLevel;
}

// Runs the line's statements for one stroke, 1 for press and 0 for release. A refused statement
// does not stop the ones after it.
void CConsole::ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback, void *pUserData)
{
	if(!pStr)
		return;

	while(pStr && *pStr)
	{
		CResult Result;
		if(pfnAlternativePrintCallback)
			Result.SetPrintCallback(pfnAlternativePrintCallback, pUserData);
		else
			Result.SetPrintCallback(m_pfnPrintCallback, m_pPrintCallbackUserData);

		const char *pNextPart;
		const char *pEnd = StatementEnd(pStr, &pNextPart);
		ParseStart(&Result, pStr, (int)(pEnd - pStr));
		// Advancing before any check lets each continue below move on to the next statement
		// instead of repeating this one; null ends the loop.
		pStr = pNextPart;

		char aBuf[REPLY_LENGTH];
		CCommand *pCommand = FindCommand(Result.m_pCommand, m_FlagMask);
		if(!pCommand)
		{
			if(Stroke)
			{
				str_format(aBuf, sizeof(aBuf), "No such command: %s.", Result.m_pCommand);
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", aBuf);
			}
			continue;
		}

		// The stroke goes in before the typed arguments are parsed, so it is argument 0 and the
		// typed ones start at 1. Commands without '+' run on the press only, which keeps
		// ExecuteLine's second pass from running them twice.
		if(Result.m_pCommand[0] == '+')
			Result.AddArgument(m_apStrokeStr[Stroke ? 1 : 0]);
		else if(!Stroke)
			continue;

		if(ParseArgs(&Result, pCommand->m_pParams))
		{
			str_format(aBuf, sizeof(aBuf), "Invalid arguments... Usage: %s %s", pCommand->m_pName, pCommand->m_pParams);
			Result.Print(OUTPUT_LEVEL_STANDARD, "Console", aBuf);
			continue;
		}

		if(m_StoreCommands && (pCommand->m_Flags & CFGFLAG_STORE))
		{
			QueueCommand(pCommand, Result);
			continue;
		}

		if(Result.m_Victim == VICTIM_ME)
			Result.SetVictim(ClientID);

		if(pCommand->m_Level > Level)
		{
			if(pCommand->m_Level == ACCESS_LEVEL_NEVER)
			{
				str_format(aBuf, sizeof(aBuf), "You can't use this command: %s", pCommand->m_pName);
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", aBuf);
			}
			else
			{
				str_format(aBuf, sizeof(aBuf), "You have too low level to use command: %s. Your level: %d. Need level: %d", pCommand->m_pName, Level, pCommand->m_Level);
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", aBuf);
				dbg_msg("server", "client tried rcon command ('%s') without permisson. ClientID=%d ", pCommand->m_pName, ClientID);
			}
			continue;
		}

		if(pCommand->m_Flags & CFGFLAG_TEST)
		{
			if(!g_Config.m_SvTestCmds)
			{
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", "Testing commands are disabled ( currently sv_test_cmds 0 )");
				dbg_msg("server", "client tried testing command ('%s') with testing commands off. ClientID=%d", pCommand->m_pName, ClientID);
				continue;
			}
			if(g_Config.m_SvRegister)
			{
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", "Testing commands are not allowed on registered servers");
				dbg_msg("server", "client tried testing command ('%s') with registered server. ClientID=%d", pCommand->m_pName, ClientID);
				continue;
			}
			// The notice and the broadcast text are set once, by the first testing command to get
			// this far. This comes before the victim checks, so the flag is set even if the
			// command is then refused because its victim is offline.
			if(!m_HasCheated)
			{
				m_HasCheated = true;
				Result.Print(OUTPUT_LEVEL_STANDARD, "Cheated", "You have cheated, no records will be saved until server shutdown");
				str_copy(g_Config.m_SvBroadcast, "Cheated: No records will be saved", sizeof(g_Config.m_SvBroadcast));
			}
		}

		if(Result.m_Victim == VICTIM_NONE)
			RunCommand(pCommand, &Result, ClientID, Level);
		else if(Result.m_Victim == VICTIM_ALL)
		{
			for(int i = 0; i < NET_MAX_CLIENTS; i++)
			{
				// Clients that fail either check are skipped without a message. The caller gets no
				// exemption here, unlike a single victim below, where Victim == ClientID passes
				// even if the comparison fails.
				if(ClientOnline(i) && CompareClients(Level, i))
				{
					Result.SetVictim(i);
					RunCommand(pCommand, &Result, ClientID, Level);
				}
			}
		}
		else
		{
			const int Victim = Result.m_Victim;
			if(!ClientOnline(Victim))
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", "client is offline");
			else if(CompareClients(Level, Victim) || Victim == ClientID)
				RunCommand(pCommand, &Result, ClientID, Level);
			else
				Result.Print(OUTPUT_LEVEL_STANDARD, "Console", "you can not use commands on players with the same or higher level than you");
		}
	}
}

void CConsole::ExecuteLineStroked(int Stroke, const char *pStr, int ClientID, int Level, IResult *pResult)
{
	ExecuteLineStroked(Stroke, pStr, ClientID, Level, pResult->PrintCallback(), pResult->PrintCallbackUserData());
}

// The whole line is run twice, so "+x; echo hi" calls +x with "1", then echo, then +x with "0".
void CConsole::ExecuteLine(const char *pStr, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback, void *pUserData)
{
	ExecuteLineStroked(1, pStr, ClientID, Level, pfnAlternativePrintCallback, pUserData);
	ExecuteLineStroked(0, pStr, ClientID, Level, pfnAlternativePrintCallback, pUserData);
}

void CConsole::ExecuteLine(const char *pStr, int ClientID, int Level, IResult *pResult)
{
	ExecuteLine(pStr, ClientID, Level, pResult->PrintCallback(), pResult->PrintCallbackUserData());
}

// Splits and parses as execution does but runs nothing and checks no access level. One unknown
// name or bad argument list fails the whole line, while a ';' at the very end is accepted because
// no statement follows it.
bool CConsole::LineIsValid(const char *pStr)
{
	if(!pStr || !*pStr)
		return false;

	while(pStr && *pStr)
	{
		CResult Result;
		const char *pNextPart;
		const char *pEnd = StatementEnd(pStr, &pNextPart);
		if(ParseStart(&Result, pStr, (int)(pEnd - pStr)))
			return false;
		CCommand *pCommand = FindCommand(Result.m_pCommand, m_FlagMask);
		if(!pCommand || ParseArgs(&Result, pCommand->m_pParams))
			return false;
		pStr = pNextPart;
	}
	return true;
}

// ---------------------------------------------------------------------------------------------
// The console's own commands

void CConsole::Con_Echo(IResult *pResult, void *pUserData, int ClientID)
{
	(void)pUserData;
	(void)ClientID;
	pResult->Print(OUTPUT_LEVEL_STANDARD, "Console", pResult->GetString(0));
}

void CConsole::Con_Exec(IResult *pResult, void *pUserData, int ClientID)
{
	CConsole *pSelf = static_cast<CConsole *>(pUserData);
	const char *pFilename = pResult->GetString(0);
	// Remote administrators can reach this command: the name must stay below the storage
	// paths, and the file runs with the caller's own rights, not the configuration level.
	if(!IsSafeStoragePath(pFilename))
	{
		char aBuf[REPLY_LENGTH];
		str_format(aBuf, sizeof(aBuf), "refused to execute '%s': the file name must stay inside the storage folders", pFilename);
		pResult->Print(OUTPUT_LEVEL_STANDARD, "console", aBuf);
		return;
	}
	// RunCommand has set m_CallerLevel to the level of this very "exec" statement. Passing pResult
	// sends the file's messages to the same output as the command's own replies.
	pSelf->ExecuteFile(pFilename, ClientID, pSelf->m_CallerLevel, pResult);
}
