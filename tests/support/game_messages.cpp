#include "game_messages.h"

#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <atomic>

namespace
{
// Unpacks a game message body into the protocol record; the record's strings point into Msg.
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
	// "[origin]: text"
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
} // namespace

void SendSay(CTestClient &Client, const std::string &Text, bool Team)
{
	CMsgPacker Msg(NETMSGTYPE_CL_SAY);
	Msg.AddInt(Team ? 1 : 0);
	Msg.AddString(Text.c_str(), -1);
	Client.SendGame(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void SendCallVote(CTestClient &Client, const char *pType, const char *pValue, const char *pReason)
{
	CMsgPacker Msg(NETMSGTYPE_CL_CALLVOTE);
	Msg.AddString(pType, -1);
	Msg.AddString(pValue, -1);
	Msg.AddString(pReason, -1);
	Client.SendGame(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void SendVote(CTestClient &Client, int Vote)
{
	CMsgPacker Msg(NETMSGTYPE_CL_VOTE);
	Msg.AddInt(Vote);
	Client.SendGame(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

bool DecodeChat(const CTestClient::CMessage &Msg, CChatMsg *pOut)
{
	CNetObjHandler Handler;
	const CNetMsg_Sv_Chat *pMsg = Unpack<CNetMsg_Sv_Chat>(Msg, NETMSGTYPE_SV_CHAT, &Handler);
	if(!pMsg)
		return false;
	*pOut = {pMsg->m_Team, pMsg->m_ClientID, pMsg->m_pMessage};
	return true;
}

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

bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, int MsgID, std::string *pOut)
{
	CNetObjHandler Handler;
	if(MsgID == NETMSGTYPE_SV_VOTEOPTIONADD)
	{
		const CNetMsg_Sv_VoteOptionAdd *pMsg = Unpack<CNetMsg_Sv_VoteOptionAdd>(Msg, MsgID, &Handler);
		if(pMsg)
			*pOut = pMsg->m_pDescription;
		return pMsg != nullptr;
	}
	if(MsgID == NETMSGTYPE_SV_VOTEOPTIONREMOVE)
	{
		const CNetMsg_Sv_VoteOptionRemove *pMsg = Unpack<CNetMsg_Sv_VoteOptionRemove>(Msg, MsgID, &Handler);
		if(pMsg)
			*pOut = pMsg->m_pDescription;
		return pMsg != nullptr;
	}
	return false;
}

bool WaitForChat(CTestClient &Client, const std::string &Text, int TimeoutMs, std::vector<std::string> *pSeen, bool Exact)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(true)
	{
		auto &Messages = Client.Messages();
		for(auto It = Messages.begin(); It != Messages.end();)
		{
			CChatMsg Chat;
			if(!DecodeChat(*It, &Chat))
			{
				++It;
				continue;
			}
			It = Messages.erase(It);
			if(pSeen)
				pSeen->push_back(Chat.m_Text);
			if(Exact ? Chat.m_Text == Text : Chat.m_Text.find(Text) != std::string::npos)
				return true;
		}
		if(time_get() >= End || Client.NetState() == NET_CONNSTATE_OFFLINE)
			return false;
		Client.Pump(5);
	}
}

std::vector<std::string> TakeChat(CTestClient &Client)
{
	Client.PumpOnce();
	std::vector<std::string> vLines;
	auto &Messages = Client.Messages();
	for(auto It = Messages.begin(); It != Messages.end();)
	{
		CChatMsg Chat;
		if(DecodeChat(*It, &Chat))
		{
			vLines.push_back(Chat.m_Text);
			It = Messages.erase(It);
		}
		else
			++It;
	}
	return vLines;
}

std::vector<std::string> ChatCommand(CTestClient &Client, const std::string &Line, int TimeoutMs)
{
	std::string Marker = NextMarker();
	SendSay(Client, "/" + Line);
	SendSay(Client, "/" + Marker);
	std::vector<std::string> vSeen;
	if(!WaitForChat(Client, "No such command: " + Marker + ".", TimeoutMs, &vSeen, true))
	{
		vSeen.push_back("(no marker reply)");
		return vSeen;
	}
	vSeen.pop_back();
	return vSeen;
}

std::vector<std::string> RconCommand(CTestClient &Client, const std::string &Line, int TimeoutMs)
{
	std::string Marker = NextMarker();
	size_t First = Client.RconLines().size();
	Client.SendRcon(Line.c_str());
	Client.SendRcon(Marker.c_str());
	std::string Reply = "No such command: " + Marker + ".";
	bool Found = Client.WaitForRconLine(Reply, TimeoutMs);
	std::vector<std::string> vLines;
	for(size_t i = First; i < Client.RconLines().size(); i++)
	{
		std::string Text = StripOrigin(Client.RconLines()[i]);
		if(Text == Reply)
			return vLines;
		vLines.push_back(Text);
	}
	if(!Found)
		vLines.push_back("(no marker reply)");
	return vLines;
}
