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
	// Makes a client a spectator in free view: its view stays at the aim of its (empty) inputs.
	void ViewFromOrigin(CTestClient *pClient, int ClientID)
	{
		SetTeam(pClient, -1);
		ASSERT_TRUE(WaitGame([ClientID](CGameContext *pContext) {
			CPlayer *pPlayer = pContext->m_apPlayers[ClientID];
			return pPlayer->GetTeam() == -1 && pPlayer->m_ViewPos == vec2(0, 0);
		}));
		// an acknowledging client gets every snapshot, and with it every event
		ASSERT_TRUE(pClient->WaitForFullSnapRate(WAIT_TIMEOUT_MS, Clients()));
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
	// the sounds of the job came together (the one of sound 1 everybody sees), other sounds of the
	// game (a death) may come before them
	auto Ours = [](const CSnapItemView &Item) { return Item.As<CNetEvent_SoundWorld>()->m_SoundID == 1; };
	std::vector<CSnapItemView> vAlice = SnapItemsSince(*pAlice, AliceFrom, NETEVENTTYPE_SOUNDWORLD, Ours, WAIT_TIMEOUT_MS, Clients());
	std::vector<CSnapItemView> vBob = SnapItemsSince(*pBob, BobFrom, NETEVENTTYPE_SOUNDWORLD, Ours, WAIT_TIMEOUT_MS, Clients());

	// our events by their number counted from the first of them, with their sounds
	auto Summary = [](const std::vector<CSnapItemView> &vItems) {
		int First = -1;
		for(const CSnapItemView &Item : vItems)
		{
			if(Item.As<CNetEvent_SoundWorld>()->m_SoundID == 1)
				First = Item.m_ID;
		}
		std::vector<std::pair<int, int>> vIDs;
		for(const CSnapItemView &Item : vItems)
		{
			const int Sound = Item.As<CNetEvent_SoundWorld>()->m_SoundID;
			if(Sound >= 1 && Sound <= 4)
				vIDs.push_back({Item.m_ID - First, Sound});
		}
		std::sort(vIDs.begin(), vIDs.end());
		return vIDs;
	};
	EXPECT_EQ(Summary(vAlice), (std::vector<std::pair<int, int>>{{0, 1}, {3, 4}}));
	EXPECT_EQ(Summary(vBob), (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
	for(const CSnapItemView &Item : vAlice)
	{
		if(Ours(Item))
		{
			EXPECT_EQ(Item.As<CNetEvent_SoundWorld>()->m_X, 1499);
		}
	}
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
	auto Ours = [](const CSnapItemView &Item) { return Item.As<CNetEvent_DamageInd>()->m_X == 20; };
	std::vector<CSnapItemView> vInds = SnapItemsSince(*pAlice, From, NETEVENTTYPE_DAMAGEIND, Ours, WAIT_TIMEOUT_MS, Clients());
	vInds.erase(std::remove_if(vInds.begin(), vInds.end(), [&](const CSnapItemView &Item) { return !Ours(Item); }), vInds.end());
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
	// created right after the three indicators, so numbered right after them
	std::vector<CSnapItemView> vDeaths = SnapItemsSince(
		*pAlice, From, NETEVENTTYPE_DEATH, [](const CSnapItemView &Item) { return Item.As<CNetEvent_Death>()->m_ClientID == 7; }, WAIT_TIMEOUT_MS, Clients());
	int Deaths = 0;
	for(const CSnapItemView &Death : vDeaths)
	{
		if(Death.As<CNetEvent_Death>()->m_ClientID != 7)
			continue;
		Deaths++;
		EXPECT_EQ(Death.As<CNetEvent_Death>()->m_X, 5);
		EXPECT_EQ(Death.m_ID, vInds[0].m_ID + 3);
	}
	EXPECT_EQ(Deaths, 1);
}
