/* End-to-end: the real server program under the abuse anyone on the network can try without a
 * connection (floods of info requests and of broken datagrams, storms of connects, bare
 * connects that hold the slots) or with one (resend requests that are never acknowledged,
 * messages that each write a log line), and an administrator's forged log line, while players
 * and browsers go on as usual. */
#include <base/system.h>
#include <engine/message.h>
#include <engine/server/server.h>
#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <engine/shared/ratelimit.h>
#include <game/protocol.h>

#include <support/net_peer.h>
#include <support/server_program_fixture.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace
{
const unsigned char GETINFO[8] = {255, 255, 255, 255, 'g', 'i', 'e', '3'};
const unsigned char INFO[8] = {255, 255, 255, 255, 'i', 'n', 'f', '3'};

// A whole info request as a browser sends it: six 0xff bytes, the marker and the token.
std::vector<unsigned char> InfoRequest(int Token)
{
	std::vector<unsigned char> Request(NET_PACKETHEADERSIZE_CONNLESS + sizeof(GETINFO) + 1, 0xff);
	mem_copy(&Request[NET_PACKETHEADERSIZE_CONNLESS], GETINFO, sizeof(GETINFO));
	Request.back() = (unsigned char)Token;
	return Request;
}

// The token of an info reply, or -2 when the datagram is not one.
int InfoToken(const CNetDatagram &Datagram)
{
	const std::vector<unsigned char> &Data = Datagram.m_Data;
	const size_t Head = NET_PACKETHEADERSIZE_CONNLESS + sizeof(INFO);
	if(Data.size() <= Head || mem_comp(&Data[NET_PACKETHEADERSIZE_CONNLESS], INFO, sizeof(INFO)) != 0)
		return -2;
	return std::atoi(std::string(Data.begin() + Head, Data.end()).c_str());
}

class NetworkAbuseE2E : public CServerProgramTest
{
protected:
	NETADDR m_To;
	// a sender on 127.0.0.1 and a browser on 127.0.0.2
	CNetRawPeer m_Flooder;
	CNetRawPeer m_Browser;

	bool Start(const std::vector<std::string> &Extra = {})
	{
		// The raw peers code their packets with the packet coder, which the first test client
		// of the process builds.
		{
			CTestClient Warmup;
		}
		if(!StartServer(Extra) || !m_Flooder.Open(1) || !m_Browser.Open(2))
			return false;
		m_To = NetLocalAddr(m_Port);
		return true;
	}

	// Asks for the info with a token of its own from Peer and waits for that answer. The
	// server reads its socket in order, so once it is there, everything sent before it has been
	// handled. Other datagrams that came to Peer meanwhile go to pOthers.
	bool AnsweredAfterAll(CNetRawPeer &Peer, int Token, std::vector<CNetDatagram> *pOthers = nullptr, int TimeoutMs = 5000)
	{
		Peer.SendRaw(m_To, InfoRequest(Token));
		const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
		while(time_get() < End)
		{
			for(const CNetDatagram &Datagram : Peer.Receive(20))
			{
				if(InfoToken(Datagram) == Token)
					return true;
				if(pOthers)
					pOthers->push_back(Datagram);
			}
		}
		return false;
	}

	// The server's log lines that contain Text.
	std::vector<std::string> LogLinesWith(const std::string &Text) const
	{
		std::vector<std::string> Lines;
		std::istringstream Log(m_Server.Log());
		for(std::string Line; std::getline(Log, Line);)
		{
			if(Line.find(Text) != std::string::npos)
				Lines.push_back(Line);
		}
		return Lines;
	}

	// The server's log lines that contain all of the texts.
	int LogLinesWithAll(const std::vector<std::string> &vTexts) const
	{
		int Lines = 0;
		for(const std::string &Line : LogLinesWith(vTexts[0]))
		{
			bool All = true;
			for(const std::string &Text : vTexts)
				All = All && Line.find(Text) != std::string::npos;
			Lines += All;
		}
		return Lines;
	}

	// What a bucket may let through in ElapsedMs: its burst and a token per interval.
	static int Allowance(int Burst, int IntervalMs, int64_t ElapsedMs) { return Burst + (int)(ElapsedMs / IntervalMs) + 1; }
};

int64_t ElapsedMs(int64_t Start)
{
	return (time_get() - Start) * 1000 / time_freq();
}

// A system message as a chunk carries it: the id shifted, with the system flag.
std::string SysChunk(CMsgPacker &Msg)
{
	std::string Data((const char *)Msg.Data(), Msg.Size());
	Data[0] = (char)(((unsigned char)Data[0] << 1) | 1);
	return Data;
}

// Waits for a control message of the server at the peer.
bool WaitForControl(CNetRawPeer &Peer, int Msg, std::string *pReason = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS)
{
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End)
	{
		const std::vector<CNetDatagram> vGot = Peer.Receive(20);
		for(const CNetDatagram &Datagram : vGot)
		{
			const CNetDecoded Decoded = NetDecode(Datagram);
			if(Decoded.IsControl(Msg))
			{
				if(pReason)
					*pReason = Decoded.CloseReason();
				return true;
			}
		}
	}
	return false;
}

} // namespace

