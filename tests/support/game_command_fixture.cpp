#include "game_command_fixture.h"

#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>
#include <game/server/gamecontext.h>

#include <atomic>
#include <chrono>

namespace
{
std::atomic<int64_t> gs_VoteClockBase{0};
std::atomic<int64_t> gs_VoteClockOffset{0};

int64_t TestVoteClock()
{
	return gs_VoteClockBase.load() + gs_VoteClockOffset.load();
}

// Unpacks a game message into its protocol record; the record's strings point into Msg.
template<class T>
const T *Unpack(const CTestClient::CMessage &Msg, int MsgID, CNetObjHandler *pHandler)
{
	if(Msg.m_System || Msg.m_MsgID != MsgID)
		return nullptr;
	CUnpacker Up;
	Up.Reset(Msg.m_Body.data(), (int)Msg.m_Body.size());
	return (const T *)pHandler->SecureUnpackMsg(MsgID, &Up);
}

std::string StripOrigin(const std::string &Line)
{
	if(!Line.empty() && Line[0] == '[')
	{
		size_t End = Line.find("]: ");
		if(End != std::string::npos)
			return Line.substr(End + 3);
	}
	return Line;
}

std::string NextMarker()
{
	static std::atomic<int> s_Counter{0};
	return "zzmarker" + std::to_string(++s_Counter);
}

bool IsChat(const CTestClient::CMessage &Msg)
{
	return !Msg.m_System && Msg.m_MsgID == NETMSGTYPE_SV_CHAT;
}

// Removes the first Count chat messages among the unconsumed ones.
void ConsumeChat(CTestClient *pClient, size_t Count)
{
	auto &Messages = pClient->Messages();
	for(auto It = Messages.begin(); It != Messages.end() && Count > 0;)
	{
		if(IsChat(*It))
		{
			It = Messages.erase(It);
			Count--;
		}
		else
			++It;
	}
}
} // namespace

bool DecodeVoteSet(const CTestClient::CMessage &Msg, CVoteSetMsg *pOut)
{
	CNetObjHandler Handler;
	const CNetMsg_Sv_VoteSet *pMsg = Unpack<CNetMsg_Sv_VoteSet>(Msg, NETMSGTYPE_SV_VOTESET, &Handler);
	if(!pMsg)
		return false;
	*pOut = {pMsg->m_Timeout, pMsg->m_pDescription, pMsg->m_pReason};
	return true;
}

bool DecodeVoteStatus(const CTestClient::CMessage &Msg, CVoteStatusMsg *pOut)
{
	CNetObjHandler Handler;
	const CNetMsg_Sv_VoteStatus *pMsg = Unpack<CNetMsg_Sv_VoteStatus>(Msg, NETMSGTYPE_SV_VOTESTATUS, &Handler);
	if(!pMsg)
		return false;
	*pOut = {pMsg->m_Yes, pMsg->m_No, pMsg->m_Pass, pMsg->m_Total};
	return true;
}

bool DecodeVoteOptionList(const CTestClient::CMessage &Msg, CVoteOptionListMsg *pOut)
{
	CNetObjHandler Handler;
	const CNetMsg_Sv_VoteOptionListAdd *pMsg = Unpack<CNetMsg_Sv_VoteOptionListAdd>(Msg, NETMSGTYPE_SV_VOTEOPTIONLISTADD, &Handler);
	if(!pMsg)
		return false;
	pOut->m_NumOptions = pMsg->m_NumOptions;
	pOut->m_vDescriptions = {pMsg->m_pDescription0, pMsg->m_pDescription1, pMsg->m_pDescription2, pMsg->m_pDescription3,
		pMsg->m_pDescription4, pMsg->m_pDescription5, pMsg->m_pDescription6, pMsg->m_pDescription7, pMsg->m_pDescription8,
		pMsg->m_pDescription9, pMsg->m_pDescription10, pMsg->m_pDescription11, pMsg->m_pDescription12,
		pMsg->m_pDescription13, pMsg->m_pDescription14};
	return true;
}

bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, std::string *pOut)
{
	CNetObjHandler Handler;
	if(const CNetMsg_Sv_VoteOptionAdd *pAdd = Unpack<CNetMsg_Sv_VoteOptionAdd>(Msg, NETMSGTYPE_SV_VOTEOPTIONADD, &Handler))
	{
		*pOut = pAdd->m_pDescription;
		return true;
	}
	if(const CNetMsg_Sv_VoteOptionRemove *pRemove = Unpack<CNetMsg_Sv_VoteOptionRemove>(Msg, NETMSGTYPE_SV_VOTEOPTIONREMOVE, &Handler))
	{
		*pOut = pRemove->m_pDescription;
		return true;
	}
	return false;
}

void CGameCommandFixture::SetUp()
{
	// never back in time, also from one test to the next: the game keeps the last option
	// vote's time for the life of the process
	if(gs_VoteClockBase == 0)
		gs_VoteClockBase = time_get();
	// before the server thread exists: the thread's start orders this write before its reads
	CGameContext::ms_pfnVoteClock = TestVoteClock;
}

void CGameCommandFixture::TearDown()
{
	CGameServerFixture::TearDown();
	CGameContext::ms_pfnVoteClock = time_get;
}

bool CGameCommandFixture::StartGame(const std::vector<std::string> &vCommands, const std::function<void(CMapBuilder &)> &pfnMap)
{
	std::vector<std::string> vAll = {std::string("sv_mod_pass ") + MOD_PASSWORD, std::string("sv_admin_pass ") + ADMIN_PASSWORD, "sv_spamprotection 0"};
	vAll.insert(vAll.end(), vCommands.begin(), vCommands.end());
	return Start(vAll, pfnMap);
}

