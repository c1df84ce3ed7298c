/* Chat through the real server: lines to everyone, to the spectators and to a race team, spam
 * protection, address mutes and their commands, chat commands with replies as chat, "/me", the
 * reply parsing of the chat callbacks and the motd chain. */
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

#include <string>

namespace
{
class GameChat : public CGameServerFixture
{
protected:
	void SetSpectator(CTestClient *pClient, const char *pName)
	{
		SetTeam(pClient, -1);
		ASSERT_TRUE(WaitForChat(pClient, std::string("'") + pName + "' joined the spectators"));
	}
	static bool Contains(const std::vector<std::string> &vLines, const std::string &Text)
	{
		for(const std::string &Line : vLines)
		{
			if(Line.find(Text) != std::string::npos)
				return true;
		}
		return false;
	}
	int NumMutes()
	{
		int Num = -1;
		m_Game.Run([&](CGameContext *pContext) { Num = pContext->m_NumMutes; });
		return Num;
	}
	// The seconds left of the mute of that address as "mutes" lists it; -1 when it lists none.
	int MuteSecondsLeft(const std::string &Addr)
	{
		std::vector<std::string> vReplies;
		if(!m_Game.Execute("mutes", &vReplies))
			return -1;
		const std::string Key = "\"" + Addr + "\", ";
		for(const std::string &Line : vReplies)
		{
			size_t Pos = Line.find(Key);
			if(Pos != std::string::npos)
				return std::stoi(Line.substr(Pos + Key.size()));
		}
		return -1;
	}
};
} // namespace

TEST_F(GameChat, LineToEveryoneCarriesTheSendersIdAndIsLogged)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	Say(pAlice, "hello bob");
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pBob, "hello bob", &Line));
	EXPECT_EQ(Line.m_ClientID, 0);
	EXPECT_EQ(Line.m_Team, 0);
	EXPECT_EQ(Line.m_Text, "hello bob");
	ASSERT_TRUE(WaitForChat(pAlice, "hello bob"));
	// The second number of the log entry is -2 for this public line, although clients receive it
	// with team 0.
	EXPECT_TRUE(CLogCapture::Has("chat", "0:-2:alice: hello bob"));
}

TEST_F(GameChat, ControlCharactersBecomeBlanksAndLongLinesAreRefused)
{
	// Several lines follow each other at once here; the chat delay would hold back the later ones.
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);

	Say(pAlice, "tab\there");
	EXPECT_TRUE(WaitForChat(pAlice, "tab here"));

	// The two lengths sit on either side of the limit: 370 characters are accepted, 371 are
	// refused as a whole.
	const std::string Longest(370, 'x');
	const std::string TooLong(371, 'y');
	Say(pAlice, TooLong.c_str());
	EXPECT_TRUE(WaitForChat(pAlice, "Your Message is too long"));
	Say(pAlice, Longest.c_str());
	// the line itself is cut to what a chat line holds
	EXPECT_TRUE(WaitForChat(pAlice, std::string(255, 'x')));
	// A sender gets a copy of a line that goes out, so alice's own chat is enough to show that the
	// refused line was not sent in a shortened form either.
	EXPECT_FALSE(HasChat(*pAlice, "yyyy"));
}

TEST_F(GameChat, SpectatorTeamChatReachesOnlySpectators)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	ASSERT_TRUE(pAlice && pBob && pCarol);
	SetSpectator(pAlice, "alice");
	SetSpectator(pCarol, "carol");

	// The last argument marks the line as team chat. As alice is a spectator, it goes to the
	// spectators; bob, still in the game, is the one who must miss it.
	Say(pAlice, "spectators only", 1);
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pCarol, "spectators only", &Line));
	EXPECT_EQ(Line.m_Team, 1);
	EXPECT_EQ(Line.m_ClientID, 0);
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pBob, "spectators only"));
}

