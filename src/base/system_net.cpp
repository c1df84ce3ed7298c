/* Network addresses, host lookup and the dual-stack UDP socket. */
#include "system.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

// Wraps POSIX sockets so that one NETSOCKET value can carry an IPv4 and an IPv6 descriptor side by
// side, with -1 for a family that is not open. UDP sends choose the descriptor by the type bits of
// the destination, while receiving, waiting and closing look at both. Addresses pass between
// NETADDR and the system structures through the sockaddr converters, and text becomes a NETADDR
// either by strict numeric parsing or through the resolver. UDP traffic adds to shared counters
// that net_stats reads. Sockets are passed by value, so closing one leaves the caller's copy
// holding the old descriptor numbers.
const NETSOCKET invalid_socket = {NETTYPE_INVALID, -1, -1};

// The traffic counters of every socket. The server sends and receives on one thread, but a
// process may well have sockets on several (the tests run clients beside an in-process
// server), so they are atomic; relaxed, since they order nothing. They are 32 bits and a
// long-running server passes 2^31 bytes: they wrap instead of overflowing.
static struct
{
	std::atomic<unsigned> sent_packets;
	std::atomic<unsigned> sent_bytes;
	std::atomic<unsigned> recv_packets;
	std::atomic<unsigned> recv_bytes;
} gs_NetStats;

// The addition is one atomic read-modify-write, so two threads counting at once lose nothing. The
// cast makes it modulo 2^32.
static void CountUp(std::atomic<unsigned> *pCounter, int Amount)
{
	pCounter->fetch_add((unsigned)Amount, std::memory_order_relaxed);
}

enum
{
	NET_HOST_MAX = 256, // host part of a lookup text: 255 characters and the NUL
	NET_IPV6_TEXT_MAX = 128,
};

/* Conversions between NETADDR and the system's socket addresses */

static void netaddr_to_sockaddr_in(const NETADDR *pSrc, struct sockaddr_in *pDest)
{
	// Clearing first means a wrong type leaves a zero family instead of stack garbage. The type
	// must match exactly: an address that also carries the broadcast bit is refused, which is why
	// net_udp_send builds broadcast destinations itself.
	mem_zero(pDest, sizeof(*pDest));
	if(pSrc->type != NETTYPE_IPV4)
	{
		dbg_msg("system", "couldn't convert NETADDR of type %d to ipv4", pSrc->type);
		return;
	}
	pDest->sin_family = AF_INET;
	pDest->sin_port = htons(pSrc->port);
	// The address bytes are already in network order and are copied as they are; only the port,
	// kept in host order in NETADDR, needs swapping.
	mem_copy(&pDest->sin_addr.s_addr, pSrc->ip, 4);
}

static void netaddr_to_sockaddr_in6(const NETADDR *pSrc, struct sockaddr_in6 *pDest)
{
	mem_zero(pDest, sizeof(*pDest));
	if(pSrc->type != NETTYPE_IPV6)
	{
		dbg_msg("system", "couldn't not convert NETADDR of type %d to ipv6", pSrc->type);
		return;
	}
	pDest->sin6_family = AF_INET6;
	pDest->sin6_port = htons(pSrc->port);
	mem_copy(&pDest->sin6_addr.s6_addr, pSrc->ip, 16);
}

static void sockaddr_to_netaddr(const struct sockaddr *pSrc, NETADDR *pDst)
{
	// An IPv4 address fills only the first 4 of the 16 ip bytes. The rest must be zero, because
	// net_addr_comp compares all of them.
	mem_zero(pDst, sizeof(*pDst));
	if(pSrc->sa_family == AF_INET)
	{
		const struct sockaddr_in *pIn = (const struct sockaddr_in *)pSrc;
		pDst->type = NETTYPE_IPV4;
		pDst->port = ntohs(pIn->sin_port);
		mem_copy(pDst->ip, &pIn->sin_addr.s_addr, 4);
	}
	else if(pSrc->sa_family == AF_INET6)
	{
		const struct sockaddr_in6 *pIn6 = (const struct sockaddr_in6 *)pSrc;
		pDst->type = NETTYPE_IPV6;
		pDst->port = ntohs(pIn6->sin6_port);
		mem_copy(pDst->ip, &pIn6->sin6_addr.s6_addr, 16);
	}
	else
		dbg_msg("system", "couldn't convert sockaddr of family %d", pSrc->sa_family);
}

/* Addresses */

int net_init()
{
	// POSIX sockets need no process-wide start-up call, so there is nothing here that could fail.
	return 0;
}

