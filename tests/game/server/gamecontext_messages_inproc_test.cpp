/* Client game messages through the real server: team and spectator choices with their delays,
 * info changes, self-kill, emoticons, the world's pause, the vote option list of a new client
 * and the mod client's hello. */
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>
#include <game/server/score.h>
#include <game/server/teams.h>

#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Sends client messages to a running server and checks the result from two sides: what arrives at
// the clients, and what the context holds, read through m_Game.Run. Each test starts the server
// and then joins its clients, whose ids follow the order of joining from 0. Where a request must
// have an effect, the test waits for it; where it must have none, the test calls Sync first and
// only then compares state and messages. Stamps such as m_LastSetTeam and m_LastKill show whether
// the server accepted a request.
class GameMessages : public CGameServerFixture
{
protected:
	void Spectate(CTestClient *pClient, int SpectatorID)
	{
		CNetMsg_Cl_SetSpectatorMode Msg;
		Msg.m_SpectatorID = SpectatorID;
		Send(pClient, Msg);
	}
	// Clan, country and colours are fixed here, and the info test compares the snapped client info
	// with these same numbers, so a change to one needs a change to the other.
	void ChangeInfo(CTestClient *pClient, const char *pName, const char *pSkin)
	{
		CNetMsg_Cl_ChangeInfo Msg;
		Msg.m_pName = pName;
		Msg.m_pClan = "clan";
		Msg.m_Country = 276;
		Msg.m_pSkin = pSkin;
		Msg.m_UseCustomColor = 1;
		Msg.m_ColorBody = 1234;
		Msg.m_ColorFeet = 5678;
		Send(pClient, Msg);
	}
	// Takes a pointer to member, so one helper reads any int field of a player. With no player in
	// the slot the odd start value comes back, which no test expects, so a missing player shows up
	// as a failed comparison. The lambda writes a local variable by reference and so relies on Run
	// returning only after it has run.
	int PlayerInt(int ClientID, int CPlayer::*pMember)
	{
		int Value = -12345;
		m_Game.Run([&](CGameContext *pContext) {
			if(pContext->m_apPlayers[ClientID])
				Value = pContext->m_apPlayers[ClientID]->*pMember;
		});
		return Value;
	}
	// Separate from PlayerInt because the team is read through a method, not an int field.
	// Spectators give -1, players in the game 0.
	int Team(int ClientID)
	{
		int Value = -12345;
		m_Game.Run([&](CGameContext *pContext) {
			if(pContext->m_apPlayers[ClientID])
				Value = pContext->m_apPlayers[ClientID]->GetTeam();
		});
		return Value;
	}
	// Appends vote options straight to the option list, as the vote commands do.
	void AddOptions(int Num)
	{
		ASSERT_TRUE(m_Game.Run([Num](CGameContext *pContext) {
			for(int i = 0; i < Num; i++)
			{
				const char *pCommand = "say hi";
				// The command text runs on past the end of the struct: "say hi" adds 6 bytes, and
				// its terminator uses room the struct already has in m_aCommand. The memory
				// belongs to the context's option heap, so nothing is freed here.
				auto *pOption = (CGameContext::CVoteOptionServer *)pContext->m_pVoteOptionHeap->Allocate(sizeof(CGameContext::CVoteOptionServer) + strlen(pCommand));
				pOption->m_pNext = nullptr;
				pOption->m_pPrev = pContext->m_pVoteOptionLast;
				// Keeps the list linked in both directions. For the first option there is no
				// predecessor to update, and the check on m_pVoteOptionFirst below makes it the
				// head as well as the tail.
				if(pOption->m_pPrev)
					pOption->m_pPrev->m_pNext = pOption;
				pContext->m_pVoteOptionLast = pOption;
				if(!pContext->m_pVoteOptionFirst)
					pContext->m_pVoteOptionFirst = pOption;
				// The number is the count before this option is added, so 16 options on an empty
				// list are called "option 0" to "option 15".
				str_format(pOption->m_aDescription, sizeof(pOption->m_aDescription), "option %d", pContext->m_NumVoteOptions);
				memcpy(pOption->m_aCommand, pCommand, strlen(pCommand) + 1);
				pContext->m_NumVoteOptions++;
			}
		}));
	}
	// Tries to decode each message the client holds and keeps those that turn out to be option
	// lists, in their stored order, so index 0 is the first list.
	static std::vector<CVoteOptionListMsg> OptionLists(CTestClient &Client)
	{
		std::vector<CVoteOptionListMsg> vLists;
		for(const auto &Msg : Client.Messages())
		{
			CVoteOptionListMsg List;
			if(DecodeVoteOptionList(Msg, &List))
				vLists.push_back(List);
		}
		return vLists;
	}
};
} // namespace

