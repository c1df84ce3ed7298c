/* End-to-end: the remote console of the real server program, from login levels to bans. */
#include <base/system.h>
#include <engine/shared/network.h>

#include <engine/console.h>
#include <engine/shared/demo.h>
#include <game/protocol.h>

#include <support/dir_storage.h>
#include <support/server_demo_reader.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
const char *TOO_MANY_TRIES = "Too many remote console authentication tries";

bool Contains(const std::string &Haystack, const std::string &Needle)
{
	return Haystack.find(Needle) != std::string::npos;
}

class RconE2E : public CServerProgramTest
{
};
} // namespace

TEST_F(RconE2E, LoginLevelsGateTheCommands)
{
	ASSERT_TRUE(StartServer({"sv_mod_pass modpw", "sv_admin_pass adminpw"})) << m_Server.Log();
	auto pClient = Join("alice");
	ASSERT_TRUE(pClient);
	CTestClient &Client = *pClient;

	// level 0 reaches only the user commands
	EXPECT_TRUE(RconReply(Client, "status", "You have too low level to use command: status. Your level: 0. Need level: 1"));
	EXPECT_TRUE(RconReply(Client, "cmdlist", "=== cmdlist ==="));
	EXPECT_TRUE(Client.HasRconLine("login"));
	EXPECT_TRUE(RconReply(Client, "cmdlist 1", "=== cmdlist for mods ==="));

	ASSERT_TRUE(Client.Login("modpw", 1, 0)) << m_Server.Log();
	ASSERT_TRUE(Client.WaitForAuthStates(1));
	EXPECT_EQ(Client.AuthStates().back(), 1);
	EXPECT_TRUE(m_Server.WaitForLog("ClientID=0 authed with Level=1", 2000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("set to level 1. ClientID=0 ip=127.0.0.1", 2000)) << m_Server.Log();

	// a moderator gets the level-1 commands and none of level 2
	struct
	{
		const char *m_pLine;
		const char *m_pReply;
	} aModCases[] = {
		{"status", "id=0 addr=127.0.0.1:"},
		{"bans", "0 ban(s)"},
		{"kick 5", "client is offline"},
		{"shutdown", "You have too low level to use command: shutdown. Your level: 1. Need level: 2"},
		{"record x", "You have too low level to use command: record. Your level: 1. Need level: 2"},
		{"reload", "You have too low level to use command: reload. Your level: 1. Need level: 2"},
		{"add_banmaster 127.0.0.1", "You have too low level to use command: add_banmaster. Your level: 1. Need level: 2"},
		{"banmasters", "You have too low level to use command: banmasters. Your level: 1. Need level: 2"},
	};
	for(const auto &Case : aModCases)
	{
		Client.RconLines().clear();
		EXPECT_TRUE(RconReply(Client, Case.m_pLine, Case.m_pReply)) << Case.m_pLine;
	}

	// "login" with the other password changes the level; without one it logs out silently
	Client.RconLines().clear();
	Client.SendRcon("login adminpw");
	ASSERT_TRUE(Client.WaitForRconLine("Remote console access granted for ClientID=0 with level=2"));
	EXPECT_TRUE(RconReply(Client, "banmasters; add_banmaster 127.0.0.1:8302; banmasters", "0: 127.0.0.1:8302"));
	EXPECT_TRUE(Client.HasRconLine("succesfully added banmaster"));
	ASSERT_TRUE(Client.WaitForAuthStates(2));
	EXPECT_EQ(Client.AuthStates().back(), 1);

	Client.RconLines().clear();
	Client.SendRcon("login");
	ASSERT_TRUE(Client.WaitForAuthStates(3));
	EXPECT_EQ(Client.AuthStates().back(), 0);
	EXPECT_TRUE(RconReply(Client, "status", "Your level: 0. Need level: 1"));
	EXPECT_FALSE(Client.HasRconLine("with level=0"));

	// an empty password logs out with a success line for level 0
	Client.SendRconAuth("");
	EXPECT_TRUE(Client.WaitForRconLine("Remote console access granted for ClientID=0 with level=0"));

	// the administrator ends the server; everyone is dropped with the shutdown reason
	ASSERT_TRUE(Client.Login("adminpw", 2, 0));
	Client.SendRcon("shutdown");
	EXPECT_EQ(Client.DropReason(), "Server shutdown");
	int Code = -1;
	ASSERT_TRUE(m_Server.WaitExit(5000, &Code)) << m_Server.Log();
	EXPECT_EQ(Code, 0);
}

TEST_F(RconE2E, PasswordsThatCannotLogIn)
{
	// equal passwords give the moderator level
	{
		ASSERT_TRUE(StartServer({"sv_mod_pass same", "sv_admin_pass same"})) << m_Server.Log();
		auto pClient = Join("a");
		ASSERT_TRUE(pClient);
		EXPECT_TRUE(pClient->Login("same", 1, 0));
		m_Server.Kill();
	}
	// without passwords nothing can succeed and nothing is counted
	{
		ASSERT_TRUE(StartServer({"sv_rcon_max_tries 1"})) << m_Server.Log();
		auto pClient = Join("a");
		ASSERT_TRUE(pClient);
		pClient->SendRconAuth("guess");
		pClient->SendRconAuth("guess");
		EXPECT_TRUE(pClient->WaitForRconLine("No rcon password set on server. Set sv_admin_pass/sv_mod_pass/sv_helper_pass to enable the remote console."));
		// both tries are answered by then
		ASSERT_TRUE(pClient->RoundTrip());
		EXPECT_FALSE(pClient->HasRconLine("Wrong password"));
		EXPECT_NE(pClient->NetState(), 0);
		EXPECT_TRUE(pClient->AuthStates().empty());
	}
}

TEST_F(RconE2E, WrongPasswordsUpToTheLimit)
{
	struct
	{
		int m_BanMinutes;
		const char *m_pDropReason;
		const char *m_pRefusal; // what a reconnect is told, empty when it gets in
	} aCases[] = {
		{0, TOO_MANY_TRIES, ""},
		{1, "You have been banned for 1 minute (Too many remote console authentication tries)", "Banned for 1 minute (Too many remote console authentication tries)"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_BanMinutes);
		ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 3", "sv_rcon_bantime " + std::to_string(Case.m_BanMinutes)})) << m_Server.Log();
		auto pClient = Join("guesser");
		ASSERT_TRUE(pClient);
		// the line of the last try may not get out before the drop
		for(int i = 1; i <= 2; i++)
		{
			pClient->SendRconAuth("wrong");
			EXPECT_TRUE(pClient->WaitForRconLine("Wrong password " + std::to_string(i) + "/3.")) << i;
		}
		pClient->SendRconAuth("wrong");
		EXPECT_EQ(pClient->DropReason(), Case.m_pDropReason);
		if(Case.m_BanMinutes)
		{
			EXPECT_TRUE(m_Server.WaitForLog("banned 127.0.0.1:0 for 1 minutes", 2000)) << m_Server.Log();
		}

		CTestClient Again;
		if(Case.m_pRefusal[0])
		{
			Again.Connect(m_Port, 1500);
			EXPECT_EQ(Again.DropReason(), Case.m_pRefusal);
		}
		else
			EXPECT_TRUE(Again.Connect(m_Port)) << m_Server.Log();
		m_Server.Kill();
	}
}

TEST_F(RconE2E, FailedLoginsAreCountedPerAddress)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 3", "sv_rcon_bantime 0"})) << m_Server.Log();

	// two wrong passwords, then a fresh connection from the same address: the count goes on
	{
		auto pFirst = Join("first");
		ASSERT_TRUE(pFirst);
		pFirst->SendRconAuth("wrong");
		pFirst->SendRconAuth("wrong");
		ASSERT_TRUE(pFirst->WaitForRconLine("Wrong password 2/3."));
		pFirst->Disconnect();
		ASSERT_TRUE(m_Server.WaitForLog("client dropped. cid=0", 2000)) << m_Server.Log();
	}
	auto pSecond = Join("second");
	ASSERT_TRUE(pSecond);
	pSecond->SendRconAuth("wrong");
	EXPECT_EQ(pSecond->DropReason(), TOO_MANY_TRIES);

	// the drop did not wipe the count: the next wrong password drops at once
	auto pThird = Join("third");
	ASSERT_TRUE(pThird);
	pThird->SendRconAuth("wrong");
	EXPECT_EQ(pThird->DropReason(), TOO_MANY_TRIES);

	// another address has its own count, and the right password still works
	auto pOther = Join("other", "127.0.0.2");
	ASSERT_TRUE(pOther);
	pOther->SendRconAuth("wrong");
	EXPECT_TRUE(pOther->WaitForRconLine("Wrong password 1/3."));
	EXPECT_TRUE(pOther->Login("adminpw", 2, 0));
}

