/* The events of a running game: which of them reach which client's snapshot, under which
 * number, and what the event makers write into them. */
#include <game/server/eventhandler.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <support/game_server_fixture.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
class Events : public CGameServerFixture
{
protected:
	// Every item of a type in the first snapshot after the First-th that holds one.
	std::vector<CSnapItemView> EventsSince(CTestClient *pClient, size_t First, int Type)
	{
		auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
		while(std::chrono::steady_clock::now() < End)
		{
			for(size_t i = First; i < pClient->Snaps().size(); i++)
			{
				std::vector<CSnapItemView> vItems = SnapItemsAt(*pClient, pClient->Snaps()[i].m_Tick, Type);
				if(!vItems.empty())
					return vItems;
			}
			Pump(5);
		}
		return {};
	}
	// Makes a client a spectator in free view: its view stays at the aim of its (empty) inputs.
	void ViewFromOrigin(CTestClient *pClient, int ClientID)
	{
		CNetMsg_Cl_SetTeam Msg;
		Msg.m_Team = -1;
		Send(pClient, Msg);
		ASSERT_TRUE(WaitGame([ClientID](CGameContext *pContext) {
			CPlayer *pPlayer = pContext->m_apPlayers[ClientID];
			return pPlayer->GetTeam() == -1 && pPlayer->m_ViewPos == vec2(0, 0);
		}));
		// an acknowledging client gets every snapshot, and with it every event
		ASSERT_TRUE(WaitForFullSnapRate(*pClient, 3000, Clients()));
	}
};
} // namespace

TEST_F(Events, ClientsGetTheEventsTheyMaySeeUnderTheirCreationNumber)
{
	ASSERT_TRUE(Start({"sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);
	ViewFromOrigin(pAlice, 0);
	ViewFromOrigin(pBob, 1);

	const size_t AliceFrom = pAlice->Snaps().size(), BobFrom = pBob->Snaps().size();
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->CreateSound(vec2(1499.9f, 0), 1); // the position travels as ints: 1499
		pContext->CreateSound(vec2(1500, 0), 2); // exactly at the view distance: not sent
		pContext->CreateSound(vec2(10, 10), 3, 1 << 1); // only bob may see it
		pContext->CreateSound(vec2(0, 1000), 4, 1 << 0); // only alice
		pContext->CreateSound(vec2(0, 0), -1); // no sound: no event at all
	}));
	std::vector<CSnapItemView> vAlice = EventsSince(pAlice, AliceFrom, NETEVENTTYPE_SOUNDWORLD);
	std::vector<CSnapItemView> vBob = EventsSince(pBob, BobFrom, NETEVENTTYPE_SOUNDWORLD);

	auto Summary = [](const std::vector<CSnapItemView> &vItems) {
		std::vector<std::pair<int, int>> vIDs;
		for(const CSnapItemView &Item : vItems)
			vIDs.push_back({Item.m_ID, Item.As<CNetEvent_SoundWorld>()->m_SoundID});
		std::sort(vIDs.begin(), vIDs.end());
		return vIDs;
	};
	EXPECT_EQ(Summary(vAlice), (std::vector<std::pair<int, int>>{{0, 1}, {3, 4}}));
	EXPECT_EQ(Summary(vBob), (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
	ASSERT_FALSE(vAlice.empty());
	EXPECT_EQ(vAlice[0].As<CNetEvent_SoundWorld>()->m_X, 1499);
}

TEST_F(Events, EventMakersFillTheirBodies)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ViewFromOrigin(pAlice, 0);

	const size_t From = pAlice->Snaps().size();
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->CreateDamageInd(vec2(20.7f, 30.2f), 0.5f, 3);
		pContext->CreateDeath(vec2(5, 6), 7);
		pContext->CreateHammerHit(vec2(8, 9));
		pContext->CreateDamageInd(vec2(0, 0), 0, 0); // none
	}));
	std::vector<CSnapItemView> vInds = EventsSince(pAlice, From, NETEVENTTYPE_DAMAGEIND);
	ASSERT_EQ(vInds.size(), 3u);
	std::sort(vInds.begin(), vInds.end(), [](const CSnapItemView &a, const CSnapItemView &b) { return a.m_ID < b.m_ID; });
	const float a = 0.5f + 4.712385f;
	const float s = a - 3.1415926f / 3, e = a + 3.1415926f / 3;
	for(int i = 1; i <= 3; i++)
	{
		const CNetEvent_DamageInd *pInd = vInds[i - 1].As<CNetEvent_DamageInd>();
		EXPECT_EQ(pInd->m_X, 20);
		EXPECT_EQ(pInd->m_Y, 30);
		const float Angle = s + (e - s) * (i / 5.0f);
		EXPECT_NEAR(pInd->m_Angle, Angle * 256.0f, 1.0f) << i;
	}
	std::vector<CSnapItemView> vDeaths = EventsSince(pAlice, From, NETEVENTTYPE_DEATH);
	ASSERT_EQ(vDeaths.size(), 1u);
	EXPECT_EQ(vDeaths[0].As<CNetEvent_Death>()->m_ClientID, 7);
	EXPECT_EQ(vDeaths[0].m_ID, 3);
}
