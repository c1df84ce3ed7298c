/* The game world of a running game: list order and the walks that survive unlinking and
 * inserting, destruction at the end of the tick, the pause, searches by position and segment,
 * hooks let go, and what a client's view reaches. */
#include <game/server/entities/character.h>
#include <game/server/entity.h>
#include <game/server/gamecontext.h>
#include <game/server/gameworld.h>
#include <game/server/player.h>
#include <game/server/teams.h>

#include <support/game_server_fixture.h>

#include <string>
#include <vector>

namespace
{
// An entity that writes down what the world does with it, and may act on its neighbours.
class CProbe : public CEntity
{
public:
	std::vector<std::string> *m_pLog;
	std::string m_Name;
	std::function<void(CProbe *)> m_pfnOnTick;

	CProbe(CGameWorld *pWorld, int Type, const char *pName, std::vector<std::string> *pLog) :
		CEntity(pWorld, Type),
		m_pLog(pLog),
		m_Name(pName)
	{
		pWorld->InsertEntity(this);
	}
	~CProbe() override { m_pLog->push_back("delete " + m_Name); }
	void Reset() override { m_pLog->push_back("reset " + m_Name); }
	void Tick() override
	{
		m_pLog->push_back("tick " + m_Name);
		if(m_pfnOnTick)
			m_pfnOnTick(this);
	}
	void TickDefered() override { m_pLog->push_back("defer " + m_Name); }
};

class GameWorld : public CGameServerFixture
{
protected:
	// The world's log of one game tick (written on the server thread, read after the job).
	std::vector<std::string> m_vLog;

	void SetUp() override { ASSERT_TRUE(Start()); }

	// Runs Fn in a job, then waits for one more game tick and returns what it logged.
	std::vector<std::string> TickWith(const std::function<void(CGameWorld *)> &Fn)
	{
		m_vLog.clear();
		EXPECT_TRUE(m_Game.Run([&](CGameContext *pContext) { Fn(&pContext->m_World); }));
		std::vector<std::string> vLog;
		EXPECT_TRUE(m_Game.Run([&](CGameContext *) { vLog = m_vLog; m_vLog.clear(); }));
		return vLog;
	}
	void RemoveProbes()
	{
		EXPECT_TRUE(m_Game.Run([](CGameContext *pContext) {
			for(int Type = 0; Type < CGameWorld::NUM_ENTTYPES; Type++)
			{
				while(CEntity *pEnt = pContext->m_World.FindFirst(Type))
					delete pEnt;
			}
		}));
		m_vLog.clear();
	}
	// A character of a client slot without a player, placed by hand.
	static CCharacter *Body(CGameWorld *pWorld, int ClientID, vec2 Pos)
	{
		CCharacter *pChr = new(ClientID) CCharacter(pWorld);
		pChr->m_Pos = Pos;
		pChr->m_ProximityRadius = CCharacter::ms_PhysSize;
		pWorld->InsertEntity(pChr);
		return pChr;
	}
};
} // namespace

TEST_F(GameWorld, ListsAreWalkedTypeByTypeNewestFirst)
{
	std::vector<std::string> vLog = TickWith([this](CGameWorld *pWorld) {
		new CProbe(pWorld, CGameWorld::ENTTYPE_PICKUP, "q", &m_vLog);
		new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "a", &m_vLog);
		new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "b", &m_vLog);
		new CProbe(pWorld, CGameWorld::ENTTYPE_PROJECTILE, "p", &m_vLog);
		EXPECT_EQ(static_cast<CProbe *>(pWorld->FindFirst(CGameWorld::ENTTYPE_LASER))->m_Name, "b");
		EXPECT_EQ(pWorld->FindFirst(-1), nullptr);
		EXPECT_EQ(pWorld->FindFirst(CGameWorld::NUM_ENTTYPES), nullptr);
	});
	EXPECT_EQ(vLog, (std::vector<std::string>{"tick p", "tick b", "tick a", "tick q", "defer p", "defer b", "defer a", "defer q"}));
	RemoveProbes();
}