TEST_F(RconE2E, CountingOffMeansNoReply)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 0"})) << m_Server.Log();
	auto pClient = Join("a");
	ASSERT_TRUE(pClient);
	for(int i = 0; i < 5; i++)
		pClient->SendRconAuth("wrong");
	EXPECT_TRUE(pClient->Login("adminpw", 2, 0));
	EXPECT_FALSE(pClient->HasRconLine("Wrong password"));
}

TEST_F(RconE2E, KickAndBanDropWithTheirTexts)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));

	struct
	{
		const char *m_pLine;
		const char *m_pDropReason;
	} aDrops[] = {
		{"kick 1", "Kicked by console"},
		{"kick 1 being rude", "Kicked (being rude)"},
		{"ban 1", "You have been banned for 30 minutes (No reason given)"},
		{"ban 1 0 cheating", "You have been banned for life (cheating)"},
		{"ban 127.0.0.2 1 flood", "You have been banned for 1 minute (flood)"},
	};
	for(const auto &Case : aDrops)
	{
		SCOPED_TRACE(Case.m_pLine);
		auto pVictim = Join("victim", "127.0.0.2");
		ASSERT_TRUE(pVictim);
		pAdmin->SendRcon(Case.m_pLine);
		EXPECT_EQ(pVictim->DropReason(), Case.m_pDropReason);
		// a ban ends with the same address unbanned again, before the next victim comes
		pAdmin->RconLines().clear();
		pAdmin->SendRcon("unban 127.0.0.2");
		ASSERT_TRUE(pAdmin->RoundTrip());
	}
	EXPECT_TRUE(m_Server.WaitForLog("banned 127.0.0.2:0 for 30 minutes", 2000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("banned 127.0.0.2:0 for life", 2000)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("banned 127.0.0.2:0 for 1 minutes", 2000)) << m_Server.Log();
	EXPECT_TRUE(pAdmin->WaitForRconLine("unbanned 127.0.0.2:0"));
	EXPECT_NE(pAdmin->NetState(), 0);
}

