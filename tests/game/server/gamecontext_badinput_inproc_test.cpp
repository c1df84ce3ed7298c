/* Hostile game messages: every client message with fields cut off, out of their range or too
 * large, unknown ids and server messages sent by a client. None of them may change the game or
 * reach another client; the malformed ones are dropped with their log line. */
#include <engine/shared/packer.h>
#include <game/protocol.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A message body as the wire carries it, built field by field.
class CBody
{
public:
	std::vector<unsigned char> m_vBytes;

	CBody &Int(int Value)
	{
		CPacker Packer;
		Packer.Reset();
		Packer.AddInt(Value);
		return Raw(Packer.Data(), Packer.Size());
	}
	CBody &Str(const char *pText)
	{
		Raw(pText, (int)strlen(pText));
		m_vBytes.push_back(0);
		return *this;
	}
	// Bytes without any terminator.
	CBody &Raw(const void *pData, int Size)
	{
		const unsigned char *p = (const unsigned char *)pData;
		m_vBytes.insert(m_vBytes.end(), p, p + Size);
		return *this;
	}
	CBody &Byte(unsigned char b)
	{
		m_vBytes.push_back(b);
		return *this;
	}
};

struct CBadMessage
{
	const char *m_pWhat;
	int m_MsgID;
	CBody m_Body;
	// The field the protocol tables name; null for a message that unpacks but must be ignored.
	const char *m_pFailedOn;
};

CBody StartInfo(int UseCustomColor)
{
	return CBody().Str("mallory").Str("clan").Int(0).Str("default").Int(UseCustomColor).Int(0).Int(0);
}

std::vector<CBadMessage> BadMessages()
{
	const std::string Huge(900, 'z');
	return {
		{"chat without fields", NETMSGTYPE_CL_SAY, CBody(), "(unpack error)"},
		{"chat to team 2", NETMSGTYPE_CL_SAY, CBody().Int(2).Str("hi"), "m_Team"},
		{"chat to team -1", NETMSGTYPE_CL_SAY, CBody().Int(-1).Str("hi"), "m_Team"},
		{"chat to the largest team", NETMSGTYPE_CL_SAY, CBody().Int(INT_MAX).Str("hi"), "m_Team"},
		{"chat text without its end", NETMSGTYPE_CL_SAY, CBody().Int(0).Raw("hi", 2), "(unpack error)"},
		{"chat team cut off", NETMSGTYPE_CL_SAY, CBody().Byte(0x80), "(unpack error)"},
		{"team without fields", NETMSGTYPE_CL_SETTEAM, CBody(), "(unpack error)"},
		{"team 2", NETMSGTYPE_CL_SETTEAM, CBody().Int(2), "m_Team"},
		{"team -2", NETMSGTYPE_CL_SETTEAM, CBody().Int(-2), "m_Team"},
		{"team smallest", NETMSGTYPE_CL_SETTEAM, CBody().Int(INT_MIN), "m_Team"},
		{"team cut in the middle", NETMSGTYPE_CL_SETTEAM, CBody().Byte(0xff).Byte(0xff), "(unpack error)"},
		{"spectate without fields", NETMSGTYPE_CL_SETSPECTATORMODE, CBody(), "(unpack error)"},
		{"spectate 16", NETMSGTYPE_CL_SETSPECTATORMODE, CBody().Int(16), "m_SpectatorID"},
		{"spectate -2", NETMSGTYPE_CL_SETSPECTATORMODE, CBody().Int(-2), "m_SpectatorID"},
		{"start info name without its end", NETMSGTYPE_CL_STARTINFO, CBody().Raw("mallory", 7), "(unpack error)"},
		{"start info without numbers", NETMSGTYPE_CL_STARTINFO, CBody().Str("mallory").Str("clan"), "(unpack error)"},
		{"start info colour flag 2", NETMSGTYPE_CL_STARTINFO, StartInfo(2), "m_UseCustomColor"},
		{"info change colour flag 3", NETMSGTYPE_CL_CHANGEINFO, StartInfo(3), "m_UseCustomColor"},
		{"info change colour flag -1", NETMSGTYPE_CL_CHANGEINFO, StartInfo(-1), "m_UseCustomColor"},
		{"info change without feet colour", NETMSGTYPE_CL_CHANGEINFO, CBody().Str("mallory").Str("").Int(0).Str("x").Int(0).Int(0), "(unpack error)"},
		{"info change skin without its end", NETMSGTYPE_CL_CHANGEINFO, CBody().Str("mallory").Str("").Int(0).Raw("skin", 4), "(unpack error)"},
		{"emoticon without fields", NETMSGTYPE_CL_EMOTICON, CBody(), "(unpack error)"},
		{"emoticon 16", NETMSGTYPE_CL_EMOTICON, CBody().Int(16), "m_Emoticon"},
		{"emoticon -1", NETMSGTYPE_CL_EMOTICON, CBody().Int(-1), "m_Emoticon"},
		{"vote without fields", NETMSGTYPE_CL_VOTE, CBody(), "(unpack error)"},
		{"vote 2", NETMSGTYPE_CL_VOTE, CBody().Int(2), "m_Vote"},
		{"vote -2", NETMSGTYPE_CL_VOTE, CBody().Int(-2), "m_Vote"},
		{"call vote type without its end", NETMSGTYPE_CL_CALLVOTE, CBody().Raw("option", 6), "(unpack error)"},
		{"call vote value without its end", NETMSGTYPE_CL_CALLVOTE, CBody().Str("kick").Raw("0", 1), "(unpack error)"},
		{"call vote reason without its end", NETMSGTYPE_CL_CALLVOTE, CBody().Str("kick").Str("0").Raw("spite", 5), "(unpack error)"},
		{"teams state cut short", NETMSGTYPE_CL_TEAMSSTATE, CBody().Int(0).Int(0).Int(0), "(unpack error)"},
		{"id 0", 0, CBody().Int(1), "(type out of range)"},
		{"id 31", 31, CBody().Int(1), "(type out of range)"},
		{"id 1000", 1000, CBody().Int(1), "(type out of range)"},
		{"id -5", -5, CBody().Int(1), "(type out of range)"},
		// well-formed, but not for a client to send
		{"server chat", NETMSGTYPE_SV_CHAT, CBody().Int(0).Int(-1).Str("fake server line"), nullptr},
		{"server ready", NETMSGTYPE_SV_READYTOENTER, CBody(), nullptr},
		{"server kill message", NETMSGTYPE_SV_KILLMSG, CBody().Int(1).Int(1).Int(0).Int(0), nullptr},
		{"server teams state", NETMSGTYPE_CL_TEAMSSTATE, [] { CBody Body; for(int i = 0; i < 16; i++) Body.Int(3); return Body; }(), nullptr},
		// too long for a chat line: refused with its reply
		{"chat line of 900 bytes", NETMSGTYPE_CL_SAY, CBody().Int(0).Str(Huge.c_str()), nullptr},
	};
}

