/* The character's lifecycle, input handling, resend decision, snapshot and death, on the real
 * game stepped tick by tick. */
#include <game/collision.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/character.h>
#include <game/server/entities/laser.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>

#include <support/game_stepper.h>
#include <support/vmath_print.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A room: floor, walls, a ceiling to hook, a spawn on the left.
const char gs_aRoomMap[] = R"(
layer game
################################################
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#..............................................#
#.o............................................#
################################################
end
)";

const vec2 gs_SpawnPos(2 * 32 + 16, 11 * 32 + 16);

CNetObj_PlayerInput MakeInput(int Direction, int TargetX, int TargetY, int Jump = 0, int Hook = 0)
{
	CNetObj_PlayerInput Input;
	mem_zero(&Input, sizeof(Input));
	Input.m_Direction = Direction;
	Input.m_TargetX = TargetX;
	Input.m_TargetY = TargetY;
	Input.m_Jump = Jump;
	Input.m_Hook = Hook;
	return Input;
}

class CharacterTest : public ::testing::Test
{
protected:
	CGameStepper m_Game;

	void StartRoom(const std::vector<std::string> &vCommands = {})
	{
		ASSERT_TRUE(m_Game.Start(gs_aRoomMap, vCommands)) << m_Game.Error();
	}
	// One client that has spawned.
	CCharacter *JoinAndSpawn(int ClientID, const char *pName = nullptr)
	{
		EXPECT_TRUE(m_Game.AddClient(ClientID, pName));
		for(int i = 0; i < 5 && !m_Game.Character(ClientID); i++)
			m_Game.Tick();
		return m_Game.Character(ClientID);
	}
	CGameTeams &Teams() { return static_cast<CGameControllerVortrun *>(m_Game.Game()->m_pController)->m_Teams; }
	const CNetObj_Character *SnapCharacter(int Viewer, int ClientID)
	{
		for(const CGameStepper::CSnapItem *pItem : m_Game.Items(Viewer, NETOBJTYPE_CHARACTER))
		{
			if(pItem->m_ID == ClientID)
				return pItem->As<CNetObj_Character>();
		}
		return nullptr;
	}
};

TEST_F(CharacterTest, SpawnBringsToLife)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);
	EXPECT_TRUE(pChr->IsAlive());
	EXPECT_EQ(pChr->m_ProximityRadius, 28.0f);
	EXPECT_EQ(pChr->m_Health, 10);
	EXPECT_EQ(pChr->m_ActiveWeapon, WEAPON_GUN);
	EXPECT_EQ(pChr->m_LastWeapon, WEAPON_HAMMER);
	EXPECT_EQ(pChr->m_QueuedWeapon, -1);
	EXPECT_TRUE(pChr->m_aWeapons[WEAPON_HAMMER].m_Got);
	EXPECT_TRUE(pChr->m_aWeapons[WEAPON_GUN].m_Got);
	EXPECT_EQ(pChr->m_aWeapons[WEAPON_GUN].m_Ammo, -1);
	EXPECT_EQ(pChr->m_RaceState, CCharacter::RACE_NONE);
	EXPECT_EQ(pChr->m_FreezeTime, 0);
	EXPECT_EQ(m_Game.World()->m_Core.m_apCharacters[0], &pChr->m_Core);
	EXPECT_EQ(pChr->m_Core.m_Id, 0);
	EXPECT_EQ(m_Game.World()->FindFirst(CGameWorld::ENTTYPE_CHARACTER), pChr);
}

