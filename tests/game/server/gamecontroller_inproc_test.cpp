/* The race controller in a running game: spawn choice, teleporter exits, warmup and rounds in
 * the game info, and idle players moved to the spectators or kicked. */
#include <engine/shared/config.h>
#include <game/mapitems.h>
#include <game/server_data.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/door.h>
#include <game/server/entities/dragger.h>
#include <game/server/entities/gun.h>
#include <game/server/entities/light.h>
#include <game/server/entities/projectile.h>
#include <game/server/entity.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <mapbuilder.h>
#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

// Lets failure messages show positions.
inline void PrintTo(const vector2_base<float> &Pos, std::ostream *pOut)
{
	*pOut << "(" << Pos.x << ", " << Pos.y << ")";
}

namespace
{
// Stands where a character would stand: the spawn search looks only at positions.
class CStandIn : public CEntity
{
public:
	CStandIn(CGameWorld *pWorld, vec2 Pos) :
		CEntity(pWorld, CGameWorld::ENTTYPE_CHARACTER)
	{
		m_Pos = Pos;
		pWorld->InsertEntity(this);
	}
};

class Controller : public CGameServerFixture
{
protected:
	// Runs the spawn search for the playing team.
	bool Spawn(vec2 *pPos, int Team = 0)
	{
		bool Found = false;
		EXPECT_TRUE(m_Game.Run([&](CGameContext *pContext) { Found = pContext->m_pController->CanSpawn(Team, pPos); }));
		return Found;
	}
	// Pretends the player did nothing for longer than the inactivity limit.
	void MakeIdle(int ClientID)
	{
		ASSERT_TRUE(m_Game.Run([ClientID](CGameContext *pContext) {
			pContext->m_apPlayers[ClientID]->m_LastActionTick = pContext->Server()->Tick() - g_Config.m_SvInactivekickTime * pContext->Server()->TickSpeed() * 60 - 2;
		}));
	}
};
} // namespace

TEST_F(Controller, SpawnChoiceTakesTheLeastCrowdedPointAndTheEarlierOnATie)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		Builder.FillBorder(TILE_SOLID);
		Builder.SetGame(10, 10, ENTITY_OFFSET + 2); // list 1, first in the scan
		Builder.SetGame(30, 10, ENTITY_OFFSET + 2); // list 1
		Builder.SetGame(20, 20, ENTITY_OFFSET + 3); // list 2
	}));
	vec2 Pos(-1, -1);
	// spectators never spawn and the output stays as it was
	EXPECT_FALSE(Spawn(&Pos, -1));
	EXPECT_EQ(Pos, vec2(-1, -1));

	// nobody around: every score is 0 and the first point of the first non-empty list wins
	ASSERT_TRUE(Spawn(&Pos));
	EXPECT_EQ(Pos, TileCentre(10, 10));

	// someone on that point: any point without one wins over it, the farther one first
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { new CStandIn(&pContext->m_World, TileCentre(10, 10)); }));
	ASSERT_TRUE(Spawn(&Pos));
	EXPECT_EQ(Pos, TileCentre(30, 10));

	// someone right beside that one too: the list-2 point farther from both wins
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { new CStandIn(&pContext->m_World, TileCentre(29, 10)); }));
	ASSERT_TRUE(Spawn(&Pos));
	EXPECT_EQ(Pos, TileCentre(20, 20));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		while(CEntity *pEnt = pContext->m_World.FindFirst(CGameWorld::ENTTYPE_CHARACTER))
			delete pEnt;
	}));
}

TEST_F(Controller, MapWithoutSpawnPointsLetsNobodySpawn)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) { Builder.FillBorder(TILE_SOLID); }));
	vec2 Pos;
	EXPECT_FALSE(Spawn(&Pos));
}

TEST_F(Controller, SpawnListsHoldSixtyFourPoints)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		Builder.FillBorder(TILE_SOLID);
		// 70 points of list 0 in scan order; the first one is crowded below
		for(int i = 0; i < 70; i++)
			Builder.SetGame(1 + i % 30, 2 + i / 30, ENTITY_OFFSET + 1);
	}));
	// crowd every point but the 64th and the 65th: only a kept point can win
	vec2 Pos;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		for(int i = 0; i < 70; i++)
		{
			if(i != 63 && i != 64)
				new CStandIn(&pContext->m_World, TileCentre(1 + i % 30, 2 + i / 30));
		}
		EXPECT_TRUE(pContext->m_pController->CanSpawn(0, &Pos));
		while(CEntity *pEnt = pContext->m_World.FindFirst(CGameWorld::ENTTYPE_CHARACTER))
			delete pEnt;
	}));
	EXPECT_EQ(Pos, TileCentre(1 + 63 % 30, 2 + 63 / 30));
}

