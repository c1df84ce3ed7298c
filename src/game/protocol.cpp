#include "protocol.h"

#include <base/system.h>
#include <engine/shared/packer.h>

// The name and size tables are indexed by id and filled in list order, so the list must run
// 1, 2, 3, ... without gaps.
// String modes of the message fields: chat texts keep tabs and line breaks; names, clans,
// skins and vote texts lose every control character and their leading white space.
enum
{
	NETSTR_SANITIZE = CUnpacker::SANITIZE,
	NETSTR_CC_SKIP = CUnpacker::SANITIZE_CC | CUnpacker::SKIP_START_WHITESPACES,
};

namespace
{
constexpr int gs_aObjIds[] = {
	0,
#define NETOBJ(Id, Class, TypeId, Name) Id,
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) Id,
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max)
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END()
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"
};

constexpr int gs_aMsgIds[] = {
	0,
#define NETMSG(Id, Class, TypeId, Name) Id,
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
};

template<int N>
constexpr bool IdsInOrder(const int (&aIds)[N])
{
	for(int i = 0; i < N; i++)
		if(aIds[i] != i)
			return false;
	return true;
}

static_assert(IdsInOrder(gs_aObjIds), "object ids must run from 1 upwards in list order");
static_assert(IdsInOrder(gs_aMsgIds), "message ids must run from 1 upwards in list order");
static_assert(sizeof(gs_aObjIds) / sizeof(gs_aObjIds[0]) == NUM_NETOBJTYPES, "object table size");
static_assert(sizeof(gs_aMsgIds) / sizeof(gs_aMsgIds[0]) == NUM_NETMSGTYPES, "message table size");

// Every object is a plain run of ints on the wire.
#define NETOBJ(Id, Class, TypeId, Name) static_assert(sizeof(Class) % sizeof(int) == 0, #Class " is not a run of ints");
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) NETOBJ(Id, Class, TypeId, Name)
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max)
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END()
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"

// A range test kept out of line so that open-ended ranges (up to the largest int) do not turn
// into comparisons the compiler calls always false.
bool OutOfRange(int Value, int Min, int Max)
{
	return Value < Min || Value > Max;
}
} // namespace

void StrToInts(int *pInts, int Num, const char *pStr)
{
	const int MaxChars = Num * 4 - 1;
	int Index = 0;
	for(int i = 0; i < Num; i++)
	{
		unsigned Packed = 0;
		for(int b = 0; b < 4; b++)
		{
			int Char = 0;
			if(Index < MaxChars && pStr[Index])
				Char = (signed char)pStr[Index++];
			Packed = (Packed << 8) | (unsigned)((Char + 128) & 0xff);
		}
		pInts[i] = (int)Packed;
	}
	if(Num > 0)
		pInts[Num - 1] = (int)((unsigned)pInts[Num - 1] & 0xffffff00u);
}

const char *CNetObjHandler::ms_apObjNames[NUM_NETOBJTYPES] = {
	"invalid",
#define NETOBJ(Id, Class, TypeId, Name) Name,
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) Name,
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max)
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END()
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"
};

const int CNetObjHandler::ms_aObjSizes[NUM_NETOBJTYPES] = {
	0,
#define NETOBJ(Id, Class, TypeId, Name) (int)sizeof(Class),
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) (int)sizeof(Class),
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max)
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END()
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"
};

const char *CNetObjHandler::ms_apMsgNames[NUM_NETMSGTYPES] = {
	"invalid",
#define NETMSG(Id, Class, TypeId, Name) Name,
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
};

// Message body: the fields in list order, ints as variable-length integers, strings whole with
// their terminator. The id is not part of this; the message packer starts with it.
#define NETMSG(Id, Class, TypeId, Name) \
	bool Class::Pack(CPacker *pPacker) const \
	{
#define NETMSG_INT(Member) pPacker->AddInt(Member);
#define NETMSG_INT_RANGE(Member, Min, Max) pPacker->AddInt(Member);
#define NETMSG_INT_ARRAY(Member, Count) \
	for(int i = 0; i < (Count); i++) \
		pPacker->AddInt(Member[i]);
#define NETMSG_STRING(Member, Mode) pPacker->AddString(Member, -1);
#define NETMSG_END() \
	return pPacker->Error() != 0; \
	}
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"

