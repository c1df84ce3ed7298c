/* End-to-end: names and clans that clients send reach everyone else cleaned, in the snapshot,
 * in chat, in the remote console's status and in the server info: invalid UTF-8 becomes the
 * replacement character, control and format characters become blanks, names and clans are cut
 * on whole characters, and a name that is empty then is numbered as a blank one. */
#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <support/game_client_view.h>
#include <support/server_info_reply.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class ClientNamesE2E : public CServerProgramTest
{
};

#define REPLACEMENT "\xef\xbf\xbd"

bool StatusShows(const std::vector<std::string> &vLines, int ClientID, const std::string &Name)
{
	const std::string Id = "id=" + std::to_string(ClientID) + " ";
	const std::string Shown = "name='" + Name + "' ";
	return std::any_of(vLines.begin(), vLines.end(), [&](const std::string &Line) { return Line.rfind(Id, 0) == 0 && Line.find(Shown) != std::string::npos; });
}
} // namespace

TEST_F(ClientNamesE2E, NamesAndClansAreCleanedWhereverTheyShow)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_info_change_delay 0"})) << m_Server.Log();
	auto pWatcher = Join("watcher");
	ASSERT_TRUE(pWatcher);
	pWatcher->AcknowledgeSnapshots(true);
	ASSERT_TRUE(pWatcher->Login("adminpw", 2, 0)) << m_Server.Log();

	const struct
	{
		const char *m_pWhat;
		std::string m_Sent;
		std::string m_Shown;
	} aCases[] = {
		{"invalid bytes", "\xff\xfe\xfd", REPLACEMENT REPLACEMENT REPLACEMENT},
		{"over-long form", "\xc0\xafok", REPLACEMENT REPLACEMENT "ok"},
		{"surrogate", "\xed\xa0\x80!", REPLACEMENT REPLACEMENT REPLACEMENT "!"},
		// 16 bytes: the cut at 15 would split the last letter
		{"cut inside a letter", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa"},
		// right-to-left override and DEL
		{"control and format", "a\xe2\x80\xae"
							   "bc\x7f",
			"a bc"},
		// zero-width space, zero-width joiner, byte-order mark: nothing to show
		{"only invisible", "\xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf", "(1)"},
	};
	std::vector<std::unique_ptr<CTestClient>> vpClients;
	std::vector<CTestClient *> vpAll = {pWatcher.get()};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		vpClients.push_back(Join(Case.m_Sent.c_str()));
		ASSERT_TRUE(vpClients.back());
		vpAll.push_back(vpClients.back().get());
		EXPECT_TRUE(WaitForChat(*pWatcher, "'" + Case.m_Shown + "' entered and joined the game", nullptr, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();
	}

	// a changed name and a clan: a left-to-right isolate in front, and cut on a whole letter
	CNetMsg_Cl_ChangeInfo Change;
	Change.m_pName = "re\xe2\x80\x8fnamed";
	Change.m_pClan = "\xe2\x81\xa6\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8";
	Change.m_Country = -1;
	Change.m_pSkin = "default";
	Change.m_UseCustomColor = 0;
	Change.m_ColorBody = 0;
	Change.m_ColorFeet = 0;
	vpClients[0]->SendGameMsg(Change);
	EXPECT_TRUE(WaitForChat(*pWatcher, "'" REPLACEMENT REPLACEMENT REPLACEMENT "' changed name to 're named'", nullptr, WAIT_TIMEOUT_MS, vpAll)) << m_Server.Log();
	const std::string ShownClan = " \xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9";

	std::vector<std::string> vShown = {"watcher", "re named"};
	for(size_t i = 1; i < std::size(aCases); i++)
		vShown.push_back(aCases[i].m_Shown);
	for(int ID = 0; ID < (int)vShown.size(); ID++)
	{
		SCOPED_TRACE(ID);
		CSnapItemView Item;
		EXPECT_TRUE(WaitForSnapItem(
			*pWatcher, NETOBJTYPE_CLIENTINFO, [&](const CSnapItemView &It) {
				return It.m_ID == ID && IntsToStr(It.As<CNetObj_ClientInfo>()->m_aName, 4) == vShown[ID];
			},
			&Item, WAIT_TIMEOUT_MS, vpAll))
			<< (Item.As<CNetObj_ClientInfo>() ? IntsToStr(Item.As<CNetObj_ClientInfo>()->m_aName, 4) : "");
		if(ID == 1)
		{
			EXPECT_EQ(IntsToStr(Item.As<CNetObj_ClientInfo>()->m_aClan, 3), ShownClan);
		}
	}

	const std::vector<std::string> vStatus = pWatcher->RconCommand("status", WAIT_TIMEOUT_MS, vpAll);
	for(int ID = 0; ID < (int)vShown.size(); ID++)
		EXPECT_TRUE(StatusShows(vStatus, ID, vShown[ID])) << ID << ": " << vShown[ID];

	CTestClient Browser;
	ASSERT_TRUE(Browser.Open());
	const std::vector<std::string> vInfo = QueryServerInfo(Browser, m_Port, 1);
	ASSERT_EQ(vInfo.size(), (size_t)SERVERINFO_NUM_HEAD_STRINGS + vShown.size() * SERVERINFO_NUM_CLIENT_STRINGS);
	for(size_t ID = 0; ID < vShown.size(); ID++)
		EXPECT_EQ(vInfo[SERVERINFO_NUM_HEAD_STRINGS + ID * SERVERINFO_NUM_CLIENT_STRINGS], vShown[ID]) << ID;
	EXPECT_EQ(vInfo[SERVERINFO_NUM_HEAD_STRINGS + SERVERINFO_NUM_CLIENT_STRINGS + 1], ShownClan);
}
