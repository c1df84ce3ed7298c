/* Every map device and every weapon at once: 16 characters of several race teams (the super
 * team among them) with random inputs, team changes, deaths, reconnects and switch changes,
 * for a few thousand ticks. Run in the sanitizer build, any fault in the devices shows. */
#include <game/server/entities/character.h>
#include <game/server/entities/door.h>
#include <game/server/entities/dragger.h>
#include <game/server/entities/gun.h>
#include <game/server/entities/laser.h>
#include <game/server/entities/light.h>
#include <game/server/entities/pickup.h>
#include <game/server/entities/plasma.h>
#include <game/server/entities/projectile.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
enum
{
	MAP_W = 80,
	MAP_H = 40,
	NUM_TICKS = 3000,
	NUM_SWITCHES = 3,
};

int Entity(int Number) { return ENTITY_OFFSET + Number; }

// One device of every kind, in the game layer and again in the switch layer (switch numbers
// 1..3), on a course of floors, freeze and unfreeze strips, movers and switch tiles.
CMapBuilder DeviceCourse()
{
	CMapBuilder B(MAP_W, MAP_H);
	B.FillBorder(TILE_SOLID);
	for(int x = 2; x < MAP_W - 2; x += 6)
		B.SetGame(x, MAP_H - 2, Entity(1)); // spawn points along the bottom
	for(int x = 4; x < MAP_W - 4; x++)
	{
		B.SetGame(x, 12, x % 9 ? TILE_SOLID : TILE_NOLASER);
		B.SetGame(x, 26, x % 11 == 0 ? TILE_AIR : TILE_SOLID);
	}
	for(int x = 10; x < 20; x++)
	{
		B.SetGame(x, MAP_H - 3, TILE_FREEZE);
		B.SetGame(x + 20, MAP_H - 3, TILE_UNFREEZE);
		B.SetGame(x + 40, 25, TILE_MOVER, ROTATION_90);
	}

	// a device row in each band: the game layer, the switch layer, the front layer
	const int aRows[] = {6, 19, 33};
	for(int Band = 0; Band < 3; Band++)
	{
		const int y = aRows[Band];
		const bool Switch = Band == 1;
		auto Put = [&](int x, int yy, int Tile, int Flags = 0) {
			if(Switch)
				B.SetSwitch(x, yy, Tile, 1 + x % NUM_SWITCHES, 0, Flags);
			else if(Band == 2)
				B.SetFront(x, yy, Tile, Flags);
			else
				B.SetGame(x, yy, Tile, Flags);
		};
		int x = 3;
		// pickups: disarm, freeze, shotgun, grenade, ninja, rifle
		for(int e = 6; e <= 11; e++, x += 2)
			Put(x, y, Entity(e));
		// lights of every speed, each with length and animation neighbours
		for(int e = 12; e <= 18; e++, x += 4)
		{
			Put(x, y, Entity(e));
			Put(x + 1, y, Entity(19 + e % 3));
			Put(x + 2, y, Entity(22 + e % 6));
			Put(x, y + 1, Entity(21));
		}
		// turrets, turret shots in four directions, draggers of both kinds, doors
		for(int e = 29; e <= 32; e++, x += 2)
			Put(x, y, Entity(e));
		const int aFlags[] = {ROTATION_0, ROTATION_90, ROTATION_180, ROTATION_270};
		for(int f = 0; f < 4; f++, x += 2)
			Put(x, y, Entity(33 + f % 2), aFlags[f]);
		for(int e = 42; e <= 47; e++, x += 2)
			Put(x, y, Entity(e));
		Put(x, y, Entity(49));
		Put(x, y + 1, Entity(20));
		Put(x + 1, y, Entity(21));
		x += 3;
		if(Switch)
		{
			// switch tiles the characters run over: on, off, timed on, timed off
			const int aTypes[] = {TILE_SWITCHOPEN, TILE_SWITCHCLOSE, TILE_SWITCHTIMEDOPEN, TILE_SWITCHTIMEDCLOSE};
			for(int i = 0; i < 12; i++)
				B.SetSwitch(5 + i * 5, MAP_H - 2, aTypes[i % 4], 1 + i % NUM_SWITCHES, 2);
		}
	}
	return B;
}

