/* The game context on its own, without a server: what its teardown keeps (the score store, the
 * vote options, the tuning and the mutes) and releases, and the command table it registers. */
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>
#include <game/server/score.h>

#include <support/test_console.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// A store that only says when it is released.
class CReleaseProbeScore : public IScore
{
	// Points at a local of the test, which must outlive the store because the destructor writes
	// through it.
	bool *m_pReleased;

public:
	explicit CReleaseProbeScore(bool *pReleased) :
		m_pReleased(pReleased) {}
	// The override compiles only if the IScore destructor is virtual, so deleting through an
	// IScore pointer reaches this line.
	~CReleaseProbeScore() override { *m_pReleased = true; }
	void LoadScore(int) override {}
	void SaveScore(int, float, CCharacter *) override {}
	void ShowTop5(IConsole::IResult *, int, int) override {}
	void ShowRank(int, const char *, bool) override {}
};
} // namespace

// Fills a context by hand, calls Clear() and then deletes it. The flag tells the two steps apart:
// it must still be false after Clear() and true after the delete.
TEST(GameContextLifetime, MapChangeKeepsTheStoreAndTheEndReleasesIt)
{
	bool Released = false;
	CGameContext *pContext = static_cast<CGameContext *>(CreateGameServer());
	// The context takes ownership through m_pScore, so the test never deletes the store. After the
	// context is gone pStore dangles, and only the flag is read.
	IScore *pStore = new CReleaseProbeScore(&Released);
	pContext->m_pScore = pStore;
	pContext->Tuning()->Set("gravity", 0.3f);
	for(int i = 0; i < 3; i++)
	{
		mem_zero(&pContext->m_aMutes[i].m_Addr, sizeof(NETADDR));
		pContext->m_aMutes[i].m_Addr.type = NETTYPE_IPV4;
		pContext->m_aMutes[i].m_Addr.ip[3] = (unsigned char)(i + 1);
		pContext->m_aMutes[i].m_Expire = 1000 + i;
	}
	// The slots were written directly, so the count has to be set by hand to match them.
	pContext->m_NumMutes = 3;

	pContext->Clear();
	EXPECT_FALSE(Released);
	// Compares the pointer itself, so a new store put in place of the old one would fail too.
	EXPECT_EQ(pContext->Score(), pStore);
	EXPECT_NE(pContext->m_pVoteOptionHeap, nullptr);
	// the mutes stay as they were, with their expiry
	ASSERT_EQ(pContext->m_NumMutes, 3);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(pContext->m_aMutes[i].m_Addr.ip[3], i + 1);
		EXPECT_EQ(pContext->m_aMutes[i].m_Expire, 1000 + i);
	}
	// Starts at 0 so that a Get() that writes nothing fails the comparison below.
	float Gravity = 0;
	pContext->Tuning()->Get("gravity", &Gravity);
	EXPECT_FLOAT_EQ(Gravity, 0.3f);

	// nothing may be lost when the program ends: the store goes with the context
	delete pContext;
	EXPECT_TRUE(Released);
}

TEST(GameContextLifetime, LaterMapsStartWithTheRaceSettingsForced)
{
	// All three start at the opposite of the forced values. g_Config is global, so whatever is set
	// here is seen by the context as it is created.
	g_Config.m_SvHit = 0;
	g_Config.m_SvEndlessDrag = 1;
	g_Config.m_SvOldLaser = 1;
	std::unique_ptr<CGameContext> pContext(static_cast<CGameContext *>(CreateGameServer()));
	EXPECT_EQ(g_Config.m_SvHit, 1);
	// Undoes what creation forced, so the 1 expected below can only come from Clear().
	g_Config.m_SvHit = 0;
	pContext->Clear();
	EXPECT_EQ(g_Config.m_SvHit, 1);
	EXPECT_EQ(g_Config.m_SvEndlessDrag, 0);
	EXPECT_EQ(g_Config.m_SvOldLaser, 0);
}

