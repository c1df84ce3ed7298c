/* The entry of both programs. gamesrv_sql is this file built with CONF_SQL, which switches on
 * the SQL store's settings before anything else exists. */
#include <base/system.h>
#include <engine/shared/config.h>

#include "server.h"
#include "server_objects.h"
#include "stop_signals.h"

#if defined(CONF_SQL)
#include <game/server/score/sql_score.h>
#endif

int main(int argc, const char **argv)
{
	// First of all, so a signal during the start-up also stops the server cleanly once it runs.
	InstallStopSignalHandlers();

#if defined(CONF_SQL)
	SetConfigSqlBuild(true);
	// The game context makes the SQL store and registers "times" through these hooks.
	InstallSqlScoreHooks();
#endif

	CServerObjects Objects;
	if(!Objects.Create(argc, argv))
		return -1;
	Objects.Init();
	Objects.Configure("autoexec.cfg", argc - 1, argv + 1);

	dbg_msg("server", "starting...");
	const int Result = Objects.Server()->Run();

	// A map or socket that failed before the loop is a failed start: supervisors must see it.
	return Result == 0 ? 0 : 1;
}
