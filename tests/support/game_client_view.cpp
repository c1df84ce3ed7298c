/*
 * Turns a test client's received messages and rebuilt snapshots into chat texts, message ids,
 * integer bodies and item lists. Looking and consuming are separate steps: ChatLines copies the
 * decoded chat and leaves the message list as it is, and ConsumeChat then erases as many chat
 * messages as the caller has dealt with. The waits give PumpUntil a search to repeat and also stop
 * when the client goes offline. Snapshot waits walk Client.Snaps() by index and fetch the items by
 * tick.
 */
#include "game_client_view.h"

#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <atomic>

namespace
{
bool IsChat(const CTestClient::CMessage &Msg)
{
	return !Msg.m_System && Msg.m_MsgID == NETMSGTYPE_SV_CHAT;
}

// Removes the first Count chat messages among the unconsumed ones.
void ConsumeChat(CTestClient &Client, size_t Count)
{
	auto &Messages = Client.Messages();
	for(auto It = Messages.begin(); It != Messages.end() && Count > 0;)
	{
		if(IsChat(*It))
		{
			// erase returns the element after the removed one, so this branch must not advance It
			// as well. Messages that are not chat keep their place.
			It = Messages.erase(It);
			Count--;
		}
		else
			++It;
	}
}

std::string NextMarker()
{
	static std::atomic<int> s_Counter{0};
	return "zzmarker" + std::to_string(++s_Counter);
}

// Says "/" + Line (when not empty), pfnSettled, then an unknown command as a marker; returns
// the chat lines up to the marker's reply and consumes them with it.
std::vector<std::string> ChatUntilMarker(CTestClient &Client, const std::string &Line, const std::vector<CTestClient *> &vpOthers,
	const std::function<void()> &pfnSettled)
{
	const std::string Marker = NextMarker();
	// WaitForChat matches by substring, so the closing full stop matters: without it, waiting for
	// zzmarker1 would also accept the reply to zzmarker12.
	const std::string Reply = "No such command: " + Marker + ".";
	if(!Line.empty())
		Client.SendChat(("/" + Line).c_str());
	if(pfnSettled)
		pfnSettled();
	Client.SendChat(("/" + Marker).c_str());

	std::vector<std::string> vLines;
	if(!WaitForChat(Client, Reply, nullptr, WAIT_TIMEOUT_MS, vpOthers))
	{
		vLines.push_back("(no reply to the marker)");
		return vLines;
	}
	std::vector<CChatLine> vAll = ChatLines(Client);
	size_t i = 0;
	for(; i < vAll.size() && vAll[i].m_Text != Reply; i++)
		vLines.push_back(vAll[i].m_Text);
	// i is the index of the marker's reply, so two replies before it give i = 2 and three lines
	// are consumed.
	ConsumeChat(Client, i + 1);
	return vLines;
}
} // namespace

std::vector<CChatLine> ChatLines(CTestClient &Client)
{
	std::vector<CChatLine> vLines;
	for(const auto &Msg : Client.Messages())
	{
		CChatLine Line;
		if(DecodeChat(Msg, &Line))
			vLines.push_back(Line);
	}
	return vLines;
}

bool HasChat(CTestClient &Client, const std::string &Text)
{
	for(const CChatLine &Line : ChatLines(Client))
	{
		if(Line.m_Text.find(Text) != std::string::npos)
			return true;
	}
	return false;
}

