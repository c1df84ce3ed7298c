/*
 * Relays bytes between a client and a local server on a background thread, and can stall, hold or
 * cut that traffic on request. The thread alone touches the listener, the connections and their
 * buffers; callers reach it through the mode and the pattern under m_Mutex, the atomics, and a
 * byte in the wake pipe. Each turn of Run takes a copy of the mode and the pattern, applies a mode
 * change, sweeps closed connections, polls, accepts, and then moves bytes. Start has to succeed
 * before Port means anything, and the destructor joins the thread before it closes the pipe.
 */
#include "tcp_relay.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

enum
{
	MAX_BUFFERED = 1 << 20, // what a direction holds before it stops reading
	POLL_MS = 50,
};

struct CConnection
{
	int m_Client = -1;
	int m_Server = -1; // -1: not connected to the server (yet)
	std::string m_ToServer;
	std::string m_ToClient;
	bool m_Silent = false; // accepted while silent: never forwarded, closed when that ends
	// Once set it stays set for the life of the connection; from then on the server's bytes are
	// read and dropped.
	bool m_LoseAnswers = false;
	bool m_Closed = false;
};

// Resets the descriptor to -1, so a second call does nothing and poll skips the entry.
void CloseFd(int *pFd)
{
	if(*pFd >= 0)
		close(*pFd);
	*pFd = -1;
}

int ListenOn(int Port)
{
	const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if(Fd < 0)
		return -1;
	const int One = 1;
	// Lets MODE_DOWN end on the same port while old connections still linger in TIME_WAIT.
	setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
	sockaddr_in Addr = {};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = htons((unsigned short)Port);
	if(bind(Fd, (sockaddr *)&Addr, sizeof(Addr)) != 0 || listen(Fd, 64) != 0)
	{
		close(Fd);
		return -1;
	}
	// The accept loop in Run ends on the error a non-blocking accept gives when nobody is waiting.
	fcntl(Fd, F_SETFL, O_NONBLOCK);
	return Fd;
}

int ConnectTo(int Port)
{
	const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if(Fd < 0)
		return -1;
	sockaddr_in Addr = {};
	Addr.sin_family = AF_INET;
	Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Addr.sin_port = htons((unsigned short)Port);
	// Connects while the socket still blocks, so the result is known here; it becomes non-blocking
	// only afterwards.
	if(connect(Fd, (sockaddr *)&Addr, sizeof(Addr)) != 0)
	{
		close(Fd);
		return -1;
	}
	const int One = 1;
	setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
	fcntl(Fd, F_SETFL, O_NONBLOCK);
	return Fd;
}

