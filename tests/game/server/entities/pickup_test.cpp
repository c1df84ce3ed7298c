/*
 * Places pickups next to characters and checks what one tick of contact does to weapons, freeze
 * state, sounds and messages, and which clients see the pickup. The fixture keeps client 0 away
 * from the place where most tests put their pickup; a test creates the pickup, moves the character
 * onto it and ticks the world. Results are read from the character and from the last tick's
 * snapshot, so sounds have to be counted after each tick. Tests with switches and race teams cover
 * who is served and who sees the pickup blink.
 */
#include <game/server/entities/character.h>
#include <game/server/entities/device_rules.h>
#include <game/server/entities/pickup.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/game_stepper.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>


namespace
{
// Far from the spawn point in SetUp, so a pickup made here touches nobody until a test places the
// character.
const vec2 CHR_POS(300, 200);

// A room of 40 x 14 tiles with switch number 1 and a mover pointing down at (30, 2).
CMapBuilder PickupRoom()
{
	CMapBuilder Builder(40, 14);
	CGameStepper::BuildRoom(Builder, 1);
	Builder.SetGame(30, 2, TILE_MOVER, ROTATION_180);
	return Builder;
}

class Pickups : public testing::Test
{
protected:
	CGameStepper m_Game;

	void SetUp() override
	{
		ASSERT_TRUE(m_Game.Start(PickupRoom())) << m_Game.Error();
		ASSERT_TRUE(m_Game.SpawnAt({{0, vec2(100, 100)}}));
		m_Game.StillCharacters();
	}

	// The constructor takes no position, so it is set afterwards. This has to happen before the
	// next tick, where the pickup looks for characters near it.
	CPickup *Pickup(int Type, int SubType, vec2 Pos, int Layer = ENTITYLAYER_GAME, int Number = 0)
	{
		CPickup *pPickup = new CPickup(m_Game.World(), Type, SubType, Layer, Number);
		pPickup->m_Pos = Pos;
		return pPickup;
	}
	CCharacter *Chr() { return m_Game.Character(0); }
};
} // namespace

TEST_F(Pickups, FreezePickupFreezesAgainOnlyAfterTheGuard)
{
	Pickup(CPickup::TYPE_FREEZE, 0, CHR_POS);
	// Reach is the sum of 20 and 28, so 40 units apart counts as touching, while the next test
	// shows that exactly 48 does not.
	m_Game.Place(0, CHR_POS + vec2(40, 0)); // 20 + 28 reach: touching
	m_Game.Tick();
	EXPECT_NE(Chr()->m_FreezeTime, 0);
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_HEALTH), 1);
	int Sounds = 0;
	// The sound stands in for the freeze here: it is silent for 50 ticks of constant contact and
	// comes back on the 51st, together with a new freeze tick.
	for(int i = 0; i < 50; i++)
	{
		m_Game.Tick();
		Sounds += m_Game.CountSound(0, SOUND_PICKUP_HEALTH);
	}
	EXPECT_EQ(Sounds, 0);
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_HEALTH), 1);
	EXPECT_EQ(Chr()->m_FreezeTick, m_Game.CurrentTick());
}

TEST_F(Pickups, OutOfReachNothingHappens)
{
	Pickup(CPickup::TYPE_FREEZE, 0, CHR_POS);
	m_Game.Place(0, CHR_POS + vec2(48, 0)); // exactly 20 + 28: not strictly inside
	m_Game.Tick();
	EXPECT_EQ(Chr()->m_FreezeTime, 0);
}

TEST_F(Pickups, DisarmRemovesTheExtraWeapons)
{
	Chr()->GiveAllWeapons();
	// A weapon that is about to be taken is made the active one, so the change to the hammer below
	// is caused by the pickup.
	Chr()->m_ActiveWeapon = WEAPON_RIFLE;
	Pickup(CPickup::TYPE_DISARM, 0, CHR_POS);
	m_Game.Place(0, CHR_POS);
	m_Game.Tick();
	// Relies on the order of the weapon constants: shotgun to ninja is the range that is taken,
	// and the gun stays, as checked after the loop.
	for(int w = WEAPON_SHOTGUN; w <= WEAPON_NINJA; w++)
	{
		EXPECT_FALSE(Chr()->m_aWeapons[w].m_Got) << w;
		EXPECT_EQ(Chr()->m_aWeapons[w].m_Ammo, 0) << w;
	}
	EXPECT_TRUE(Chr()->m_aWeapons[WEAPON_GUN].m_Got);
	EXPECT_EQ(Chr()->m_ActiveWeapon, WEAPON_HAMMER);
	EXPECT_EQ(Chr()->m_LastWeapon, WEAPON_GUN);
	EXPECT_EQ(Chr()->m_Ninja.m_ActivationTick, -500);
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_ARMOR), 1);
	// nothing left to take: no sound any more, still the hammer
	Chr()->m_ActiveWeapon = WEAPON_GUN;
	m_Game.Tick();
	EXPECT_EQ(m_Game.CountSound(0, SOUND_PICKUP_ARMOR), 0);
	EXPECT_EQ(Chr()->m_ActiveWeapon, WEAPON_HAMMER);
}