TEST_F(NetworkAbuseE2E, InfoFloodFromOneAddressIsCappedWhileAnotherIsAnswered)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	const CRateLimitSpec &Spec = RateLimitSpec(RATE_LIMIT_INFO_ANSWERS);

	const int64_t Began = time_get();
	const int Requests = 10 * Spec.m_AddrBurst;
	for(int i = 0; i < Requests; i++)
		m_Flooder.SendRaw(m_To, InfoRequest(i % 200));
	// the browser on another address is answered behind the whole flood
	ASSERT_TRUE(AnsweredAfterAll(m_Browser, 201)) << m_Server.Log();
	const int64_t Elapsed = ElapsedMs(Began);

	int Answers = 0;
	for(const CNetDatagram &Datagram : m_Flooder.Receive(0))
		Answers += InfoToken(Datagram) >= 0;
	EXPECT_LE(Answers, Allowance(Spec.m_AddrBurst, Spec.m_AddrIntervalMs, Elapsed));
	EXPECT_GE(Answers, Spec.m_AddrBurst);

	// the flooder is not shut out for good: a token comes back within its interval
	bool Recovered = false;
	const int64_t End = time_get() + time_freq() * (5 * Spec.m_AddrIntervalMs + 2000) / 1000;
	while(!Recovered && time_get() < End)
	{
		m_Flooder.SendRaw(m_To, InfoRequest(250));
		for(const CNetDatagram &Datagram : m_Flooder.Receive(Spec.m_AddrIntervalMs / 4))
			Recovered = Recovered || InfoToken(Datagram) == 250;
	}
	EXPECT_TRUE(Recovered);
}

TEST_F(NetworkAbuseE2E, SixteenPlayersBehindOneAddressJoinAtOnce)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	// Each asks for the info first, as a browser does, then joins; all from 127.0.0.1.
	std::unique_ptr<CTestClient> apClients[NET_MAX_CLIENTS];
	bool aInfo[NET_MAX_CLIENTS] = {};
	std::vector<std::thread> vThreads;
	for(int i = 0; i < NET_MAX_CLIENTS; i++)
	{
		vThreads.emplace_back([this, i, &apClients, &aInfo] {
			CNetRawPeer Browser;
			if(Browser.Open(1))
				aInfo[i] = AnsweredAfterAll(Browser, i);
			apClients[i] = Join(("player" + std::to_string(i)).c_str());
		});
	}
	for(std::thread &Thread : vThreads)
		Thread.join();
	for(int i = 0; i < NET_MAX_CLIENTS; i++)
	{
		EXPECT_TRUE(aInfo[i]) << "info for client " << i;
		EXPECT_TRUE(apClients[i]) << "client " << i;
	}
	EXPECT_TRUE(LogLinesWith("rate limit").empty()) << m_Server.Log();
	EXPECT_TRUE(LogLinesWith("This server is full").empty());
}

