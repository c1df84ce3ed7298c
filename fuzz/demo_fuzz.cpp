/* The demo reader: the input is a demo file, served by an in-memory storage. The player reads
 * its header, skips or saves the embedded map (the map counts as downloaded already when the
 * header's map checksum is odd), indexes the keyframes, plays every tick, seeks to the middle,
 * the start and the end, and stops.
 *
 * Checks: every snapshot the player hands on is a valid snapshot, every message fits a chunk,
 * and the header info of GetDemoInfo agrees with a successful load.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_snapshots.h"
#include "support/fuzz_storage.h"

#include <base/system.h>
#include <engine/shared/demo.h>
#include <engine/shared/snapshot.h>
#include <game/protocol.h>
#include <mapbuilder.h>
#include <support/snapshot_fixtures.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char *const gs_pDemoPath = "demos/fuzz.demo";

CFuzzStorage *gs_pStorage = nullptr;
CSnapshotDelta *gs_pDelta = nullptr;

class CCheckingListener : public CDemoPlayer::IListener
{
public:
	int m_NumSnapshots = 0;
	int m_NumMessages = 0;

	void OnDemoPlayerSnapshot(const void *pData, int Size) override
	{
		FUZZ_CHECK(CSnapshot::IsValid(pData, Size), "the player handed on an invalid snapshot of %d bytes", Size);
		m_NumSnapshots++;
	}
	void OnDemoPlayerMessage(const void *pData, int Size) override
	{
		FUZZ_CHECK(pData != nullptr && Size >= 0 && Size <= CDemoFormat::MAX_CHUNK_DATA_SIZE, "the player handed on a message of %d bytes", Size);
		m_NumMessages++;
	}
};

// The name under which the player looks for the embedded map, from the header as it reads it.
std::string DownloadedMapName(const uint8_t *pData, size_t Size)
{
	if(Size < CDemoFormat::HEADER_SIZE)
		return std::string();
	CDemoHeader Header;
	memcpy(&Header, pData, sizeof(Header));
	Header.m_aMapName[sizeof(Header.m_aMapName) - 1] = 0;
	char aName[256];
	str_format(aName, sizeof(aName), "downloadedmaps/%s_%08x.map", Header.m_aMapName, CDemoFormat::ReadInt(Header.m_aMapCrc));
	return aName;
}

// Steps until playback pauses at the end or stops; every step reads at least one byte.
void PlayOn(CDemoPlayer *pPlayer, size_t Size)
{
	for(size_t i = 0; i <= Size + 1 && pPlayer->IsPlaying() && !pPlayer->Info()->m_Paused; i++)
		pPlayer->Step();
}

struct CRecordedSnap
{
	int m_Tick;
	CSnapBuffer m_Snap;
};

std::vector<unsigned char> Record(const char *pMapName, unsigned Crc, const char *pType, const std::vector<CRecordedSnap> &vSnaps, bool Messages)
{
	CTempDir Dir;
	Dir.MakeDir("maps");
	Dir.MakeDir("demos");
	CMapBuilder Map(6, 4);
	Map.FillBorder(TILE_SOLID);
	if(!Map.SaveToFile(Dir.Join(std::string("maps/") + pMapName + ".map").c_str()))
		FuzzFail("cannot write the seed map");
	CDirStorage Storage(Dir.Path());

	std::unique_ptr<CDemoRecorder> pRecorder(new CDemoRecorder(gs_pDelta));
	if(pRecorder->Start(&Storage, nullptr, "demos/seed.demo", GAME_NETVERSION, pMapName, Crc, pType) != 0)
		FuzzFail("cannot record a seed demo");
	const unsigned char aChat[] = {(unsigned char)(NETMSGTYPE_SV_CHAT << 1), 0x40, 0x00, 'h', 'i', 0};
	if(Messages)
		pRecorder->RecordMessage(aChat, sizeof(aChat));
	for(const CRecordedSnap &Snap : vSnaps)
	{
		pRecorder->RecordSnapshot(Snap.m_Tick, Snap.m_Snap.Snap(), Snap.m_Snap.m_Size);
		if(Messages)
			pRecorder->RecordMessage(aChat, sizeof(aChat));
	}
	pRecorder->Stop();
	return Dir.ReadFile("demos/seed.demo");
}

CSnapBuffer GameSnap(int Tick)
{
	CNetObjHandler Handler;
	std::vector<int> vCharacter(Handler.GetObjSize(NETOBJTYPE_CHARACTER) / 4, 0);
	vCharacter[0] = Tick;
	vCharacter[1] = 100 + Tick;
	std::vector<int> vPlayer(Handler.GetObjSize(NETOBJTYPE_PLAYERINFO) / 4, 0);
	vPlayer[3] = Tick / 10;
	std::vector<int> vLaser(Handler.GetObjSize(NETOBJTYPE_LASER) / 4, Tick % 3);
	std::vector<CSnapTestItem> vItems = {{NETOBJTYPE_CHARACTER, 0, vCharacter}, {NETOBJTYPE_PLAYERINFO, 0, vPlayer}};
	if(Tick % 2)
		vItems.push_back({NETOBJTYPE_LASER, 7, vLaser});
	return BuildSnap(vItems);
}

} // namespace

void FuzzSetup()
{
	gs_pStorage = new CFuzzStorage();
	gs_pDelta = FuzzNewGameDelta();
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	// Ticks one apart with deltas, a tick that repeats its snapshot, a jump of more than 63
	// ticks, a keyframe after 251 ticks, and messages between them.
	std::vector<CRecordedSnap> vSnaps;
	for(int Tick : {100, 101, 102, 103, 104, 180, 181, 432, 433})
		vSnaps.push_back({Tick, GameSnap(Tick == 103 ? 102 : Tick)});
	pSeeds->Add(Record("fuzzmap", 0x12345678, "server", vSnaps, true));
	pSeeds->Add(Record("fuzzmap", 0x12345679, "client", vSnaps, false));

	// A single keyframe, and a demo without any tick.
	pSeeds->Add(Record("m", 0x2, "server", {{5, GameSnap(5)}}, true));
	pSeeds->Add(Record("fuzzmap", 0x3, "server", {}, true));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CFuzzAllocationCheck Allocations;
	gs_pStorage->Clear();
	gs_pStorage->SetFile(gs_pDemoPath, pData, Size);
	const std::string MapName = DownloadedMapName(pData, Size);
	if(!MapName.empty() && (pData[143] & 1))
		gs_pStorage->SetFile(MapName.c_str(), "", 0);

	CCheckingListener Listener;
	std::unique_ptr<CDemoPlayer> pPlayer(new CDemoPlayer(gs_pDelta));
	pPlayer->SetListener(&Listener);

	CDemoHeader Header;
	const bool InfoValid = pPlayer->GetDemoInfo(gs_pStorage, gs_pDemoPath, IStorage::TYPE_ALL, &Header);
	if(pPlayer->Load(gs_pStorage, nullptr, gs_pDemoPath, IStorage::TYPE_ALL) != 0)
		return 0;
	FUZZ_CHECK(InfoValid, "a demo loaded whose header GetDemoInfo refuses");
	FUZZ_CHECK(pPlayer->NumKeyFrames() >= 0, "%d keyframes", pPlayer->NumKeyFrames());
	FUZZ_CHECK(strcmp(pPlayer->GetDemoName(), "fuzz.demo") == 0, "demo name '%s'", pPlayer->GetDemoName());

	pPlayer->Play();
	PlayOn(pPlayer.get(), Size);
	pPlayer->SetPos(0.5f);
	PlayOn(pPlayer.get(), Size);
	pPlayer->SetPos(0.0f);
	pPlayer->Step();
	pPlayer->SetPos(1.0f);
	pPlayer->Stop();
	return 0;
}
