/*
 * Runs the address, lookup, UDP, TCP and batch calls on real loopback sockets. A NETSOCKET holds
 * one descriptor per address family, with -1 for an absent one, and its type tells which families
 * are there. Helpers open sockets on a port the system picks and then ask for its number, so
 * receivers need no fixed port. A typical test sends from one socket to another, waits a bounded
 * time, then compares payload, sender and the change in the traffic counters. Tests that need a
 * working IPv6 socket ask Ipv6Available first.
 */
#include <base/system.h>

#include <support/base_log_capture.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Tries once and remembers the answer: -1 means not tried yet, then 0 or 1. Creating the socket is
// not enough, because that can work where the loopback address is missing, so the bind decides.
bool Ipv6Available()
{
	static int s_Available = -1;
	if(s_Available < 0)
	{
		s_Available = 0;
		int Sock = socket(AF_INET6, SOCK_DGRAM, 0);
		if(Sock >= 0)
		{
			struct sockaddr_in6 Addr;
			memset(&Addr, 0, sizeof(Addr));
			Addr.sin6_family = AF_INET6;
			Addr.sin6_addr = in6addr_loopback;
			s_Available = bind(Sock, (struct sockaddr *)&Addr, sizeof(Addr)) == 0;
			close(Sock);
		}
	}
	return s_Available == 1;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The loop form makes it a single statement.
#define SKIP_WITHOUT_IPV6() \
	do \
	{ \
		if(!Ipv6Available()) \
			GTEST_SKIP() << "no IPv6 on this machine"; \
	} while(0)

// Uses EXPECT because the fatal ASSERT form needs a function that returns void. After a failed
// parse the test therefore goes on with whatever Result holds. Text without a port gives port 0.
NETADDR Addr(const char *pText)
{
	NETADDR Result;
	EXPECT_EQ(net_addr_from_str(&Result, pText), 0) << pText;
	return Result;
}

std::string AddrStr(const NETADDR &Address)
{
	char aBuf[NETADDR_MAXSTRSIZE];
	net_addr_str(&Address, aBuf, sizeof(aBuf));
	return aBuf;
}

// Asks the system which port a socket was given, in host byte order. An absent descriptor of -1
// makes getsockname fail and yields -1.
int LocalPort(int Sock)
{
	// Large enough for an address of either family; ss_family then tells which form it has.
	struct sockaddr_storage Addr;
	socklen_t Len = sizeof(Addr);
	if(getsockname(Sock, (struct sockaddr *)&Addr, &Len) != 0)
		return -1;
	if(Addr.ss_family == AF_INET)
		return ntohs(((struct sockaddr_in *)&Addr)->sin_port);
	return ntohs(((struct sockaddr_in6 *)&Addr)->sin6_port);
}

// Waits (bounded) until the descriptor has a datagram queued, so receive order is deterministic.
bool WaitQueued(int Sock)
{
	struct pollfd Fd = {Sock, POLLIN, 0};
	return poll(&Fd, 1, 2000) == 1;
}

// A loopback socket of one family on a free port.
NETSOCKET OpenLoopback(int Type)
{
	// The address has no port, and binding to port 0 lets the system choose a free one.
	return net_udp_create(Addr(Type == NETTYPE_IPV4 ? "127.0.0.1" : "[::1]"));
}

// The address to reach a loopback socket at.
NETADDR AddrOf(const NETSOCKET &Sock, int Type)
{
	NETADDR Result = Addr(Type == NETTYPE_IPV4 ? "127.0.0.1" : "[::1]");
	// Reads the port from the descriptor of the wanted family, since the two halves of a joined
	// socket have different ports.
	Result.port = (unsigned short)LocalPort(Type == NETTYPE_IPV4 ? Sock.ipv4sock : Sock.ipv6sock);
	return Result;
}

// Both families on loopback: two single-family sockets joined into one, and a sender of each
// family with the address it sends to.
struct CDualLoopback
{
	NETSOCKET m_Dual;
	// Both senders are opened by their initialisers before the constructor body opens the
	// receiving halves.
	NETSOCKET m_Sender4 = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET m_Sender6 = OpenLoopback(NETTYPE_IPV6);
	NETADDR m_To4, m_To6;

	CDualLoopback()
	{
		NETSOCKET Half4 = OpenLoopback(NETTYPE_IPV4);
		NETSOCKET Half6 = OpenLoopback(NETTYPE_IPV6);
		// The two descriptors now belong to m_Dual, so the halves must not be closed on their own.
		m_Dual = {NETTYPE_ALL, Half4.ipv4sock, Half6.ipv6sock};
		m_To4 = AddrOf(m_Dual, NETTYPE_IPV4);
		m_To6 = AddrOf(m_Dual, NETTYPE_IPV6);
	}
	// Closing m_Dual closes both of its descriptors. A copy of this struct would close the same
	// ones again, so it is handed on by reference.
	~CDualLoopback()
	{
		net_udp_close(m_Dual);
		net_udp_close(m_Sender4);
		net_udp_close(m_Sender6);
	}
};

class NetTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { CLogCapture::Install(); }
	void SetUp() override { CLogCapture::Clear(); }
};