TEST_F(RconE2E, BansAreListedRefusedAndLifted)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));

	pAdmin->SendRcon("ban 127.0.0.3 10 spam");
	EXPECT_TRUE(pAdmin->WaitForRconLine("banned 127.0.0.3:0 for 10 minutes"));
	EXPECT_TRUE(RconReply(*pAdmin, "bans", "1 ban(s)"));
	EXPECT_TRUE(pAdmin->HasRconLine("#0 127.0.0.3:0 for 9 minutes and 5") || pAdmin->HasRconLine("#0 127.0.0.3:0 for 10 minutes and 0 seconds"));

	// a banned address is refused with the ban's text
	{
		CTestClient Banned;
		Banned.Connect(m_Port, 1500, "127.0.0.3");
		EXPECT_EQ(Banned.DropReason(), "Banned for 10 minutes (spam)");
	}

	// banning again replaces the time and keeps the reason; a ban for life lists first
	pAdmin->SendRcon("ban 127.0.0.3 0 other; ban 127.0.0.4 5");
	pAdmin->RconLines().clear();
	EXPECT_TRUE(RconReply(*pAdmin, "bans", "2 ban(s)"));
	EXPECT_TRUE(pAdmin->HasRconLine("#0 127.0.0.3:0 for life"));
	EXPECT_TRUE(pAdmin->HasRconLine("#1 127.0.0.4:0 for 4 minutes and 5") || pAdmin->HasRconLine("#1 127.0.0.4:0 for 5 minutes and 0 seconds"));
	{
		CTestClient Banned;
		Banned.Connect(m_Port, 1500, "127.0.0.3");
		EXPECT_EQ(Banned.DropReason(), "Banned for life (spam)");
	}

	struct
	{
		const char *m_pLine;
		const char *m_pReply;
	} aReplies[] = {
		{"ban 0", "you can't ban yourself"},
		{"ban 127.0.0.1", "you can't ban yourself"},
		{"ban 99", "invalid client id"},
		{"ban 7", "invalid client id"},
		{"ban 4294967296", "invalid client id"}, // would wrap to 0
		{"ban nobody", "invalid network address to ban"},
		{"ban 127.0.0.9 -5", "ban time must not be negative"},
		{"ban 127.0.0.9 99999999", "ban time too long"},
		{"unban 127.0.0.9", "invalid network address"},
		{"unban 5", "invalid ban index"},
		{"unban 4294967296", "invalid ban index"},
		{"unban 127.0.0.4:8303", "unbanned 127.0.0.4:0"}, // the port does not matter
		{"unban 0", "unbanned 127.0.0.3:0"},
		{"bans", "0 ban(s)"},
		{"unban 0", "invalid ban index"},
	};
	for(const auto &Case : aReplies)
	{
		pAdmin->RconLines().clear();
		EXPECT_TRUE(RconReply(*pAdmin, Case.m_pLine, Case.m_pReply)) << Case.m_pLine;
	}
	EXPECT_FALSE(Contains(m_Server.Log(), "banned 127.0.0.9")) << m_Server.Log();
	EXPECT_FALSE(Contains(m_Server.Log(), "banned 127.0.0.1")) << m_Server.Log();

	CTestClient Free;
	EXPECT_TRUE(Free.Connect(m_Port, 1500, "127.0.0.3"));
}