TEST_F(GameMessages, TeamChangesAreAnnouncedAndRateLimited)
{
	ASSERT_TRUE(Start({"sv_team_change_delay 3"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);

	// the current team is no change
	SetTeam(pAlice, 0);
	// Follows directly on the request for team 0 and must still go through: asking for the current
	// team may not start the delay.
	SetTeam(pAlice, -1);
	ASSERT_TRUE(WaitForChat(pAlice, "'alice' joined the spectators"));
	EXPECT_EQ(Team(0), -1);
	CSnapItemView Info;
	EXPECT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_PLAYERINFO, [](const CSnapItemView &It) { return It.As<CNetObj_PlayerInfo>()->m_Team == -1; }, &Info, WAIT_TIMEOUT_MS, Clients()));
	// Kept to show later that a refused request leaves the stamp alone. If it renewed the stamp, a
	// client that keeps asking would push the end of its delay further away each time.
	const int Stamp = PlayerInt(0, &CPlayer::m_LastSetTeam);
	EXPECT_GT(Stamp, 0);

	// within the delay the request is ignored, without a reply
	SetTeam(pAlice, 0);
	// Without this wait the checks below could pass just because the server had not handled the
	// request yet.
	ASSERT_TRUE(Sync());
	EXPECT_EQ(Team(0), -1);
	EXPECT_FALSE(HasChat(*pAlice, "'alice' joined the game"));
	EXPECT_EQ(PlayerInt(0, &CPlayer::m_LastSetTeam), Stamp);

	// the delay only applies with spam protection
	ASSERT_TRUE(m_Game.Execute("sv_spamprotection 0"));
	SetTeam(pAlice, 1); // any team but the spectators is the game
	ASSERT_TRUE(WaitForChat(pAlice, "'alice' joined the game"));
	// The request named team 1, but the player is stored in team 0.
	EXPECT_EQ(Team(0), 0);
}

TEST_F(GameMessages, FullGameAndPausedSpectatorsAreRefused)
{
	// one playing slot: the second client starts as a spectator
	ASSERT_TRUE(Start({"sv_spectator_slots 15"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	EXPECT_EQ(Team(0), 0);
	EXPECT_EQ(Team(1), -1);

	SetTeam(pBob, 0);
	auto pBroadcast = pBob->WaitFor(false, NETMSGTYPE_SV_BROADCAST, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pBroadcast);
	EXPECT_EQ(MessageText(*pBroadcast), "Only 1 active players are allowed");
	EXPECT_EQ(Team(1), -1);

	// Opens the playing slots, and spam protection goes off below, so that neither the full game
	// nor the team change delay can be what stops Bob's second request. Only the pause is left to
	// refuse it.
	ASSERT_TRUE(m_Game.Execute("sv_spectator_slots 0"));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_apPlayers[1]->m_IsPaused = true; }));
	ASSERT_TRUE(m_Game.Execute("sv_spamprotection 0"));
	SetTeam(pBob, 0);
	EXPECT_TRUE(WaitForChat(pBob, "Use /pause first then you can kill"));
	EXPECT_EQ(Team(1), -1);
}

