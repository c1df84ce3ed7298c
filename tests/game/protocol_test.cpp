/*
 * Checks the network protocol: packing and unpacking of messages, validation of snapshot objects,
 * and the coding of short strings into ints. Message bodies are written as lists of CWireField,
 * turned into bytes by CReceived and passed to CNetObjHandler, which returns a typed message or
 * null together with the name of the field that failed. AllMessages feeds a round trip in which
 * unpacking and packing again must give the same bytes. Object tests work on plain int arrays
 * indexed by field. The handler keeps its failure name and correction count between calls, so
 * tests that need a fresh count create a new one.
 */
#include <game/protocol.h>

#include <engine/message.h>
#include <engine/shared/packer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One field of a message body as it travels: a variable-length integer or a terminated string.
struct CWireField
{
	// Selects which of the two values below is packed; the other is ignored.
	bool m_IsString;
	int m_Int;
	std::string m_Str;
};

CWireField I(int Value) { return CWireField{false, Value, ""}; }
CWireField S(const std::string &Str) { return CWireField{true, 0, Str}; }

typedef std::vector<CWireField> CBody;

// The parentheses pick the vector constructor that makes Count copies of Field.
CBody Repeat(const CWireField &Field, int Count) { return CBody(Count, Field); }
// A is a copy, so it can be extended without changing the caller's list.
CBody Join(CBody A, const CBody &B)
{
	A.insert(A.end(), B.begin(), B.end());
	return A;
}

// Copies the packed bytes out, so the result does not depend on the packer staying alive.
std::vector<unsigned char> Bytes(CPacker &Packer)
{
	return std::vector<unsigned char>(Packer.Data(), Packer.Data() + Packer.Size());
}

// A received message body: the bytes stay alive as long as the unpacked strings point into them.
class CReceived
{
public:
	std::vector<unsigned char> m_Data;
	CUnpacker m_Unpacker;

	// Packs the fields in order with no message id in front, since SecureUnpackMsg gets the type
	// separately.
	explicit CReceived(const CBody &Body)
	{
		CPacker Packer;
		Packer.Reset();
		for(const CWireField &Field : Body)
		{
			if(Field.m_IsString)
				Packer.AddString(Field.m_Str.c_str(), -1);
			else
				Packer.AddInt(Field.m_Int);
		}
		// A body too large for the packer would make the test meaningless, so that is reported
		// here.
		EXPECT_FALSE(Packer.Error());
		m_Data = Bytes(Packer);
		m_Data.push_back(0xee); // a guard byte that the unpacker must not see
		// Reset comes after the guard byte is appended, because growing the vector may move the
		// bytes. The size passed is one less than the vector's, which keeps the guard outside the
		// readable range.
		m_Unpacker.Reset(m_Data.data(), (int)m_Data.size() - 1);
	}
};

// One message type in a form that hides its C++ type. The three functions take a const void * and
// cast it back, so a single loop can handle messages of unrelated structs.
struct CMsgCase
{
	int m_Type;
	const char *m_pName;
	CBody m_Body;
	// The handler reads nothing of these bodies, so the record packs to nothing.
	bool m_ReadsNothing;
	std::function<int(const void *)> m_MsgID;
	std::function<bool(const void *, CPacker *)> m_Pack;
	std::function<void(const void *)> m_Check;
};

// T must be the struct that the handler returns for Type, since the stored functions cast to it
// unchecked. The caller names T explicitly, which also lets a lambda convert to the std::function
// parameter.
template<class T>
CMsgCase Case(int Type, const char *pName, CBody Body, std::function<void(const T &)> Check, bool ReadsNothing = false)
{
	CMsgCase Result;
	Result.m_Type = Type;
	Result.m_pName = pName;
	Result.m_Body = Body;
	Result.m_ReadsNothing = ReadsNothing;
	Result.m_MsgID = [](const void *pMsg) { return ((const T *)pMsg)->MsgID(); };
	Result.m_Pack = [](const void *pMsg, CPacker *pPacker) { return ((const T *)pMsg)->Pack(pPacker); };
	// Check is captured by value because it is a parameter and the case outlives this call.
	Result.m_Check = [Check](const void *pMsg) { Check(*(const T *)pMsg); };
	return Result;
}

