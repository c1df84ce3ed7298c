/* What the server puts on the wire in one fixed session of the real game: 16 clients join a
 * race map, run, jump, hook, fire, chat, fall behind with their acknowledgements or stop them,
 * leave and come back, for 450 ticks. The session runs on a stepped clock with every datagram
 * delivered in order (support/scripted_session.h), so its bytes are the same on every run; the
 * list below holds, every 50 ticks, how many datagrams and bytes the server had sent by then and
 * a checksum over all of them.
 *
 * The list was recorded from the server as it was before its snapshot building, deltas and
 * packets were made faster: a change that is meant to leave the wire alone must leave it as it
 * is. A change that is meant to change what the game sends (a new snapshot item, another
 * physics rule) changes it as well; then run the test with ZR_PRINT_SNAPSHOT_STREAM=1, check
 * that the first difference is the one intended, and paste the printed list here. */
#include <support/race_course.h>
#include <support/scripted_session.h>

#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/mapitems.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
enum
{
	NUM_CLIENTS = 16,
	NUM_TICKS = 450,
	CHECKPOINT_TICKS = 50,
};

struct CStreamPoint
{
	int m_Tick;
	int m_Datagrams;
	int m_Bytes;
	unsigned m_Crc;
};

// Recorded before the optimisations (see the top of the file); from tick 100 on recorded again
// when start and finish lines came to count for a corner wherever the centre is: racer 1
// touches the start line with a corner from tick 27 on, while its centre is still in the air
// before it, and starts its run from there.
const CStreamPoint s_aRecorded[] = {
	{0, 48, 1428, 0xa71c1332u},
	{50, 296, 75979, 0x6ceaf861u},
	{100, 588, 152384, 0x68a642ceu},
	{150, 909, 247340, 0x350aeee9u},
	{200, 1255, 357343, 0xd722c4e8u},
	{250, 1608, 481143, 0x6415f66cu},
	{300, 1977, 605070, 0x18a5ba21u},
	{350, 2334, 709132, 0x8ea883a7u},
	{400, 2724, 821489, 0x2216475fu},
	{450, 3114, 937548, 0x9581a135u},
};

// The race course with a bit more of what a snapshot carries: unfreeze tiles, a finish further
// away, a door, a turret and a dragger, a teleporter pair and a speedup.
void StreamMap(CMapBuilder &Builder)
{
	BuildRaceCourse(Builder, 40, 2);
	for(int x = 5; x < Builder.Width() - 1; x += 6)
	{
		// not over the start line
		if(Builder.Game(x, 27).m_Index == TILE_AIR)
			Builder.SetGame(x, 27, TILE_UNFREEZE);
	}
	// a door of three steps hanging down
	Builder.SetGame(26, 21, ENTITY_OFFSET + 49);
	Builder.SetGame(26, 22, ENTITY_OFFSET + 21);
	// a turret and a dragger over the course
	Builder.SetGame(30, 12, ENTITY_OFFSET + 32);
	Builder.SetGame(34, 14, ENTITY_OFFSET + 42);
	// a teleporter from the course's end back to the middle, and a speedup to the right
	Builder.SetTele(38, 26, TILE_TELEIN, 1);
	Builder.SetTele(24, 24, TILE_TELEOUT, 1);
	Builder.SetSpeedup(14, 27, 4, 0, 0);
}

// The input of client i at a tick: it runs left and right, jumps, hooks, aims around and fires
// now and then, with the gun or the hammer.
void ScriptInput(CNetObj_PlayerInput *pInput, int i, int Tick)
{
	pInput->m_Direction = ((Tick / 40 + i) % 3) - 1;
	pInput->m_TargetX = ((Tick * 7 + i * 31) % 400) - 200;
	pInput->m_TargetY = ((Tick * 5 + i * 17) % 300) - 250;
	if(pInput->m_TargetX == 0 && pInput->m_TargetY == 0)
		pInput->m_TargetX = 1;
	pInput->m_Jump = (Tick / 13 + i) % 9 == 0;
	pInput->m_Hook = (Tick / 25 + i) % 5 == 0;
	pInput->m_WantedWeapon = 1 + (Tick / 150 + i) % 2;
	// a press and its release, every 30 ticks for every fourth client
	if(i % 4 == 0 && (Tick % 30 == 0 || Tick % 30 == 5))
		pInput->m_Fire++;
}

class CStreamRecorder
{
public:
	std::vector<CStreamPoint> m_vPoints;
	int m_Datagrams = 0;
	int m_Bytes = 0;
	unsigned m_Crc = 0;
	// what the snapshot messages were, to see that the session shows the ways of sending
	int m_aSnapMsgs[8] = {};
	int m_RecoverySnaps = 0; // against the empty snapshot while deltas went before

	void Add(const CScriptedSession::CServerDatagram &Datagram)
	{
		unsigned char aHeader[2] = {(unsigned char)(Datagram.m_Client + 1), (unsigned char)(Datagram.m_Size & 0xff)};
		m_Crc = crc32(m_Crc, aHeader, sizeof(aHeader));
		m_Crc = crc32(m_Crc, Datagram.m_pData, Datagram.m_Size);
		m_Datagrams++;
		m_Bytes += Datagram.m_Size;
		CountSnapshots(Datagram);
	}

