/* What a client's messages may write to the log: a fake game writes a line for every game
 * message, as the real one does for a hello or a malformed message. A client that floods them
 * writes only its limit's lines (and the administrators' remote consoles get no more of them);
 * an administrator's own lines are not limited. */
#include <engine/console.h>
#include <engine/server/server.h>
#include <engine/shared/ratelimit.h>

#include <support/base_log_capture.h>
#include <support/inprocess_server.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
const int ECHO_MSG = 26;

class CEchoGame : public CTestGameServer
{
public:
	std::atomic<int> m_LimiterDropped{0};

protected:
	void OnTestMessage(int MsgID, CUnpacker *pUnpacker, int ClientID) override
	{
		(void)pUnpacker;
		char aBuf[64];
		str_format(aBuf, sizeof(aBuf), "message %d from %d", MsgID, ClientID);
		GameConsole()->Print(IConsole::OUTPUT_LEVEL_STANDARD, "echo", aBuf);
	}
	void OnTestTick() override { m_LimiterDropped = static_cast<CServer *>(Server())->ClientLogLimiter().Dropped(); }
};

int EchoLines(int ClientID)
{
	const std::string Text = "message " + std::to_string(ECHO_MSG) + " from " + std::to_string(ClientID);
	int Lines = 0;
	for(const std::string &Line : CLogCapture::Messages("echo"))
		Lines += Line == Text;
	return Lines;
}

void SendEchoes(CTestClient &Client, int Num)
{
	for(int i = 0; i < Num; i++)
	{
		CMsgPacker Msg(ECHO_MSG);
		Client.SendGame(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	}
}

int64_t SecondsSince(int64_t Start)
{
	return (time_get() - Start) / time_freq();
}
} // namespace

TEST(ServerClientLogLimit, FloodingClientWritesItsLimitAndAdministratorsAreNotLimited)
{
	const CRateLimitSpec &Spec = RateLimitSpec(RATE_LIMIT_CLIENT_LOG_LINES);
	CLogCapture::Install();
	CLogCapture::Clear();
	CEchoGame Game;
	CInProcessServer Server;
	ASSERT_TRUE(Server.Start(&Game, {"sv_admin_pass adminpw"})) << Server.Error();
	CTestClient Flooder, Admin;
	ASSERT_TRUE(Flooder.Connect(Server.Port()) && Flooder.JoinGame("", "flooder")) << Flooder.m_Failure;
	ASSERT_TRUE(Admin.Connect(Server.Port()) && Admin.JoinGame("", "admin")) << Admin.m_Failure;
	ASSERT_TRUE(Admin.Login("adminpw", 2, 1, WAIT_TIMEOUT_MS, {&Flooder}));

	const int Flood = 3 * Spec.m_AddrBurst;
	const int64_t Began = time_get();
	SendEchoes(Flooder, Flood);
	ASSERT_TRUE(Flooder.RoundTrip(WAIT_TIMEOUT_MS, {&Admin}));
	const int64_t Elapsed = SecondsSince(Began);
	ASSERT_TRUE(Admin.RoundTrip(WAIT_TIMEOUT_MS, {&Flooder}));

	// The join's own lines came out of the same bucket.
	const int Written = EchoLines(0);
	EXPECT_LE(Written, Spec.m_AddrBurst + (int)(Elapsed * 1000 / Spec.m_AddrIntervalMs) + 1);
	EXPECT_GE(Written, Spec.m_AddrBurst - 5);
	// What the log did not get, the administrator did not get either.
	int RconLines = 0;
	for(const std::string &Line : Admin.RconLines())
		RconLines += Line.find("message " + std::to_string(ECHO_MSG) + " from 0") != std::string::npos;
	EXPECT_EQ(RconLines, Written);
	// and it is counted for the minute's summary line
	EXPECT_TRUE(PumpUntil({&Flooder, &Admin}, [&]() { return Game.m_LimiterDropped.load() >= Flood - Written; }));

	// The logged-in administrator's lines all go through.
	SendEchoes(Admin, Flood);
	ASSERT_TRUE(Admin.RoundTrip(WAIT_TIMEOUT_MS, {&Flooder}));
	EXPECT_EQ(EchoLines(1), Flood);

	// a new client in the flooder's slot starts with the whole burst
	Flooder.Disconnect();
	ASSERT_TRUE(PumpUntil({&Admin}, [&]() { return Game.m_Drops.Size() == 1; }));
	CTestClient Next;
	ASSERT_TRUE(Next.Connect(Server.Port()) && Next.JoinGame("", "next")) << Next.m_Failure;
	CLogCapture::Clear();
	SendEchoes(Next, Spec.m_AddrBurst / 2);
	ASSERT_TRUE(Next.RoundTrip(WAIT_TIMEOUT_MS, {&Admin}));
	EXPECT_EQ(EchoLines(0), Spec.m_AddrBurst / 2);
	EXPECT_EQ(Server.Stop(), 0);
}