int net_addr_comp(const NETADDR *pA, const NETADDR *pB)
{
	// Field by field: the padding after the port is not part of an address.
	if(pA->type != pB->type)
		return pA->type < pB->type ? -1 : 1;
	// The whole ip array takes part even for IPv4, so two equal IPv4 addresses compare equal only
	// if their unused bytes match too. The resulting order is type, then ip, then port.
	int Ip = mem_comp(pA->ip, pB->ip, sizeof(pA->ip));
	if(Ip != 0)
		return Ip;
	if(pA->port != pB->port)
		return pA->port < pB->port ? -1 : 1;
	return 0;
}

// The port is printed even when it is 0. Both address forms can be read back by net_addr_from_str.
void net_addr_str(const NETADDR *pAddr, char *pString, int MaxLength)
{
	if(pAddr->type == NETTYPE_IPV4)
	{
		str_format(pString, MaxLength, "%d.%d.%d.%d:%d", pAddr->ip[0], pAddr->ip[1], pAddr->ip[2], pAddr->ip[3], pAddr->port);
	}
	else if(pAddr->type == NETTYPE_IPV6)
	{
		int aGroup[8];
		// Each group joins two bytes, high byte first: 0x20 and 0x01 give 0x2001. Runs of zero
		// groups are not shortened, so the loopback address prints as [0:0:0:0:0:0:0:1].
		for(int i = 0; i < 8; i++)
			aGroup[i] = (pAddr->ip[i * 2] << 8) | pAddr->ip[i * 2 + 1];
		str_format(pString, MaxLength, "[%x:%x:%x:%x:%x:%x:%x:%x]:%d",
			aGroup[0], aGroup[1], aGroup[2], aGroup[3], aGroup[4], aGroup[5], aGroup[6], aGroup[7], pAddr->port);
	}
	else
		str_format(pString, MaxLength, "unknown type %d", pAddr->type);
}

// One or more decimal digits with a value of at most Max; leaves *ppStr after the digits.
static int ParseDecimal(const char **ppStr, int Max, int *pValue)
{
	const char *p = *ppStr;
	if(*p < '0' || *p > '9')
		return -1;
	int Value = 0;
	while(*p >= '0' && *p <= '9')
	{
		Value = Value * 10 + (*p - '0');
		// Testing after each digit keeps Value from overflowing however long the digit run is.
		// With Max 255, "256" goes 2, 25, 256 and fails at the third digit. The outputs are
		// written only on success.
		if(Value > Max)
			return -1;
		p++;
	}
	*pValue = Value;
	*ppStr = p;
	return 0;
}

// An optional ":port" after an address; no colon leaves the port at 0.
static int ParsePort(const char *pStr, NETADDR *pAddr)
{
	if(*pStr != ':')
		return 0;
	pStr++;
	int Port;
	if(ParseDecimal(&pStr, NETADDR_MAX_PORT, &Port) != 0)
		return -1;
	pAddr->port = (unsigned short)Port;
	return 0;
}

// Accepts numeric addresses only and never asks the resolver. Returns 0 on success and -1 on
// failure; a failure can leave pAddr partly filled, so its contents count only after a 0.
int net_addr_from_str(NETADDR *pAddr, const char *pString)
{
	mem_zero(pAddr, sizeof(*pAddr));

	if(pString[0] == '[')
	{
		// [ipv6] or [ipv6]:port
		const char *p = pString + 1;
		char aBuf[NET_IPV6_TEXT_MAX];
		int i = 0;
		// The copy stops one short of the buffer to leave room for the terminator. Text that is
		// too long or lacks its bracket ends with p somewhere other than on ']', which the later
		// check rejects if inet_pton has not done so already.
		while(*p && *p != ']' && i < NET_IPV6_TEXT_MAX - 1)
			aBuf[i++] = *p++;
		aBuf[i] = 0;
		if(inet_pton(AF_INET6, aBuf, pAddr->ip) != 1)
			return -1;
		pAddr->type = NETTYPE_IPV6;
		if(*p != ']')
			return -1;
		return ParsePort(p + 1, pAddr);
	}

	// a.b.c.d or a.b.c.d:port
	const char *p = pString;
	for(int i = 0; i < 4; i++)
	{
		// A dot is required before every number but the first, so "1.2.3" fails when the fourth
		// round finds no dot.
		if(i > 0)
		{
			if(*p != '.')
				return -1;
			p++;
		}
		int Byte;
		if(ParseDecimal(&p, 255, &Byte) != 0)
			return -1;
		pAddr->ip[i] = (unsigned char)Byte;
	}
	pAddr->type = NETTYPE_IPV4;
	return ParsePort(p, pAddr);
}

