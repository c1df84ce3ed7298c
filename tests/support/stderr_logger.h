/* Sends log lines to standard error, where death tests look for the assertion text. */
#ifndef TESTS_SUPPORT_STDERR_LOGGER_H
#define TESTS_SUPPORT_STDERR_LOGGER_H

#include <base/system.h>

#include <cstdio>

inline void InstallStderrLogger()
{
	static bool s_Installed = false;
	if(s_Installed)
		return;
	s_Installed = true;
	dbg_logger([](const char *pLine) {
		fputs(pLine, stderr);
		fputc('\n', stderr);
	});
}

#endif