bool WaitForChat(CTestClient &Client, const std::string &Text, CChatLine *pLine, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	auto Find = [&]() {
		for(const CChatLine &Line : ChatLines(Client))
		{
			if(Line.m_Text.find(Text) != std::string::npos)
			{
				if(pLine)
					*pLine = Line;
				return true;
			}
		}
		return false;
	};
	PumpUntil(
		WithOthers(Client, vpOthers), [&]() { return Find() || Client.NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	// Searching once more decides the result, whatever ended the pumping: a line that arrived
	// before the client went offline still counts.
	return Find();
}

bool TakeChatUntil(CTestClient &Client, const std::string &Text, std::vector<std::string> *pSeen, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	const bool Found = WaitForChat(Client, Text, nullptr, TimeoutMs, vpOthers);
	std::vector<CChatLine> vAll = ChatLines(Client);
	size_t i = 0;
	for(; i < vAll.size(); i++)
	{
		if(pSeen)
			pSeen->push_back(vAll[i].m_Text);
		if(Found && vAll[i].m_Text.find(Text) != std::string::npos)
		{
			// Stepping past the match turns the index into a count: a match at index 2 consumes
			// three lines. After a time-out the loop runs to the end instead, so all the chat
			// present is consumed.
			i++;
			break;
		}
	}
	ConsumeChat(Client, i);
	return Found;
}

std::vector<std::string> ChatCommand(CTestClient &Client, const std::string &Line, const std::vector<CTestClient *> &vpOthers,
	const std::function<void()> &pfnSettled)
{
	// what was on its way before the command is not its reply
	ChatUntilMarker(Client, "", vpOthers, nullptr);
	return ChatUntilMarker(Client, Line, vpOthers, pfnSettled);
}

void ClearMessages(CTestClient &Client)
{
	Client.Messages().clear();
}

bool HasGameMessage(CTestClient &Client, int MsgID)
{
	for(const auto &Msg : Client.Messages())
	{
		if(!Msg.m_System && Msg.m_MsgID == MsgID)
			return true;
	}
	return false;
}

std::vector<int> GameMessageIDs(CTestClient &Client)
{
	std::vector<int> vIDs;
	for(const auto &Msg : Client.Messages())
	{
		if(!Msg.m_System)
			vIDs.push_back(Msg.m_MsgID);
	}
	return vIDs;
}

std::vector<int> ArrivedGameMessageIDs(const CTestClient &Client)
{
	std::vector<int> vIDs;
	for(const auto &Arrival : Client.Arrivals())
	{
		if(!Arrival.m_System)
			vIDs.push_back(Arrival.m_MsgID);
	}
	return vIDs;
}

std::vector<std::vector<int>> IntMessages(CTestClient &Client, int MsgID)
{
	std::vector<std::vector<int>> vBodies;
	for(const auto &Msg : Client.Messages())
	{
		if(!Msg.m_System && Msg.m_MsgID == MsgID)
			vBodies.push_back(MessageInts(Msg));
	}
	return vBodies;
}

std::vector<int> IntMessage(CTestClient &Client, int MsgID)
{
	std::vector<std::vector<int>> vBodies = IntMessages(Client, MsgID);
	return vBodies.empty() ? std::vector<int>() : vBodies.front();
}

std::vector<CSnapItemView> SnapItemsAt(CTestClient &Client, int Tick, int Type)
{
	std::vector<CSnapItemView> vItems;
	const CSnapshot *pSnap = Tick >= 0 ? Client.StoredSnap(Tick) : nullptr;
	if(!pSnap)
		return vItems;
	for(int i = 0; i < pSnap->NumItems(); i++)
	{
		const CSnapshotItem *pItem = pSnap->GetItem(i);
		if(pItem->Type() != Type)
			continue;
		// The item size is in bytes, so 20 bytes give five ints. They are copied, and the view
		// does not point into the snapshot.
		const int NumInts = pSnap->GetItemSize(i) / 4;
		vItems.push_back({pItem->ID(), std::vector<int>(pItem->Data(), pItem->Data() + NumInts)});
	}
	return vItems;
}

std::vector<CSnapItemView> SnapItems(CTestClient &Client, int Type)
{
	return SnapItemsAt(Client, Client.LastSnapTick(), Type);
}

std::vector<CSnapItemView> SnapItemsSince(CTestClient &Client, size_t First, int Type, const std::function<bool(const CSnapItemView &)> &Pred,
	int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	std::vector<CSnapItemView> vFound;
	size_t Next = First;
	// Next lives outside the search, so repeated calls look at each snapshot once. With First = 3
	// and five snapshots present, indices 3 and 4 are checked and the next call resumes at 5. A
	// tick that is not stored yields no items and is passed over.
	auto Look = [&]() {
		for(; Next < Client.Snaps().size(); Next++)
		{
			std::vector<CSnapItemView> vItems = SnapItemsAt(Client, Client.Snaps()[Next].m_Tick, Type);
			for(const CSnapItemView &Item : vItems)
			{
				if(!Pred || Pred(Item))
				{
					vFound = vItems;
					return true;
				}
			}
		}
		return false;
	};
	PumpUntil(
		WithOthers(Client, vpOthers), [&]() { return Look() || Client.NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return vFound;
}

bool WaitForSnapItem(CTestClient &Client, int Type, const std::function<bool(const CSnapItemView &)> &Pred,
	CSnapItemView *pItem, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	// Starting at the current count skips the snapshots already received. The result holds all
	// items of the type, so Pred runs again below to pick the matching one and must give the same
	// answer for the same item.
	std::vector<CSnapItemView> vItems = SnapItemsSince(Client, Client.Snaps().size(), Type, Pred, TimeoutMs, vpOthers);
	for(const CSnapItemView &Item : vItems)
	{
		if(!Pred || Pred(Item))
		{
			if(pItem)
				*pItem = Item;
			return true;
		}
	}
	return false;
}

std::string IntsToStr(const int *pInts, int Num)
{
	std::string Text;
	for(int i = 0; i < Num; i++)
	{
		for(int Shift = 24; Shift >= 0; Shift -= 8)
		{
			// each character is stored plus 128; the very last byte is a plain 0
			const int Byte = (pInts[i] >> Shift) & 0xff;
			// An 'a' (97) is stored as 225 and comes back as 225 - 128. A stored 128 decodes to 0
			// and ends the text, just as a plain 0 byte does.
			const char c = (char)(Byte - 128);
			if(!Byte || !c)
				return Text;
			Text += c;
		}
	}
	return Text;
}