// Gives one case for each type from 1 to 30, in order. The values are chosen to be valid, several
// of them at a limit, such as client 15 or weapon -3.
std::vector<CMsgCase> AllMessages()
{
	// The count says 3, yet all 15 descriptions travel, because the message has a fixed number of
	// string fields. The check below therefore expects "option 7" and "option 14" to be filled as
	// well.
	CBody VoteOptions = {I(3)};
	for(int i = 0; i < 15; i++)
		VoteOptions.push_back(S("option " + std::to_string(i)));
	// Shared by Cl_StartInfo and Cl_ChangeInfo, which have the same fields in the same order. The
	// large and the negative colour show that these two values are not limited to a small range.
	CBody Info = {S("nameless tee"), S("clan"), I(276), S("pinky"), I(1), I(0x1234567), I(-65)};
	CBody Teams;
	// Client 5 gets team 16 and the others their number modulo 4, so client 6 gets 2. An array
	// read with a shifted index would not match this pattern.
	for(int i = 0; i < 16; i++)
		Teams.push_back(I(i == 5 ? 16 : i % 4));

	return {
		Case<CNetMsg_Sv_Motd>(1, "Sv_Motd", {S("welcome\nline two")}, [](const CNetMsg_Sv_Motd &M) { EXPECT_STREQ(M.m_pMessage, "welcome\nline two"); }),
		Case<CNetMsg_Sv_Broadcast>(2, "Sv_Broadcast", {S("hello all")}, [](const CNetMsg_Sv_Broadcast &M) { EXPECT_STREQ(M.m_pMessage, "hello all"); }),
		Case<CNetMsg_Sv_Chat>(3, "Sv_Chat", {I(-1), I(15), S("hi")}, [](const CNetMsg_Sv_Chat &M) {
			EXPECT_EQ(M.m_Team, -1);
			EXPECT_EQ(M.m_ClientID, 15);
			EXPECT_STREQ(M.m_pMessage, "hi");
		}),
		Case<CNetMsg_Sv_KillMsg>(4, "Sv_KillMsg", {I(3), I(7), I(-3), I(99)}, [](const CNetMsg_Sv_KillMsg &M) {
			EXPECT_EQ(M.m_Killer, 3);
			EXPECT_EQ(M.m_Victim, 7);
			EXPECT_EQ(M.m_Weapon, -3);
			EXPECT_EQ(M.m_ModeSpecial, 99);
		}),
		Case<CNetMsg_Sv_SoundGlobal>(5, "Sv_SoundGlobal", {I(40)}, [](const CNetMsg_Sv_SoundGlobal &M) { EXPECT_EQ(M.m_SoundID, 40); }),
		Case<CNetMsg_Sv_TuneParams>(
			6, "Sv_TuneParams", Repeat(I(1000), 33), [](const CNetMsg_Sv_TuneParams &) {}, true),
		Case<CNetMsg_Sv_ExtraProjectile>(
			7, "Sv_ExtraProjectile", {I(1), I(10), I(20), I(100), I(0), I(1), I(500)}, [](const CNetMsg_Sv_ExtraProjectile &) {}, true),
		Case<CNetMsg_Sv_ReadyToEnter>(8, "Sv_ReadyToEnter", {}, [](const CNetMsg_Sv_ReadyToEnter &) {}),
		Case<CNetMsg_Sv_WeaponPickup>(9, "Sv_WeaponPickup", {I(5)}, [](const CNetMsg_Sv_WeaponPickup &M) { EXPECT_EQ(M.m_Weapon, 5); }),
		Case<CNetMsg_Sv_Emoticon>(10, "Sv_Emoticon", {I(12), I(15)}, [](const CNetMsg_Sv_Emoticon &M) {
			EXPECT_EQ(M.m_ClientID, 12);
			EXPECT_EQ(M.m_Emoticon, 15);
		}),
		Case<CNetMsg_Sv_VoteClearOptions>(11, "Sv_VoteClearOptions", {}, [](const CNetMsg_Sv_VoteClearOptions &) {}),
		Case<CNetMsg_Sv_VoteOptionListAdd>(12, "Sv_VoteOptionListAdd", VoteOptions, [](const CNetMsg_Sv_VoteOptionListAdd &M) {
			EXPECT_EQ(M.m_NumOptions, 3);
			EXPECT_STREQ(M.m_pDescription0, "option 0");
			EXPECT_STREQ(M.m_pDescription7, "option 7");
			EXPECT_STREQ(M.m_pDescription14, "option 14");
		}),
		Case<CNetMsg_Sv_VoteOptionAdd>(13, "Sv_VoteOptionAdd", {S("map Sunny")}, [](const CNetMsg_Sv_VoteOptionAdd &M) { EXPECT_STREQ(M.m_pDescription, "map Sunny"); }),
		Case<CNetMsg_Sv_VoteOptionRemove>(14, "Sv_VoteOptionRemove", {S("map Rainy")}, [](const CNetMsg_Sv_VoteOptionRemove &M) { EXPECT_STREQ(M.m_pDescription, "map Rainy"); }),
		Case<CNetMsg_Sv_VoteSet>(15, "Sv_VoteSet", {I(60), S("kick bob"), S("afk")}, [](const CNetMsg_Sv_VoteSet &M) {
			EXPECT_EQ(M.m_Timeout, 60);
			EXPECT_STREQ(M.m_pDescription, "kick bob");
			EXPECT_STREQ(M.m_pReason, "afk");
		}),
		Case<CNetMsg_Sv_VoteStatus>(16, "Sv_VoteStatus", {I(1), I(2), I(0), I(16)}, [](const CNetMsg_Sv_VoteStatus &M) {
			EXPECT_EQ(M.m_Yes, 1);
			EXPECT_EQ(M.m_No, 2);
			EXPECT_EQ(M.m_Pass, 0);
			EXPECT_EQ(M.m_Total, 16);
		}),
		Case<CNetMsg_Cl_Say>(17, "Cl_Say", {I(1), S("gg")}, [](const CNetMsg_Cl_Say &M) {
			EXPECT_EQ(M.m_Team, 1);
			EXPECT_STREQ(M.m_pMessage, "gg");
		}),
		Case<CNetMsg_Cl_SetTeam>(18, "Cl_SetTeam", {I(-1)}, [](const CNetMsg_Cl_SetTeam &M) { EXPECT_EQ(M.m_Team, -1); }),
		Case<CNetMsg_Cl_SetSpectatorMode>(19, "Cl_SetSpectatorMode", {I(-1)}, [](const CNetMsg_Cl_SetSpectatorMode &M) { EXPECT_EQ(M.m_SpectatorID, -1); }),
		Case<CNetMsg_Cl_StartInfo>(20, "Cl_StartInfo", Info, [](const CNetMsg_Cl_StartInfo &M) {
			EXPECT_STREQ(M.m_pName, "nameless tee");
			EXPECT_STREQ(M.m_pClan, "clan");
			EXPECT_EQ(M.m_Country, 276);
			EXPECT_STREQ(M.m_pSkin, "pinky");
			EXPECT_EQ(M.m_UseCustomColor, 1);
			EXPECT_EQ(M.m_ColorBody, 0x1234567);
			EXPECT_EQ(M.m_ColorFeet, -65);
		}),
		Case<CNetMsg_Cl_ChangeInfo>(21, "Cl_ChangeInfo", Info, [](const CNetMsg_Cl_ChangeInfo &M) {
			EXPECT_STREQ(M.m_pName, "nameless tee");
			EXPECT_STREQ(M.m_pClan, "clan");
			EXPECT_EQ(M.m_Country, 276);
			EXPECT_STREQ(M.m_pSkin, "pinky");
			EXPECT_EQ(M.m_UseCustomColor, 1);
			EXPECT_EQ(M.m_ColorBody, 0x1234567);
			EXPECT_EQ(M.m_ColorFeet, -65);
		}),
		Case<CNetMsg_Cl_Kill>(22, "Cl_Kill", {}, [](const CNetMsg_Cl_Kill &) {}),
		Case<CNetMsg_Cl_Emoticon>(23, "Cl_Emoticon", {I(0)}, [](const CNetMsg_Cl_Emoticon &M) { EXPECT_EQ(M.m_Emoticon, 0); }),
		Case<CNetMsg_Cl_Vote>(24, "Cl_Vote", {I(1)}, [](const CNetMsg_Cl_Vote &M) { EXPECT_EQ(M.m_Vote, 1); }),
		Case<CNetMsg_Cl_CallVote>(25, "Cl_CallVote", {S("option"), S("map Sunny"), S("")}, [](const CNetMsg_Cl_CallVote &M) {
			EXPECT_STREQ(M.m_pType, "option");
			EXPECT_STREQ(M.m_pValue, "map Sunny");
			EXPECT_STREQ(M.m_pReason, "");
		}),
		Case<CNetMsg_Cl_IsVortrun>(26, "Cl_IsVortrun", {}, [](const CNetMsg_Cl_IsVortrun &) {}),
		Case<CNetMsg_Sv_VortrunTime>(27, "Sv_VortrunTime", {I(123456), I(-250), I(1)}, [](const CNetMsg_Sv_VortrunTime &M) {
			EXPECT_EQ(M.m_Time, 123456);
			EXPECT_EQ(M.m_Check, -250);
			EXPECT_EQ(M.m_Finish, 1);
		}),
		Case<CNetMsg_Sv_Record>(28, "Sv_Record", {I(4200), I(5100)}, [](const CNetMsg_Sv_Record &M) {
			EXPECT_EQ(M.m_ServerTimeBest, 4200);
			EXPECT_EQ(M.m_PlayerTimeBest, 5100);
		}),
		Case<CNetMsg_Sv_PlayerTime>(29, "Sv_PlayerTime", {I(2147483647), I(0)}, [](const CNetMsg_Sv_PlayerTime &M) {
			// The largest int has to survive the variable-length coding unchanged.
			EXPECT_EQ(M.m_Time, 2147483647);
			EXPECT_EQ(M.m_ClientID, 0);
		}),
		Case<CNetMsg_Cl_TeamsState>(30, "Cl_TeamsState", Teams, [](const CNetMsg_Cl_TeamsState &M) {
			for(int i = 0; i < 16; i++)
				EXPECT_EQ(M.m_aTeams[i], i == 5 ? 16 : i % 4) << "client " << i;
		}),
	};
}

