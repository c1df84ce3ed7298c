/* End-to-end: the real gamesrv program with two clients: a chat line from one reaches the other
 * with the sender's id, both are snapped with each other's player and client infos, and the
 * server info lists both by name with the game type. */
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
			ASSERT_TRUE(WaitForSnapItem(*pViewer, NETOBJTYPE_CLIENTINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, vpBoth));
			EXPECT_EQ(IntsToStr(Item.As<CNetObj_ClientInfo>()->m_aName, 4), ID == 0 ? "alice" : "bob");
			ASSERT_TRUE(WaitForSnapItem(*pViewer, NETOBJTYPE_PLAYERINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, vpBoth));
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