class BadInput : public CGameServerFixture
{
protected:
	// Everything a game message of client 0 could change, as text.
	std::string Digest()
	{
		std::ostringstream Out;
		EXPECT_TRUE(m_Game.Run([&](CGameContext *pContext) {
			const int i = 0;
			if(CPlayer *pPlayer = pContext->m_apPlayers[i])
			{
				IServer *pServer = pContext->Server();
				Out << i << ": team " << pPlayer->GetTeam() << " race " << pContext->Teams()->m_Core.Team(i) << " spec " << pPlayer->m_SpectatorID
					<< " ready " << pPlayer->m_IsReady << " name '" << pServer->ClientName(i) << "' clan '" << pServer->ClientClan(i)
					<< "' country " << pServer->ClientCountry(i) << " skin '" << pPlayer->m_aSkinName << "' colours " << pPlayer->m_UseCustomColor
					<< " " << pPlayer->m_ColorBody << " " << pPlayer->m_ColorFeet << " stamps " << pPlayer->m_LastChat << " "
					<< pPlayer->m_LastSetTeam << " " << pPlayer->m_LastSetSpectatorMode << " " << pPlayer->m_LastChangeInfo << " "
					<< pPlayer->m_LastEmote << " " << pPlayer->m_LastKill << " " << pPlayer->m_LastVoteCall << " " << pPlayer->m_LastVoteTry
					<< " vote " << pPlayer->m_Vote << " mod " << pPlayer->m_IsUsingVortrunClient << " paused " << pPlayer->m_IsPaused
					<< " alive " << (pContext->GetPlayerChar(i) != nullptr) << "\n";
			}
			Out << "mutes " << pContext->m_NumMutes << " vote " << pContext->m_VoteCloseTime << " options " << pContext->m_NumVoteOptions << "\n";
		}));
		return Out.str();
	}
	static void SendRaw(CTestClient *pClient, int MsgID, const CBody &Body)
	{
		CPacker Packer;
		Packer.Reset();
		Packer.AddInt((int)((unsigned)MsgID << 1)); // a game message: the system flag is clear
		if(!Body.m_vBytes.empty())
			Packer.AddRaw(Body.m_vBytes.data(), (int)Body.m_vBytes.size());
		pClient->SendRawChunk(Packer.Data(), Packer.Size(), NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
	}
};
} // namespace

