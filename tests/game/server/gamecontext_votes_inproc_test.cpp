/* Votes under the real server: calling, casting, counting by address, passing, failing, the
 * time-out, aborts, administrators' forcing, the kick and spectate rules and the vote options
 * with their messages to clients. */
#include <engine/shared/config.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <support/game_command_fixture.h>

#include <algorithm>

namespace
{
class Votes : public CGameCommandFixture
{
protected:
	// pValue is an option's description or typed command for "option", and a client id written as
	// text for "kick" and "spectate". With the default empty reason the server announces "No
	// reason given".
	void CallVote(CTestClient *pClient, const char *pType, const char *pValue, const char *pReason = "")
	{
		CNetMsg_Cl_CallVote Msg;
		Msg.m_pType = pType;
		Msg.m_pValue = pValue;
		Msg.m_pReason = pReason;
		Send(pClient, Msg);
	}
	// Choice is 1 for yes and -1 for no; 0 is not taken as a vote.
	void Vote(CTestClient *pClient, int Choice)
	{
		CNetMsg_Cl_Vote Msg;
		Msg.m_Vote = Choice;
		Send(pClient, Msg);
	}

	// Clients from 127.0.0.1, 127.0.0.2, ... in join order (client ids 0, 1, ...).
	std::vector<CTestClient *> JoinVoters(int Num)
	{
		std::vector<CTestClient *> vpVoters;
		for(int i = 0; i < Num; i++)
		{
			std::string Name = "voter" + std::to_string(i);
			std::string Ip = "127.0.0." + std::to_string(i + 1);
			CTestClient *pClient = Join(Name.c_str(), Ip.c_str());
			// One failed join gives an empty list rather than a shorter one, so callers need to
			// check just the size: of 4 voters with the third failing, the result has 0 entries,
			// not 2.
			if(!pClient)
				return {};
			vpVoters.push_back(pClient);
		}
		return vpVoters;
	}

	// Starts the game and joins Num voters as JoinVoters does.
	bool StartWithVoters(const std::vector<std::string> &vCommands, int Num, std::vector<CTestClient *> *pvVoters)
	{
		// The commands are handed over before any voter joins. If the start fails, *pvVoters is
		// left as it was.
		if(!StartGame(vCommands))
			return false;
		*pvVoters = JoinVoters(Num);
		return (int)pvVoters->size() == Num;
	}

	// The running vote's state, read on the server thread.
	struct CVoteState
	{
		bool m_Running;
		int m_Enforce;
		std::string m_Command;
		std::string m_Description;
	};
	// Returns a copy: the strings are taken inside the lambda, so the result stays valid when the
	// vote ends or another begins. The lambda writes to a local by reference, so Run has to finish
	// it before returning.
	CVoteState VoteState()
	{
		CVoteState State{};
		m_Game.Run([&](CGameContext *pContext) {
			// A close time of 0 means that no vote is running; the WaitGame conditions in the
			// tests use the same rule.
			State.m_Running = pContext->m_VoteCloseTime != 0;
			State.m_Enforce = pContext->m_VoteEnforce;
			State.m_Command = pContext->m_aVoteCommand;
			State.m_Description = pContext->m_aVoteDescription;
		});
		return State;
	}

	// Follows m_pNext from the first option, so the result is in list order and also shows whether
	// the forward links are intact.
	std::vector<std::string> OptionDescriptions()
	{
		std::vector<std::string> vDescs;
		m_Game.Run([&](CGameContext *pContext) {
			for(auto *pOption = pContext->m_pVoteOptionFirst; pOption; pOption = pOption->m_pNext)
				vDescs.push_back(pOption->m_aDescription);
		});
		return vDescs;
	}

	// A console command of the test that counts its runs, at the given level.
	void RegisterProbe(const char *pName, int Level, int *pRuns)
	{
		// The callback captures nothing so that it can be a plain function pointer; the counter
		// travels as user data instead. pRuns must stay valid while the command can run. Call this
		// after StartGame, since it needs a context, and before an add_vote that names the
		// command, because add_vote skips commands the console does not know.
		m_Game.Run([&](CGameContext *pContext) {
			pContext->Console()->Register(
				pName, "", CFGFLAG_SERVER, [](IConsole::IResult *, void *pUser, int) { ++*(int *)pUser; }, pRuns, "", Level);
		});
	}

	// Vote calls of one type that are refused, each with its reply, after the settings
	// pDefaults and the case's own setting; none of them starts a vote.
	struct CRefusal
	{
		// One setting line executed on top of the defaults, or an empty string when the case needs
		// none.
		const char *m_pSetting;
		const char *m_pValue;
		const char *m_pReply;
	};
	void ExpectRefusals(CTestClient *pCaller, const char *pType, const char *pDefaults, const std::vector<CRefusal> &vCases)
	{
		for(const CRefusal &Case : vCases)
		{
			SCOPED_TRACE(Case.m_pValue);
			ASSERT_TRUE(m_Game.Execute(pDefaults));
			if(Case.m_pSetting[0])
			{
				ASSERT_TRUE(m_Game.Execute(Case.m_pSetting));
			}
			CallVote(pCaller, pType, Case.m_pValue);
			EXPECT_TRUE(TakeChatUntil(pCaller, Case.m_pReply));
			EXPECT_FALSE(VoteState().m_Running);
			// some refusals count as a kick vote: step past the quiet time
			AdvanceClock(6);
		}
	}

	// Reads the counter on the thread where the probe's callback increments it, so the two
	// accesses cannot race.
	int ProbeRuns(const int *pRuns)
	{
		int Runs = 0;
		m_Game.Run([&](CGameContext *) { Runs = *pRuns; });
		return Runs;
	}
};
} // namespace

TEST_F(Votes, OptionVotePassesOnceMoreThanHalfSayYes)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hello from the vote\""}, 4, &vpVoters));

	CallVote(vpVoters[0], "OPTION", "say HI", "because");
	for(CTestClient *pClient : vpVoters)
		EXPECT_TRUE(TakeChatUntil(pClient, "'voter0' called vote to change server option 'Say hi' (because)"));
	auto pSet = vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTESET, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pSet);
	CVoteSetMsg Set;
	ASSERT_TRUE(DecodeVoteSet(*pSet, &Set));
	EXPECT_EQ(Set.m_Description, "Say hi");
	EXPECT_EQ(Set.m_Reason, "because");
	EXPECT_EQ(Set.m_Timeout, 25); // the clock stands still

	// the caller's yes is counted from the start: 1 of 4
	auto pStatus = vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pStatus);
	CVoteStatusMsg Status;
	ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
	EXPECT_EQ(Status.m_Yes, 1);
	EXPECT_EQ(Status.m_No, 0);
	EXPECT_EQ(Status.m_Pass, 3);
	EXPECT_EQ(Status.m_Total, 4);

	// 2 of 4 is not more than half
	Vote(vpVoters[1], 1);
	pStatus = vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pStatus);
	ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
	EXPECT_EQ(Status.m_Yes, 2);
	EXPECT_TRUE(VoteState().m_Running);

	Vote(vpVoters[2], 1);
	std::vector<std::string> vSeen;
	EXPECT_TRUE(TakeChatUntil(vpVoters[3], "Vote passed", &vSeen));
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), "hello from the vote"), vSeen.end());
	EXPECT_FALSE(VoteState().m_Running);
	// the vote is cleared on every client
	pSet = vpVoters[3]->WaitFor(false, NETMSGTYPE_SV_VOTESET, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pSet);
	pSet = vpVoters[3]->WaitFor(false, NETMSGTYPE_SV_VOTESET, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pSet);
	ASSERT_TRUE(DecodeVoteSet(*pSet, &Set));
	EXPECT_EQ(Set.m_Timeout, 0);
	EXPECT_EQ(Set.m_Description, "");
}

