/* The server engine in this process with a fake game: snapshots as clients receive them (rates,
 * delta bases, parts, content), game messages to everyone, inputs and drops as the game sees
 * them. */
#include <base/system.h>
#include <engine/message.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <engine/shared/snapshot.h>

#include <support/game_client_view.h>
#include <support/inprocess_server.h>
#include <support/test_client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace
{
enum
{
	SNAP_PART_SIZE = 900,
	SNAP_KEEP_TICKS = 150,

	// A game message id of the test's own; it only has to stay below 32.
	GAMEMSG_PROBE = 29,

	// Item types outside the protocol's objects: no static size, so the size travels in the delta.
	ITEM_MOVING = 40,
	ITEM_STILL = 41,
	ITEM_BLINK = 42,
	ITEM_SIZED = 43,
};


enum
{
	MODE_PATTERN, // items that change every tick, items that never change, one that comes and goes
	MODE_SIZED, // one item whose delta against the empty snapshot compresses to a chosen size
	MODE_STILL, // the same single item at every tick
};

// Compressed sizes of a delta against the empty snapshot in MODE_SIZED, one per tenth tick: on
// both sides of each multiple of the part size.
const int s_aSizedTargets[] = {899, 900, 901, 1800, 1801, 3000};
const int NUM_SIZED_TARGETS = sizeof(s_aSizedTargets) / sizeof(s_aSizedTargets[0]);

int SizedTarget(int Tick) { return s_aSizedTargets[(Tick / 10) % NUM_SIZED_TARGETS]; }

// What the fake game snaps for one client at one tick; the tests rebuild it to compare. NewItem
// is called as (type, id, size in bytes) and returns the item's ints or null.
template<class FNewItem>
void SnapPattern(int Mode, int Tick, int ClientID, FNewItem &&NewItem)
{
	if(Mode == MODE_STILL)
	{
		if(int *pData = NewItem(ITEM_STILL, 1, 3 * 4))
		{
			pData[0] = 11;
			pData[1] = -22;
			pData[2] = 33000;
		}
		return;
	}
	if(Mode == MODE_SIZED)
	{
		// delta: 3 header ints, type, id and size word, then the data; every int below 64
		// takes one byte, the size word (64..8191) two
		const int NumInts = SizedTarget(Tick) - 7;
		if(int *pData = NewItem(ITEM_SIZED, ClientID, NumInts * 4))
		{
			for(int i = 0; i < NumInts; i++)
				pData[i] = (i + Tick) % 64;
		}
		return;
	}

	if(int *pData = NewItem(ITEM_MOVING, ClientID, 4 * 4))
	{
		pData[0] = Tick;
		pData[1] = ClientID;
		pData[2] = Tick * 1000;
		pData[3] = -Tick;
	}
	for(int k = 0; k <= ClientID + 2; k++)
	{
		if(int *pData = NewItem(ITEM_STILL, 100 + k, 3 * 4))
		{
			pData[0] = k;
			pData[1] = ClientID;
			pData[2] = 77;
		}
	}
	if((Tick / 20) % 2 == 0)
	{
		if(int *pData = NewItem(ITEM_BLINK, 9, 2 * 4))
		{
			pData[0] = Tick / 20;
			pData[1] = 5;
		}
	}
}

// Whether a received snapshot holds exactly the items the pattern makes for that tick and client.
::testing::AssertionResult SnapMatches(const CSnapshot *pSnap, int Mode, int Tick, int ClientID)
{
	if(!pSnap)
		return ::testing::AssertionFailure() << "no snapshot stored for tick " << Tick;
	auto pBuilder = std::make_unique<CSnapshotBuilder>();
	pBuilder->Init();
	SnapPattern(Mode, Tick, ClientID, [&](int Type, int ID, int Size) { return (int *)pBuilder->NewItem(Type, ID, Size); });
	std::vector<int> vExpected(CSnapshot::MAX_SIZE / 4 + 1);
	pBuilder->Finish(vExpected.data());
	const CSnapshot *pExpected = (const CSnapshot *)vExpected.data();

	if(pExpected->NumItems() != pSnap->NumItems())
		return ::testing::AssertionFailure() << "tick " << Tick << ": " << pSnap->NumItems() << " items, expected " << pExpected->NumItems();
	for(int i = 0; i < pExpected->NumItems(); i++)
	{
		const CSnapshotItem *pWant = pExpected->GetItem(i);
		int Index = pSnap->GetItemIndex(pWant->Key());
		if(Index < 0)
			return ::testing::AssertionFailure() << "tick " << Tick << ": item " << pWant->Type() << ":" << pWant->ID() << " missing";
		if(pSnap->GetItemSize(Index) != pExpected->GetItemSize(i) ||
			memcmp(pSnap->GetItem(Index)->Data(), pWant->Data(), pExpected->GetItemSize(i)) != 0)
			return ::testing::AssertionFailure() << "tick " << Tick << ": item " << pWant->Type() << ":" << pWant->ID() << " differs";
	}
	return ::testing::AssertionSuccess();
}

class CSnapGame : public CTestGameServer
{
public:
	struct CInputCall
	{
		int m_ClientID;
		int m_Tick; // the server's tick when the game was called
		std::vector<int> m_vData;
	};

	explicit CSnapGame(int Mode) :
		m_Mode(Mode)
	{
	}

	const int m_Mode;
	CCallLog<CInputCall> m_Predicted;
	CCallLog<CInputCall> m_Direct;

	// Raised by the test: the next tick sends a probe game message to everyone (marker 1) and
	// one to m_DirectTarget (marker 2).
	std::atomic<int> m_ProbeRequest{0};
	std::atomic<int> m_DirectTarget{-1};
	std::atomic<int> m_ProbesSent{0};
	// Raised by the test: the next tick kicks this client.
	std::atomic<int> m_KickTarget{-1};

	void OnSnap(int ClientID) override
	{
		SnapPattern(m_Mode, Server()->Tick(), ClientID, [&](int Type, int ID, int Size) { return (int *)Server()->SnapNewItem(Type, ID, Size); });
	}

	void OnClientDirectInput(int ClientID, void *pInput) override { m_Direct.Add(Record(ClientID, pInput)); }
	void OnClientPredictedInput(int ClientID, void *pInput) override { m_Predicted.Add(Record(ClientID, pInput)); }

protected:
	void OnTestTick() override
	{
		if(m_ProbeRequest.load() > m_ProbesSent.load())
		{
			SendProbe(1, -1);
			if(m_DirectTarget.load() >= 0)
				SendProbe(2, m_DirectTarget.load());
			m_ProbesSent++;
		}
		int Kick = m_KickTarget.exchange(-1);
		if(Kick >= 0)
			Server()->Kick(Kick, "kicked by the test");
	}

private:
	CInputCall Record(int ClientID, void *pInput)
	{
		const int *pInts = (const int *)pInput;
		return {ClientID, Server()->Tick(), std::vector<int>(pInts, pInts + 128)};
	}

	void SendProbe(int Marker, int ClientID)
	{
		CMsgPacker Msg(GAMEMSG_PROBE);
		Msg.AddInt(Marker);
		Server()->SendMsg(&Msg, IServer::MSGFLAG_VITAL | IServer::MSGFLAG_FLUSH, ClientID);
	}
};

std::vector<int> ProbeMarkers(CTestClient &Client)
{
	std::vector<int> vMarkers;
	for(const std::vector<int> &vInts : IntMessages(Client, GAMEMSG_PROBE))
	{
		if(!vInts.empty())
			vMarkers.push_back(vInts[0]);
	}
	return vMarkers;
}

class ServerSnapshot : public ::testing::Test
{
protected:
	std::unique_ptr<CSnapGame> m_pGame;
	CInProcessServer m_Server;

	void TearDown() override { m_Server.Stop(); }

	bool StartWith(int Mode, const std::vector<std::string> &vCommands = {})
	{
		m_pGame = std::make_unique<CSnapGame>(Mode);
		return m_Server.Start(m_pGame.get(), vCommands);
	}

	bool Join(CTestClient &Client, const char *pName, CTestClient::EJoinStep Until = CTestClient::JOIN_IN_GAME)
	{
		return Client.Connect(m_Server.Port()) && Client.JoinGame("", pName, Until);
	}
};
} // namespace