TEST(NetAddr, ParseAndPrintRoundTrip)
{
	// The cases fix some lenient points: leading zeros are decimal, so "010" is 10; a missing port
	// is 0; and text after a complete address or port is ignored. Printed IPv6 writes out all
	// eight groups without shortening zeros.
	struct
	{
		const char *m_pText;
		unsigned m_Type;
		const char *m_pIp; // in the system's text form
		int m_Port;
		const char *m_pPrinted;
	} aCases[] = {
		{"127.0.0.1:8303", NETTYPE_IPV4, "127.0.0.1", 8303, "127.0.0.1:8303"},
		{"1.2.3.4", NETTYPE_IPV4, "1.2.3.4", 0, "1.2.3.4:0"},
		{"010.0.0.001:080", NETTYPE_IPV4, "10.0.0.1", 80, "10.0.0.1:80"},
		{"255.255.255.255:65535", NETTYPE_IPV4, "255.255.255.255", 65535, "255.255.255.255:65535"},
		{"0.0.0.0:0", NETTYPE_IPV4, "0.0.0.0", 0, "0.0.0.0:0"},
		{"1.2.3.4x", NETTYPE_IPV4, "1.2.3.4", 0, "1.2.3.4:0"},
		{"1.2.3.4:80/x", NETTYPE_IPV4, "1.2.3.4", 80, "1.2.3.4:80"},
		{"[::1]:8303", NETTYPE_IPV6, "::1", 8303, "[0:0:0:0:0:0:0:1]:8303"},
		{"[::1]", NETTYPE_IPV6, "::1", 0, "[0:0:0:0:0:0:0:1]:0"},
		{"[::]:1", NETTYPE_IPV6, "::", 1, "[0:0:0:0:0:0:0:0]:1"},
		{"[2001:DB8::ff00:42:8329]:65535", NETTYPE_IPV6, "2001:db8::ff00:42:8329", 65535, "[2001:db8:0:0:0:ff00:42:8329]:65535"},
		{"[::ffff:1.2.3.4]:5", NETTYPE_IPV6, "::ffff:1.2.3.4", 5, "[0:0:0:0:0:ffff:102:304]:5"},
		{"[fe80::1]x", NETTYPE_IPV6, "fe80::1", 0, "[fe80:0:0:0:0:0:0:1]:0"},
	};
	for(const auto &Case : aCases)
	{
		NETADDR Parsed;
		memset(&Parsed, 0x5a, sizeof(Parsed)); // whatever was there before must not survive
		ASSERT_EQ(net_addr_from_str(&Parsed, Case.m_pText), 0) << Case.m_pText;
		EXPECT_EQ(Parsed.type, Case.m_Type) << Case.m_pText;
		EXPECT_EQ(Parsed.port, Case.m_Port) << Case.m_pText;
		unsigned char aIp[16] = {0};
		ASSERT_EQ(inet_pton(Case.m_Type == NETTYPE_IPV4 ? AF_INET : AF_INET6, Case.m_pIp, aIp), 1);
		// inet_pton fills only 4 bytes for IPv4, so comparing all 16 also demands that the other
		// 12 are zero.
		EXPECT_EQ(mem_comp(Parsed.ip, aIp, 16), 0) << Case.m_pText;
		EXPECT_EQ(AddrStr(Parsed), Case.m_pPrinted) << Case.m_pText;

		// The printed form parses back to the same address.
		NETADDR Again;
		ASSERT_EQ(net_addr_from_str(&Again, AddrStr(Parsed).c_str()), 0) << AddrStr(Parsed);
		EXPECT_EQ(net_addr_comp(&Again, &Parsed), 0) << AddrStr(Parsed);
	}
}

TEST(NetAddr, ParseFailures)
{
	// Numbers out of range are refused and not wrapped: cut to 16 bits, 65536 would become port 0
	// and 70000 port 4464. A colon needs digits after it, brackets accept only IPv6, and IPv6
	// without brackets is refused.
	const char *apBad[] = {
		"",
		"256.1.1.1",
		"1.2.3",
		"1.2.3.",
		"1..2.3",
		".1.2.3.4",
		"1.2.3.4:",
		"1.2.3.4:x",
		"1.2.3.4:70000",
		"1.2.3.4:65536",
		"1.2.3.4:99999999999999999999",
		"1.2.3.99999999999999",
		"-1.2.3.4",
		" 1.2.3.4",
		"a.b.c.d",
		"localhost",
		"[::1",
		"[::1]:",
		"[::1]:65536",
		"[::1]:-1",
		"[]",
		"[zz::1]",
		"[1.2.3.4]",
		"[:::1]:80",
		"::1",
	};
	for(const char *pBad : apBad)
	{
		NETADDR Parsed;
		EXPECT_EQ(net_addr_from_str(&Parsed, pBad), -1) << pBad;
	}

	// An overlong bracketed text is cut, never copied past the parse buffer.
	std::string Long = "[" + std::string(500, '1') + "]:80";
	NETADDR Parsed;
	EXPECT_EQ(net_addr_from_str(&Parsed, Long.c_str()), -1);
}

TEST(NetAddr, PrintOtherTypesAndCut)
{
	NETADDR Address;
	mem_zero(&Address, sizeof(Address));
	EXPECT_EQ(AddrStr(Address), "unknown type 0");
	Address.type = NETTYPE_ALL;
	EXPECT_EQ(AddrStr(Address), "unknown type 3");
	// The type has to be exactly one family. The broadcast flag on top of IPv4 gives 5, which is
	// neither, so even a valid address is then printed as unknown.
	Address = Addr("127.0.0.1:8303");
	Address.type |= NETTYPE_LINK_BROADCAST;
	EXPECT_EQ(AddrStr(Address), "unknown type 5");

	NETADDR Widest = Addr("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535");
	EXPECT_EQ(AddrStr(Widest), "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535");
	// The longest text has 39 characters of address, two brackets, a colon and five digits: 47, or
	// 48 with the terminator. A buffer of NETADDR_MAXSTRSIZE therefore never cuts an address.
	EXPECT_EQ(AddrStr(Widest).size() + 1, (size_t)NETADDR_MAXSTRSIZE);

	char aSmall[8];
	memset(aSmall, 'x', sizeof(aSmall));
	// Size 6 allows five characters and the terminator. The x at index 6 shows that nothing is
	// written past the given size, although the array is larger.
	net_addr_str(&Widest, aSmall, 6);
	EXPECT_STREQ(aSmall, "[ffff");
	EXPECT_EQ(aSmall[6], 'x');
}