// The port is split off by hand and the resolver is given the host alone. The lookup can block the
// calling thread while name servers are asked.
int net_host_lookup(const char *pHostname, NETADDR *pAddr, int Types)
{
	char aHost[NET_HOST_MAX];
	const char *pPort = nullptr;

	if(pHostname[0] == '[')
	{
		const char *pEnd = strchr(pHostname + 1, ']');
		if(!pEnd)
			return -1;
		int Len = (int)(pEnd - (pHostname + 1));
		if(Len > NET_HOST_MAX - 1)
			Len = NET_HOST_MAX - 1;
		mem_copy(aHost, pHostname + 1, (unsigned)Len);
		aHost[Len] = 0;
		if(pEnd[1] == ':')
			pPort = pEnd + 2;
	}
	else
	{
		// The first colon ends the host, so an IPv6 literal has to come in brackets: a bare "::1"
		// would split into an empty host and the port text ":1".
		const char *pColon = strchr(pHostname, ':');
		int Len = pColon ? (int)(pColon - pHostname) : str_length(pHostname);
		if(Len > NET_HOST_MAX - 1)
			Len = NET_HOST_MAX - 1;
		mem_copy(aHost, pHostname, (unsigned)Len);
		aHost[Len] = 0;
		if(pColon)
			pPort = pColon + 1;
	}

	int Port = pPort ? (int)strtol(pPort, nullptr, 10) : 0;

	struct addrinfo Hints;
	mem_zero(&Hints, sizeof(Hints));
	// Only an exact single family restricts the lookup. Any other value, such as both family bits
	// together, lets the resolver return either.
	if(Types == NETTYPE_IPV4)
		Hints.ai_family = AF_INET;
	else if(Types == NETTYPE_IPV6)
		Hints.ai_family = AF_INET6;
	else
		Hints.ai_family = AF_UNSPEC;

	struct addrinfo *pResult = nullptr;
	if(getaddrinfo(aHost, nullptr, &Hints, &pResult) != 0 || !pResult)
	{
		if(pResult)
			freeaddrinfo(pResult);
		return -1;
	}

	// Only the first result is used, and it has to be converted before the list is freed.
	sockaddr_to_netaddr(pResult->ai_addr, pAddr);
	freeaddrinfo(pResult);
	// Must follow the conversion, which clears the whole structure and would wipe a port stored
	// earlier.
	pAddr->port = (unsigned short)Port;
	return 0;
}

/* UDP */

static void SetNonBlocking(int Sock)
{
	// F_SETFL replaces the status flags as a set, so the current ones are read first and only the
	// non-blocking bit is changed.
	int Flags = fcntl(Sock, F_GETFL, 0);
	if(Flags >= 0)
		fcntl(Sock, F_SETFL, Flags | O_NONBLOCK);
}

static void SetBlocking(int Sock)
{
	int Flags = fcntl(Sock, F_GETFL, 0);
	if(Flags >= 0)
		fcntl(Sock, F_SETFL, Flags & ~O_NONBLOCK);
}

// Creates and binds one socket; -1 (after logging why) when that family cannot be opened, with
// the system's error number of a failed bind in *pBindError (0 otherwise).
static int CreateBoundSocket(int Domain, int Type, const struct sockaddr *pAddr, socklen_t AddrLen, int *pBindError)
{
	*pBindError = 0;
	int Sock = socket(Domain, Type, 0);
	if(Sock < 0)
	{
		int Err = errno;
		dbg_msg("net", "failed to create socket with domain %d and type %d (%d '%s')", Domain, Type, Err, strerror(Err));
		return -1;
	}

	if(Domain == AF_INET6)
	{
		// Otherwise the IPv6 socket would also take the IPv4 traffic meant for the other one.
		int Only = 1;
		setsockopt(Sock, IPPROTO_IPV6, IPV6_V6ONLY, &Only, sizeof(Only));
	}

	if(bind(Sock, pAddr, AddrLen) != 0)
	{
		int Err = errno;
		dbg_msg("net", "failed to bind socket with domain %d and type %d (%d '%s')", Domain, Type, Err, strerror(Err));
		close(Sock);
		*pBindError = Err;
		return -1;
	}
	return Sock;
}