namespace
{
// Reading a body never stops early: a short body leaves the unpacker's sticky error set and
// the remaining fields at 0 or "", which the caller then rejects as a whole.
#define NETMSG(Id, Class, TypeId, Name) \
	void UnpackFields(Class *pMsg, CUnpacker *pUnpacker) \
	{ \
		(void)pMsg; \
		(void)pUnpacker;
#define NETMSG_INT(Member) pMsg->Member = pUnpacker->GetInt();
#define NETMSG_INT_RANGE(Member, Min, Max) pMsg->Member = pUnpacker->GetInt();
#define NETMSG_INT_ARRAY(Member, Count) \
	for(int i = 0; i < (Count); i++) \
		pMsg->Member[i] = pUnpacker->GetInt();
#define NETMSG_STRING(Member, Mode) pMsg->Member = pUnpacker->GetString(Mode);
#define NETMSG_END() }
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"

// The name of the first member outside its range, in list order, or null.
#define NETMSG(Id, Class, TypeId, Name) \
	const char *CheckFields(const Class *pMsg) \
	{ \
		(void)pMsg;
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max) \
	if(OutOfRange(pMsg->Member, Min, Max)) \
		return #Member;
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END() \
	return 0; \
	}
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
} // namespace

CNetObjHandler::CNetObjHandler()
{
	mem_zero(&m_MsgData, sizeof(m_MsgData));
	m_pMsgFailedOn = "";
	m_pObjCorrectedOn = "";
	m_NumObjCorrections = 0;
}

int CNetObjHandler::ClampInt(const char *pErrorMsg, int Value, int Min, int Max)
{
	if(Value < Min)
	{
		m_pObjCorrectedOn = pErrorMsg;
		m_NumObjCorrections++;
		return Min;
	}
	if(Value > Max)
	{
		m_pObjCorrectedOn = pErrorMsg;
		m_NumObjCorrections++;
		return Max;
	}
	return Value;
}

const char *CNetObjHandler::GetObjName(int Type) const
{
	if(Type < 0 || Type >= NUM_NETOBJTYPES)
		return "(out of range)";
	return ms_apObjNames[Type];
}

int CNetObjHandler::GetObjSize(int Type) const
{
	if(Type < 0 || Type >= NUM_NETOBJTYPES)
		return 0;
	return ms_aObjSizes[Type];
}

const char *CNetObjHandler::GetMsgName(int Type) const
{
	if(Type < 0 || Type >= NUM_NETMSGTYPES)
		return "(out of range)";
	return ms_apMsgNames[Type];
}

int CNetObjHandler::ValidateObj(int Type, const void *pData, int Size)
{
	if(Type <= NETOBJTYPE_INVALID || Type >= NUM_NETOBJTYPES || Size != ms_aObjSizes[Type])
		return -1;

	// Work on a copy: the data come from the wire and need not be aligned for the record type.
	switch(Type)
	{
#define NETOBJ(Id, Class, TypeId, Name) \
	case TypeId: \
	{ \
		Class Obj; \
		mem_copy(&Obj, pData, sizeof(Obj));
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) NETOBJ(Id, Class, TypeId, Name)
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max) ClampInt(#Member, Obj.Member, Min, Max);
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END() \
	break; \
	}
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"
	}
	return 0;
}

void *CNetObjHandler::SecureUnpackMsg(int Type, CUnpacker *pUnpacker)
{
	m_pMsgFailedOn = 0;
	void *pResult = 0;
	switch(Type)
	{
#define NETMSG(Id, Class, TypeId, Name) \
	case TypeId: \
	{ \
		Class *pMsg = &m_MsgData.m_##TypeId; \
		UnpackFields(pMsg, pUnpacker); \
		m_pMsgFailedOn = CheckFields(pMsg); \
		pResult = pMsg; \
		break; \
	}
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
	default:
		m_pMsgFailedOn = "(type out of range)";
		return 0;
	}

	// A body that ran out is rejected whatever its fields looked like.
	if(pUnpacker->Error())
		m_pMsgFailedOn = "(unpack error)";

	if(m_pMsgFailedOn)
		return 0;
	m_pMsgFailedOn = "";
	return pResult;
}