// Each unequal pair differs in a single part, so type, port and address bytes are each shown to
// count.
TEST(NetAddr, Compare)
{
	NETADDR a = Addr("10.0.0.1:8303");
	NETADDR b = Addr("10.0.0.1:8303");
	EXPECT_EQ(net_addr_comp(&a, &b), 0);
	b.port = 8304;
	EXPECT_NE(net_addr_comp(&a, &b), 0);
	b = Addr("10.0.0.2:8303");
	EXPECT_NE(net_addr_comp(&a, &b), 0);
	b = a;
	b.type = NETTYPE_IPV6;
	EXPECT_NE(net_addr_comp(&a, &b), 0);
	b = a;
	b.ip[15] = 1; // the bytes an IPv4 address leaves free count too
	EXPECT_NE(net_addr_comp(&a, &b), 0);
	EXPECT_EQ(net_addr_comp(&a, &a), 0);
}

TEST(NetLookup, LiteralsAndNames)
{
	NETADDR Found;
	ASSERT_EQ(net_host_lookup("localhost:8303", &Found, NETTYPE_IPV4), 0);
	EXPECT_EQ(AddrStr(Found), "127.0.0.1:8303");

	ASSERT_EQ(net_host_lookup("127.0.0.1", &Found, NETTYPE_ALL), 0);
	EXPECT_EQ(AddrStr(Found), "127.0.0.1:0");

	// The port is truncated to 16 bits.
	ASSERT_EQ(net_host_lookup("127.0.0.1:70000", &Found, NETTYPE_IPV4), 0);
	// Gives 4464. The lookup thus accepts a port that net_addr_from_str refuses.
	EXPECT_EQ(Found.port, 70000 & 0xffff);

	ASSERT_EQ(net_host_lookup("[::1]:8303", &Found, NETTYPE_IPV6), 0);
	EXPECT_EQ(AddrStr(Found), "[0:0:0:0:0:0:0:1]:8303");
	ASSERT_EQ(net_host_lookup("[::1]", &Found, NETTYPE_ALL), 0);
	EXPECT_EQ(Found.type, (unsigned)NETTYPE_IPV6);
	EXPECT_EQ(Found.port, 0);

	// The family restriction applies to literals as well.
	EXPECT_EQ(net_host_lookup("[::1]:8303", &Found, NETTYPE_IPV4), -1);
	EXPECT_EQ(net_host_lookup("127.0.0.1:8303", &Found, NETTYPE_IPV6), -1);

	EXPECT_EQ(net_host_lookup("[::1:8303", &Found, NETTYPE_ALL), -1);
	// Names under .invalid are reserved and never resolve, so the failure does not depend on the
	// network.
	EXPECT_EQ(net_host_lookup("no-such-host.invalid:8303", &Found, NETTYPE_ALL), -1);

	// An overlong host name is cut instead of overrunning the name buffer.
	std::string Long(1000, 'a');
	EXPECT_EQ(net_host_lookup((Long + ":1").c_str(), &Found, NETTYPE_IPV4), -1);
	EXPECT_EQ(net_host_lookup(("[" + Long + "]:1").c_str(), &Found, NETTYPE_IPV4), -1);
}

TEST_F(NetTest, Ipv4SendReceiveOnLoopback)
{
	NETSOCKET a = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET b = OpenLoopback(NETTYPE_IPV4);
	ASSERT_EQ(a.type, NETTYPE_IPV4);
	ASSERT_GE(a.ipv4sock, 0);
	EXPECT_EQ(a.ipv6sock, -1);
	ASSERT_EQ(b.type, NETTYPE_IPV4);
	// Sockets from net_udp_create do not block, which is why the receive below returns at once
	// with nothing waiting.
	EXPECT_NE(fcntl(b.ipv4sock, F_GETFL) & O_NONBLOCK, 0);
	int Broadcast = 0;
	socklen_t Len = sizeof(Broadcast);
	ASSERT_EQ(getsockopt(a.ipv4sock, SOL_SOCKET, SO_BROADCAST, &Broadcast, &Len), 0);
	EXPECT_NE(Broadcast, 0);

	NETSTATS Before;
	// The counters cover the whole process, so only the difference between two readings belongs to
	// this test.
	net_stats(&Before);

	char aBuf[64];
	NETADDR From;
	EXPECT_LT(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 1);
	// Reports on the error of the last socket call, so it has to follow the failed receive
	// directly.
	EXPECT_EQ(net_would_block(), 1);
	EXPECT_EQ(net_socket_read_wait(b, 0), 0);

	NETADDR To = AddrOf(b, NETTYPE_IPV4);
	EXPECT_EQ(net_udp_send(a, &To, "hello", 5), 5);
	EXPECT_EQ(net_socket_read_wait(b, 2000), 1);
	// Cleared so that the five received bytes are followed by a zero and can be compared as a
	// string.
	mem_zero(aBuf, sizeof(aBuf));
	ASSERT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 5);
	EXPECT_STREQ(aBuf, "hello");
	NETADDR Sender = AddrOf(a, NETTYPE_IPV4);
	EXPECT_EQ(net_addr_comp(&From, &Sender), 0) << AddrStr(From);
	EXPECT_LT(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 1);

	NETSTATS After;
	net_stats(&After);
	EXPECT_EQ(After.sent_packets - Before.sent_packets, 1);
	EXPECT_EQ(After.sent_bytes - Before.sent_bytes, 5);
	// Two further receives found nothing, and neither is counted.
	EXPECT_EQ(After.recv_packets - Before.recv_packets, 1);
	EXPECT_EQ(After.recv_bytes - Before.recv_bytes, 5);
	EXPECT_TRUE(CLogCapture::Lines().empty());

	EXPECT_EQ(net_udp_close(a), 0);
	EXPECT_EQ(net_udp_close(b), 0);
	// The socket was passed by value, so the number is still here; the failing fcntl shows that
	// the descriptor behind it is closed.
	EXPECT_EQ(fcntl(a.ipv4sock, F_GETFD), -1);
}