TEST(Protocol, EveryMessageUnpacksAndPacksBackTheSameBody)
{
	std::vector<CMsgCase> Cases = AllMessages();
	// Type 0 is the invalid one and has no message, hence one case fewer than there are types.
	// Adding a message without a case makes this fail.
	ASSERT_EQ((int)Cases.size(), NUM_NETMSGTYPES - 1);

	CNetObjHandler Handler;
	for(const CMsgCase &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		EXPECT_STREQ(Handler.GetMsgName(Case.m_Type), Case.m_pName);

		// Received has to live until the checks and the packing are done, because the strings in
		// the message point into its bytes.
		CReceived Received(Case.m_Body);
		const void *pMsg = Handler.SecureUnpackMsg(Case.m_Type, &Received.m_Unpacker);
		// Ends the test here, since the functions below dereference pMsg.
		ASSERT_NE(pMsg, nullptr) << Handler.FailedMsgOn();
		EXPECT_STREQ(Handler.FailedMsgOn(), "");
		EXPECT_EQ(Case.m_MsgID(pMsg), Case.m_Type);
		Case.m_Check(pMsg);

		CPacker Packer;
		Packer.Reset();
		// Pack returns true on an error, so false means the whole message fitted.
		EXPECT_FALSE(Case.m_Pack(pMsg, &Packer));
		// Leaves out the guard byte, which was never part of the body.
		std::vector<unsigned char> Expected(Received.m_Data.begin(), Received.m_Data.end() - 1);
		if(Case.m_ReadsNothing)
			Expected.clear();
		EXPECT_EQ(Bytes(Packer), Expected);
	}
}

// Type 0 lies inside the table and has an entry named "invalid". The types -1 and 31 lie outside
// it and get a different text.
TEST(Protocol, MessageNamesOutsideTheTable)
{
	CNetObjHandler Handler;
	EXPECT_STREQ(Handler.GetMsgName(0), "invalid");
	EXPECT_STREQ(Handler.GetMsgName(27), "Sv_VortrunTime");
	EXPECT_STREQ(Handler.GetMsgName(31), "(out of range)");
	EXPECT_STREQ(Handler.GetMsgName(-1), "(out of range)");
}

TEST(Protocol, MessageWithIdKnownAnswer)
{
	// The id leads as an ordinary integer; the sender later turns it into id << 1 | system.
	CNetMsg_Sv_Chat Msg;
	Msg.m_Team = -1;
	Msg.m_ClientID = 3;
	Msg.m_pMessage = "hi";
	CMsgPacker Packer(Msg.MsgID());
	EXPECT_FALSE(Msg.Pack(&Packer));
	// The bytes are id 3, team -1 as 0x40, client 3, then the text with its terminator. In 0x40
	// the sign bit is set and the value bits are zero.
	EXPECT_EQ(Bytes(Packer), (std::vector<unsigned char>{0x03, 0x40, 0x03, 'h', 'i', 0x00}));

	CNetMsg_Cl_TeamsState Teams;
	// 64 is the smallest positive value that no longer fits the six value bits of a single byte.
	for(int i = 0; i < 16; i++)
		Teams.m_aTeams[i] = i == 0 ? 64 : 0;
	CMsgPacker TeamsPacker(Teams.MsgID());
	EXPECT_FALSE(Teams.Pack(&TeamsPacker));
	// 30 is the message id. For 64, the low six bits are 0, so the first byte is just the
	// continuation bit 0x80, and the second byte holds 64 >> 6 = 1. The 15 zeros after it take one
	// byte each.
	std::vector<unsigned char> Expected = {30, 0x80, 0x01};
	Expected.insert(Expected.end(), 15, 0x00);
	EXPECT_EQ(Bytes(TeamsPacker), Expected);
}

// The message stores only a pointer, so the strings have to stay alive until Pack has read them.
TEST(Protocol, PackReportsOverflow)
{
	std::string Long(3000, 'x');
	CNetMsg_Sv_Motd Msg;
	Msg.m_pMessage = Long.c_str();
	CMsgPacker Packer(Msg.MsgID());
	EXPECT_TRUE(Msg.Pack(&Packer));

	// Exactly filling the buffer still fits: the id byte, 2046 characters and the terminator.
	std::string Fits(2046, 'y');
	Msg.m_pMessage = Fits.c_str();
	// Uses a new packer, because the first one has already overflowed.
	CMsgPacker FullPacker(Msg.MsgID());
	EXPECT_FALSE(Msg.Pack(&FullPacker));
	EXPECT_EQ(FullPacker.Size(), 2048);
}