TEST_F(ServerSnapshot, NeverAcknowledgingClientsGetEmptyBasedSnapshotsEveryTenthTick)
{
	ASSERT_TRUE(StartWith(MODE_PATTERN)) << m_Server.Error();
	CTestClient A, B;
	ASSERT_TRUE(Join(A, "a")) << A.m_Failure;
	ASSERT_TRUE(Join(B, "b")) << B.m_Failure;
	ASSERT_EQ(m_pGame->m_Entered.Copy(), (std::vector<int>{0, 1}));

	// the rate shows in a run of snapshots ten ticks apart
	EXPECT_TRUE(PumpUntil(
		{&A, &B}, [&]() { return A.HasSnapRun(0, 10, 3) && B.HasSnapRun(0, 10, 3); }, 5000));

	CTestClient *apClients[] = {&A, &B};
	for(int ClientID = 0; ClientID < 2; ClientID++)
	{
		CTestClient &Client = *apClients[ClientID];
		SCOPED_TRACE(testing::Message() << "client " << ClientID);
		for(const auto &Snap : Client.Snaps())
		{
			EXPECT_EQ(Snap.m_Tick % 10, 0) << Snap.m_Tick;
			EXPECT_EQ(Snap.m_DeltaTick, -1) << Snap.m_Tick;
			EXPECT_EQ(Snap.m_MsgID, NETMSG_SNAPSINGLE) << Snap.m_Tick;
			EXPECT_TRUE(Snap.m_CrcOk) << Snap.m_Tick;
			EXPECT_TRUE(SnapMatches(Client.StoredSnap(Snap.m_Tick), MODE_PATTERN, Snap.m_Tick, ClientID));
		}
	}
}

