#include "stop_signals.h"

#include <atomic>
#include <csignal>

// Written by the handler, which may run on any thread of the process, and read by the main
// loop: a lock-free atomic is both safe in a handler and seen by the other threads.
static std::atomic<int> gs_StopSignal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

static void OnStopSignal(int Signal)
{
	int Expected = 0;
	if(gs_StopSignal.compare_exchange_strong(Expected, Signal))
		return;
	// A second signal: whoever sent it does not want to wait for the stop. The signal is blocked
	// while its handler runs, so it takes its default action as soon as the handler returns.
	signal(Signal, SIG_DFL);
	raise(Signal);
}

void InstallStopSignalHandlers()
{
	struct sigaction Action = {};
	Action.sa_handler = OnStopSignal;
	sigemptyset(&Action.sa_mask);
	// system calls of the other threads (record files, the database) go on undisturbed
	Action.sa_flags = SA_RESTART;
	sigaction(SIGTERM, &Action, nullptr);
	sigaction(SIGINT, &Action, nullptr);
	// nohup starts a program with SIGHUP ignored so that it outlives the terminal: that stays so.
	struct sigaction Inherited;
	if(sigaction(SIGHUP, nullptr, &Inherited) == 0 && Inherited.sa_handler != SIG_IGN)
		sigaction(SIGHUP, &Action, nullptr);
}

int StopSignalReceived()
{
	return gs_StopSignal.load();
}

const char *StopSignalName(int Signal)
{
	switch(Signal)
	{
	case SIGTERM: return "SIGTERM";
	case SIGINT: return "SIGINT";
	case SIGHUP: return "SIGHUP";
	default: return "a signal";
	}
}