NETSOCKET net_udp_create(NETADDR BindAddr)
{
	NETSOCKET Sock = invalid_socket;
	int BindError = 0;
	bool PortTaken = false;

	if(BindAddr.type & NETTYPE_IPV4)
	{
		struct sockaddr_in Addr;
		mem_zero(&Addr, sizeof(Addr));
		Addr.sin_family = AF_INET;
		Addr.sin_port = htons(BindAddr.port);
		mem_copy(&Addr.sin_addr.s_addr, BindAddr.ip, 4);
		int s = CreateBoundSocket(AF_INET, SOCK_DGRAM, (const struct sockaddr *)&Addr, sizeof(Addr), &BindError);
		if(s >= 0)
		{
			Sock.type |= NETTYPE_IPV4;
			Sock.ipv4sock = s;
		}
		PortTaken = PortTaken || BindError == EADDRINUSE;
	}

	if(BindAddr.type & NETTYPE_IPV6)
	{
		struct sockaddr_in6 Addr;
		mem_zero(&Addr, sizeof(Addr));
		Addr.sin6_family = AF_INET6;
		Addr.sin6_port = htons(BindAddr.port);
		mem_copy(&Addr.sin6_addr.s6_addr, BindAddr.ip, 16);
		int s = CreateBoundSocket(AF_INET6, SOCK_DGRAM, (const struct sockaddr *)&Addr, sizeof(Addr), &BindError);
		if(s >= 0)
		{
			Sock.type |= NETTYPE_IPV6;
			Sock.ipv6sock = s;
		}
		PortTaken = PortTaken || BindError == EADDRINUSE;
	}

	// A family the system lacks is left out, but a port that someone else holds on one family
	// fails the whole socket: on the other family alone a server would look started while the
	// players of the first could not reach it (or would reach the other program).
	if(PortTaken && Sock.type != NETTYPE_INVALID)
	{
		net_udp_close(Sock);
		return invalid_socket;
	}

	int Broadcast = 1;
	if(Sock.ipv4sock >= 0)
	{
		SetNonBlocking(Sock.ipv4sock);
		setsockopt(Sock.ipv4sock, SOL_SOCKET, SO_BROADCAST, &Broadcast, sizeof(Broadcast));
	}
	if(Sock.ipv6sock >= 0)
	{
		SetNonBlocking(Sock.ipv6sock);
		setsockopt(Sock.ipv6sock, SOL_SOCKET, SO_BROADCAST, &Broadcast, sizeof(Broadcast));
	}

	return Sock;
}

// Returns the byte count from sendto, or -1. When the address has both family bits, both sends are
// attempted and the result is that of the last one.
int net_udp_send(NETSOCKET Sock, const NETADDR *pAddr, const void *pData, int Size)
{
	int Result = -1;

	if(pAddr->type & NETTYPE_IPV4)
	{
		if(Sock.ipv4sock >= 0)
		{
			struct sockaddr_in Dest;
			if(pAddr->type & NETTYPE_LINK_BROADCAST)
			{
				mem_zero(&Dest, sizeof(Dest));
				Dest.sin_family = AF_INET;
				Dest.sin_port = htons(pAddr->port);
				Dest.sin_addr.s_addr = htonl(INADDR_BROADCAST);
			}
			else
				netaddr_to_sockaddr_in(pAddr, &Dest);
			Result = (int)sendto(Sock.ipv4sock, pData, (size_t)Size, 0, (const struct sockaddr *)&Dest, sizeof(Dest));
		}
		else
			dbg_msg("net", "can't sent ipv4 traffic to this socket");
	}

	if(pAddr->type & NETTYPE_IPV6)
	{
		if(Sock.ipv6sock >= 0)
		{
			struct sockaddr_in6 Dest;
			if(pAddr->type & NETTYPE_LINK_BROADCAST)
			{
				mem_zero(&Dest, sizeof(Dest));
				Dest.sin6_family = AF_INET6;
				Dest.sin6_port = htons(pAddr->port);
				// ff02::1, every node on the link
				Dest.sin6_addr.s6_addr[0] = 0xff;
				Dest.sin6_addr.s6_addr[1] = 0x02;
				Dest.sin6_addr.s6_addr[15] = 0x01;
			}
			else
				netaddr_to_sockaddr_in6(pAddr, &Dest);
			Result = (int)sendto(Sock.ipv6sock, pData, (size_t)Size, 0, (const struct sockaddr *)&Dest, sizeof(Dest));
		}
		else
			dbg_msg("net", "can't sent ipv6 traffic to this socket");
	}

	// Counted once per call, even if the datagram was sent through both families.
	CountUp(&gs_NetStats.sent_packets, 1);
	CountUp(&gs_NetStats.sent_bytes, Size);
	return Result;
}