TEST_F(Votes, HalfSayingNoFailsAtOnce)
{
	int Runs = 0;
	ASSERT_TRUE(StartGame({"sv_vote_yes_percentage 50"}));
	// The probe has to exist before add_vote names it, and the game has to run before the probe
	// can be registered. That is why this test does not use StartWithVoters, which takes its
	// commands at the start.
	RegisterProbe("probe", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
	ASSERT_TRUE(m_Game.Execute("add_vote probe probe"));
	std::vector<CTestClient *> vpVoters = JoinVoters(4);
	ASSERT_EQ(vpVoters.size(), 4u);

	CallVote(vpVoters[0], "option", "probe");
	Vote(vpVoters[1], 1);
	Vote(vpVoters[2], -1);
	// 2 yes, 1 no of 4 is still open
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VotePos == 3 && !pContext->m_VoteUpdate; }));
	// The wait above ended with three votes cast (the caller's own, one yes, one no) and no
	// recount pending. The vote was therefore counted with these votes and left open, rather than
	// not looked at yet.
	EXPECT_TRUE(VoteState().m_Running);

	// 2 no of 4: No >= 4 - 4 / 2 fails it
	Vote(vpVoters[3], -1);
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Vote failed"));
	EXPECT_FALSE(VoteState().m_Running);
	// The counter shows that a failed vote does not run its command.
	EXPECT_EQ(ProbeRuns(&Runs), 0);
}

// Two yes, one no and one silent voter of four: open until the time-out, then decided by
// sv_vote_majority.
TEST_F(Votes, TimeOutDecidesAnOpenVote)
{
	struct
	{
		int m_Majority;
		const char *m_pOutcome;
		int m_Runs;
	} aCases[] = {
		{0, "Vote passed", 1}, // 2 > 3 / 2 of those who voted
		{1, "Vote failed", 0}, // undecided at the time-out
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Majority);
		int Runs = 0;
		ASSERT_TRUE(StartGame({"sv_vote_majority " + std::to_string(Case.m_Majority)}));
		RegisterProbe("probe", IConsole::ACCESS_LEVEL_CONFIG, &Runs);
		ASSERT_TRUE(m_Game.Execute("add_vote probe probe"));
		std::vector<CTestClient *> vpVoters = JoinVoters(4);
		ASSERT_EQ(vpVoters.size(), 4u);

		CallVote(vpVoters[0], "option", "probe");
		Vote(vpVoters[1], 1);
		Vote(vpVoters[2], -1);
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VotePos == 3 && !pContext->m_VoteUpdate; }));

		// on the clock 24 seconds later it still runs, and a client that joins now is
		// told the time left
		AdvanceClock(24);
		CTestClient *pLate = Join("late", "127.0.0.9");
		ASSERT_TRUE(pLate);
		auto pSet = pLate->WaitFor(false, NETMSGTYPE_SV_VOTESET, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pSet);
		CVoteSetMsg Set;
		ASSERT_TRUE(DecodeVoteSet(*pSet, &Set));
		EXPECT_EQ(Set.m_Timeout, 1);
		EXPECT_EQ(Set.m_Description, "probe");
		EXPECT_TRUE(VoteState().m_Running);

		AdvanceClock(2);
		EXPECT_TRUE(TakeChatUntil(vpVoters[3], Case.m_pOutcome));
		EXPECT_FALSE(VoteState().m_Running);
		EXPECT_EQ(ProbeRuns(&Runs), Case.m_Runs);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

// Clients behind one address count once, with the earliest vote cast among them.
TEST_F(Votes, OneAddressCountsOnceWithItsEarliestVote)
{
	struct
	{
		int m_First;
		int m_Second;
		int m_Yes;
		int m_No;
	} aCases[] = {
		{-1, 1, 1, 1},
		{1, -1, 2, 0},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_First);
		ASSERT_TRUE(StartGame({"add_vote \"Say hi\" \"say hi\""}));
		// The caller has an address to itself. Its yes is counted from the start, so on the shared
		// address it would be the earliest vote and decide both cases.
		CTestClient *pCaller = Join("caller", "127.0.0.1");
		CTestClient *pFirst = Join("first", "127.0.0.2");
		CTestClient *pSecond = Join("second", "127.0.0.2");
		// The two silent clients keep the vote open. Without them there would be two addresses,
		// and the second case's 2 yes would be more than half and pass at once.
		ASSERT_TRUE(pCaller && pFirst && pSecond && Join("silent1", "127.0.0.3") && Join("silent2", "127.0.0.4"));

		CallVote(pCaller, "option", "Say hi");
		auto pStatus = pCaller->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pStatus);
		CVoteStatusMsg Status;
		ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
		EXPECT_EQ(Status.m_Yes, 1);
		EXPECT_EQ(Status.m_Total, 4); // five clients, four addresses

		Vote(pFirst, Case.m_First);
		// Waiting for this status fixes the order: the two votes come over separate connections,
		// and the test needs the first one to be the earlier on the server.
		pStatus = pCaller->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pStatus);
		// the later, opposite vote of the same address changes nothing
		Vote(pSecond, Case.m_Second);
		// The second vote still leads to a new status message, even though it leaves the counts as
		// they were.
		pStatus = pCaller->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pStatus);
		ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
		EXPECT_EQ(Status.m_Yes, Case.m_Yes);
		EXPECT_EQ(Status.m_No, Case.m_No);
		EXPECT_EQ(Status.m_Total, 4);
		// With four addresses, 2 yes are not more than half and 1 no is less than half, so both
		// cases stay open.
		EXPECT_TRUE(VoteState().m_Running);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

// A connection that has not entered the game has its address from the handshake on: it counts
// once with the players of that address, and alone from an address of its own.
TEST_F(Votes, ConnectionsNotInTheGameCountWithTheirAddress)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi\""}, 2, &vpVoters));
	ASSERT_TRUE(Join("twin", "127.0.0.1", CTestClient::JOIN_READY_TO_ENTER));
	ASSERT_TRUE(Join("ready", "127.0.0.5", CTestClient::JOIN_READY_TO_ENTER));
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[2] && pContext->m_apPlayers[3]; }));

	CallVote(vpVoters[0], "option", "Say hi");
	auto pStatus = vpVoters[0]->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pStatus);
	CVoteStatusMsg Status;
	ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
	EXPECT_EQ(Status.m_Total, 3);
	EXPECT_EQ(Status.m_Yes, 1);
}

// The second connection of a player's address, stopped before it enters the game, neither
// calls votes nor casts them: it cannot give its address a second vote.
TEST_F(Votes, AConnectionNotInTheGameNeitherCallsNorCastsVotes)
{
	int Runs = 0;
	ASSERT_TRUE(StartGame());
	RegisterProbe("probe", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
	ASSERT_TRUE(m_Game.Execute("add_vote probe probe"));
	std::vector<CTestClient *> vpVoters = JoinVoters(2);
	ASSERT_EQ(vpVoters.size(), 2u);
	CTestClient *pTwin = Join("twin", "127.0.0.1", CTestClient::JOIN_READY_TO_ENTER);
	ASSERT_TRUE(pTwin);

	CallVote(pTwin, "option", "probe");
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(VoteState().m_Running);
	EXPECT_FALSE(HasChat(*vpVoters[1], "called vote"));

	// voter0 and its twin are one address: voter1's no fails the vote, the twin's yes is not
	// taken
	CallVote(vpVoters[0], "option", "probe");
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
	Vote(pTwin, 1);
	ASSERT_TRUE(Sync());
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[2]->m_Vote, 0); }));
	Vote(vpVoters[1], -1);
	std::vector<std::string> vSeen;
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Vote failed", &vSeen));
	EXPECT_EQ(std::count(vSeen.begin(), vSeen.end(), "Vote passed"), 0);
	EXPECT_EQ(ProbeRuns(&Runs), 0);
}