// A body that must be refused and the text that FailedMsgOn must then return: a field name, or a
// text in parentheses when no single field is to blame.
struct CFailCase
{
	const char *m_pWhat;
	int m_Type;
	CBody m_Body;
	const char *m_pFailedOn;
};

TEST(Protocol, UnpackRefusesBadMessages)
{
	// All 15 descriptions are present, so in the two option list cases only the count can be
	// wrong.
	CBody Options15 = Repeat(S("o"), 15);
	// Most rows break one range by a single step, such as client 16 where 15 is the highest.
	// "first failing check wins" has three bad fields and names the first. "cut body replaces a
	// range failure" has a bad victim too, but the body ends before the weapon, and running out of
	// bytes takes precedence over the field name.
	const CFailCase aCases[] = {
		{"say to team 2", NETMSGTYPE_CL_SAY, {I(2), S("hi")}, "m_Team"},
		{"say to team -1", NETMSGTYPE_CL_SAY, {I(-1), S("hi")}, "m_Team"},
		{"spectate 16", NETMSGTYPE_CL_SETSPECTATORMODE, {I(16)}, "m_SpectatorID"},
		{"spectate -2", NETMSGTYPE_CL_SETSPECTATORMODE, {I(-2)}, "m_SpectatorID"},
		{"kill of victim 16", NETMSGTYPE_SV_KILLMSG, {I(3), I(16), I(0), I(0)}, "m_Victim"},
		{"kill with weapon -4", NETMSGTYPE_SV_KILLMSG, {I(3), I(4), I(-4), I(0)}, "m_Weapon"},
		{"kill with weapon 6", NETMSGTYPE_SV_KILLMSG, {I(3), I(4), I(6), I(0)}, "m_Weapon"},
		{"first failing check wins", NETMSGTYPE_SV_KILLMSG, {I(16), I(16), I(-4), I(0)}, "m_Killer"},
		{"chat of team 2", NETMSGTYPE_SV_CHAT, {I(2), I(0), S("x")}, "m_Team"},
		{"chat of client 16", NETMSGTYPE_SV_CHAT, {I(0), I(16), S("x")}, "m_ClientID"},
		{"global sound 41", NETMSGTYPE_SV_SOUNDGLOBAL, {I(41)}, "m_SoundID"},
		{"pickup of weapon 6", NETMSGTYPE_SV_WEAPONPICKUP, {I(6)}, "m_Weapon"},
		{"emoticon of client 16", NETMSGTYPE_SV_EMOTICON, {I(16), I(0)}, "m_ClientID"},
		{"emoticon 16", NETMSGTYPE_SV_EMOTICON, {I(0), I(16)}, "m_Emoticon"},
		{"option list of 0", NETMSGTYPE_SV_VOTEOPTIONLISTADD, Join({I(0)}, Options15), "m_NumOptions"},
		{"option list of 16", NETMSGTYPE_SV_VOTEOPTIONLISTADD, Join({I(16)}, Options15), "m_NumOptions"},
		{"vote timeout 61", NETMSGTYPE_SV_VOTESET, {I(61), S("a"), S("b")}, "m_Timeout"},
		{"vote status yes 17", NETMSGTYPE_SV_VOTESTATUS, {I(17), I(0), I(0), I(0)}, "m_Yes"},
		{"vote status total -1", NETMSGTYPE_SV_VOTESTATUS, {I(0), I(0), I(0), I(-1)}, "m_Total"},
		{"team 2", NETMSGTYPE_CL_SETTEAM, {I(2)}, "m_Team"},
		{"start info colour flag 2", NETMSGTYPE_CL_STARTINFO, {S("n"), S("c"), I(0), S("s"), I(2), I(0), I(0)}, "m_UseCustomColor"},
		{"change info colour flag -1", NETMSGTYPE_CL_CHANGEINFO, {S("n"), S("c"), I(0), S("s"), I(-1), I(0), I(0)}, "m_UseCustomColor"},
		{"emoticon -1", NETMSGTYPE_CL_EMOTICON, {I(-1)}, "m_Emoticon"},
		{"vote 2", NETMSGTYPE_CL_VOTE, {I(2)}, "m_Vote"},
		{"race time finish 2", NETMSGTYPE_SV_VORTRUNTIME, {I(100), I(0), I(2)}, "m_Finish"},
		{"player time of client 16", NETMSGTYPE_SV_PLAYERTIME, {I(100), I(16)}, "m_ClientID"},

		{"start info that ends after the clan", NETMSGTYPE_CL_STARTINFO, {S("n"), S("c")}, "(unpack error)"},
		{"team without body", NETMSGTYPE_CL_SETTEAM, {}, "(unpack error)"},
		{"teams state of 15 clients", NETMSGTYPE_CL_TEAMSSTATE, Repeat(I(0), 15), "(unpack error)"},
		{"cut body replaces a range failure", NETMSGTYPE_SV_KILLMSG, {I(3), I(16)}, "(unpack error)"},

		{"type 31", 31, {I(0)}, "(type out of range)"},
		{"type -1", -1, {I(0)}, "(type out of range)"},
		{"type 0", 0, {I(0)}, "(type out of range)"},
	};

	CNetObjHandler Handler;
	for(const CFailCase &Case : aCases)
	{
		CReceived Received(Case.m_Body);
		// The unpacker is consumed by the call, so a new CReceived is built for each case.
		EXPECT_EQ(Handler.SecureUnpackMsg(Case.m_Type, &Received.m_Unpacker), nullptr) << Case.m_pWhat;
		ASSERT_NE(Handler.FailedMsgOn(), nullptr) << Case.m_pWhat;
		EXPECT_STREQ(Handler.FailedMsgOn(), Case.m_pFailedOn) << Case.m_pWhat;
	}
}