TEST_F(GameChat, RaceTeamChatReachesThePlayersOfThatRaceTeam)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	CTestClient *pDave = Join("dave");
	ASSERT_TRUE(pAlice && pBob && pCarol && pDave);
	// carol covers the case of a spectator, who must not hear race team 0 although she was not put
	// in another race team.
	SetSpectator(pCarol, "carol");
	// dave races in team 3
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->Teams()->SetForceCharacterTeam(3, 3); }));

	Say(pAlice, "team zero", 1);
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pBob, "team zero", &Line));
	// Team 1 is the mark of team chat, not the number of the race team, which is 0 here.
	EXPECT_EQ(Line.m_Team, 1);
	ASSERT_TRUE(WaitForChat(pAlice, "team zero"));
	Say(pDave, "team three", 1);
	// dave is alone in team 3, so his own copy is the sign that the line was handled before the
	// others are checked for it.
	ASSERT_TRUE(WaitForChat(pDave, "team three"));
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pCarol, "team zero"));
	EXPECT_FALSE(HasChat(*pDave, "team zero"));
	EXPECT_FALSE(HasChat(*pAlice, "team three"));
	EXPECT_FALSE(HasChat(*pBob, "team three"));
}

TEST_F(GameChat, SecondLineWithinTheChatDelayIsEchoedBackAsMuted)
{
	ASSERT_TRUE(Start({"sv_spamprotection 1", "sv_chat_delay 5"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	Say(pAlice, "first line");
	ASSERT_TRUE(WaitForChat(pBob, "first line"));
	Say(pAlice, "second line");
	CChatLine Line;
	// The sender gets two server lines, the heading and then the text. An id of 0 instead of -1
	// would mean that the line went out as ordinary chat.
	ASSERT_TRUE(WaitForChat(pAlice, "Muted text:", &Line));
	EXPECT_EQ(Line.m_ClientID, -1);
	ASSERT_TRUE(WaitForChat(pAlice, "second line", &Line));
	EXPECT_EQ(Line.m_ClientID, -1); // only the echo, from the server
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pBob, "second line"));
}

TEST_F(GameChat, ChatScoreAboveTheThresholdMutesTheAddressEvenWithoutSpamProtection)
{
	// every line adds the whole threshold: the first reaches it, the second crosses it
	ASSERT_TRUE(Start({"sv_spamprotection 0", "sv_chat_penalty 1000", "sv_chat_threshold 1000", "sv_spam_mute_duration 40"}));
	// The mute goes by address, so alice gets one that bob does not share.
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	Say(pAlice, "one");
	ASSERT_TRUE(WaitForChat(pBob, "one"));
	Say(pAlice, "two");
	EXPECT_TRUE(WaitForChat(pBob, "'alice' has been muted for 40 seconds."));
	EXPECT_TRUE(WaitForChat(pAlice, "Muted text:"));
	EXPECT_EQ(NumMutes(), 1);
	ASSERT_TRUE(Sync());
	// The line that crosses the threshold is itself held back: bob gets the announcement in its
	// place.
	EXPECT_FALSE(HasChat(*pBob, "two"));

	// the address stays muted
	Say(pAlice, "three");
	EXPECT_TRUE(WaitForChat(pAlice, "You are not permitted to talk for the next"));
}

TEST_F(GameChat, MuteSurvivesAReconnectFromAnotherPort)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	std::vector<std::string> vReplies;
	ASSERT_TRUE(m_Game.Execute("muteid 0 120", &vReplies));
	EXPECT_TRUE(WaitForChat(pBob, "'alice' has been muted for 120 seconds."));
	Say(pAlice, "can you hear me");
	// The final 1 is the first digit of the seconds left: 120 down to 100 all match, which leaves
	// 20 seconds for the line to be handled.
	EXPECT_TRUE(WaitForChat(pAlice, "You are not permitted to talk for the next 1"));

	pAlice->Disconnect("reconnecting");
	// The old player must be gone before the same name joins again, or the two would be in the
	// game together.
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return !pContext->m_apPlayers[0]; }));
	CTestClient *pAgain = Join("alice", "127.0.0.2");
	ASSERT_TRUE(pAgain);
	Say(pAgain, "and now");
	EXPECT_TRUE(WaitForChat(pAgain, "You are not permitted to talk for the next"));

	// another address is not muted
	Say(pBob, "bob is fine");
	// A mute stops talking, not listening: the muted client still receives bob's line.
	EXPECT_TRUE(WaitForChat(pAgain, "bob is fine"));
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pBob, "and now"));
}