TEST_F(Votes, AVoteIsCastOnceAndOnlyWhileAVoteRuns)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi\""}, 4, &vpVoters));

	// no vote: ignored
	Vote(vpVoters[1], 1);
	ASSERT_TRUE(WaitGame([](CGameContext *) { return true; }));
	// Looks at the player itself: a vote sent while none was running must not be remembered and
	// then count in the next one.
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[1]->m_Vote, 0); }));

	CallVote(vpVoters[0], "option", "Say hi");
	// The vote must be running before the other clients cast theirs, since a vote that arrives
	// earlier is ignored.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
	// 0 is no vote; the first real vote stays
	Vote(vpVoters[1], 0);
	Vote(vpVoters[1], -1);
	// This yes must not replace the no before it. If it did, the count would be 2 yes and 1 no of
	// 4, which stays open, and the failure awaited below would not come. With the no kept there
	// are 2 no of 4.
	Vote(vpVoters[1], 1);
	Vote(vpVoters[2], -1);
	std::vector<std::string> vSeen;
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Vote failed", &vSeen));
	// "hi" is what the option would say had it been run.
	EXPECT_EQ(std::count(vSeen.begin(), vSeen.end(), "hi"), 0);
}

TEST_F(Votes, OneVoteAtATimeAndAMinuteBetweenAPlayersVotes)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi\"", "add_vote other \"say other\""}, 2, &vpVoters));

	CallVote(vpVoters[0], "option", "Say hi");
	// Without this wait the second call might reach the server first and become the running vote.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
	CallVote(vpVoters[1], "option", "other");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Wait for current vote to end before calling a new one."));
	EXPECT_EQ(VoteState().m_Description, "Say hi");

	// With two voters a single no is half, which is enough to fail the vote without waiting for
	// the time-out.
	Vote(vpVoters[1], -1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[0], "Vote failed"));
	// the caller of a vote that failed waits a minute of ticks
	CallVote(vpVoters[0], "option", "other");
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(vpVoters[0], "You must wait ", &Line));
	// Cuts off the 14 characters of the prefix; stoi then reads the digits and stops at the space
	// after them.
	int Seconds = std::stoi(Line.m_Text.substr(std::string("You must wait ").size()));
	// A range and not an exact number: this wait is counted in game ticks, which go on while the
	// test runs, unlike the vote clock.
	EXPECT_GE(Seconds, 55);
	EXPECT_LE(Seconds, 61);
	EXPECT_NE(Line.m_Text.find(" seconds before making another vote"), std::string::npos);
	EXPECT_FALSE(VoteState().m_Running);

	// the other one may
	CallVote(vpVoters[1], "option", "other");
	// The refused call of voter1 did not start a wait for it. Had it done so, this call would be
	// answered with "You must wait" as well.
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter1' called vote to change server option 'other' (No reason given)"));
}

TEST_F(Votes, CallerOfAPassedVoteMayCallTheNextAtOnce)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi\"", "add_vote other \"say other\""}, 2, &vpVoters));

	CallVote(vpVoters[0], "option", "Say hi");
	Vote(vpVoters[1], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[0], "Vote passed"));
	// Same player and no clock change in between. After a failed vote this call would be refused
	// for a minute.
	CallVote(vpVoters[0], "option", "other");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "'voter0' called vote to change server option 'other' (No reason given)"));
}

TEST_F(Votes, SpectatorsCallVotesOnlyWhenAllowed)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi\"", "sv_spectator_votes 0"}, 2, &vpVoters));
	// Moves client id 1 to team -1, the spectators. This happens through the console, so no vote
	// or request of the client is involved.
	ASSERT_TRUE(m_Game.Execute("set_team 1 -1"));

	CallVote(vpVoters[1], "option", "Say hi");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Spectators aren't allowed to start a vote."));
	EXPECT_FALSE(VoteState().m_Running);

	ASSERT_TRUE(m_Game.Execute("sv_spectator_votes 1"));
	// Sent right after a refusal, so it also shows that being refused as a spectator does not put
	// the player under the wait between votes.
	CallVote(vpVoters[1], "option", "Say hi");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter1' called vote to change server option 'Say hi' (No reason given)"));
}

TEST_F(Votes, VoteAttemptsAreRateLimitedWithSpamProtection)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_spamprotection 1", "sv_spectator_votes 0"}, 1, &vpVoters));
	// Being a spectator gives the first attempt a refusal that can be recognised. Its absence
	// after the second attempt is then the evidence for the rate limit.
	ASSERT_TRUE(m_Game.Execute("set_team 0 -1"));

	// a refused attempt still counts: the next within 3 seconds gets no answer at all
	CallVote(vpVoters[0], "option", "x");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Spectators aren't allowed to start a vote."));
	CallVote(vpVoters[0], "option", "x");
	// The info command follows the vote on the same connection. Once its answer is in, an answer
	// to the vote would have arrived too, so the silence is shown without waiting for a time-out.
	std::vector<std::string> vLines = ChatCommand(vpVoters[0], "info");
	EXPECT_EQ(std::count(vLines.begin(), vLines.end(), "Spectators aren't allowed to start a vote."), 0);
}

TEST_F(Votes, OptionsAndTypedTextAndUnknownTypes)
{
	int Runs = 0;
	ASSERT_TRUE(StartGame());
	RegisterProbe("probe", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
	std::vector<CTestClient *> vpVoters = JoinVoters(2);
	ASSERT_EQ(vpVoters.size(), 2u);

	// not an option, and the caller has no level for typed text
	CallVote(vpVoters[0], "option", "probe");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "'probe' isn't an option on this server"));
	// an option whose command no longer parses
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->Console()->Register(
			"doomed", "i", CFGFLAG_SERVER, [](IConsole::IResult *, void *, int) {}, nullptr, "", 0);
	}));
	ASSERT_TRUE(m_Game.Execute("add_vote Doomed \"doomed 1\""));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		for(auto *pOption = pContext->m_pVoteOptionFirst; pOption; pOption = pOption->m_pNext)
			if(str_comp(pOption->m_aDescription, "Doomed") == 0)
				str_copy(pOption->m_aCommand, "nosuchcommand", 7);
	}));
	CallVote(vpVoters[0], "option", "doomed");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Invalid option"));
	// other types do nothing
	CallVote(vpVoters[0], "restart", "now");
	std::vector<std::string> vLines = ChatCommand(vpVoters[0], "info");
	EXPECT_EQ(vLines.size(), 5u);
	EXPECT_FALSE(VoteState().m_Running);
	EXPECT_EQ(ProbeRuns(&Runs), 0);
}