TEST_F(Pickups, FrozenCharacterKeepsItsNinjaAndActiveWeapon)
{
	Chr()->GiveAllWeapons();
	Chr()->GiveNinja();
	// The ninja must be given before the freeze, as the point is that a character already frozen
	// keeps it. The last loop therefore stops at the rifle, where the previous test goes on to the
	// ninja.
	ASSERT_TRUE(Chr()->Freeze());
	Pickup(CPickup::TYPE_DISARM, 0, CHR_POS);
	m_Game.Place(0, CHR_POS);
	for(int i = 0; i < 5; i++)
		m_Game.Tick();
	EXPECT_TRUE(Chr()->m_aWeapons[WEAPON_NINJA].m_Got);
	EXPECT_EQ(Chr()->m_ActiveWeapon, WEAPON_NINJA);
	for(int w = WEAPON_SHOTGUN; w <= WEAPON_RIFLE; w++)
		EXPECT_FALSE(Chr()->m_aWeapons[w].m_Got) << w;
}

TEST_F(Pickups, SuperTeamIsNotDisarmed)
{
	Chr()->GiveAllWeapons();
	m_Game.SetRaceTeam(0, TEAM_SUPER);
	Pickup(CPickup::TYPE_DISARM, 0, CHR_POS);
	m_Game.Place(0, CHR_POS);
	m_Game.Tick();
	EXPECT_TRUE(Chr()->m_aWeapons[WEAPON_RIFLE].m_Got);
}

TEST_F(Pickups, WeaponPickupsGiveWhatIsMissingOrLimited)
{
	// Pairs a weapon with the sound its pickup plays. The ninja has none, and then the sound count
	// is not checked at all.
	struct CCase
	{
		int m_SubType;
		int m_Sound; // -1 none
	};
	const CCase aCases[] = {
		{WEAPON_SHOTGUN, SOUND_PICKUP_SHOTGUN},
		{WEAPON_GRENADE, SOUND_PICKUP_GRENADE},
		{WEAPON_RIFLE, SOUND_PICKUP_SHOTGUN},
		{WEAPON_NINJA, -1},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(testing::Message() << "weapon " << Case.m_SubType);
		CPickup *pPickup = Pickup(CPickup::TYPE_WEAPON, Case.m_SubType, CHR_POS);
		m_Game.Place(0, CHR_POS);
		// Messages pile up until they are cleared, unlike the sounds of a tick, so each count
		// below starts from an empty list.
		m_Game.ClearMessages();
		m_Game.Tick();
		EXPECT_TRUE(Chr()->m_aWeapons[Case.m_SubType].m_Got);
		EXPECT_EQ(Chr()->m_aWeapons[Case.m_SubType].m_Ammo, -1);
		if(Case.m_Sound >= 0)
		{
			EXPECT_EQ(m_Game.CountSound(0, Case.m_Sound), 1);
		}
		std::vector<CGameStepper::CSentMsg> vMsgs = m_Game.Messages(NETMSGTYPE_SV_WEAPONPICKUP);
		ASSERT_EQ(vMsgs.size(), 1u);
		EXPECT_EQ(vMsgs[0].m_ClientID, 0);
		EXPECT_EQ(MessageInts(vMsgs[0]), std::vector<int>{Case.m_SubType});

		// unlimited already: nothing more
		m_Game.ClearMessages();
		// The weapon is now held with ammo -1, so contact goes on but no message is sent. This
		// also leaves the list empty for the count after the next tick.
		m_Game.Tick();
		EXPECT_TRUE(m_Game.Messages(NETMSGTYPE_SV_WEAPONPICKUP).empty());
		// limited ammo: made unlimited again
		Chr()->m_aWeapons[Case.m_SubType].m_Ammo = 4;
		m_Game.Tick();
		EXPECT_EQ(Chr()->m_aWeapons[Case.m_SubType].m_Ammo, -1);
		EXPECT_EQ(m_Game.Messages(NETMSGTYPE_SV_WEAPONPICKUP).size(), 1u);
		// Moves the pickup out of reach instead of deleting it. If it stayed, it would still touch
		// the character in the next round, beside that round's own pickup.
		pPickup->m_Pos = vec2(1000, 100);
		m_Game.Tick();
	}
}

TEST_F(Pickups, NinjaPickupGivesTheNinja)
{
	Pickup(CPickup::TYPE_NINJA, WEAPON_NINJA, CHR_POS);
	m_Game.Place(0, CHR_POS);
	m_Game.Tick();
	EXPECT_TRUE(Chr()->m_aWeapons[WEAPON_NINJA].m_Got);
	EXPECT_EQ(Chr()->m_ActiveWeapon, WEAPON_NINJA);
}