// The character only feeds its input to the core and moves it: over 200 ticks of running,
// jumping and hooking on a map without race tiles it stays bit for bit on the core run alone.
TEST_F(CharacterTest, MovesExactlyAsTheCoreAlone)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);

	CWorldCore World;
	CTeamsCore TeamsCore;
	CCharacterCore Core;
	Core.Init(&World, m_Game.Game()->Collision(), &TeamsCore);
	Core.m_Id = 0;
	Core.m_Pos = pChr->m_Core.m_Pos;
	Core.m_Vel = pChr->m_Core.m_Vel;
	ASSERT_EQ(Core.m_Pos, gs_SpawnPos);

	auto InputAt = [](int t) {
		if(t < 40)
			return MakeInput(1, 100, 0);
		if(t < 60)
			return MakeInput(1, 100, -30, t < 45 ? 1 : 0); // ground jump
		if(t < 64)
			return MakeInput(1, 100, -30, 1); // held: no second jump
		if(t < 70)
			return MakeInput(-1, -100, -30, 1 - (t & 1)); // air jump
		if(t < 120)
			return MakeInput(-1, 30, -100, 0, 1); // hook the ceiling and swing
		if(t < 140)
			return MakeInput(0, -100, 20);
		if(t < 170)
			return MakeInput(-1, -80, -100, 0, 1); // a second hook
		return MakeInput(1, 1, 1, t % 7 == 0);
	};

	int SeenEvents = 0;
	bool SeenGrab = false;
	for(int t = 0; t < 200; t++)
	{
		CNetObj_PlayerInput Input = InputAt(t);
		m_Game.SetInput(0, Input);
		m_Game.Tick();
		ASSERT_EQ(m_Game.Character(0), pChr) << "tick " << t;

		World.m_Tuning = *m_Game.Game()->Tuning();
		Core.m_Input = Input;
		Core.Tick(true);
		Core.Move();
		Core.Quantize();

		CNetObj_CharacterCore Expected, Actual;
		mem_zero(&Expected, sizeof(Expected));
		mem_zero(&Actual, sizeof(Actual));
		Core.Write(&Expected);
		pChr->m_Core.Write(&Actual);
		ASSERT_EQ(mem_comp(&Expected, &Actual, sizeof(Expected)), 0) << "tick " << t;
		ASSERT_EQ(std::memcmp(&Core.m_Pos, &pChr->m_Core.m_Pos, sizeof(vec2)), 0) << "tick " << t;
		ASSERT_EQ(std::memcmp(&Core.m_Vel, &pChr->m_Core.m_Vel, sizeof(vec2)), 0) << "tick " << t;
		ASSERT_EQ(Core.m_TriggeredEvents, pChr->m_Core.m_TriggeredEvents) << "tick " << t;
		ASSERT_EQ(pChr->m_Pos, pChr->m_Core.m_Pos);
		SeenEvents |= Core.m_TriggeredEvents;
		SeenGrab = SeenGrab || Core.m_HookState == HOOK_GRABBED;
	}
	// the script did run, jump in the air and hook
	EXPECT_NE(pChr->m_Core.m_Pos, gs_SpawnPos);
	EXPECT_TRUE(SeenEvents & COREEVENT_GROUND_JUMP);
	EXPECT_TRUE(SeenEvents & COREEVENT_AIR_JUMP);
	EXPECT_TRUE(SeenEvents & COREEVENT_HOOK_ATTACH_GROUND);
	EXPECT_TRUE(SeenGrab);
}

TEST_F(CharacterTest, PredictedInputBookkeeping)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);

	CNetObj_PlayerInput Input = MakeInput(0, 50, 50);
	m_Game.SetInput(0, Input);
	m_Game.Tick();
	const int LastAction = pChr->m_LastAction;
	EXPECT_EQ(LastAction, m_Game.CurrentTick());
	const int NumInputs = pChr->m_NumInputs;

	// the same bytes again and again: no action
	m_Game.Tick(10);
	EXPECT_EQ(pChr->m_LastAction, LastAction);
	EXPECT_EQ(pChr->m_NumInputs, NumInputs + 10);

	// a zero aim is kept as pointing up
	m_Game.SetInput(0, MakeInput(0, 0, 0));
	m_Game.Tick();
	EXPECT_EQ(pChr->m_Input.m_TargetX, 0);
	EXPECT_EQ(pChr->m_Input.m_TargetY, -1);
	EXPECT_EQ(pChr->m_LastAction, m_Game.CurrentTick());
}