TEST_F(Votes, AdministratorsForceTheRunningVote)
{
	struct
	{
		// The console line as the administrator types it. The upper-case row shows that yes is
		// recognised in either case.
		const char *m_pLine;
		const char *m_pOutcome;
		int m_Runs;
	} aCases[] = {
		{"vote yes", "Vote passed enforced by server administrator", 1},
		{"vote YES", "Vote passed enforced by server administrator", 1},
		{"vote no", "Vote failed enforced by server administrator", 0},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		int Runs = 0;
		ASSERT_TRUE(StartGame());
		RegisterProbe("probe", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
		ASSERT_TRUE(m_Game.Execute("add_vote probe probe"));
		std::vector<CTestClient *> vpVoters = JoinVoters(4);
		ASSERT_EQ(vpVoters.size(), 4u);
		// The administrator does not vote, so the count stays at the caller's 1 of 4 and cannot
		// decide the vote by itself. The outcome has to come from the forcing.
		ASSERT_TRUE(Login(vpVoters[3], 2));

		CallVote(vpVoters[0], "option", "probe");
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
		// anything but yes or no only prints
		std::vector<std::string> vReplies = RconCommand(vpVoters[3], "vote maybe");
		EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "forcing vote maybe"), vReplies.end());
		// The unknown word leaves the vote undecided, so the case's own line afterwards still acts
		// on the same vote.
		EXPECT_EQ(VoteState().m_Enforce, CGameContext::VOTE_ENFORCE_UNKNOWN);

		vReplies = RconCommand(vpVoters[3], Case.m_pLine);
		// Skipping 5 characters drops "vote ": for "vote YES" the expected reply is "forcing vote
		// YES", with the word as it was typed.
		EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), std::string("forcing vote ") + (Case.m_pLine + 5)), vReplies.end());
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], Case.m_pOutcome));
		EXPECT_FALSE(VoteState().m_Running);
		EXPECT_EQ(ProbeRuns(&Runs), Case.m_Runs);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

// A decision an administrator forced is not overturned by the count of the same tick.
TEST_F(Votes, ForcedNoStandsAgainstAYesMajority)
{
	int Runs = 0;
	ASSERT_TRUE(StartGame());
	RegisterProbe("probe", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
	ASSERT_TRUE(m_Game.Execute("add_vote probe probe"));
	std::vector<CTestClient *> vpVoters = JoinVoters(3);
	ASSERT_EQ(vpVoters.size(), 3u);

	CallVote(vpVoters[0], "option", "probe");
	// Waits until the first count is done, so the recount requested below is the one that sees the
	// changed votes.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0 && !pContext->m_VoteUpdate; }));
	// The forced no, the yes votes and the recount request are set in a single run on the server
	// thread, so no tick can fall between them. Sent as separate messages, the forced no could be
	// handled a tick before the votes and the conflict would not arise.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->Console()->ExecuteLine("vote no", IConsole::CLIENT_SERVER, IConsole::ACCESS_LEVEL_CONFIG);
		for(CPlayer *pPlayer : pContext->m_apPlayers)
			if(pPlayer)
				pPlayer->m_Vote = 1;
		// With the players' votes written directly, this flag is what makes the server count them:
		// 3 yes of 3, a majority that must still lose against the forced no.
		pContext->m_VoteUpdate = true;
	}));
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote failed enforced by server administrator"));
	EXPECT_EQ(ProbeRuns(&Runs), 0);
}

// A vote about a player is aborted at the next tick once that player leaves, so that it never
// acts on a newcomer who takes the same client id.
TEST_F(Votes, VoteAboutAPlayerWhoLeavesIsAborted)
{
	struct
	{
		const char *m_pType;
		const char *m_pCall;
		const char *m_pCommand;
	} aCases[] = {
		{"kick", "'voter0' called for vote to kick 'voter2' (griefing)", "kick 2 Kicked by vote"},
		{"spectate", "'voter0' called for vote to move 'voter2' to spectators (griefing)", "set_team 2 -1"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pType);
		std::vector<CTestClient *> vpVoters;
		ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime 0"}, 4, &vpVoters));

		CallVote(vpVoters[0], Case.m_pType, "2", "griefing");
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], Case.m_pCall));
		EXPECT_EQ(VoteState().m_Command, Case.m_pCommand);

		vpVoters[2]->Disconnect("gone");
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[2] == nullptr; }));
		CTestClient *pNewcomer = Join("newcomer", "127.0.0.9");
		ASSERT_TRUE(pNewcomer);
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[2] != nullptr; }));
		Vote(vpVoters[1], 1);
		Vote(vpVoters[3], 1);
		std::vector<std::string> vSeen;
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote aborted", &vSeen));
		EXPECT_FALSE(VoteState().m_Running);
		ASSERT_TRUE(Sync());
		EXPECT_FALSE(HasChat(*vpVoters[1], "Vote passed"));
		EXPECT_EQ(pNewcomer->NetState(), NETSTATE_ONLINE);
		ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[2]->GetTeam(), CPlayer::TEAM_GAME); }));

		m_vpClients.clear();
		m_Server.Stop();
	}
}

TEST_F(Votes, PassedKickVoteKicksOrBansTheTarget)
{
	struct
	{
		int m_BanTime;
		const char *m_pCommand;
		const char *m_pDrop;
	} aCases[] = {
		{0, "kick 2 Kicked by vote", "Kicked (Kicked by vote)"},
		{5, "ban 127.0.0.3:0 5 Banned by vote", "Banned by vote"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_BanTime);
		std::vector<CTestClient *> vpVoters;
		ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime " + std::to_string(Case.m_BanTime)}, 4, &vpVoters));

		CallVote(vpVoters[0], "KICK", "2");
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter0' called for vote to kick 'voter2' (No reason given)"));
		EXPECT_EQ(VoteState().m_Command, Case.m_pCommand);
		Vote(vpVoters[1], 1);
		// Together with the caller's yes this makes 3 of 4, more than half, so the silent target
		// cannot keep the vote from passing.
		Vote(vpVoters[3], 1);
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed"));
		// Looks for the text inside the drop reason rather than comparing it whole, so other text
		// around it does not matter.
		EXPECT_NE(vpVoters[2]->DropReason(WAIT_TIMEOUT_MS, Clients()).find(Case.m_pDrop), std::string::npos);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

// A connection that has not entered the game is kicked or banned by vote like any player.
TEST_F(Votes, KickVoteRemovesAConnectionThatIsNotInTheGame)
{
	struct
	{
		int m_BanTime;
		const char *m_pCommand;
		const char *m_pDrop;
	} aCases[] = {
		{0, "kick 3 Kicked by vote", "Kicked (Kicked by vote)"},
		{5, "ban 127.0.0.9:0 5 Banned by vote", "Banned by vote"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_BanTime);
		std::vector<CTestClient *> vpVoters;
		ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime " + std::to_string(Case.m_BanTime)}, 3, &vpVoters));
		CTestClient *pTwin = Join("twin", "127.0.0.9", CTestClient::JOIN_READY_TO_ENTER);
		ASSERT_TRUE(pTwin);
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[3] != nullptr; }));

		CallVote(vpVoters[0], "kick", "3");
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter0' called for vote to kick '(connecting client)' (No reason given)"));
		EXPECT_EQ(VoteState().m_Command, Case.m_pCommand);
		Vote(vpVoters[1], 1);
		Vote(vpVoters[2], 1);
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed"));
		EXPECT_NE(pTwin->DropReason(WAIT_TIMEOUT_MS, Clients()).find(Case.m_pDrop), std::string::npos);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

// Who may be kicked by vote, with the refusals in their order; each refusal starts no vote.
TEST_F(Votes, KickVoteRules)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime 0"}, 3, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[2], 1));
	// a client still loading the map has no player yet
	ASSERT_TRUE(Join("loading", "127.0.0.7", CTestClient::JOIN_LOADING));
	ASSERT_TRUE(Sync());

	ExpectRefusals(vpVoters[0], "kick", "sv_vote_kick 1; sv_vote_kick_min 0", {
																				  {"sv_vote_kick 0", "1", "Server does not allow voting to kick players"},
																				  {"sv_vote_kick_min 5", "1", "Kick voting requires 5 players on the server"},
																				  {"", "12", "Invalid client id to kick"},
																				  {"", "-1", "Invalid client id to kick"},
																				  {"", "99", "Invalid client id to kick"},
																				  {"", "3", "Invalid client id to kick"},
																				  {"", "0", "You cant kick yourself"},
																				  {"", "2", "You cant kick admins"},
																			  });
	// the administrator is told who tried
	EXPECT_TRUE(TakeChatUntil(vpVoters[2], "'voter0' called for vote to kick you"));

	// an administrator may call kick votes where others may not, and kick a moderator
	ASSERT_TRUE(Login(vpVoters[1], 2));
	ASSERT_TRUE(m_Game.Execute("sv_vote_kick 0"));
	CallVote(vpVoters[1], "kick", "2");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "'voter1' called for vote to kick 'voter2' (No reason given)"));
}