TEST_F(NetTest, OversizedDatagramIsCutToBuffer)
{
	NETSOCKET a = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET b = OpenLoopback(NETTYPE_IPV4);
	NETADDR To = AddrOf(b, NETTYPE_IPV4);
	char aData[100];
	for(int i = 0; i < 100; i++)
		aData[i] = (char)i;
	ASSERT_EQ(net_udp_send(a, &To, aData, sizeof(aData)), 100);
	ASSERT_TRUE(WaitQueued(b.ipv4sock));
	char aBuf[16];
	memset(aBuf, 'x', sizeof(aBuf));
	NETADDR From;
	// The limit given is 10 although the buffer has 16, so the byte at index 10 would show a write
	// past the limit.
	EXPECT_EQ(net_udp_recv(b, &From, aBuf, 10), 10);
	EXPECT_EQ(mem_comp(aBuf, aData, 10), 0);
	EXPECT_EQ(aBuf[10], 'x');
	EXPECT_LT(net_udp_recv(b, &From, aBuf, 10), 1); // the rest is gone
	net_udp_close(a);
	net_udp_close(b);
}

TEST_F(NetTest, EmptyDatagramIsToldApartFromNothingWaiting)
{
	NETSOCKET a = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET b = OpenLoopback(NETTYPE_IPV4);
	NETADDR To = AddrOf(b, NETTYPE_IPV4);
	char aBuf[16];
	NETADDR From;

	// Nothing to try and nothing waiting both give -1.
	EXPECT_EQ(net_udp_recv(invalid_socket, &From, aBuf, sizeof(aBuf)), -1);
	EXPECT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), -1);

	NETSTATS Before;
	net_stats(&Before);
	// UDP allows a datagram without payload, so 0 is the full count here and not a failure.
	ASSERT_EQ(net_udp_send(a, &To, "", 0), 0);
	ASSERT_EQ(net_udp_send(a, &To, "data", 4), 4);
	ASSERT_TRUE(WaitQueued(b.ipv4sock));
	// Cleared first so that a matching sender can only come from the receive that returns 0.
	mem_zero(&From, sizeof(From));
	// 0 means an empty datagram was taken and -1 that there was none; a loop that stops at 0 would
	// leave the "data" datagram in the queue.
	EXPECT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 0);
	NETADDR Sender = AddrOf(a, NETTYPE_IPV4);
	EXPECT_EQ(net_addr_comp(&From, &Sender), 0) << AddrStr(From);
	ASSERT_TRUE(WaitQueued(b.ipv4sock));
	EXPECT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 4);
	EXPECT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), -1);
	NETSTATS After;
	net_stats(&After);
	EXPECT_EQ(After.sent_packets - Before.sent_packets, 2);
	EXPECT_EQ(After.recv_packets - Before.recv_packets, 2);
	// The empty datagram counts as a packet but adds no bytes: two packets, four bytes.
	EXPECT_EQ(After.recv_bytes - Before.recv_bytes, 4);
	net_udp_close(a);
	net_udp_close(b);
}

TEST_F(NetTest, SendToMissingFamilyIsRefused)
{
	NETSOCKET v4 = OpenLoopback(NETTYPE_IPV4);
	NETADDR To6 = Addr("[::1]:8303");
	EXPECT_EQ(net_udp_send(v4, &To6, "x", 1), -1);
	// The expected text repeats the logged wording letter by letter, so changing the message means
	// changing it here and in the other tests that look for it.
	EXPECT_TRUE(CLogCapture::Has("net", "can't sent ipv6 traffic to this socket"));
	net_udp_close(v4);

	CLogCapture::Clear();
	NETADDR To4 = Addr("127.0.0.1:8303");
	EXPECT_EQ(net_udp_send(invalid_socket, &To4, "x", 1), -1);
	EXPECT_TRUE(CLogCapture::Has("net", "can't sent ipv4 traffic to this socket"));

	CLogCapture::Clear();
	NETADDR None;
	mem_zero(&None, sizeof(None));
	// A type without any family is refused as well, but without a log line.
	EXPECT_EQ(net_udp_send(invalid_socket, &None, "x", 1), -1);
	EXPECT_TRUE(CLogCapture::Lines().empty());
}

TEST_F(NetTest, AddressOfBothFamiliesCannotBeConverted)
{
	NETSOCKET v4 = OpenLoopback(NETTYPE_IPV4);
	NETADDR Both = Addr("127.0.0.1:8303");
	Both.type = NETTYPE_ALL;
	// The type has both family bits, so both send paths are tried. The IPv4 path has a socket but
	// cannot convert a mixed type, and the IPv6 path can convert nothing because the socket is
	// absent; each leaves its own message.
	net_udp_send(v4, &Both, "x", 1);
	EXPECT_TRUE(CLogCapture::Has("system", "couldn't convert NETADDR of type 3 to ipv4"));
	EXPECT_TRUE(CLogCapture::Has("net", "can't sent ipv6 traffic to this socket"));
	net_udp_close(v4);

	if(Ipv6Available())
	{
		CLogCapture::Clear();
		NETSOCKET v6 = OpenLoopback(NETTYPE_IPV6);
		// Here the IPv6 path has the socket, so this time its conversion is what fails.
		net_udp_send(v6, &Both, "x", 1);
		EXPECT_TRUE(CLogCapture::Has("system", "couldn't not convert NETADDR of type 3 to ipv6"));
		net_udp_close(v6);
	}
}