TEST_F(RconE2E, BansFollowTheRankOfTheCaller)
{
	ASSERT_TRUE(StartServer({"sv_mod_pass modpw", "sv_admin_pass adminpw"})) << m_Server.Log();
	auto pMod = Join("mod");
	ASSERT_TRUE(pMod);
	ASSERT_TRUE(pMod->Login("modpw", 1, 0));
	auto pAdmin = Join("admin", "127.0.0.2");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 1));
	auto pPlayer = Join("player", "127.0.0.3");
	ASSERT_TRUE(pPlayer);

	// neither by id nor by address may a moderator drop the administrator
	pMod->SendRcon("ban 1");
	EXPECT_TRUE(RconReply(*pMod, "ban 127.0.0.2", "you can not use commands on players with the same or higher level than you"));
	EXPECT_TRUE(RconReply(*pMod, "kick 1", "you can not use commands on players with the same or higher level than you"));
	// a drop would have closed the administrator's connection before this goes through
	EXPECT_TRUE(pAdmin->RoundTrip());
	EXPECT_NE(pAdmin->NetState(), 0);
	EXPECT_FALSE(Contains(m_Server.Log(), "banned 127.0.0.2")) << m_Server.Log();

	// a player below the moderator goes, by address as by id
	pMod->SendRcon("ban 127.0.0.3 2");
	EXPECT_EQ(pPlayer->DropReason(), "You have been banned for 2 minutes (No reason given)");

	// the administrator outranks the moderator
	pAdmin->SendRcon("ban 0 1 bye");
	EXPECT_EQ(pMod->DropReason(), "You have been banned for 1 minute (bye)");
}