TEST_F(Votes, UnauthenticatedKickVotesWait)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_vote_kick_delay 10"}, 3, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[2], 2));

	// a refused kick vote against an administrator still counts as one
	CallVote(vpVoters[0], "kick", "2");
	ASSERT_TRUE(TakeChatUntil(vpVoters[0], "You cant kick admins"));

	// within 5 seconds: no answer at all
	AdvanceClock(4);
	CallVote(vpVoters[0], "kick", "1");
	std::vector<std::string> vLines = ChatCommand(vpVoters[0], "info");
	for(const std::string &Line : vLines)
		EXPECT_EQ(Line.find("kick"), std::string::npos) << Line;
	EXPECT_FALSE(VoteState().m_Running);

	// later, within sv_vote_kick_delay: the seconds left, and the wait starts again
	AdvanceClock(2);
	CallVote(vpVoters[0], "kick", "1");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "There's a 10 second wait time between kick votes for each player please wait 4 second(s)"));
	AdvanceClock(7);
	CallVote(vpVoters[0], "kick", "1");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "There's a 10 second wait time between kick votes for each player please wait 3 second(s)"));
	EXPECT_FALSE(VoteState().m_Running);

	AdvanceClock(11);
	CallVote(vpVoters[0], "kick", "1");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "'voter0' called for vote to kick 'voter1' (No reason given)"));
}

// An administrator who logs in while a vote to remove him runs makes it fail at the next tick,
// whether the vote would ban or only kick him.
TEST_F(Votes, AdministratorLoginEndsAVoteToRemoveHim)
{
	struct
	{
		int m_BanTime;
		const char *m_pCommand;
	} aCases[] = {
		{5, "ban 127.0.0.3:0 5 Banned by vote"},
		{0, "kick 2 Kicked by vote"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_BanTime);
		std::vector<CTestClient *> vpVoters;
		ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime " + std::to_string(Case.m_BanTime)}, 4, &vpVoters));

		CallVote(vpVoters[0], "kick", "2");
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
		EXPECT_EQ(VoteState().m_Command, Case.m_pCommand);
		ASSERT_TRUE(Login(vpVoters[2], 2));
		EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote failed"));
		EXPECT_TRUE(vpVoters[2]->WaitForRconLine("Aborted vote by admin login."));
		// the others' yes comes too late
		Vote(vpVoters[1], 1);
		Vote(vpVoters[3], 1);
		ASSERT_TRUE(Sync());
		EXPECT_EQ(vpVoters[2]->NetState(), NETSTATE_ONLINE);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

TEST_F(Votes, SpectateVoteMovesTheTarget)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({}, 3, &vpVoters));

	CallVote(vpVoters[0], "Spectate", "2", "afk");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter0' called for vote to move 'voter2' to spectators (afk)"));
	CVoteState State = VoteState();
	// The move is done by the same console command an administrator would use, with team -1 for
	// the spectators.
	EXPECT_EQ(State.m_Command, "set_team 2 -1");
	EXPECT_EQ(State.m_Description, "move 'voter2' to spectators");
	// Makes 2 yes of 3. That is more than half, so the target's vote is not needed.
	Vote(vpVoters[1], 1);
	std::vector<std::string> vSeen;
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed", &vSeen));
	// The move is announced before "Vote passed", because the line has to be among those seen on
	// the way there.
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), "'voter2' joined the spectators"), vSeen.end());
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[2]->GetTeam(), CPlayer::TEAM_SPECTATORS); }));
}

TEST_F(Votes, SpectateVoteRules)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({}, 3, &vpVoters));
	ASSERT_TRUE(m_Game.Execute("set_team 2 -1"));
	ASSERT_TRUE(Join("loading", "127.0.0.7", CTestClient::JOIN_LOADING));
	ASSERT_TRUE(Sync());

	ExpectRefusals(vpVoters[0], "spectate", "sv_vote_spectate 1", {
																	  {"sv_vote_spectate 0", "1", "Server does not allow voting to move players to spectators"},
																	  {"", "2", "Invalid client id to move"}, // already a spectator
																	  {"", "3", "Invalid client id to move"}, // no player yet
																	  {"", "16", "Invalid client id to move"},
																	  {"", "0", "You cant move yourself"},
																  });
}

// A passed option vote runs at the configuration level; a vote on typed text runs at its
// caller's own level, so nobody reaches the configuration level through it.
TEST_F(Votes, PassedVotesRunOptionsAtLevelThreeAndTypedTextAtTheCallersLevel)
{
	// One counter for each level, so that a command running at the wrong level is noticed
	// separately from one not running at all.
	int Level3Runs = 0, Level2Runs = 0;
	ASSERT_TRUE(StartGame());
	RegisterProbe("probe3", IConsole::ACCESS_LEVEL_CONFIG, &Level3Runs);
	RegisterProbe("probe2", IConsole::ACCESS_LEVEL_ADMIN, &Level2Runs);
	ASSERT_TRUE(m_Game.Execute("add_vote \"Level three\" probe3"));
	std::vector<CTestClient *> vpVoters = JoinVoters(2);
	ASSERT_EQ(vpVoters.size(), 2u);
	// Level 2: enough for typed text and for probe2, but one short of what probe3 needs.
	ASSERT_TRUE(Login(vpVoters[0], 2));

	// the option
	CallVote(vpVoters[1], "option", "level three");
	// The caller has no level at all, yet probe3 runs. The option was added through
	// m_Game.Execute, and its level counts here rather than that of the player who called the
	// vote.
	Vote(vpVoters[0], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed"));
	EXPECT_EQ(ProbeRuns(&Level3Runs), 1);

	// the same command typed by an administrator: refused at its level, told to everyone
	CallVote(vpVoters[0], "option", "probe3");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter0' called vote to change server option 'probe3'"));
	Vote(vpVoters[1], 1);
	std::vector<std::string> vSeen;
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed", &vSeen));
	// The vote itself passes; it is the command that is refused when it runs. The message is read
	// by voter1, who did not call the vote.
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), "You have too low level to use command: probe3. Your level: 2. Need level: 3"), vSeen.end());
	EXPECT_EQ(ProbeRuns(&Level3Runs), 1);

	// typed text within the caller's level runs
	CallVote(vpVoters[0], "option", "probe2");
	Vote(vpVoters[1], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed"));
	EXPECT_EQ(ProbeRuns(&Level2Runs), 1);

	// typed text that is no valid line is refused
	CallVote(vpVoters[0], "option", "nosuchcommand 1");
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Invalid option"));
	EXPECT_FALSE(VoteState().m_Running);
}

