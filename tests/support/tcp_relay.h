/* A TCP relay on loopback between a client (the SQL score store) and a real server (the test
 * MariaDB), for tests of what a database that fails does to its client without touching the
 * database that other test programs share. It forwards both ways until it is told to fail:
 *
 *   MODE_FREEZE  as a stopped process: connections are accepted and what the client sends is
 *                taken, but nothing is forwarded or answered until the mode changes
 *   MODE_SILENT  as a server that accepts and never answers: new connections are held and get
 *                nothing, and are closed when the mode changes
 *   MODE_DOWN    as a stopped server: every connection is closed and new ones are refused
 *   MODE_FORWARD back to normal (a frozen connection goes on where it stopped)
 *
 * LoseAnswerAfter makes the next connection whose bytes towards the server hold a text lose
 * every answer from then on: the server did what was asked, the client never hears of it. */
#ifndef TESTS_SUPPORT_TCP_RELAY_H
#define TESTS_SUPPORT_TCP_RELAY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CTcpRelay
{
public:
	enum EMode
	{
		MODE_FORWARD,
		MODE_FREEZE,
		MODE_SILENT,
		MODE_DOWN,
	};

	CTcpRelay() = default;
	~CTcpRelay();
	CTcpRelay(const CTcpRelay &) = delete;
	CTcpRelay &operator=(const CTcpRelay &) = delete;

	// Listens on a free loopback port and forwards to 127.0.0.1:TargetPort.
	bool Start(int TargetPort);
	int Port() const { return m_Port; }

	void SetMode(EMode Mode);
	void LoseAnswerAfter(const std::string &Pattern);

	// Connections accepted so far.
	int NumAccepted() const { return m_NumAccepted.load(); }
	// Things that happened while frozen or silent and wait for an answer: connections accepted
	// and sends of a client. A client that waits on the relay shows here.
	int NumHeld() const { return m_NumHeld.load(); }
	// Whether an answer was thrown away for LoseAnswerAfter.
	bool AnswerLost() const { return m_AnswerLost.load(); }

private:
	int m_TargetPort = 0;
	int m_Port = 0;
	int m_aWake[2] = {-1, -1};
	std::thread m_Thread;
	std::atomic<bool> m_Stop{false};
	std::atomic<int> m_NumAccepted{0};
	std::atomic<int> m_NumHeld{0};
	std::atomic<bool> m_AnswerLost{false};

	std::mutex m_Mutex; // the two below
	EMode m_Mode = MODE_FORWARD;
	std::string m_LosePattern;

	void Run();
	void Wake();
};

#endif