TEST_F(NetTest, BindFailureIsLoggedAndLeavesFamilyAbsent)
{
	NETSOCKET First = OpenLoopback(NETTYPE_IPV4);
	ASSERT_EQ(First.type, NETTYPE_IPV4);
	NETADDR Taken = AddrOf(First, NETTYPE_IPV4);

	NETSOCKET Second = net_udp_create(Taken);
	// A failed create is recognised by type 0; both descriptors are then -1.
	EXPECT_EQ(Second.type, 0);
	EXPECT_EQ(Second.ipv4sock, -1);
	EXPECT_EQ(Second.ipv6sock, -1);
	char aExpected[256];
	// Built from this system's own constants and error text, so the comparison does not depend on
	// their values.
	snprintf(aExpected, sizeof(aExpected), "failed to bind socket with domain %d and type %d (%d '%s')", AF_INET, SOCK_DGRAM, EADDRINUSE, strerror(EADDRINUSE));
	EXPECT_TRUE(CLogCapture::Has("net", aExpected)) << aExpected;

	NETADDR NoFamily;
	mem_zero(&NoFamily, sizeof(NoFamily));
	// Asking for no family at all gives the same absent socket as a failed bind.
	NETSOCKET None = net_udp_create(NoFamily);
	EXPECT_EQ(None.type, 0);
	EXPECT_EQ(None.ipv4sock, -1);
	EXPECT_EQ(None.ipv6sock, -1);
	net_udp_close(First);
}

// With both families asked for, a port that another socket holds on one of them fails the whole
// socket, although the other family's port is free: a server must not come up half reachable.
TEST_F(NetTest, PortTakenOnOneFamilyFailsBoth)
{
	SKIP_WITHOUT_IPV6();
	for(int HeldFamily : {NETTYPE_IPV4, NETTYPE_IPV6})
	{
		SCOPED_TRACE(HeldFamily == NETTYPE_IPV4 ? "held on ipv4" : "held on ipv6");
		NETSOCKET Holder = OpenLoopback(HeldFamily);
		ASSERT_EQ(Holder.type, HeldFamily);
		NETADDR Every;
		mem_zero(&Every, sizeof(Every));
		// A zero address binds to all local addresses, which collides with the holder's loopback
		// address on the same port.
		Every.type = NETTYPE_ALL;
		Every.port = AddrOf(Holder, HeldFamily).port;

		NETSOCKET Both = net_udp_create(Every);
		EXPECT_EQ(Both.type, 0);
		EXPECT_EQ(Both.ipv4sock, -1);
		EXPECT_EQ(Both.ipv6sock, -1);
		// Closing a socket without descriptors is allowed, so callers need not check the type
		// first.
		net_udp_close(Both);
		net_udp_close(Holder);

		// once the port is free again both families open
		NETSOCKET Free = net_udp_create(Every);
		// Also shows that the failed attempt kept nothing open: a half left over from it would
		// still hold the port, and this create would fail too.
		EXPECT_EQ(Free.type, NETTYPE_ALL);
		net_udp_close(Free);
	}
}

TEST_F(NetTest, Ipv6SendReceiveOnLoopback)
{
	SKIP_WITHOUT_IPV6();
	NETSOCKET a = OpenLoopback(NETTYPE_IPV6);
	NETSOCKET b = OpenLoopback(NETTYPE_IPV6);
	ASSERT_EQ(a.type, NETTYPE_IPV6);
	EXPECT_EQ(a.ipv4sock, -1);
	ASSERT_GE(b.ipv6sock, 0);
	int Only = 0;
	socklen_t Len = sizeof(Only);
	ASSERT_EQ(getsockopt(b.ipv6sock, IPPROTO_IPV6, IPV6_V6ONLY, &Only, &Len), 0);
	// Restricted to IPv6, so that it does not claim the IPv4 side of its port; a joined socket has
	// to bind one port number in both families.
	EXPECT_EQ(Only, 1);

	NETADDR To = AddrOf(b, NETTYPE_IPV6);
	EXPECT_EQ(net_udp_send(a, &To, "six", 3), 3);
	EXPECT_EQ(net_socket_read_wait(b, 2000), 1);
	char aBuf[16] = {0};
	NETADDR From;
	ASSERT_EQ(net_udp_recv(b, &From, aBuf, sizeof(aBuf)), 3);
	EXPECT_STREQ(aBuf, "six");
	EXPECT_EQ(From.type, (unsigned)NETTYPE_IPV6);
	NETADDR Sender = AddrOf(a, NETTYPE_IPV6);
	EXPECT_EQ(net_addr_comp(&From, &Sender), 0) << AddrStr(From);

	net_udp_close(a);
	net_udp_close(b);
}

TEST_F(NetTest, DualSocketReceivesIpv4First)
{
	SKIP_WITHOUT_IPV6();
	CDualLoopback Loop;
	const NETSOCKET &Dual = Loop.m_Dual;
	const NETSOCKET &Sender4 = Loop.m_Sender4, &Sender6 = Loop.m_Sender6;
	const NETADDR &To4 = Loop.m_To4, &To6 = Loop.m_To6;
	// The IPv6 datagrams go out first, so getting IPv4 first shows that the receive order is by
	// family and not by arrival.
	ASSERT_EQ(net_udp_send(Sender6, &To6, "v6-a", 4), 4);
	ASSERT_EQ(net_udp_send(Sender6, &To6, "v6-b", 4), 4);
	ASSERT_EQ(net_udp_send(Sender4, &To4, "v4-a", 4), 4);
	ASSERT_EQ(net_udp_send(Sender4, &To4, "v4-b", 4), 4);
	ASSERT_TRUE(WaitQueued(Dual.ipv4sock));
	ASSERT_TRUE(WaitQueued(Dual.ipv6sock));

	const char *apExpected[] = {"v4-a", "v4-b", "v6-a", "v6-b"};
	unsigned aExpectedType[] = {NETTYPE_IPV4, NETTYPE_IPV4, NETTYPE_IPV6, NETTYPE_IPV6};
	for(int i = 0; i < 4; i++)
	{
		// Later datagrams of a family may still be in flight on a slow machine.
		if(i == 1)
		{
			// If v4-b were not queued yet, the receive would find IPv4 empty and take v6-a in its
			// place.
			ASSERT_TRUE(WaitQueued(Dual.ipv4sock));
		}
		if(i == 3)
		{
			// The first IPv6 wait proved only that one datagram had come, so v6-b gets its own.
			ASSERT_TRUE(WaitQueued(Dual.ipv6sock));
		}
		char aBuf[8] = {0};
		NETADDR From;
		ASSERT_EQ(net_udp_recv(Dual, &From, aBuf, sizeof(aBuf)), 4) << i;
		EXPECT_STREQ(aBuf, apExpected[i]);
		EXPECT_EQ(From.type, aExpectedType[i]);
	}
	char aBuf[8];
	NETADDR From;
	EXPECT_LT(net_udp_recv(Dual, &From, aBuf, sizeof(aBuf)), 1);
	EXPECT_EQ(net_socket_read_wait(Dual, 0), 0);
}