TEST_F(NetworkAbuseE2E, BadDatagramFloodWritesOnlyTheLimitsLines)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	const CRateLimitSpec &Spec = RateLimitSpec(RATE_LIMIT_LOG_LINES);

	// empty, one- and two-byte datagrams and a connectionless one that is too short, from one
	// address on two ports
	CNetRawPeer SecondPort;
	ASSERT_TRUE(SecondPort.Open(1));
	const int64_t Began = time_get();
	for(int i = 0; i < 200; i++)
	{
		CNetRawPeer &From = i % 2 ? SecondPort : m_Flooder;
		if(i % 4 == 3)
			From.SendRaw(m_To, {0xff, 0xff, 0xff, 0xff, 0xff});
		else
			From.SendRaw(m_To, std::vector<unsigned char>(i % 3, 0x00));
	}
	ASSERT_TRUE(AnsweredAfterAll(m_Browser, 7)) << m_Server.Log();
	const int64_t Elapsed = ElapsedMs(Began);

	const int Lines = (int)LogLinesWith("too small, ").size();
	EXPECT_LE(Lines, Allowance(Spec.m_AddrBurst, Spec.m_AddrIntervalMs, Elapsed)) << m_Server.Log();
	EXPECT_GE(Lines, 1);

	// the server goes on serving players
	EXPECT_TRUE(Join("after"));
}

TEST_F(NetworkAbuseE2E, ForgedNewlineInRconOutputWritesOneLine)
{
	ASSERT_TRUE(Start({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0)) << m_Server.Log();

	struct
	{
		const char *m_pLine;
		const char *m_pReply; // what the administrator gets back
		const char *m_pLogged; // the one log line it gives
	} aCases[] = {
		{"echo first\n[26-12-26 00:00:00][server]: forged line", "forged line", "[Console]: first [26-12-26 00:00:00][server]: forged line"},
		{"echo carriage\rreturn\x1b[2J", "carriage", "[Console]: carriage return [2J"},
		// a carriage return does not end a command name
		{"bogus\rcommand", "No such command", "[Console]: No such command: bogus command."},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pLogged);
		pAdmin->RconLines().clear();
		ASSERT_TRUE(RconReply(*pAdmin, Case.m_pLine, Case.m_pReply)) << m_Server.Log();
		ASSERT_TRUE(m_Server.WaitForLog(Case.m_pLogged, 3000)) << m_Server.Log();
	}
	// no line of the log starts with the forged prefix, and none carries a control byte
	EXPECT_TRUE(LogLinesWith("forged line").size() >= 1);
	for(const std::string &Line : LogLinesWith("forged line"))
		EXPECT_NE(Line.rfind("[26-12-26 00:00:00]", 0), 0u) << Line;
	const std::string Log = m_Server.Log();
	for(unsigned char c : Log)
		EXPECT_TRUE(c >= 32 || c == '\n') << "control byte " << (int)c;
}