TEST_F(RconE2E, StatusListsTheUsedSlots)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));
	CTestClient Connecting;
	// connected: the server holds its slot
	ASSERT_TRUE(Connecting.Connect(m_Port, 3000, "127.0.0.2"));

	ASSERT_TRUE(RconReply(*pAdmin, "status", "id=1 addr=127.0.0.2:"));
	bool SawAdmin = false, SawConnecting = false;
	for(const auto &Line : pAdmin->RconLines())
	{
		if(Contains(Line, "id=0 addr=127.0.0.1:"))
			SawAdmin = Contains(Line, " name='") && Contains(Line, "' score=-9999"); // no time on this map yet
		if(Contains(Line, "id=1 addr=127.0.0.2:"))
			SawConnecting = Contains(Line, " connecting");
	}
	EXPECT_TRUE(SawAdmin);
	EXPECT_TRUE(SawConnecting);
	EXPECT_FALSE(pAdmin->HasRconLine("id=2"));
}

TEST_F(RconE2E, PasswordsNeverReachTheLogOrOtherAdministrators)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 0", "console_output_level 1"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));
	auto pWatcher = Join("watcher");
	ASSERT_TRUE(pWatcher);
	ASSERT_TRUE(pWatcher->Login("adminpw", 2, 1));

	struct
	{
		const char *m_pLine;
		const char *m_pLogged;
	} aCases[] = {
		{"login Secret1", "Rcon='login ***'"},
		{"AUTH Secret2", "Rcon='AUTH ***'"},
		{"status;login Secret3", "Rcon='status;login ***'"},
		{"login\nSecret4", "Rcon='login ***'"},
		{"login \"Secret5;x\"; status", "Rcon='login ***; status'"},
		{"sv_mod_pass Secret6", "Rcon='sv_mod_pass ***'"},
		{"password Secret7", "Rcon='password ***'"},
		{"status # Secret8 stays a comment", "Rcon='status # Secret8 stays a comment'"},
		{"echo a\tb\rc", "Rcon='echo abc'"},
		{"status;LOGIN adminpw", "Rcon='status;LOGIN ***'"},
		// no command to the console, yet it would show as a login once the control byte is gone
		{"auth\rSecret9", "Rcon='auth ***'"},
	};
	for(const auto &Case : aCases)
	{
		pAdmin->SendRcon(Case.m_pLine);
		EXPECT_TRUE(m_Server.WaitForLog(Case.m_pLogged, 2000)) << Case.m_pLine << "\n"
															   << m_Server.Log();
	}
	EXPECT_TRUE(pWatcher->WaitForRconLine("Rcon='sv_mod_pass ***'"));
	// the server logged every line, so what it sent the watcher for them is on its way
	ASSERT_TRUE(pWatcher->RoundTrip());
	std::string Log = m_Server.Log();
	for(int i = 1; i <= 7; i++)
	{
		std::string Secret = "Secret" + std::to_string(i);
		EXPECT_FALSE(Contains(Log, Secret)) << Secret << "\n"
											<< Log;
		EXPECT_FALSE(pWatcher->HasRconLine(Secret)) << Secret;
	}
	// the console's own "No such command" reply to the glued name reaches only the log
	EXPECT_FALSE(pWatcher->HasRconLine("Secret9"));
	// the lines ran as they were sent: the last one logged in again
	EXPECT_FALSE(Contains(Log, "LOGIN adminpw")) << Log;
	auto Successes = [&]() {
		int Count = 0;
		for(const auto &Line : pAdmin->RconLines())
			Count += Contains(Line, "Remote console access granted for ClientID=0 with level=2");
		return Count;
	};
	EXPECT_TRUE(PumpUntil({pAdmin.get()}, [&]() { return Successes() >= 2; }));
	ASSERT_TRUE(pAdmin->RoundTrip());
	EXPECT_EQ(Successes(), 2);
}