TEST(Protocol, UnpackAcceptsRangeLimitsAndShortForms)
{
	// The counterpart of the refusal table: values exactly on a limit, bodies longer than the
	// message, and one that ends early yet is accepted. In "extra bytes after the last field" only
	// the vote of -1 is read and the rest is ignored.
	struct
	{
		const char *m_pWhat;
		int m_Type;
		CBody m_Body;
	} aCases[] = {
		{"kill of victim 15 with weapon 5", NETMSGTYPE_SV_KILLMSG, {I(0), I(15), I(5), I(0)}},
		{"option list of 15", NETMSGTYPE_SV_VOTEOPTIONLISTADD, Join({I(15)}, Repeat(S("o"), 15))},
		{"option list of 1", NETMSGTYPE_SV_VOTEOPTIONLISTADD, Join({I(1)}, Repeat(S("o"), 15))},
		{"spectate free view", NETMSGTYPE_CL_SETSPECTATORMODE, {I(-1)}},
		{"kill without payload", NETMSGTYPE_CL_KILL, {}},
		// A string at the very end of the body reads as empty without an error.
		{"say without text", NETMSGTYPE_CL_SAY, {I(0)}},
		{"extra bytes after the last field", NETMSGTYPE_CL_VOTE, {I(-1), I(5), S("junk")}},
		{"tuning body is not read", NETMSGTYPE_SV_TUNEPARAMS, {S("anything")}},
	};

	CNetObjHandler Handler;
	for(const auto &Case : aCases)
	{
		CReceived Received(Case.m_Body);
		EXPECT_NE(Handler.SecureUnpackMsg(Case.m_Type, &Received.m_Unpacker), nullptr) << Case.m_pWhat << ": " << Handler.FailedMsgOn();
		// Since the handler is shared by the cases, this also shows that an accepted message
		// leaves no failure name.
		EXPECT_STREQ(Handler.FailedMsgOn(), "") << Case.m_pWhat;
	}
}

TEST(Protocol, UnpackSanitisesStringsByMode)
{
	CNetObjHandler Handler;

	// Mode 1 (chat): control characters become blanks, tab and line breaks survive, leading
	// blanks stay.
	{
		// The literal is split after \x01 because a hex escape takes as many hex digits as follow.
		// Written together, \x01b would be the single character 0x1b.
		CReceived Received({I(1), S("  a\x01"
									"b\tc\nd\re\x1f")});
		const CNetMsg_Cl_Say *pMsg = (const CNetMsg_Cl_Say *)Handler.SecureUnpackMsg(NETMSGTYPE_CL_SAY, &Received.m_Unpacker);
		ASSERT_NE(pMsg, nullptr);
		EXPECT_EQ(pMsg->m_Team, 1);
		// The 0x01 and 0x1f have become blanks, the two leading blanks are kept, and tab, line
		// feed and carriage return are unchanged.
		EXPECT_STREQ(pMsg->m_pMessage, "  a b\tc\nd\re ");
	}

	// Mode 6 (names, votes): every control character becomes a blank, then leading white space
	// is skipped.
	{
		// In the first field the blank, tab and line feed in front disappear, while the 0x01
		// inside becomes a blank. In the second, both control characters turn into blanks and are
		// then skipped as leading ones. Trailing blanks stay, as the third field shows.
		CReceived Received({S(" \t\nkick\x01me"), S("\x02\x03value"), S("reason  ")});
		const CNetMsg_Cl_CallVote *pMsg = (const CNetMsg_Cl_CallVote *)Handler.SecureUnpackMsg(NETMSGTYPE_CL_CALLVOTE, &Received.m_Unpacker);
		ASSERT_NE(pMsg, nullptr);
		EXPECT_STREQ(pMsg->m_pType, "kick me");
		EXPECT_STREQ(pMsg->m_pValue, "value");
		EXPECT_STREQ(pMsg->m_pReason, "reason  ");
	}
	{
		// The tab inside the name becomes a blank, which the chat mode above would have kept as a
		// tab.
		CReceived Received({S("  na\tme"), S("\tclan"), I(-1), S(" skin"), I(0), I(0), I(0)});
		const CNetMsg_Cl_StartInfo *pMsg = (const CNetMsg_Cl_StartInfo *)Handler.SecureUnpackMsg(NETMSGTYPE_CL_STARTINFO, &Received.m_Unpacker);
		ASSERT_NE(pMsg, nullptr);
		EXPECT_STREQ(pMsg->m_pName, "na me");
		EXPECT_STREQ(pMsg->m_pClan, "clan");
		EXPECT_STREQ(pMsg->m_pSkin, "skin");
	}
}

// Both calls go through the same handler. FailedMsgOn describes the latest call only, so a caller
// has to read it before unpacking the next message.
TEST(Protocol, FailureNameIsClearedBySuccess)
{
	CNetObjHandler Handler;
	CReceived Bad({I(2)});
	EXPECT_EQ(Handler.SecureUnpackMsg(NETMSGTYPE_CL_SETTEAM, &Bad.m_Unpacker), nullptr);
	EXPECT_STREQ(Handler.FailedMsgOn(), "m_Team");

	CReceived Good({I(0)});
	EXPECT_NE(Handler.SecureUnpackMsg(NETMSGTYPE_CL_SETTEAM, &Good.m_Unpacker), nullptr);
	EXPECT_STREQ(Handler.FailedMsgOn(), "");
}