TEST_F(NetworkAbuseE2E, ResendRequestsOfAClientThatNeverAcknowledgesGetOnlyTheBudget)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	CNetRawPeer &Peer = m_Flooder;
	Peer.SendControl(m_To, NET_CTRLMSG_CONNECT);
	ASSERT_TRUE(WaitForControl(Peer, NET_CTRLMSG_CONNECTACCEPT));

	// The version, then 30 requests for the map's first chunk: each answer is vital and stays in
	// the server's resend buffer, as the peer never acknowledges anything.
	CMsgPacker Info(NETMSG_INFO);
	Info.AddString(GAME_NETVERSION, 128);
	Info.AddString("", 128);
	Peer.SendChunks(m_To, {SysChunk(Info)}, true, 1);
	const int Requests = 30;
	for(int i = 0; i < Requests; i++)
	{
		CMsgPacker Request(NETMSG_REQUEST_MAP_DATA);
		Request.AddInt(0);
		Peer.SendChunks(m_To, {SysChunk(Request)}, true, 2 + i);
	}
	std::vector<CNetDatagram> Answers;
	ASSERT_TRUE(AnsweredAfterAll(Peer, 1, &Answers)) << m_Server.Log();
	int64_t Unacknowledged = 0;
	for(const CNetDatagram &Datagram : Answers)
		Unacknowledged += (int64_t)Datagram.m_Data.size();
	ASSERT_GT(Unacknowledged, Requests * 64) << m_Server.Log();

	// Empty packets with the resend flag, a thousand of them (3 bytes each).
	const std::vector<unsigned char> Resend = {NET_PACKETFLAG_RESEND << 4, 0, 0};
	const int64_t Began = time_get();
	int64_t Bytes = 0;
	for(int Round = 0; Round < 100; Round++)
	{
		for(int i = 0; i < 10; i++)
			Peer.SendRaw(m_To, Resend);
		for(const CNetDatagram &Datagram : Peer.Receive(0))
			Bytes += (int64_t)Datagram.m_Data.size();
	}
	std::vector<CNetDatagram> Rest;
	ASSERT_TRUE(AnsweredAfterAll(Peer, 2, &Rest)) << m_Server.Log();
	const int64_t Elapsed = ElapsedMs(Began);
	for(const CNetDatagram &Datagram : Rest)
		Bytes += (int64_t)Datagram.m_Data.size();

	// The budget once and its refill for the time it took; the packet headers and a keep-alive
	// a second come on top (a few bytes for each datagram of up to 1400).
	const int64_t Budget = NET_RESEND_BUDGET_BYTES + (int64_t)NET_RESEND_BYTES_PER_SECOND * (Elapsed / 1000 + 1);
	EXPECT_LE(Bytes, Budget + Budget / 20) << "unacknowledged " << Unacknowledged << " bytes, " << Elapsed << " ms";
	// the first request got the whole buffer
	EXPECT_GE(Bytes, std::min<int64_t>(Unacknowledged, NET_RESEND_BUDGET_BYTES) / 2);
}

TEST_F(NetworkAbuseE2E, ConnectStormFromOneAddressWritesOnlyTheLimitsLines)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	const CRateLimitSpec &Lines = RateLimitSpec(RATE_LIMIT_LOG_LINES);
	const CRateLimitSpec &Connects = RateLimitSpec(RATE_LIMIT_CONNECTS);

	// One socket that connects, waits a moment for the accept and closes, over and over.
	const int64_t Began = time_get();
	int Accepted = 0;
	for(int i = 0; i < 200; i++)
	{
		m_Flooder.SendControl(m_To, NET_CTRLMSG_CONNECT);
		for(const CNetDatagram &Datagram : m_Flooder.Receive(10))
			Accepted += NetDecode(Datagram).IsControl(NET_CTRLMSG_CONNECTACCEPT);
		m_Flooder.SendControl(m_To, NET_CTRLMSG_CLOSE);
	}
	// a player on another address joins meanwhile
	auto pOther = Join("other", "127.0.0.2");
	ASSERT_TRUE(pOther) << m_Server.Log();
	ASSERT_TRUE(AnsweredAfterAll(m_Flooder, 3)) << m_Server.Log();
	const int64_t Elapsed = ElapsedMs(Began);

	EXPECT_LE(Accepted, Allowance(Connects.m_AddrBurst, Connects.m_AddrIntervalMs, Elapsed));
	EXPECT_GE(Accepted, 1);
	const int Written = LogLinesWithAll({"client dropped.", "addr=127.0.0.1:"});
	EXPECT_LE(Written, Allowance(Lines.m_AddrBurst, Lines.m_AddrIntervalMs, Elapsed)) << m_Server.Log();
	EXPECT_GE(Written, 1);
	EXPECT_EQ(pOther->NetState(), NETSTATE_ONLINE);
}