// An option runs at no higher level than whoever added it: the configuration's options reach
// configuration-only commands, an administrator's do not.
TEST_F(Votes, OptionsRunAtTheLevelOfWhoAddedThem)
{
	int Level3Runs = 0;
	ASSERT_TRUE(StartGame());
	RegisterProbe("probe3", IConsole::ACCESS_LEVEL_CONFIG, &Level3Runs);
	std::vector<CTestClient *> vpVoters = JoinVoters(2);
	ASSERT_EQ(vpVoters.size(), 2u);
	ASSERT_TRUE(Login(vpVoters[0], 2));

	// Sent over the client's remote console, so the option is added by level 2. Adding it is
	// allowed although probe3 needs level 3; the refusal comes when the option is run.
	vpVoters[0]->SendRcon("add_vote \"By the admin\" probe3");
	ASSERT_TRUE(vpVoters[0]->WaitForRconLine("added option 'By the admin' 'probe3'"));
	CallVote(vpVoters[1], "option", "by the admin");
	Vote(vpVoters[0], 1);
	std::vector<std::string> vSeen;
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed", &vSeen));
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), "You have too low level to use command: probe3. Your level: 2. Need level: 3"), vSeen.end());
	EXPECT_EQ(ProbeRuns(&Level3Runs), 0);

	// removing another option rebuilds the list; the admin's option keeps its level
	ASSERT_TRUE(m_Game.Execute("add_vote \"By the config\" probe3"));
	// The command is given without quotes here: add_vote takes the rest of the line as its last
	// parameter.
	ASSERT_TRUE(m_Game.Execute("add_vote Other say hi"));
	ASSERT_TRUE(m_Game.Execute("remove_vote Other"));
	CallVote(vpVoters[1], "option", "by the config");
	Vote(vpVoters[0], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed"));
	// The option added by the configuration still reaches the level 3 command after the list was
	// rebuilt. The count goes from 0 to 1, as the administrator's option did not run it.
	EXPECT_EQ(ProbeRuns(&Level3Runs), 1);
}

// Typed text runs at the level its caller has when the vote passes: none once it has left or
// logged out, and then everyone is told that it was not run, also when an administrator forces
// it.
TEST_F(Votes, TypedTextOfACallerWithoutALevelIsNotRun)
{
	enum
	{
		LEAVE,
		LOG_OUT,
		LOG_OUT_FORCED,
	};
	for(int Case : {LEAVE, LOG_OUT, LOG_OUT_FORCED})
	{
		SCOPED_TRACE(Case);
		int Runs = 0;
		ASSERT_TRUE(StartGame());
		RegisterProbe("probe2", IConsole::ACCESS_LEVEL_ADMIN, &Runs);
		std::vector<CTestClient *> vpVoters = JoinVoters(3);
		ASSERT_EQ(vpVoters.size(), 3u);
		ASSERT_TRUE(Login(vpVoters[0], 2));

		CallVote(vpVoters[0], "option", "probe2");
		ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteCloseTime != 0; }));
		if(Case == LEAVE)
		{
			vpVoters[0]->Disconnect("bye");
			ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] == nullptr; }));
		}
		else
		{
			ChatCommand(vpVoters[0], "logout");
			ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_Authed == 0; }));
		}
		if(Case == LOG_OUT_FORCED)
		{
			ASSERT_TRUE(Login(vpVoters[2], 2));
			RconCommand(vpVoters[2], "vote yes");
		}
		else
		{
			Vote(vpVoters[1], 1);
			Vote(vpVoters[2], 1);
		}
		std::vector<std::string> vSeen;
		ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote not run: its caller left or logged out", &vSeen));
		for(const std::string &Line : vSeen)
			EXPECT_EQ(Line.find("Vote passed"), std::string::npos) << Line;
		EXPECT_FALSE(VoteState().m_Running);
		EXPECT_EQ(ProbeRuns(&Runs), 0);

		m_vpClients.clear();
		m_Server.Stop();
	}
}

TEST_F(Votes, MapOptionsWaitForTheMapVoteDelay)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_vote_map_delay 30", "add_vote \"Say hi\" \"say hi\"", "add_vote \"Same map\" \"sv_map inproc\""}, 3, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[2], 2));

	// any option vote starts the wait
	CallVote(vpVoters[0], "option", "Say hi");
	Vote(vpVoters[1], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[0], "Vote passed"));
	AdvanceClock(12);
	CallVote(vpVoters[1], "option", "same map");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "There's a 30 second delay between map-votes,Please wait 18 Second(s)"));
	EXPECT_FALSE(VoteState().m_Running);

	// an administrator does not wait
	CallVote(vpVoters[2], "option", "same map");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter2' called vote to change server option 'Same map' (No reason given)"));
	ASSERT_TRUE(RconCommand(vpVoters[2], "vote no").size() > 0);
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote failed enforced by server administrator"));

	AdvanceClock(31);
	CallVote(vpVoters[1], "option", "same map");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "'voter1' called vote to change server option 'Same map' (No reason given)"));
}

TEST_F(Votes, MapVoteDelayOutlastsAMapChange)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_vote_map_delay 30", "add_vote \"Say hi\" \"say hi\"", "add_vote \"Same map\" \"sv_map inproc\""}, 2, &vpVoters));
	CallVote(vpVoters[0], "option", "Say hi");
	Vote(vpVoters[1], 1);
	ASSERT_TRUE(TakeChatUntil(vpVoters[0], "Vote passed"));

	ASSERT_TRUE(m_Game.Execute("reload"));
	for(int i = 0; i < 2; i++)
		ASSERT_TRUE(vpVoters[i]->FollowMapChange(("voter" + std::to_string(i)).c_str(), WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] && pContext->m_apPlayers[1]; }));
	// the options are kept, and so is the time of the last option vote
	AdvanceClock(10);
	CallVote(vpVoters[1], "option", "same map");
	EXPECT_TRUE(TakeChatUntil(vpVoters[1], "There's a 30 second delay between map-votes,Please wait 20 Second(s)"));
}