TEST_F(GameWorld, WalksSurviveUnlinkingAndInsertingDuringATick)
{
	CProbe *pB = nullptr, *pC = nullptr;
	std::vector<std::string> vLog = TickWith([&](CGameWorld *pWorld) {
		new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "a", &m_vLog);
		pB = new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "b", &m_vLog);
		pC = new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "c", &m_vLog);
		// c unlinks the entity after it, and fires a shot into a list the pass has left
		pC->m_pfnOnTick = [pB, this](CProbe *pSelf) {
			pSelf->GameWorld()->RemoveEntity(pB);
			if(!pSelf->GameWorld()->FindFirst(CGameWorld::ENTTYPE_PROJECTILE))
				new CProbe(pSelf->GameWorld(), CGameWorld::ENTTYPE_PROJECTILE, "shot", &m_vLog);
		};
	});
	EXPECT_EQ(vLog, (std::vector<std::string>{"tick c", "tick a", "defer shot", "defer c", "defer a"}));
	// b is unlinked, not deleted
	bool Deleted = false;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		int Lasers = 0;
		for(CEntity *pEnt = pContext->m_World.FindFirst(CGameWorld::ENTTYPE_LASER); pEnt; pEnt = pEnt->TypeNext())
			Lasers++;
		EXPECT_EQ(Lasers, 2);
		for(const std::string &Line : m_vLog)
			Deleted = Deleted || Line == "delete b";
		// nothing unlinks it again: its owner deletes it
		pC->m_pfnOnTick = nullptr;
		delete pB;
	}));
	EXPECT_FALSE(Deleted);
	RemoveProbes();
}

TEST_F(GameWorld, EntitiesMarkedForDestructionLiveToTheEndOfTheTick)
{
	std::vector<std::string> vLog = TickWith([this](CGameWorld *pWorld) {
		CProbe *pA = new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "a", &m_vLog);
		pA->m_pfnOnTick = [](CProbe *pSelf) { pSelf->GameWorld()->DestroyEntity(pSelf); };
	});
	EXPECT_EQ(vLog, (std::vector<std::string>{"tick a", "defer a", "delete a"}));
}

TEST_F(GameWorld, PausedWorldTicksNothingButStillRemovesTheDestroyed)
{
	std::vector<std::string> vLog = TickWith([this](CGameWorld *pWorld) {
		pWorld->m_Paused = true;
		new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "a", &m_vLog);
		CProbe *pB = new CProbe(pWorld, CGameWorld::ENTTYPE_PICKUP, "b", &m_vLog);
		pWorld->DestroyEntity(pB);
		EXPECT_TRUE(pB->IsMarkedForDestroy());
	});
	EXPECT_EQ(vLog, (std::vector<std::string>{"delete b"}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_World.m_Paused = false; }));
	RemoveProbes();
}

TEST_F(GameWorld, RequestedResetResetsEveryEntityOnce)
{
	std::vector<std::string> vLog = TickWith([this](CGameWorld *pWorld) {
		new CProbe(pWorld, CGameWorld::ENTTYPE_LASER, "a", &m_vLog);
		new CProbe(pWorld, CGameWorld::ENTTYPE_PROJECTILE, "p", &m_vLog);
		pWorld->m_ResetRequested = true;
	});
	EXPECT_EQ(vLog, (std::vector<std::string>{"reset p", "reset a", "tick p", "tick a", "defer p", "defer a"}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_FALSE(pContext->m_World.m_ResetRequested); }));
	RemoveProbes();
}