// One datagram from one descriptor: its size (0 for an empty datagram), or -1 when there was
// none.
static int RecvFrom(int Sock, NETADDR *pAddr, void *pData, int MaxSize)
{
	// sockaddr_storage is large enough for either family. FromLen is both input and output, so it
	// must hold the full buffer size before the call.
	struct sockaddr_storage From;
	socklen_t FromLen = sizeof(From);
	int Bytes = (int)recvfrom(Sock, pData, (size_t)MaxSize, 0, (struct sockaddr *)&From, &FromLen);
	if(Bytes < 0)
		return -1;
	sockaddr_to_netaddr((const struct sockaddr *)&From, pAddr);
	CountUp(&gs_NetStats.recv_packets, 1);
	CountUp(&gs_NetStats.recv_bytes, Bytes);
	return Bytes;
}

// Anyone can send an empty datagram, so 0 bytes is a datagram like any other; only -1 means
// that nothing was waiting, and a caller that drains the socket keeps going on 0.
int net_udp_recv(NETSOCKET Sock, NETADDR *pAddr, void *pData, int MaxSize)
{
	// A negative size would turn into a huge size_t in the cast inside RecvFrom.
	if(MaxSize < 0)
		MaxSize = 0;
	// IPv6 is read only when IPv4 has nothing to give, so one call returns at most one datagram
	// and a caller must repeat until -1 to empty both.
	if(Sock.ipv4sock >= 0)
	{
		const int Bytes = RecvFrom(Sock.ipv4sock, pAddr, pData, MaxSize);
		if(Bytes >= 0)
			return Bytes;
	}
	if(Sock.ipv6sock >= 0)
	{
		const int Bytes = RecvFrom(Sock.ipv6sock, pAddr, pData, MaxSize);
		if(Bytes >= 0)
			return Bytes;
	}
	return -1;
}

int net_udp_close(NETSOCKET Sock)
{
	if(Sock.ipv4sock >= 0)
		close(Sock.ipv4sock);
	if(Sock.ipv6sock >= 0)
		close(Sock.ipv6sock);
	return 0;
}

// Time is in milliseconds. Returns 1 if either descriptor has something to read, and 0 on timeout
// or when poll fails, for instance when interrupted by a signal.
int net_socket_read_wait(NETSOCKET Sock, int Time)
{
	// Open descriptors are packed from the front, so an IPv6-only socket uses slot 0 and poll
	// never sees an unset entry.
	struct pollfd aFds[2];
	int NumFds = 0;
	if(Sock.ipv4sock >= 0)
	{
		aFds[NumFds].fd = Sock.ipv4sock;
		aFds[NumFds].events = POLLIN;
		aFds[NumFds].revents = 0;
		NumFds++;
	}
	if(Sock.ipv6sock >= 0)
	{
		aFds[NumFds].fd = Sock.ipv6sock;
		aFds[NumFds].events = POLLIN;
		aFds[NumFds].revents = 0;
		NumFds++;
	}
	// poll takes a negative timeout as "wait forever"; clamping it to 0 makes it an immediate
	// check instead.
	if(poll(aFds, (nfds_t)NumFds, Time < 0 ? 0 : Time) <= 0)
		return 0;
	for(int i = 0; i < NumFds; i++)
	{
		// poll also counts descriptors that report only an error, so a positive result alone does
		// not prove there is data.
		if(aFds[i].revents & POLLIN)
			return 1;
	}
	return 0;
}

int net_socket_read_wait_ns(NETSOCKET Sock, int64_t Nanoseconds)
{
	struct pollfd aFds[2];
	int NumFds = 0;
	if(Sock.ipv4sock >= 0)
		aFds[NumFds++] = {Sock.ipv4sock, POLLIN, 0};
	if(Sock.ipv6sock >= 0)
		aFds[NumFds++] = {Sock.ipv6sock, POLLIN, 0};
	if(Nanoseconds < 0)
		Nanoseconds = 0;
	struct timespec Timeout;
	Timeout.tv_sec = (time_t)(Nanoseconds / 1000000000);
	Timeout.tv_nsec = (long)(Nanoseconds % 1000000000);
	if(ppoll(aFds, (nfds_t)NumFds, &Timeout, nullptr) <= 0)
		return 0;
	for(int i = 0; i < NumFds; i++)
	{
		if(aFds[i].revents & POLLIN)
			return 1;
	}
	return 0;
}