TEST_F(Votes, AddingOptionsTellsEveryClient)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({}, 2, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[0], 2));
	// 511 characters at most
	std::string LongCommand = "say " + std::string(507, 'x');
	std::string TooLongCommand = "say " + std::string(508, 'x');

	// The rows build on one another in a single list: "SAY HI" is refused because the first row
	// added "Say hi". Leading blanks are cut off before the checks, so "  Padded" becomes "Padded"
	// and a blank description ends up empty. The rows with 63 and 64 letters sit on either side of
	// the length limit.
	struct
	{
		std::string m_Line;
		std::string m_Reply;
		const char *m_pAdded; // the description clients are sent, null for none
	} aCases[] = {
		{"add_vote \"Say hi\" say hi", "added option 'Say hi' 'say hi'", "Say hi"},
		{"add_vote \"  Padded\" say padded", "added option 'Padded' 'say padded'", "Padded"},
		{"add_vote \"SAY HI\" say again", "option 'SAY HI' already exists", nullptr},
		{"add_vote broken nosuchcommand", "skipped invalid command 'nosuchcommand'", nullptr},
		{"add_vote broken \"say \\\"unclosed\"", "skipped invalid command 'say \"unclosed'", nullptr},
		{"add_vote \"   \" say blank", "skipped invalid option ''", nullptr},
		{"add_vote " + std::string(64, 'd') + " say long", "skipped invalid option '" + std::string(64, 'd') + "'", nullptr},
		{"add_vote " + std::string(63, 'd') + " say long", "added option '" + std::string(63, 'd') + "' 'say long'", "ddd"},
		{"add_vote long " + LongCommand, "added option 'long' '" + LongCommand + "'", "long"},
		{"add_vote toolong " + TooLongCommand, "skipped invalid command '" + TooLongCommand + "'", nullptr},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Line);
		// Compares the complete output, so each line must give exactly one reply and nothing
		// besides it.
		EXPECT_EQ(ConsoleCommand(Case.m_Line), std::vector<std::string>{Case.m_Reply});
		// the other client is told of every added option, in order
		if(Case.m_pAdded)
		{
			auto pMsg = vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTEOPTIONADD, WAIT_TIMEOUT_MS, Clients());
			ASSERT_TRUE(pMsg);
			std::string Desc;
			ASSERT_TRUE(DecodeVoteOptionText(*pMsg, &Desc));
			// Three characters are enough to tell which option arrived, and they let the row with
			// 63 letters be written as "ddd". The full descriptions are compared after the loop.
			EXPECT_EQ(Desc.substr(0, 3), std::string(Case.m_pAdded).substr(0, 3));
		}
	}
	EXPECT_EQ(OptionDescriptions(), (std::vector<std::string>{"Say hi", "Padded", std::string(63, 'd'), "long"}));
	std::vector<int> vIDs = GameMessageIDs(*vpVoters[1]);
	// The loop took one message for each added option. None may be left over, which would mean
	// that a skipped option was announced as well.
	EXPECT_EQ(std::count(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTEOPTIONADD), 0);

	// a vote on the longest command runs all of it
	CallVote(vpVoters[1], "option", "long");
	Vote(vpVoters[0], 1);
	std::vector<std::string> vSeen;
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed", &vSeen));
	// The chat line carries the first 255 of the 507 characters, so this is the longest text that
	// can be expected here.
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), std::string(507, 'x').substr(0, 255)), vSeen.end());
}

TEST_F(Votes, AtMost128Options)
{
	std::vector<std::string> vCommands;
	// Fills the list exactly, with numbers from 0 to MAX_VOTE_OPTIONS - 1. The descriptions
	// differ, since a repeated one would be refused and leave room.
	for(int i = 0; i < CGameContext::MAX_VOTE_OPTIONS; i++)
		vCommands.push_back("add_vote option" + std::to_string(i) + " \"say " + std::to_string(i) + "\"");
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters(vCommands, 1, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[0], 2));
	// One option too many, sent by remote console so that the reply can be read. The size check
	// below shows that the full list was not changed.
	std::vector<std::string> vReplies = RconCommand(vpVoters[0], "add_vote more \"say more\"");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "maximum number of vote options reached"), vReplies.end());
	EXPECT_EQ(OptionDescriptions().size(), (size_t)CGameContext::MAX_VOTE_OPTIONS);
}

TEST_F(Votes, RemovingAndClearingOptionsTellsEveryClient)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote one \"say 1\"", "add_vote two \"say 2\"", "add_vote three \"say 3\""}, 2, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[0], 2));

	std::vector<std::string> vReplies = RconCommand(vpVoters[0], "remove_vote four");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "option 'four' does not exist"), vReplies.end());

	// Takes out the middle one of three, so that the neighbours on both sides have to be linked to
	// each other. The description is again matched without regard to case.
	vReplies = RconCommand(vpVoters[0], "remove_vote TWO");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "removed option 'two' 'say 2'"), vReplies.end());
	auto pMsg = vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTEOPTIONREMOVE, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pMsg);
	std::string Desc;
	ASSERT_TRUE(DecodeVoteOptionText(*pMsg, &Desc));
	EXPECT_EQ(Desc, "two");
	// the others keep their order and their commands
	EXPECT_EQ(OptionDescriptions(), (std::vector<std::string>{"one", "three"}));
	// OptionDescriptions follows the forward links; this checks the other half of the list,
	// meaning the count, the last option and its link back. The ASSERT in the lambda protects the
	// dereferences after it.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_EQ(pContext->m_NumVoteOptions, 2);
		ASSERT_TRUE(pContext->m_pVoteOptionLast);
		EXPECT_STREQ(pContext->m_pVoteOptionLast->m_aCommand, "say 3");
		EXPECT_EQ(pContext->m_pVoteOptionLast->m_pPrev, pContext->m_pVoteOptionFirst);
	}));
	// Votes on the option behind the removed one. Its "3" in the chat shows that description and
	// command still belong together.
	CallVote(vpVoters[1], "option", "three");
	Vote(vpVoters[0], 1);
	std::vector<std::string> vSeen;
	ASSERT_TRUE(TakeChatUntil(vpVoters[1], "Vote passed", &vSeen));
	EXPECT_NE(std::find(vSeen.begin(), vSeen.end(), "3"), vSeen.end());

	vReplies = RconCommand(vpVoters[0], "clear_votes");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "cleared votes"), vReplies.end());
	EXPECT_TRUE(vpVoters[1]->WaitFor(false, NETMSGTYPE_SV_VOTECLEAROPTIONS, WAIT_TIMEOUT_MS, Clients()));
	EXPECT_TRUE(OptionDescriptions().empty());
	// and the list fills again
	vReplies = RconCommand(vpVoters[0], "add_vote two \"say 2\"");
	EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), "added option 'two' 'say 2'"), vReplies.end());
	EXPECT_EQ(OptionDescriptions(), (std::vector<std::string>{"two"}));
}

// A joining client gets the options 15 to a message, the last one with the rest.
TEST_F(Votes, AJoiningClientGetsTheOptionsFifteenAtATime)
{
	// 15 fills one message exactly and must not be followed by an empty one; 17 needs a second
	// message with 2 options.
	for(int Num : {15, 17})
	{
		SCOPED_TRACE(Num);
		std::vector<std::string> vCommands;
		for(int i = 0; i < Num; i++)
			vCommands.push_back("add_vote option" + std::to_string(i) + " \"say " + std::to_string(i) + "\"");
		ASSERT_TRUE(StartGame(vCommands));
		CTestClient *pClient = Join("joiner");
		ASSERT_TRUE(pClient);

		std::vector<int> vIDs = GameMessageIDs(*pClient);
		auto Clear = std::find(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTECLEAROPTIONS);
		auto List = std::find(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTEOPTIONLISTADD);
		// The clearing message has to come first, since a client handling it later would throw
		// away the options it had just received.
		EXPECT_LT(Clear - vIDs.begin(), List - vIDs.begin());

		std::vector<std::string> vDescs;
		std::vector<int> vCounts;
		for(const auto &Msg : pClient->Messages())
		{
			CVoteOptionListMsg List;
			// The client's messages are of many kinds; those that do not decode as an option list
			// are passed over.
			if(!DecodeVoteOptionList(Msg, &List))
				continue;
			vCounts.push_back(List.m_NumOptions);
			// A list message has room for 15 descriptions whatever its count says. For 17 options
			// the second message uses places 0 and 1, and places 2 to 14 must be empty strings.
			for(int i = 0; i < 15; i++)
			{
				if(i < List.m_NumOptions)
					vDescs.push_back(List.m_vDescriptions[i]);
				else
					EXPECT_EQ(List.m_vDescriptions[i], "");
			}
		}
		EXPECT_EQ(vCounts, (Num == 15 ? std::vector<int>{15} : std::vector<int>{15, 2}));
		ASSERT_EQ((int)vDescs.size(), Num);
		// The descriptions were collected across the messages, so this also checks that the second
		// message continues where the first one stopped.
		for(int i = 0; i < Num; i++)
			EXPECT_EQ(vDescs[i], "option" + std::to_string(i));

		m_vpClients.clear();
		m_Server.Stop();
	}
}

