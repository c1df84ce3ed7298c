/* Snapshot sending: one snapshot per client in the game, delta against the snapshot it last
 * acknowledged, compressed and cut into parts. */
#include "server.h"

#include <engine/message.h>
#include <engine/shared/compression.h>
#include <engine/shared/config.h>

int CServer::SnapNewID()
{
	// Yields -1 when the pool has nothing to give. SnapNewItem asserts on a negative ID, so the
	// caller has to check before building an item with it.
	return m_IDPool.NewID(CClock::Now());
}

void CServer::SnapFreeID(int ID)
{
	// The pool ignores a negative ID, so the -1 of a failed SnapNewID may be handed back here.
	m_IDPool.FreeID(ID, CClock::Now());
}

void *CServer::SnapNewItem(int Type, int ID, int Size)
{
	// Type and ID must each fit in 16 bits; pool ids, 0 to 16383, do.
	dbg_assert(Type >= 0 && Type <= 0xffff, "incorrect type");
	dbg_assert(ID >= 0 && ID <= 0xffff, "incorrect id");
	return m_SnapshotBuilder.NewItem(Type, ID, Size);
}

void CServer::SnapSetStaticsize(int ItemType, int Size)
{
	m_SnapshotDelta.SetStaticsize(ItemType, Size);
}

// The empty snapshot every delta starts from until the client acknowledges one.
static CSnapshot *EmptySnap()
{
	static int s_aEmpty[2] = {0, 0};
	return (CSnapshot *)s_aEmpty;
}

void CServer::DoSnapshot()
{
	GameServer()->OnPreSnap();

	// The demo gets its own snapshot, built for client -1. It is recorded before the loop because
	// the clients' snapshots reuse the same builder and m_aSnapData.
	if(m_DemoRecorder.IsRecording())
	{
		m_SnapshotBuilder.Init();
		GameServer()->OnSnap(-1);
		int SnapshotSize = m_SnapshotBuilder.Finish(m_aSnapData);
		m_DemoRecorder.RecordSnapshot(Tick(), m_aSnapData, SnapshotSize);
	}

	for(int i = 0; i < MAX_CLIENTS; i++)
	{
		CClient &Client = m_aClients[i];
		if(Client.m_State != CClient::STATE_INGAME)
			continue;

		// Tick 100 serves recovering and new clients alike, tick 110 only the new ones. A skipped
		// client gets no snapshot built or stored either.
		if(Client.m_SnapRate == CClient::SNAPRATE_RECOVER && (Tick() % 50) != 0)
			continue;
		if(Client.m_SnapRate == CClient::SNAPRATE_INIT && (Tick() % 10) != 0)
			continue;

		m_SnapshotBuilder.Init();
		GameServer()->OnSnap(i);

		CSnapshot *pData = (CSnapshot *)m_aSnapData;
		int SnapshotSize = m_SnapshotBuilder.Finish(pData);
		int Crc = pData->Crc();

		Client.m_Snapshots.PurgeUntil(m_CurrentGameTick - SNAP_KEEP_TICKS);
		Client.m_Snapshots.Add(m_CurrentGameTick, CClock::Now(), SnapshotSize, pData, 0);

		// -1 stands for the empty base. Messages carry the distance to the base: at tick 500 a
		// base of 490 is sent as 10, no base as 501.
		int DeltaTick = -1;
		CSnapshot *pDeltashot = EmptySnap();
		{
			int DeltashotSize = Client.m_Snapshots.Get(Client.m_LastAckedSnapshot, nullptr, &pDeltashot, nullptr);
			if(DeltashotSize >= 0)
				DeltaTick = Client.m_LastAckedSnapshot;
			else
			{
				pDeltashot = EmptySnap();
				// This snapshot still goes out, against the empty one; the slower rate applies
				// from the next tick. A client in SNAPRATE_INIT keeps its rate.
				if(Client.m_SnapRate == CClient::SNAPRATE_FULL)
					Client.m_SnapRate = CClient::SNAPRATE_RECOVER;
			}
		}

		int DeltaSize = m_SnapshotDelta.CreateDelta(pDeltashot, pData, m_aDeltaData);
		if(DeltaSize == 0)
		{
			CMsgPacker Msg(NETMSG_SNAPEMPTY);
			Msg.AddInt(m_CurrentGameTick);
			Msg.AddInt(m_CurrentGameTick - DeltaTick);
			SendMsgEx(&Msg, MSGFLAG_FLUSH, i, true);
			continue;
		}

		int SnapshotSizeComp = CVariableInt::Compress(m_aDeltaData, DeltaSize, m_aCompData);
		if(SnapshotSizeComp <= 0)
			continue;

		// Rounds up, so one byte more than a full part makes two parts. Every part but the last is
		// full, which is why part n starts at n * SNAP_PART_SIZE.
		int NumPackets = (SnapshotSizeComp + SNAP_PART_SIZE - 1) / SNAP_PART_SIZE;
		for(int n = 0, Left = SnapshotSizeComp; Left > 0; n++)
		{
			int Chunk = Left < SNAP_PART_SIZE ? Left : SNAP_PART_SIZE;
			Left -= Chunk;

			if(NumPackets == 1)
			{
				CMsgPacker Msg(NETMSG_SNAPSINGLE);
				Msg.AddInt(m_CurrentGameTick);
				Msg.AddInt(m_CurrentGameTick - DeltaTick);
				Msg.AddInt(Crc);
				Msg.AddInt(Chunk);
				Msg.AddRaw(&m_aCompData[n * SNAP_PART_SIZE], Chunk);
				SendMsgEx(&Msg, MSGFLAG_FLUSH, i, true);
			}
			else
			{
				CMsgPacker Msg(NETMSG_SNAP);
				Msg.AddInt(m_CurrentGameTick);
				Msg.AddInt(m_CurrentGameTick - DeltaTick);
				Msg.AddInt(NumPackets);
				Msg.AddInt(n);
				// The checksum is that of the whole snapshot, not of the delta or this part, so
				// each part repeats the same value.
				Msg.AddInt(Crc);
				Msg.AddInt(Chunk);
				Msg.AddRaw(&m_aCompData[n * SNAP_PART_SIZE], Chunk);
				SendMsgEx(&Msg, MSGFLAG_FLUSH, i, true);
			}
		}
	}

	GameServer()->OnPostSnap();
}
