/* The main loop's tick timing, seen by a fake game in this process: due ticks run back to back
 * after a stall, and one snapshot pass follows them, on even ticks unless sv_high_bandwidth. */
#include <engine/server/server.h>
#include <engine/shared/config.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <support/inprocess_server.h>
#include <support/temp_dir.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
class CStallGame : public CTestGameServer
{
public:
	struct CEvent
	{
		char m_Kind; // 'T' tick, 'S' snapshot pass
		int m_Tick;
	};
	CCallLog<CEvent> m_Events;
	// the tick at which the game holds the server thread for about four ticks' time
	const int m_StallTick;

	explicit CStallGame(int StallTick) :
		m_StallTick(StallTick)
	{
	}

	void OnPreSnap() override { m_Events.Add({'S', Server()->Tick()}); }

protected:
	void OnTestTick() override
	{
		m_Events.Add({'T', Server()->Tick()});
		if(Server()->Tick() == m_StallTick)
			std::this_thread::sleep_for(std::chrono::milliseconds(75));
	}
};
} // namespace

TEST(ServerLoop, DueTicksRunBackToBackAndOneSnapshotPassFollows)
{
	struct
	{
		bool m_HighBandwidth;
		int m_StallTick;
	} aCases[] = {{false, 21}, {false, 30}, {true, 21}};

	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << "sv_high_bandwidth " << Case.m_HighBandwidth << ", stall at tick " << Case.m_StallTick);
		CStallGame Game(Case.m_StallTick);
		CInProcessServer Server;
		ASSERT_TRUE(Server.Start(&Game, {Case.m_HighBandwidth ? "sv_high_bandwidth 1" : "sv_high_bandwidth 0"})) << Server.Error();
		auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while(Game.LastTick() < Case.m_StallTick + 20 && std::chrono::steady_clock::now() < End)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(Server.Stop(), 0);

		std::vector<CStallGame::CEvent> vEvents = Game.m_Events.Copy();
		int PrevTick = 0;
		bool SnapSinceTick = true;
		int CatchUp = 0; // ticks run after the stall before the next snapshot pass
		bool AfterStall = false;
		for(const auto &Event : vEvents)
		{
			if(Event.m_Kind == 'T')
			{
				// every tick number once, in order
				ASSERT_EQ(Event.m_Tick, PrevTick + 1);
				PrevTick = Event.m_Tick;
				SnapSinceTick = false;
				if(AfterStall)
					CatchUp++;
				if(Event.m_Tick == Case.m_StallTick)
					AfterStall = true;
				continue;
			}
			// a snapshot pass is for the latest tick, at most one per pass
			EXPECT_EQ(Event.m_Tick, PrevTick);
			EXPECT_FALSE(SnapSinceTick) << "two snapshot passes at tick " << Event.m_Tick;
			SnapSinceTick = true;
			if(!Case.m_HighBandwidth)
			{
				EXPECT_EQ(Event.m_Tick % 2, 0) << Event.m_Tick;
			}
			if(AfterStall && Event.m_Tick > Case.m_StallTick)
			{
				EXPECT_GE(CatchUp, 3) << "the ticks that fell due during the stall";
				AfterStall = false;
			}
		}
		EXPECT_GE(PrevTick, Case.m_StallTick + 20);
		EXPECT_FALSE(AfterStall) << "no snapshot pass after the stall";
	}
}

namespace
{
// Holds the server thread inside the game's tick of a chosen number until the test lets it go,
// and records every input the ticks hand it.
class CHoldingGame : public CTestGameServer
{
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	int m_HoldTick = -1;
	int m_HeldTick = -1;
	bool m_Release = false;
	int64_t m_NextTickStart = 0;
	NETSOCKET m_Socket = invalid_socket;

public:
	struct CInput
	{
		int m_Tick;
		int m_Value; // the input's first number
	};
	CCallLog<CInput> m_Inputs;

