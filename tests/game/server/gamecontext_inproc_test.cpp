/* The game context under the real server engine: joining, entering, the snapshot items of
 * players and the game, the map scan with its rule tiles and entities, per-map configuration
 * files, map changes and the interface queries. */
#include <engine/shared/config.h>
#include <engine/shared/protocol.h>
#include <game/mapitems.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/gamecontroller.h>
#include <game/server/player.h>
#include <game/server/score.h>
#include <game/server/teams.h>
#include <game/server_data.h>

#include <mapbuilder.h>
#include <support/base_log_capture.h>
#include <support/game_server_fixture.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
class GameContext : public CGameServerFixture
{
};

// Whether Needle occurs in Haystack in order (other elements may lie between).
bool InOrder(const std::vector<int> &Haystack, const std::vector<int> &Needle)
{
	size_t n = 0;
	for(int Value : Haystack)
	{
		if(n < Needle.size() && Value == Needle[n])
			n++;
	}
	return n == Needle.size();
}
} // namespace

TEST_F(GameContext, JoinGetsMotdOptionsTuningThenReadyToEnter)
{
	ASSERT_TRUE(Start({"sv_motd Welcome aboard"}));
	CTestClient *pClient = Join("alice");
	ASSERT_TRUE(pClient);

	const std::vector<int> vIDs = ArrivedGameMessageIDs(*pClient);
	EXPECT_TRUE(InOrder(vIDs, {NETMSGTYPE_SV_MOTD, NETMSGTYPE_SV_VOTECLEAROPTIONS, NETMSGTYPE_SV_TUNEPARAMS, NETMSGTYPE_SV_READYTOENTER}));
	// no options: no option list
	EXPECT_EQ(std::count(vIDs.begin(), vIDs.end(), (int)NETMSGTYPE_SV_VOTEOPTIONLISTADD), 0);
	// nothing of the game comes before the motd, and the ready message closes the handshake
	ASSERT_FALSE(vIDs.empty());
	EXPECT_EQ(vIDs.front(), NETMSGTYPE_SV_MOTD);

	for(const auto &Msg : pClient->Messages())
	{
		if(!Msg.m_System && Msg.m_MsgID == NETMSGTYPE_SV_MOTD)
		{
			EXPECT_EQ(MessageText(Msg), "Welcome aboard");
		}
	}

	// the tuning as stored, the race values of a first map included
	std::vector<int> vTuning = IntMessage(*pClient, NETMSGTYPE_SV_TUNEPARAMS);
	CTuningParams Expected = RaceTuning();
	ASSERT_EQ((int)vTuning.size(), CTuningParams::Num());
	for(int i = 0; i < CTuningParams::Num(); i++)
		EXPECT_EQ(vTuning[i], Expected.StoredValue(i)) << CTuningParams::m_apNames[i];
}