struct CFuzzer
{
	CGameStepper &m_Game;
	std::mt19937 m_Rng;

	int Rand(int Min, int Max) { return std::uniform_int_distribution<int>(Min, Max)(m_Rng); }
	bool Chance(int Percent) { return Rand(0, 99) < Percent; }

	void RandomInput(int ClientID)
	{
		CNetObj_PlayerInput Input = m_Game.Input(ClientID);
		Input.m_Direction = Rand(-1, 1);
		Input.m_TargetX = Rand(-400, 400);
		Input.m_TargetY = Rand(-400, 400);
		Input.m_Jump = Chance(20);
		Input.m_Hook = Chance(30);
		if(Chance(30))
			Input.m_Fire++;
		if(Chance(5))
			Input.m_NextWeapon += Rand(1, 3);
		if(Chance(5))
			Input.m_PrevWeapon += Rand(1, 3);
		Input.m_WantedWeapon = Chance(10) ? Rand(0, 7) : 0;
		m_Game.SetInput(ClientID, Input, Chance(80));
	}

	void RandomEvent(int ClientID)
	{
		CCharacter *pChr = m_Game.Character(ClientID);
		CPlayer *pPlayer = m_Game.Player(ClientID);
		switch(Rand(0, 12))
		{
		case 0:
			if(pChr)
				pChr->GiveAllWeapons();
			break;
		case 1:
			if(pChr)
				pChr->GiveNinja();
			break;
		case 2:
			if(pPlayer)
				pPlayer->KillCharacter(-3);
			break;
		case 3:
			if(pPlayer)
			{
				pPlayer->m_RespawnTick = 0;
				pPlayer->Respawn();
			}
			break;
		case 4:
		{
			// a race team change, the super team among them
			const int Team = Chance(25) ? TEAM_SUPER : Rand(0, 5);
			if(pChr)
			{
				pChr->m_Super = Team == TEAM_SUPER;
				m_Game.SetRaceTeam(ClientID, Team);
			}
			break;
		}
		case 5:
			m_Game.DropClient(ClientID, "fuzz");
			m_Game.AddClient(ClientID);
			break;
		case 6:
			if(pChr)
				m_Game.Place(ClientID, vec2(Rand(40, MAP_W * 32 - 40), Rand(40, MAP_H * 32 - 40)));
			break;
		case 7:
			if(pChr)
				pChr->Freeze();
			break;
		case 8:
		{
			CCollision *pCollision = m_Game.Game()->Collision();
			const int Number = Rand(0, pCollision->NumSwitchers() - 1);
			if(CSwitchState *pState = pCollision->SwitchState(Number))
				pState->m_aStatus[Rand(0, 15)] = Chance(50);
			break;
		}
		case 9:
			if(pPlayer && Chance(20))
				pPlayer->SetTeam(pPlayer->GetTeam() == CPlayer::TEAM_SPECTATORS ? CPlayer::TEAM_GAME : CPlayer::TEAM_SPECTATORS);
			break;
		case 10:
			if(pPlayer)
			{
				pPlayer->m_IsUsingVortrunClient = Chance(50);
				pPlayer->m_ShowOthers = Chance(50);
			}
			break;
		default:
			break;
		}
	}
};