TEST_F(RconE2E, NothingBeforeTheVersionCheck)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw", "sv_rcon_max_tries 1", "sv_rcon_bantime 0"})) << m_Server.Log();
	CTestClient Early;
	ASSERT_TRUE(Early.Connect(m_Port));
	Early.SendRconAuth("wrong");
	Early.SendRconAuth("adminpw");
	Early.SendRcon("status");
	// the version check comes after them: any answer to them would come before the map change
	Early.SendInfo(GAME_NETVERSION, "");
	ASSERT_NE(Early.WaitFor(true, NETMSG_MAP_CHANGE), nullptr) << m_Server.Log();
	EXPECT_TRUE(Early.RconLines().empty());
	EXPECT_TRUE(Early.AuthStates().empty());
	EXPECT_NE(Early.NetState(), 0);
	EXPECT_FALSE(Contains(m_Server.Log(), "Rcon='status'"));
}

TEST_F(RconE2E, BanListServerReportsBanTheAddress)
{
	// a fake ban-list server on its own loopback address
	NETADDR Bind;
	net_addr_from_str(&Bind, "127.0.0.7");
	Bind.port = (unsigned short)FindFreeUdpPort();
	NETSOCKET Socket = net_udp_create(Bind);
	ASSERT_TRUE(Socket.type != NETTYPE_INVALID);
	char aBanmaster[64];
	net_addr_str(&Bind, aBanmaster, sizeof(aBanmaster));

	// opening the endpoint forgets earlier ban-list servers: they belong in "banmasters.cfg"
	m_Dir.WriteFile("banmasters.cfg", std::string("add_banmaster ") + aBanmaster + "\n");
	ASSERT_TRUE(StartServer({"sv_global_ban_time 3"})) << m_Server.Log();
	ASSERT_TRUE(m_Server.WaitForLog("succesfully added banmaster", 2000)) << m_Server.Log();

	// every connect attempt is reported with the address text
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(m_Port, 3000, "127.0.0.2"));
	unsigned char aBuf[1500];
	NETADDR From;
	int Size = 0;
	for(int i = 0; i < 100 && Size <= 0; i++)
	{
		net_socket_read_wait(Socket, 20);
		Size = net_udp_recv(Socket, &From, aBuf, sizeof(aBuf));
	}
	ASSERT_GT(Size, NET_PACKETHEADERSIZE_CONNLESS + 8);
	const unsigned char *pData = aBuf + NET_PACKETHEADERSIZE_CONNLESS;
	EXPECT_EQ(mem_comp(pData, BANMASTER_IPCHECK, 8), 0);
	EXPECT_TRUE(Contains(std::string((const char *)pData + 8), "127.0.0.2:"));

	// a weird reply is dropped, an answer for the address bans it
	const char aWeird[] = "\xff\xff\xff\xffipbanot an address\0x";
	CNetBase::SendPacketConnless(Socket, &From, aWeird, sizeof(aWeird));
	EXPECT_TRUE(m_Server.WaitForLog("dropped weird message from banmaster", 2000)) << m_Server.Log();

	const char aBan[] = "\xff\xff\xff\xffipba  127.0.0.2\0 known cheater";
	CNetBase::SendPacketConnless(Socket, &From, aBan, sizeof(aBan));
	EXPECT_EQ(Client.DropReason(), "You have been banned for 3 minutes (known cheater)");
	EXPECT_TRUE(m_Server.WaitForLog("added ban, ip=127.0.0.2, reason=\"known cheater\"", 2000)) << m_Server.Log();
	net_udp_close(Socket);
}