TEST_F(CharacterTest, FireNeedsThreePredictedInputsFirst)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);
	ASSERT_EQ(pChr->m_NumInputs, 0);
	// presses that arrive before the third predicted input are not fired
	for(int i = 0; i < 3; i++)
	{
		m_Game.PressFire(0);
		EXPECT_EQ(pChr->m_AttackTick, 0) << "after " << pChr->m_NumInputs << " inputs";
		m_Game.Tick();
	}
	ASSERT_EQ(pChr->m_NumInputs, 3);
	m_Game.PressFire(0);
	EXPECT_EQ(pChr->m_AttackTick, m_Game.CurrentTick());
	// the press is counted once
	EXPECT_EQ(mem_comp(&pChr->m_LatestPrevInput, &pChr->m_LatestInput, sizeof(CNetObj_PlayerInput)), 0);
}

TEST_F(CharacterTest, IdleEyesBlinkFourTicksInEvery250)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);
	m_Game.SetInput(0, MakeInput(0, 50, 50));
	m_Game.Tick();
	const int LastAction = pChr->m_LastAction;

	for(int i = 0; i < 600; i++)
	{
		m_Game.Tick();
		const CNetObj_Character *pSnap = SnapCharacter(0, 0);
		ASSERT_NE(pSnap, nullptr);
		const int Phase = (m_Game.CurrentTick() - LastAction) % 250;
		EXPECT_EQ(pSnap->m_Emote, Phase >= 246 ? EMOTE_BLINK : EMOTE_NORMAL) << "phase " << Phase;
	}
}

TEST_F(CharacterTest, StateIsResentOnMispredictionHookHitAndEveryThreeSeconds)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);
	// settle on the floor
	m_Game.SetInput(0, MakeInput(0, 50, 50));
	m_Game.Tick(20);

	// standing still is predicted exactly: the last sent state stands for 150 ticks, the
	// 151st sends it again
	const int Sent = pChr->m_ReckoningTick;
	ASSERT_GT(Sent, 0);
	while(m_Game.CurrentTick() < Sent + 150)
	{
		m_Game.Tick();
		ASSERT_EQ(pChr->m_ReckoningTick, Sent) << "tick " << m_Game.CurrentTick();
	}
	m_Game.Tick();
	EXPECT_EQ(pChr->m_ReckoningTick, Sent + 151);

	// walking is not what the input-free prediction expects: sent at once
	m_Game.SetInput(0, MakeInput(1, 50, 50));
	m_Game.Tick();
	EXPECT_EQ(pChr->m_ReckoningTick, m_Game.CurrentTick());

	// stop, wait until the prediction holds again, then hook the ceiling: the tick the hook
	// grabs raises the hook event and sends the state, even though it would be predicted
	m_Game.SetInput(0, MakeInput(0, 0, -100));
	m_Game.Tick(30);
	m_Game.SetInput(0, MakeInput(0, 0, -100, 0, 1));
	bool Grabbed = false;
	for(int i = 0; i < 40 && !Grabbed; i++)
	{
		m_Game.Tick();
		if(pChr->m_Core.m_HookState == HOOK_GRABBED)
		{
			Grabbed = true;
			EXPECT_EQ(pChr->m_ReckoningTick, m_Game.CurrentTick());
			EXPECT_FALSE(pChr->m_Core.m_HookEvent);
		}
	}
	EXPECT_TRUE(Grabbed);

	// the snapshot carries the sent state and its tick
	const CNetObj_Character *pSnap = SnapCharacter(0, 0);
	ASSERT_NE(pSnap, nullptr);
	EXPECT_EQ(pSnap->m_Tick, pChr->m_ReckoningTick);
	CNetObj_CharacterCore SendCore;
	mem_zero(&SendCore, sizeof(SendCore));
	pChr->m_SendCore.Write(&SendCore);
	EXPECT_EQ(pSnap->m_X, SendCore.m_X);
	EXPECT_EQ(pSnap->m_Y, SendCore.m_Y);
	EXPECT_EQ(pSnap->m_HookState, SendCore.m_HookState);
}

