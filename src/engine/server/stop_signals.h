/* SIGTERM, what service managers send, and SIGINT, Ctrl-C, stop the server as the "shutdown"
 * command does, so a running demo is finished and pending record saves are written. The
 * handler only sets a flag; the main loop reads it once per pass. */
#ifndef ENGINE_SERVER_STOP_SIGNALS_H
#define ENGINE_SERVER_STOP_SIGNALS_H

// Installs the handlers of both signals. The first signal asks the main loop to stop; a second
// one, while the server is still stopping, ends the process at once with that signal.
void InstallStopSignalHandlers();

// The first stop signal received (SIGTERM or SIGINT), 0 while none came.
int StopSignalReceived();

// The name of a stop signal for the log ("SIGTERM", "SIGINT").
const char *StopSignalName(int Signal);

#endif