TEST_F(GameContext, EnteredPlayersAreSnappedWithTheirInfosAndTheGameInfo)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pBob);

	for(CTestClient *pViewer : {pAlice, pBob})
	{
		const int Self = pViewer == pAlice ? 0 : 1;
		for(int ID = 0; ID < 2; ID++)
		{
			CSnapItemView Item;
			ASSERT_TRUE(WaitForSnapItem(
				*pViewer, NETOBJTYPE_CLIENTINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, Clients()));
			const CNetObj_ClientInfo *pInfo = Item.As<CNetObj_ClientInfo>();
			ASSERT_TRUE(pInfo);
			EXPECT_EQ(IntsToStr(pInfo->m_aName, 4), ID == 0 ? "alice" : "bob");
			EXPECT_EQ(IntsToStr(pInfo->m_aClan, 3), "");
			EXPECT_EQ(IntsToStr(pInfo->m_aSkin, 6), "default");
			EXPECT_EQ(pInfo->m_Country, -1);

			ASSERT_TRUE(WaitForSnapItem(
				*pViewer, NETOBJTYPE_PLAYERINFO, [ID](const CSnapItemView &It) { return It.m_ID == ID; }, &Item, WAIT_TIMEOUT_MS, Clients()));
			const CNetObj_PlayerInfo *pPlayer = Item.As<CNetObj_PlayerInfo>();
			ASSERT_TRUE(pPlayer);
			EXPECT_EQ(pPlayer->m_ClientID, ID);
			EXPECT_EQ(pPlayer->m_Local, ID == Self ? 1 : 0);
			EXPECT_EQ(pPlayer->m_Team, 0);
			EXPECT_EQ(pPlayer->m_Score, -9999); // no time on this map
		}

		CSnapItemView Game;
		ASSERT_TRUE(WaitForSnapItem(*pViewer, NETOBJTYPE_GAMEINFO, nullptr, &Game, WAIT_TIMEOUT_MS, Clients()));
		EXPECT_EQ(Game.m_ID, 0);
		const CNetObj_GameInfo *pGame = Game.As<CNetObj_GameInfo>();
		ASSERT_TRUE(pGame);
		EXPECT_EQ(pGame->m_GameFlags, 0);
		EXPECT_EQ(pGame->m_GameStateFlags, 0);
		EXPECT_EQ(pGame->m_RoundCurrent, 1);
		EXPECT_EQ(pGame->m_ScoreLimit, 0);
		EXPECT_EQ(pGame->m_TimeLimit, 0);
		// no spectator info for a playing client
		EXPECT_TRUE(SnapItems(*pViewer, NETOBJTYPE_SPECTATORINFO).empty());
	}
}

TEST_F(GameContext, PlayerThatJoinsTheGameSpawnsAtTheSpawnPoint)
{
	// in tournament mode a client starts as a spectator
	ASSERT_TRUE(Start({"sv_tournament_mode 1"}));
	CTestClient *pClient = Join("alice");
	ASSERT_TRUE(pClient);
	CSnapItemView Info;
	ASSERT_TRUE(WaitForSnapItem(*pClient, NETOBJTYPE_PLAYERINFO, nullptr, &Info, WAIT_TIMEOUT_MS, Clients()));
	EXPECT_EQ(Info.As<CNetObj_PlayerInfo>()->m_Team, -1);
	EXPECT_TRUE(WaitForSnapItem(*pClient, NETOBJTYPE_SPECTATORINFO, nullptr, nullptr, WAIT_TIMEOUT_MS, Clients()));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_FALSE(pContext->IsClientPlayer(0)); }));

	// acknowledged at the full rate, the client sees every event of its snapshots
	ASSERT_TRUE(pClient->WaitForFullSnapRate(WAIT_TIMEOUT_MS, Clients()));
	SetTeam(pClient, 0);
	ASSERT_TRUE(WaitForChat(pClient, "'alice' joined the game"));
	// fire asks to spawn; the team change lets it happen half a second later
	const int aFire[10] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 0};
	pClient->SendInputData(pClient->LastSnapTick(), pClient->LastSnapTick() + 1, aFire, 10, 40);
	// the spawn effect marks where the character came to life: the centre of tile (5, 5)
	CSnapItemView Spawn;
	ASSERT_TRUE(WaitForSnapItem(*pClient, NETEVENTTYPE_SPAWN, nullptr, &Spawn, WAIT_TIMEOUT_MS, Clients()));
	const CNetEvent_Spawn *pSpawn = Spawn.As<CNetEvent_Spawn>();
	ASSERT_TRUE(pSpawn);
	EXPECT_EQ(pSpawn->m_X, 5 * 32 + 16);
	EXPECT_EQ(pSpawn->m_Y, 5 * 32 + 16);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_TRUE(pContext->IsClientPlayer(0)); }));
}

TEST_F(GameContext, EnterAndLeaveAreAnnounced)
{
	ASSERT_TRUE(Start({"sv_welcome Have fun"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	CChatLine Line;
	ASSERT_TRUE(WaitForChat(pAlice, "'alice' entered and joined the game", &Line));
	EXPECT_EQ(Line.m_ClientID, -1);
	EXPECT_EQ(Line.m_Team, 0);
	EXPECT_TRUE(WaitForChat(pAlice, "Vortrun race mod, version"));
	EXPECT_TRUE(WaitForChat(pAlice, "/info"));
	EXPECT_TRUE(WaitForChat(pAlice, "Have fun"));

	CTestClient *pBob = Join("bob");
	ASSERT_TRUE(pBob);
	EXPECT_TRUE(WaitForChat(pAlice, "'bob' entered and joined the game"));
	pBob->Disconnect("gone fishing");
	EXPECT_TRUE(WaitForChat(pAlice, "'bob' has left the game (gone fishing)"));
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[1] == nullptr; }));
}

