// Console line execution: lookups walk the whole command list, so the cost of a line grows with
// the number of registered commands.
#include <engine/config.h>
#include <engine/console.h>
#include <engine/shared/config.h>

#include <benchmark/benchmark.h>

namespace
{

struct CBenchConsole
{
	IConfig *m_pConfig;
	IConsole *m_pConsole;
	CBenchConsole()
	{
		SetConfigSqlBuild(true);
		m_pConfig = CreateConfig();
		m_pConfig->Reset();
		m_pConsole = CreateConsole(CFGFLAG_SERVER);
	}
	~CBenchConsole()
	{
		delete m_pConsole;
		delete m_pConfig;
	}
};

void BM_SetIntSetting(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		Bench.m_pConsole->ExecuteLine("sv_max_clients 8", -1, 3);
}
BENCHMARK(BM_SetIntSetting);

void BM_SetStringSettingQuoted(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		Bench.m_pConsole->ExecuteLine("sv_name \"a \\\"quoted\\\" server name\"", -1, 3);
}
BENCHMARK(BM_SetStringSettingQuoted);

// "echo" is the first command registered, so it sits at the end of the list.
void BM_LookupOldestCommand(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		Bench.m_pConsole->ExecuteLine("echo x", -1, 3);
}
BENCHMARK(BM_LookupOldestCommand);

void BM_UnknownCommand(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		Bench.m_pConsole->ExecuteLine("no_such_command 1", -1, 3);
}
BENCHMARK(BM_UnknownCommand);

void BM_MultiStatementLine(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		Bench.m_pConsole->ExecuteLine("sv_port 8303; sv_max_clients 16; sv_motd \"hello; world\" # comment", -1, 3);
}
BENCHMARK(BM_MultiStatementLine);

void BM_LineIsValid(benchmark::State &State)
{
	CBenchConsole Bench;
	for(auto _ : State)
		benchmark::DoNotOptimize(Bench.m_pConsole->LineIsValid("sv_port 8303; sv_max_clients 16; echo done"));
}
BENCHMARK(BM_LineIsValid);

} // namespace
