/* Race teams of a running game: member counts and team states through joins and leaves, the
 * guarded team change and its refusals, finishing together, the event masks and the team state
 * message of mod clients. */
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/game_server_fixture.h>

namespace
{
class RaceTeams : public CGameServerFixture
{
protected:
	// Runs Fn with the race teams of the running game.
	void WithTeams(const std::function<void(CGameTeams *, CGameContext *)> &Fn)
	{
		ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { Fn(pContext->Teams(), pContext); }));
	}
};
} // namespace

TEST_F(RaceTeams, JoiningAndLeavingOpenCountAndEmptyATeam)
{
	ASSERT_TRUE(Start());
	WithTeams([](CGameTeams *pTeams, CGameContext *) {
		EXPECT_EQ(pTeams->Count(2), 0);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_EMPTY);
		EXPECT_EQ(pTeams->Count(TEAM_SUPER), -1);

		pTeams->SetForceCharacterTeam(0, 2);
		pTeams->SetForceCharacterTeam(1, 2);
		EXPECT_EQ(pTeams->Count(2), 2);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_OPEN);
		EXPECT_EQ(pTeams->m_Core.Team(0), 2);

		pTeams->SetForceCharacterTeam(0, 0);
		EXPECT_EQ(pTeams->Count(2), 1);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_OPEN);
		// team 0 opens like any other and is never emptied
		EXPECT_EQ(pTeams->GetTeamState(0), CGameTeams::TEAMSTATE_OPEN);

		// the last member leaving a started team empties it; the next joiner opens it again
		pTeams->ChangeTeamState(2, CGameTeams::TEAMSTATE_STARTED);
		pTeams->SetForceCharacterTeam(1, 0);
		EXPECT_EQ(pTeams->Count(2), 0);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_EMPTY);
		pTeams->SetForceCharacterTeam(1, 2);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_OPEN);

		// the super team keeps no count, and leaving it takes nothing from another team
		const int Two = pTeams->Count(2);
		pTeams->SetForceCharacterTeam(5, 2);
		EXPECT_EQ(pTeams->Count(2), Two + 1);
		pTeams->SetForceCharacterTeam(5, TEAM_SUPER);
		EXPECT_EQ(pTeams->Count(TEAM_SUPER), -1);
		EXPECT_EQ(pTeams->Count(2), Two);
		pTeams->SetForceCharacterTeam(5, 2);
		EXPECT_EQ(pTeams->Count(2), Two + 1);

		pTeams->Reset();
		EXPECT_EQ(pTeams->Count(2), 0);
		EXPECT_EQ(pTeams->Count(0), 0);
		EXPECT_EQ(pTeams->m_Core.Team(1), 0);
	});
}

TEST_F(RaceTeams, GuardedTeamChangeRefusals)
{
	ASSERT_TRUE(Start());
	WithTeams([](CGameTeams *pTeams, CGameContext *) {
		struct
		{
			int m_ClientID;
			int m_Team;
			bool m_Accepted;
		} aCases[] = {
			{-1, 1, false}, // not a client
			{16, 1, false},
			{0, -1, false}, // not a team
			{0, 17, false},
			{0, TEAM_SUPER, false}, // only a super character may join team 16
			{0, 3, true}, // no character: no race state to carry
			{0, 3, false}, // already there
			{1, 4, false}, // team 4 has started
		};
		pTeams->ChangeTeamState(4, CGameTeams::TEAMSTATE_STARTED);
		for(const auto &Case : aCases)
			EXPECT_EQ(pTeams->SetCharacterTeam(Case.m_ClientID, Case.m_Team), Case.m_Accepted) << Case.m_ClientID << " -> " << Case.m_Team;
		EXPECT_EQ(pTeams->m_Core.Team(0), 3);
		EXPECT_EQ(pTeams->m_Core.Team(1), 0);
	});
}