// Sizes are protocol facts shared with the clients.
TEST(Protocol, ObjectNamesAndSizes)
{
	// Rows stand in the order of the type numbers. m_Size is the literal protocol size in bytes
	// and m_StructSize what the compiler makes of the struct, so padding or an added member shows
	// up as a difference.
	struct
	{
		int m_Type;
		const char *m_pName;
		int m_Size;
		int m_StructSize;
	} aCases[] = {
		{0, "invalid", 0, 0},
		{NETOBJTYPE_PLAYERINPUT, "PlayerInput", 40, sizeof(CNetObj_PlayerInput)},
		{NETOBJTYPE_PROJECTILE, "Projectile", 24, sizeof(CNetObj_Projectile)},
		{NETOBJTYPE_LASER, "Laser", 20, sizeof(CNetObj_Laser)},
		{NETOBJTYPE_PICKUP, "Pickup", 16, sizeof(CNetObj_Pickup)},
		{NETOBJTYPE_FLAG, "Flag", 12, sizeof(CNetObj_Flag)},
		{NETOBJTYPE_GAMEINFO, "GameInfo", 32, sizeof(CNetObj_GameInfo)},
		{NETOBJTYPE_GAMEDATA, "GameData", 16, sizeof(CNetObj_GameData)},
		{NETOBJTYPE_CHARACTERCORE, "CharacterCore", 60, sizeof(CNetObj_CharacterCore)},
		{NETOBJTYPE_CHARACTER, "Character", 88, sizeof(CNetObj_Character)},
		{NETOBJTYPE_PLAYERINFO, "PlayerInfo", 20, sizeof(CNetObj_PlayerInfo)},
		{NETOBJTYPE_CLIENTINFO, "ClientInfo", 68, sizeof(CNetObj_ClientInfo)},
		{NETOBJTYPE_SPECTATORINFO, "SpectatorInfo", 12, sizeof(CNetObj_SpectatorInfo)},
		{NETEVENTTYPE_COMMON, "Common", 8, sizeof(CNetEvent_Common)},
		{NETEVENTTYPE_EXPLOSION, "Explosion", 8, sizeof(CNetEvent_Explosion)},
		{NETEVENTTYPE_SPAWN, "Spawn", 8, sizeof(CNetEvent_Spawn)},
		{NETEVENTTYPE_HAMMERHIT, "HammerHit", 8, sizeof(CNetEvent_HammerHit)},
		{NETEVENTTYPE_DEATH, "Death", 12, sizeof(CNetEvent_Death)},
		{NETEVENTTYPE_SOUNDGLOBAL, "SoundGlobal", 12, sizeof(CNetEvent_SoundGlobal)},
		{NETEVENTTYPE_SOUNDWORLD, "SoundWorld", 12, sizeof(CNetEvent_SoundWorld)},
		{NETEVENTTYPE_DAMAGEIND, "DamageInd", 12, sizeof(CNetEvent_DamageInd)},
	};
	// Asserted because the loop below uses the type number as an index into the table.
	ASSERT_EQ((int)(sizeof(aCases) / sizeof(aCases[0])), NUM_NETOBJTYPES);

	CNetObjHandler Handler;
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
	{
		// Ties each enum value to its row, so reordering the enum fails even if names and sizes
		// still agree with each other.
		EXPECT_EQ(aCases[i].m_Type, i);
		EXPECT_STREQ(Handler.GetObjName(i), aCases[i].m_pName);
		EXPECT_EQ(Handler.GetObjSize(i), aCases[i].m_Size) << aCases[i].m_pName;
		// Type 0 has no struct whose size could be compared.
		if(i > 0)
		{
			EXPECT_EQ(aCases[i].m_StructSize, aCases[i].m_Size) << aCases[i].m_pName;
		}
	}
	// The valid types are 0 to 20, so 21 is the first one past the end.
	EXPECT_EQ(Handler.GetObjSize(21), 0);
	EXPECT_EQ(Handler.GetObjSize(-1), 0);
	EXPECT_STREQ(Handler.GetObjName(21), "(out of range)");
	EXPECT_STREQ(Handler.GetObjName(-1), "(out of range)");
}

// Offsets are given as the field's int index times 4. The validation table further down uses the
// same indices, so a moved member affects both.
TEST(Protocol, ObjectLayoutsBeginWithTheirBase)
{
	// The core is the head of the character, and every event starts with the common position.
	CNetObj_Character Character;
	EXPECT_EQ((void *)static_cast<CNetObj_CharacterCore *>(&Character), (void *)&Character);
	// The core has 60 bytes, which are 15 ints. m_HookDy is therefore its last field at index 14,
	// and the character's own fields begin with m_PlayerFlags at 15. m_AttackTick at 21 is the
	// last of the 22 ints that make 88 bytes.
	EXPECT_EQ((char *)&Character.m_HookDy - (char *)&Character, 14 * 4);
	EXPECT_EQ((char *)&Character.m_PlayerFlags - (char *)&Character, 15 * 4);
	EXPECT_EQ((char *)&Character.m_AttackTick - (char *)&Character, 21 * 4);

	CNetEvent_Death Death;
	EXPECT_EQ((char *)&Death.m_X - (char *)&Death, 0);
	// The two position ints come first, so the event's own field starts at byte 8.
	EXPECT_EQ((char *)&Death.m_ClientID - (char *)&Death, 8);

	CNetObj_ClientInfo Info;
	// The name takes 4 ints, the clan 3, the country 1 and the skin 6. The colour flag follows at
	// 14, the body colour at 15 and the feet at 16, which gives 17 ints or 68 bytes.
	EXPECT_EQ((char *)&Info.m_aClan[0] - (char *)&Info, 4 * 4);
	EXPECT_EQ((char *)&Info.m_Country - (char *)&Info, 7 * 4);
	EXPECT_EQ((char *)&Info.m_aSkin[0] - (char *)&Info, 8 * 4);
	EXPECT_EQ((char *)&Info.m_ColorFeet - (char *)&Info, 16 * 4);
}

TEST(Protocol, ValidateRefusesUnknownTypesAndWrongSizes)
{
	CNetObjHandler Handler;
	// 32 ints are 128 bytes, enough for the largest object, which has 88.
	int aData[32] = {0};
	// Type 0 is refused even though the size passed equals its table size of 0.
	EXPECT_EQ(Handler.ValidateObj(0, aData, 0), -1);
	EXPECT_EQ(Handler.ValidateObj(21, aData, 8), -1);
	EXPECT_EQ(Handler.ValidateObj(-1, aData, 8), -1);
	// A character has 88 bytes. One int less or one int more is refused, so the size must match
	// exactly and not merely be large enough.
	EXPECT_EQ(Handler.ValidateObj(NETOBJTYPE_CHARACTER, aData, 84), -1);
	EXPECT_EQ(Handler.ValidateObj(NETOBJTYPE_CHARACTER, aData, 92), -1);
	// A refusal is reported by the return value alone and does not count as a correction.
	EXPECT_EQ(Handler.NumObjCorrections(), 0);

	// Zero is inside every range.
	for(int Type = 1; Type < NUM_NETOBJTYPES; Type++)
		EXPECT_EQ(Handler.ValidateObj(Type, aData, Handler.GetObjSize(Type)), 0) << Handler.GetObjName(Type);
	EXPECT_EQ(Handler.NumObjCorrections(), 0);
}

