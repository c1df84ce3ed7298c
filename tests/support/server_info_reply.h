/* The server-info exchange as a browser sees it: the request with its token and the strings of
 * the reply. */
#ifndef TESTS_SUPPORT_SERVER_INFO_REPLY_H
#define TESTS_SUPPORT_SERVER_INFO_REPLY_H

#include "test_client.h"

#include <string>
#include <vector>

enum
{
	// token, version, name, map, game type, password, players, max players, clients, max clients
	SERVERINFO_NUM_HEAD_STRINGS = 10,
	// per client: name, clan, country, score, is a player
	SERVERINFO_NUM_CLIENT_STRINGS = 5,
};

// The terminated strings of an info reply after its marker; nothing for another packet.
// pUnterminated, when given, tells whether bytes were left after the last terminator.
std::vector<std::string> ServerInfoStrings(const CTestClient::CConnless &Packet, bool *pUnterminated = nullptr);
// Asks the server on Port for its info with the token byte; the reply's strings, or nothing
// when no reply came in time. pUnterminated as above.
std::vector<std::string> QueryServerInfo(CTestClient &Browser, int Port, int Token, int TimeoutMs = WAIT_TIMEOUT_MS, bool *pUnterminated = nullptr);

#endif