TEST_F(RaceTeams, TeamFinishesWhenEveryMemberHasArrived)
{
	ASSERT_TRUE(Start());
	WithTeams([](CGameTeams *pTeams, CGameContext *) {
		// a team without members has finished
		EXPECT_TRUE(pTeams->TeamFinished(7));

		pTeams->SetForceCharacterTeam(2, 7);
		pTeams->SetForceCharacterTeam(4, 7);
		pTeams->ChangeTeamState(7, CGameTeams::TEAMSTATE_STARTED);
		pTeams->OnCharacterFinish(2);
		EXPECT_TRUE(pTeams->IsFinished(2));
		EXPECT_FALSE(pTeams->TeamFinished(7));
		EXPECT_EQ(pTeams->GetTeamState(7), CGameTeams::TEAMSTATE_STARTED);

		pTeams->OnCharacterFinish(4);
		EXPECT_EQ(pTeams->GetTeamState(7), CGameTeams::TEAMSTATE_OPEN);

		// a team change clears the mark
		pTeams->SetForceCharacterTeam(2, 0);
		EXPECT_FALSE(pTeams->IsFinished(2));
	});
}

TEST_F(RaceTeams, EventMasksIncludeSpectatorsAndLeaveOutTheDead)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	ASSERT_TRUE(pAlice && pBob && pCarol);
	SetTeam(pCarol, -1);
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[2]->GetTeam() == -1; }));

	WithTeams([](CGameTeams *pTeams, CGameContext *pContext) {
		int Living = 0;
		for(int i = 0; i < 2; i++)
			Living |= pContext->GetPlayerChar(i) ? 1 << i : 0;
		// the super team reaches everyone
		EXPECT_EQ(pTeams->TeamMask(TEAM_SUPER, 1), -1);
		// the spectator always, living characters of the team, the excepted client never
		EXPECT_EQ(pTeams->TeamMask(0, -1), (1 << 2) | Living);
		EXPECT_EQ(pTeams->TeamMask(0, 2), Living);
		EXPECT_EQ(pTeams->TeamMask(0, 0), (1 << 2) | (Living & ~1));
		EXPECT_EQ(pTeams->TeamMask(9, -1), 1 << 2);
	});
}