TEST_F(NetTest, ReadWaitSeesEitherFamily)
{
	SKIP_WITHOUT_IPV6();
	NETSOCKET Half4 = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET Half6 = OpenLoopback(NETTYPE_IPV6);
	// Takes over both descriptors; closing Dual at the end therefore closes the halves too.
	NETSOCKET Dual = {NETTYPE_ALL, Half4.ipv4sock, Half6.ipv6sock};
	NETSOCKET Sender6 = OpenLoopback(NETTYPE_IPV6);
	EXPECT_EQ(net_socket_read_wait(Dual, 0), 0);
	NETADDR To6 = AddrOf(Dual, NETTYPE_IPV6);
	ASSERT_EQ(net_udp_send(Sender6, &To6, "x", 1), 1);
	// Only the IPv6 half has something to read, so a wait that watched just the IPv4 descriptor
	// would run out and return 0.
	EXPECT_EQ(net_socket_read_wait(Dual, 2000), 1);
	net_udp_close(Dual);
	net_udp_close(Sender6);
}

TEST_F(NetTest, TcpListenAcceptAndStubs)
{
	NETSOCKET Listener = net_tcp_create(Addr("127.0.0.1"));
	ASSERT_EQ(Listener.type, NETTYPE_IPV4);
	ASSERT_GE(Listener.ipv4sock, 0);
	EXPECT_EQ(Listener.ipv6sock, -1);
	EXPECT_EQ(net_tcp_listen(Listener, 4), 0);
	EXPECT_EQ(net_tcp_set_non_blocking(Listener), 0);

	NETSOCKET Accepted;
	NETADDR Peer;
	// With the listener set not to block, 0 means that no connection is waiting. A connection
	// taken gives its descriptor, which is above 0.
	EXPECT_EQ(net_tcp_accept(Listener, &Accepted, &Peer), 0);

	int Client = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(Client, 0);
	struct sockaddr_in To;
	memset(&To, 0, sizeof(To));
	To.sin_family = AF_INET;
	To.sin_port = htons((unsigned short)LocalPort(Listener.ipv4sock));
	To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Completes before the accept below runs, because the system finishes the handshake for a
	// listening socket and queues the connection.
	ASSERT_EQ(connect(Client, (struct sockaddr *)&To, sizeof(To)), 0);
	// Blocking again, so the accept waits for the connection if it is not in the queue yet.
	EXPECT_EQ(net_tcp_set_blocking(Listener), 0);
	int Fd = net_tcp_accept(Listener, &Accepted, &Peer);
	EXPECT_GT(Fd, 0);
	EXPECT_EQ(Accepted.type, NETTYPE_IPV4);
	EXPECT_EQ(Accepted.ipv4sock, Fd);
	EXPECT_EQ(Peer.type, (unsigned)NETTYPE_IPV4);
	// The peer is seen from the listener's side, so its port is the local port of the client.
	EXPECT_EQ(Peer.port, LocalPort(Client));

	// These calls answer 0 whatever the connection could do: the send reports 0 for one byte and
	// the receive 0 with no data. Neither result says anything about the peer.
	EXPECT_EQ(net_tcp_connect(Accepted, &Peer), 0);
	EXPECT_EQ(net_tcp_connect_non_blocking(Accepted, &Peer), 0);
	EXPECT_EQ(net_tcp_send(Accepted, "x", 1), 0);
	char aBuf[4];
	EXPECT_EQ(net_tcp_recv(Accepted, aBuf, sizeof(aBuf)), 0);

	EXPECT_EQ(net_tcp_close(Accepted), 0);
	EXPECT_EQ(net_tcp_close(Listener), 0);
	close(Client);

	// An IPv6 address gives an absent socket here, since the TCP create opens IPv4 only.
	NETSOCKET NoV4 = net_tcp_create(Addr("[::1]"));
	EXPECT_EQ(NoV4.type, 0);
	EXPECT_EQ(NoV4.ipv4sock, -1);
}

// How the batch calls run: with sendmmsg and recvmmsg where the build has them, and on the
// fallback of one call per datagram that a kernel without them gets (faked by answering ENOSYS).
struct CBatchMode
{
	const char *m_pName;
	bool m_FakeMissing;
};
const CBatchMode gs_aBatchModes[] = {{"batch calls", false}, {"one call each", true}};

// Ties the process-wide switch to a scope. The destructor turns it off even when a fatal assertion
// leaves the test early, so later tests do not run with the calls still faked.
class CFakeMissingBatchCalls
{
public:
	explicit CFakeMissingBatchCalls(bool Missing) { net_udp_fake_missing_batch_calls(Missing); }
	~CFakeMissingBatchCalls() { net_udp_fake_missing_batch_calls(0); }
};