/* Batches */

// A test pretends that the kernel lacks the calls; a kernel that does lack them answered ENOSYS
// once, and is not asked again.
static std::atomic<bool> gs_FakeMissingBatchCalls{false};
static std::atomic<bool> gs_BatchCallsMissing{false};

int net_udp_batching()
{
#if defined(ZR_HAVE_MMSG)
	return gs_BatchCallsMissing.load(std::memory_order_relaxed) ? 0 : 1;
#else
	return 0;
#endif
}

void net_udp_fake_missing_batch_calls(int Missing)
{
	gs_FakeMissingBatchCalls.store(Missing != 0, std::memory_order_relaxed);
	if(!Missing)
		gs_BatchCallsMissing.store(false, std::memory_order_relaxed);
}

#if defined(ZR_HAVE_MMSG)
static int SysSendMmsg(int Sock, struct mmsghdr *pMsgs, unsigned Num)
{
	if(gs_FakeMissingBatchCalls.load(std::memory_order_relaxed))
	{
		errno = ENOSYS;
		return -1;
	}
	return sendmmsg(Sock, pMsgs, Num, 0);
}

static int SysRecvMmsg(int Sock, struct mmsghdr *pMsgs, unsigned Num)
{
	if(gs_FakeMissingBatchCalls.load(std::memory_order_relaxed))
	{
		errno = ENOSYS;
		return -1;
	}
	return recvmmsg(Sock, pMsgs, Num, MSG_DONTWAIT, nullptr);
}

// The descriptor that sends this datagram in a batch, or -1 when it takes net_udp_send's own way
// (a broadcast, both families at once, a family the socket lacks, which logs).
static int BatchDescriptor(NETSOCKET Sock, const NETADDR *pAddr)
{
	if(pAddr->type == NETTYPE_IPV4)
		return Sock.ipv4sock;
	if(pAddr->type == NETTYPE_IPV6)
		return Sock.ipv6sock;
	return -1;
}

union CSockAddrAny
{
	struct sockaddr_in m_In;
	struct sockaddr_in6 m_In6;
	struct sockaddr_storage m_Storage;
};
#endif

int net_udp_send_batch(NETSOCKET Sock, const NETDATAGRAM *pDatagrams, int Num)
{
	int Sent = 0;
	int i = 0;
#if defined(ZR_HAVE_MMSG)
	struct mmsghdr aMsgs[NET_BATCH_MAX];
	struct iovec aIov[NET_BATCH_MAX];
	CSockAddrAny aDest[NET_BATCH_MAX];
	while(i < Num && net_udp_batching())
	{
		const int Fd = BatchDescriptor(Sock, &pDatagrams[i].addr);
		if(Fd < 0)
		{
			Sent += net_udp_send(Sock, &pDatagrams[i].addr, pDatagrams[i].data, pDatagrams[i].size) >= 0;
			i++;
			continue;
		}

		// the run of datagrams from here that go out of the same descriptor
		int Run = 0;
		while(Run < NET_BATCH_MAX && i + Run < Num && BatchDescriptor(Sock, &pDatagrams[i + Run].addr) == Fd)
		{
			const NETDATAGRAM *pDatagram = &pDatagrams[i + Run];
			mem_zero(&aMsgs[Run], sizeof(aMsgs[Run]));
			socklen_t DestLen;
			if(pDatagram->addr.type == NETTYPE_IPV4)
			{
				netaddr_to_sockaddr_in(&pDatagram->addr, &aDest[Run].m_In);
				DestLen = sizeof(aDest[Run].m_In);
			}
			else
			{
				netaddr_to_sockaddr_in6(&pDatagram->addr, &aDest[Run].m_In6);
				DestLen = sizeof(aDest[Run].m_In6);
			}
			aIov[Run].iov_base = pDatagram->data;
			aIov[Run].iov_len = (size_t)(pDatagram->size < 0 ? 0 : pDatagram->size);
			aMsgs[Run].msg_hdr.msg_name = &aDest[Run];
			aMsgs[Run].msg_hdr.msg_namelen = DestLen;
			aMsgs[Run].msg_hdr.msg_iov = &aIov[Run];
			aMsgs[Run].msg_hdr.msg_iovlen = 1;
			Run++;
		}

		const int Result = SysSendMmsg(Fd, aMsgs, (unsigned)Run);
		if(Result < 0 && errno == ENOSYS)
		{
			gs_BatchCallsMissing.store(true, std::memory_order_relaxed);
			break;
		}
		// The system stops at the first datagram it refuses: that one goes alone, as it would
		// have without batches (and is lost the same way), and the batch goes on after it.
		const int Taken = Result < 0 ? 0 : Result;
		for(int n = 0; n < Taken; n++)
		{
			CountUp(&gs_NetStats.sent_packets, 1);
			CountUp(&gs_NetStats.sent_bytes, pDatagrams[i + n].size);
		}
		Sent += Taken;
		i += Taken;
		if(Taken < Run)
		{
			Sent += net_udp_send(Sock, &pDatagrams[i].addr, pDatagrams[i].data, pDatagrams[i].size) >= 0;
			i++;
		}
	}
#endif
	for(; i < Num; i++)
		Sent += net_udp_send(Sock, &pDatagrams[i].addr, pDatagrams[i].data, pDatagrams[i].size) >= 0;
	return Sent;
}