	void OnClientPredictedInput(int ClientID, void *pInput) override
	{
		(void)ClientID;
		m_Inputs.Add({Server()->Tick(), ((const int *)pInput)[0]});
	}

	void HoldAt(int Tick)
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_HoldTick = Tick;
	}
	// Waits until the server thread is held in tick Tick; gives when the tick after it falls due
	// and the server's socket.
	bool WaitHeld(int Tick, int64_t *pNextTickStart, NETSOCKET *pSocket)
	{
		std::unique_lock<std::mutex> Lock(m_Mutex);
		if(!m_Changed.wait_for(Lock, std::chrono::seconds(5), [&]() { return m_HeldTick == Tick; }))
			return false;
		*pNextTickStart = m_NextTickStart;
		*pSocket = m_Socket;
		return true;
	}
	void Release()
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_Release = true;
		m_Changed.notify_all();
	}

protected:
	void OnTestTick() override
	{
		std::unique_lock<std::mutex> Lock(m_Mutex);
		if(Server()->Tick() != m_HoldTick)
			return;
		CServer *pServer = static_cast<CServer *>(Server());
		m_NextTickStart = pServer->TickStartTime(m_HoldTick + 1);
		m_Socket = pServer->NetServer()->Socket();
		m_HeldTick = m_HoldTick;
		m_Release = false;
		m_Changed.notify_all();
		// bounded, so that a failing test cannot hang the server
		m_Changed.wait_for(Lock, std::chrono::seconds(10), [&]() { return m_Release; });
		m_HeldTick = -1;
	}
};

bool WaitUntilTime(int64_t Time)
{
	const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while(time_get() <= Time && std::chrono::steady_clock::now() < End)
		std::this_thread::yield();
	return time_get() > Time;
}

bool WaitReadable(NETSOCKET Socket)
{
	return net_socket_read_wait(Socket, 2000) > 0;
}
} // namespace

// An input that reaches the server before its tick runs is used by that tick: one that came
// while the tick before it ran and its tick fell due meanwhile, and one that came while the loop
// caught up on ticks it had fallen behind with (the input for the second of them arrives while
// the first runs).
TEST(ServerLoop, AnInputThatArrivesBeforeItsTickRunsIsUsedByIt)
{
	CHoldingGame Game;
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game)) << Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(Server.Port()));
	ASSERT_TRUE(Client.JoinGame());
	const int aInput[10] = {0};

	struct
	{
		const char *m_pName;
		bool m_CatchUp;
	} aCases[] = {{"arrives while the tick before runs", false}, {"arrives while the loop catches up", true}};
	int Value = 100;
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const int Hold = Game.LastTick() + 5;
		Game.HoldAt(Hold);
		int64_t NextTickStart = 0;
		NETSOCKET Socket;
		ASSERT_TRUE(Game.WaitHeld(Hold, &NextTickStart, &Socket));
		int Tick = Hold + 1;
		if(Case.m_CatchUp)
		{
			// the next two ticks fall due while the first is held, and the loop runs them back to
			// back; the input for the second comes while the first of them runs
			const int64_t TickTime = time_freq() / CServer::TICK_SPEED;
			ASSERT_TRUE(WaitUntilTime(NextTickStart + TickTime + TickTime / 2));
			Game.HoldAt(Hold + 1);
			Game.Release();
			ASSERT_TRUE(Game.WaitHeld(Hold + 1, &NextTickStart, &Socket));
			Tick = Hold + 2;
		}
		int aData[10];
		mem_copy(aData, aInput, sizeof(aData));
		aData[0] = ++Value;
		Client.SendInputData(-1, Tick, aData, 10, 40);
		ASSERT_TRUE(WaitReadable(Socket));
		if(!Case.m_CatchUp)
		{
			ASSERT_TRUE(WaitUntilTime(NextTickStart));
		}
		Game.Release();

		const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while(Game.LastTick() <= Tick && std::chrono::steady_clock::now() < End)
			Client.PumpOnce();
		bool Used = false;
		for(const CHoldingGame::CInput &Input : Game.m_Inputs.Copy())
			Used = Used || (Input.m_Tick == Tick && Input.m_Value == Value);
		EXPECT_TRUE(Used) << "the input for tick " << Tick;
	}
	EXPECT_EQ(Server.Stop(), 0);
}

