#include "game_client_view.h"

#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <chrono>
#include <map>

namespace
{
bool DecodeChat(const CTestClient::CMessage &Msg, CChatLine *pLine)
{
	if(Msg.m_System || Msg.m_MsgID != NETMSGTYPE_SV_CHAT)
		return false;
	CUnpacker Up;
	Up.Reset(Msg.m_Body.data(), (int)Msg.m_Body.size());
	pLine->m_Team = Up.GetInt();
	pLine->m_ClientID = Up.GetInt();
	pLine->m_Text = Up.GetString();
	return !Up.Error();
}

// The last snapshot tick each client has acknowledged.
int &AckedTick(CTestClient *pClient)
{
	static std::map<CTestClient *, int> s_Acked;
	auto It = s_Acked.find(pClient);
	if(It == s_Acked.end() || It->second > pClient->LastSnapTick())
		It = s_Acked.insert_or_assign(pClient, -1).first;
	return It->second;
}

bool Expired(std::chrono::steady_clock::time_point End)
{
	return std::chrono::steady_clock::now() >= End;
}

void PumpWith(CTestClient &Client, const std::vector<CTestClient *> &vpOthers, int Ms)
{
	std::vector<CTestClient *> vpAll = vpOthers;
	vpAll.push_back(&Client);
	PumpPlayingClients(vpAll, Ms);
}
} // namespace

void PumpPlayingClients(const std::vector<CTestClient *> &vpClients, int Ms)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
	do
	{
		for(CTestClient *pClient : vpClients)
		{
			pClient->Pump(1);
			int &Acked = AckedTick(pClient);
			if(pClient->LastSnapTick() > Acked)
			{
				Acked = pClient->LastSnapTick();
				pClient->AutoInput(Acked + 1);
			}
		}
	} while(!Expired(End));
}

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
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(true)
	{
		for(const CChatLine &Line : ChatLines(Client))
		{
			if(Line.m_Text.find(Text) != std::string::npos)
			{
				if(pLine)
					*pLine = Line;
				return true;
			}
		}
		if(Expired(End) || Client.NetState() == 0)
			return false;
		PumpWith(Client, vpOthers, 5);
	}
}

void ClearMessages(CTestClient &Client)
{
	Client.Messages().clear();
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

std::vector<int> IntMessage(CTestClient &Client, int MsgID)
{
	for(const auto &Msg : Client.Messages())
	{
		if(Msg.m_System || Msg.m_MsgID != MsgID)
			continue;
		CUnpacker Up;
		Up.Reset(Msg.m_Body.data(), (int)Msg.m_Body.size());
		std::vector<int> vInts;
		while(true)
		{
			int Value = Up.GetInt();
			if(Up.Error())
				break;
			vInts.push_back(Value);
		}
		return vInts;
	}
	return {};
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
		const int NumInts = pSnap->GetItemSize(i) / 4;
		vItems.push_back({pItem->ID(), std::vector<int>(pItem->Data(), pItem->Data() + NumInts)});
	}
	return vItems;
}

std::vector<CSnapItemView> SnapItems(CTestClient &Client, int Type)
{
	return SnapItemsAt(Client, Client.LastSnapTick(), Type);
}

bool WaitForSnapItem(CTestClient &Client, int Type, const std::function<bool(const CSnapItemView &)> &Pred,
	CSnapItemView *pItem, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	size_t Next = Client.Snaps().size();
	while(true)
	{
		for(; Next < Client.Snaps().size(); Next++)
		{
			const CTestClient::CSnapInfo &Info = Client.Snaps()[Next];
			for(const CSnapItemView &Item : SnapItemsAt(Client, Info.m_Tick, Type))
			{
				if(!Pred || Pred(Item))
				{
					if(pItem)
						*pItem = Item;
					return true;
				}
			}
		}
		if(Expired(End) || Client.NetState() == 0)
			return false;
		PumpWith(Client, vpOthers, 5);
	}
}

bool WaitForFullSnapRate(CTestClient &Client, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(true)
	{
		const auto &vSnaps = Client.Snaps();
		const size_t Num = vSnaps.size();
		if(Num >= 3 && vSnaps[Num - 1].m_Tick - vSnaps[Num - 2].m_Tick <= 2 && vSnaps[Num - 2].m_Tick - vSnaps[Num - 3].m_Tick <= 2)
			return true;
		if(Expired(End) || Client.NetState() == 0)
			return false;
		PumpWith(Client, vpOthers, 5);
	}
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
			const char c = (char)(Byte - 128);
			if(!Byte || !c)
				return Text;
			Text += c;
		}
	}
	return Text;
}
