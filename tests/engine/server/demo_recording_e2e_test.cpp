/* End-to-end: the real server program records a demo onto a small disk that fills up. The
 * recording stops at the failed write with a line that says why, in the log and on the remote
 * console, and the file left behind is a demo that plays to the last tick written out whole.
 *
 * The disk is a 256 KB tmpfs mounted over the server's demo folder, which needs the right to
 * mount (root, and mounts allowed): without it the test is skipped, and the demo recorder's
 * unit tests (tests/engine/shared/demo_test.cpp) cover the same on storages that fail writes. */
#include <base/system.h>
#include <engine/shared/demo.h>
#include <game/protocol.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/server_demo_reader.h>
#include <support/server_program_fixture.h>
#include <support/test_console.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace
{
class DemoRecordingE2E : public CServerProgramTest
{
protected:
	bool m_Mounted = false;

	std::string DemoFolder() const { return m_Dir.Join("demos"); }

	// A small tmpfs over the demo folder; false (with the reason) when this process may not mount.
	bool MountSmallDisk(std::string *pWhy)
	{
		m_Dir.MakeDir("demos");
		if(mount("tmpfs", DemoFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
		{
			*pWhy = std::string("cannot mount a tmpfs here: ") + strerror(errno);
			return false;
		}
		m_Mounted = true;
		return true;
	}

	// Fills the disk to its last byte with a file of its own.
	void FillDisk()
	{
		const int Fd = open((DemoFolder() + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(Fd, 0);
		const std::vector<char> Block(4096, 'f');
		while(write(Fd, Block.data(), Block.size()) > 0)
		{
		}
		while(write(Fd, Block.data(), 1) > 0)
		{
		}
		close(Fd);
	}

	void TearDown() override
	{
		if(m_Mounted)
		{
			m_Server.Kill();
			umount2(DemoFolder().c_str(), MNT_DETACH);
		}
	}
};
} // namespace

TEST_F(DemoRecordingE2E, FullDiskStopsTheRecordingAndKeepsAPlayableDemo)
{
	std::string Why;
	if(!MountSmallDisk(&Why))
		GTEST_SKIP() << Why;
	ASSERT_TRUE(StartServer({"sv_admin_pass adminpw"})) << m_Server.Log();
	auto pAdmin = Join("admin");
	ASSERT_TRUE(pAdmin);
	pAdmin->AcknowledgeSnapshots(true);
	ASSERT_TRUE(pAdmin->Login("adminpw", 2, 0)) << m_Server.Log();
	ASSERT_TRUE(RconReply(*pAdmin, "record fulltest", "Recording to 'demos/fulltest.demo'")) << m_Server.Log();
	ASSERT_TRUE(pAdmin->WaitForSnaps(10)) << m_Server.Log();

	// The disk fills up: chat lines, which the demo records, use up what its last block holds.
	FillDisk();
	const std::string Stopped = "Recording to 'demos/fulltest.demo' stopped: writing failed (No space left on device); ";
	const std::string Line(200, 'z');
	for(int i = 0; i < 500 && !pAdmin->HasRconLine(Stopped); i++)
	{
		pAdmin->SendRcon(("say " + std::to_string(i) + Line).c_str());
		pAdmin->WaitForRconLine(Stopped, 20);
	}
	ASSERT_TRUE(pAdmin->WaitForRconLine(Stopped)) << m_Server.Log();
	EXPECT_TRUE(m_Server.WaitForLog("[demo_recorder]: " + Stopped + "the demo keeps what was recorded until then (", 1000)) << m_Server.Log();

	// nothing is recording any more: stopping has nothing to say
	const std::vector<std::string> vReplies = pAdmin->RconCommand("stoprecord");
	EXPECT_TRUE(vReplies.empty()) << vReplies[0];
	EXPECT_EQ(m_Server.Log().find("Stopped recording"), std::string::npos) << m_Server.Log();

	// The demo plays to its end without an error, and its length is that of its ticks.
	ASSERT_EQ(unlink((DemoFolder() + "/filler").c_str()), 0);
	CTestConsole Console;
	CDirStorage Storage(m_Dir.Path());
	CServerDemoReader Reader;
	ASSERT_EQ(Reader.Load(&Storage, Console.m_pConsole, "demos/fulltest.demo"), 0) << m_Server.Log();
	CDemoPlayer &Player = Reader.Player();
	EXPECT_STREQ(Player.Info()->m_Header.m_aMapName, MapName());
	EXPECT_GT(Player.Info()->m_LastTick, Player.Info()->m_FirstTick);
	const unsigned Length = CDemoFormat::ReadInt(Player.Info()->m_Header.m_aLength);
	EXPECT_EQ(Length, (unsigned)((Player.Info()->m_LastTick - Player.Info()->m_FirstTick) / 50));
	EXPECT_TRUE(m_Server.WaitForLog("the demo keeps what was recorded until then (" + std::to_string(Length) + " seconds)", 1000)) << m_Server.Log();
	ASSERT_EQ(Reader.PlayToEnd(), 0);
	EXPECT_TRUE(Player.IsPlaying()) << "playback stopped on a broken chunk";
	EXPECT_TRUE(Player.Info()->m_Paused);
	EXPECT_EQ(Player.Info()->m_CurrentTick, Player.Info()->m_LastTick);
	EXPECT_GE(Reader.m_NumSnapshots, 10);
	EXPECT_TRUE(Reader.m_SnapshotsValid);
	for(const std::string &Message : CLogCapture::Messages("demo_player"))
		EXPECT_EQ(Message.find("error"), std::string::npos) << Message;
	Player.Stop();
}