TEST_F(RaceTeams, TeamChangesAreToldToModClientsWithACharacter)
{
	ASSERT_TRUE(Start({"sv_tournament_mode 1"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	Send(pAlice, CNetMsg_Cl_IsVortrun());
	Send(pBob, CNetMsg_Cl_IsVortrun());
	ASSERT_TRUE(pAlice->WaitFor(false, NETMSGTYPE_CL_TEAMSSTATE, WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(pBob->WaitFor(false, NETMSGTYPE_CL_TEAMSSTATE, WAIT_TIMEOUT_MS, Clients()));
	// alice plays, bob stays a spectator without a character
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->m_apPlayers[0]->SetTeam(0);
		pContext->m_apPlayers[0]->Respawn();
	}));
	ASSERT_TRUE(WaitAlive(0));
	ClearMessages(*pAlice);
	ClearMessages(*pBob);

	WithTeams([](CGameTeams *pTeams, CGameContext *) { pTeams->SetForceCharacterTeam(6, 2); });
	// (the spawn told alice the teams as well: the change comes in a later message)
	bool Told = false;
	while(!Told)
	{
		auto pState = pAlice->WaitFor(false, NETMSGTYPE_CL_TEAMSSTATE, WAIT_TIMEOUT_MS, Clients());
		ASSERT_TRUE(pState);
		std::vector<int> vTeams = MessageInts(*pState);
		ASSERT_GE(vTeams.size(), 16u);
		Told = vTeams[6] == 2;
	}
	// what the server sent bob for the change came before the end of his round trip
	ASSERT_TRUE(pBob->RoundTrip(WAIT_TIMEOUT_MS, Clients()));
	EXPECT_FALSE(HasGameMessage(*pBob, NETMSGTYPE_CL_TEAMSSTATE));
}

TEST_F(RaceTeams, RacingCharactersCannotJoinATeamAndLeavingForTeamZeroKillsThem)
{
	ASSERT_TRUE(Start());
	ASSERT_TRUE(Join("alice"));
	ASSERT_TRUE(WaitAlive(0));
	WithTeams([](CGameTeams *pTeams, CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		pTeams->OnCharacterStart(0); // team 0 starts alone
		EXPECT_EQ(pChr->m_RaceState, CCharacter::RACE_STARTED);
		EXPECT_FALSE(pTeams->SetCharacterTeam(0, 3));
		EXPECT_EQ(pTeams->m_Core.Team(0), 0);

		// into the super team only when super; the run does not hold it back
		EXPECT_FALSE(pTeams->SetCharacterTeam(0, TEAM_SUPER));
		pChr->m_Super = true;
		EXPECT_TRUE(pTeams->SetCharacterTeam(0, TEAM_SUPER));
		EXPECT_EQ(pTeams->m_Core.Team(0), TEAM_SUPER);
		EXPECT_EQ(pTeams->TeamMask(TEAM_SUPER), -1);

		// back to team 0 with a run: the character dies and ends in team 0
		EXPECT_TRUE(pTeams->SetCharacterTeam(0, 0));
		EXPECT_EQ(pTeams->m_Core.Team(0), 0);
		EXPECT_EQ(pContext->GetPlayerChar(0), nullptr);
	});
}

TEST_F(RaceTeams, StartedTeamIsLockedUntilEveryMemberFinished)
{
	ASSERT_TRUE(Start({"sv_chat_delay 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	ASSERT_TRUE(pAlice && pBob && pCarol);
	for(int i = 0; i < 3; i++)
		ASSERT_TRUE(WaitAlive(i));
	// the clock must have run for the finish to count
	ASSERT_TRUE(WaitTicks(5));

	WithTeams([](CGameTeams *pTeams, CGameContext *pContext) {
		EXPECT_TRUE(pTeams->SetCharacterTeam(0, 2));
		EXPECT_TRUE(pTeams->SetCharacterTeam(1, 2));
		EXPECT_EQ(pTeams->Count(2), 2);
		pTeams->OnCharacterStart(0);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_STARTED);
		const int Now = pContext->Server()->Tick();
		for(int i = 0; i < 2; i++)
		{
			EXPECT_EQ(pContext->GetPlayerChar(i)->m_RaceState, CCharacter::RACE_STARTED);
			EXPECT_EQ(pContext->GetPlayerChar(i)->m_StartTime, Now);
		}
		// nobody joins a started team; a second start starts nobody
		EXPECT_FALSE(pTeams->SetCharacterTeam(2, 2));
		pContext->GetPlayerChar(1)->m_StartTime = Now - 50;
		pTeams->OnCharacterStart(0);
		EXPECT_EQ(pContext->GetPlayerChar(1)->m_StartTime, Now - 50);

		// the mask: the team's living characters and nobody of another team
		EXPECT_EQ(pTeams->TeamMask(2), 0b011);
		EXPECT_EQ(pTeams->TeamMask(0), 0b100);
	});
	ASSERT_TRUE(WaitTicks(5));
	WithTeams([](CGameTeams *pTeams, CGameContext *pContext) {
		pTeams->OnCharacterFinish(0);
		EXPECT_EQ(pContext->GetPlayerChar(0)->m_RaceState, CCharacter::RACE_STARTED);
		EXPECT_TRUE(pTeams->IsFinished(0));
		pTeams->OnCharacterFinish(1);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_OPEN);
		EXPECT_EQ(pContext->GetPlayerChar(0)->m_RaceState, CCharacter::RACE_FINISHED);
		EXPECT_EQ(pContext->GetPlayerChar(1)->m_RaceState, CCharacter::RACE_FINISHED);
		EXPECT_FALSE(pTeams->IsFinished(0));
		EXPECT_FALSE(pTeams->IsFinished(1));

		// alice walks through the start again while bob has not: the team waits, both are told
		pTeams->OnCharacterStart(0);
		EXPECT_EQ(pContext->GetPlayerChar(0)->m_RaceState, CCharacter::RACE_NONE);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_OPEN);
		// then bob does: the team starts
		pTeams->OnCharacterStart(1);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_STARTED);
		EXPECT_EQ(pContext->GetPlayerChar(0)->m_RaceState, CCharacter::RACE_STARTED);
	});
	EXPECT_TRUE(WaitForChat(pAlice, "bob has finished and didn't go through start yet, wait for him or join another team."));
	EXPECT_TRUE(WaitForChat(pBob, "alice wants to start a new round, kill or walk to start."));
	EXPECT_TRUE(WaitForChat(pCarol, "finished in:"));

	// the last member leaving a started team empties it
	WithTeams([](CGameTeams *pTeams, CGameContext *pContext) {
		pContext->m_apPlayers[0]->KillCharacter(-1);
		pContext->m_apPlayers[1]->KillCharacter(-1);
		EXPECT_EQ(pTeams->GetTeamState(2), CGameTeams::TEAMSTATE_EMPTY);
		EXPECT_EQ(pTeams->Count(2), 0);
	});
}