TEST_F(ServerSnapshot, DeltasLargerThanOnePartAreSplitInto900ByteParts)
{
	ASSERT_TRUE(StartWith(MODE_SIZED)) << m_Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Join(Client, "big")) << Client.m_Failure;

	// every target size comes round once per NUM_SIZED_TARGETS tenth ticks
	std::set<int> Seen;
	PumpUntil(
		{&Client}, [&]() {
			for(const auto &Snap : Client.Snaps())
				Seen.insert(SizedTarget(Snap.m_Tick));
			return (int)Seen.size() == NUM_SIZED_TARGETS;
		},
		10000);
	ASSERT_EQ((int)Seen.size(), NUM_SIZED_TARGETS);

	for(const auto &Snap : Client.Snaps())
	{
		const int Size = SizedTarget(Snap.m_Tick);
		const int Parts = (Size + SNAP_PART_SIZE - 1) / SNAP_PART_SIZE;
		SCOPED_TRACE(testing::Message() << "tick " << Snap.m_Tick << ", compressed size " << Size);
		EXPECT_EQ(Snap.CompressedSize(), Size);
		EXPECT_EQ(Snap.m_NumParts, Parts);
		EXPECT_EQ(Snap.m_MsgID, Parts == 1 ? NETMSG_SNAPSINGLE : NETMSG_SNAP);
		ASSERT_EQ((int)Snap.m_vPartSizes.size(), Parts);
		for(int p = 0; p < Parts - 1; p++)
			EXPECT_EQ(Snap.m_vPartSizes[p], SNAP_PART_SIZE) << "part " << p;
		EXPECT_EQ(Snap.m_vPartSizes.back(), Size - (Parts - 1) * SNAP_PART_SIZE);
		EXPECT_EQ(Snap.m_DeltaTick, -1);
		EXPECT_TRUE(Snap.m_CrcOk);
		EXPECT_TRUE(SnapMatches(Client.StoredSnap(Snap.m_Tick), MODE_SIZED, Snap.m_Tick, 0));
	}
}

