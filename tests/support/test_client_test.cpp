// The test client's snapshot assembly: parts are datagrams of their own, so they may come in
// any order or twice, and a snapshot that does not rebuild to the server's checksum must be
// neither kept nor acknowledged. A raw peer stands in for the server.
// Test labels: threads (a stand-in server accepts on a thread of its own)
#include <support/net_peer.h>
#include <support/snapshot_fixtures.h>
#include <support/test_client.h>

#include <engine/shared/compression.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

const int SNAP_TICK = 100;

struct CPartSend
{
	int m_Tick;
	int m_Part;
};

struct CAssemblyCase
{
	const char *m_pName;
	std::vector<CPartSend> m_vSends; // of a snapshot in two parts
	bool m_BadCrc;
};

class TestClientSnapshotTest : public ::testing::TestWithParam<CAssemblyCase>
{
protected:
	CNetRawPeer m_Server;
	CTestClient m_Client;
	NETADDR m_ClientAddr;

	// The client connects to the peer, which accepts it.
	void Connect()
	{
		ASSERT_TRUE(m_Server.Open());
		bool Accepted = false;
		std::thread Acceptor([&]() {
			const int64_t End = time_get() + 3 * time_freq();
			while(!Accepted && time_get() < End)
			{
				for(const CNetDatagram &Datagram : m_Server.Receive(10))
				{
					if(!Accepted && NetDecode(Datagram).IsControl(NET_CTRLMSG_CONNECT))
					{
						m_ClientAddr = Datagram.m_To;
						m_Server.SendControl(m_ClientAddr, NET_CTRLMSG_CONNECTACCEPT);
						Accepted = true;
					}
				}
			}
		});
		const bool Connected = m_Client.Connect(m_Server.m_Addr.port);
		Acceptor.join();
		ASSERT_TRUE(Accepted);
		ASSERT_TRUE(Connected) << m_Client.ErrorString();
	}

	void SendChunk(const CPacker &Packer) { m_Server.SendChunks(m_ClientAddr, {std::string((const char *)Packer.Data(), Packer.Size())}, false, 0); }
};

TEST_P(TestClientSnapshotTest, RebuildsAWholeSnapshotOnce)
{
	const CAssemblyCase &Case = GetParam();
	ASSERT_NO_FATAL_FAILURE(Connect());

	// enough inputs for a delta worth two parts
	std::vector<CSnapTestItem> vItems;
	for(int ID = 0; ID < 16; ID++)
		vItems.push_back({NETOBJTYPE_PLAYERINPUT, ID, {ID, ID * 7, -ID, 1, ID * 3, 0, 1, ID % 6, 0, 0}});
	CSnapBuffer Snap = BuildSnap(vItems);
	CSnapshotDelta Delta;
	CNetObjHandler Handler;
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
		Delta.SetStaticsize(i, Handler.GetObjSize(i));
	static int s_aEmpty[2] = {0, 0};
	std::vector<char> vDelta(CSnapshot::MAX_DELTA_SIZE);
	const int DeltaSize = Delta.CreateDelta((CSnapshot *)s_aEmpty, Snap.Snap(), vDelta.data());
	std::vector<unsigned char> vComp(DeltaSize * 2 + 16);
	const int CompSize = CVariableInt::Compress(vDelta.data(), DeltaSize, vComp.data());
	ASSERT_GT(CompSize, 2);
	const int aPartSizes[2] = {CompSize / 2, CompSize - CompSize / 2};
	const int Crc = Snap.Snap()->Crc() + (Case.m_BadCrc ? 1 : 0);

	for(const CPartSend &Send : Case.m_vSends)
	{
		// snapshot part: id, tick, tick - delta tick (delta from the empty snapshot), parts,
		// part, crc, size, bytes
		CPacker Part;
		Part.Reset();
		Part.AddInt((NETMSG_SNAP << 1) | 1);
		Part.AddInt(Send.m_Tick);
		Part.AddInt(Send.m_Tick + 1);
		Part.AddInt(2);
		Part.AddInt(Send.m_Part);
		Part.AddInt(Crc);
		Part.AddInt(aPartSizes[Send.m_Part]);
		// parts of other ticks carry other bytes
		std::vector<unsigned char> vBytes(&vComp[Send.m_Part * aPartSizes[0]], &vComp[Send.m_Part * aPartSizes[0]] + aPartSizes[Send.m_Part]);
		if(Send.m_Tick != SNAP_TICK)
			vBytes.assign(vBytes.size(), 0x55);
		Part.AddRaw(vBytes.data(), (int)vBytes.size());
		SendChunk(Part);
	}
	// a message behind the parts: once it is in, so is everything before it
	CPacker Marker;
	Marker.Reset();
	Marker.AddInt((NETMSG_PING_REPLY << 1) | 1);
	SendChunk(Marker);
	ASSERT_NE(m_Client.WaitFor(true, NETMSG_PING_REPLY), nullptr);

	ASSERT_EQ(m_Client.Snaps().size(), 1u);
	const CTestClient::CSnapInfo &Info = m_Client.Snaps()[0];
	EXPECT_EQ(Info.m_Tick, SNAP_TICK);
	EXPECT_EQ(Info.m_NumParts, 2);
	EXPECT_EQ(Info.m_vPartSizes, std::vector<int>(aPartSizes, aPartSizes + 2));
	EXPECT_EQ(Info.m_CrcOk, !Case.m_BadCrc);
	EXPECT_EQ(m_Client.LastSnapTick(), Case.m_BadCrc ? -1 : SNAP_TICK);
	EXPECT_EQ(m_Client.StoredSnap(SNAP_TICK) != nullptr, !Case.m_BadCrc);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestClientSnapshotTest,
	::testing::Values(
		CAssemblyCase{"in_order", {{SNAP_TICK, 0}, {SNAP_TICK, 1}}, false},
		CAssemblyCase{"last_part_first", {{SNAP_TICK, 1}, {SNAP_TICK, 0}}, false},
		CAssemblyCase{"a_part_twice", {{SNAP_TICK, 1}, {SNAP_TICK, 1}, {SNAP_TICK, 0}}, false},
		CAssemblyCase{"a_part_of_an_older_tick_before", {{SNAP_TICK - 2, 0}, {SNAP_TICK, 1}, {SNAP_TICK, 0}}, false},
		CAssemblyCase{"checksum_differs", {{SNAP_TICK, 0}, {SNAP_TICK, 1}}, true}),
	[](const ::testing::TestParamInfo<CAssemblyCase> &Info) { return std::string(Info.param.m_pName); });

} // namespace