namespace
{
// A game that runs one scripted step on its server thread when the test asks for it, so the
// server's own functions can be called where they belong.
class CScriptGame : public CTestGameServer
{
public:
	std::atomic<int> m_Request{0};
	std::atomic<int> m_Done{0};
	std::atomic<int> m_Inits{0};
	std::atomic<int> m_InitTick{-1};
	CCallLog<std::string> m_Results;
	std::function<void(int, CScriptGame &)> m_pfnStep;

	IServer *Srv() { return Server(); }
	CServer *Engine() { return static_cast<CServer *>(Server()); }
	void Record(const char *pText) { m_Results.Add(pText ? pText : "(null)"); }

	// Asks for a step and waits until the server thread has run it.
	bool Run(int Step)
	{
		m_Request = Step;
		auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
		while(m_Done.load() != Step && std::chrono::steady_clock::now() < End)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		return m_Done.load() == Step;
	}

protected:
	void OnTestInit() override
	{
		m_Inits++;
		m_InitTick = Server()->Tick();
	}
	void OnTestTick() override
	{
		const int Step = m_Request.load();
		if(Step != m_Done.load())
		{
			m_pfnStep(Step, *this);
			m_Done = Step;
		}
	}
};
} // namespace

TEST(ServerNames, DuplicatesGetANumberAndBlanksAreTrimmed)
{
	struct
	{
		int m_ClientID;
		const char *m_pName;
		const char *m_pExpected; // what ClientName then says of that client
	} aCases[] = {
		{0, "Alice", "Alice"},
		{1, "Alice", "(1)Alice"},
		{1, " \t Bob \x01 ", "Bob"},
		{1, "    ", "(1)"},
		{0, "(1)", "(1)(1)"},
		{1, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
		{0, "ABCDEFGHIJKLMNOPQRST", "(1)ABCDEFGHIJKL"},
		{0, nullptr, "(1)ABCDEFGHIJKL"},
		// cleaned, and cut on whole letters also where the number goes in front
		{1, "x\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", "x\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa"},
		{0, "x\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa", "(1)x\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9"},
		{1, "\xff"
			"Bob\x7f",
			"\xef\xbf\xbd"
			"Bob"},
		{1, "\xe2\x80\xae\xe2\x80\x8b", "(1)"},
		{5, "Ghost", "(invalid client)"}, // a free slot gets no name
	};

	CScriptGame Game;
	Game.m_pfnStep = [&](int, CScriptGame &G) {
		for(const auto &Case : aCases)
		{
			G.Srv()->SetClientName(Case.m_ClientID, Case.m_pName);
			G.Record(G.Srv()->ClientName(Case.m_ClientID));
		}
	};
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game)) << Server.Error();
	CTestClient A, B;
	ASSERT_TRUE(A.Connect(Server.Port()) && A.JoinGame("", "a")) << A.m_Failure;
	ASSERT_TRUE(B.Connect(Server.Port()) && B.JoinGame("", "b")) << B.m_Failure;
	ASSERT_EQ(Game.m_Entered.Copy(), (std::vector<int>{0, 1}));
	ASSERT_TRUE(Game.Run(1));
	EXPECT_EQ(Server.Stop(), 0);

	std::vector<std::string> vResults = Game.m_Results.Copy();
	ASSERT_EQ(vResults.size(), sizeof(aCases) / sizeof(aCases[0]));
	for(size_t i = 0; i < vResults.size(); i++)
		EXPECT_EQ(vResults[i], aCases[i].m_pExpected) << "case " << i;
}

