/* End-to-end: the server-info reply of the real server program, asked for by a browser and
 * pushed to the connected clients. */
#include <base/system.h>

#include <support/server_info_reply.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
enum
{
	NUM_HEAD_STRINGS = SERVERINFO_NUM_HEAD_STRINGS,
	NUM_CLIENT_STRINGS = SERVERINFO_NUM_CLIENT_STRINGS,
};

// The strings of an info packet, or nothing when it is not one.
std::vector<std::string> InfoStrings(const CTestClient::CConnless &Packet)
{
	bool Unterminated = false;
	std::vector<std::string> Strings = ServerInfoStrings(Packet, &Unterminated);
	EXPECT_FALSE(Unterminated) << "the last string is not terminated";
	return Strings;
}

class ServerInfoE2E : public CServerProgramTest
{
protected:
	CTestClient m_Browser;

	// Sends a request with the token byte and returns the reply's strings (empty when none came).
	std::vector<std::string> Query(int Token)
	{
		bool Unterminated = false;
		std::vector<std::string> Strings = QueryServerInfo(m_Browser, m_Port, Token, 2000, &Unterminated);
		EXPECT_FALSE(Unterminated) << "the last string is not terminated";
		return Strings;
	}

	// The server's own view of its slots, from "status": id -> (name, score), connecting slots
	// with the name "(connecting client)".
	std::map<int, std::pair<std::string, std::string>> StatusOf(CTestClient &Admin)
	{
		Admin.RconLines().clear();
		Admin.SendRcon("status; echo status done");
		EXPECT_TRUE(Admin.WaitForRconLine("status done"));
		std::map<int, std::pair<std::string, std::string>> Slots;
		for(const auto &Line : Admin.RconLines())
		{
			// "id=<id> addr=<address> name='<name>' score=<score>" or "... connecting"
			const size_t Id = Line.find("id=");
			const size_t Addr = Line.find(" addr=");
			if(Id == std::string::npos || Addr == std::string::npos || Addr < Id)
				continue;
			const int ClientID = atoi(Line.c_str() + Id + 3);
			const size_t Name = Line.find(" name='", Addr);
			const size_t Score = Line.rfind("' score=");
			const std::string Connecting = " connecting";
			if(Name != std::string::npos && Score != std::string::npos && Score > Name)
				Slots[ClientID] = {Line.substr(Name + 7, Score - Name - 7), Line.substr(Score + 8)};
			else if(Line.size() >= Connecting.size() && Line.compare(Line.size() - Connecting.size(), Connecting.size(), Connecting) == 0)
				Slots[ClientID] = {"(connecting client)", "0"};
		}
		return Slots;
	}

	// Checks the per-client part of an info reply against "status" and returns the number of
	// clients flagged as players.
	int CheckClients(const std::vector<std::string> &Strings, const std::map<int, std::pair<std::string, std::string>> &Slots)
	{
		EXPECT_EQ(Strings.size(), NUM_HEAD_STRINGS + NUM_CLIENT_STRINGS * Slots.size());
		if(Strings.size() != NUM_HEAD_STRINGS + NUM_CLIENT_STRINGS * Slots.size())
			return -1;
		int Players = 0;
		size_t i = NUM_HEAD_STRINGS;
		// in id order, like "status"
		for(const auto &Slot : Slots)
		{
			SCOPED_TRACE(Slot.first);
			EXPECT_EQ(Strings[i], Slot.second.first.substr(0, 16));
			if(Slot.second.first == "(connecting client)")
			{
				EXPECT_EQ(Strings[i + 1], "");
				EXPECT_EQ(Strings[i + 2], "-1");
			}
			EXPECT_EQ(Strings[i + 3], Slot.second.second);
			EXPECT_TRUE(Strings[i + 4] == "0" || Strings[i + 4] == "1") << Strings[i + 4];
			Players += Strings[i + 4] == "1";
			i += NUM_CLIENT_STRINGS;
		}
		EXPECT_EQ(Strings[6], std::to_string(Players));
		return Players;
	}

	void SetUp() override
	{
		CServerProgramTest::SetUp();
		ASSERT_TRUE(m_Browser.Open());
	}
};
} // namespace

