/* What a test client sees of the game: its chat lines, the replies to its chat commands, its
 * game messages and the items of its snapshots, decoded for the game tests. The waits pump the
 * client and the others they are given, so none of them falls silent meanwhile. */
#ifndef TESTS_SUPPORT_GAME_CLIENT_VIEW_H
#define TESTS_SUPPORT_GAME_CLIENT_VIEW_H

#include "game_messages.h"
#include "test_client.h"

#include <functional>
#include <string>
#include <vector>

// The chat lines among the messages received and not yet consumed, in arrival order.
std::vector<CChatLine> ChatLines(CTestClient &Client);
// Waits until a chat line whose text contains Text is there (earlier ones count); pumps the
// other clients meanwhile. The line goes to pLine when given.
bool WaitForChat(CTestClient &Client, const std::string &Text, CChatLine *pLine = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS,
	const std::vector<CTestClient *> &vpOthers = {});
bool HasChat(CTestClient &Client, const std::string &Text);
// Consumes chat lines in order up to and including the first that holds Text; false on
// time-out. Every consumed line goes to pSeen when given.
bool TakeChatUntil(CTestClient &Client, const std::string &Text, std::vector<std::string> *pSeen = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS,
	const std::vector<CTestClient *> &vpOthers = {});
// Says "/" + Line and returns the chat lines the client got for it: the chat that was already
// on its way is consumed first, and an unknown command said after the line marks the end of
// its replies (they come back in order). Every line up to the marker's reply is consumed. A
// reply that comes later (from a store that answers on another thread) is not waited for:
// pfnSettled, when given, is called between the line and the marker and must return once it
// is out. Needs the spam protection off (two lines in a row).
std::vector<std::string> ChatCommand(CTestClient &Client, const std::string &Line, const std::vector<CTestClient *> &vpOthers = {},
	const std::function<void()> &pfnSettled = nullptr);
// Forgets every message received so far.
void ClearMessages(CTestClient &Client);

// Whether a game message of that id was received and is not yet consumed.
bool HasGameMessage(CTestClient &Client, int MsgID);
// Ids of the game messages received and not yet consumed, in arrival order.
std::vector<int> GameMessageIDs(CTestClient &Client);
// Ids of every game message received so far, consumed or not, in arrival order.
std::vector<int> ArrivedGameMessageIDs(const CTestClient &Client);
// The body of the first unconsumed game message with that id as integers (strings are skipped
// as they come: only for all-integer bodies); empty when none arrived.
std::vector<int> IntMessage(CTestClient &Client, int MsgID);
// The same for every unconsumed game message with that id, in arrival order.
std::vector<std::vector<int>> IntMessages(CTestClient &Client, int MsgID);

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
	CSnapItemView *pItem = nullptr, int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
// Waits until the snapshot received as the First-th or later holds an item of that type for
// which Pred holds; returns every item of that type of the first such snapshot (empty after
// the time). For events: what the game sent before them may still be on its way.
std::vector<CSnapItemView> SnapItemsSince(CTestClient &Client, size_t First, int Type, const std::function<bool(const CSnapItemView &)> &Pred,
	int TimeoutMs = WAIT_TIMEOUT_MS, const std::vector<CTestClient *> &vpOthers = {});
// A text packed into network object ints (the reverse of StrToInts).
std::string IntsToStr(const int *pInts, int Num);

#endif