TEST_F(ServerSnapshot, AcknowledgingClientGetsDeltasAtFullRateAndRecoversFromALostBase)
{
	ASSERT_TRUE(StartWith(MODE_PATTERN)) << m_Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Join(Client, "acker")) << Client.m_Failure;

	// the first snapshot, from the initial rate (the join waits for it); it is acknowledged
	// again much later
	ASSERT_FALSE(Client.Snaps().empty());
	const int FirstTick = Client.Snaps()[0].m_Tick;

	// Acknowledges every new snapshot until Done or the deadline, noting what it acknowledged.
	std::set<int> Acked;
	auto AcknowledgeEach = [&](int WithinMs, const std::function<bool()> &Done) {
		int LastAcked = -1;
		return PumpUntil(
			{&Client}, [&]() {
				if(Client.LastSnapTick() != LastAcked)
				{
					LastAcked = Client.LastSnapTick();
					Acked.insert(LastAcked);
					Client.AutoInput(LastAcked + 4);
				}
				return Done();
			},
			WithinMs);
	};
	// The rate: a run of delta snapshots two ticks apart among those from First on.
	auto FullRateFrom = [&](size_t First) { return Client.HasSnapRun(First, 2, 5, true); };

	// Acknowledge every snapshot, until the first one has left the server's storage.
	size_t FullRateStart = Client.Snaps().size();
	EXPECT_TRUE(AcknowledgeEach(10000, [&]() { return Client.LastSnapTick() >= FirstTick + SNAP_KEEP_TICKS + 20 && FullRateFrom(FullRateStart); }));
	ASSERT_GE(Client.LastSnapTick(), FirstTick + SNAP_KEEP_TICKS + 20);

	{
		// the snapshots in flight while the first acknowledgement travelled are left out
		const auto &vSnaps = Client.Snaps();
		ASSERT_GT(vSnaps.size(), FullRateStart + 2);
		for(size_t i = FullRateStart + 2; i < vSnaps.size(); i++)
		{
			const auto &Snap = vSnaps[i];
			SCOPED_TRACE(testing::Message() << "tick " << Snap.m_Tick);
			EXPECT_EQ(Snap.m_Tick % 2, 0);
			EXPECT_TRUE(Acked.count(Snap.m_DeltaTick)) << "delta tick " << Snap.m_DeltaTick << " was never acknowledged";
			EXPECT_LT(Snap.m_DeltaTick, Snap.m_Tick);
			EXPECT_TRUE(Snap.m_CrcOk);
			EXPECT_TRUE(SnapMatches(Client.StoredSnap(Snap.m_Tick), MODE_PATTERN, Snap.m_Tick, 0));
		}
	}

	// Acknowledge the long-gone first snapshot, then stay silent: one snapshot against the empty
	// one at once, then one per second on ticks divisible by 50. Before it come the deltas the
	// server built until it took the acknowledgement, however many a busy machine lets that be.
	const size_t RecoveryStart = Client.Snaps().size();
	auto FindRecovery = [&]() {
		size_t i = RecoveryStart;
		while(i < Client.Snaps().size() && Client.Snaps()[i].m_DeltaTick >= 0)
			i++;
		return i;
	};
	// inputs are not vital: the acknowledgement goes again until the recovery shows
	int64_t NextSend = 0;
	auto Recovered = [&]() {
		const size_t Recovery = FindRecovery();
		if(Recovery == Client.Snaps().size() && time_get() >= NextSend)
		{
			Client.SendInput(FirstTick, Client.LastSnapTick() + 4);
			NextSend = time_get() + time_freq() / 4;
		}
		// two snapshots of the per-second rate after it
		return Client.Snaps().size() >= Recovery + 3;
	};
	EXPECT_TRUE(PumpUntil({&Client}, Recovered, 10000));
	{
		const auto &vSnaps = Client.Snaps();
		size_t i = RecoveryStart;
		for(; i < vSnaps.size() && vSnaps[i].m_DeltaTick >= 0; i++)
			EXPECT_TRUE(Acked.count(vSnaps[i].m_DeltaTick)) << "tick " << vSnaps[i].m_Tick << ": delta tick " << vSnaps[i].m_DeltaTick << " was never acknowledged";
		ASSERT_LT(i + 2, vSnaps.size());
		EXPECT_EQ(vSnaps[i].m_DeltaTick, -1);
		EXPECT_TRUE(vSnaps[i].m_CrcOk);
		for(i++; i < vSnaps.size(); i++)
		{
			const auto &Snap = vSnaps[i];
			SCOPED_TRACE(testing::Message() << "tick " << Snap.m_Tick);
			EXPECT_EQ(Snap.m_Tick % 50, 0);
			EXPECT_EQ(Snap.m_DeltaTick, -1);
			EXPECT_TRUE(Snap.m_CrcOk);
			EXPECT_TRUE(SnapMatches(Client.StoredSnap(Snap.m_Tick), MODE_PATTERN, Snap.m_Tick, 0));
		}
	}

	// acknowledging a stored snapshot brings the full rate back, starting from that snapshot
	const size_t BackStart = Client.Snaps().size();
	Acked.clear();
	EXPECT_TRUE(AcknowledgeEach(5000, [&]() { return FullRateFrom(BackStart); }));
	const auto &vSnaps = Client.Snaps();
	size_t First = BackStart;
	while(First < vSnaps.size() && vSnaps[First].m_DeltaTick < 0)
		First++;
	ASSERT_GE(vSnaps.size(), First + 5);
	EXPECT_EQ(vSnaps[First].m_DeltaTick % 50, 0) << "the first delta should build on the recovery snapshot";
	for(size_t i = First + 1; i < vSnaps.size(); i++)
	{
		EXPECT_TRUE(Acked.count(vSnaps[i].m_DeltaTick)) << "tick " << vSnaps[i].m_Tick;
		EXPECT_TRUE(vSnaps[i].m_CrcOk) << "tick " << vSnaps[i].m_Tick;
	}
}