TEST_F(GameMessages, SpectatorsFollowPlayersAndFallBackToFreeView)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	ASSERT_TRUE(pAlice && pBob && pCarol);
	SetTeam(pAlice, -1);
	SetTeam(pCarol, -1);
	ASSERT_TRUE(WaitForChat(pAlice, "'carol' joined the spectators"));

	// a spectator cannot be followed
	Spectate(pAlice, 2);
	EXPECT_TRUE(WaitForChat(pAlice, "Invalid spectator id used"));
	Spectate(pAlice, 1);
	// Following Bob first gives the next check a value to protect: the id must stay 1 and become
	// neither Alice's own 0 nor the free view's -1.
	EXPECT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_SPECTATORINFO, [](const CSnapItemView &It) { return It.As<CNetObj_SpectatorInfo>()->m_SpectatorID == 1; }, nullptr, WAIT_TIMEOUT_MS, Clients()));
	// the own id is ignored
	Spectate(pAlice, 0);
	ASSERT_TRUE(Sync());
	EXPECT_EQ(PlayerInt(0, &CPlayer::m_SpectatorID), 1);

	// the followed player goes to the spectators: free view
	SetTeam(pBob, -1);
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_SpectatorID == -1; }));

	// and when the followed client leaves
	SetTeam(pBob, 0);
	// Bob has to be back in the game before Alice asks to follow him, since a spectator is refused
	// as a target.
	ASSERT_TRUE(WaitForChat(pAlice, "'bob' joined the game"));
	Spectate(pAlice, 1);
	// The id is still -1 from the fallback before. Waiting for 1 makes sure that the -1 after the
	// disconnect is a new change.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_SpectatorID == 1; }));
	pBob->Disconnect("bye");
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return !pContext->m_apPlayers[1] && pContext->m_apPlayers[0]->m_SpectatorID == -1; }));
}

TEST_F(GameMessages, InfoChangesRenameAndAreRateLimited)
{
	ASSERT_TRUE(Start({"sv_info_change_delay 5"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	// the start info stamped the info change: wait for a clean slate
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_apPlayers[0]->m_LastChangeInfo = 0; }));

	ChangeInfo(pAlice, "alicia", "a skin name longer than twenty-three characters");
	ASSERT_TRUE(WaitForChat(pBob, "'alice' changed name to 'alicia'"));
	CSnapItemView Item;
	// The condition asks for the new name as well as the id, because snapshots from before the
	// change carry the same id with "alice".
	ASSERT_TRUE(WaitForSnapItem(
		*pBob, NETOBJTYPE_CLIENTINFO,
		[](const CSnapItemView &It) { return It.m_ID == 0 && IntsToStr(It.As<CNetObj_ClientInfo>()->m_aName, 4) == "alicia"; }, &Item, WAIT_TIMEOUT_MS, Clients()));
	const CNetObj_ClientInfo *pInfo = Item.As<CNetObj_ClientInfo>();
	EXPECT_EQ(IntsToStr(pInfo->m_aClan, 3), "clan");
	EXPECT_EQ(pInfo->m_Country, 276);
	// The skin travels in 6 ints of 4 characters, 24 in all with the terminator, so 23 characters
	// are left: "a skin name longer than".
	EXPECT_EQ(IntsToStr(pInfo->m_aSkin, 6), std::string("a skin name longer than twenty-three characters").substr(0, 23));
	EXPECT_EQ(pInfo->m_UseCustomColor, 1);
	EXPECT_EQ(pInfo->m_ColorBody, 1234);
	EXPECT_EQ(pInfo->m_ColorFeet, 5678);

	// within the delay: nothing changes
	ChangeInfo(pAlice, "alfred", "default");
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pBob, "'alicia' changed name to 'alfred'"));
	bool StillAlicia = false;
	// A missing chat line alone would not prove that the name stood, so the server's own record of
	// it is read too.
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { StillAlicia = str_comp(pContext->Server()->ClientName(0), "alicia") == 0; }));
	EXPECT_TRUE(StillAlicia);

	// the same name again: no announcement
	ASSERT_TRUE(m_Game.Execute("sv_spamprotection 0"));
	// The skin changes along with the repeated name. Its arrival in a snapshot shows that the
	// request was handled, which gives the check for a missing announcement its meaning.
	ChangeInfo(pAlice, "alicia", "default");
	ASSERT_TRUE(WaitForSnapItem(
		*pBob, NETOBJTYPE_CLIENTINFO,
		[](const CSnapItemView &It) { return It.m_ID == 0 && IntsToStr(It.As<CNetObj_ClientInfo>()->m_aSkin, 6) == "default"; }, nullptr, WAIT_TIMEOUT_MS, Clients()));
	EXPECT_FALSE(HasChat(*pBob, "'alicia' changed name to 'alicia'"));
}