TEST_F(Controller, TeleporterExitsKeepMapOrderPerNumber)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		RaceRoom(Builder);
		Builder.SetTele(20, 3, TILE_TELEOUT, 3);
		Builder.SetTele(4, 8, TILE_TELEOUT, 3);
		Builder.SetTele(6, 8, TILE_TELEIN, 3); // an entrance is no exit
		Builder.SetTele(9, 9, TILE_TELEOUT, 1);
	}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		auto *pController = static_cast<CGameControllerVortrun *>(pContext->m_pController);
		const std::vector<vec2> &Three = pController->TeleOuts(3);
		ASSERT_EQ(Three.size(), 2u);
		EXPECT_EQ(Three[0], TileCentre(20, 3));
		EXPECT_EQ(Three[1], TileCentre(4, 8));
		EXPECT_EQ(pController->TeleOuts(1).size(), 1u);
		EXPECT_TRUE(pController->TeleOuts(2).empty());
	}));
}

TEST_F(Controller, GameInfoShowsWarmupAndTheRoundStartForPlayersWithoutARun)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->m_pController->DoWarmup(1); }));
	EXPECT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_GAMEINFO, [](const CSnapItemView &It) { return It.As<CNetObj_GameInfo>()->m_WarmupTimer > 0; }, nullptr, WAIT_TIMEOUT_MS, Clients()));

	// at its end the round starts: the world resets and the round start tick moves on
	int StartTick = -1;
	ASSERT_TRUE(WaitGame([&](CGameContext *pContext) {
		StartTick = pContext->m_pController->RoundStartTick();
		return pContext->m_pController->Warmup() == 0 && StartTick > 0;
	}));
	EXPECT_TRUE(CLogCapture::Has("game", "start round type='Vortrun' teamplay='0'"));
	CSnapItemView Item;
	ASSERT_TRUE(WaitForSnapItem(
		*pAlice, NETOBJTYPE_GAMEINFO, [](const CSnapItemView &It) { return It.As<CNetObj_GameInfo>()->m_WarmupTimer == 0; }, &Item, WAIT_TIMEOUT_MS, Clients()));
	bool Living = true;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { Living = pContext->GetPlayerChar(0) != nullptr; }));
	// a living character that does not race sees a timer at zero: the current tick
	if(!Living)
		EXPECT_EQ(Item.As<CNetObj_GameInfo>()->m_RoundStartTick, StartTick);
	else
		EXPECT_GE(Item.As<CNetObj_GameInfo>()->m_RoundStartTick, StartTick);
	EXPECT_EQ(Item.As<CNetObj_GameInfo>()->m_RoundCurrent, 1);
}

