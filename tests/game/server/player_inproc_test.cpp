/* Players in a running game: the kill and the respawn rules, team changes, pause save and
 * restore, what the player items show, latency for the scoreboard, clients that never entered,
 * and the eyes an emoticon puts on a character. */
#include <engine/shared/config.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

#include <atomic>
#include <memory>

namespace
{
// Each test starts a real server and drives it in two ways: jobs passed to m_Game.Run read or set
// game state between ticks, and joined clients send messages and receive snapshots as players
// would. Client IDs follow the order of joining, so the first client is 0 and the second is 1.
// Because the server keeps ticking while a test waits, values that must agree to the tick are read
// inside one job or noted by the after-tick hook.
class Players : public CGameServerFixture
{
protected:
	// Atomic because the hook writes it on the server thread while the test reads it from its own.
	// -1 means that no respawn has been seen yet.
	std::atomic<int> m_FirstAliveTick{-1};

	// From the next tick on, notes the first tick after which the client's character lives
	// again: after a tick without it (the kill that is on its way may come a few ticks later).
	void WatchSpawn(int ClientID)
	{
		// Must be reset before each watch: the hook writes only while the value is negative, so a
		// tick left from an earlier watch would be kept.
		m_FirstAliveTick = -1;
		ASSERT_TRUE(m_Game.Run([this, ClientID](CGameContext *pContext) {
			auto pSeenDead = std::make_shared<bool>(false);
			// The hook outlives the job that installs it, so the flag is shared on the heap
			// instead of being a local captured by reference.
			m_Game.m_pfnAfterTick = [this, ClientID, pContext, pSeenDead]() {
				if(!pContext->GetPlayerChar(ClientID))
					*pSeenDead = true;
				else if(*pSeenDead && m_FirstAliveTick < 0)
					m_FirstAliveTick = pContext->Server()->Tick();
			};
		}));
	}
	// Removes the hook in a job, so it is never swapped while a tick is using it.
	void StopWatching()
	{
		ASSERT_TRUE(m_Game.Run([this](CGameContext *) { m_Game.m_pfnAfterTick = nullptr; }));
	}
	int DieTick(int ClientID)
	{
		int Tick = -1;
		m_Game.Run([&](CGameContext *pContext) { Tick = pContext->m_apPlayers[ClientID]->m_DieTick; });
		return Tick;
	}
	// The next kill message's fields: killer, victim, weapon, mode special.
	std::vector<int> KillMessage(CTestClient &Client)
	{
		// A timeout gives an empty list, which equals no expected list of four fields, so the
		// caller's comparison fails without touching a missing message.
		auto pMsg = Client.WaitFor(false, NETMSGTYPE_SV_KILLMSG, WAIT_TIMEOUT_MS, Clients());
		return pMsg ? MessageInts(*pMsg) : std::vector<int>();
	}
	static void SendFire(CTestClient *pClient)
	{
		// The values follow the player input's field order: the third aims straight up and the
		// fifth is the fire counter, where an odd value means pressed.
		const int aFire[10] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 0};
		pClient->SendInputData(pClient->LastSnapTick(), pClient->LastSnapTick() + 1, aFire, 10, 40);
	}
};
} // namespace