TEST(ServerAnnouncements, UsableLinesInTurnOrAtRandom)
{
	CScriptGame Game;
	struct
	{
		const char *m_pFile;
		bool m_Random;
		const char *m_pExpected;
	} aCalls[] = {
		{"ann_none.txt", false, "(null)"}, // comments and empty lines only
		{"ann_missing.txt", false, "(null)"},
		{"ann_one.txt", false, "only line"},
		{"ann_one.txt", false, "only line"},
		{"ann_seq.txt", false, "first"},
		{"ann_seq.txt", false, "second"},
		{"ann_seq.txt", false, "third"},
		{"ann_seq.txt", false, "first"},
		// random draws always differ from the line before, so two lines alternate
		{"ann_two.txt", true, "one"},
		{"ann_two.txt", true, "two"},
		{"ann_two.txt", true, "one"},
		{"ann_two.txt", true, "two"},
	};
	Game.m_pfnStep = [&](int, CScriptGame &G) {
		for(const auto &Call : aCalls)
		{
			g_Config.m_SvAnnouncementRandom = Call.m_Random ? 1 : 0;
			G.Record(G.Engine()->GetAnnouncementLine(Call.m_pFile));
		}
		g_Config.m_SvAnnouncementRandom = 0;
	};
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game)) << Server.Error();
	WriteTextFile(Server.Dir() + "/ann_none.txt", "# a comment\n\n#another\n");
	WriteTextFile(Server.Dir() + "/ann_one.txt", "\n# comment\nonly line\n");
	WriteTextFile(Server.Dir() + "/ann_seq.txt", "first\nsecond\n# skipped\n\nthird\n");
	WriteTextFile(Server.Dir() + "/ann_two.txt", "one\ntwo\n");
	ASSERT_TRUE(Game.Run(1));
	EXPECT_EQ(Server.Stop(), 0);

	std::vector<std::string> vResults = Game.m_Results.Copy();
	ASSERT_EQ(vResults.size(), sizeof(aCalls) / sizeof(aCalls[0]));
	for(size_t i = 0; i < vResults.size(); i++)
		EXPECT_EQ(vResults[i], aCalls[i].m_pExpected) << "call " << i;
}

TEST(ServerMapChange, MissingMapKeepsTheOldOneAndANewMapSendsEveryoneBackToLoading)
{
	CScriptGame Game;
	std::atomic<int> StepTick{0};
	Game.m_pfnStep = [&](int Step, CScriptGame &G) {
		StepTick = G.Srv()->Tick();
		if(Step == 1)
			str_copy(g_Config.m_SvMap, "nosuchmap", sizeof(g_Config.m_SvMap));
		else if(Step == 2)
			G.Record(g_Config.m_SvMap);
		else if(Step == 3)
			str_copy(g_Config.m_SvMap, "other", sizeof(g_Config.m_SvMap));
		else if(Step == 4)
		{
			G.Record(G.Srv()->ClientName(0));
			G.Record(std::to_string(G.Engine()->m_aPrevStates[0]).c_str());
			G.Record(std::to_string(G.Engine()->m_aPrevStates[1]).c_str());
		}
	};
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game)) << Server.Error();
	CTestClient Player;
	ASSERT_TRUE(Player.Connect(Server.Port()) && Player.JoinGame("", "p")) << Player.m_Failure;

	// a map that does not load: the setting goes back, the game is not rebuilt, ticks go on
	ASSERT_TRUE(Game.Run(1));
	const int FailTick = StepTick.load();
	ASSERT_TRUE(Player.RoundTrip());
	ASSERT_TRUE(Game.Run(2));
	EXPECT_GT(StepTick.load(), FailTick);
	EXPECT_EQ(Game.m_Inits.load(), 1);
	Player.Messages().clear();

	// a map that loads: everyone past the version check is sent it and starts loading it
	const std::vector<unsigned char> MapBytes = ReadBinaryFile(Server.Dir() + "/maps/inproc.map");
	ASSERT_TRUE(WriteBinaryFile(Server.Dir() + "/maps/other.map", MapBytes.data(), MapBytes.size()));
	ASSERT_TRUE(Game.Run(3));
	auto pMapChange = Player.WaitFor(true, NETMSG_MAP_CHANGE);
	ASSERT_NE(pMapChange, nullptr);
	CUnpacker Up = pMapChange->Unpacker();
	EXPECT_STREQ(Up.GetString(), "other");
	EXPECT_EQ((unsigned)Up.GetInt(), Player.m_MapCrc);
	EXPECT_EQ(Up.GetInt(), (int)MapBytes.size());
	EXPECT_FALSE(Up.Error());
	ASSERT_TRUE(Game.Run(4));
	EXPECT_EQ(Game.m_Inits.load(), 2);
	EXPECT_EQ(Game.m_InitTick.load(), 0);
	EXPECT_LT(StepTick.load(), FailTick) << "the tick restarts with the new map";
	EXPECT_EQ(Server.Stop(), 0);

	std::vector<std::string> vResults = Game.m_Results.Copy();
	EXPECT_EQ(vResults, (std::vector<std::string>{"inproc", "(connecting client)", "4", "0"}));
}