// Reads what there is; false when the peer closed or failed.
bool ReadInto(int Fd, std::string *pBuffer)
{
	char aBuf[65536];
	// The limit is tested before each read, so a buffer can pass it by up to one read, less one
	// byte.
	while(pBuffer->size() < MAX_BUFFERED)
	{
		const ssize_t Got = recv(Fd, aBuf, sizeof(aBuf), 0);
		if(Got > 0)
		{
			pBuffer->append(aBuf, (size_t)Got);
			continue;
		}
		if(Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
			return true;
		return false;
	}
	return true;
}

// Writes what it can; false when the peer failed.
bool WriteFrom(int Fd, std::string *pBuffer)
{
	while(!pBuffer->empty())
	{
		// Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE and end the whole test
		// program.
		const ssize_t Sent = send(Fd, pBuffer->data(), pBuffer->size(), MSG_NOSIGNAL);
		if(Sent > 0)
		{
			pBuffer->erase(0, (size_t)Sent);
			continue;
		}
		if(Sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
			return true;
		return false;
	}
	return true;
}

} // namespace

CTcpRelay::~CTcpRelay()
{
	// The flag is set before the wake, so the woken thread finds it; the pipe must outlive the
	// join because the thread polls it.
	m_Stop = true;
	Wake();
	if(m_Thread.joinable())
		m_Thread.join();
	CloseFd(&m_aWake[0]);
	CloseFd(&m_aWake[1]);
}

bool CTcpRelay::Start(int TargetPort)
{
	m_TargetPort = TargetPort;
	const int Listener = ListenOn(0);
	if(Listener < 0)
		return false;
	sockaddr_in Addr = {};
	socklen_t Size = sizeof(Addr);
	// Port 0 made the kernel pick a number; it is kept because Run binds it at its start and again
	// after each MODE_DOWN.
	getsockname(Listener, (sockaddr *)&Addr, &Size);
	m_Port = ntohs(Addr.sin_port);
	close(Listener); // the thread listens itself
	// Non-blocking on both ends: Wake cannot hang on a full pipe, and the drain loop in Run ends
	// when it is empty.
	if(pipe2(m_aWake, O_CLOEXEC | O_NONBLOCK) != 0)
		return false;
	m_Thread = std::thread([this]() { Run(); });
	return true;
}

void CTcpRelay::Wake()
{
	if(m_aWake[1] >= 0)
	{
		const char c = 0;
		if(write(m_aWake[1], &c, 1) < 0)
		{
			// full: it wakes anyway
		}
	}
}

// Returns without waiting for the thread to apply the mode; one that is replaced before the next
// turn starts is never applied.
void CTcpRelay::SetMode(EMode Mode)
{
	{
		std::lock_guard<std::mutex> Guard(m_Mutex);
		m_Mode = Mode;
	}
	Wake();
}

// Works once: the first connection that matches clears the pattern. An empty pattern turns it off.
void CTcpRelay::LoseAnswerAfter(const std::string &Pattern)
{
	std::lock_guard<std::mutex> Guard(m_Mutex);
	m_LosePattern = Pattern;
}

void CTcpRelay::Run()
{
	int Listener = ListenOn(m_Port);
	std::vector<std::unique_ptr<CConnection>> vpConns;
	EMode Mode = MODE_FORWARD;

	while(!m_Stop)
	{
		EMode NewMode;
		std::string LosePattern;
		{
			std::lock_guard<std::mutex> Guard(m_Mutex);
			NewMode = m_Mode;
			LosePattern = m_LosePattern;
		}
		if(NewMode != Mode)
		{
			if(NewMode == MODE_DOWN)
			{
				CloseFd(&Listener);
				for(auto &pConn : vpConns)
					pConn->m_Closed = true;
			}
			if(Mode == MODE_DOWN)
				Listener = ListenOn(m_Port);
			// Connections from before the silence do not have m_Silent set; they were only paused
			// and are kept.
			if(Mode == MODE_SILENT)
				for(auto &pConn : vpConns)
					if(pConn->m_Silent)
						pConn->m_Closed = true;
			Mode = NewMode;
		}

		// Closed ones go; a frozen one without its server gets it once the freeze ends.
		for(size_t i = 0; i < vpConns.size();)
		{
			CConnection &Conn = *vpConns[i];
			if(!Conn.m_Closed && Mode == MODE_FORWARD && !Conn.m_Silent && Conn.m_Server < 0)
			{
				Conn.m_Server = ConnectTo(m_TargetPort);
				if(Conn.m_Server < 0)
					Conn.m_Closed = true;
			}
			if(Conn.m_Closed)
			{
				CloseFd(&Conn.m_Client);
				CloseFd(&Conn.m_Server);
				// The next connection moves to index i, so i must not advance.
				vpConns.erase(vpConns.begin() + i);
				continue;
			}
			i++;
		}

		std::vector<pollfd> vFds;
		vFds.push_back({m_aWake[0], POLLIN, 0});
		if(Listener >= 0)
			vFds.push_back({Listener, POLLIN, 0});
		// The wake pipe is entry 0 and the listener, if open, entry 1; then come two entries for
		// each connection. With a listener, connection 3 has entries 2 + 2 * 3 = 8 and 9.
		const size_t FirstConn = vFds.size();
		for(auto &pConn : vpConns)
		{
			CConnection &Conn = *pConn;
			short ClientEvents = 0, ServerEvents = 0;
			if(Conn.m_ToServer.size() < MAX_BUFFERED)
				ClientEvents |= POLLIN; // taken also while frozen or silent, as a kernel would
			if(Mode == MODE_FORWARD && !Conn.m_Silent)
			{
				if(!Conn.m_ToClient.empty())
					ClientEvents |= POLLOUT;
				if(Conn.m_ToClient.size() < MAX_BUFFERED)
					ServerEvents |= POLLIN;
				if(!Conn.m_ToServer.empty())
					ServerEvents |= POLLOUT;
			}
			vFds.push_back({Conn.m_Client, ClientEvents, 0});
			vFds.push_back({Conn.m_Server, ServerEvents, 0}); // -1 is left out by poll
		}

		// After EINTR the revents are still zero, so the rest of the turn finds nothing to do.
		if(poll(vFds.data(), vFds.size(), POLL_MS) < 0 && errno != EINTR)
			break;

		if(vFds[0].revents & POLLIN)
		{
			char aBuf[64];
			while(read(m_aWake[0], aBuf, sizeof(aBuf)) > 0)
			{
			}
		}
		if(Listener >= 0 && (vFds[1].revents & POLLIN))
		{
			while(true)
			{
				const int Fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
				if(Fd < 0)
					break;
				const int One = 1;
				setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
				auto pConn = std::make_unique<CConnection>();
				pConn->m_Client = Fd;
				pConn->m_Silent = Mode == MODE_SILENT;
				if(Mode == MODE_FORWARD)
				{
					pConn->m_Server = ConnectTo(m_TargetPort);
					if(pConn->m_Server < 0)
						pConn->m_Closed = true;
				}
				else
					m_NumHeld++;
				m_NumAccepted++;
				vpConns.push_back(std::move(pConn));
			}
		}

		// Connections accepted in this turn have no poll entries yet. With three polled and a
		// listener there are 8 entries; i = 3 would need entry 9, so the loop stops.
		for(size_t i = 0; i < vpConns.size() && FirstConn + 2 * i + 1 < vFds.size(); i++)
		{
			CConnection &Conn = *vpConns[i];
			const pollfd &Client = vFds[FirstConn + 2 * i];
			const pollfd &Server = vFds[FirstConn + 2 * i + 1];
			bool Ended = false;
			if(Client.revents & (POLLIN | POLLHUP | POLLERR))
			{
				const size_t Before = Conn.m_ToServer.size();
				if(!ReadInto(Conn.m_Client, &Conn.m_ToServer))
					Ended = true;
				// Counts once for each turn that read something, however many sends were drained
				// together.
				if(Conn.m_ToServer.size() > Before && (Mode != MODE_FORWARD || Conn.m_Silent))
					m_NumHeld++;
				if(Conn.m_Silent)
					Conn.m_ToServer.clear();
				// Searched before the bytes are written to the server, so the answer to them
				// cannot slip through first.
				if(!LosePattern.empty() && !Conn.m_LoseAnswers && Conn.m_ToServer.find(LosePattern) != std::string::npos)
				{
					Conn.m_LoseAnswers = true;
					std::lock_guard<std::mutex> Guard(m_Mutex);
					m_LosePattern.clear();
					// The local copy goes too, or another connection could match later in this
					// same turn.
					LosePattern.clear();
				}
			}
			if(Conn.m_Server >= 0 && (Server.revents & (POLLIN | POLLHUP | POLLERR)))
			{
				const size_t Before = Conn.m_ToClient.size();
				if(!ReadInto(Conn.m_Server, &Conn.m_ToClient))
					Ended = true;
				if(Conn.m_LoseAnswers && Conn.m_ToClient.size() > Before)
				{
					Conn.m_ToClient.clear();
					m_AnswerLost = true;
				}
			}
			// What one side said before it closed still reaches the other.
			if(Mode == MODE_FORWARD && !Conn.m_Silent && !Conn.m_Closed)
			{
				if(Conn.m_Server >= 0 && !WriteFrom(Conn.m_Server, &Conn.m_ToServer))
					Ended = true;
				if(!WriteFrom(Conn.m_Client, &Conn.m_ToClient))
					Ended = true;
			}
			// Only marked here: erasing now would shift vpConns against the entries in vFds. The
			// sweep of the next turn closes it.
			if(Ended)
				Conn.m_Closed = true;
		}
	}

	for(auto &pConn : vpConns)
	{
		CloseFd(&pConn->m_Client);
		CloseFd(&pConn->m_Server);
	}
	CloseFd(&Listener);
}