TEST_F(Votes, ForceVoteRunsAtOnce)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"add_vote \"Say hi\" \"say hi from the option\"", "sv_vote_kick_bantime 0"}, 4, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[0], 2));

	// The rows share one server and depend on their order: voter3 is moved to the spectators by
	// one row, which makes the next row's identical request invalid.
	struct
	{
		const char *m_pLine;
		const char *m_pReply; // to the caller, "" for none
		std::vector<std::string> m_vChat; // to everyone, in order
	} aCases[] = {
		{"force_vote option \"say HI\"", "", {"admin forced server option 'say HI' (No reason given)", "hi from the option"}},
		{"force_vote option nothing because", "'nothing' isn't an option on this server", {}},
		{"force_vote kick 9", "Invalid client id to kick", {}},
		{"force_vote spectate 9", "Invalid client id to move", {}},
		{"force_vote spectate 3 \"\"", "", {"'voter3' joined the spectators"}},
		{"force_vote spectate 3", "Invalid client id to move", {}}, // already there
		{"force_vote restart 1", "", {}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// The replies go to the administrator, while the chat is read from another client, to show
		// that forcing is announced to more than its caller.
		std::vector<std::string> vReplies = RconCommand(vpVoters[0], Case.m_pLine);
		if(Case.m_pReply[0])
		{
			EXPECT_NE(std::find(vReplies.begin(), vReplies.end(), Case.m_pReply), vReplies.end());
		}
		for(const std::string &Chat : Case.m_vChat)
			EXPECT_TRUE(TakeChatUntil(vpVoters[1], Chat));
	}
	// forcing starts no vote
	EXPECT_FALSE(VoteState().m_Running);
}

// The reason becomes one quoted argument of the command: nothing in it can end the argument,
// start another statement or open a comment.
TEST_F(Votes, ForceVoteReasonCannotStartAStatement)
{
	// Between them the reasons hold a closing quote with a new statement, a backslash in front of
	// such a quote, a comment sign, and a backslash as the very last character.
	const char *apReasons[] = {
		"plain words",
		"x\"; say pwned; \"",
		"back\\\\\"; say pwned #",
		"ends in \\",
	};
	int ClientID = 1;
	ASSERT_TRUE(StartGame({"sv_vote_kick_bantime 0"}));
	// One administrator and one target for each reason: with four reasons, five voters. A target
	// is gone after its kick, so it cannot serve twice.
	std::vector<CTestClient *> vpVoters = JoinVoters(1 + (int)std::size(apReasons));
	ASSERT_EQ(vpVoters.size(), 1 + std::size(apReasons));
	ASSERT_TRUE(Login(vpVoters[0], 2));
	for(const char *pReason : apReasons)
	{
		SCOPED_TRACE(pReason);
		// the reason as the console argument: quoted, with its quotes and backslashes escaped
		std::string Quoted = "\"";
		for(const char *p = pReason; *p; p++)
		{
			// A reason ending in a backslash shows the need: unescaped, it would escape the
			// closing quote added below and the argument would not end. Escaped, it becomes two
			// backslashes and then the quote.
			if(*p == '"' || *p == '\\')
				Quoted += '\\';
			Quoted += *p;
		}
		Quoted += "\"";
		RconCommand(vpVoters[0], "force_vote kick " + std::to_string(ClientID) + " " + Quoted);
		// it arrives whole, as the kick's reason
		EXPECT_EQ(vpVoters[ClientID]->DropReason(WAIT_TIMEOUT_MS, Clients()), std::string("Kicked (") + pReason + ")");
		// The targets have ids 1 to 4 in join order. Nobody joins during the loop, so the freed
		// ids are not handed out again.
		ClientID++;
	}
	std::vector<std::string> vSeen;
	// The awaited text is not expected to come. The call is made for its side effect of collecting
	// the chat in vSeen until it gives up, and its result is therefore not checked.
	TakeChatUntil(vpVoters[0], "never said", &vSeen, 200);
	EXPECT_EQ(std::count(vSeen.begin(), vSeen.end(), "pwned"), 0);
}

TEST_F(Votes, ForceKickVoteBansTheAddress)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_vote_kick_bantime 7"}, 2, &vpVoters));
	ASSERT_TRUE(Login(vpVoters[0], 2));
	RconCommand(vpVoters[0], "force_vote kick 1 \"go away\"");
	EXPECT_NE(vpVoters[1]->DropReason(WAIT_TIMEOUT_MS, Clients()).find("go away"), std::string::npos);
	std::vector<std::string> vReplies = RconCommand(vpVoters[0], "bans");
	EXPECT_NE(std::find_if(vReplies.begin(), vReplies.end(), [](const std::string &Line) { return Line.find("127.0.0.2") != std::string::npos; }), vReplies.end());

	// a client that has not entered the game is banned by its connection's address
	CTestClient *pReady = Join("ready", "127.0.0.8", CTestClient::JOIN_READY);
	ASSERT_TRUE(pReady);
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[1] != nullptr; }));
	RconCommand(vpVoters[0], "force_vote kick 1");
	EXPECT_NE(pReady->DropReason(WAIT_TIMEOUT_MS, Clients()).find("No reason given"), std::string::npos);
	vReplies = RconCommand(vpVoters[0], "bans");
	EXPECT_NE(std::find_if(vReplies.begin(), vReplies.end(), [](const std::string &Line) { return Line.find("127.0.0.8") != std::string::npos; }), vReplies.end());
}

// Kick votes are decided within the creator's race team while both have characters.
TEST_F(Votes, KickVotesStayWithinTheCreatorsRaceTeam)
{
	std::vector<CTestClient *> vpVoters;
	ASSERT_TRUE(StartWithVoters({"sv_team_change_delay 0"}, 4, &vpVoters));
	// The team rule applies while creator and target have characters, so all four must have
	// spawned before the teams mean anything here.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) {
		for(int i = 0; i < 4; i++)
			if(!pContext->GetPlayerChar(i))
				return false;
		return true;
	}));
	// Clients 2 and 3 go to race team 4 while 0 and 1 stay together where they were. The loop
	// waits for each join to be confirmed before any vote is called.
	for(int i : {2, 3})
		EXPECT_EQ(ChatCommand(vpVoters[i], "team 4").back(), "voter" + std::to_string(i) + " joined team 4");

	CallVote(vpVoters[2], "kick", "1");
	EXPECT_TRUE(TakeChatUntil(vpVoters[2], "You can kick only your team member"));
	EXPECT_FALSE(VoteState().m_Running);

	CallVote(vpVoters[0], "kick", "1");
	auto pStatus = vpVoters[0]->WaitFor(false, NETMSGTYPE_SV_VOTESTATUS, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pStatus);
	CVoteStatusMsg Status;
	ASSERT_TRUE(DecodeVoteStatus(*pStatus, &Status));
	// Four clients with four addresses are connected, but just the caller and the target share the
	// creator's team.
	EXPECT_EQ(Status.m_Total, 2);
	// the other team's yes does not count; the target's no fails it
	Vote(vpVoters[2], 1);
	Vote(vpVoters[3], 1);
	// Three votes have been cast, the caller's and the two from team 4, and the recount is done.
	// If the outsiders counted, 3 yes would already have passed the vote.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VotePos == 3 && !pContext->m_VoteUpdate; }));
	EXPECT_TRUE(VoteState().m_Running);
	// One no of the two that count is half, which fails the vote in spite of three yes votes among
	// the four clients.
	Vote(vpVoters[1], -1);
	EXPECT_TRUE(TakeChatUntil(vpVoters[0], "Vote failed"));
}