TEST_F(GameMessages, StartInfoIsTakenOnlyOnce)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	pAlice->SendStartInfo("mallory");
	ASSERT_TRUE(Sync());
	// The ready message answers the start info during a join, so another one here would mean that
	// the second start info had been accepted.
	EXPECT_FALSE(HasGameMessage(*pAlice, NETMSGTYPE_SV_READYTOENTER));
	bool StillAlice = false;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { StillAlice = str_comp(pContext->Server()->ClientName(0), "alice") == 0; }));
	EXPECT_TRUE(StillAlice);
}

TEST_F(GameMessages, SelfKillIsRateLimitedEvenWithoutSpamProtection)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0", "sv_kill_delay 3"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	Send(pAlice, CNetMsg_Cl_Kill());
	// The stamp is 0 until the first kill is accepted, so any other value means it was handled.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0]->m_LastKill != 0; }));
	const int Stamp = PlayerInt(0, &CPlayer::m_LastKill);
	Send(pAlice, CNetMsg_Cl_Kill());
	ASSERT_TRUE(Sync());
	EXPECT_EQ(PlayerInt(0, &CPlayer::m_LastKill), Stamp);
}

TEST_F(GameMessages, EmoticonsGoToEveryoneAndAreRateLimited)
{
	ASSERT_TRUE(Start({"sv_emoticon_delay 3"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	ClearMessages(*pBob);

	CNetMsg_Cl_Emoticon Msg;
	Msg.m_Emoticon = 7;
	Send(pAlice, Msg);
	auto pEmote = pBob->WaitFor(false, NETMSGTYPE_SV_EMOTICON, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pEmote);
	// The first number is the sender's client id, the second the emoticon.
	EXPECT_EQ(MessageInts(*pEmote), (std::vector<int>{0, 7}));

	Msg.m_Emoticon = 3;
	Send(pAlice, Msg);
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasGameMessage(*pBob, NETMSGTYPE_SV_EMOTICON));
}

TEST_F(GameMessages, PausedWorldIgnoresTeamKillAndEmoticonAndShowsThePauseFlag)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_World.m_Paused = true; }));
	// Seeing the flag in a snapshot also proves that the pause is in force before the requests
	// below are sent.
	EXPECT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_GAMEINFO, [](const CSnapItemView &It) { return It.As<CNetObj_GameInfo>()->m_GameStateFlags == GAMESTATEFLAG_PAUSED; }, nullptr, WAIT_TIMEOUT_MS, Clients()));
	ClearMessages(*pAlice);

	SetTeam(pAlice, -1);
	Send(pAlice, CNetMsg_Cl_Kill());
	CNetMsg_Cl_Emoticon Emoticon;
	Emoticon.m_Emoticon = 1;
	Send(pAlice, Emoticon);
	ASSERT_TRUE(Sync());
	EXPECT_EQ(Team(0), 0);
	EXPECT_EQ(PlayerInt(0, &CPlayer::m_LastKill), 0);
	EXPECT_FALSE(HasGameMessage(*pAlice, NETMSGTYPE_SV_EMOTICON));

	// and the inputs do not reach the player: a new aim would count as activity
	const int LastAction = PlayerInt(0, &CPlayer::m_LastActionTick);
	// Only the aim differs from an idle input, the pair (50, 70) in the second and third places.
	const int aInput[10] = {0, 50, 70, 0, 0, 0, 0, 0, 0, 0};
	pAlice->SendInputData(pAlice->LastSnapTick(), pAlice->LastSnapTick() + 1, aInput, 10, 40);
	ASSERT_TRUE(Sync());
	EXPECT_EQ(PlayerInt(0, &CPlayer::m_LastActionTick), LastAction);

	// The same team request now succeeds, so the pause alone was holding it back.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_World.m_Paused = false; }));
	SetTeam(pAlice, -1);
	EXPECT_TRUE(WaitForChat(pAlice, "'alice' joined the spectators"));
}