TEST_F(CharacterTest, SnapshotFieldsAndPrivateValues)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(JoinAndSpawn(1), nullptr);
	ASSERT_NE(pChr, nullptr);
	m_Game.Tick();

	const CNetObj_Character *pOwn = SnapCharacter(0, 0);
	const CNetObj_Character *pOther = SnapCharacter(1, 0);
	const CNetObj_Character *pDemo = SnapCharacter(-1, 0);
	ASSERT_NE(pOwn, nullptr);
	ASSERT_NE(pOther, nullptr);
	ASSERT_NE(pDemo, nullptr);
	EXPECT_EQ(pOwn->m_Health, 10);
	EXPECT_EQ(pOwn->m_Armor, 10);
	EXPECT_EQ(pDemo->m_Health, 10);
	EXPECT_EQ(pOther->m_Health, 0); // private to the owner, the demo and its spectators
	EXPECT_EQ(pOther->m_Armor, 0);
	EXPECT_EQ(pOwn->m_Weapon, WEAPON_GUN);
	EXPECT_EQ(pOwn->m_AmmoCount, 0); // unlimited ammo is not shown

	// a spectator that follows it sees the private values too
	m_Game.Player(1)->SetTeam(CPlayer::TEAM_SPECTATORS);
	m_Game.Player(1)->m_SpectatorID = 0;
	m_Game.Tick();
	pOther = SnapCharacter(1, 0);
	ASSERT_NE(pOther, nullptr);
	EXPECT_EQ(pOther->m_Health, 10);

	// frozen: the ninja and blinking eyes for everybody, no ammo (a freeze needs the freeze
	// tick, 0, to be more than a second old)
	m_Game.Tick(60);
	ASSERT_TRUE(pChr->Freeze(3));
	m_Game.Tick();
	for(int Viewer : {0, 1, -1})
	{
		const CNetObj_Character *pSnap = SnapCharacter(Viewer, 0);
		ASSERT_NE(pSnap, nullptr);
		EXPECT_EQ(pSnap->m_Weapon, WEAPON_NINJA);
		EXPECT_EQ(pSnap->m_Emote, EMOTE_BLINK);
		EXPECT_EQ(pSnap->m_AmmoCount, 0);
	}
	// deep frozen: the pain face
	pChr->m_DeepFreeze = true;
	m_Game.Tick();
	pOwn = SnapCharacter(0, 0);
	ASSERT_NE(pOwn, nullptr);
	EXPECT_EQ(pOwn->m_Emote, EMOTE_PAIN);
	EXPECT_EQ(pOwn->m_Weapon, WEAPON_NINJA);
}

TEST_F(CharacterTest, OtherRaceTeamsAreHiddenFromRacers)
{
	StartRoom();
	ASSERT_NE(JoinAndSpawn(0), nullptr);
	ASSERT_NE(JoinAndSpawn(1), nullptr);
	ASSERT_NE(JoinAndSpawn(2), nullptr);
	m_Game.SetRaceTeam(1, 3);
	m_Game.Tick();

	EXPECT_EQ(SnapCharacter(0, 1), nullptr);
	EXPECT_EQ(SnapCharacter(1, 0), nullptr);
	EXPECT_NE(SnapCharacter(0, 2), nullptr); // same team 0
	EXPECT_NE(SnapCharacter(-1, 1), nullptr); // the demo sees everything

	// a mod client with show-others on sees them
	m_Game.Player(0)->m_IsUsingVortrunClient = true;
	m_Game.Player(0)->m_ShowOthers = true;
	m_Game.Tick();
	EXPECT_NE(SnapCharacter(0, 1), nullptr);
	m_Game.Player(0)->m_ShowOthers = false;

	// a super viewer sees everybody
	m_Game.Character(0)->m_Super = true;
	m_Game.Tick();
	EXPECT_NE(SnapCharacter(0, 1), nullptr);
	m_Game.Character(0)->m_Super = false;

	// so does a spectator, and a viewer without a character
	m_Game.Player(2)->SetTeam(CPlayer::TEAM_SPECTATORS);
	m_Game.Tick();
	EXPECT_NE(SnapCharacter(2, 1), nullptr);
	EXPECT_NE(SnapCharacter(2, 0), nullptr);
}