TEST_F(GameWorld, FindEntitiesCountsWithinRadiusPlusProximity)
{
	ASSERT_TRUE(m_Game.Run([this](CGameContext *pContext) {
		CGameWorld *pWorld = &pContext->m_World;
		CProbe *pNear = new CProbe(pWorld, CGameWorld::ENTTYPE_PICKUP, "near", &m_vLog);
		pNear->m_Pos = vec2(110, 100);
		CProbe *pEdge = new CProbe(pWorld, CGameWorld::ENTTYPE_PICKUP, "edge", &m_vLog);
		pEdge->m_Pos = vec2(150, 100); // exactly at radius + proximity: out
		pEdge->m_ProximityRadius = 10;
		CProbe *pFat = new CProbe(pWorld, CGameWorld::ENTTYPE_PICKUP, "fat", &m_vLog);
		pFat->m_Pos = vec2(100, 149);
		pFat->m_ProximityRadius = 10; // 49 < 40 + 10: in

		CEntity *apFound[4] = {nullptr, nullptr, nullptr, nullptr};
		EXPECT_EQ(pWorld->FindEntities(vec2(100, 100), 40, apFound, 4, CGameWorld::ENTTYPE_PICKUP), 2);
		EXPECT_EQ(apFound[0], pFat); // list order: newest first
		EXPECT_EQ(apFound[1], pNear);
		EXPECT_EQ(apFound[2], nullptr);
		EXPECT_EQ(pWorld->FindEntities(vec2(100, 100), 40, nullptr, 4, CGameWorld::ENTTYPE_PICKUP), 2);
		CEntity *pOne = nullptr;
		EXPECT_EQ(pWorld->FindEntities(vec2(100, 100), 40, &pOne, 1, CGameWorld::ENTTYPE_PICKUP), 1);
		EXPECT_EQ(pOne, pFat);
		EXPECT_EQ(pWorld->FindEntities(vec2(100, 100), 40, apFound, 4, 7), 0);
	}));
	RemoveProbes();
}

TEST_F(GameWorld, SegmentsFindTheCharactersTheyTouch)
{
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CGameWorld *pWorld = &pContext->m_World;
		CCharacter *pFar = Body(pWorld, 10, vec2(600, 100));
		CCharacter *pNear = Body(pWorld, 11, vec2(300, 110));
		Body(pWorld, 12, vec2(200, 200)); // off the segment

		vec2 At(-1, -1);
		EXPECT_EQ(pWorld->IntersectCharacter(vec2(0, 100), vec2(1000, 100), 0, At), pNear);
		EXPECT_FLOAT_EQ(At.x, 300);
		EXPECT_FLOAT_EQ(At.y, 100);
		EXPECT_EQ(pWorld->IntersectCharacter(vec2(0, 100), vec2(1000, 100), 0, At, pNear), pFar);
		// a segment of length 0 touches nothing, and the point is not written
		At = vec2(-1, -1);
		EXPECT_EQ(pWorld->IntersectCharacter(vec2(300, 110), vec2(300, 110), 10, At), nullptr);
		EXPECT_EQ(At, vec2(-1, -1));
		// the radius widens the segment: 40 away touches with 15 more, 50 away does not
		EXPECT_EQ(pWorld->IntersectCharacter(vec2(0, 150), vec2(1000, 150), 15, At), pNear);
		EXPECT_EQ(pWorld->IntersectCharacter(vec2(1000, 150), vec2(0, 150), 15, At), pNear);

		std::vector<CCharacter *> vTouched = pWorld->IntersectedCharacters(vec2(0, 100), vec2(1000, 100), 0);
		EXPECT_EQ(vTouched, (std::vector<CCharacter *>{pNear, pFar}));
		EXPECT_FLOAT_EQ(pNear->m_Intersection.x, 300);
		EXPECT_FLOAT_EQ(pFar->m_Intersection.x, 600);
		EXPECT_EQ(pWorld->IntersectedCharacters(vec2(0, 100), vec2(1000, 100), 0, pNear), (std::vector<CCharacter *>{pFar}));
		// into an array: the whole count, as many written as there is room for
		CCharacter *apTouched[2] = {nullptr, nullptr};
		EXPECT_EQ(pWorld->IntersectedCharacters(vec2(0, 100), vec2(1000, 100), 0, apTouched, 2), 2);
		EXPECT_EQ(apTouched[0], pNear);
		EXPECT_EQ(apTouched[1], pFar);
		apTouched[0] = apTouched[1] = nullptr;
		EXPECT_EQ(pWorld->IntersectedCharacters(vec2(0, 100), vec2(1000, 100), 0, apTouched, 1), 2);
		EXPECT_EQ(apTouched[0], pNear);
		EXPECT_EQ(apTouched[1], nullptr);

		EXPECT_EQ(pWorld->ClosestCharacter(vec2(290, 110), 50, nullptr), pNear);
		EXPECT_EQ(pWorld->ClosestCharacter(vec2(290, 110), 50, pNear), nullptr);

		while(CEntity *pEnt = pWorld->FindFirst(CGameWorld::ENTTYPE_CHARACTER))
			delete pEnt;
	}));
}

