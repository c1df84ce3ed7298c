/* What console and settings tests start from: the lines an output callback receives, and a
 * server console over settings reset to their defaults with its output caught. */
#ifndef TESTS_SUPPORT_TEST_CONSOLE_H
#define TESTS_SUPPORT_TEST_CONSOLE_H

#include <engine/config.h>
#include <engine/console.h>

#include <string>
#include <vector>

// Collects the lines an output callback receives.
class CConsoleReplies
{
public:
	std::vector<std::string> m_Lines;

	static void Callback(const char *pLine, void *pUser)
	{
		static_cast<CConsoleReplies *>(pUser)->m_Lines.push_back(pLine);
	}
	void Clear() { m_Lines.clear(); }
};

// A console for server commands over a fresh configuration (g_Config at its defaults, of the
// build with or without the SQL settings), printing into m_Replies; the log capture is
// installed and emptied. The plain build is restored afterwards.
class CTestConsole
{
public:
	IConfig *m_pConfig = nullptr;
	IConsole *m_pConsole = nullptr;
	CConsoleReplies m_Replies;

	explicit CTestConsole(bool SqlBuild = false);
	~CTestConsole();
	CTestConsole(const CTestConsole &) = delete;
	CTestConsole &operator=(const CTestConsole &) = delete;

	// Runs a line and returns what it printed.
	std::vector<std::string> RunLine(const std::string &Line, int ClientID = -1, int Level = IConsole::ACCESS_LEVEL_CONFIG);
};

#endif