TEST_F(CharacterTest, DeathUnlinksAndResetsTheRaceTeam)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0, "victim");
	ASSERT_NE(pChr, nullptr);
	m_Game.SetRaceTeam(0, 4);
	m_Game.ClearMessages();
	const int Tick = m_Game.CurrentTick();

	pChr->Die(0, WEAPON_SELF);
	EXPECT_FALSE(pChr->IsAlive());
	EXPECT_EQ(m_Game.Character(0), nullptr);
	EXPECT_EQ(m_Game.World()->FindFirst(CGameWorld::ENTTYPE_CHARACTER), nullptr);
	EXPECT_EQ(m_Game.World()->m_Core.m_apCharacters[0], nullptr);
	EXPECT_EQ(Teams().m_Core.Team(0), 0);
	EXPECT_EQ(m_Game.Player(0)->m_DieTick, Tick);
	EXPECT_EQ(m_Game.Player(0)->m_RespawnTick, Tick + 25);

	std::vector<CGameStepper::CSentMsg> vKills = m_Game.Messages(NETMSGTYPE_SV_KILLMSG);
	ASSERT_EQ(vKills.size(), 1u);
	EXPECT_EQ(vKills[0].m_ClientID, -1);
	EXPECT_EQ(vKills[0].m_vBody.size() > 0, true);
	EXPECT_EQ(MessageInts(vKills[0]), (std::vector<int>{0, 0, -2, 0}));
	EXPECT_TRUE(vKills[0].m_Flags & IServer::MSGFLAG_VITAL);

	// the player deletes it at its next tick and, without input, respawns 3 seconds later
	m_Game.Tick(149);
	EXPECT_EQ(m_Game.Character(0), nullptr);
	m_Game.Tick();
	ASSERT_NE(m_Game.Character(0), nullptr);
	EXPECT_NE(m_Game.Character(0)->m_Core.m_Pos, vec2(0, 0));
}

// A world reset ends every character; until its player deletes it, such a character stays in
// the world and must not act in the reset's tick, such as fire the rifle it holds.
TEST_F(CharacterTest, CharacterEndedByAWorldResetDoesNotActInItsTick)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0, "gunner");
	ASSERT_NE(pChr, nullptr);
	m_Game.Tick(3);
	ASSERT_TRUE(pChr->GiveWeapon(WEAPON_RIFLE, -1));
	pChr->SetWeapon(WEAPON_RIFLE);
	pChr->m_ReloadTimer = 1000; // no shot as the fire input arrives
	m_Game.HoldFire(0, true);

	// held and reloaded, the rifle fires in the next tick
	pChr->m_ReloadTimer = 0;
	m_Game.Tick();
	ASSERT_EQ(m_Game.Entities<CLaser>().size(), 1u);
	ASSERT_EQ(m_Game.CountSound(-1, SOUND_RIFLE_FIRE), 1);

	pChr->m_ReloadTimer = 0;
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	EXPECT_TRUE(m_Game.Entities<CLaser>().empty());
	EXPECT_EQ(m_Game.CountSound(-1, SOUND_RIFLE_FIRE), 0);
	EXPECT_EQ(m_Game.Character(0), nullptr);
}

TEST_F(CharacterTest, GroundedHealthAndArmor)
{
	StartRoom();
	CCharacter *pChr = JoinAndSpawn(0);
	ASSERT_NE(pChr, nullptr);
	m_Game.Tick(20);
	EXPECT_TRUE(pChr->IsGrounded());
	m_Game.Place(0, vec2(20 * 32 + 16, 5 * 32 + 16));
	EXPECT_FALSE(pChr->IsGrounded());

	struct CCase
	{
		int m_Before;
		int m_Amount;
		bool m_Result;
		int m_After;
	};
	const CCase aCases[] = {
		{0, 10, true, 10},
		{9, 5, true, 10},
		{10, 1, false, 10},
		{12, 1, false, 12},
		{3, -5, true, 0},
		{4, 2, true, 6},
	};
	for(const CCase &Case : aCases)
	{
		pChr->m_Health = Case.m_Before;
		EXPECT_EQ(pChr->IncreaseHealth(Case.m_Amount), Case.m_Result);
		EXPECT_EQ(pChr->m_Health, Case.m_After);
		pChr->m_Armor = Case.m_Before;
		EXPECT_EQ(pChr->IncreaseArmor(Case.m_Amount), Case.m_Result);
		EXPECT_EQ(pChr->m_Armor, Case.m_After);
	}
}

} // namespace
