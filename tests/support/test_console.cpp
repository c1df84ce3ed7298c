/*
 * Picks the build flavour before the configuration is created and reset, then registers the reply
 * callback, so that RunLine can hand back a copy of what one line printed.
 */
#include "test_console.h"

#include "base_log_capture.h"

#include <engine/shared/config.h>

CTestConsole::CTestConsole(bool SqlBuild)
{
	SetConfigSqlBuild(SqlBuild);
	m_pConfig = CreateConfig();
	m_pConfig->Reset();
	m_pConsole = CreateConsole(CFGFLAG_SERVER);
	m_pConsole->RegisterPrintCallback(CConsoleReplies::Callback, &m_Replies);
	CLogCapture::Install();
	CLogCapture::Clear();
}

CTestConsole::~CTestConsole()
{
	delete m_pConsole;
	delete m_pConfig;
	SetConfigSqlBuild(false);
}

std::vector<std::string> CTestConsole::RunLine(const std::string &Line, int ClientID, int Level)
{
	// Without this, replies to earlier lines would be returned again.
	m_Replies.Clear();
	m_pConsole->ExecuteLine(Line.c_str(), ClientID, Level);
	return m_Replies.m_Lines;
}