// Up to Num datagrams from one descriptor; how many.
static int RecvBatchFrom(int Sock, NETDATAGRAM *pDatagrams, int Num, int MaxSize)
{
	int Taken = 0;
#if defined(ZR_HAVE_MMSG)
	if(net_udp_batching())
	{
		struct mmsghdr aMsgs[NET_BATCH_MAX];
		struct iovec aIov[NET_BATCH_MAX];
		CSockAddrAny aFrom[NET_BATCH_MAX];
		while(Taken < Num)
		{
			const int Want = Num - Taken < NET_BATCH_MAX ? Num - Taken : NET_BATCH_MAX;
			for(int n = 0; n < Want; n++)
			{
				mem_zero(&aMsgs[n], sizeof(aMsgs[n]));
				aIov[n].iov_base = pDatagrams[Taken + n].data;
				aIov[n].iov_len = (size_t)MaxSize;
				aMsgs[n].msg_hdr.msg_name = &aFrom[n];
				aMsgs[n].msg_hdr.msg_namelen = sizeof(aFrom[n]);
				aMsgs[n].msg_hdr.msg_iov = &aIov[n];
				aMsgs[n].msg_hdr.msg_iovlen = 1;
			}
			const int Result = SysRecvMmsg(Sock, aMsgs, (unsigned)Want);
			if(Result < 0 && errno == ENOSYS)
			{
				gs_BatchCallsMissing.store(true, std::memory_order_relaxed);
				break;
			}
			if(Result <= 0)
				return Taken;
			for(int n = 0; n < Result; n++)
			{
				NETDATAGRAM *pDatagram = &pDatagrams[Taken + n];
				sockaddr_to_netaddr((const struct sockaddr *)&aFrom[n], &pDatagram->addr);
				pDatagram->size = (int)aMsgs[n].msg_len;
				CountUp(&gs_NetStats.recv_packets, 1);
				CountUp(&gs_NetStats.recv_bytes, pDatagram->size);
			}
			Taken += Result;
			if(Result < Want)
				return Taken;
		}
	}
#endif
	for(; Taken < Num; Taken++)
	{
		NETDATAGRAM *pDatagram = &pDatagrams[Taken];
		const int Bytes = RecvFrom(Sock, &pDatagram->addr, pDatagram->data, MaxSize);
		if(Bytes < 0)
			break;
		pDatagram->size = Bytes;
	}
	return Taken;
}

int net_udp_recv_batch(NETSOCKET Sock, NETDATAGRAM *pDatagrams, int Num, int MaxSize)
{
	if(MaxSize < 0)
		MaxSize = 0;
	int Taken = 0;
	if(Sock.ipv4sock >= 0)
		Taken += RecvBatchFrom(Sock.ipv4sock, pDatagrams, Num, MaxSize);
	if(Sock.ipv6sock >= 0 && Taken < Num)
		Taken += RecvBatchFrom(Sock.ipv6sock, pDatagrams + Taken, Num - Taken, MaxSize);
	return Taken;
}

/* TCP */

