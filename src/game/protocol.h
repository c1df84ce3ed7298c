#ifndef GAME_PROTOCOL_H
#define GAME_PROTOCOL_H

// The game protocol's network objects (snapshot items and events) and game messages, their ids
// and the handler that names, sizes, range-checks and unpacks them. The types themselves are
// generated from protocol_list.h, where each of them is written once.

#include <engine/shared/protocol.h>

class CPacker;
class CUnpacker;

// The version of this protocol that a client names in its info message; a client must name
// exactly this one to be let in, and the server logs it at start-up.
#define GAME_NETVERSION "0.6 626fce9a778df4d4"

// Limits that the range checks of the protocol tables use. They mirror the game's own numbers
// (the client slots, 6 weapons, 41 sounds, 16 emoticons) but keep a prefix of their own so that
// the game's headers may define the plain names.
enum
{
	NETPROTO_MAX_CLIENTS = NET_MAX_CLIENTS,
	NETPROTO_NUM_WEAPONS = 6,
	NETPROTO_NUM_SOUNDS = 41,
	NETPROTO_NUM_EMOTICONS = 16,
	NETPROTO_MAX_INT = 0x7fffffff,
};

// Values that travel in network object fields.
enum
{
	// CNetObj_Character::m_Emote
	EMOTE_NORMAL = 0,
	EMOTE_PAIN = 1,
	EMOTE_HAPPY = 2,
	EMOTE_SURPRISE = 3,
	EMOTE_ANGRY = 4,
	EMOTE_BLINK = 5,

	// CNetObj_PlayerInput::m_PlayerFlags: the scoreboard is open
	PLAYERFLAG_SCOREBOARD = 8,

	// CNetObj_GameInfo::m_GameStateFlags
	GAMESTATEFLAG_GAMEOVER = 1,
	GAMESTATEFLAG_SUDDENDEATH = 2,
	GAMESTATEFLAG_PAUSED = 4,
};

// Object type ids, 1..20; 0 is the invalid type.
enum
{
	NETOBJTYPE_INVALID = 0,
#define NETOBJ(Id, Class, TypeId, Name) TypeId = Id,
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) TypeId = Id,
#define NETOBJ_INT(Member)
#define NETOBJ_INT_RANGE(Member, Min, Max)
#define NETOBJ_ARRAY(Member, Count)
#define NETOBJ_END()
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"
	NUM_NETOBJTYPES
};

// Game message ids, 1..30; 0 is the invalid message. Every id stays below 32 because the
// message header shifts it left by one to make room for the system flag.
enum
{
	NETMSGTYPE_INVALID = 0,
#define NETMSG(Id, Class, TypeId, Name) TypeId = Id,
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
	NUM_NETMSGTYPES
};

static_assert(NUM_NETMSGTYPES <= 32, "a game message id must pack into one byte after the shift");

// Network objects: records of signed 32-bit ints, copied into snapshots as they are.
#define NETOBJ(Id, Class, TypeId, Name) \
	struct Class \
	{
#define NETOBJ_DERIVED(Id, Class, TypeId, Name, Base) \
	struct Class : public Base \
	{
#define NETOBJ_INT(Member) int Member;
#define NETOBJ_INT_RANGE(Member, Min, Max) int Member;
#define NETOBJ_ARRAY(Member, Count) int Member[Count];
#define NETOBJ_END() \
	} \
	;
#define NETOBJ_LIST_ONLY_OBJS
#include "protocol_list.h"

// Game messages: the unpacked form of a message body. String members point into the received
// message and live as long as it. Pack appends the fields in wire order after the id that the
// message packer already holds and returns true when the packer overflowed.
#define NETMSG(Id, Class, TypeId, Name) \
	struct Class \
	{ \
		int MsgID() const { return TypeId; } \
		bool Pack(CPacker *pPacker) const;
#define NETMSG_INT(Member) int Member;
#define NETMSG_INT_RANGE(Member, Min, Max) int Member;
#define NETMSG_INT_ARRAY(Member, Count) int Member[Count];
#define NETMSG_STRING(Member, Mode) const char *Member;
#define NETMSG_END() \
	} \
	;
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"

// Packs a text into Num ints the way network objects carry strings: four characters per int,
// the first one in the most significant byte, every character (as a signed byte) plus 128.
// Bytes past the end of the text hold a zero character (0x80); the least significant byte of
// the last int is always 0, so at most 4 * Num - 1 characters fit and the rest is dropped.
void StrToInts(int *pInts, int Num, const char *pStr);

class CNetObjHandler
{
	// Room for the largest unpacked message record.
	union CMsgStorage
	{
#define NETMSG(Id, Class, TypeId, Name) Class m_##TypeId;
#define NETMSG_INT(Member)
#define NETMSG_INT_RANGE(Member, Min, Max)
#define NETMSG_INT_ARRAY(Member, Count)
#define NETMSG_STRING(Member, Mode)
#define NETMSG_END()
#define NETOBJ_LIST_ONLY_MSGS
#include "protocol_list.h"
	};

	CMsgStorage m_MsgData;
	// Empty after a successful unpacking, null while one runs, else the failing member's name.
	const char *m_pMsgFailedOn;
	const char *m_pObjCorrectedOn;
	int m_NumObjCorrections;

	static const char *ms_apObjNames[NUM_NETOBJTYPES];
	static const int ms_aObjSizes[NUM_NETOBJTYPES];
	static const char *ms_apMsgNames[NUM_NETMSGTYPES];

public:
	CNetObjHandler();

	// Clamps Value into [Min, Max]; a value that had to move counts as a correction.
	int ClampInt(const char *pErrorMsg, int Value, int Min, int Max);

	const char *GetObjName(int Type) const;
	int GetObjSize(int Type) const;
	const char *GetMsgName(int Type) const;

	// -1 for a type outside 1..20 or a size that is not the type's size; otherwise 0, after
	// counting every field outside its range. The data are never changed.
	int ValidateObj(int Type, const void *pData, int Size);
	int NumObjCorrections() const { return m_NumObjCorrections; }
	const char *CorrectedObjOn() const { return m_pObjCorrectedOn; }

	// Reads and range-checks one game message body; the result points into the handler and is
	// valid until the next call, its strings into the unpacker's data. Null on failure, with
	// the reason in FailedMsgOn.
	void *SecureUnpackMsg(int Type, CUnpacker *pUnpacker);
	const char *FailedMsgOn() const { return m_pMsgFailedOn; }
};

#endif