TEST_F(Players, SelfKillAnnouncesTheDeathAndFireRespawnsHalfASecondLater)
{
	ASSERT_TRUE(Start({"sv_kill_delay 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	// Drops what joining left behind, so that the kill message read below belongs to this kill.
	ClearMessages(*pAlice);

	// The watch has to be in place before the kill is sent, or the tick without a character could
	// pass unseen and the respawn would never be noted.
	WatchSpawn(0);
	Send(pAlice, CNetMsg_Cl_Kill());
	EXPECT_EQ(KillMessage(*pAlice), (std::vector<int>{0, 0, -2, 0}));
	SendFire(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	StopWatching();
	// At 50 ticks a second, 25 ticks are half a second: a death at tick 1000 gives a respawn at
	// 1025. Fire is sent right after the death, so the minimum wait decides the tick, not the
	// moment of the click.
	EXPECT_EQ(m_FirstAliveTick.load(), DieTick(0) + 25);

	// without any input the player comes back by itself after three seconds
	WatchSpawn(0);
	Send(pAlice, CNetMsg_Cl_Kill());
	EXPECT_EQ(KillMessage(*pAlice), (std::vector<int>{0, 0, -2, 0}));
	// The limit in milliseconds must exceed the three seconds of the automatic respawn.
	ASSERT_TRUE(WaitAlive(0, 6000));
	StopWatching();
	EXPECT_EQ(m_FirstAliveTick.load(), DieTick(0) + 150);
}

TEST_F(Players, TeamChangesClampAndKillTheCharacter)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	ClearMessages(*pAlice);

	// 5 is the game, which the player is in: nothing happens
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_apPlayers[0]->SetTeam(5); }));
	// SetTeam clamps 5 to 0, the current team, and returns without killing the character.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_NE(pContext->GetPlayerChar(0), nullptr); }));
	// -7 is the spectators
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->m_apPlayers[0]->SetTeam(-7);
		EXPECT_EQ(pContext->m_apPlayers[0]->GetTeam(), -1);
		EXPECT_EQ(pContext->GetPlayerChar(0), nullptr);
		// Exact equality holds because SetTeam and this check share one job, so no tick can pass
		// between them.
		EXPECT_EQ(pContext->m_apPlayers[0]->m_RespawnTick, pContext->Server()->Tick() + 25);
	}));
	// The weapon field is -3, a death caused by the game, where a self kill carries -2.
	EXPECT_EQ(KillMessage(*pAlice), (std::vector<int>{0, 0, -3, 0}));
	EXPECT_TRUE(WaitForChat(pAlice, "'alice' joined the spectators"));
	// Checked after the spectator message has arrived, so a wrong join message from the earlier
	// SetTeam(5) would already be here.
	EXPECT_FALSE(HasChat(*pAlice, "'alice' joined the game"));
}

TEST_F(Players, PausedCharacterComesBackAsItWasSaved)
{
	ASSERT_TRUE(Start({"sv_pause_time 1"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitAlive(0));

	int SavedStart = 0, SavedTick = 0;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		CPlayer *pPlayer = pContext->m_apPlayers[0];
		CCharacter *pChr = pContext->GetPlayerChar(0);
		pChr->m_Core.m_Pos = vec2(300, 200);
		pChr->m_RaceState = CCharacter::RACE_STARTED;
		// Puts the run 100 ticks, or two seconds, in the past.
		pChr->m_StartTime = pContext->Server()->Tick() - 100;
		pChr->m_FreezeTime = 40; // frozen: the weapons come back empty
		pChr->GiveWeapon(WEAPON_SHOTGUN, 5);
		pContext->Teams()->SetForceCharacterTeam(0, 3);
		SavedStart = pChr->m_StartTime;
		// what the pause command does: its own moves keep the pause
		pPlayer->SaveCharacter();
		// Has to follow SaveCharacter, since moving to the spectators kills the character whose
		// state is being saved.
		pPlayer->SetTeam(-1, true);
		pPlayer->m_IsPaused = true;
		SavedTick = pPlayer->m_PauseInfo.m_SavedTick;
	}));
	// a while in the pause
	ASSERT_TRUE(WaitTicks(15));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CPlayer *pPlayer = pContext->m_apPlayers[0];
		pPlayer->m_IsPaused = false;
		// Asks the next spawn to restore the saved state; that spawn clears the request, as
		// checked below.
		pPlayer->m_ResumeRequested = true;
		pPlayer->SetTeam(0, true);
	}));
	SendFire(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		CPlayer *pPlayer = pContext->m_apPlayers[0];
		CCharacter *pChr = pContext->GetPlayerChar(0);
		EXPECT_FALSE(pPlayer->m_IsPaused);
		EXPECT_FALSE(pPlayer->m_ResumeRequested);
		EXPECT_EQ(pChr->m_RaceState, CCharacter::RACE_STARTED);
		// with sv_pause_time the paused ticks do not count
		const int Paused = pContext->Server()->Tick() - SavedTick;
		// The start moves on by the length of the pause: saved at tick 1000 with start 900 and
		// resumed at 1030, it becomes 930 and the run still stands at 100 ticks. The tolerance
		// covers ticks between the spawn and this job.
		EXPECT_NEAR(pChr->m_StartTime, SavedStart + Paused, 2);
		// Also shows that the pause did not count: the 15 ticks waited there would already have
		// brought 40 down to 25.
		EXPECT_GT(pChr->m_FreezeTime, 30); // counting down again from the saved 40
		EXPECT_TRUE(pChr->m_aWeapons[WEAPON_SHOTGUN].m_Got);
		EXPECT_EQ(pChr->m_aWeapons[WEAPON_SHOTGUN].m_Ammo, 0);
		EXPECT_EQ(pChr->m_aWeapons[WEAPON_GUN].m_Ammo, 0);
		EXPECT_EQ(pContext->Teams()->m_Core.Team(0), 3);
		EXPECT_NEAR(pChr->m_Core.m_Pos.x, 300, 40);
	}));
}