TEST(ServerMapDownload, OnlyChunksInsideTheMapAreAnswered)
{
	CTestGameServer Game;
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game)) << Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(Server.Port()) && Client.JoinGame()) << Client.m_Failure;
	const int MapSize = (int)Client.m_MapData.size();
	ASSERT_NE(MapSize % 896, 0) << "the test map should end inside a chunk";
	const int LastChunk = MapSize / 896;
	Client.Messages().clear();

	// requests without an answer first: vital replies keep their order, so any would come first
	const int aIgnored[] = {-1, LastChunk + 1, 0x7fffffff, 0x40000000};
	for(int Chunk : aIgnored)
	{
		CMsgPacker Req(NETMSG_REQUEST_MAP_DATA);
		Req.AddInt(Chunk);
		Client.SendSys(&Req, 1);
	}
	CMsgPacker Req(NETMSG_REQUEST_MAP_DATA);
	Req.AddInt(LastChunk);
	Client.SendSys(&Req, 1);

	auto pData = Client.WaitFor(true, NETMSG_MAP_DATA);
	ASSERT_NE(pData, nullptr);
	CUnpacker Up = pData->Unpacker();
	EXPECT_EQ(Up.GetInt(), 1); // last
	EXPECT_EQ((unsigned)Up.GetInt(), Client.m_MapCrc);
	EXPECT_EQ(Up.GetInt(), LastChunk);
	const int Size = Up.GetInt();
	EXPECT_EQ(Size, MapSize - LastChunk * 896);
	const unsigned char *pBytes = (const unsigned char *)Up.GetRaw(Size);
	ASSERT_FALSE(Up.Error());
	EXPECT_TRUE(std::equal(pBytes, pBytes + Size, Client.m_MapData.begin() + LastChunk * 896));
	// and only that one: an answer to an ignored request would have come before it
	for(const auto &Message : Client.Messages())
		EXPECT_FALSE(Message.m_System && Message.m_MsgID == NETMSG_MAP_DATA);
	EXPECT_EQ(Server.Stop(), 0);
}