TEST_F(ServerSnapshot, UnchangedSnapshotsGoAsEmptySnapshotMessages)
{
	ASSERT_TRUE(StartWith(MODE_STILL)) << m_Server.Error();
	CTestClient Client;
	ASSERT_TRUE(Join(Client, "still")) << Client.m_Failure;

	// acknowledged, every snapshot after the first is built on an earlier one
	Client.AcknowledgeSnapshots(true);
	auto NumDeltas = [&]() {
		int Num = 0;
		for(size_t i = 1; i < Client.Snaps().size(); i++)
			Num += Client.Snaps()[i].m_DeltaTick >= 0;
		return Num;
	};
	EXPECT_TRUE(PumpUntil(
		{&Client}, [&]() { return NumDeltas() >= 10; }, 5000));

	const auto &vSnaps = Client.Snaps();
	ASSERT_GE(vSnaps.size(), 10u);
	// the first one is built against the empty snapshot and has the item
	EXPECT_EQ(vSnaps[0].m_MsgID, NETMSG_SNAPSINGLE);
	EXPECT_EQ(vSnaps[0].m_DeltaTick, -1);
	int Empty = 0;
	for(size_t i = 1; i < vSnaps.size(); i++)
	{
		const auto &Snap = vSnaps[i];
		SCOPED_TRACE(testing::Message() << "tick " << Snap.m_Tick);
		if(Snap.m_DeltaTick < 0)
			continue; // still at the initial rate
		EXPECT_EQ(Snap.m_MsgID, NETMSG_SNAPEMPTY);
		EXPECT_LT(Snap.m_DeltaTick, Snap.m_Tick);
		EXPECT_TRUE(SnapMatches(Client.StoredSnap(Snap.m_Tick), MODE_STILL, Snap.m_Tick, 0));
		Empty++;
	}
	EXPECT_GE(Empty, 10);
}

