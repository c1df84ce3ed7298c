// Script files, chains, the command list and the program's command line.
#include "console.h"

#include <base/system.h>
#include <engine/shared/linereader.h>
#include <engine/storage.h>

enum
{
	CMDLIST_LINE_LENGTH = 50, // the command list packs names into lines of at most this width
};

void CConsole::ExecuteFile(const char *pFilename, int ClientID, int Level, FPrintCallback pfnAlternativePrintCallback, void *pUserData)
{
	// A file that is already running (directly or through other files) is not run again.
	for(CExecFile *pCur = m_pFirstExec; pCur; pCur = pCur->m_pPrev)
	{
		if(str_comp(pFilename, pCur->m_pFilename) == 0)
			return;
	}

	if(!m_pStorage && Kernel())
		m_pStorage = Kernel()->RequestInterface<IStorage>();
	if(!m_pStorage)
		return;

	CExecFile ThisFile;
	ThisFile.m_pFilename = pFilename;
	ThisFile.m_pPrev = m_pFirstExec;
	m_pFirstExec = &ThisFile;

	// The file's own announcement goes exactly where the caller asked: with no callback given
	// it reaches only the log.
	CResult Result;
	Result.SetPrintCallback(pfnAlternativePrintCallback, pUserData);

	char aBuf[REPLY_LENGTH];
	IOHANDLE File = m_pStorage->OpenFile(pFilename, IOFLAG_READ, IStorage::TYPE_ALL);
	if(File)
	{
		str_format(aBuf, sizeof(aBuf), "executing '%s'", pFilename);
		Result.Print(OUTPUT_LEVEL_STANDARD, "console", aBuf);

		CLineReader Reader;
		Reader.Init(File);
		const char *pLine;
		while((pLine = Reader.Get()))
		{
			// What a cut line would run is not what the file says: none of it runs.
			if(Reader.LineCut())
			{
				str_format(aBuf, sizeof(aBuf), "line %d of '%s' is longer than %d bytes and was not run", Reader.LineNumber(), pFilename, (int)CLineReader::MAX_LINE_LENGTH);
				Result.Print(OUTPUT_LEVEL_STANDARD, "console", aBuf);
				continue;
			}
			ExecuteLine(pLine, ClientID, Level, pfnAlternativePrintCallback, pUserData);
		}
		io_close(File);
	}
	else
	{
		str_format(aBuf, sizeof(aBuf), "failed to open '%s'", pFilename);
		Result.Print(OUTPUT_LEVEL_STANDARD, "console", aBuf);
	}

	m_pFirstExec = ThisFile.m_pPrev;
}

void CConsole::ExecuteFile(const char *pFilename, int ClientID, int Level, IResult *pResult)
{
	ExecuteFile(pFilename, ClientID, Level, pResult->PrintCallback(), pResult->PrintCallbackUserData());
}

void CConsole::Con_Chain(IResult *pResult, void *pUserData, int ClientID)
{
	(void)ClientID; // chain callbacks do not get the caller
	CChain *pInfo = static_cast<CChain *>(pUserData);
	pInfo->m_pfnChainCallback(pResult, pInfo->m_pUserData, pInfo->m_pfnCallback, pInfo->m_pCallbackUserData);
}

void CConsole::Chain(const char *pName, FChainCommandCallback pfnChainFunc, void *pUser)
{
	CCommand *pCommand = FindCommand(pName, m_FlagMask);
	if(!pCommand)
	{
		char aBuf[REPLY_LENGTH];
		str_format(aBuf, sizeof(aBuf), "failed to chain '%s'", pName);
		dbg_msg("console", "%s", aBuf);
		return;
	}

	CChain *pChain = static_cast<CChain *>(mem_alloc(sizeof(CChain), sizeof(void *)));
	pChain->m_pfnChainCallback = pfnChainFunc;
	pChain->m_pUserData = pUser;
	pChain->m_pfnCallback = pCommand->m_pfnCallback;
	pChain->m_pCallbackUserData = pCommand->m_pUserData;

	pCommand->m_pfnCallback = Con_Chain;
	pCommand->m_pUserData = pChain;
}

void CConsole::List(IResult *pResult, int Level, int FlagMask)
{
	if(Level < ACCESS_LEVEL_USER)
		Level = ACCESS_LEVEL_USER;
	switch(Level)
	{
	case ACCESS_LEVEL_USER: pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "=== cmdlist ==="); break;
	case ACCESS_LEVEL_MOD: pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "=== cmdlist for mods ==="); break;
	case ACCESS_LEVEL_ADMIN: pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "=== cmdlist for admins ==="); break;
	default:
		pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "command cmdlist is not allowed for config files");
		return;
	}

	// A single name longer than a line still gets a line of its own, so the buffer is wider
	// than the packing width.
	char aLine[REPLY_LENGTH];
	aLine[0] = 0;
	bool LineStarted = false;
	for(CCommand *pCommand = m_pFirstCommand; pCommand; pCommand = pCommand->m_pNext)
	{
		if(str_comp_num(pCommand->m_pName, "sv_", 3) == 0 || str_comp_num(pCommand->m_pName, "dbg_", 4) == 0)
			continue;
		if((pCommand->m_Flags & FlagMask) != FlagMask || pCommand->m_Level != Level)
			continue;

		const int NameLength = str_length(pCommand->m_pName);
		if(!LineStarted)
		{
			str_copy(aLine, pCommand->m_pName, sizeof(aLine));
			LineStarted = true;
		}
		else if(str_length(aLine) + 2 + NameLength <= CMDLIST_LINE_LENGTH)
		{
			str_append(aLine, ", ", sizeof(aLine));
			str_append(aLine, pCommand->m_pName, sizeof(aLine));
		}
		else
		{
			pResult->Print(OUTPUT_LEVEL_STANDARD, "console", aLine);
			str_copy(aLine, pCommand->m_pName, sizeof(aLine));
		}
	}
	if(LineStarted && aLine[0])
		pResult->Print(OUTPUT_LEVEL_STANDARD, "console", aLine);

	if(Level == ACCESS_LEVEL_MOD)
		pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "see 'cmdlist 0' for more commands, which don't require mod rights");
	else if(Level == ACCESS_LEVEL_ADMIN)
		pResult->Print(OUTPUT_LEVEL_STANDARD, "console", "see 'cmdlist 0,1' for more commands, which don't require admin rights");
}

void CConsole::ParseArguments(int NumArgs, const char **ppArguments)
{
	for(int i = 0; i < NumArgs; i++)
	{
		const char *pArg = ppArguments[i];
		if(str_comp(pArg, "-f") == 0)
		{
			// The operator names this file when starting the program: any path is accepted.
			if(i + 1 < NumArgs)
			{
				ExecuteFile(ppArguments[i + 1], CLIENT_SERVER, ACCESS_LEVEL_CONFIG);
				i++;
			}
		}
		else if(str_comp(pArg, "-s") == 0 || str_comp(pArg, "--silent") == 0)
			continue;
		else
			ExecuteLine(pArg, CLIENT_SERVER, ACCESS_LEVEL_CONFIG);
	}
}