NETSOCKET net_tcp_create(NETADDR BindAddr)
{
	// TCP sockets are IPv4 only. A new one is in blocking mode until net_tcp_set_non_blocking is
	// called.
	if(!(BindAddr.type & NETTYPE_IPV4))
		return invalid_socket;

	int s = socket(AF_INET, SOCK_STREAM, 0);
	if(s < 0)
		return invalid_socket;

	struct sockaddr_in Addr;
	mem_zero(&Addr, sizeof(Addr));
	Addr.sin_family = AF_INET;
	Addr.sin_port = htons(BindAddr.port);
	mem_copy(&Addr.sin_addr.s_addr, BindAddr.ip, 4);
	// A failed bind is not fatal here: the socket can still connect out.
	int BindResult = bind(s, (const struct sockaddr *)&Addr, sizeof(Addr));
	(void)BindResult;

	NETSOCKET Sock = {NETTYPE_IPV4, s, -1};
	return Sock;
}

int net_tcp_listen(NETSOCKET Sock, int Backlog)
{
	if(Sock.ipv4sock >= 0)
		listen(Sock.ipv4sock, Backlog);
	if(Sock.ipv6sock >= 0)
		listen(Sock.ipv6sock, Backlog);
	return 0;
}

// Tries the IPv4 listener first; if that one is in blocking mode, the call waits there. An
// accepted connection has its own descriptor, which the caller must close separately from the
// listener. pAddr is written only when a connection was accepted.
int net_tcp_accept(NETSOCKET Sock, NETSOCKET *pNewSock, NETADDR *pAddr)
{
	*pNewSock = invalid_socket;

	if(Sock.ipv4sock >= 0)
	{
		struct sockaddr_storage From;
		socklen_t FromLen = sizeof(From);
		int s = accept(Sock.ipv4sock, (struct sockaddr *)&From, &FromLen);
		if(s >= 0)
		{
			pNewSock->type = NETTYPE_IPV4;
			pNewSock->ipv4sock = s;
			sockaddr_to_netaddr((const struct sockaddr *)&From, pAddr);
			return s;
		}
	}

	if(Sock.ipv6sock >= 0)
	{
		struct sockaddr_storage From;
		socklen_t FromLen = sizeof(From);
		int s = accept(Sock.ipv6sock, (struct sockaddr *)&From, &FromLen);
		if(s >= 0)
		{
			pNewSock->type = NETTYPE_IPV6;
			pNewSock->ipv6sock = s;
			sockaddr_to_netaddr((const struct sockaddr *)&From, pAddr);
			return s;
		}
	}

	return 0;
}

int net_tcp_connect(NETSOCKET Sock, const NETADDR *pAddr)
{
	(void)Sock;
	(void)pAddr;
	return 0;
}

int net_tcp_connect_non_blocking(NETSOCKET Sock, const NETADDR *pAddr)
{
	(void)Sock;
	(void)pAddr;
	return 0;
}

int net_tcp_send(NETSOCKET Sock, const void *pData, int Size)
{
	(void)Sock;
	(void)pData;
	(void)Size;
	return 0;
}

int net_tcp_recv(NETSOCKET Sock, void *pData, int MaxSize)
{
	(void)Sock;
	(void)pData;
	(void)MaxSize;
	return 0;
}

int net_tcp_set_blocking(NETSOCKET Sock)
{
	if(Sock.ipv4sock >= 0)
		SetBlocking(Sock.ipv4sock);
	if(Sock.ipv6sock >= 0)
		SetBlocking(Sock.ipv6sock);
	return 0;
}

int net_tcp_set_non_blocking(NETSOCKET Sock)
{
	if(Sock.ipv4sock >= 0)
		SetNonBlocking(Sock.ipv4sock);
	if(Sock.ipv6sock >= 0)
		SetNonBlocking(Sock.ipv6sock);
	return 0;
}

int net_tcp_close(NETSOCKET Sock)
{
	if(Sock.ipv4sock >= 0)
		close(Sock.ipv4sock);
	if(Sock.ipv6sock >= 0)
		close(Sock.ipv6sock);
	return 0;
}

// Meaningful only directly after the failing call, since later library calls may change errno.
int net_errno()
{
	return errno;
}

int net_would_block()
{
	// POSIX allows the two codes to differ, so both are tested.
	return (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
}

void net_stats(NETSTATS *pStats)
{
	// Each counter is loaded separately, so the four values are not one consistent snapshot while
	// other threads send. A count of 2^31 or more shows up as a negative int.
	pStats->sent_packets = (int)gs_NetStats.sent_packets.load(std::memory_order_relaxed);
	pStats->sent_bytes = (int)gs_NetStats.sent_bytes.load(std::memory_order_relaxed);
	pStats->recv_packets = (int)gs_NetStats.recv_packets.load(std::memory_order_relaxed);
	pStats->recv_bytes = (int)gs_NetStats.recv_bytes.load(std::memory_order_relaxed);
}