TEST_F(GameMessages, NewClientGetsTheVoteOptionsInListsOfFifteen)
{
	ASSERT_TRUE(Start());
	// The options must exist before the client joins, because the lists are sent during the
	// handshake, before the ready message.
	AddOptions(16);
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	std::vector<CVoteOptionListMsg> vLists = OptionLists(*pAlice);
	ASSERT_EQ(vLists.size(), 2u);
	EXPECT_EQ(vLists[0].m_NumOptions, 15);
	EXPECT_EQ(vLists[0].m_vDescriptions[0], "option 0");
	EXPECT_EQ(vLists[0].m_vDescriptions[14], "option 14");
	EXPECT_EQ(vLists[1].m_NumOptions, 1);
	EXPECT_EQ(vLists[1].m_vDescriptions[0], "option 15");
	// A list message has room for 15 descriptions whatever its count says; the unused places
	// arrive as empty strings.
	EXPECT_EQ(vLists[1].m_vDescriptions[1], "");
	EXPECT_EQ(vLists[1].m_vDescriptions[14], "");

	// the clear comes before the lists, the tuning after them
	const std::vector<int> vIDs = ArrivedGameMessageIDs(*pAlice);
	auto Clear = std::find(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTECLEAROPTIONS);
	auto List = std::find(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTEOPTIONLISTADD);
	auto Tuning = std::find(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_TUNEPARAMS);
	EXPECT_TRUE(Clear < List && List < Tuning);
}

// The boundary case: a list that is exactly full must not be followed by an empty second one.
TEST_F(GameMessages, FifteenVoteOptionsMakeOneList)
{
	ASSERT_TRUE(Start());
	AddOptions(15);
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	std::vector<CVoteOptionListMsg> vLists = OptionLists(*pAlice);
	ASSERT_EQ(vLists.size(), 1u);
	EXPECT_EQ(vLists[0].m_NumOptions, 15);
}

TEST_F(GameMessages, ModClientHelloGetsTeamsRecordAndTimes)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		// Times are held in seconds and sent in hundredths: 65.25 goes out as 6525, 12.5 as 1250
		// and the record of 10.0 as 1000. These fractions are exact in a float, so rounding cannot
		// blur the comparison.
		pContext->Score()->PlayerData(0)->m_CurrentTime = 65.25f;
		pContext->Score()->PlayerData(1)->m_CurrentTime = 12.5f;
		pContext->Score()->PlayerData(1)->m_BestTime = 12.5f;
		pContext->m_pController->m_CurrentRecord = 10.0f;
		pContext->Teams()->SetForceCharacterTeam(0, 4);
	}));
	ClearMessages(*pAlice);
	ClearMessages(*pBob);

	Send(pBob, CNetMsg_Cl_IsVortrun());
	auto pTeams = pBob->WaitFor(false, NETMSGTYPE_CL_TEAMSSTATE, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pTeams);
	std::vector<int> vTeams = MessageInts(*pTeams);
	// One entry for each client id, joined or not: Alice's forced team 4 is at index 0, Bob's 0 at
	// index 1.
	ASSERT_EQ(vTeams.size(), 16u);
	EXPECT_EQ(vTeams[0], 4);
	EXPECT_EQ(vTeams[1], 0);

	std::vector<int> vRecord = IntMessage(*pBob, NETMSGTYPE_SV_RECORD);
	// The map's record comes first, then the receiver's own best time.
	EXPECT_EQ(vRecord, (std::vector<int>{1000, 1250}));

	// the times of everyone who has one, to the new mod client; its own to everyone
	ASSERT_TRUE(Sync());
	// Each pair is a time and the client id it belongs to. Bob's own time reaches him twice, once
	// among the times of all players and once in the message that goes to everyone; Alice, who
	// sent no hello, gets only the latter.
	EXPECT_EQ(IntMessages(*pBob, NETMSGTYPE_SV_PLAYERTIME), (std::vector<std::vector<int>>{{6525, 0}, {1250, 1}, {1250, 1}}));
	EXPECT_EQ(IntMessage(*pAlice, NETMSGTYPE_SV_PLAYERTIME), (std::vector<int>{1250, 1}));

	bool ModClient = false;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { ModClient = pContext->m_apPlayers[1]->m_IsUsingVortrunClient; }));
	EXPECT_TRUE(ModClient);
	EXPECT_TRUE(CLogCapture::Has("Vortrun", "1 use Vortrun Client"));
}