TEST_F(GameWorld, HooksOnAClientAreLetGoExceptBySuperCharacters)
{
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CGameWorld *pWorld = &pContext->m_World;
		CCharacter *pHolder = Body(pWorld, 10, vec2(100, 100));
		CCharacter *pSuper = Body(pWorld, 11, vec2(200, 100));
		CCharacter *pOther = Body(pWorld, 12, vec2(300, 100));
		for(CCharacter *pChr : {pHolder, pSuper, pOther})
		{
			pChr->m_Core.m_HookedPlayer = pChr == pOther ? 3 : 5;
			pChr->m_Core.m_HookState = HOOK_GRABBED;
			pChr->m_Core.m_TriggeredEvents = 0;
		}
		pSuper->m_Super = true;
		pWorld->ReleaseHooked(5);
		EXPECT_EQ(pHolder->m_Core.m_HookedPlayer, -1);
		EXPECT_EQ(pHolder->m_Core.m_HookState, HOOK_RETRACTED);
		EXPECT_EQ(pHolder->m_Core.m_TriggeredEvents, COREEVENT_HOOK_RETRACT);
		EXPECT_EQ(pSuper->m_Core.m_HookedPlayer, 5);
		EXPECT_EQ(pOther->m_Core.m_HookedPlayer, 3);
		EXPECT_EQ(pOther->m_Core.m_TriggeredEvents, 0);
		while(CEntity *pEnt = pWorld->FindFirst(CGameWorld::ENTTYPE_CHARACTER))
			delete pEnt;
	}));
}

TEST_F(GameWorld, ViewReachAndTheGameLayerMargin)
{
	ASSERT_TRUE(Join("alice"));
	ASSERT_TRUE(m_Game.Run([this](CGameContext *pContext) {
		CProbe *pProbe = new CProbe(&pContext->m_World, CGameWorld::ENTTYPE_LASER, "probe", &m_vLog);
		pContext->m_apPlayers[0]->m_ViewPos = vec2(0, 0);
		struct
		{
			vec2 m_Point;
			bool m_Clipped;
		} aCases[] = {
			{vec2(1000, 0), false},
			{vec2(1000.01f, 0), true},
			{vec2(-1000, 0), false},
			{vec2(0, 800), false},
			{vec2(0, -800.5f), true},
			{vec2(700, 801), true},
			{vec2(800, 760), true}, // inside both ranges but 1103.4 away
			{vec2(700, 790), false}, // 1055.5 away
		};
		for(const auto &Case : aCases)
			EXPECT_EQ(pProbe->NetworkClipped(0, Case.m_Point), Case.m_Clipped) << Case.m_Point.x << "," << Case.m_Point.y;
		// the demo sees everything
		EXPECT_FALSE(pProbe->NetworkClipped(-1, vec2(100000, 100000)));
		// the entity's own position
		pProbe->m_Pos = vec2(500, 500);
		EXPECT_FALSE(pProbe->NetworkClipped(0));
		pProbe->m_Pos = vec2(5000, 0);
		EXPECT_TRUE(pProbe->NetworkClipped(0));

		// 200 tiles around the 32 x 32 game layer still count as inside
		struct
		{
			vec2 m_Point;
			bool m_Clipped;
		} aLayer[] = {
			{vec2(-6431, 0), false},
			{vec2(-6432, 0), true},
			{vec2(232 * 32 + 31, 0), false},
			{vec2(233 * 32, 0), true},
			{vec2(0, 232 * 32 + 31.4f), false},
			{vec2(0, 232 * 32 + 31.5f), true}, // rounds up to the next tile
			{vec2(0, -6432), true},
		};
		for(const auto &Case : aLayer)
			EXPECT_EQ(pProbe->GameLayerClipped(Case.m_Point), Case.m_Clipped) << Case.m_Point.x << "," << Case.m_Point.y;
		delete pProbe;
	}));
}