TEST_F(GameContext, ReadyClientHasAPlayerButIsNotTickedUntilItEnters)
{
	ASSERT_TRUE(Start());
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	int ChatScore = -1;
	bool HasPlayer = false, Ready = true;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		HasPlayer = pContext->m_apPlayers[0] != nullptr;
		Ready = pContext->IsClientReady(0);
		ChatScore = pContext->m_apPlayers[0]->m_ChatScore;
	}));
	EXPECT_TRUE(HasPlayer);
	EXPECT_TRUE(Ready);
	EXPECT_EQ(ChatScore, 0);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_FALSE(pContext->IsClientReady(5));
		EXPECT_TRUE(pContext->IsClientPlayer(5)); // no player
	}));
}

TEST_F(GameContext, InterfaceQueries)
{
	{
		// before its first map the context has no controller
		CGameContext *pFresh = static_cast<CGameContext *>(CreateGameServer());
		EXPECT_STREQ(pFresh->GameType(), "");
		EXPECT_STREQ(pFresh->NetVersion(), GAME_NETVERSION);
		EXPECT_LE(str_length(pFresh->Version()), 31);
		EXPECT_TRUE(pFresh->PlayerCollision());
		EXPECT_TRUE(pFresh->PlayerHooking());
		delete pFresh;
	}
	ASSERT_TRUE(Start());
	EXPECT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_STREQ(pContext->GameType(), "Vortrun"); }));
}

TEST_F(GameContext, RuleTilesOfBothLayersAndEntityTilesAreScanned)
{
	CLogCapture::Install();
	CLogCapture::Clear();
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		RaceRoom(Builder);
		Builder.SetGame(10, 10, TILE_NOPLAYERCOLLISION);
		Builder.SetGame(11, 10, TILE_NOHITOTHERS);
		Builder.SetFront(12, 10, TILE_NOPLAYERHOOK);
		Builder.SetFront(13, 10, TILE_OLDLASER);
		Builder.SetGame(14, 10, TILE_NOENDLESSHOOK);
		// two more spawn points in the other lists
		Builder.SetGame(20, 20, ENTITY_OFFSET + 2);
		Builder.SetFront(21, 20, ENTITY_OFFSET + 3);
	}));
	bool Collision = true, Hooking = true;
	int Hit = -1, OldLaser = -1, EndlessDrag = -1;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		Collision = pContext->PlayerCollision();
		Hooking = pContext->PlayerHooking();
		Hit = g_Config.m_SvHit;
		OldLaser = g_Config.m_SvOldLaser;
		EndlessDrag = g_Config.m_SvEndlessDrag;
	}));
	EXPECT_FALSE(Collision);
	EXPECT_FALSE(Hooking);
	EXPECT_EQ(Hit, 0);
	EXPECT_EQ(OldLaser, 1);
	EXPECT_EQ(EndlessDrag, 1);
	EXPECT_TRUE(CLogCapture::Has("Game Layer", "Found No Collision Tile"));
	EXPECT_TRUE(CLogCapture::Has("Game Layer", "Found No Weapons Hitting others Tile"));
	EXPECT_TRUE(CLogCapture::Has("Game Layer", "Found No Unlimited hook time Tile"));
	EXPECT_TRUE(CLogCapture::Has("Front Layer", "Found No Player Hooking Tile"));
	EXPECT_TRUE(CLogCapture::Has("Front Layer", "Found Old Laser Tile"));
}