TEST_F(GameMessages, HiddenScoresSendNoTimesToModClients)
{
	ASSERT_TRUE(Start({"sv_hide_score 1"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->Score()->PlayerData(0)->m_CurrentTime = 3.0f; }));
	Send(pAlice, CNetMsg_Cl_IsVortrun());
	// The record still comes, which shows that the hello was answered and that only the times were
	// held back.
	ASSERT_TRUE(pAlice->WaitFor(false, NETMSGTYPE_SV_RECORD, WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(Sync());
	EXPECT_TRUE(IntMessage(*pAlice, NETMSGTYPE_SV_PLAYERTIME).empty());
}

// The hello is answered once for each player: a client repeating it sends nobody anything
// more. The player made for the client at a map change is a new one, and is answered again.
TEST_F(GameMessages, ModClientHelloIsAnsweredOncePerPlayer)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	auto pfnGiveTimes = [](CGameContext *pContext) {
		pContext->Score()->PlayerData(0)->m_CurrentTime = 65.25f;
		pContext->Score()->PlayerData(1)->m_CurrentTime = 12.5f;
	};
	ASSERT_TRUE(m_Game.Run(pfnGiveTimes));
	ClearMessages(*pAlice);
	ClearMessages(*pBob);

	for(int i = 0; i < 100; i++)
		Send(pBob, CNetMsg_Cl_IsVortrun());
	ASSERT_TRUE(Sync());
	// Alice gets one message for every hello that is answered, so 100 answers would show here as
	// 100 entries.
	EXPECT_EQ(IntMessages(*pAlice, NETMSGTYPE_SV_PLAYERTIME), (std::vector<std::vector<int>>{{1250, 1}}));
	EXPECT_EQ(IntMessages(*pBob, NETMSGTYPE_SV_PLAYERTIME), (std::vector<std::vector<int>>{{6525, 0}, {1250, 1}, {1250, 1}}));
	EXPECT_EQ(IntMessages(*pBob, NETMSGTYPE_SV_RECORD).size(), 1u);
	EXPECT_EQ(IntMessages(*pBob, NETMSGTYPE_CL_TEAMSSTATE).size(), 1u);

	ASSERT_TRUE(m_Game.Execute("reload"));
	ASSERT_TRUE(pAlice->FollowMapChange("alice", WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(pBob->FollowMapChange("bob", WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] && pContext->m_apPlayers[1]; }));
	// The score store is made anew at a map start, so the times have to be set again or there
	// would be none to send. Both players must exist by then, hence the wait above.
	ASSERT_TRUE(m_Game.Run(pfnGiveTimes));
	ClearMessages(*pAlice);
	Send(pBob, CNetMsg_Cl_IsVortrun());
	Send(pBob, CNetMsg_Cl_IsVortrun());
	ASSERT_TRUE(Sync());
	EXPECT_EQ(IntMessages(*pAlice, NETMSGTYPE_SV_PLAYERTIME), (std::vector<std::vector<int>>{{1250, 1}}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_TRUE(pContext->m_apPlayers[1]->m_IsUsingVortrunClient); }));
}