TEST_F(Players, HiddenScoresShowOnlyToTheirOwner)
{
	ASSERT_TRUE(Start({"sv_hide_score 1"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_apPlayers[0]->m_Score = -31; }));
	auto ScoreOfAlice = [](const CSnapItemView &Item) { return Item.m_ID == 0 && Item.As<CNetObj_PlayerInfo>()->m_Score == -31; };
	EXPECT_TRUE(WaitForSnapItem(*pAlice, NETOBJTYPE_PLAYERINFO, ScoreOfAlice, nullptr, WAIT_TIMEOUT_MS, Clients()));
	CSnapItemView Item;
	// Matches on the ID alone, so a score that leaked to bob fails the comparison below instead of
	// ending in a timeout.
	ASSERT_TRUE(WaitForSnapItem(
		*pBob, NETOBJTYPE_PLAYERINFO, [](const CSnapItemView &It) { return It.m_ID == 0; }, &Item, WAIT_TIMEOUT_MS, Clients()));
	EXPECT_EQ(Item.As<CNetObj_PlayerInfo>()->m_Score, 0);
	// the server info gets the real score
	int Reported = 0;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { Reported = pContext->m_apPlayers[0]->m_Score; }));
	EXPECT_EQ(Reported, -31);
}

TEST_F(Players, EmptyClanArrivesAsPackedBlanks)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	CSnapItemView Item;
	ASSERT_TRUE(WaitForSnapItem(*pAlice, NETOBJTYPE_CLIENTINFO, nullptr, &Item, WAIT_TIMEOUT_MS, Clients()));
	const CNetObj_ClientInfo *pInfo = Item.As<CNetObj_ClientInfo>();
	// Names are packed four characters to an int with 128 added to each, so a zero character
	// becomes 0x80. The last int has its lowest byte cleared as the terminator, hence 0x80808000.
	EXPECT_EQ((unsigned)pInfo->m_aClan[0], 0x80808080u);
	EXPECT_EQ((unsigned)pInfo->m_aClan[1], 0x80808080u);
	EXPECT_EQ((unsigned)pInfo->m_aClan[2], 0x80808000u);
}

TEST_F(Players, OpenScoreboardRefreshesTheLatenciesOfPlayingPlayers)
{
	ASSERT_TRUE(Start());
	ASSERT_TRUE(Join("alice"));
	ASSERT_TRUE(Join("bob"));
	ASSERT_TRUE(Join("carol"));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CPlayer *pAlice = pContext->m_apPlayers[0];
		pContext->m_apPlayers[1]->m_Latency.m_Min = 42;
		pContext->m_apPlayers[2]->m_Latency.m_Min = 17;
		pContext->m_apPlayers[2]->SetTeam(-1);
		// Differs from carol's latency of 17, so an unwanted refresh would show.
		pAlice->m_aActLatency[2] = 99;
		pAlice->m_PlayerFlags = 0;
		// Called by hand within one job, so no server tick can change the latencies or flags
		// between the steps.
		pAlice->PostTick();
		EXPECT_EQ(pAlice->m_aActLatency[1], 0);
		pAlice->m_PlayerFlags = PLAYERFLAG_SCOREBOARD;
		pAlice->PostTick();
		EXPECT_EQ(pAlice->m_aActLatency[1], 42);
		EXPECT_EQ(pAlice->m_aActLatency[2], 99); // a spectator keeps its old entry
	}));
}