TEST_F(GameContext, MapConfigFilesRunInOrderAndRuleTilesOverrideThem)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		RaceRoom(Builder);
		Builder.SetGame(10, 10, TILE_NOHITOTHERS);
	}));
	std::filesystem::create_directories(m_Server.Dir() + "/data/maps");
	std::ofstream(m_Server.Dir() + "/data/maps/inproc.cfg") << "sv_motd first\nsv_hit 1\nsv_welcome from the cfg\n";
	std::ofstream(m_Server.Dir() + "/data/maps/inproc.map.cfg") << "sv_motd second\n";

	// a map change runs them (and the rule tile after them)
	ASSERT_TRUE(m_Game.Execute("reload"));
	ASSERT_TRUE(WaitGame([](CGameContext *) { return str_comp(g_Config.m_SvMotd, "second") == 0; }));
	ASSERT_TRUE(m_Game.Run([](CGameContext *) {
		EXPECT_STREQ(g_Config.m_SvWelcome, "from the cfg");
		EXPECT_EQ(g_Config.m_SvHit, 0);
	}));
}

TEST_F(GameContext, MapNameThatLeavesTheMapFolderRunsNoConfigFile)
{
	CLogCapture::Install();
	CLogCapture::Clear();
	ASSERT_TRUE(Start());
	std::filesystem::create_directories(m_Server.Dir() + "/data/maps");
	// what "data/maps/../escape.cfg" would reach
	std::ofstream(m_Server.Dir() + "/data/escape.cfg") << "sv_motd escaped\n";

	// Configuration run between the map load and the game's set-up can change sv_map; the
	// game's set-up must not build a path out of it.
	ASSERT_TRUE(m_Game.Run([this](CGameContext *) {
		char aMap[128];
		str_copy(aMap, g_Config.m_SvMap, sizeof(aMap));
		str_copy(g_Config.m_SvMap, "../escape", sizeof(g_Config.m_SvMap));
		m_Game.OnShutdown();
		m_Game.OnInit();
		str_copy(g_Config.m_SvMap, aMap, sizeof(g_Config.m_SvMap));
	}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *) { EXPECT_STRNE(g_Config.m_SvMotd, "escaped"); }));
	EXPECT_TRUE(CLogCapture::Has("game", "refused to execute 'data/maps/../escape.cfg': the map name must stay inside the storage folders"));
}

TEST_F(GameContext, MapChangeRebuildsPlayersAndKeepsTuningAndScoreStore)
{
	ASSERT_TRUE(Start({"sv_hit 0"}));
	CTestClient *pAlice = Join("alice");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(WaitForChat(pAlice, "entered and joined"));

	int HitOnFirstMap = -1;
	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		HitOnFirstMap = g_Config.m_SvHit;
		pContext->Tuning()->Set("gravity", 0.25f);
		pContext->m_apPlayers[0]->m_Score = 77;
		// one vote option, as the vote commands append it
		auto *pOption = (CGameContext::CVoteOptionServer *)pContext->m_pVoteOptionHeap->Allocate(sizeof(CGameContext::CVoteOptionServer) + 8);
		pOption->m_pNext = pOption->m_pPrev = nullptr;
		str_copy(pOption->m_aDescription, "kept option", sizeof(pOption->m_aDescription));
		str_copy(pOption->m_aCommand, "say hi", 8);
		pContext->m_pVoteOptionFirst = pContext->m_pVoteOptionLast = pOption;
		pContext->m_NumVoteOptions = 1;
		// a running vote is dropped without a word
		pContext->m_VoteCloseTime = time_get() + time_freq() * 25;
	}));
	// the configured value stands on the first map
	EXPECT_EQ(HitOnFirstMap, 0);

	ClearMessages(*pAlice);
	ASSERT_TRUE(m_Game.Execute("reload"));
	// the client loads the map again and comes back
	ASSERT_TRUE(pAlice->FollowMapChange("alice", WAIT_TIMEOUT_MS, Clients())) << pAlice->m_Failure;
	ASSERT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_apPlayers[0] && pContext->m_apPlayers[0]->m_Score == -9999; }));

	ASSERT_TRUE(m_Game.Run([&](CGameContext *pContext) {
		float Gravity = 0;
		pContext->Tuning()->Get("gravity", &Gravity);
		EXPECT_FLOAT_EQ(Gravity, 0.25f);
		// the store is made anew at every map start
		EXPECT_NE(pContext->Score(), nullptr);
		// after a map change sv_hit is forced back
		EXPECT_EQ(g_Config.m_SvHit, 1);
		EXPECT_EQ(pContext->m_NumVoteOptions, 1);
		ASSERT_TRUE(pContext->m_pVoteOptionFirst);
		EXPECT_STREQ(pContext->m_pVoteOptionFirst->m_aDescription, "kept option");
		EXPECT_EQ(pContext->m_VoteCloseTime, 0);
	}));
	// a client that was in the game before the change is not announced again
	ASSERT_TRUE(Sync());
	EXPECT_FALSE(HasChat(*pAlice, "entered and joined"));
	EXPECT_FALSE(HasChat(*pAlice, "Vote aborted"));
	EXPECT_FALSE(HasChat(*pAlice, "Vote failed"));
}