TEST_F(ServerInfoE2E, EmptyServerAnswersWithItsSettings)
{
	struct
	{
		int m_MaxClients;
		int m_Spectators;
		int m_Reserved;
		const char *m_pMaxPlayers;
	} aCases[] = {
		{4, 3, 3, "0"}, // never negative
		{16, 2, 2, "12"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_MaxClients);
		ASSERT_TRUE(StartServer({"sv_name \"Info Test\"", "password pw", "sv_max_clients " + std::to_string(Case.m_MaxClients),
			"sv_spectator_slots " + std::to_string(Case.m_Spectators), "sv_reserved_slots " + std::to_string(Case.m_Reserved)}))
			<< m_Server.Log();

		std::vector<std::string> Strings = Query(7);
		ASSERT_EQ(Strings.size(), (size_t)NUM_HEAD_STRINGS) << m_Server.Log();
		EXPECT_EQ(Strings[0], "7");
		EXPECT_FALSE(Strings[1].empty()); // the game's version
		EXPECT_EQ(Strings[2], "Info Test");
		EXPECT_EQ(Strings[3], "room");
		EXPECT_EQ(Strings[5], "1");
		EXPECT_EQ(Strings[6], "0");
		EXPECT_EQ(Strings[7], Case.m_pMaxPlayers);
		EXPECT_EQ(Strings[8], "0");
		EXPECT_EQ(Strings[9], std::to_string(Case.m_MaxClients));
		m_Server.Kill();
	}
}

TEST_F(ServerInfoE2E, OnlyExactRequestsAreAnswered)
{
	ASSERT_TRUE(StartServer()) << m_Server.Log();
	for(int Token : {0, 200, 255})
	{
		std::vector<std::string> Strings = Query(Token);
		ASSERT_FALSE(Strings.empty()) << Token;
		EXPECT_EQ(Strings[0], std::to_string(Token));
		EXPECT_EQ(Strings[5], "0"); // no password
	}

	unsigned char aLong[10] = {255, 255, 255, 255, 'g', 'i', 'e', '3', 1, 2};
	m_Browser.SendConnless(m_Port, aLong, 8);
	m_Browser.SendConnless(m_Port, aLong, 10);
	unsigned char aOther[9] = {255, 255, 255, 255, 'g', 'i', 'e', '2', 1};
	m_Browser.SendConnless(m_Port, aOther, 9);
	// an exact request after them: the server answers in order, so its reply comes first
	std::vector<std::string> Strings = Query(9);
	ASSERT_FALSE(Strings.empty());
	EXPECT_EQ(Strings[0], "9");
	EXPECT_TRUE(m_Browser.Connless().empty());
}

TEST_F(ServerInfoE2E, OneClientIsListedAndGetsPushedChanges)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pClient = Join("solo");
	ASSERT_TRUE(pClient);
	ASSERT_TRUE(pClient->Login("adminpw", 2, 0));

	std::vector<std::string> Strings = Query(1);
	ASSERT_GE(Strings.size(), (size_t)NUM_HEAD_STRINGS);
	EXPECT_EQ(Strings[8], "1");
	EXPECT_EQ(Strings[9], "16");
	CheckClients(Strings, StatusOf(*pClient));

	// a new name and a map reload reach the connected client with the token -1
	pClient->Connless().clear();
	pClient->SendRcon("sv_name Renamed");
	auto pPushed = pClient->WaitConnless(2000);
	ASSERT_TRUE(pPushed);
	Strings = InfoStrings(*pPushed);
	ASSERT_GE(Strings.size(), (size_t)NUM_HEAD_STRINGS);
	EXPECT_EQ(Strings[0], "-1");
	EXPECT_EQ(Strings[2], "Renamed");
	EXPECT_EQ(Strings[8], "1");

	pClient->Connless().clear();
	pClient->SendRcon("reload");
	pPushed = pClient->WaitConnless(3000);
	ASSERT_TRUE(pPushed);
	Strings = InfoStrings(*pPushed);
	ASSERT_GE(Strings.size(), (size_t)NUM_HEAD_STRINGS);
	EXPECT_EQ(Strings[0], "-1");
	EXPECT_EQ(Strings[3], "room");
}

TEST_F(ServerInfoE2E, SixteenClientsIncludingOneStillConnecting)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	std::vector<std::unique_ptr<CTestClient>> Clients;
	for(int i = 0; i < 15; i++)
	{
		Clients.push_back(Join(("player" + std::to_string(i)).c_str()));
		ASSERT_TRUE(Clients.back()) << i;
	}
	ASSERT_TRUE(Clients[0]->Login("adminpw", 2, 0));
	CTestClient Connecting;
	// connected: the server holds its slot
	ASSERT_TRUE(Connecting.Connect(m_Port));

	auto Slots = StatusOf(*Clients[0]);
	ASSERT_EQ(Slots.size(), 16u);
	EXPECT_EQ(Slots[15].first, "(connecting client)");

	std::vector<std::string> Strings = Query(42);
	ASSERT_GE(Strings.size(), (size_t)NUM_HEAD_STRINGS);
	EXPECT_EQ(Strings[0], "42");
	EXPECT_EQ(Strings[7], "16");
	EXPECT_EQ(Strings[8], "16");
	EXPECT_EQ(Strings[9], "16");
	CheckClients(Strings, Slots);
}
