/*
 * Turns raw messages of a test client into plain values. MessageInts, MessageText and DecodeChat
 * read the body field by field, while the vote decoders go through Unpack and the protocol's own
 * checks. Unpack gives null for a system message, another id or a body that fails those checks;
 * the decoder then returns false and leaves its output untouched. Otherwise it copies the strings
 * out, since the record lives no longer than the local handler.
 */
#include "game_messages.h"

#include <engine/message.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>

namespace
{
// Unpacks a game message into its protocol record; the record's strings point into Msg.
template<class T>
const T *Unpack(const CTestClient::CMessage &Msg, int MsgID, CNetObjHandler *pHandler)
{
	if(Msg.m_System || Msg.m_MsgID != MsgID)
		return nullptr;
	CUnpacker Up = Msg.Unpacker();
	return (const T *)pHandler->SecureUnpackMsg(MsgID, &Up);
}
} // namespace

CTestClient::CMessage PackedGameMessage(const CMsgPacker &Msg)
{
	CTestClient::CMessage Message;
	CUnpacker Up;
	Up.Reset(Msg.Data(), Msg.Size());
	Message.m_MsgID = Up.GetInt();
	// every message id is below 64, so it takes the first byte alone
	if(Msg.Size() > 1)
		Message.m_vBody.assign(Msg.Data() + 1, Msg.Data() + Msg.Size());
	return Message;
}

std::vector<int> MessageInts(const CTestClient::CMessage &Msg)
{
	std::vector<int> vInts;
	CUnpacker Up = Msg.Unpacker();
	while(true)
	{
		int Value = Up.GetInt();
		// The end of the body shows as a read error, so the value of that last read is dropped:
		// three packed ints give three values and the fourth read stops the loop.
		if(Up.Error())
			break;
		vInts.push_back(Value);
	}
	return vInts;
}

std::string MessageText(const CTestClient::CMessage &Msg, int SkipInts)
{
	// read from a copy: unpacking cleans strings in place
	CTestClient::CMessage Copy = Msg;
	CUnpacker Up = Copy.Unpacker();
	// Skips the integers before the text: a chat message has the team and the client id in front,
	// so 2 reaches its text.
	for(int i = 0; i < SkipInts; i++)
		Up.GetInt();
	// The returned string is built from the pointer before Copy goes away.
	return Up.GetString();
}

bool DecodeChat(const CTestClient::CMessage &Msg, CChatLine *pLine)
{
	if(Msg.m_System || Msg.m_MsgID != NETMSGTYPE_SV_CHAT)
		return false;
	CUnpacker Up = Msg.Unpacker();
	pLine->m_Team = Up.GetInt();
	pLine->m_ClientID = Up.GetInt();
	pLine->m_Text = Up.GetString();
	// The fields are already written when this gives false, so pLine counts only after true.
	return !Up.Error();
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
	// All fifteen fields are copied whatever the count says: with m_NumOptions at 3 the list still
	// has fifteen entries, of which the first three are options.
	pOut->m_vDescriptions = {pMsg->m_pDescription0, pMsg->m_pDescription1, pMsg->m_pDescription2, pMsg->m_pDescription3,
		pMsg->m_pDescription4, pMsg->m_pDescription5, pMsg->m_pDescription6, pMsg->m_pDescription7, pMsg->m_pDescription8,
		pMsg->m_pDescription9, pMsg->m_pDescription10, pMsg->m_pDescription11, pMsg->m_pDescription12,
		pMsg->m_pDescription13, pMsg->m_pDescription14};
	return true;
}

bool DecodeVoteOptionText(const CTestClient::CMessage &Msg, std::string *pOut)
{
	// One handler serves both tries, as Unpack turns down a wrong id before using it. The caller
	// gets the text alone and has to look at the message id to tell an added option from a removed
	// one.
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