TEST_F(Controller, IdlePlayersAreMovedOrKickedByTheSetting)
{
	ASSERT_TRUE(Start({"sv_inactivekick_time 1", "sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	CTestClient *pCarol = Join("carol");
	ASSERT_TRUE(pAlice && pBob && pCarol);

	// 0: to the spectators
	ASSERT_TRUE(m_Game.Execute("sv_inactivekick 0"));
	MakeIdle(0);
	EXPECT_TRUE(WaitForChat(pBob, "'alice' joined the spectators"));

	// 1: to the spectators while spectator slots are free ...
	ASSERT_TRUE(m_Game.Execute("sv_inactivekick 1"));
	ASSERT_TRUE(m_Game.Execute("sv_spectator_slots 2"));
	MakeIdle(1);
	EXPECT_TRUE(WaitForChat(pCarol, "'bob' joined the spectators"));
	// ... and kicked when the spectators fill them
	MakeIdle(2);
	EXPECT_EQ(pCarol->DropReason(WAIT_TIMEOUT_MS, Clients()), "Kicked for inactivity");

	// 2: kicked; a spectator is never looked at
	ASSERT_TRUE(m_Game.Execute("sv_inactivekick 2"));
	MakeIdle(0);
	// a few idle checks later a kick would have closed the connection before the round trip
	ASSERT_TRUE(WaitTicks(5));
	EXPECT_TRUE(pAlice->RoundTrip(WAIT_TIMEOUT_MS, Clients()));
	EXPECT_NE(pAlice->NetState(), 0);
	SetTeam(pBob, 0);
	ASSERT_TRUE(WaitForChat(pAlice, "'bob' joined the game"));
	MakeIdle(1);
	EXPECT_EQ(pBob->DropReason(WAIT_TIMEOUT_MS, Clients()), "Kicked for inactivity");
}

TEST_F(Controller, AuthenticatedIdlePlayersStay)
{
	ASSERT_TRUE(Start({"sv_inactivekick_time 1", "sv_inactivekick 2", "sv_admin_pass secretpw"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	pAlice->SendRconAuth("secretpw");
	ASSERT_TRUE(pAlice->WaitForAuthStates(1));
	MakeIdle(0);
	ASSERT_TRUE(WaitTicks(5));
	EXPECT_TRUE(pAlice->RoundTrip(WAIT_TIMEOUT_MS, Clients()));
	EXPECT_NE(pAlice->NetState(), 0);
	int Authed = -1;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) { Authed = pContext->m_apPlayers[0]->m_Authed; }));
	EXPECT_EQ(Authed, 2);

	// logging out lowers the game's copy as well, and the idle player goes
	pAlice->SendRcon("login");
	EXPECT_EQ(pAlice->DropReason(WAIT_TIMEOUT_MS, Clients()), "Kicked for inactivity");
}

namespace
{
// The idle check as time passes: the server runs on a clock that the test moves on (it follows
// the real time in between), so its main loop runs the ticks of that time back to back.
class IdleOnTheClock : public Controller
{
protected:
	CFakeClock m_Clock{CFakeClock::RUNNING};

	int Team(int ClientID)
	{
		int Team = -2;
		EXPECT_TRUE(m_Game.Run([&](CGameContext *pContext) { Team = pContext->m_apPlayers[ClientID]->GetTeam(); }));
		return Team;
	}
	// An input that counts as activity: a direction.
	static void Move(CTestClient *pClient)
	{
		const int aInput[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
		pClient->SendInputData(pClient->LastSnapTick(), pClient->LastSnapTick() + 1, aInput, 10, 40);
	}
};
} // namespace

// A minute of the clock without activity moves a player (sv_inactivekick 0) or kicks him (2);
// a player who moved in between has his minute from then on.
TEST_F(IdleOnTheClock, PlayersIdleForTheTimeAreMovedOrKicked)
{
	ASSERT_TRUE(Start({"sv_inactivekick_time 1", "sv_inactivekick 0", "sv_spamprotection 0"}));
	CTestClient *pAlice = Join("alice");
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pAlice && pBob);

	ASSERT_TRUE(PassClock(&m_Clock, 40));
	Move(pBob);
	ASSERT_TRUE(Sync());
	// well within the minute for both
	ASSERT_TRUE(PassClock(&m_Clock, 12));
	EXPECT_EQ(Team(0), 0);
	EXPECT_EQ(Team(1), 0);

	// past it for alice only
	ASSERT_TRUE(PassClock(&m_Clock, 12));
	EXPECT_TRUE(WaitForChat(pBob, "'alice' joined the spectators"));
	EXPECT_EQ(Team(1), 0);

	// a minute after his move bob is kicked; alice, a spectator now, is never looked at
	ASSERT_TRUE(m_Game.Execute("sv_inactivekick 2"));
	ASSERT_TRUE(PassClock(&m_Clock, 40));
	EXPECT_EQ(pBob->DropReason(WAIT_TIMEOUT_MS, Clients()), "Kicked for inactivity");
	EXPECT_TRUE(pAlice->RoundTrip(WAIT_TIMEOUT_MS, Clients()));
	EXPECT_EQ(Team(0), -1);
}

TEST_F(Controller, EntityTilesBecomeTheirEntities)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		RaceRoom(Builder);
		for(int i = 0; i < 6; i++)
			Builder.SetGame(3 + i, 10, ENTITY_OFFSET + 6 + i); // the six pickups
		// a light turning by 2 degrees, one beam of one step to the right, pulsing by 3 from full
		Builder.SetGame(10, 15, ENTITY_OFFSET + 12);
		Builder.SetGame(11, 15, ENTITY_OFFSET + 19);
		Builder.SetGame(12, 15, ENTITY_OFFSET + 23);
		// a still light with two beams: two steps down pulsing by 1 from nothing, three steps up
		Builder.SetGame(20, 15, ENTITY_OFFSET + 15);
		Builder.SetGame(20, 16, ENTITY_OFFSET + 20);
		Builder.SetGame(20, 17, ENTITY_OFFSET + 25);
		Builder.SetGame(20, 14, ENTITY_OFFSET + 21);
		// a light without a beam tile next to it
		Builder.SetGame(25, 15, ENTITY_OFFSET + 13);
		// a door of one step to the left
		Builder.SetGame(10, 20, ENTITY_OFFSET + 49);
		Builder.SetGame(9, 20, ENTITY_OFFSET + 19);
		for(int i = 0; i < 4; i++)
			Builder.SetGame(14 + i, 22, ENTITY_OFFSET + 29 + i); // the four guns
		Builder.SetGame(3, 25, ENTITY_OFFSET + 33, ROTATION_90); // turret shot to the right
		Builder.SetGame(26, 3, ENTITY_OFFSET + 34, ROTATION_0); // turret shot down
		Builder.SetGame(25, 5, ENTITY_OFFSET + 42); // dragger
		Builder.SetFront(27, 5, ENTITY_OFFSET + 45); // dragger through walls, front layer
	}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CGameWorld *pWorld = &pContext->m_World;
		auto Count = [pWorld](int Type) {
			int Num = 0;
			for(CEntity *pEnt = pWorld->FindFirst(Type); pEnt; pEnt = pEnt->TypeNext())
				Num++;
			return Num;
		};
		EXPECT_EQ(Count(CGameWorld::ENTTYPE_PICKUP), 6);
		for(CEntity *pEnt = pWorld->FindFirst(CGameWorld::ENTTYPE_PICKUP); pEnt; pEnt = pEnt->TypeNext())
		{
			EXPECT_EQ(pEnt->m_Pos.y, TileCentre(0, 10).y);
			EXPECT_GE(pEnt->m_Pos.x, TileCentre(3, 0).x);
			EXPECT_LE(pEnt->m_Pos.x, TileCentre(8, 0).x);
		}

		// lights 3, door 1, guns 4, draggers 16 per tile
		EXPECT_EQ(Count(CGameWorld::ENTTYPE_LASER), 3 + 1 + 4 + 2 * MAX_CLIENTS);
		std::vector<CLight *> vLights;
		int Doors = 0, Guns = 0, Draggers = 0;
		for(CEntity *pEnt = pWorld->FindFirst(CGameWorld::ENTTYPE_LASER); pEnt; pEnt = pEnt->TypeNext())
		{
			if(CLight *pLight = dynamic_cast<CLight *>(pEnt))
				vLights.push_back(pLight);
			Doors += dynamic_cast<CDoor *>(pEnt) != nullptr;
			Guns += dynamic_cast<CGun *>(pEnt) != nullptr;
			Draggers += dynamic_cast<CDragger *>(pEnt) != nullptr;
		}
		EXPECT_EQ(Doors, 1);
		EXPECT_EQ(Guns, 4);
		EXPECT_EQ(Draggers, 2 * MAX_CLIENTS);
		ASSERT_EQ(vLights.size(), 3u);
		for(CLight *pLight : vLights)
		{
			if(pLight->m_Pos == TileCentre(10, 15))
			{
				EXPECT_FLOAT_EQ(pLight->m_AngularSpeed, 0.034906585f);
				EXPECT_EQ(pLight->m_LengthL, 3);
				EXPECT_LE(pLight->m_CurveLength, 96);
			}
			else
			{
				ASSERT_EQ(pLight->m_Pos, TileCentre(20, 15));
				EXPECT_EQ(pLight->m_AngularSpeed, 0.0f);
				if(pLight->m_LengthL)
				{
					// the beam down: direction 0
					EXPECT_FLOAT_EQ(pLight->m_Rotation, 0.0f);
					EXPECT_EQ(pLight->m_LengthL, 1);
					EXPECT_LE(pLight->m_CurveLength, 192);
				}
				else
				{
					// the beam up: direction 4, full length and still
					EXPECT_FLOAT_EQ(pLight->m_Rotation, 4 * 0.7853982f);
					EXPECT_EQ(pLight->m_CurveLength, 288);
				}
			}
		}

		ASSERT_EQ(Count(CGameWorld::ENTTYPE_PROJECTILE), 2);
		for(CEntity *pEnt = pWorld->FindFirst(CGameWorld::ENTTYPE_PROJECTILE); pEnt; pEnt = pEnt->TypeNext())
		{
			CNetObj_Projectile Info;
			static_cast<CProjectile *>(pEnt)->FillInfo(&Info);
			EXPECT_EQ(Info.m_Type, WEAPON_SHOTGUN);
			if(Info.m_VelX)
			{
				EXPECT_EQ(Info.m_VelX, 100);
				EXPECT_EQ(Info.m_VelY, 0);
			}
			else
				EXPECT_EQ(Info.m_VelY, 100);
		}

		// only pickups say so
		EXPECT_TRUE(pContext->m_pController->OnEntity(7, TileCentre(12, 12), 0, 0, 0));
		EXPECT_FALSE(pContext->m_pController->OnEntity(1, TileCentre(12, 12), 0, 0, 0));
		EXPECT_FALSE(pContext->m_pController->OnEntity(-1, TileCentre(12, 12), 0, 0, 0));
		EXPECT_FALSE(pContext->m_pController->OnEntity(50, TileCentre(12, 12), 0, 0, 0));
	}));
}
