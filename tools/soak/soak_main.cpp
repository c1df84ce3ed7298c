/* The soak program: see soak_options.cpp for what it does and how it is called. */
#include "soak_options.h"
#include "soak_run.h"

#include <cstdio>

int main(int argc, const char **argv)
{
	CSoakOptions Options;
	bool Help = false;
	std::string Error;
	if(!ParseSoakOptions(argc, argv, &Options, &Help, &Error))
	{
		std::fprintf(stderr, "soak: %s\n%s", Error.c_str(), SOAK_USAGE);
		return CSoakRun::EXIT_NOT_RUN;
	}
	if(Help)
	{
		std::printf("%s", SOAK_USAGE);
		return CSoakRun::EXIT_PASSED;
	}
	CSoakRun Run(Options);
	return Run.Run();
}
