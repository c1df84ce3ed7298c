/* The fleet program: see fleet_options.cpp for what it does and how it is called. */
#include "fleet_options.h"
#include "fleet_run.h"

#include <cstdio>

int main(int argc, const char **argv)
{
	CFleetOptions Options;
	bool Help = false;
	std::string Error;
	if(!ParseFleetOptions(argc, argv, &Options, &Help, &Error))
	{
		std::fprintf(stderr, "fleet: %s\n%s", Error.c_str(), FleetUsage().c_str());
		return CFleetRun::EXIT_NOT_RUN;
	}
	if(Help)
	{
		std::printf("%s", FleetUsage().c_str());
		return CFleetRun::EXIT_PASSED;
	}
	CFleetRun Run(Options);
	return Run.Run();
}
