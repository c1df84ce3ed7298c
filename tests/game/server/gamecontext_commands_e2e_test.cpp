/* End-to-end: the tuning command of the real server program refuses values that would make the
 * movement unbounded, and values that are no number the tuning can hold (nan, infinities, huge
 * values), from every console that runs it: the command line, a per-map configuration file and
 * the remote console. The stored tuning stays as it was. */
#include <game/protocol.h>

#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

namespace
{
class TuneCommandE2E : public CServerProgramTest
{
};
} // namespace

TEST_F(TuneCommandE2E, ValuesThatMakeMovementUnboundedAreRefused)
{
	// the per-map configuration runs when the map starts
	m_Dir.MakeDir("data");
	m_Dir.MakeDir("data/maps");
	ASSERT_TRUE(m_Dir.WriteFile(std::string("data/maps/") + MapName() + ".cfg", std::string("tune velramp_curvature 0\ntune gravity inf\n")));
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "tune hook_length -5", "tune gravity nan"})) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("[tuning]: hook_length must be a number from 0.01 to 20000000; it stays as it was", 1000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("[tuning]: velramp_curvature must be a number from 1 to 20000000; it stays as it was", 1000)) << m_Server.Log();
	const std::string GravityRefused = "gravity must be a number from -20000000 to 20000000; it stays as it was";
	EXPECT_TRUE(m_Server.WaitForLog("[tuning]: " + GravityRefused, 1000)) << m_Server.Log();

	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0)) << m_Server.Log();
	EXPECT_TRUE(RconReply(*pAdmin, "tune velramp_range 0", "velramp_range must be a number from 0.01 to 20000000; it stays as it was")) << m_Server.Log();
	EXPECT_TRUE(RconReply(*pAdmin, "tune VELRAMP_CURVATURE -1", "VELRAMP_CURVATURE must be a number from 1 to 20000000; it stays as it was")) << m_Server.Log();
	for(const char *pValue : {"nan", "-nan", "inf", "-infinity", "1e38", "-1e38", "1e39"})
	{
		SCOPED_TRACE(pValue);
		EXPECT_TRUE(RconReply(*pAdmin, (std::string("tune gravity ") + pValue).c_str(), GravityRefused)) << m_Server.Log();
	}
	EXPECT_TRUE(RconReply(*pAdmin, "tune hook_length inf", "hook_length must be a number from 0.01 to 20000000; it stays as it was")) << m_Server.Log();
	// an allowed value still goes through, and the refused ones left their defaults
	EXPECT_TRUE(RconReply(*pAdmin, "tune velramp_curvature 1", "velramp_curvature changed to 1.00")) << m_Server.Log();
	pAdmin->SendRcon("tune_dump");
	EXPECT_TRUE(pAdmin->WaitForRconLine("velramp_curvature 1.00")) << m_Server.Log();
	EXPECT_TRUE(pAdmin->WaitForRconLine("velramp_range 2000.00")) << m_Server.Log();
	EXPECT_TRUE(pAdmin->WaitForRconLine("hook_length 380.00")) << m_Server.Log();
	EXPECT_TRUE(pAdmin->WaitForRconLine("gravity 0.50")) << m_Server.Log();
}
