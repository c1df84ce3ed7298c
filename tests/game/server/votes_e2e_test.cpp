/* End-to-end: votes in the real server program. One client calls a vote on an option, a second
 * one, from another address, votes yes, and the option's command runs. */
#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <support/game_client_view.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

namespace
{
class VotesE2E : public CServerProgramTest
{
};
} // namespace

TEST_F(VotesE2E, OptionVoteOfTwoClientsRunsItsCommand)
{
	ASSERT_TRUE(StartServer({"add_vote \"Greet everyone\" \"say hello from the vote\""})) << m_Server.Log();
	auto pAlice = Join("alice", "127.0.0.1");
	auto pBob = Join("bob", "127.0.0.2");
	ASSERT_TRUE(pAlice && pBob);

	CNetMsg_Cl_CallVote Call;
	Call.m_pType = "option";
	Call.m_pValue = "greet everyone";
	Call.m_pReason = "friendly";
	pAlice->SendGameMsg(Call);
	EXPECT_TRUE(WaitForChat(*pBob, "'alice' called vote to change server option 'Greet everyone' (friendly)", nullptr, WAIT_TIMEOUT_MS, {pAlice.get()}))
		<< m_Server.Log();

	// one yes of two is not more than half; the second passes it
	CNetMsg_Cl_Vote Vote;
	Vote.m_Vote = 1;
	pBob->SendGameMsg(Vote);
	EXPECT_TRUE(WaitForChat(*pAlice, "hello from the vote", nullptr, WAIT_TIMEOUT_MS, {pBob.get()})) << m_Server.Log();
	EXPECT_TRUE(WaitForChat(*pAlice, "Vote passed", nullptr, WAIT_TIMEOUT_MS, {pBob.get()})) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("*** hello from the vote", 3000)) << m_Server.Log();
}