// Every system message is taken only in the client states of its row in the server's table;
// in any other state it changes nothing and gets no reply. Vital replies keep their order, so
// a reply to an ignored message would arrive before the reply to the probe sent after it.
TEST(ServerSystemMessages, EachIsTakenOnlyInItsStates)
{
	CTestGameServer Game;
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game, {"sv_admin_pass adminpw"})) << Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Client.Connect(Server.Port()));

	auto Send = [&](int Msg) {
		CMsgPacker Packer(Msg);
		if(Msg == NETMSG_REQUEST_MAP_DATA)
			Packer.AddInt(0);
		else if(Msg == NETMSG_RCON_CMD)
			Packer.AddString("cmdlist", 0);
		else if(Msg == NETMSG_RCON_AUTH)
		{
			Packer.AddString("", 0);
			Packer.AddString("adminpw", 0);
		}
		else if(Msg == NETMSG_INFO)
		{
			Packer.AddString(GAME_NETVERSION, 0);
			Packer.AddString("", 0);
		}
		else if(Msg == NETMSG_INPUT)
		{
			Packer.AddInt(0);
			Packer.AddInt(1000000);
			Packer.AddInt(0);
		}
		Client.SendSys(&Packer, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	};
	// Nothing but the probe's reply (and the unreliable answers) came before it.
	auto ExpectOnly = [&](int ProbeReply, const char *pStep) {
		SCOPED_TRACE(pStep);
		ASSERT_NE(Client.WaitFor(true, ProbeReply), nullptr);
		for(const auto &Message : Client.Messages())
		{
			const bool Unreliable = Message.m_System && (Message.m_MsgID == NETMSG_PING_REPLY || Message.m_MsgID == NETMSG_INPUTTIMING || Message.m_MsgID == NETMSG_SNAP || Message.m_MsgID == NETMSG_SNAPEMPTY || Message.m_MsgID == NETMSG_SNAPSINGLE);
			EXPECT_TRUE(Unreliable) << "message " << Message.m_MsgID << (Message.m_System ? " (system)" : " (game)");
		}
		Client.Messages().clear();
	};

	// connected: only input and ping are taken before the version check
	for(int Msg : {NETMSG_READY, NETMSG_ENTERGAME, NETMSG_REQUEST_MAP_DATA, NETMSG_RCON_AUTH, NETMSG_RCON_CMD})
		Send(Msg);
	Send(NETMSG_PING);
	ASSERT_NE(Client.WaitFor(true, NETMSG_PING_REPLY), nullptr);
	Send(NETMSG_INPUT);
	ASSERT_NE(Client.WaitFor(true, NETMSG_INPUTTIMING), nullptr);
	Send(NETMSG_INFO);
	ExpectOnly(NETMSG_MAP_CHANGE, "connected");
	EXPECT_TRUE(Client.RconLines().empty());
	EXPECT_TRUE(Client.AuthStates().empty());

	// loading: a second info and an early enter change nothing; the map is there
	Send(NETMSG_INFO);
	Send(NETMSG_ENTERGAME);
	Send(NETMSG_REQUEST_MAP_DATA);
	ExpectOnly(NETMSG_MAP_DATA, "loading");

	// ready: the game hears of the client once
	Send(NETMSG_READY);
	ASSERT_NE(Client.WaitFor(true, NETMSG_CON_READY), nullptr);
	Send(NETMSG_READY);
	Send(NETMSG_INFO);
	Send(NETMSG_REQUEST_MAP_DATA);
	ExpectOnly(NETMSG_MAP_DATA, "ready");

	// in the game: the join steps are all behind it
	Client.SendStartInfo("tester");
	ASSERT_NE(Client.WaitFor(false, NETMSGTYPE_SV_READYTOENTER), nullptr);
	Send(NETMSG_ENTERGAME);
	Client.Messages().clear();
	for(int Msg : {NETMSG_ENTERGAME, NETMSG_READY, NETMSG_INFO})
		Send(Msg);
	Send(NETMSG_REQUEST_MAP_DATA);
	ExpectOnly(NETMSG_MAP_DATA, "in the game");
	// the remote console answers admitted clients
	Send(NETMSG_RCON_AUTH);
	EXPECT_TRUE(Client.WaitForAuthStates(1));

	EXPECT_EQ(Server.Stop(), 0);
	EXPECT_EQ(Game.m_Connected.Size(), 1u);
	EXPECT_EQ(Game.m_Entered.Size(), 1u);
}
