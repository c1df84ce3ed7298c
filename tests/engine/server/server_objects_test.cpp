/* The server objects as the program starts them: every object filed under the program's names,
 * and the configuration run after every command exists, the file first and the command line
 * after it. */
#include <engine/config.h>
#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/map.h>
#include <engine/masterserver.h>
#include <engine/server/server.h>
#include <engine/server/server_objects.h>
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>

#include <support/dir_storage.h>
#include <support/quiet_engine.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ServerObjects : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	CDirStorage m_Storage{m_Dir.Path()};
	CServerObjects m_Objects;

	bool Create()
	{
		CServerObjects::CParts Parts;
		Parts.m_pEngine = CQuietEngine::Process();
		Parts.m_pStorage = &m_Storage;
		const char *apArgs[] = {"gamesrv"};
		return m_Objects.Create(1, apArgs, Parts);
	}
};
} // namespace

TEST_F(ServerObjects, FilesEveryObjectUnderTheProgramsNames)
{
	ASSERT_TRUE(Create());
	ASSERT_NE(dynamic_cast<CGameContext *>(m_Objects.GameServer()), nullptr) << "the game server is the game context";

	const struct
	{
		const char *m_pName;
		IInterface *m_pObject;
	} aNames[] = {
		{"server", static_cast<IServer *>(m_Objects.Server())},
		{"engine", CQuietEngine::Process()},
		{"enginemap", m_Objects.Map()},
		{"map", static_cast<IMap *>(m_Objects.Map())},
		{"gameserver", m_Objects.GameServer()},
		{"console", m_Objects.Console()},
		{"storage", &m_Storage},
		{"config", m_Objects.Config()},
		{"enginemasterserver", m_Objects.MasterServer()},
		{"masterserver", static_cast<IMasterServer *>(m_Objects.MasterServer())},
	};
	for(const auto &Name : aNames)
		EXPECT_EQ(m_Objects.Kernel()->RequestInterface(Name.m_pName), Name.m_pObject) << Name.m_pName;
}

// Defaults, then the configuration file, then the command line in its order; the empty strings
// get their defaults back. A command of the server and one of the game run from the file: both
// are registered before it.
TEST_F(ServerObjects, RunsTheConfigurationFileThenTheCommandLine)
{
	ASSERT_TRUE(m_Dir.WriteFile("autoexec.cfg", "sv_name \"from the file\"\nsv_port 1111\nsv_motd \"file\"\n"
												"add_vote \"Say hi\" \"say hi\"\nadd_banmaster 127.0.0.1\n"));
	ASSERT_TRUE(m_Dir.WriteFile("extra.cfg", "sv_motd \"from -f\"\n"));
	g_Config.m_SvPort = 4444;
	ASSERT_TRUE(Create());
	m_Objects.Init();
	EXPECT_EQ(g_Config.m_SvPort, 8303) << "every setting at its default";

	const char *apArgs[] = {"sv_port 2222", "-s", "-f", "extra.cfg", "--silent", "sv_map \"\""};
	m_Objects.Configure("autoexec.cfg", (int)(sizeof(apArgs) / sizeof(apArgs[0])), apArgs);
	EXPECT_STREQ(g_Config.m_SvName, "from the file");
	EXPECT_EQ(g_Config.m_SvPort, 2222);
	EXPECT_STREQ(g_Config.m_SvMotd, "from -f");
	EXPECT_STREQ(g_Config.m_SvMap, "zdm1");
	EXPECT_EQ(static_cast<CGameContext *>(m_Objects.GameServer())->m_NumVoteOptions, 1);
	EXPECT_EQ(m_Objects.Server()->NetServer()->BanmasterNum(), 1);
}
