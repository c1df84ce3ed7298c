/* Runs the real server program in a folder of its own, for end-to-end tests. */
#ifndef TESTS_SUPPORT_SERVER_PROCESS_H
#define TESTS_SUPPORT_SERVER_PROCESS_H

#include <string>
#include <vector>

#include <sys/types.h>

class CServerProcess
{
public:
	~CServerProcess();

	// Starts Program (a path) in Dir with the arguments; stdout and stderr go to Dir/server.log.
	bool Start(const std::string &Program, const std::string &Dir, const std::vector<std::string> &Args);
	// Waits until the log holds the text; false after TimeoutMs.
	bool WaitForLog(const std::string &Text, int TimeoutMs) const;
	std::string Log() const;
	// Waits for the process to end by itself; false after TimeoutMs. The exit code goes to pCode.
	bool WaitExit(int TimeoutMs, int *pCode);
	void Kill();
	// Sends the signal to the program; false when it is not running.
	bool Signal(int Sig) const;
	bool Running() const { return m_Pid > 0; }
	pid_t Pid() const { return m_Pid; }

private:
	pid_t m_Pid = -1;
	std::string m_LogPath;
};

// The server program built next to the tests.
std::string GameServerProgram();

#endif