TEST_F(GameContext, ExplosionsPushByDistanceAndByTheHitRules)
{
	ASSERT_TRUE(Start());
	ASSERT_TRUE(Join("alice"));
	ASSERT_TRUE(Join("bob"));
	ASSERT_TRUE(WaitAlive(0));
	ASSERT_TRUE(WaitAlive(1));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CCharacter *pAlice = pContext->GetPlayerChar(0);
		CCharacter *pBob = pContext->GetPlayerChar(1);
		auto Still = [&]() {
			for(CCharacter *pChr : {pAlice, pBob})
			{
				pChr->m_Core.m_Vel = vec2(0, 0);
				pChr->m_Pos = vec2(400, 400);
			}
		};

		// at the centre: straight down with the full 6, pushed by twice that
		g_Config.m_SvHit = 1;
		Still();
		pContext->CreateExplosion(vec2(400, 400), 0, WEAPON_GRENADE, false, -1, -1);
		EXPECT_FLOAT_EQ(pAlice->m_Core.m_Vel.y, 12.0f);
		EXPECT_FLOAT_EQ(pBob->m_Core.m_Vel.y, 12.0f);

		// 100 away: (1 - 52 / 87) * 6 in the direction away from the blast
		Still();
		pContext->CreateExplosion(vec2(300, 400), 0, WEAPON_GRENADE, false, -1, -1);
		EXPECT_NEAR(pAlice->m_Core.m_Vel.x, (1 - 52.0f / 87.0f) * 6 * 2, 1e-4);
		EXPECT_NEAR(pAlice->m_Core.m_Vel.y, 0, 1e-4);
		// 150 away is found (135 plus the body) but beyond the reach of the blast
		Still();
		pContext->CreateExplosion(vec2(250, 400), 0, WEAPON_GRENADE, false, -1, -1);
		EXPECT_EQ(pAlice->m_Core.m_Vel, vec2(0, 0));

		// without hitting others only the owner's own character moves
		g_Config.m_SvHit = 0;
		Still();
		pContext->CreateExplosion(vec2(400, 400), 1, WEAPON_GRENADE, false, -1, -1);
		EXPECT_EQ(pAlice->m_Core.m_Vel, vec2(0, 0));
		EXPECT_FLOAT_EQ(pBob->m_Core.m_Vel.y, 12.0f);
		// ... or, without damage, the first character in range, and only that one
		Still();
		pContext->CreateExplosion(vec2(400, 400), -1, WEAPON_GRENADE, true, -1, -1);
		EXPECT_NE(pAlice->m_Core.m_Vel == vec2(0, 0), pBob->m_Core.m_Vel == vec2(0, 0));

		// race teams: an owner pushes only characters it may interact with; without an owner
		// only the activated team is pushed
		g_Config.m_SvHit = 1;
		pContext->Teams()->SetForceCharacterTeam(1, 3);
		Still();
		pContext->CreateExplosion(vec2(400, 400), 0, WEAPON_GRENADE, false, -1, -1);
		EXPECT_FLOAT_EQ(pAlice->m_Core.m_Vel.y, 12.0f);
		EXPECT_EQ(pBob->m_Core.m_Vel, vec2(0, 0));
		Still();
		pContext->CreateExplosion(vec2(400, 400), -1, WEAPON_GRENADE, false, 3, -1);
		EXPECT_EQ(pAlice->m_Core.m_Vel, vec2(0, 0));
		EXPECT_FLOAT_EQ(pBob->m_Core.m_Vel.y, 12.0f);
		pContext->Teams()->SetForceCharacterTeam(1, 0);
	}));
}

