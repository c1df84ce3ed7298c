/* What a test client sees of the game: its chat lines, its game messages and the items of its
 * latest snapshot, decoded for the game tests. */
#ifndef TESTS_SUPPORT_GAME_CLIENT_VIEW_H
#define TESTS_SUPPORT_GAME_CLIENT_VIEW_H

#include "test_client.h"

#include <functional>
#include <string>
#include <vector>

struct CChatLine
{
	int m_Team;
	int m_ClientID;
	std::string m_Text;
};

// Pumps every client for about Ms milliseconds (so none of them falls silent while another
// waits). Each client acknowledges every new snapshot with an empty input, so the server sends
// it every snapshot (and with it every event) at the full rate.
void PumpPlayingClients(const std::vector<CTestClient *> &vpClients, int Ms);

// The chat lines among the messages received and not yet consumed, in arrival order.
std::vector<CChatLine> ChatLines(CTestClient &Client);
// Waits until a chat line whose text contains Text is there (earlier ones count); pumps the
// other clients meanwhile. The line goes to pLine when given.
bool WaitForChat(CTestClient &Client, const std::string &Text, CChatLine *pLine = nullptr, int TimeoutMs = 3000,
	const std::vector<CTestClient *> &vpOthers = {});
bool HasChat(CTestClient &Client, const std::string &Text);
// Forgets every message received so far.
void ClearMessages(CTestClient &Client);

// Ids of the game messages received and not yet consumed, in arrival order.
std::vector<int> GameMessageIDs(CTestClient &Client);
// Ids of every game message received so far, consumed or not, in arrival order.
std::vector<int> ArrivedGameMessageIDs(const CTestClient &Client);
// The body of the first unconsumed game message with that id as integers (strings are skipped
// as they come: only for all-integer bodies); empty when none arrived.
std::vector<int> IntMessage(CTestClient &Client, int MsgID);

struct CSnapItemView
{
	int m_ID;
	std::vector<int> m_vData;
	template<class T>
	const T *As() const
	{
		return m_vData.size() * sizeof(int) >= sizeof(T) ? reinterpret_cast<const T *>(m_vData.data()) : nullptr;
	}
};
// The items of one type in the client's latest rebuilt snapshot, in snapshot order.
std::vector<CSnapItemView> SnapItems(CTestClient &Client, int Type);
// The items of one type in the rebuilt snapshot of that tick (empty when it is not stored).
std::vector<CSnapItemView> SnapItemsAt(CTestClient &Client, int Tick, int Type);
// Waits until a snapshot that arrives after the call holds an item of that type for which
// Pred holds (any item when Pred is empty); pumps the others too.
bool WaitForSnapItem(CTestClient &Client, int Type, const std::function<bool(const CSnapItemView &)> &Pred,
	CSnapItemView *pItem = nullptr, int TimeoutMs = 3000, const std::vector<CTestClient *> &vpOthers = {});
// Waits until the client receives every second tick's snapshot (the server took its
// acknowledgement); before that, events of most ticks never reach it.
bool WaitForFullSnapRate(CTestClient &Client, int TimeoutMs = 3000, const std::vector<CTestClient *> &vpOthers = {});
// A text packed into network object ints (the reverse of StrToInts).
std::string IntsToStr(const int *pInts, int Num);

#endif