// Each row sets a single int of an otherwise zero object. Zero is valid in all checked fields, so
// any finding comes from that int. An example is PlayerInput with 257 at index 6, which gives one
// finding named "m_PlayerFlags", while 256 gives none.
TEST(Protocol, ValidateCountsFieldsOutOfRange)
{
	struct
	{
		int m_Type;
		int m_Index;
		int m_Value;
		const char *m_pMember; // null: the field is not checked
	} aCases[] = {
		{NETOBJTYPE_PLAYERINPUT, 6, 257, "m_PlayerFlags"},
		{NETOBJTYPE_PLAYERINPUT, 6, -1, "m_PlayerFlags"},
		{NETOBJTYPE_PLAYERINPUT, 6, 256, nullptr},
		{NETOBJTYPE_PLAYERINPUT, 0, 7, nullptr},
		{NETOBJTYPE_PROJECTILE, 4, 6, "m_Type"},
		{NETOBJTYPE_PROJECTILE, 5, -1, "m_StartTick"},
		{NETOBJTYPE_PROJECTILE, 5, 0x7fffffff, nullptr},
		{NETOBJTYPE_LASER, 4, -1, "m_StartTick"},
		{NETOBJTYPE_PICKUP, 2, -1, "m_Type"},
		{NETOBJTYPE_PICKUP, 3, -1, "m_Subtype"},
		{NETOBJTYPE_FLAG, 2, 2, "m_Team"},
		{NETOBJTYPE_GAMEINFO, 0, 257, "m_GameFlags"},
		{NETOBJTYPE_GAMEINFO, 1, -1, "m_GameStateFlags"},
		{NETOBJTYPE_GAMEINFO, 2, -1, "m_RoundStartTick"},
		{NETOBJTYPE_GAMEINFO, 7, -1, "m_RoundCurrent"},
		{NETOBJTYPE_GAMEDATA, 2, -4, "m_FlagCarrierRed"},
		{NETOBJTYPE_GAMEDATA, 2, -3, nullptr},
		{NETOBJTYPE_GAMEDATA, 3, 16, "m_FlagCarrierBlue"},
		{NETOBJTYPE_CHARACTERCORE, 6, 2, "m_Direction"},
		{NETOBJTYPE_CHARACTERCORE, 7, 4, "m_Jumped"},
		{NETOBJTYPE_CHARACTERCORE, 8, -1, "m_HookedPlayer"},
		{NETOBJTYPE_CHARACTERCORE, 8, 16, "m_HookedPlayer"},
		{NETOBJTYPE_CHARACTERCORE, 9, 6, "m_HookState"},
		{NETOBJTYPE_CHARACTERCORE, 9, -2, "m_HookState"},
		{NETOBJTYPE_CHARACTERCORE, 10, -1, "m_HookTick"},
		{NETOBJTYPE_CHARACTERCORE, 1, -100000, nullptr},
		// The inherited core fields are not checked in the character.
		{NETOBJTYPE_CHARACTER, 8, -1, nullptr},
		{NETOBJTYPE_CHARACTER, 9, 99, nullptr},
		{NETOBJTYPE_CHARACTER, 15, 257, "m_PlayerFlags"},
		{NETOBJTYPE_CHARACTER, 16, 11, "m_Health"},
		{NETOBJTYPE_CHARACTER, 17, -1, "m_Armor"},
		{NETOBJTYPE_CHARACTER, 18, 11, "m_AmmoCount"},
		{NETOBJTYPE_CHARACTER, 19, 6, "m_Weapon"},
		{NETOBJTYPE_CHARACTER, 20, 7, "m_Emote"},
		{NETOBJTYPE_CHARACTER, 21, -1, "m_AttackTick"},
		{NETOBJTYPE_PLAYERINFO, 0, 2, "m_Local"},
		{NETOBJTYPE_PLAYERINFO, 1, 16, "m_ClientID"},
		{NETOBJTYPE_PLAYERINFO, 2, -2, "m_Team"},
		{NETOBJTYPE_PLAYERINFO, 3, -5, nullptr},
		{NETOBJTYPE_CLIENTINFO, 14, 2, "m_UseCustomColor"},
		{NETOBJTYPE_CLIENTINFO, 0, -1, nullptr},
		{NETOBJTYPE_SPECTATORINFO, 0, -2, "m_SpectatorID"},
		{NETOBJTYPE_SPECTATORINFO, 0, 16, "m_SpectatorID"},
		{NETOBJTYPE_SPECTATORINFO, 0, -1, nullptr},
		{NETEVENTTYPE_COMMON, 0, -7, nullptr},
		{NETEVENTTYPE_DEATH, 2, 16, "m_ClientID"},
		{NETEVENTTYPE_SOUNDGLOBAL, 2, 41, "m_SoundID"},
		{NETEVENTTYPE_SOUNDWORLD, 2, -1, "m_SoundID"},
		{NETEVENTTYPE_SOUNDWORLD, 2, 40, nullptr},
		{NETEVENTTYPE_DAMAGEIND, 2, -1000, nullptr},
	};

	for(const auto &Case : aCases)
	{
		// A new handler for each case, because the correction count adds up over calls.
		CNetObjHandler Handler;
		const int Size = Handler.GetObjSize(Case.m_Type);
		// Keeps a wrong index in the table from setting an int outside the object, which
		// validation would never look at.
		ASSERT_LT(Case.m_Index * 4, Size);
		int aData[32] = {0};
		aData[Case.m_Index] = Case.m_Value;
		int aCopy[32];
		memcpy(aCopy, aData, sizeof(aData));

		SCOPED_TRACE(std::string(Handler.GetObjName(Case.m_Type)) + " field " + std::to_string(Case.m_Index));
		// An out-of-range field still returns 0. Only an unknown type or a wrong size gives -1, so
		// a caller who wants to know about bad fields must look at the count.
		EXPECT_EQ(Handler.ValidateObj(Case.m_Type, aData, Size), 0);
		// Despite the word "corrections" the values are only counted. The object must remain byte
		// for byte the same.
		EXPECT_EQ(memcmp(aData, aCopy, sizeof(aData)), 0) << "validation changed the data";
		if(Case.m_pMember)
		{
			EXPECT_EQ(Handler.NumObjCorrections(), 1);
			EXPECT_STREQ(Handler.CorrectedObjOn(), Case.m_pMember);
		}
		else
		{
			EXPECT_EQ(Handler.NumObjCorrections(), 0);
		}
	}
}

// Both m_Health and m_Emote are one above their limit of 10 and 6. Each adds to the count, but
// only one name is kept, and m_Emote is checked later.
TEST(Protocol, ValidateCountsEveryFindingAndKeepsTheLast)
{
	CNetObjHandler Handler;
	CNetObj_Character Character;
	memset(&Character, 0, sizeof(Character));
	Character.m_Health = 11;
	Character.m_Emote = 7;
	EXPECT_EQ(Handler.ValidateObj(NETOBJTYPE_CHARACTER, &Character, sizeof(Character)), 0);
	EXPECT_EQ(Handler.NumObjCorrections(), 2);
	EXPECT_STREQ(Handler.CorrectedObjOn(), "m_Emote");

	// The count keeps growing over calls.
	CNetObj_Flag Flag = {0, 0, 5};
	// The third int of the flag is the team, and 5 is out of range. The count goes from 2 to 3 and
	// the name is replaced.
	EXPECT_EQ(Handler.ValidateObj(NETOBJTYPE_FLAG, &Flag, sizeof(Flag)), 0);
	EXPECT_EQ(Handler.NumObjCorrections(), 3);
	EXPECT_STREQ(Handler.CorrectedObjOn(), "m_Team");
}