TEST_F(BadInput, MalformedAndStrayMessagesChangeNothing)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start({"sv_spamprotection 1"}));
	CTestClient *pMallory = Join("mallory");
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pMallory && pAlice);
	ASSERT_TRUE(WaitAlive(0));
	ASSERT_TRUE(WaitForChat(pAlice, "'alice' entered and joined the game"));
	ASSERT_TRUE(Sync());
	const std::string Before = Digest();
	ClearMessages(*pMallory);
	ClearMessages(*pAlice);
	CLogCapture::Clear();

	CNetObjHandler Names;
	for(const CBadMessage &Bad : BadMessages())
		SendRaw(pMallory, Bad.m_MsgID, Bad.m_Body);
	// a last, valid line shows that everything before it was handled
	Say(pAlice, "after the storm");
	ASSERT_TRUE(WaitForChat(pMallory, "after the storm"));
	ASSERT_TRUE(WaitForChat(pAlice, "after the storm"));

	EXPECT_EQ(Digest(), Before);
	for(const CBadMessage &Bad : BadMessages())
	{
		if(!Bad.m_pFailedOn)
			continue;
		char aLine[256];
		str_format(aLine, sizeof(aLine), "dropped weird message '%s' (%d), failed on '%s'", Names.GetMsgName(Bad.m_MsgID), Bad.m_MsgID, Bad.m_pFailedOn);
		EXPECT_TRUE(CLogCapture::Has("server", aLine)) << Bad.m_pWhat << ": " << aLine;
	}

	// nobody heard of any of it: alice got only the last line, mallory the refusal of the long one
	for(const CChatLine &Line : ChatLines(*pAlice))
		EXPECT_EQ(Line.m_Text, "after the storm");
	std::vector<int> vIDs = GameMessageIDs(*pAlice);
	EXPECT_EQ(vIDs, std::vector<int>{NETMSGTYPE_SV_CHAT});
	std::vector<std::string> vReplies;
	for(const CChatLine &Line : ChatLines(*pMallory))
		vReplies.push_back(Line.m_Text);
	EXPECT_EQ(vReplies, (std::vector<std::string>{"Your Message is too long", "after the storm"}));
	EXPECT_NE(pMallory->NetState(), 0);
}

TEST_F(BadInput, ClientInputIsBoundedBeforeItIsStored)
{
	ASSERT_TRUE(Start());
	CTestClient *pMallory = Join("mallory");
	ASSERT_TRUE(pMallory);
	ASSERT_TRUE(WaitAlive(0));
	// a direction of 5, flags beyond their range and negative change counters
	const int aInput[10] = {5, 10, 10, 0, -7, 0, 0x7fff, 0, -3, INT_MIN};
	// the input the server keeps for the tick right ahead is the predicted one too; the client's
	// empty acknowledging inputs would replace these, so it sends none
	pMallory->AcknowledgeSnapshots(false);
	for(int i = 0; i < 20; i++)
	{
		pMallory->SendInputData(pMallory->LastSnapTick(), pMallory->LastSnapTick() + 2 + i, aInput, 10, 40);
		pMallory->PumpOnce();
	}
	// (no pumping meanwhile)
	ASSERT_TRUE(m_Game.WaitFor([](CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		return pChr && pChr->m_Input.m_TargetX == 10 && pChr->m_LatestInput.m_TargetX == 10;
	}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CCharacter *pChr = pContext->GetPlayerChar(0);
		for(const CNetObj_PlayerInput *pIn : {&pChr->m_Input, &pChr->m_LatestInput})
		{
			EXPECT_EQ(pIn->m_Direction, 1);
			EXPECT_GE(pIn->m_Fire, 0);
			EXPECT_LT(pIn->m_Fire, 64);
			EXPECT_GE(pIn->m_NextWeapon, 0);
			EXPECT_GE(pIn->m_PrevWeapon, 0);
			EXPECT_GE(pIn->m_PlayerFlags, 0);
			EXPECT_LE(pIn->m_PlayerFlags, 256);
		}
		EXPECT_GE(pContext->m_apPlayers[0]->m_PlayerFlags, 0);
		EXPECT_LE(pContext->m_apPlayers[0]->m_PlayerFlags, 256);
	}));
}