TEST_F(ServerSnapshot, GameMessagesToEveryoneReachOnlyClientsInTheGame)
{
	ASSERT_TRUE(StartWith(MODE_STILL)) << m_Server.Error();
	CTestClient InGame, Ready, Loading, Connected;
	ASSERT_TRUE(Join(InGame, "in")) << InGame.m_Failure;
	ASSERT_TRUE(Join(Ready, "ready", CTestClient::JOIN_READY)) << Ready.m_Failure;
	ASSERT_TRUE(Join(Loading, "loading", CTestClient::JOIN_LOADING)) << Loading.m_Failure;
	ASSERT_TRUE(Connected.Connect(m_Server.Port()));
	const std::vector<CTestClient *> vpAll = {&InGame, &Ready, &Loading, &Connected};

	std::vector<int> vConnected = m_pGame->m_Connected.Copy();
	ASSERT_EQ(vConnected.size(), 2u);
	m_pGame->m_DirectTarget = vConnected[1];
	m_pGame->m_ProbeRequest = 1;
	ASSERT_TRUE(PumpUntil(vpAll, [&]() { return m_pGame->m_ProbesSent.load() == 1; }));
	EXPECT_TRUE(PumpUntil(vpAll, [&]() { return !ProbeMarkers(InGame).empty() && !ProbeMarkers(Ready).empty(); }));
	// what was sent to the others before their round trip has reached them by its end
	for(CTestClient *pClient : vpAll)
		ASSERT_TRUE(pClient->RoundTrip(WAIT_TIMEOUT_MS, vpAll));

	// to everyone: only the client in the game; to one client: that client, in whatever state
	EXPECT_EQ(ProbeMarkers(InGame), std::vector<int>{1});
	EXPECT_EQ(ProbeMarkers(Ready), std::vector<int>{2});
	EXPECT_TRUE(ProbeMarkers(Loading).empty());
	EXPECT_TRUE(ProbeMarkers(Connected).empty());
}

TEST_F(ServerSnapshot, InputsReachTheGameOnArrivalAndAtTheirTick)
{
	ASSERT_TRUE(StartWith(MODE_STILL)) << m_Server.Error();
	CTestClient Player, Waiting;
	ASSERT_TRUE(Join(Player, "player")) << Player.m_Failure;
	ASSERT_TRUE(Join(Waiting, "waiting", CTestClient::JOIN_READY)) << Waiting.m_Failure;
	const int PlayerID = m_pGame->m_Entered.Copy().at(0);

	// Inputs for every other tick half a second ahead, one for a tick already past, and the
	// largest and a too large input; the client that is only ready sends one as well.
	const int Base = m_pGame->LastTick() + 25;
	struct
	{
		int m_Target;
		int m_NumInts;
		int m_Size;
		bool m_Accepted;
	} aInputs[] = {
		{Base, 4, 16, true},
		{Base + 2, 4, 16, true},
		{Base + 4, 128, 515, true},
		{Base + 6, 129, 516, false}, // above 515 bytes
		{Base - 40, 4, 16, true}, // late: played at the next tick
		{Base + 8, 4, 16, true},
	};
	const int NumInputs = sizeof(aInputs) / sizeof(aInputs[0]);
	for(int i = 0; i < NumInputs; i++)
	{
		std::vector<int> vData(aInputs[i].m_NumInts, 0);
		vData[0] = aInputs[i].m_Target;
		vData[1] = 1000 + i;
		vData.back() = 5000 + i;
		Player.SendInputData(-1, aInputs[i].m_Target, vData.data(), aInputs[i].m_NumInts, aInputs[i].m_Size);
		Player.PumpOnce();
	}
	int Other[4] = {Base + 1, 999, 0, 0};
	Waiting.SendInputData(-1, Base + 1, Other, 4, 16);

	PumpUntil(
		{&Player, &Waiting}, [&]() { return m_pGame->LastTick() >= Base + 12; }, 4000);
	ASSERT_GE(m_pGame->LastTick(), Base + 12);

	// on arrival: every accepted input message in order, with the data it carried
	std::vector<CSnapGame::CInputCall> vDirect = m_pGame->m_Direct.Copy();
	std::vector<CSnapGame::CInputCall> vPredicted = m_pGame->m_Predicted.Copy();
	std::vector<int> vAccepted;
	for(int i = 0; i < NumInputs; i++)
		if(aInputs[i].m_Accepted)
			vAccepted.push_back(i);
	ASSERT_EQ(vDirect.size(), vAccepted.size());
	int LateArrival = -1;
	for(size_t k = 0; k < vDirect.size(); k++)
	{
		const int i = vAccepted[k];
		SCOPED_TRACE(testing::Message() << "input " << i);
		EXPECT_EQ(vDirect[k].m_ClientID, PlayerID);
		EXPECT_EQ(vDirect[k].m_vData[0], aInputs[i].m_Target);
		EXPECT_EQ(vDirect[k].m_vData[1], 1000 + i);
		EXPECT_EQ(vDirect[k].m_vData[aInputs[i].m_NumInts - 1], 5000 + i);
		if(aInputs[i].m_Target < Base)
			LateArrival = vDirect[k].m_Tick;
	}

	// at its tick: each stored input once, at exactly the tick it was stamped for; the late one
	// at the tick after its arrival; nothing for ticks without input or for the waiting client
	ASSERT_EQ(vPredicted.size(), vAccepted.size());
	for(const auto &Call : vPredicted)
	{
		EXPECT_EQ(Call.m_ClientID, PlayerID);
		const int i = Call.m_vData[1] - 1000;
		ASSERT_TRUE(i >= 0 && i < NumInputs && aInputs[i].m_Accepted) << Call.m_vData[1];
		if(aInputs[i].m_Target < Base)
			EXPECT_EQ(Call.m_Tick, LateArrival + 1);
		else
			EXPECT_EQ(Call.m_Tick, aInputs[i].m_Target);
	}
}