// The object is copied to start one byte into the buffer, so its ints do not lie on an int
// boundary when the buffer itself does. Finding exactly the client id of 16 shows that the fields
// were still read at the right places.
TEST(Protocol, ValidateReadsUnalignedData)
{
	CNetObjHandler Handler;
	CNetObj_PlayerInfo Info = {1, 16, 0, 0, 0};
	unsigned char aBuf[sizeof(Info) + 1];
	memcpy(aBuf + 1, &Info, sizeof(Info));
	EXPECT_EQ(Handler.ValidateObj(NETOBJTYPE_PLAYERINFO, aBuf + 1, sizeof(Info)), 0);
	EXPECT_EQ(Handler.NumObjCorrections(), 1);
	EXPECT_STREQ(Handler.CorrectedObjOn(), "m_ClientID");
}

// Unlike ValidateObj, ClampInt returns the corrected value. Both limits belong to the range: 0 and
// 10 pass unchanged and uncounted, while -1 becomes 0, 11 becomes 10 and each counts once. The
// smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(Protocol, ClampInt)
{
	struct
	{
		int m_Value, m_Min, m_Max, m_Result;
		bool m_Corrected;
	} aCases[] = {
		{5, 0, 10, 5, false},
		{0, 0, 10, 0, false},
		{10, 0, 10, 10, false},
		{-1, 0, 10, 0, true},
		{11, 0, 10, 10, true},
		{-2147483647 - 1, -1, 1, -1, true},
		{2147483647, 0, 2147483647, 2147483647, false},
	};
	for(const auto &Case : aCases)
	{
		CNetObjHandler Handler;
		EXPECT_EQ(Handler.ClampInt("m_Test", Case.m_Value, Case.m_Min, Case.m_Max), Case.m_Result) << Case.m_Value;
		EXPECT_EQ(Handler.NumObjCorrections(), Case.m_Corrected ? 1 : 0) << Case.m_Value;
		if(Case.m_Corrected)
		{
			EXPECT_STREQ(Handler.CorrectedObjOn(), "m_Test");
		}
	}
}

// Reads object string ints back the way a client does, for checking what survived packing.
std::string IntsToStr(const int *pInts, int Num)
{
	// Each int holds four characters, the first in the highest byte, and each byte is the
	// character plus 128. The byte 0xe1 gives 0x61, an 'a', and 0x80 gives 0, which ends the text.
	std::string Result;
	for(int i = 0; i < Num; i++)
	{
		for(int b = 3; b >= 0; b--)
		{
			// The cast to unsigned keeps the shift from dragging in the sign bit, which is set for
			// ordinary characters.
			char c = (char)((((unsigned)pInts[i] >> (b * 8)) & 0xff) - 128);
			// The last byte of the last int is stored as 0x00 and would decode to -128 instead of
			// 0, so it has to be recognised by its position.
			if(c == 0 || (i == Num - 1 && b == 0))
				return Result;
			Result += c;
		}
	}
	return Result;
}

TEST(Protocol, StrToIntsKnownAnswers)
{
	// Unused bytes hold 0x80, the code for character 0, and the final byte of the field is 0x00.
	// In "abcd" with one int, the 'd' gives way to that final byte, while "abcdefg" fills two ints
	// exactly with its seven characters. For 0xa9 the sum is 0xa9 - 256 + 128 = 0x29.
	struct
	{
		const char *m_pStr;
		int m_Num;
		std::vector<unsigned> m_Expected;
	} aCases[] = {
		{"", 1, {0x80808000u}},
		{"", 2, {0x80808080u, 0x80808000u}},
		{"a", 2, {0xe1808080u, 0x80808000u}},
		{"abc", 1, {0xe1e2e300u}},
		{"abcd", 1, {0xe1e2e300u}},
		{"abcdefg", 2, {0xe1e2e3e4u, 0xe5e6e700u}},
		// A byte above 127 counts as negative: 0xc3 - 256 + 128 = 0x43.
		{"\xc3\xa9", 1, {0x43298000u}},
		{"\x7f", 1, {0xff808000u}},
	};
	for(const auto &Case : aCases)
	{
		int aInts[8];
		// Fills the array with a known pattern so that a write beyond the field can be seen. The
		// array is longer than the largest m_Num, so the int after the field exists.
		memset(aInts, 0x55, sizeof(aInts));
		StrToInts(aInts, Case.m_Num, Case.m_pStr);
		for(int i = 0; i < Case.m_Num; i++)
			EXPECT_EQ((unsigned)aInts[i], Case.m_Expected[i]) << "'" << Case.m_pStr << "' int " << i;
		EXPECT_EQ((unsigned)aInts[Case.m_Num], 0x55555555u) << "wrote past the field";
	}
}

// The name has 4 ints, so 4 x 4 - 1 = 15 characters fit, and the sixteenth is dropped. The clan
// has 3 ints and keeps 11, which is "a clan name". The skin has room for 23, so "default" comes
// back whole and the padding behind it must decode as the end of the text.
TEST(Protocol, StrToIntsKeepsAtMostFourPerIntMinusOne)
{
	CNetObj_ClientInfo Info;
	StrToInts(Info.m_aName, 4, "fifteen_chars!!");
	EXPECT_EQ(IntsToStr(Info.m_aName, 4), "fifteen_chars!!");
	StrToInts(Info.m_aName, 4, "sixteen_chars!!!");
	EXPECT_EQ(IntsToStr(Info.m_aName, 4), "sixteen_chars!!");
	StrToInts(Info.m_aClan, 3, "a clan name that is long");
	EXPECT_EQ(IntsToStr(Info.m_aClan, 3), "a clan name");
	StrToInts(Info.m_aSkin, 6, "default");
	EXPECT_EQ(IntsToStr(Info.m_aSkin, 6), "default");
}
} // namespace