TEST_F(GameChat, MuteCommands)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	CTestClient *pBob = Join("bob", "127.0.0.3");
	ASSERT_TRUE(pAlice && pBob);
	std::vector<std::string> vReplies;

	ASSERT_TRUE(m_Game.Execute("mute", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "Use either 'muteid <client_id> <seconds>' or 'muteip <ip> <seconds>'"));

	ASSERT_TRUE(m_Game.Execute("muteip nonsense 10", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "Invalid network address to mute"));
	// The refused address left no entry, so the next mute takes index 0. The list positions
	// checked further down depend on this.
	EXPECT_EQ(NumMutes(), 0);

	// an address without a port mutes whoever comes from it
	ASSERT_TRUE(m_Game.Execute("muteip 127.0.0.3 30", &vReplies));
	// muteip announces the address, where muteid announces the player's name.
	EXPECT_TRUE(WaitForChat(pAlice, "'127.0.0.3' has been muted for 30 seconds."));
	Say(pBob, "bob talks");
	EXPECT_TRUE(WaitForChat(pBob, "You are not permitted to talk for the next"));

	// seconds are clamped to 1..86400; muting again refreshes the entry
	ASSERT_TRUE(m_Game.Execute("muteid 0 0"));
	EXPECT_TRUE(WaitForChat(pBob, "'alice' has been muted for 1 seconds."));
	ASSERT_TRUE(m_Game.Execute("muteid 0 999999"));
	EXPECT_TRUE(WaitForChat(pBob, "'alice' has been muted for 86400 seconds."));
	// One entry for each of the two addresses: the second muteid changed alice's time and added
	// nothing.
	EXPECT_EQ(NumMutes(), 2);

	ASSERT_TRUE(m_Game.Execute("mutes", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "Active mutes:"));
	EXPECT_TRUE(Contains(vReplies, "0: \"127.0.0.3:0\", "));
	// "86" is the start of the seconds left, from 86400 down to 86000, so this also shows that the
	// refresh replaced the first mute of 1 second.
	EXPECT_TRUE(Contains(vReplies, "1: \"127.0.0.2:0\", 86"));

	// the victim number is an index into the list; the last entry moves into its place
	ASSERT_TRUE(m_Game.Execute("unmute 0", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "Unmuted 127.0.0.3:0"));
	ASSERT_TRUE(m_Game.Execute("mutes", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "0: \"127.0.0.2:0\""));
	EXPECT_EQ(NumMutes(), 1);
	// bob's entry was the one at index 0, so he can talk again while alice stays muted.
	Say(pBob, "bob is back");
	EXPECT_TRUE(WaitForChat(pAlice, "bob is back"));
}

TEST_F(GameChat, FullMuteListRefusesFurtherAddressesAndExpiredMutesGo)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	// Every address differs, as a repeated one would refresh its entry instead of filling another.
	// The duration of 1 second lets the wait at the end see the list empty itself.
	for(int i = 0; i < CGameContext::MAX_MUTES; i++)
		ASSERT_TRUE(m_Game.Execute("muteip 10.0.0." + std::to_string(i + 1) + " 1"));
	EXPECT_EQ(NumMutes(), CGameContext::MAX_MUTES);
	std::vector<std::string> vReplies;
	// This address lies outside the range used by the loop, so it needs a new entry and cannot
	// pass as a refresh.
	ASSERT_TRUE(m_Game.Execute("muteip 10.0.1.1 1", &vReplies));
	EXPECT_TRUE(Contains(vReplies, "mute array is full"));
	// one second later every entry has expired and is gone
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_NumMutes == 0; }));
}