void ExpectSane(CGameStepper &Game)
{
	for(CCharacter *pChr : Game.Entities<CCharacter>())
	{
		EXPECT_TRUE(std::isfinite(pChr->m_Pos.x) && std::isfinite(pChr->m_Pos.y));
		EXPECT_GE(pChr->m_ActiveWeapon, 0);
		EXPECT_LT(pChr->m_ActiveWeapon, NUM_WEAPONS);
	}
	for(CDragger *pDragger : Game.Entities<CDragger>())
		EXPECT_TRUE(std::isfinite(pDragger->m_Pos.x) && std::isfinite(pDragger->m_Pos.y));
}
} // namespace

TEST(DevicesFuzz, EveryDeviceAndWeaponWithSixteenPlayersOfSeveralTeams)
{
	CGameStepper Game;
	ASSERT_TRUE(Game.Start(DeviceCourse())) << Game.Error();
	ASSERT_GE(Game.Game()->Collision()->NumSwitchers(), NUM_SWITCHES + 1);
	// the controller made every kind of device from the tiles
	EXPECT_FALSE(Game.Entities<CPickup>().empty());
	EXPECT_FALSE(Game.Entities<CLight>().empty());
	EXPECT_FALSE(Game.Entities<CGun>().empty());
	EXPECT_FALSE(Game.Entities<CProjectile>().empty());
	EXPECT_EQ(Game.Entities<CDragger>().size() % 16, 0u);
	EXPECT_FALSE(Game.Entities<CDragger>().empty());
	EXPECT_FALSE(Game.Entities<CDoor>().empty());

	for(int i = 0; i < CGameStepper::MAX_CLIENTS; i++)
		ASSERT_TRUE(Game.AddClient(i));
	Game.Tick(2);
	CFuzzer Fuzzer{Game, std::mt19937(12)};
	for(int i = 0; i < CGameStepper::MAX_CLIENTS; i++)
	{
		const int Team = i % 4 == 3 ? TEAM_SUPER : i % 4;
		if(CCharacter *pChr = Game.Character(i))
		{
			pChr->m_Super = Team == TEAM_SUPER;
			Game.SetRaceTeam(i, Team);
		}
	}

	int SeenPlasma = 0, SeenLasers = 0;
	for(int Tick = 0; Tick < NUM_TICKS; Tick++)
	{
		for(int i = 0; i < CGameStepper::MAX_CLIENTS; i++)
		{
			Fuzzer.RandomInput(i);
			if(Fuzzer.Chance(2))
				Fuzzer.RandomEvent(i);
		}
		Game.Tick();
		SeenPlasma += !Game.Entities<CPlasma>().empty();
		SeenLasers += !Game.Entities<CLaser>().empty();
		if(Tick % 100 == 0)
		{
			ExpectSane(Game);
			Game.ClearMessages();
		}
		if(testing::Test::HasFailure())
			break;
	}
	EXPECT_GT(SeenPlasma, 0);
	EXPECT_GT(SeenLasers, 0);

	// a world reset in the middle of it all: the shots of the round go, the map's devices stay
	const size_t NumLights = Game.Entities<CLight>().size();
	const size_t NumDraggers = Game.Entities<CDragger>().size();
	const size_t NumGuns = Game.Entities<CGun>().size();
	Game.World()->m_ResetRequested = true;
	Game.Tick();
	EXPECT_TRUE(Game.Entities<CPlasma>().empty());
	EXPECT_TRUE(Game.Entities<CLaser>().empty());
	EXPECT_EQ(Game.Entities<CLight>().size(), NumLights);
	EXPECT_EQ(Game.Entities<CDragger>().size(), NumDraggers);
	EXPECT_EQ(Game.Entities<CGun>().size(), NumGuns);
	EXPECT_FALSE(Game.Entities<CLight>().empty());
	EXPECT_FALSE(Game.Entities<CPickup>().empty());
	EXPECT_FALSE(Game.Entities<CDoor>().empty());
	for(int Tick = 0; Tick < 200; Tick++)
	{
		for(int i = 0; i < CGameStepper::MAX_CLIENTS; i++)
			Fuzzer.RandomInput(i);
		Game.Tick();
	}
}
