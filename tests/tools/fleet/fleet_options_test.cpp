/* The fleet's command line, and the database's command line for its start after a stop. */
#include <fleet_database.h>
#include <fleet_options.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Puts a program name in front, because the parser takes its arguments in the form of main's argv.
// vArgs is a copy, so the insertion leaves the caller's list alone. The help flag is dropped.
bool Parse(std::vector<const char *> vArgs, CFleetOptions *pOptions, std::string *pError)
{
	vArgs.insert(vArgs.begin(), "fleet");
	bool Help = false;
	return ParseFleetOptions((int)vArgs.size(), vArgs.data(), pOptions, &Help, pError);
}
} // namespace

TEST(FleetOptions, ParsesTheCommandLine)
{
	CFleetOptions Options;
	std::string Error;
	ASSERT_TRUE(Parse({"--instances", "32", "--seconds", "600", "--clients", "16", "--db-stop", "--db-down", "20", "--keep-table", "--dir", "/tmp/f"},
		&Options, &Error))
		<< Error;
	EXPECT_EQ(Options.m_Instances, 32);
	EXPECT_EQ(Options.m_Seconds, 600);
	EXPECT_EQ(Options.m_ClientsPerInstance, 16);
	EXPECT_TRUE(Options.m_DbStop);
	// The down time also shifts the default stop: 290 seconds before it, 20 down and 290 after
	// make up the 600.
	EXPECT_EQ(Options.m_DbDownSeconds, 20);
	// in the middle of the race
	EXPECT_EQ(Options.DbStopAt(), 290);
	EXPECT_TRUE(Options.m_KeepTable);
	EXPECT_EQ(Options.m_Dir, "/tmp/f");

	CFleetOptions At;
	ASSERT_TRUE(Parse({"--seconds", "30", "--db-stop-at", "5"}, &At, &Error)) << Error;
	// Giving only the time of the stop switches the stop on as well.
	EXPECT_TRUE(At.m_DbStop);
	EXPECT_EQ(At.DbStopAt(), 5);

	const CFleetOptions Defaults;
	EXPECT_FALSE(Defaults.m_DbStop);

	struct
	{
		std::vector<const char *> m_vArgs;
		// A piece of the expected message, searched for within the whole error text.
		const char *m_pError;
	} aWrong[] = {
		{{"--instances", "0"}, "bad value"},
		{{"--clients", "17"}, "bad value"},
		{{"--seconds", "ten"}, "bad value"},
		{{"--seconds"}, "needs a value"},
		{{"--speed", "2"}, "unknown option"},
		{{"extra"}, "unknown argument"},
		// the database must be back before the race ends
		{{"--seconds", "30", "--db-stop-at", "20", "--db-down", "10"}, "must end before"},
		{{"--seconds", "10", "--db-stop", "--db-down", "10"}, "must end before"},
	};
	// The limits are tried at their edges: 17 clients fail where 16 passed above, and a stop at 20
	// with 10 seconds down fails because it ends at 30, just when the race does.
	for(const auto &Case : aWrong)
	{
		SCOPED_TRACE(Case.m_vArgs.front());
		CFleetOptions Wrong;
		EXPECT_FALSE(Parse(Case.m_vArgs, &Wrong, &Error));
		EXPECT_NE(Error.find(Case.m_pError), std::string::npos) << Error;
	}
}

TEST(FleetDatabase, StartsAgainWithoutTheOneTimeSetUpFile)
{
	// The option comes in both spellings, with "=" and with its value as the next argument. In the
	// second form the value has to go too, or "/y/init.sql" would be left as a stray argument. The
	// other arguments keep their order.
	const std::vector<std::string> vArgs = {"mariadbd", "--no-defaults", "--port=30465", "--init-file=/x/init.sql", "--datadir=/d", "--init-file", "/y/init.sql", "--skip-log-bin"};
	const std::vector<std::string> vExpected = {"mariadbd", "--no-defaults", "--port=30465", "--datadir=/d", "--skip-log-bin"};
	EXPECT_EQ(CFleetDatabase::RestartArguments(vArgs), vExpected);
}