// Every datagram waiting on Sock, taken by the batch until Want have come or 2 s passed.
std::vector<std::string> DrainBatches(NETSOCKET Sock, size_t Want, int Batch, std::vector<NETADDR> *pFrom, int MaxSize = 64)
{
	std::vector<std::string> vGot;
	// One separate buffer per slot, because the call fills several datagrams before any of them is
	// copied out.
	std::vector<std::vector<char>> vBuffers(Batch, std::vector<char>(MaxSize));
	std::vector<NETDATAGRAM> vDatagrams(Batch);
	// time_get counts in units of time_freq per second, so twice the frequency is two seconds
	// ahead.
	const int64_t End = time_get() + 2 * time_freq();
	// Wanted is a minimum: the last batch may bring more, and those stay in the result so that a
	// duplicate shows up when the caller compares.
	while(vGot.size() < Want && time_get() < End)
	{
		for(int i = 0; i < Batch; i++)
			vDatagrams[i].data = vBuffers[i].data();
		const int Num = net_udp_recv_batch(Sock, vDatagrams.data(), Batch, MaxSize);
		EXPECT_LE(Num, Batch);
		for(int i = 0; i < Num; i++)
		{
			// Built from pointer and size, so zero bytes survive, and an empty datagram becomes an
			// empty string that still counts.
			vGot.emplace_back((const char *)vDatagrams[i].data, vDatagrams[i].size);
			if(pFrom)
				pFrom->push_back(vDatagrams[i].addr);
		}
		// Sleeps only after an empty batch, which avoids spinning; the wait is short so that the
		// deadline is looked at again.
		if(Num == 0)
			net_socket_read_wait(Sock, 100);
	}
	return vGot;
}

// A batch larger than one system call takes, to two receivers in turns, with an empty datagram
// and one to a family the socket lacks among them: each receiver gets its own, complete and in
// the order sent; the refused one is lost alone, and the traffic counters count every datagram.
TEST_F(NetTest, SendBatchArrivesCompleteAndInOrder)
{
	for(const CBatchMode &Mode : gs_aBatchModes)
	{
		SCOPED_TRACE(Mode.m_pName);
		CFakeMissingBatchCalls Fake(Mode.m_FakeMissing);
		NETSOCKET Sender = OpenLoopback(NETTYPE_IPV4);
		NETSOCKET aReceivers[2] = {OpenLoopback(NETTYPE_IPV4), OpenLoopback(NETTYPE_IPV4)};
		const NETADDR aTo[2] = {AddrOf(aReceivers[0], NETTYPE_IPV4), AddrOf(aReceivers[1], NETTYPE_IPV4)};

		// NUM exceeds one full batch, so the call has to split the work. REFUSED must stay below
		// NUM, or nothing is refused and the count of NUM - 1 no longer holds.
		enum
		{
			NUM = NET_BATCH_MAX + NET_BATCH_MAX / 2 + 1,
			REFUSED = 40,
		};
		std::vector<std::string> vTexts;
		std::vector<NETDATAGRAM> vDatagrams(NUM);
		std::vector<std::string> avWant[2];
		for(int i = 0; i < NUM; i++)
		{
			// Lengths vary through i % 13, so a size paired with the wrong datagram shows: number
			// 14 ends in one x, number 25 in twelve. Number 7 is the empty one.
			vTexts.push_back(i == 7 ? std::string() : "datagram " + std::to_string(i) + std::string(i % 13, 'x'));
			mem_zero(&vDatagrams[i].addr, sizeof(vDatagrams[i].addr));
			vDatagrams[i].addr = i == REFUSED ? Addr("[::1]:8303") : aTo[i % 2];
			if(i != REFUSED)
				avWant[i % 2].push_back(vTexts[i]);
		}
		// Pointers are taken only once vTexts is complete. Adding to the vector can move its
		// strings, and pointers taken earlier would then point at freed memory.
		for(int i = 0; i < NUM; i++)
		{
			vDatagrams[i].data = vTexts[i].data();
			vDatagrams[i].size = (int)vTexts[i].size();
		}

		NETSTATS Before;
		net_stats(&Before);
		// Returns how many were sent, so the refused one is missing from the result but does not
		// stop those behind it.
		EXPECT_EQ(net_udp_send_batch(Sender, vDatagrams.data(), NUM), NUM - 1);
		NETSTATS After;
		net_stats(&After);
		// The sent counter does include the refused datagram, so it is one higher than the
		// returned number.
		EXPECT_EQ(After.sent_packets - Before.sent_packets, NUM);
		// Compared as a whole list: one refusal gives one line, in the fallback mode too.
		EXPECT_EQ(CLogCapture::Messages("net"), std::vector<std::string>{"can't sent ipv6 traffic to this socket"});
		CLogCapture::Clear();

		for(int r = 0; r < 2; r++)
		{
			std::vector<NETADDR> vFrom;
			EXPECT_EQ(DrainBatches(aReceivers[r], avWant[r].size(), NET_BATCH_MAX, &vFrom), avWant[r]) << "receiver " << r;
			const NETADDR Sent = AddrOf(Sender, NETTYPE_IPV4);
			for(const NETADDR &From : vFrom)
				EXPECT_EQ(net_addr_comp(&From, &Sent), 0) << AddrStr(From);
		}
		if(Mode.m_FakeMissing)
		{
			// The send above met the faked error, so by now the fallback must be in use.
			EXPECT_EQ(net_udp_batching(), 0);
		}
		net_udp_close(Sender);
		net_udp_close(aReceivers[0]);
		net_udp_close(aReceivers[1]);
	}
}