TEST_F(GameContext, TimedSwitchesFlipBackWhenTheirTimeIsUp)
{
	ASSERT_TRUE(Start({}, [](CMapBuilder &Builder) {
		RaceRoom(Builder);
		Builder.SetSwitch(10, 10, TILE_SWITCHOPEN, 2);
	}));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CSwitchState *pState = pContext->Collision()->SwitchState(2);
		ASSERT_TRUE(pState);
		const int Now = pContext->Server()->Tick();
		pState->m_aType[1] = TILE_SWITCHTIMEDOPEN; // open for a while: closes at its end
		pState->m_aStatus[1] = true;
		pState->m_aEndTick[1] = Now + 1;
		pState->m_aType[2] = TILE_SWITCHTIMEDCLOSE; // closed for a while: opens at its end
		pState->m_aStatus[2] = false;
		pState->m_aEndTick[2] = Now + 1;
		pState->m_aType[3] = TILE_SWITCHTIMEDOPEN; // not yet
		pState->m_aStatus[3] = true;
		pState->m_aEndTick[3] = Now + 1000;
	}));
	ASSERT_TRUE(WaitTicks(3));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		CSwitchState *pState = pContext->Collision()->SwitchState(2);
		EXPECT_FALSE(pState->m_aStatus[1]);
		EXPECT_EQ(pState->m_aType[1], TILE_SWITCHCLOSE);
		EXPECT_EQ(pState->m_aEndTick[1], 0);
		EXPECT_TRUE(pState->m_aStatus[2]);
		EXPECT_EQ(pState->m_aType[2], TILE_SWITCHOPEN);
		EXPECT_TRUE(pState->m_aStatus[3]);
		EXPECT_EQ(pState->m_aType[3], TILE_SWITCHTIMEDOPEN);
	}));
}

TEST_F(GameContext, AdminLoginFailsTheVoteToBanHim)
{
	CLogCapture::Install();
	ASSERT_TRUE(Start({"sv_admin_pass letmein", "sv_vote_kick_bantime 5"}));
	CTestClient *pAlice = Join("alice", "127.0.0.2");
	ASSERT_TRUE(pAlice);
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		pContext->m_VoteCloseTime = time_get() + time_freq() * 25;
		str_copy(pContext->m_aVoteCommand, "BAN 127.0.0.2:0 5 Banned by vote", sizeof(pContext->m_aVoteCommand));
		pContext->m_VoteEnforce = CGameContext::VOTE_ENFORCE_UNKNOWN;
	}));
	pAlice->SendRconAuth("letmein");
	ASSERT_TRUE(pAlice->WaitForAuthStates(1));
	EXPECT_TRUE(WaitGame([](CGameContext *pContext) { return pContext->m_VoteEnforce == CGameContext::VOTE_ENFORCE_NO || !pContext->m_VoteCloseTime; }));
	EXPECT_TRUE(CLogCapture::Has("CGameContext", "Aborted vote by admin login."));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { EXPECT_EQ(pContext->m_apPlayers[0]->m_Authed, 2); }));
}

TEST_F(GameContext, TheWorldCoreFollowsTheTuningEveryTick)
{
	ASSERT_TRUE(Start());
	ASSERT_TRUE(m_Game.Execute("sv_map inproc")); // no change
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) { pContext->Tuning()->Set("gravity", 0.75f); }));
	ASSERT_TRUE(m_Game.Run([](CGameContext *pContext) {
		EXPECT_EQ(pContext->m_World.m_Core.m_Tuning.m_Gravity.Stored(), 75);
		EXPECT_TRUE(pContext->m_World.m_Core.m_Tuning == *pContext->Tuning());
	}));
}
