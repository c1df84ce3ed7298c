/* Client game messages, unpacked and validated with the protocol tables as the game receives
 * them: the input is one message chunk (at most 1023 bytes), the id with the system flag in bit
 * 0, then the body (CNetObjHandler::SecureUnpackMsg). System messages are the server's own and
 * end the input.
 *
 * Checks: a refused message names why; an accepted one has every string terminated inside the
 * chunk and cleaned the way its field asks, every checked int in its range, and packs back into
 * a body that unpacks to the same record.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_packets.h"

#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <game/protocol.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The string modes the list names (as the protocol tables define them).
enum
{
	NETSTR_SANITIZE = CUnpacker::SANITIZE,
	NETSTR_CC_SKIP = CUnpacker::SANITIZE_CC | CUnpacker::SKIP_START_WHITESPACES,
};

CNetObjHandler *gs_pHandler = nullptr;
CNetObjHandler *gs_pHandlerAgain = nullptr;

bool InRange(int Value, int Min, int Max) { return Value >= Min && Value <= Max; }

void CheckString(const char *pText, int Mode, const unsigned char *pStart, const unsigned char *pEnd, const char *pMember)
{
	FUZZ_CHECK(pText != nullptr, "%s is null", pMember);
	// An empty text at the end of the data may be a literal of the unpacker.
	if(pText[0] == 0)
		return;
	const unsigned char *p = (const unsigned char *)pText;
	FUZZ_CHECK(p >= pStart && p < pEnd, "%s points outside the chunk", pMember);
	const void *pNul = memchr(p, 0, pEnd - p);
	FUZZ_CHECK(pNul != nullptr, "%s is not terminated inside the chunk", pMember);
	for(; *p; p++)
	{
		if(Mode & CUnpacker::SANITIZE)
			FUZZ_CHECK(*p >= 32 || *p == '\t' || *p == '\n' || *p == '\r', "%s keeps the byte %d", pMember, *p);
		else if(Mode & CUnpacker::SANITIZE_CC)
			FUZZ_CHECK(*p >= 32, "%s keeps the byte %d", pMember, *p);
	}
	if(Mode & CUnpacker::SKIP_START_WHITESPACES)
		FUZZ_CHECK(pText[0] != ' ' && pText[0] != '\t' && pText[0] != '\n' && pText[0] != '\r', "%s starts with a blank", pMember);
}

// Per message: the checks of one accepted record, its packing, and the comparison of two
// records; all generated from the protocol list.
#define NETMSG(Id, Class, TypeId, Name) \
	void CheckRecord(const Class *pMsg, const unsigned char *pStart, const unsigned char *pEnd) \
	{ \
		(void)pMsg; \
		(void)pStart; \
		(void)pEnd;
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max) FUZZ_CHECK(InRange(pMsg->Member, Min, Max), #Member " is %d", pMsg->Member);
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode) CheckString(pMsg->Member, Mode, pStart, pEnd, #Member);
#define NETMSG_END() }
#define NETOBJ_LIST_ONLY_MSGS
#include <game/protocol_list.h>

#define NETMSG(Id, Class, TypeId, Name) \
	bool SameRecord(const Class *pA, const Class *pB) \
	{ \
		(void)pA; \
		(void)pB;
#define NETMSG_INT(Member) \
	if(pA->Member != pB->Member) \
		return false;
#define NETMSG_INT_RANGE(Member, Min, Max) NETMSG_INT(Member)
#define NETMSG_INT_ARRAY(Member, Count) \
	for(int i = 0; i < (Count); i++) \
		if(pA->Member[i] != pB->Member[i]) \
			return false;
#define NETMSG_STRING(Member, Mode) \
	if(strcmp(pA->Member, pB->Member) != 0) \
		return false;
#define NETMSG_END() \
	return true; \
	}
#define NETOBJ_LIST_ONLY_MSGS
#include <game/protocol_list.h>

// Packed back and unpacked again by a second handler (the first keeps the record), a message
// must give the same record.
template<class T>
void CheckAccepted(int Type, const T *pMsg, const unsigned char *pStart, const unsigned char *pEnd)
{
	CheckRecord(pMsg, pStart, pEnd);
	CPacker Packer;
	Packer.Reset();
	// A body of at most one chunk holds its fields again, with terminators that were there.
	FUZZ_CHECK(!pMsg->Pack(&Packer), "a message of %d bytes does not pack back", (int)(pEnd - pStart));

	std::vector<unsigned char> vPacked(Packer.Data(), Packer.Data() + Packer.Size());
	CUnpacker Unpacker;
	Unpacker.Reset(vPacked.data(), (int)vPacked.size());
	const T *pAgain = (const T *)gs_pHandlerAgain->SecureUnpackMsg(Type, &Unpacker);
	FUZZ_CHECK(pAgain != nullptr, "the packed message does not unpack again: %s", gs_pHandlerAgain->FailedMsgOn());
	FUZZ_CHECK(SameRecord(pMsg, pAgain), "message type %d changed on its way through packing", Type);
}

void CheckAccepted(int Type, const void *pMsg, const unsigned char *pStart, const unsigned char *pEnd)
{
	switch(Type)
	{
#define NETMSG(Id, Class, TypeId, Name) \
	case TypeId: \
		CheckAccepted(Type, (const Class *)pMsg, pStart, pEnd); \
		break;
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include <game/protocol_list.h>
	default:
		FuzzFail("message type %d was accepted", Type);
	}
}

} // namespace

void FuzzSetup()
{
	gs_pHandler = new CNetObjHandler();
	gs_pHandlerAgain = new CNetObjHandler();
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_SAY, false).Int(0).Str("hello\tworld\x01").Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_SAY, false).Int(2).Str("team 2").Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_SETTEAM, false).Int(-1).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_SETSPECTATORMODE, false).Int(16).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_STARTINFO, false).Str("  nameless tee").Str("clan").Int(276).Str("default").Int(1).Int(65408).Int(10346496).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_CHANGEINFO, false).Str("name").Str("clan").Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_KILL, false).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_EMOTICON, false).Int(15).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_VOTE, false).Int(1).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_CALLVOTE, false).Str("option").Str("\x02map change").Str("reason").Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_CL_ISVORTRUN, false).Data());
	CFuzzMsg Teams(NETMSGTYPE_CL_TEAMSSTATE, false);
	for(int i = 0; i < 16; i++)
		Teams.Int(i % 3 ? i : 0);
	pSeeds->Add(Teams.Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_SV_KILLMSG, false).Int(3).Int(16).Int(-4).Int(0).Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_SV_VOTEOPTIONLISTADD, false).Int(2).Str("a").Str("b").Data());
	pSeeds->Add(CFuzzMsg(NETMSGTYPE_SV_VORTRUNTIME, false).Int(12345).Int(-50).Int(1).Data());
	pSeeds->Add(CFuzzMsg(31, false).Int(1).Data());
	pSeeds->Add(CFuzzMsg(NETMSG_INFO, true).Str(GAME_NETVERSION).Data());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	if(Size > NET_MAX_CHUNKSIZE)
		return 0;
	// The chunk as the server holds it: the unpacker cleans strings in place.
	std::unique_ptr<unsigned char[]> pChunk(new unsigned char[Size ? Size : 1]);
	if(Size)
		memcpy(pChunk.get(), pData, Size);
	CUnpacker Unpacker;
	Unpacker.Reset(pChunk.get(), (int)Size);
	int MsgID = Unpacker.GetInt();
	const bool System = (MsgID & 1) != 0;
	MsgID >>= 1;
	if(Unpacker.Error() || System)
		return 0;

	const void *pMsg = gs_pHandler->SecureUnpackMsg(MsgID, &Unpacker);
	const char *pFailed = gs_pHandler->FailedMsgOn();
	FUZZ_CHECK(pFailed != nullptr, "no failure name after unpacking");
	if(!pMsg)
	{
		FUZZ_CHECK(pFailed[0] != 0, "message %d refused without a reason", MsgID);
		return 0;
	}
	FUZZ_CHECK(pFailed[0] == 0, "message %d accepted with the failure name '%s'", MsgID, pFailed);
	CheckAccepted(MsgID, pMsg, pChunk.get(), pChunk.get() + Size);
	return 0;
}
