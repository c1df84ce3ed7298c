/*
 * Runs a program as a child process and watches it through its log file and its process id. Start
 * forks and stores the id; the waits poll every 10 ms, and both WaitExit and Kill reap the child
 * and reset the id to -1, which marks that nothing is running. The destructor kills whatever is
 * left.
 */
#include "server_process.h"
#include "temp_dir.h"

#include <base/system.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZR_BINARY_DIR
#define ZR_BINARY_DIR "."
#endif

std::string GameServerProgram()
{
	return std::string(ZR_BINARY_DIR) + "/gamesrv";
}

CServerProcess::~CServerProcess()
{
	Kill();
}

bool CServerProcess::Start(const std::string &Program, const std::string &Dir, const std::vector<std::string> &Args)
{
	m_LogPath = Dir + "/server.log";
	// emptied here, before the child exists, so a wait can never see a previous run's lines
	FILE *pLog = fopen(m_LogPath.c_str(), "w");
	if(pLog)
		fclose(pLog);
	pid_t Pid = fork();
	if(Pid < 0)
		return false;
	if(Pid == 0)
	{
		if(chdir(Dir.c_str()) != 0)
			_exit(127);
		int Fd = open(m_LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
		if(Fd >= 0)
		{
			dup2(Fd, 1);
			dup2(Fd, 2);
			close(Fd);
		}
		int Null = open("/dev/null", O_RDONLY);
		if(Null >= 0)
			dup2(Null, 0);
		// keep the user's home untouched: the save path is the test directory
		setenv("HOME", Dir.c_str(), 1);
		std::vector<char *> Argv;
		Argv.push_back((char *)Program.c_str());
		for(const auto &Arg : Args)
			Argv.push_back((char *)Arg.c_str());
		Argv.push_back(nullptr);
		execv(Program.c_str(), Argv.data());
		// Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
		// from the test program. The parent has already returned true by its own path, so a failed
		// exec shows up as exit code 127 and not as a failed Start.
		_exit(127);
	}
	m_Pid = Pid;
	return true;
}

std::string CServerProcess::Log() const
{
	return ReadTextFile(m_LogPath);
}

bool CServerProcess::WaitForLog(const std::string &Text, int TimeoutMs) const
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End)
	{
		if(Log().find(Text) != std::string::npos)
			return true;
		thread_sleep(10);
	}
	// A last look catches text written during the final sleep, and makes a timeout of 0 a single
	// check.
	return Log().find(Text) != std::string::npos;
}

bool CServerProcess::WaitExit(int TimeoutMs, int *pCode)
{
	if(m_Pid <= 0)
		return false;
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End)
	{
		int Status = 0;
		pid_t r = waitpid(m_Pid, &Status, WNOHANG);
		if(r == m_Pid)
		{
			// The system may reuse a reaped id, so it is forgotten before Signal or Kill could hit
			// another process.
			m_Pid = -1;
			if(pCode)
				*pCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
			return true;
		}
		thread_sleep(10);
	}
	return false;
}

bool CServerProcess::Signal(int Sig) const
{
	return m_Pid > 0 && kill(m_Pid, Sig) == 0;
}

void CServerProcess::Kill()
{
	if(m_Pid > 0)
	{
		kill(m_Pid, SIGKILL);
		int Status;
		// Blocks until the child is really gone, so its sockets are closed and no zombie remains
		// on return.
		waitpid(m_Pid, &Status, 0);
		m_Pid = -1;
	}
}