TEST_F(Players, ClientThatNeverEnteredIsNotTickedAndLeavesQuietly)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	// Bob stops just short of entering: his player object exists, but he is not in the game yet.
	CTestClient *pBob = Join("bob", nullptr, CTestClient::JOIN_READY_TO_ENTER);
	ASSERT_TRUE(pAlice && pBob);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->m_apPlayers[1]->m_ChatScore = 100;
		// A team other than 0, so that the reset on leaving can be seen.
		pContext->Teams()->m_Core.Team(1, 5);
	}));
	// a ticked player would lose chat score every tick
	ASSERT_TRUE(WaitTicks(10));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_EQ(pContext->m_apPlayers[1]->m_ChatScore, 100);
		EXPECT_EQ(pContext->GetPlayerChar(1), nullptr);
	}));
	pBob->Disconnect("not today");
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return !pContext->m_apPlayers[1]; }));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->Teams()->m_Core.Team(1), 0); }));
	// Serves as a marker: a leave message would have been sent earlier, so once this line arrives
	// its absence is certain.
	Say(pAlice, "still here");
	ASSERT_TRUE(WaitForChat(pAlice, "still here"));
	EXPECT_FALSE(HasChat(*pAlice, "has left the game"));
	EXPECT_FALSE(CLogCapture::Has("game", "leave player='1:bob'"));
}

TEST_F(Players, EmoticonsSetTheCharactersEyes)
{
	// Without a delay the second emoticon cannot be dropped for coming too soon, which would make
	// the last check pass for the wrong reason.
	ASSERT_TRUE(Start({"sv_emoticon_delay 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	CNetMsg_Cl_Emoticon Msg;
	Msg.m_Emoticon = 9;
	Send(pAlice, Msg);
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		return pChr && pChr->m_EmoteType == EMOTE_ANGRY && pChr->m_EmoteStop > pContext->Server()->Tick();
	}));
	ASSERT_TRUE(m_Game.Execute("sv_emotional_zibs 0"));
	Msg.m_Emoticon = 2;
	Send(pAlice, Msg);
	// Nothing visible is expected, so the test waits until the server has handled the message
	// before looking at the eyes.
	ASSERT_TRUE(Sync());
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_NE(pContext->GetPlayerChar(0)->m_EmoteType, EMOTE_HAPPY); }));
}

TEST_F(Players, VoteCreatorInARaceTeamCannotKillItself)
{
	ASSERT_TRUE(Start({"sv_kill_delay 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->Teams()->SetForceCharacterTeam(0, 2);
		pContext->m_VoteCreator = 0;
		// Keeps the vote open for 25 seconds, in units of the clock's frequency, well past the
		// kill attempt.
		pContext->m_VoteCloseTime = time_get() + time_freq() * 25;
	}));
	Send(pAlice, CNetMsg_Cl_Kill());
	EXPECT_TRUE(WaitForChat(pAlice, "You are running a vote please try again after the vote is done!"));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_NE(pContext->GetPlayerChar(0), nullptr);
		pContext->m_VoteCloseTime = 0;
	}));
}

TEST_F(Players, RacingClientSeesItsOwnStartAsTheRoundStart)
{
	ASSERT_TRUE(Start({"sv_tournament_mode 1"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	// Tournament mode leaves joining players as spectators, so alice is put into the game by hand
	// and bob stays without a character.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_apPlayers[0]->SetTeam(0); }));
	SendFire(pAlice);
	ASSERT_TRUE(WaitAlive(0));
	int Start = 0, RoundStart = 0;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		// Starts the run directly, without a walk over a start line. The start tick is read in the
		// same job, and the snapshot must show exactly that value.
		pContext->Teams()->OnCharacterStart(0);
		Start = pContext->GetPlayerChar(0)->m_StartTime;
		RoundStart = pContext->m_pController->RoundStartTick();
		EXPECT_EQ(pContext->GetPlayerChar(0)->m_RaceState, CCharacter::RACE_STARTED);
	}));
	EXPECT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_GAMEINFO, [Start](const CSnapItemView &It) { return It.As<CNetObj_GameInfo>()->m_RoundStartTick == Start; }, nullptr, WAIT_TIMEOUT_MS, Clients()));
	// a spectator without a character sees the controller's
	EXPECT_TRUE(WaitForSnapItem(
		*pBob, NETOBJTYPE_GAMEINFO, [RoundStart](const CSnapItemView &It) { return It.As<CNetObj_GameInfo>()->m_RoundStartTick == RoundStart; }, nullptr, WAIT_TIMEOUT_MS, Clients()));
}
