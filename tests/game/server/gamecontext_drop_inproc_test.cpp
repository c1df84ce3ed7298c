/* A client that leaves while nothing more can be queued for it: its goodbye to everyone and the
 * remote-console line about it fail for the client itself. Its drop must run once, and every
 * other client keeps its connection. */
#include <engine/message.h>
#include <engine/server/server.h>
#include <engine/shared/network.h>
#include <engine/shared/protocol.h>
#include <game/server/gamecontext.h>

#include <support/base_log_capture.h>
#include <support/game_command_fixture.h>

#include <string>

namespace
{
// The leaver's resend buffer as the room filter sees it: full for every vital chunk, or only
// for remote-console lines (so the chat goodbye still goes out and the line after it fails).
struct CFullBuffer
{
	NETADDR m_Peer;
	bool m_OnlyRconLines;
};

bool FullBufferFilter(const NETADDR *pPeer, const void *pData, int Size, void *pUser)
{
	const CFullBuffer *pFull = (const CFullBuffer *)pUser;
	if(!NetAddrEqual(pPeer, &pFull->m_Peer))
		return true;
	if(!pFull->m_OnlyRconLines)
		return false;
	// a system message's id goes shifted, with the system flag in bit 0
	const int RconLineId = (NETMSG_RCON_LINE << 1) | 1;
	return !(Size > 0 && ((const unsigned char *)pData)[0] == RconLineId);
}

class ClientDrop : public CGameCommandFixture
{
protected:
	CFullBuffer m_Full;

	void SetUp() override
	{
		CGameCommandFixture::SetUp();
		CLogCapture::Install();
		CLogCapture::Clear();
	}
	void TearDown() override
	{
		// the filter is read on the server thread: stop it first
		m_Server.Stop();
		CNetBase::SetResendRoomFilter(nullptr, nullptr);
		CGameCommandFixture::TearDown();
	}

	// From now on nothing more fits the client's resend buffer (set on the server thread, which
	// reads it).
	bool FillResendBuffer(int ClientID, bool OnlyRconLines)
	{
		return m_Game.Run([this, ClientID, OnlyRconLines](CGameContext *pContext) {
			CServer *pServer = static_cast<CServer *>(pContext->Server());
			m_Full.m_Peer = *pServer->NetServer()->ClientAddr(ClientID);
			m_Full.m_OnlyRconLines = OnlyRconLines;
			CNetBase::SetResendRoomFilter(FullBufferFilter, &m_Full);
		});
	}

	// Three clients: the leaver (id 0), an administrator and a player who stay. Nothing more fits
	// the leaver's resend buffer when it leaves or is kicked by the administrator (who can kick
	// only a client of a lower level).
	void LeaveWhileSendsFail(bool LeaverIsAdmin, bool Kicked, const char *pGoodbye)
	{
		ASSERT_TRUE(StartGame());
		CTestClient *pLeaver = Join("leaver");
		CTestClient *pAdmin = Join("admin");
		CTestClient *pPlayer = Join("player");
		ASSERT_TRUE(pLeaver && pAdmin && pPlayer);
		ASSERT_TRUE(Login(pAdmin, 2));
		if(LeaverIsAdmin)
		{
			ASSERT_TRUE(Login(pLeaver, 2));
		}
		ASSERT_TRUE(Sync());

		// an administrator's own lines fail: the chat goodbye to it still goes out
		ASSERT_TRUE(FillResendBuffer(0, LeaverIsAdmin));
		if(Kicked)
			pAdmin->SendRcon("kick 0");
		else
			pLeaver->Disconnect("bye");

		EXPECT_TRUE(WaitForChat(pPlayer, pGoodbye));
		EXPECT_TRUE(pAdmin->WaitForRconLine("leave player='0:leaver'", WAIT_TIMEOUT_MS, Clients()));
		EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] == nullptr; }));
		ASSERT_TRUE(Sync());
		EXPECT_EQ(DropLines(0), 1);
		EXPECT_EQ(pAdmin->NetState(), NETSTATE_ONLINE);
		EXPECT_EQ(pPlayer->NetState(), NETSTATE_ONLINE);
		ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
			EXPECT_NE(pContext->m_apPlayers[1], nullptr);
			EXPECT_NE(pContext->m_apPlayers[2], nullptr);
		}));
	}

	static int DropLines(int ClientID)
	{
		const std::string Start = "client dropped. cid=" + std::to_string(ClientID) + " ";
		int Lines = 0;
		for(const std::string &Line : CLogCapture::Messages("server"))
			Lines += Line.rfind(Start, 0) == 0;
		return Lines;
	}
};
} // namespace

TEST_F(ClientDrop, PlayerKickedWhileItsSendsFail)
{
	LeaveWhileSendsFail(false, true, "'leaver' has left the game (Kicked by console)");
}

TEST_F(ClientDrop, AdministratorWhoLeavesWhileItsRconLinesFail)
{
	LeaveWhileSendsFail(true, false, "'leaver' has left the game (bye)");
}