TEST_F(NetworkAbuseE2E, HellosAndBadTeamStatesOfOneClientWriteOnlyTheLimitsLines)
{
	ASSERT_TRUE(Start()) << m_Server.Log();
	const CRateLimitSpec &Spec = RateLimitSpec(RATE_LIMIT_CLIENT_LOG_LINES);
	auto pClient = Join("chatty");
	ASSERT_TRUE(pClient);

	const int64_t Began = time_get();
	for(int i = 0; i < 300; i++)
	{
		CMsgPacker Hello(NETMSGTYPE_CL_ISVORTRUN);
		pClient->SendGame(&Hello, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		// a team state is the server's to send, and this one is cut short anyway
		CMsgPacker TeamsState(NETMSGTYPE_CL_TEAMSSTATE);
		TeamsState.AddInt(1);
		pClient->SendGame(&TeamsState, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		// the acknowledgements keep the client's own resend buffer from running full
		if(i % 20 == 19)
		{
			ASSERT_TRUE(pClient->RoundTrip()) << m_Server.Log();
		}
	}
	ASSERT_TRUE(pClient->RoundTrip()) << m_Server.Log();
	const int64_t Elapsed = ElapsedMs(Began);

	const int Written = (int)LogLinesWith("use Vortrun Client").size() + (int)LogLinesWith("dropped weird message").size();
	EXPECT_LE(Written, Allowance(Spec.m_AddrBurst, Spec.m_AddrIntervalMs, Elapsed)) << m_Server.Log();
	EXPECT_GE(Written, 1);
	// the client is still served
	EXPECT_EQ(pClient->NetState(), NETSTATE_ONLINE);
}

TEST_F(NetworkAbuseE2E, BareConnectsNoLongerLockOutARealClient)
{
	// the connection time-out far beyond the client info's, so only that one can free the slots
	ASSERT_TRUE(Start({"conn_timeout 100"})) << m_Server.Log();
	const CRateLimitSpec &Lines = RateLimitSpec(RATE_LIMIT_LOG_LINES);

	// Every slot, all from 127.0.0.1 (the per-address limit is 16 here), taken by a bare connect.
	std::vector<std::unique_ptr<CNetRawPeer>> vpBare;
	for(int i = 0; i < NET_MAX_CLIENTS; i++)
	{
		vpBare.push_back(std::make_unique<CNetRawPeer>());
		ASSERT_TRUE(vpBare.back()->Open(1));
		vpBare.back()->SendControl(m_To, NET_CTRLMSG_CONNECT);
		ASSERT_TRUE(WaitForControl(*vpBare.back(), NET_CTRLMSG_CONNECTACCEPT)) << i;
	}
	const int64_t Began = time_get();

	// A real client of the same address tries until it is in; the bare slots go within the
	// info time-out.
	const int64_t Deadline = time_get() + time_freq() * (CServer::INFO_TIMEOUT_SECONDS * 1000 + WAIT_TIMEOUT_MS) / 1000;
	std::unique_ptr<CTestClient> pReal;
	while(!pReal && time_get() < Deadline)
	{
		auto pTry = std::make_unique<CTestClient>();
		if(pTry->Connect(m_Port, 2000) && pTry->JoinGame("", "real"))
			pReal = std::move(pTry);
	}
	ASSERT_TRUE(pReal) << "still locked out after " << ElapsedMs(Began) << " ms\n"
					   << m_Server.Log();
	for(auto &pBare : vpBare)
	{
		std::string Reason;
		EXPECT_TRUE(WaitForControl(*pBare, NET_CTRLMSG_CLOSE, &Reason, 1000));
		EXPECT_EQ(Reason, "Timeout (the client sent no info)");
	}
	// their drops write only the limit's lines
	const int Written = LogLinesWithAll({"client dropped.", "Timeout (the client sent no info)"});
	EXPECT_LE(Written, Allowance(Lines.m_AddrBurst, Lines.m_AddrIntervalMs, ElapsedMs(Began)));
	EXPECT_GE(Written, 1);
}