TEST_F(GameChat, ChatCommandsRunAtTheClientsLevelWithRepliesAsChat)
{
	ASSERT_TRUE(Start({"sv_slash_me 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	Say(pAlice, "/me waves");
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pAlice, "/me is disabled on this server, admin can enable it by using sv_slash_me", &Line));
	EXPECT_EQ(Line.m_ClientID, -1);
	EXPECT_EQ(Line.m_Text, "/me is disabled on this server, admin can enable it by using sv_slash_me");

	// a moderator command is refused at level 0: the mute list stays empty
	Say(pAlice, "/muteip 1.2.3.4 60");
	// Without this the count could be read before the command was handled, and 0 would prove
	// nothing.
	ASSERT_TRUE(Sync());
	EXPECT_EQ(NumMutes(), 0);

	ASSERT_TRUE(m_Game.Execute("sv_slash_me 1"));
	Say(pAlice, "/me waves again");
	ASSERT_TRUE(WaitForChat(pBob, "### 'alice' waves again", &Line));
	EXPECT_EQ(Line.m_ClientID, -1);
	EXPECT_EQ(Line.m_Team, 0);
	// The text is the start of both lines alice typed, so this shows that neither reached bob in
	// its raw form.
	EXPECT_FALSE(HasChat(*pBob, "/me waves"));
}

TEST_F(GameChat, ConsoleRepliesLoseTheirOriginOnTheWayToChat)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	// The callbacks are called directly with made-up console lines. "[game]: hello" becomes
	// "hello", "[game]" alone becomes an empty line that is still sent, and text without an origin
	// stays as it is.
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CGameContext::CChatResponseTarget Target = {pContext, 0};
		CGameContext::SendChatResponse("[game]: hello", &Target);
		CGameContext::SendChatResponse("[game]", &Target);
		CGameContext::SendChatResponse("plain words", &Target);
		CGameContext::SendChatResponseAll("[server]: to everyone", pContext);
	}));
	// This is the last of the four replies, so once it is here the earlier ones have been sent
	// too.
	ASSERT_TRUE(WaitForChat(pBob, "to everyone"));
	ASSERT_TRUE(WaitForChat(pAlice, "to everyone"));
	std::vector<std::string> vTexts;
	for(const CChatLine &Line : ChatLines(*pAlice))
	{
		// Joining also produces server lines with id -1; they are left out by their wording so
		// that the exact comparison sees just the replies. A new greeting at joining would have to
		// be added here.
		if(Line.m_ClientID == -1 && Line.m_Text.find("entered") == std::string::npos && Line.m_Text.find("/info") == std::string::npos &&
			Line.m_Text.find("Welcome") == std::string::npos)
			vTexts.push_back(Line.m_Text);
	}
	EXPECT_EQ(vTexts, (std::vector<std::string>{"hello", "", "plain words", "to everyone"}));
	EXPECT_FALSE(HasChat(*pBob, "hello"));
}

TEST_F(GameChat, ChangedMotdReachesEveryPlayer)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	// A motd already received at joining could otherwise be taken for the new one.
	ClearMessages(*pAlice);

	ASSERT_TRUE(m_Game.Execute("sv_motd"));
	ASSERT_TRUE(m_Game.Execute("sv_motd Fresh news"));
	auto pMotd = pAlice->WaitFor(false, NETMSGTYPE_SV_MOTD, WAIT_TIMEOUT_MS, Clients());
	ASSERT_TRUE(pMotd);
	EXPECT_EQ(MessageText(*pMotd), "Fresh news");
	// printing the setting sent nothing
	ASSERT_TRUE(Sync());
	// This relies on WaitFor having taken the "Fresh news" message out; a second motd still lying
	// there would come from the bare "sv_motd".
	EXPECT_FALSE(HasGameMessage(*pAlice, NETMSGTYPE_SV_MOTD));
}

// A mute outlives map changes with the time it has left: it neither starts again nor grows
// when the new map's ticks start from 0, and it still runs out.
TEST_F(GameChat, MutesKeepTheirTimeLeftAcrossAMapChange)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	ASSERT_TRUE(pAlice);
	// the later the mute, the more a time kept in ticks of the old map would grow
	ASSERT_TRUE(WaitTicks(100));
	ASSERT_TRUE(m_Game.Execute("muteip 127.0.0.2 600"));
	ASSERT_TRUE(m_Game.Execute("muteip 10.1.2.3 2"));
	const int Before = MuteSecondsLeft("127.0.0.2:0");
	ASSERT_GE(Before, 590);

	ASSERT_TRUE(m_Game.Execute("reload"));
	ASSERT_TRUE(pAlice->FollowMapChange("alice", WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] != nullptr; }));
	const int After = MuteSecondsLeft("127.0.0.2:0");
	EXPECT_LE(After, Before);
	EXPECT_GE(After, Before - 60);
	Say(pAlice, "after the map change");
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pAlice, "You are not permitted to talk for the next ", &Line));
	const int Told = std::stoi(Line.m_Text.substr(std::string("You are not permitted to talk for the next ").size()));
	EXPECT_LE(Told, After);
	EXPECT_GE(Told, After - 60);

	// the short one runs out on the new map
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_NumMutes == 1; }));
	EXPECT_EQ(MuteSecondsLeft("10.1.2.3:0"), -1);
}

