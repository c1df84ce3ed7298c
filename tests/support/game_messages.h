/* Game messages read back for the tests: the integers, texts and protocol records of a message
 * body, the same for what a test client received (test_client.h) and for what a stand-in
 * server recorded of what the game sent (game_stepper.h, score_test_game.h). */
#ifndef TESTS_SUPPORT_GAME_MESSAGES_H
#define TESTS_SUPPORT_GAME_MESSAGES_H

#include "test_client.h"

#include <string>
#include <vector>

class CMsgPacker;

struct CChatLine
{
	int m_Team = 0;
	int m_ClientID = -1; // who said it, -1 the server
	std::string m_Text;
};

// A message as the game packed it for the server (its id, then the body): what a stand-in
// server records. Only game messages pass through there.
CTestClient::CMessage PackedGameMessage(const CMsgPacker &Msg);

// The body read as packed integers, as far as it reads (strings are not skipped: only for
// all-integer bodies).
std::vector<int> MessageInts(const CTestClient::CMessage &Msg);
// The text behind the first SkipInts integers of the body (a broadcast: 0).
std::string MessageText(const CTestClient::CMessage &Msg, int SkipInts = 0);

// Each decoder is false when the message is another one or its body does not unpack.
bool DecodeChat(const CTestClient::CMessage &Msg, CChatLine *pLine);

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

// One Sv_VoteOptionListAdd: the count and all 15 description fields.
struct CVoteOptionListMsg
{
	int m_NumOptions;
	std::vector<std::string> m_vDescriptions;
};

bool DecodeVoteSet(const CTestClient::CMessage &Msg, CVoteSetMsg *pOut);
bool DecodeVoteStatus(const CTestClient::CMessage &Msg, CVoteStatusMsg *pOut);
bool DecodeVoteOptionList(const CTestClient::CMessage &Msg, CVoteOptionListMsg *pOut);
// Sv_VoteOptionAdd and Sv_VoteOptionRemove: the one description they carry.
bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, std::string *pOut);

#endif