TEST_F(RconE2E, BanListRepliesChangeNothingFromOthersOrWhenOff)
{
	NETADDR Bind;
	net_addr_from_str(&Bind, "127.0.0.7");
	Bind.port = (unsigned short)FindFreeUdpPort();
	NETSOCKET Socket = net_udp_create(Bind);
	ASSERT_TRUE(Socket.type != NETTYPE_INVALID);
	char aBanmaster[64];
	net_addr_str(&Bind, aBanmaster, sizeof(aBanmaster));

	struct
	{
		bool m_Configured;
		const char *m_pBanTime;
	} aCases[] = {
		{false, "60"},
		{true, "0"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pBanTime);
		m_Dir.WriteFile("banmasters.cfg", Case.m_Configured ? std::string("add_banmaster ") + aBanmaster + "\n" : "");
		ASSERT_TRUE(StartServer({std::string("sv_global_ban_time ") + Case.m_pBanTime})) << m_Server.Log();
		CTestClient Client;
		ASSERT_TRUE(Client.Connect(m_Port, 3000, "127.0.0.2"));
		NETADDR Server;
		net_addr_from_str(&Server, "127.0.0.1");
		Server.port = (unsigned short)m_Port;
		const char aBan[] = "\xff\xff\xff\xffipba127.0.0.2\0spoofed";
		CNetBase::SendPacketConnless(Socket, &Server, aBan, sizeof(aBan));
		// the server reads its socket in order: the report was handled before the round trip
		EXPECT_TRUE(Client.RoundTrip());
		EXPECT_NE(Client.NetState(), 0);
		EXPECT_FALSE(Contains(m_Server.Log(), "added ban, ip=")) << m_Server.Log();
		m_Server.Kill();
	}
	net_udp_close(Socket);
}

TEST_F(RconE2E, PerAddressLimitFollowsTheSetting)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));
	pAdmin->SendRcon("sv_max_clients_per_ip 1");
	ASSERT_TRUE(pAdmin->RoundTrip());

	CTestClient Second;
	Second.Connect(m_Port, 1500);
	EXPECT_EQ(Second.DropReason(), "Only 1 players with the same IP are allowed");
}

TEST_F(RconE2E, RecordWritesADemoWithoutRemoteConsoleTraffic)
{
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));

	EXPECT_TRUE(RconReply(*pAdmin, "record ../escaped", "invalid demo name"));
	pAdmin->SendRcon("record mydemo");
	ASSERT_TRUE(pAdmin->RoundTrip());
	// remote-console lines and auth states while recording; an input for a message that is
	// recorded (its timing reply)
	EXPECT_TRUE(RconReply(*pAdmin, "status", "id=0 addr="));
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0));
	pAdmin->SendInput(0, 100000);
	ASSERT_TRUE(pAdmin->RoundTrip());
	pAdmin->SendRcon("stoprecord");
	ASSERT_TRUE(pAdmin->RoundTrip());

	EXPECT_FALSE(m_Dir.Exists("escaped.demo"));

	CDirStorage Storage(m_Dir.Path());
	std::unique_ptr<IConsole> pConsole(CreateConsole(CFGFLAG_SERVER));
	CServerDemoReader Demo;
	ASSERT_EQ(Demo.Load(&Storage, pConsole.get(), "demos/mydemo.demo"), 0) << m_Server.Log();
	ASSERT_EQ(Demo.PlayToEnd(), 0);

	const std::vector<int> &vBytes = Demo.m_vMessageBytes;
	const int InputTiming = NETMSG_INPUTTIMING << 1 | 1, AuthStatus = NETMSG_RCON_AUTH_STATUS << 1 | 1, RconLine = NETMSG_RCON_LINE << 1 | 1;
	EXPECT_NE(std::find(vBytes.begin(), vBytes.end(), InputTiming), vBytes.end());
	EXPECT_EQ(std::find(vBytes.begin(), vBytes.end(), AuthStatus), vBytes.end());
	EXPECT_EQ(std::find(vBytes.begin(), vBytes.end(), RconLine), vBytes.end());
}