// Every connection from a muted address is muted: one that has not entered the game gets no
// line through, neither as chat nor as "/me" from the chat or the remote console. Nor does a
// connection that is not in the game chat from an address nobody muted.
TEST_F(GameChat, NoLineFromAConnectionThatIsNotInTheGame)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0", "sv_slash_me 1", "sv_max_clients_per_ip 3"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	CTestClient *pBob = Join("bob", "127.0.0.3");
	// one with a player that has not entered, one still loading the map (no player yet)
	CTestClient *pTwin = Join("twin", "127.0.0.2", CTestClient::JOIN_READY_TO_ENTER);
	CTestClient *pLoading = Join("loading", "127.0.0.2", CTestClient::JOIN_LOADING);
	CTestClient *pStranger = Join("stranger", "127.0.0.4", CTestClient::JOIN_READY_TO_ENTER);
	ASSERT_TRUE(pAlice && pBob && pTwin && pLoading && pStranger);
	ASSERT_TRUE(m_Game.Execute("muteip 127.0.0.2 600"));
	ASSERT_TRUE(WaitForChat(pBob, "'127.0.0.2' has been muted for 600 seconds."));

	Say(pAlice, "from alice");
	EXPECT_TRUE(WaitForChat(pAlice, "You are not permitted to talk for the next 59"));
	Say(pTwin, "line from the muted address");
	Say(pTwin, "/me waves from the muted address");
	pTwin->SendRcon("me whispers from the muted address");
	pLoading->SendRcon("me shouts from the muted address");
	Say(pStranger, "line from a stranger");
	ASSERT_TRUE(Sync());
	for(const CChatLine &Line : ChatLines(*pBob))
	{
		EXPECT_EQ(Line.m_Text.find("from the muted address"), std::string::npos) << Line.m_Text;
		EXPECT_EQ(Line.m_Text.find("from a stranger"), std::string::npos) << Line.m_Text;
	}
	EXPECT_FALSE(HasChat(*pBob, "from alice"));
}

// muteid mutes a connected client that is not in the game by its connection's address, and
// with it every connection from there.
TEST_F(GameChat, MuteIdTakesTheAddressOfAClientNotInTheGame)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	CTestClient *pBob = Join("bob", "127.0.0.3");
	ASSERT_TRUE(pAlice && pBob);
	struct
	{
		const char *m_pIp;
		CTestClient::EJoinStep m_Step;
		CTestClient *m_pSibling; // in the game from the same address
	} aCases[] = {
		{"127.0.0.2", CTestClient::JOIN_READY_TO_ENTER, pAlice}, // has a player
		{"127.0.0.3", CTestClient::JOIN_LOADING, pBob}, // has none yet
	};
	int ClientID = 2;
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pIp);
		ASSERT_TRUE(Join("twin", Case.m_pIp, Case.m_Step));
		ASSERT_TRUE(m_Game.Execute("muteid " + std::to_string(ClientID) + " 60"));
		EXPECT_TRUE(WaitForChat(Case.m_pSibling, "'(connecting client)' has been muted for 60 seconds."));
		EXPECT_GE(MuteSecondsLeft(std::string(Case.m_pIp) + ":0"), 58);
		Say(Case.m_pSibling, "still here");
		EXPECT_TRUE(WaitForChat(Case.m_pSibling, "You are not permitted to talk for the next 59"));
		ClientID++;
	}
	EXPECT_EQ(NumMutes(), 2);
}