void CGameCommandFixture::AdvanceVoteClock(int Seconds)
{
	gs_VoteClockOffset += time_freq() * Seconds;
}

std::vector<std::string> CGameCommandFixture::ChatUntilMarker(CTestClient *pClient, const std::string &Line)
{
	std::string Marker = NextMarker();
	std::string Reply = "No such command: " + Marker + ".";
	if(!Line.empty())
		Say(pClient, ("/" + Line).c_str());
	Say(pClient, ("/" + Marker).c_str());

	std::vector<std::string> vLines;
	if(!WaitForChat(pClient, Reply))
	{
		vLines.push_back("(no reply to the marker)");
		return vLines;
	}
	std::vector<CChatLine> vAll = ChatLines(*pClient);
	size_t i = 0;
	for(; i < vAll.size() && vAll[i].m_Text != Reply; i++)
		vLines.push_back(vAll[i].m_Text);
	ConsumeChat(pClient, i + 1);
	return vLines;
}

std::vector<std::string> CGameCommandFixture::ChatCommand(CTestClient *pClient, const std::string &Line)
{
	// what was on its way before the command is not its reply
	ChatUntilMarker(pClient, "");
	return ChatUntilMarker(pClient, Line);
}

std::vector<std::string> CGameCommandFixture::RconCommand(CTestClient *pClient, const std::string &Line)
{
	size_t First = pClient->RconLines().size();
	std::string Marker = NextMarker();
	std::string Reply = "No such command: " + Marker + ".";
	pClient->SendRcon(Line.c_str());
	pClient->SendRcon(Marker.c_str());

	std::vector<std::string> vLines;
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
	while(true)
	{
		for(size_t i = First; i < pClient->RconLines().size(); i++)
		{
			std::string Text = StripOrigin(pClient->RconLines()[i]);
			if(Text == Reply)
				return vLines;
			vLines.push_back(Text);
		}
		vLines.clear();
		if(std::chrono::steady_clock::now() >= End || pClient->NetState() == 0)
		{
			vLines.push_back("(no reply to the marker)");
			return vLines;
		}
		Pump(5);
	}
}

std::vector<std::string> CGameCommandFixture::ConsoleCommand(const std::string &Line, int Level, int ClientID,
	const std::function<void(CGameContext *)> &pfnBefore)
{
	std::vector<std::string> vLines;
	auto pfnCollect = [](const char *pLine, void *pUser) { ((std::vector<std::string> *)pUser)->push_back(StripOrigin(pLine)); };
	bool Ran = m_Game.Run([&](CGameContext *pContext) {
		if(pfnBefore)
			pfnBefore(pContext);
		pContext->Console()->ExecuteLine(Line.c_str(), ClientID, Level, pfnCollect, &vLines);
	});
	if(!Ran)
		vLines.push_back("(the server did not run the line)");
	return vLines;
}

bool CGameCommandFixture::Login(CTestClient *pClient, int Level)
{
	size_t First = pClient->RconLines().size();
	pClient->SendRconAuth(Level >= 2 ? ADMIN_PASSWORD : MOD_PASSWORD);
	std::string Granted = "with level=" + std::to_string(Level);
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
	while(std::chrono::steady_clock::now() < End && pClient->NetState() != 0)
	{
		for(size_t i = First; i < pClient->RconLines().size(); i++)
		{
			const std::string &Line = pClient->RconLines()[i];
			if(Line.find("Remote console access granted") != std::string::npos && Line.find(Granted) != std::string::npos)
				return true;
		}
		Pump(5);
	}
	return false;
}

bool CGameCommandFixture::TakeChatUntil(CTestClient *pClient, const std::string &Text, std::vector<std::string> *pSeen, int TimeoutMs)
{
	bool Found = WaitForChat(pClient, Text, nullptr, TimeoutMs);
	std::vector<CChatLine> vAll = ChatLines(*pClient);
	size_t i = 0;
	for(; i < vAll.size(); i++)
	{
		if(pSeen)
			pSeen->push_back(vAll[i].m_Text);
		if(Found && vAll[i].m_Text.find(Text) != std::string::npos)
		{
			i++;
			break;
		}
	}
	ConsumeChat(pClient, i);
	return Found;
}

std::unique_ptr<CTestClient::CMessage> CGameCommandFixture::WaitMessage(CTestClient *pClient, int MsgID, int TimeoutMs)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(true)
	{
		auto &Messages = pClient->Messages();
		for(auto It = Messages.begin(); It != Messages.end(); ++It)
		{
			if(!It->m_System && It->m_MsgID == MsgID)
			{
				auto pMsg = std::make_unique<CTestClient::CMessage>(*It);
				Messages.erase(It);
				return pMsg;
			}
		}
		if(std::chrono::steady_clock::now() >= End || pClient->NetState() == 0)
			return nullptr;
		Pump(5);
	}
}

std::string CGameCommandFixture::DropReason(CTestClient *pClient, int TimeoutMs)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
	while(pClient->NetState() != NET_CONNSTATE_OFFLINE && std::chrono::steady_clock::now() < End)
		Pump(5);
	return pClient->NetState() == NET_CONNSTATE_OFFLINE ? pClient->ErrorString() : "(still connected)";
}

bool CGameCommandFixture::Rejoin(CTestClient *pClient, const char *pName)
{
	if(!pClient->WaitFor(true, NETMSG_MAP_CHANGE))
		return false;
	pClient->SendReady();
	if(!pClient->WaitFor(true, NETMSG_CON_READY))
		return false;
	pClient->SendStartInfo(pName);
	if(!pClient->WaitFor(false, NETMSGTYPE_SV_READYTOENTER))
		return false;
	pClient->SendEnterGame();
	return true;
}
