/* SIGTERM, what service managers send, SIGINT, Ctrl-C, and SIGHUP, which a closed terminal or
 * ssh session sends, stop the server as the "shutdown" command does, so clients are told, a
 * running demo is finished and pending record saves are written. The handler only sets a flag;
 * the main loop reads it once per pass. */
#ifndef ENGINE_SERVER_STOP_SIGNALS_H
#define ENGINE_SERVER_STOP_SIGNALS_H

// Installs the handlers of the three signals; a SIGHUP that is ignored at the start (nohup) stays
// ignored. The first signal asks the main loop to stop; a second one, while the server is still
// stopping, ends the process at once with that signal.
void InstallStopSignalHandlers();

// The first stop signal received (SIGTERM, SIGINT or SIGHUP), 0 while none came.
int StopSignalReceived();

// The name of a stop signal for the log ("SIGTERM", "SIGINT", "SIGHUP").
const char *StopSignalName(int Signal);

#endif