TEST_F(ServerSnapshot, DropsReachTheGameWithTheirReason)
{
	ASSERT_TRUE(StartWith(MODE_STILL)) << m_Server.Error();
	CTestClient Leaver, Kicked, Loading, Stayer;
	ASSERT_TRUE(Join(Leaver, "leaver")) << Leaver.m_Failure;
	ASSERT_TRUE(Join(Kicked, "kicked")) << Kicked.m_Failure;
	ASSERT_TRUE(Join(Loading, "loading", CTestClient::JOIN_LOADING)) << Loading.m_Failure;
	ASSERT_TRUE(Join(Stayer, "stayer")) << Stayer.m_Failure;
	std::vector<int> vIDs = m_pGame->m_Entered.Copy();
	ASSERT_EQ(vIDs.size(), 3u);

	auto WaitDrops = [&](size_t Count) {
		PumpUntil({&Leaver, &Kicked, &Loading, &Stayer}, [&]() { return m_pGame->m_Drops.Size() >= Count; });
		return m_pGame->m_Drops.Size();
	};

	Leaver.Disconnect("gone fishing");
	ASSERT_EQ(WaitDrops(1), 1u);
	m_pGame->m_KickTarget = vIDs[1];
	ASSERT_EQ(WaitDrops(2), 2u);
	// a client that never got ready is not the game's business; the server reads its socket in
	// order, so it has taken the close once it answers the stayer's round trip sent after it
	Loading.Disconnect("not today");
	ASSERT_TRUE(Stayer.RoundTrip(WAIT_TIMEOUT_MS, {&Kicked}));
	EXPECT_EQ(m_pGame->m_Drops.Size(), 2u);
	EXPECT_EQ(m_Server.Stop(), 0);

	std::vector<CTestGameServer::CDrop> vDrops = m_pGame->m_Drops.Copy();
	ASSERT_EQ(vDrops.size(), 3u);
	EXPECT_EQ(vDrops[0].m_ClientID, vIDs[0]);
	EXPECT_EQ(vDrops[0].m_Reason, "gone fishing");
	EXPECT_EQ(vDrops[1].m_ClientID, vIDs[1]);
	EXPECT_EQ(vDrops[1].m_Reason, "kicked by the test");
	EXPECT_EQ(vDrops[2].m_ClientID, vIDs[2]);
	EXPECT_EQ(vDrops[2].m_Reason, "Server shutdown");
}