TEST(GameContextCommands, TheWholeTableIsRegisteredWithItsParametersAndHelp)
{
	// Declared first and so destroyed last: the context that registers its commands here goes
	// before the console does.
	CTestConsole Console;
	std::unique_ptr<CGameContext> pContext(static_cast<CGameContext *>(CreateGameServer()));
	// the context finds its console through the kernel, as in the program
	std::unique_ptr<IKernel> pKernel(IKernel::Create());
	ASSERT_TRUE(pKernel->RegisterInterface(Console.m_pConsole));
	// The cast makes IGameServer the type the kernel registers. Both interfaces have to be in
	// place before OnConsoleInit() looks the console up.
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IGameServer *>(pContext.get())));
	pContext->OnConsoleInit();

	struct
	{
		const char *m_pName;
		const char *m_pParams;
		const char *m_pHelp; // null: an empty help text
	} aRows[] = {
		{"tune", "si", nullptr},
		{"tune_reset", "", nullptr},
		{"tune_dump", "", nullptr},
		{"change_map", "?r", nullptr},
		{"restart", "?i", nullptr},
		{"broadcast", "r", nullptr},
		{"say", "r", nullptr},
		{"set_team", "vi", nullptr},
		{"set_team_all", "i", nullptr},
		{"add_vote", "sr", nullptr},
		{"remove_vote", "s", nullptr},
		{"force_vote", "ss?r", nullptr},
		{"clear_votes", "", nullptr},
		{"vote", "r", nullptr},
		{"kill_pl", "v", "Kills player v and announces the kill"},
		{"logout", "", "Logs out from the console"},
		{"moder", "v", "Authenticates player v to the level of 1"},
		{"admin", "v", "Authenticates player v to the level of 2"},
		{"tele", "i", "Teleports you to player i"},
		{"addweapon", "i", "Gives weapon with id i to you (all = -1, hammer = 0, gun = 1, shotgun = 2, grenade = 3, rifle = 4, ninja = 5)"},
		{"removeweapon", "i", "removes weapon with id i from you (all = -1, hammer = 0, gun = 1, shotgun = 2, grenade = 3, rifle = 4)"},
		{"ungrenade", "", "Takes the grenade launcher you"},
		{"move_raw", "ii", "Moves to the point with x/y-coordinates ii"},
		{"credits", "", "Shows the credits of the Vortrun mod"},
		{"emote", "?si", "Sets your zib's eye emote"},
		{"eyeemote", "", "Toggles use of standard eye-emotes on/off"},
		{"help", "?r", "Shows help to command r, general help if left blank"},
		{"me", "r", "Like the famous irc command '/me says hi' will display '<yourname> says hi'"},
		{"showothers", "?i", "Whether to showplayers from other teams or not (off by default), optional i = 0 for off else for on"},
		{"mute", "", nullptr},
		{"muteid", "vi", nullptr},
		{"muteip", "si", nullptr},
		{"unmute", "v", nullptr},
		{"mutes", "", nullptr},
	};
	// A missing command ends the test, since pInfo is dereferenced next; wrong parameters or help
	// are reported and the loop goes on.
	for(const auto &Row : aRows)
	{
		const IConsole::CCommandInfo *pInfo = Console.m_pConsole->GetCommandInfo(Row.m_pName, CFGFLAG_SERVER);
		ASSERT_NE(pInfo, nullptr) << Row.m_pName;
		EXPECT_STREQ(pInfo->m_pParams, Row.m_pParams) << Row.m_pName;
		// EXPECT_STREQ tells null from an empty string, so a row such as "mute" needs a help text
		// that is empty and not null.
		EXPECT_STREQ(pInfo->m_pHelp, Row.m_pHelp ? Row.m_pHelp : "") << Row.m_pName;
	}
	// the build without the SQL store has no "times"
	EXPECT_EQ(Console.m_pConsole->GetCommandInfo("times", CFGFLAG_SERVER), nullptr);
}
