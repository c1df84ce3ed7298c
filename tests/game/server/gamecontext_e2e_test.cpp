/* End-to-end: the real gamesrv program with two clients: a chat line from one reaches the other
 * with the sender's id, both are snapped with each other's player and client infos, and the
 * server info lists both by name with the game type. A muted address gets no line through a
 * second connection that never enters the game. */
#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <support/game_client_view.h>
#include <support/server_info_reply.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class GameE2E : public CServerProgramTest
{
};
} // namespace

TEST_F(GameE2E, TwoClientsChatAndSeeEachOther)
{
	ASSERT_TRUE(StartServer({"sv_name \"Race night\""})) << m_Server.Log();
	auto pAlice = Join("alice");
	auto pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob) << m_Server.Log();
	std::vector<CTestClient *> vpBoth = {pAlice.get(), pBob.get()};

	pAlice->SendChat("hello from alice");

	CChatLine Line;
	ASSERT_TRUE(WaitForChat(*pBob, "hello from alice", &Line, WAIT_TIMEOUT_MS, vpBoth)) << m_Server.Log();
	EXPECT_EQ(Line.m_ClientID, 0);
	EXPECT_EQ(Line.m_Team, 0);
	EXPECT_EQ(Line.m_Text, "hello from alice");
	EXPECT_TRUE(m_Server.WaitForLog("0:-2:alice: hello from alice", 2000)) << m_Server.Log();

	for(CTestClient *pViewer : vpBoth)
	{
		const int Self = pViewer == pAlice.get() ? 0 : 1;
		for(int ID = 0; ID < 2; ID++)
		{
			SCOPED_TRACE(std::to_string(Self) + " sees " + std::to_string(ID));
			CSnapItemView Item;
			ASSERT_TRUE(WaitForSnapItem(
				*pViewer, NETOBJTYPE_CLIENTINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, vpBoth));
			EXPECT_EQ(IntsToStr(Item.As<CNetObj_ClientInfo>()->m_aName, 4), ID == 0 ? "alice" : "bob");
			ASSERT_TRUE(WaitForSnapItem(
				*pViewer, NETOBJTYPE_PLAYERINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, vpBoth));
			EXPECT_EQ(Item.As<CNetObj_PlayerInfo>()->m_ClientID, ID);
			EXPECT_EQ(Item.As<CNetObj_PlayerInfo>()->m_Local, ID == Self ? 1 : 0);
		}
		EXPECT_TRUE(WaitForSnapItem(*pViewer, NETOBJTYPE_GAMEINFO, nullptr, nullptr, WAIT_TIMEOUT_MS, vpBoth));
	}

	// a browser sees both players by name and the game type
	CTestClient Browser;
	ASSERT_TRUE(Browser.Open());
	std::vector<std::string> vStrings = QueryServerInfo(Browser, m_Port, 5);
	ASSERT_EQ(vStrings.size(), (size_t)SERVERINFO_NUM_HEAD_STRINGS + 2 * SERVERINFO_NUM_CLIENT_STRINGS);
	EXPECT_EQ(vStrings[0], "5");
	EXPECT_EQ(vStrings[2], "Race night");
	EXPECT_EQ(vStrings[4], "Vortrun");
	EXPECT_EQ(vStrings[6], "2"); // players
	EXPECT_EQ(vStrings[8], "2"); // clients
	EXPECT_EQ(vStrings[10], "alice");
	EXPECT_EQ(vStrings[13], "-9999"); // no time on this map yet
	EXPECT_EQ(vStrings[14], "1");
	EXPECT_EQ(vStrings[15], "bob");
	EXPECT_EQ(vStrings[19], "1");
}

TEST_F(GameE2E, MutedAddressGetsNoLineThroughAConnectionNotInTheGame)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass e2e-admin", "sv_spamprotection 0"})) << m_Server.Log();
	auto pAdmin = Join("admin", "127.0.0.1");
	auto pMuted = Join("muted", "127.0.0.2");
	ASSERT_TRUE(pAdmin && pMuted) << m_Server.Log();
	auto pTwin = std::make_unique<CTestClient>();
	ASSERT_TRUE(pTwin->Connect(m_Port, WAIT_TIMEOUT_MS, "127.0.0.2"));
	ASSERT_TRUE(pTwin->JoinGame("", "twin", CTestClient::JOIN_READY_TO_ENTER)) << pTwin->m_Failure << "\n"
																			   << m_Server.Log();
	std::vector<CTestClient *> vpAll = {pAdmin.get(), pMuted.get(), pTwin.get()};

	ASSERT_TRUE(pAdmin->Login("e2e-admin", 2, -1, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();
	pAdmin->SendRcon("muteip 127.0.0.2 600");
	ASSERT_TRUE(WaitForChat(*pAdmin, "'127.0.0.2' has been muted for 600 seconds.", nullptr, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();

	pMuted->SendChat("line from the muted player");
	EXPECT_TRUE(WaitForChat(*pMuted, "You are not permitted to talk for the next 59", nullptr, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();
	pTwin->SendChat("line from the muted address");
	// once the twin's line is handled, a line of the admin's own comes after anything it caused
	ASSERT_TRUE(pTwin->RoundTrip(WAIT_TIMEOUT_MS, vpAll));
	pAdmin->SendChat("marker");
	ASSERT_TRUE(WaitForChat(*pAdmin, "marker", nullptr, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();
	for(const CChatLine &Line : ChatLines(*pAdmin))
		EXPECT_EQ(Line.m_Text.find("from the muted"), std::string::npos) << Line.m_Text;
	// the log has the marker, and nothing of the twin's line before it
	ASSERT_TRUE(m_Server.WaitForLog("0:-2:admin: marker", 3000)) << m_Server.Log();
	EXPECT_EQ(m_Server.Log().find("line from the muted address"), std::string::npos) << m_Server.Log();
}