// Three equal pickups on one switch meet three kinds of viewer. Client 0 has the switch on and
// gets the rifle, client 1 is in a team with it off and gets nothing, and client 2 in the super
// team gets nothing either but sees no blinking.
TEST_F(Pickups, SwitchLayerPickupsActAndShowByTeam)
{
	ASSERT_TRUE(m_Game.SpawnAt({{1, vec2(600, 100)}, {2, vec2(900, 100)}}));
	m_Game.SetRaceTeam(1, 3);
	m_Game.SetRaceTeam(2, TEAM_SUPER);
	m_Game.Game()->Collision()->m_pSwitchers[1].m_aStatus[3] = false;
	Pickup(CPickup::TYPE_WEAPON, WEAPON_RIFLE, CHR_POS, ENTITYLAYER_SWITCH, 1);
	Pickup(CPickup::TYPE_WEAPON, WEAPON_RIFLE, vec2(600, 200), ENTITYLAYER_SWITCH, 1);
	Pickup(CPickup::TYPE_WEAPON, WEAPON_RIFLE, vec2(900, 200), ENTITYLAYER_SWITCH, 1);
	m_Game.Place(0, CHR_POS);
	m_Game.Place(1, vec2(600, 200));
	m_Game.Place(2, vec2(900, 200));
	int BlinkedFor1 = 0;
	// In 50 ticks each tick of a second comes up once, so the pickups are hidden from client 1 on
	// five of them: 0, 11, 22, 33 and 44. They vanish together, hence 0 or 3 items.
	for(int i = 0; i < 50; i++)
	{
		m_Game.Tick();
		const bool Blink = (m_Game.CurrentTick() % 50) % 11 == 0;
		EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PICKUP).size(), 3u);
		EXPECT_EQ(m_Game.Items(1, NETOBJTYPE_PICKUP).size(), Blink ? 0u : 3u);
		BlinkedFor1 += Blink;
		EXPECT_EQ(m_Game.Items(2, NETOBJTYPE_PICKUP).size(), 3u); // the super team sees them steadily
	}
	EXPECT_GT(BlinkedFor1, 0);
	EXPECT_TRUE(m_Game.Character(0)->m_aWeapons[WEAPON_RIFLE].m_Got);
	EXPECT_FALSE(m_Game.Character(1)->m_aWeapons[WEAPON_RIFLE].m_Got);
	EXPECT_FALSE(m_Game.Character(2)->m_aWeapons[WEAPON_RIFLE].m_Got);
}

TEST_F(Pickups, SpectatorsSeeEveryPickupFarOrNear)
{
	ASSERT_TRUE(m_Game.AddClient(5));
	// Gives the new client time to join before its team is changed.
	m_Game.Tick(2);
	m_Game.Player(5)->SetTeam(CPlayer::TEAM_SPECTATORS);
	CPickup *pFar = Pickup(CPickup::TYPE_FREEZE, 0, vec2(1200, 400));
	m_Game.Tick();
	ASSERT_EQ(m_Game.Items(5, NETOBJTYPE_PICKUP).size(), 1u);
	const CNetObj_Pickup *pItem = m_Game.Items(5, NETOBJTYPE_PICKUP)[0]->As<CNetObj_Pickup>();
	EXPECT_EQ(pItem->m_X, 1200);
	EXPECT_EQ(pItem->m_Y, 400);
	EXPECT_EQ(pItem->m_Type, CPickup::TYPE_FREEZE);
	EXPECT_EQ(pItem->m_Subtype, 0);
	EXPECT_EQ(m_Game.Items(0, NETOBJTYPE_PICKUP).size(), 1u);
	(void)pFar;
}

TEST_F(Pickups, MoveWithMoversAndSurviveAReset)
{
	CPickup *pPickup = Pickup(CPickup::TYPE_FREEZE, 0, vec2(30 * 32 + 16, 2 * 32 + 16));
	// Any 70 ticks in a row hold exactly ten multiples of 7, so the number of steps does not
	// depend on the tick at which the pickup was made.
	for(int i = 0; i < 70; i++)
		m_Game.Tick();
	// ten steps of 4 units down: the mover ends at y = 96, the speed stays
	EXPECT_FLOAT_EQ(pPickup->m_Pos.x, 30 * 32 + 16);
	EXPECT_FLOAT_EQ(pPickup->m_Pos.y, 2 * 32 + 16 + 40);
	m_Game.World()->m_ResetRequested = true;
	m_Game.Tick();
	// Pickups stay through a world reset, where the lights of the map are removed.
	ASSERT_EQ(m_Game.Entities<CPickup>().size(), 1u);
}