// Many waiting datagrams drained by batches smaller than their number: every one arrives once,
// in order, with its sender and size; an empty one has size 0 and a long one is cut to the room.
TEST_F(NetTest, RecvBatchDrainsEverythingInOrderAcrossBatches)
{
	for(const CBatchMode &Mode : gs_aBatchModes)
	{
		SCOPED_TRACE(Mode.m_pName);
		CFakeMissingBatchCalls Fake(Mode.m_FakeMissing);
		NETSOCKET Sender = OpenLoopback(NETTYPE_IPV4);
		NETSOCKET Receiver = OpenLoopback(NETTYPE_IPV4);
		const NETADDR To = AddrOf(Receiver, NETTYPE_IPV4);
		enum
		{
			NUM = 100,
			ROOM = 32,
		};
		std::vector<std::string> vWant;
		for(int i = 0; i < NUM; i++)
		{
			// Number 3 is empty and number 50 has 52 characters, of which the 32 that fit in ROOM
			// are expected. The others are short and differ by number, so order and loss can be
			// seen.
			std::string Text = i == 3 ? std::string() : (i == 50 ? std::string(ROOM + 20, 'L') : "d" + std::to_string(i));
			ASSERT_EQ(net_udp_send(Sender, &To, Text.data(), (int)Text.size()), (int)Text.size());
			vWant.push_back(Text.substr(0, ROOM));
		}
		NETSTATS Before;
		net_stats(&Before);
		std::vector<NETADDR> vFrom;
		// Batches of 7 need at least 15 calls for 100 datagrams, 14 full ones and one of 2, so
		// order has to hold from one call to the next.
		EXPECT_EQ(DrainBatches(Receiver, NUM, 7, &vFrom, ROOM), vWant);
		NETSTATS After;
		net_stats(&After);
		EXPECT_EQ(After.recv_packets - Before.recv_packets, NUM);
		const NETADDR Sent = AddrOf(Sender, NETTYPE_IPV4);
		for(const NETADDR &From : vFrom)
			EXPECT_EQ(net_addr_comp(&From, &Sent), 0) << AddrStr(From);

		// nothing waiting: 0, and so it stays
		char aBuf[8];
		NETDATAGRAM Datagram = {NETADDR(), aBuf, 0};
		EXPECT_EQ(net_udp_recv_batch(Receiver, &Datagram, 1, sizeof(aBuf)), 0);
		net_udp_close(Sender);
		net_udp_close(Receiver);
	}
}

// Both families in one drain: IPv4 first, then IPv6, as single receives take them.
TEST_F(NetTest, RecvBatchTakesIpv4First)
{
	SKIP_WITHOUT_IPV6();
	CDualLoopback Loop;
	const NETSOCKET &Dual = Loop.m_Dual;
	const NETSOCKET &Sender4 = Loop.m_Sender4, &Sender6 = Loop.m_Sender6;
	const NETADDR &To4 = Loop.m_To4, &To6 = Loop.m_To6;
	ASSERT_EQ(net_udp_send(Sender6, &To6, "v6-a", 4), 4);
	ASSERT_EQ(net_udp_send(Sender4, &To4, "v4-a", 4), 4);
	ASSERT_EQ(net_udp_send(Sender4, &To4, "v4-b", 4), 4);
	ASSERT_TRUE(WaitQueued(Dual.ipv4sock));
	ASSERT_TRUE(WaitQueued(Dual.ipv6sock));
	std::vector<NETADDR> vFrom;
	const std::vector<std::string> vWant = {"v4-a", "v4-b", "v6-a"};
	// A batch of 8 has room for all three, so a single call can take both families and must still
	// put IPv4 first.
	EXPECT_EQ(DrainBatches(Dual, 3, 8, &vFrom), vWant);
	ASSERT_EQ(vFrom.size(), 3u);
	EXPECT_EQ(vFrom[0].type, (unsigned)NETTYPE_IPV4);
	EXPECT_EQ(vFrom[2].type, (unsigned)NETTYPE_IPV6);
}

// A kernel that answers ENOSYS gets one call per datagram from its first batch on, with the
// same datagrams; giving the calls back restores the batches.
TEST_F(NetTest, BatchCallsFallBackForGoodOnEnosys)
{
	// Asked before anything is faked, so 0 here means that the build itself has no batch calls.
	if(net_udp_batching() == 0)
		GTEST_SKIP() << "built without sendmmsg and recvmmsg";
	NETSOCKET Sender = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET Receiver = OpenLoopback(NETTYPE_IPV4);
	NETADDR To = AddrOf(Receiver, NETTYPE_IPV4);
	{
		CFakeMissingBatchCalls Fake(true);
		// The switch only makes the calls answer ENOSYS. The state changes when the first batch
		// meets that answer, which is the send below.
		EXPECT_EQ(net_udp_batching(), 1) << "the fallback starts when the kernel says so";
		char aData[] = "one";
		NETDATAGRAM Datagram = {To, aData, 3};
		// The datagram that runs into the error is sent by the fallback within the same call, so
		// none is lost in the change.
		EXPECT_EQ(net_udp_send_batch(Sender, &Datagram, 1), 1);
		EXPECT_EQ(net_udp_batching(), 0);
		EXPECT_EQ(DrainBatches(Receiver, 1, 4, nullptr), std::vector<std::string>{"one"});
	}
	// Fake ended with the block above, and its destructor gave the calls back.
	EXPECT_EQ(net_udp_batching(), 1);
	net_udp_close(Sender);
	net_udp_close(Receiver);
}

// The fine wait: 0 when the time passes with nothing waiting, 1 as soon as a datagram waits.
TEST_F(NetTest, ReadWaitToTheNanosecond)
{
	NETSOCKET Sender = OpenLoopback(NETTYPE_IPV4);
	NETSOCKET Receiver = OpenLoopback(NETTYPE_IPV4);
	EXPECT_EQ(net_socket_read_wait_ns(Receiver, 0), 0);
	// 200000 ns are 0.2 ms, a wait too short to be written in whole milliseconds.
	EXPECT_EQ(net_socket_read_wait_ns(Receiver, 200000), 0);
	NETADDR To = AddrOf(Receiver, NETTYPE_IPV4);
	ASSERT_EQ(net_udp_send(Sender, &To, "x", 1), 1);
	// Two seconds in nanoseconds still fit a signed 32-bit number, whose limit is 2147483647. The
	// wait ends early, as the datagram is already sent.
	EXPECT_EQ(net_socket_read_wait_ns(Receiver, 2000000000), 1);
	net_udp_close(Sender);
	net_udp_close(Receiver);
}

TEST(NetInit, InitAndInvalidSocket)
{
	EXPECT_EQ(net_init(), 0);
	// Has the same form as the result of a failed create, so both can be tested by type 0.
	EXPECT_EQ(invalid_socket.type, 0);
	EXPECT_EQ(invalid_socket.ipv4sock, -1);
	EXPECT_EQ(invalid_socket.ipv6sock, -1);
}

} // namespace