	void Checkpoint(int Tick) { m_vPoints.push_back({Tick, m_Datagrams, m_Bytes, m_Crc}); }

private:
	void CountSnapshots(const CScriptedSession::CServerDatagram &Datagram)
	{
		std::vector<unsigned char> Copy(Datagram.m_pData, Datagram.m_pData + Datagram.m_Size);
		CNetPacketConstruct Packet;
		if(CNetBase::UnpackPacket(Copy.data(), (int)Copy.size(), &Packet) != 0 || (Packet.m_Flags & NET_PACKETFLAG_CONTROL))
			return;
		unsigned char *pData = Packet.m_aChunkData;
		unsigned char *pEnd = Packet.m_aChunkData + Packet.m_DataSize;
		for(int c = 0; c < Packet.m_NumChunks && pEnd - pData >= NET_CHUNKHEADERSIZE; c++)
		{
			CNetChunkHeader Header;
			pData = Header.Unpack(pData);
			if(Header.m_Size > pEnd - pData)
				return;
			CUnpacker Unpacker;
			Unpacker.Reset(pData, Header.m_Size);
			const int Msg = Unpacker.GetInt();
			if((Msg & 1) && (Msg >> 1) >= NETMSG_SNAP && (Msg >> 1) <= NETMSG_SNAPSINGLE)
			{
				m_aSnapMsgs[Msg >> 1]++;
				const int Tick = Unpacker.GetInt();
				const int Delta = Unpacker.GetInt();
				if(Delta == Tick + 1 && Tick > 2 * CHECKPOINT_TICKS)
					m_RecoverySnaps++;
			}
			pData += Header.m_Size;
		}
	}
};

std::string FormatPoints(const std::vector<CStreamPoint> &vPoints)
{
	std::string Out;
	char aLine[128];
	for(const CStreamPoint &Point : vPoints)
	{
		snprintf(aLine, sizeof(aLine), "\t{%d, %d, %d, 0x%08xu},\n", Point.m_Tick, Point.m_Datagrams, Point.m_Bytes, Point.m_Crc);
		Out += aLine;
	}
	return Out;
}

TEST(ServerSnapshotStream, FixedSessionSendsTheRecordedBytes)
{
	CMapBuilder Builder(48, 32);
	StreamMap(Builder);
	CScriptedSession Session;
	ASSERT_TRUE(Session.Start(Builder, {"sv_spamprotection 0"})) << Session.Error();

	CStreamRecorder Recorder;
	Session.m_pfnOnServerDatagram = [&](const CScriptedSession::CServerDatagram &Datagram) { Recorder.Add(Datagram); };

	char aName[16];
	for(int i = 0; i < 12; i++)
	{
		snprintf(aName, sizeof(aName), "racer%d", i);
		ASSERT_TRUE(Session.Join(i, aName)) << Session.Error();
	}
	Session.SetAckLag(3, 1);
	Session.SetAckLag(5, 2);
	Session.SetAckLag(7, -1);
	Recorder.Checkpoint(0);

	for(int Tick = 1; Tick <= NUM_TICKS; Tick++)
	{
		// late joiners, one who leaves and comes back, one who stops acknowledging for a while
		if(Tick >= 100 && Tick <= 250 && Tick % 50 == 0)
		{
			const int Index = 12 + (Tick - 100) / 50;
			snprintf(aName, sizeof(aName), "late%d", Index);
			ASSERT_TRUE(Session.Join(Index, aName)) << Session.Error();
		}
		if(Tick == 300)
			Session.Leave(6, "see you");
		if(Tick == 350)
		{
			ASSERT_TRUE(Session.Join(6, "racer6")) << Session.Error();
		}
		if(Tick == 200)
			Session.SetAckLag(9, -1);
		if(Tick == 330)
			Session.SetAckLag(9, 0);
		if(Tick == 60)
			Session.Say(2, "hello");
		if(Tick == 61)
			Session.Say(4, "/rank");

		for(int i = 0; i < NUM_CLIENTS; i++)
		{
			if(Session.InGame(i))
				ScriptInput(&Session.Input(i), i, Tick);
		}
		ASSERT_TRUE(Session.Tick()) << Session.Error();
		if(Tick % CHECKPOINT_TICKS == 0)
			Recorder.Checkpoint(Tick);
	}

	// the session sends snapshots in parts and whole, deltas and recoveries
	EXPECT_GT(Recorder.m_aSnapMsgs[NETMSG_SNAP], 0);
	EXPECT_GT(Recorder.m_aSnapMsgs[NETMSG_SNAPSINGLE], 1000);
	EXPECT_GT(Recorder.m_RecoverySnaps, 0);

	const char *pPrint = getenv("ZR_PRINT_SNAPSHOT_STREAM");
	if(pPrint && pPrint[0] == '1')
		printf("const CStreamPoint s_aRecorded[] = {\n%s};\n", FormatPoints(Recorder.m_vPoints).c_str());

	const std::vector<CStreamPoint> vRecorded(std::begin(s_aRecorded), std::end(s_aRecorded));
	ASSERT_EQ(Recorder.m_vPoints.size(), vRecorded.size()) << FormatPoints(Recorder.m_vPoints);
	for(size_t i = 0; i < vRecorded.size(); i++)
	{
		const CStreamPoint &Got = Recorder.m_vPoints[i];
		const CStreamPoint &Want = vRecorded[i];
		ASSERT_TRUE(Got.m_Tick == Want.m_Tick && Got.m_Datagrams == Want.m_Datagrams && Got.m_Bytes == Want.m_Bytes && Got.m_Crc == Want.m_Crc)
			<< "the stream differs first by tick " << Want.m_Tick << ": " << Got.m_Datagrams << " datagrams, " << Got.m_Bytes
			<< " bytes, crc " << std::hex << Got.m_Crc << " where " << std::dec << Want.m_Datagrams << ", " << Want.m_Bytes
			<< ", " << std::hex << Want.m_Crc << " were recorded";
	}
}
} // namespace
