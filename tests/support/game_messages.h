/* Game messages in tests: what a test client sends to the game (chat lines, vote calls and
 * votes) and what the game's chat and vote messages say when they arrive. */
#ifndef TESTS_SUPPORT_GAME_MESSAGES_H
#define TESTS_SUPPORT_GAME_MESSAGES_H

#include "test_client.h"

#include <memory>
#include <string>
#include <vector>

void SendSay(CTestClient &Client, const std::string &Text, bool Team = false);
void SendCallVote(CTestClient &Client, const char *pType, const char *pValue, const char *pReason = "");
void SendVote(CTestClient &Client, int Vote);

struct CChatMsg
{
	int m_Team;
	int m_ClientID;
	std::string m_Text;
};

struct CVoteSetMsg
{
	int m_Timeout;
	std::string m_Description;
	std::string m_Reason;
};

struct CVoteStatusMsg
{
	int m_Yes;
	int m_No;
	int m_Pass;
	int m_Total;
};

// The descriptions of one Sv_VoteOptionListAdd: the count and all 15 fields.
struct CVoteOptionListMsg
{
	int m_NumOptions;
	std::vector<std::string> m_vDescriptions;
};

// Each decoder fails (false) when the message is another one or its body does not unpack.
bool DecodeChat(const CTestClient::CMessage &Msg, CChatMsg *pOut);
bool DecodeVoteSet(const CTestClient::CMessage &Msg, CVoteSetMsg *pOut);
bool DecodeVoteStatus(const CTestClient::CMessage &Msg, CVoteStatusMsg *pOut);
bool DecodeVoteOptionList(const CTestClient::CMessage &Msg, CVoteOptionListMsg *pOut);
// Sv_VoteOptionAdd and Sv_VoteOptionRemove carry one description.
bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, int MsgID, std::string *pOut);

// Consumes chat messages, in order, until one holds Text (whole line when Exact); false on
// time-out. Every chat line consumed on the way, the found one last, goes to pSeen.
bool WaitForChat(CTestClient &Client, const std::string &Text, int TimeoutMs = 3000,
	std::vector<std::string> *pSeen = nullptr, bool Exact = false);

// Consumes and returns every chat line already received, in order.
std::vector<std::string> TakeChat(CTestClient &Client);

// A chat command and the server's replies: sends "/" + Line, then "/" + a marker command
// whose only reply is known (the help text of Marker), and returns every chat line that came
// before that reply. Replies to chat commands come back in order, so the list is complete.
std::vector<std::string> ChatCommand(CTestClient &Client, const std::string &Line, int TimeoutMs = 3000);

// The same for a remote-console line; the lines are the rcon lines, without their "[origin]: ".
std::vector<std::string> RconCommand(CTestClient &Client, const std::string &Line, int TimeoutMs = 3000);

#endif
