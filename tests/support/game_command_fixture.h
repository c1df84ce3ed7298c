/* A game fixture for the command and vote tests: chat commands and remote-console lines with the
 * replies they bring, logins at a level, the vote messages decoded, and a clock for the vote
 * code that stands still until the test moves it. */
#ifndef TESTS_SUPPORT_GAME_COMMAND_FIXTURE_H
#define TESTS_SUPPORT_GAME_COMMAND_FIXTURE_H

#include "game_server_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Each decoder is false when the message is another one or its body does not unpack.
bool DecodeVoteSet(const CTestClient::CMessage &Msg, CVoteSetMsg *pOut);
bool DecodeVoteStatus(const CTestClient::CMessage &Msg, CVoteStatusMsg *pOut);
bool DecodeVoteOptionList(const CTestClient::CMessage &Msg, CVoteOptionListMsg *pOut);
// Sv_VoteOptionAdd and Sv_VoteOptionRemove: the one description they carry.
bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, std::string *pOut);

class CGameCommandFixture : public CGameServerFixture
{
protected:
	static constexpr const char *MOD_PASSWORD = "modpw";
	static constexpr const char *ADMIN_PASSWORD = "adminpw";

	// Installs the test clock in the vote code: it stands still, and goes on where the last
	// test of the process left it.
	void SetUp() override;
	void TearDown() override;

	// Starts with both passwords set and without spam protection (so one client may call
	// votes and commands back to back); vCommands run after those.
	bool StartGame(const std::vector<std::string> &vCommands = {}, const std::function<void(CMapBuilder &)> &pfnMap = RaceRoom);

	// Moves the vote code's clock on; it stands still otherwise.
	static void AdvanceVoteClock(int Seconds);

	// Says "/" + Line and returns the chat lines the client got for it: the chat that was
	// already on its way is consumed first, and an unknown command said after the line marks
	// the end of its replies (they come back in order). Every line up to the marker's reply is
	// consumed.
	std::vector<std::string> ChatCommand(CTestClient *pClient, const std::string &Line);
	// The same through the remote console; the lines lose their "[origin]: " prefix.
	std::vector<std::string> RconCommand(CTestClient *pClient, const std::string &Line);
	// Runs a console line on the server thread for ClientID (-1 the server itself) at Level,
	// right after pfnBefore when given (in the same pause between two ticks), and returns its
	// replies without their "[origin]: " prefix.
	std::vector<std::string> ConsoleCommand(const std::string &Line, int Level = 3, int ClientID = -1,
		const std::function<void(CGameContext *)> &pfnBefore = nullptr);
	// Logs the client in to the remote console and waits for the granted level.
	bool Login(CTestClient *pClient, int Level);

	// Consumes chat lines in order up to and including the first that holds Text; false on
	// time-out. Every consumed line goes to pSeen when given.
	bool TakeChatUntil(CTestClient *pClient, const std::string &Text, std::vector<std::string> *pSeen = nullptr, int TimeoutMs = 3000);
	// After a map change: loads the map again (as the server asks) and enters the game.
	bool Rejoin(CTestClient *pClient, const char *pName);
	// The reason the server closed the client's connection with, once it is closed (every
	// client is pumped meanwhile); "(still connected)" after the time.
	std::string DropReason(CTestClient *pClient, int TimeoutMs = 3000);
	// Waits for the next game message of that id, consumes and returns it; pumps every client.
	std::unique_ptr<CTestClient::CMessage> WaitMessage(CTestClient *pClient, int MsgID, int TimeoutMs = 3000);

private:
	// Says "/" + Line (when not empty), then an unknown command as a marker; returns the chat
	// lines up to the marker's reply and consumes them with it.
	std::vector<std::string> ChatUntilMarker(CTestClient *pClient, const std::string &Line);
};

#endif
