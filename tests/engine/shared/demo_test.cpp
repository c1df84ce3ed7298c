#include <engine/config.h>
#include <engine/console.h>
#include <engine/shared/compression.h>
#include <engine/shared/config.h>
#include <engine/shared/demo.h>
#include <engine/shared/network.h>
#include <game/protocol.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/snapshot_fixtures.h>
#include <support/temp_dir.h>
#include <support/test_console.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// Shows up twice in the results: as the bytes 12 34 56 78 in the header and as the suffix
// _12345678 of map files in downloadedmaps.
const unsigned MAP_CRC = 0x12345678;

// One parsed chunk, either a tick marker or a data chunk. The parser value-initialises it, so the
// fields of the other kind stay zero, false or empty.
struct CChunkEntry
{
	bool m_Marker;
	// markers
	bool m_Keyframe;
	// The absolute tick, already resolved when the marker stored just a distance.
	int m_Tick;
	// data chunks
	int m_Type;
	std::vector<unsigned char> m_vHeader; // every header byte, markers included
	// Still compressed as in the file; DecodePayload turns it back into data.
	std::vector<unsigned char> m_vPayload;
};

// The chunk stream that starts at Pos; fails the test on a cut-off chunk.
std::vector<CChunkEntry> ParseChunks(const std::vector<unsigned char> &vFile, size_t Pos)
{
	std::vector<CChunkEntry> vChunks;
	// Base for the markers that store a distance. It moves with each marker, long or short, so
	// distances add up along the stream.
	int LastTick = 0;
	while(Pos < vFile.size())
	{
		CChunkEntry Entry{};
		const unsigned char First = vFile[Pos++];
		Entry.m_vHeader.push_back(First);
		// The top bit tells markers from data. In a marker 0x40 means keyframe and the low six
		// bits are the distance to the previous marker, 1 to 63; a distance of 0 says that four
		// bytes with the absolute tick follow. So 0x81 is one tick on, and c0 00 00 00 64 is a
		// keyframe at tick 100.
		if(First & 0x80)
		{
			Entry.m_Marker = true;
			Entry.m_Keyframe = (First & 0x40) != 0;
			if((First & 0x3f) == 0)
			{
				// EXPECT does not leave the function, and ASSERT cannot be used in one that
				// returns a value, so the same condition is tested again to stop before reading
				// past the end. The cut-off chunk is not added.
				EXPECT_LE(Pos + 4, vFile.size());
				if(Pos + 4 > vFile.size())
					break;
				Entry.m_vHeader.insert(Entry.m_vHeader.end(), vFile.begin() + Pos, vFile.begin() + Pos + 4);
				Entry.m_Tick = (int)CDemoFormat::ReadInt(&vFile[Pos]);
				Pos += 4;
			}
			else
				Entry.m_Tick = LastTick + (First & 0x3f);
			LastTick = Entry.m_Tick;
		}
		else
		{
			// Data chunks keep the type in bits 5 and 6 and the size in the low five bits: 0x5d is
			// type 2 with 29 payload bytes.
			Entry.m_Type = (First >> 5) & 3;
			size_t Size = First & 0x1f;
			// Sizes up to 29 stand in the first byte. The value 30 announces one size byte and 31
			// announces two, low byte first, so e8 03 gives 0xe8 + 0x300 = 1000.
			if(Size == 30)
			{
				Entry.m_vHeader.push_back(vFile[Pos]);
				Size = vFile[Pos++];
			}
			else if(Size == 31)
			{
				Entry.m_vHeader.push_back(vFile[Pos]);
				Entry.m_vHeader.push_back(vFile[Pos + 1]);
				Size = vFile[Pos] | (vFile[Pos + 1] << 8);
				Pos += 2;
			}
			// Reports a payload that runs past the file, then drops it for the same reason as a
			// cut-off tick.
			EXPECT_LE(Pos + Size, vFile.size());
			if(Pos + Size > vFile.size())
				break;
			Entry.m_vPayload.assign(vFile.begin() + Pos, vFile.begin() + Pos + Size);
			Pos += Size;
		}
		vChunks.push_back(Entry);
	}
	return vChunks;
}

// Payload back to the padded chunk data.
std::vector<unsigned char> DecodePayload(const std::vector<unsigned char> &vPayload)
{
	// Undoes the two packing stages in reverse order: first the network compression, then the
	// variable-length ints.
	std::vector<unsigned char> vPacked(CDemoFormat::MAX_PACKED_SIZE);
	const int PackedSize = CNetBase::Decompress(vPayload.data(), (int)vPayload.size(), vPacked.data(), (int)vPacked.size());
	EXPECT_GE(PackedSize, 0);
	// An empty result makes the caller's comparison fail too, and keeps a negative size away from
	// the allocation below.
	if(PackedSize < 0)
		return {};
	// A packed int takes at least one byte, so PackedSize bytes unpack to at most four times as
	// many. The extra 4 keep the buffer non-empty when nothing was packed.
	std::vector<unsigned char> vData(PackedSize * 4 + 4);
	const int Size = CVariableInt::Decompress(vPacked.data(), PackedSize, vData.data());
	vData.resize(Size);
	return vData;
}

// Fills up with zeros to a multiple of four, since the packing works on whole ints: 6 bytes become
// (6 + 3) & ~3 = 8, while 8 stay 8. Messages read back from a demo are therefore compared in this
// form.
std::vector<unsigned char> Padded(std::vector<unsigned char> vData)
{
	vData.resize((vData.size() + 3) & ~size_t(3), 0);
	return vData;
}

// The payload size a chunk of these bytes gets.
int PayloadSize(const std::vector<unsigned char> &vData)
{
	// Runs the two packing stages that DecodePayload undoes, which lets a test look for data of a
	// wanted payload size without recording it.
	std::vector<unsigned char> vPadded = Padded(vData);
	// Room for five bytes per int, the longest packed form of 32 bits, plus one spare int: 12
	// bytes are 3 ints and get 20 bytes.
	std::vector<unsigned char> vPacked(vPadded.size() / 4 * 5 + 5);
	const int PackedSize = CVariableInt::Compress(vPadded.data(), (int)vPadded.size(), vPacked.data());
	std::vector<unsigned char> vOut(CDemoFormat::MAX_PAYLOAD_SIZE);
	return CNetBase::Compress(vPacked.data(), PackedSize, vOut.data(), (int)vOut.size());
}

// Keeps everything the player delivers, in order and sorted into ticks, for comparison after
// playback.
class CRecordingListener : public CDemoPlayer::IListener
{
public:
	struct CTickRecord
	{
		int m_Tick;
		// A list and not a single snapshot, so that a tick delivered twice in a row is noticed.
		std::vector<std::map<int, std::vector<int>>> m_vSnaps;
		std::vector<std::vector<unsigned char>> m_vMessages;
	};
	// Must be set before playback starts, because every callback asks the player for its current
	// tick through it.
	const CDemoPlayer *m_pPlayer = nullptr;
	std::vector<CTickRecord> m_vTicks;

	// Finds the record for the tick the player is at and opens a new one when the tick differs
	// from the last record's. Just the last record is looked at, so going back to an earlier tick
	// adds a second record for it. The reference holds until the next record is added.
	CTickRecord &Current()
	{
		const int Tick = m_pPlayer->Info()->m_CurrentTick;
		if(m_vTicks.empty() || m_vTicks.back().m_Tick != Tick)
			m_vTicks.push_back({Tick, {}, {}});
		return m_vTicks.back();
	}
	void OnDemoPlayerSnapshot(const void *pData, int Size) override
	{
		// A failed check is reported but does not stop the callback; the items are collected all
		// the same.
		EXPECT_TRUE(CSnapshot::IsValid(pData, Size));
		Current().m_vSnaps.push_back(SnapItems((const CSnapshot *)pData));
	}
	void OnDemoPlayerMessage(const void *pData, int Size) override
	{
		// Copies the bytes, so the record does not depend on the player's buffer after the
		// callback returns.
		Current().m_vMessages.emplace_back((const unsigned char *)pData, (const unsigned char *)pData + Size);
	}
};

// Gives each test its own directory tree, console and recorder, so files and recording state do
// not carry over between tests.
class DemoTest : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::unique_ptr<CDirStorage> m_pStorage;
	IConfig *m_pConfig = nullptr;
	IConsole *m_pConsole = nullptr;
	// Handed by pointer to the recorder and to the players. It is declared before m_pRecorder, so
	// it is destroyed after it.
	CSnapshotDelta m_Delta;
	std::unique_ptr<CDemoRecorder> m_pRecorder;
	// The bytes of maps/testmap.map, which Start embeds by default; its size also tells Chunks
	// where the stream begins.
	std::vector<unsigned char> m_vMap;

	void SetUp() override
	{
		CNetBase::Init();
		SetConfigSqlBuild(false);
		m_pConfig = CreateConfig();
		m_pConfig->Reset();
		m_pConsole = CreateConsole(CFGFLAG_SERVER);
		CLogCapture::Install();
		// Drops lines captured earlier, so that a search for a message cannot match one from a
		// previous test.
		CLogCapture::Clear();

		ASSERT_FALSE(m_Dir.Path().empty());
		m_Dir.MakeDir("maps");
		m_Dir.MakeDir("demos");
		m_Dir.MakeDir("downloadedmaps");
		// The fixed seed gives the same 3000 bytes in every run. Several tests rely on that size
		// as a plain number.
		std::mt19937 Rng(3);
		for(int i = 0; i < 3000; i++)
			m_vMap.push_back((unsigned char)Rng());
		m_Dir.WriteFile("maps/testmap.map", m_vMap);

		m_pStorage = std::make_unique<CDirStorage>(m_Dir.Path());
		// Fixes items of type 1 at 8 bytes, which is two ints. Snapshots in these tests must give
		// such items exactly two values, as SnapOfTick does; their length is then left out of a
		// delta.
		m_Delta.SetStaticsize(1, 8);
		m_pRecorder = std::make_unique<CDemoRecorder>(&m_Delta);
	}

	void TearDown() override
	{
		// The recorder goes first, while the console it was started with still exists; a test that
		// ended early may leave a recording open.
		m_pRecorder.reset();
		delete m_pConsole;
		delete m_pConfig;
	}

	// Passes on the recorder's result: 0 when recording began, -1 when it did not.
	int Start(const char *pFile = "demos/a.demo", const char *pMap = "testmap")
	{
		return m_pRecorder->Start(m_pStorage.get(), m_pConsole, pFile, GAME_NETVERSION, pMap, MAP_CRC, "server");
	}

	void Record(int Tick, const CSnapBuffer &Snap)
	{
		m_pRecorder->RecordSnapshot(Tick, Snap.Snap(), Snap.m_Size);
	}

	// Skips the header and the map by size, so this fits only demos that embed m_vMap. For one
	// with another map the parser would start at the wrong byte.
	std::vector<CChunkEntry> Chunks(const char *pFile = "demos/a.demo")
	{
		return ParseChunks(m_Dir.ReadFile(pFile), CDemoFormat::HEADER_SIZE + m_vMap.size());
	}
};

// The first item changes with every tick, so neighbouring ticks always differ. The second changes
// every seventh tick: 250 and 251 both give 35, 252 gives 36.
CSnapBuffer SnapOfTick(int Tick)
{
	return BuildSnap({{1, 0, {Tick, 5}}, {9, 3, {Tick / 7}}});
}

// The storage double of a disk that fills up: a file opened for writing takes FreeBytes bytes,
// the write that goes past them is cut there and fails as on a full disk (ENOSPC), and so does
// every later one. The file cannot be cut back (the stream has no descriptor).
class CFullDiskStorage : public CDirStorage
{
	// State of one open stream; it belongs to the stream and is freed in Close.
	struct CCookie
	{
		int m_Fd;
		// Bytes this stream may still write, counted down by Write.
		long m_Free;
	};

	static ssize_t Write(void *pCookie, const char *pData, size_t Size)
	{
		CCookie *p = (CCookie *)pCookie;
		// A budget at or below zero counts as no room, so the cast cannot turn a negative number
		// into a huge size.
		const size_t Room = p->m_Free > 0 ? (size_t)p->m_Free : 0;
		if(Room == 0)
		{
			errno = ENOSPC;
			return -1;
		}
		// Writes what still fits: with 100 bytes free and 176 asked for, 100 reach the file and
		// 100 is returned with errno set to ENOSPC. The next call finds no room and fails
		// outright.
		const ssize_t Done = write(p->m_Fd, pData, Size < Room ? Size : Room);
		if(Done > 0)
			p->m_Free -= Done;
		// a short write is the failure of the stream; the error is why
		if(Done >= 0 && (size_t)Done < Size)
			errno = ENOSPC;
		return Done;
	}
	// Moves the real descriptor and hands the new offset back through pPos, as fopencookie expects
	// of a seek that succeeds.
	static int Seek(void *pCookie, off64_t *pPos, int Whence)
	{
		const off64_t Pos = lseek(((CCookie *)pCookie)->m_Fd, *pPos, Whence);
		if(Pos < 0)
			return -1;
		*pPos = Pos;
		return 0;
	}
	static int Close(void *pCookie)
	{
		CCookie *p = (CCookie *)pCookie;
		// The result is taken before the cookie is deleted, because the descriptor is stored in
		// it.
		const int Result = close(p->m_Fd);
		delete p;
		return Result;
	}

public:
	// The budget of each file opened for writing, not of the whole storage: every open copies it
	// into a new cookie.
	long m_FreeBytes;

	CFullDiskStorage(const std::string &Root, long FreeBytes) :
		CDirStorage(Root),
		m_FreeBytes(FreeBytes)
	{
	}

	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		// Only plain writing is limited. Other opens, such as reading the map, go to the real
		// directory.
		if(Flags != IOFLAG_WRITE)
			return CDirStorage::OpenFile(pFilename, Flags, Type, pBuffer, BufferSize);
		// This path does not call the base class's OpenFile, so the open is noted in the inherited
		// members here.
		m_NumOpens++;
		m_vRequested.push_back(pFilename);
		const int Fd = open(PathOf(pFilename).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if(Fd < 0)
			return nullptr;
		// The read slot is null because the stream is opened for writing alone.
		cookie_io_functions_t Functions = {nullptr, Write, Seek, Close};
		return (IOHANDLE)fopencookie(new CCookie{Fd, m_FreeBytes}, "wb", Functions);
	}
};

// Files of this process may grow to Bytes only while it lives: a write past them fails (EFBIG),
// as on a disk that is full there, on a real file that can still be cut back. The signal such a
// write raises is ignored meanwhile.
class CFileSizeLimit
{
	// Limit and signal handling as they were before, put back by the destructor.
	struct rlimit m_Old;
	struct sigaction m_OldAction;

public:
	explicit CFileSizeLimit(long Bytes)
	{
		// The signal has to be ignored before the limit drops: by default SIGXFSZ ends the
		// process, and the write would not get to return EFBIG.
		struct sigaction Ignore = {};
		Ignore.sa_handler = SIG_IGN;
		sigaction(SIGXFSZ, &Ignore, &m_OldAction);
		getrlimit(RLIMIT_FSIZE, &m_Old);
		// Starts from the old values and lowers just the soft limit. With the hard limit
		// untouched, the process may raise the soft one again without special rights.
		struct rlimit Limit = m_Old;
		Limit.rlim_cur = (rlim_t)Bytes;
		setrlimit(RLIMIT_FSIZE, &Limit);
	}
	~CFileSizeLimit()
	{
		// Reverse order of the constructor: the limit is lifted while the signal is still ignored,
		// so no write in between can raise it with the default action.
		setrlimit(RLIMIT_FSIZE, &m_Old);
		sigaction(SIGXFSZ, &m_OldAction, nullptr);
	}
};

} // namespace

// Pins the file layout byte by byte: marker at 0, version at 7, net version at 8, map name at 72,
// map size at 136, CRC at 140, type at 144, length at 152, timestamp at 156 and the map from 176
// on. A change that moves a field makes this test fail.
TEST_F(DemoTest, HeaderMapAndFirstChunks)
{
	ASSERT_EQ(Start(), 0);
	EXPECT_TRUE(m_pRecorder->IsRecording());
	EXPECT_TRUE(CLogCapture::Has("demo_recorder", "Recording to 'demos/a.demo'"));

	const CSnapBuffer Snap100 = BuildSnap({{1, 0, {1, 2}}, {9, 3, {7}}});
	const CSnapBuffer Snap101 = BuildSnap({{1, 0, {1, 3}}, {9, 3, {7}}});
	Record(100, Snap100);
	Record(101, Snap101);
	Record(102, Snap101);
	const std::vector<unsigned char> vMessage = {0x09, 0x01, 0x02, 0x03, 0x04, 0x05};
	m_pRecorder->RecordMessage(vMessage.data(), (int)vMessage.size());
	EXPECT_EQ(m_pRecorder->Stop(), 0);
	EXPECT_FALSE(m_pRecorder->IsRecording());
	EXPECT_TRUE(CLogCapture::Has("demo_recorder", "Stopped recording"));
	// Stopping twice is an error, not a second success.
	EXPECT_EQ(m_pRecorder->Stop(), -1);

	const std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	// Must hold before the fixed offsets below are read.
	ASSERT_GT(vFile.size(), CDemoFormat::HEADER_SIZE + m_vMap.size());
	const unsigned char *pHeader = vFile.data();
	EXPECT_EQ(std::memcmp(pHeader, "ZURODO\0", 7), 0);
	EXPECT_EQ(pHeader[7], 3);
	EXPECT_STREQ((const char *)pHeader + 8, GAME_NETVERSION);
	EXPECT_STREQ((const char *)pHeader + 72, "testmap");
	EXPECT_EQ(CDemoFormat::ReadInt(pHeader + 136), 3000u);
	EXPECT_EQ(std::vector<unsigned char>(pHeader + 140, pHeader + 144), (std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78}));
	EXPECT_STREQ((const char *)pHeader + 144, "server");
	// Ticks 100 to 102 span two ticks, less than the 50 that make a second, so the length is 0.
	EXPECT_EQ(CDemoFormat::ReadInt(pHeader + 152), 0u);
	const std::string Timestamp((const char *)pHeader + 156);
	ASSERT_EQ(Timestamp.size(), 19u);
	// The expected form is four digits, then two-digit groups, with dashes at 4, 7, 13 and 16 and
	// an underscore at 10.
	for(size_t i = 0; i < Timestamp.size(); i++)
		EXPECT_TRUE(i == 4 || i == 7 ? Timestamp[i] == '-' : i == 10 ? Timestamp[i] == '_' :
				i == 13 || i == 16                                   ? Timestamp[i] == '-' :
																	   (Timestamp[i] >= '0' && Timestamp[i] <= '9'))
			<< Timestamp;
	EXPECT_EQ(std::vector<unsigned char>(vFile.begin() + 176, vFile.begin() + 176 + 3000), m_vMap);

	const std::vector<CChunkEntry> vChunks = Chunks();
	// Marker and snapshot for tick 100, marker and delta for 101, a lone marker for 102, then the
	// message: 2 + 2 + 1 + 1.
	ASSERT_EQ(vChunks.size(), 6u);
	// The first tick is a keyframe with its number written out, high byte first: 0x64 is 100.
	EXPECT_EQ(vChunks[0].m_vHeader, (std::vector<unsigned char>{0xc0, 0x00, 0x00, 0x00, 0x64}));
	EXPECT_EQ(vChunks[1].m_Type, CDemoFormat::CHUNKTYPE_SNAPSHOT);
	EXPECT_EQ(DecodePayload(vChunks[1].m_vPayload), Snap100.Vector());
	EXPECT_EQ(vChunks[2].m_vHeader, (std::vector<unsigned char>{0x81}));
	EXPECT_EQ(vChunks[3].m_Type, CDemoFormat::CHUNKTYPE_DELTA);
	// Seven ints, low byte first. The last four are type 1, id 0 and the differences 0 and 1,
	// because the item went from {1, 2} to {1, 3}. No length stands before them as type 1 has a
	// static size, and the unchanged item of type 9 does not appear.
	EXPECT_EQ(DecodePayload(vChunks[3].m_vPayload), (std::vector<unsigned char>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
	// Tick 102 changed nothing: only its marker.
	EXPECT_EQ(vChunks[4].m_vHeader, (std::vector<unsigned char>{0x81}));
	EXPECT_EQ(vChunks[5].m_Type, CDemoFormat::CHUNKTYPE_MESSAGE);
	EXPECT_EQ(DecodePayload(vChunks[5].m_vPayload), Padded(vMessage));
}

TEST_F(DemoTest, TickMarkerFormsAndKeyframes)
{
	ASSERT_EQ(Start(), 0);
	// The values sit on both sides of two limits. A distance of 63 still fits a short marker, 64
	// does not. A keyframe is due once more than 250 ticks have passed since the last one: 250 - 0
	// is not enough, 251 - 0 is; likewise 501 - 251 and 502 - 251.
	const int aTicks[] = {0, 63, 127, 128, 250, 251, 252, 501, 502};
	for(int Tick : aTicks)
		Record(Tick, SnapOfTick(Tick));
	m_pRecorder->Stop();

	struct
	{
		std::vector<unsigned char> m_vHeader;
		bool m_Keyframe;
		// Keyframes carry the full tick even when the distance is short, as for 251, one tick
		// after 250.
		int m_Tick;
	} aExpected[] = {
		{{0xc0, 0, 0, 0, 0}, true, 0},
		{{0xbf}, false, 63},
		{{0x80, 0, 0, 0, 127}, false, 127}, // 64 after the previous marker
		{{0x81}, false, 128},
		{{0x80, 0, 0, 0, 250}, false, 250}, // 250 after the keyframe: still a delta
		{{0xc0, 0, 0, 0, 251}, true, 251},
		{{0x81}, false, 252},
		{{0x80, 0, 0, 0x01, 0xf5}, false, 501},
		{{0xc0, 0, 0, 0x01, 0xf6}, true, 502},
	};
	std::vector<CChunkEntry> vMarkers;
	std::vector<int> vDataTypes;
	for(const CChunkEntry &Entry : Chunks())
	{
		// Collects the markers and, for each, the type of the first data chunk behind it. Once
		// both lists are equally long, further data chunks of that tick are passed over.
		if(Entry.m_Marker)
			vMarkers.push_back(Entry);
		else if(vMarkers.size() > vDataTypes.size())
			vDataTypes.push_back(Entry.m_Type);
	}
	ASSERT_EQ(vMarkers.size(), std::size(aExpected));
	for(size_t i = 0; i < vMarkers.size(); i++)
	{
		EXPECT_EQ(vMarkers[i].m_vHeader, aExpected[i].m_vHeader) << i;
		EXPECT_EQ(vMarkers[i].m_Keyframe, aExpected[i].m_Keyframe) << i;
		EXPECT_EQ(vMarkers[i].m_Tick, aExpected[i].m_Tick) << i;
		// Guards the index, in case some marker has no data chunk behind it.
		ASSERT_LT(i, vDataTypes.size());
		EXPECT_EQ(vDataTypes[i], aExpected[i].m_Keyframe ? CDemoFormat::CHUNKTYPE_SNAPSHOT : CDemoFormat::CHUNKTYPE_DELTA) << i;
	}
}

// Checks each way of writing the payload size at its edges: 29 is the last size in the first byte,
// 30 and 255 bound the one-byte form, 256 is the first to need two bytes. The 0x40 is type 2, a
// message, in bits 5 and 6.
TEST_F(DemoTest, ChunkHeaderSizeForms)
{
	struct
	{
		int m_PayloadSize;
		std::vector<unsigned char> m_vHeader;
	} aCases[] = {
		{29, {0x40 | 29}},
		{30, {0x40 | 30, 30}},
		{255, {0x40 | 30, 255}},
		{256, {0x40 | 31, 0x00, 0x01}},
		{1000, {0x40 | 31, 0xe8, 0x03}},
	};

	// Messages whose payloads come out at exactly those sizes.
	std::mt19937 Rng(99);
	std::vector<std::vector<unsigned char>> vMessages;
	for(const auto &Case : aCases)
	{
		std::vector<unsigned char> vFound;
		// The compressed size cannot be worked out backwards, so random messages are tried until
		// one hits it. The seed is fixed, so the search runs the same way each time.
		for(int Attempt = 0; Attempt < 200000 && vFound.empty(); Attempt++)
		{
			// Lengths run from 1 to twice the wanted size plus 8, so up to 66 bytes when looking
			// for 29.
			std::vector<unsigned char> vMessage(1 + Rng() % (Case.m_PayloadSize * 2 + 8));
			for(unsigned char &c : vMessage)
				c = (unsigned char)(Rng() % 64);
			if(PayloadSize(vMessage) == Case.m_PayloadSize)
				vFound = vMessage;
		}
		// Without a match the case would test nothing, so the search itself has to succeed.
		ASSERT_FALSE(vFound.empty()) << Case.m_PayloadSize;
		vMessages.push_back(vFound);
	}

	ASSERT_EQ(Start(), 0);
	for(const auto &vMessage : vMessages)
		m_pRecorder->RecordMessage(vMessage.data(), (int)vMessage.size());
	m_pRecorder->Stop();

	const std::vector<CChunkEntry> vChunks = Chunks();
	// No tick was recorded, so the stream holds one chunk per message and no markers.
	ASSERT_EQ(vChunks.size(), std::size(aCases));
	for(size_t i = 0; i < vChunks.size(); i++)
	{
		EXPECT_EQ(vChunks[i].m_vHeader, aCases[i].m_vHeader) << aCases[i].m_PayloadSize;
		EXPECT_EQ((int)vChunks[i].m_vPayload.size(), aCases[i].m_PayloadSize);
		EXPECT_EQ(DecodePayload(vChunks[i].m_vPayload), Padded(vMessages[i]));
	}
}

// The length comes from the tick span and not from how much changed: (1100 - 100) / 50 = 20
// seconds, while the snapshot is a new one just every tenth tick.
TEST_F(DemoTest, StopStoresLength)
{
	ASSERT_EQ(Start(), 0);
	for(int Tick = 100; Tick <= 1100; Tick++)
		Record(Tick, SnapOfTick(Tick / 10));
	EXPECT_EQ(m_pRecorder->Length(), 20);
	ASSERT_EQ(m_pRecorder->Stop(), 0);
	const std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	// Length, written big-endian at offset 152, has to be in the file once Stop has returned.
	EXPECT_EQ(CDemoFormat::ReadInt(&vFile[152]), 20u);
}

TEST_F(DemoTest, StartFailures)
{
	// The map is missing, so the start fails without leaving a demo file behind.
	EXPECT_EQ(Start("demos/b.demo", "nomap"), -1);
	EXPECT_TRUE(CLogCapture::Has("demo_recorder", "Unable to open mapfile 'nomap'"));
	EXPECT_FALSE(m_pRecorder->IsRecording());
	EXPECT_FALSE(m_Dir.Exists("demos/b.demo"));

	// Here the map exists but the target folder does not, so opening the demo itself is what
	// fails.
	EXPECT_EQ(Start("nodir/b.demo"), -1);
	EXPECT_TRUE(CLogCapture::Has("demo_recorder", "Unable to open 'nodir/b.demo' for recording"));
	EXPECT_FALSE(m_pRecorder->IsRecording());

	// Nothing happens while no demo is open.
	const CSnapBuffer Snap = SnapOfTick(1);
	Record(1, Snap);
	m_pRecorder->RecordMessage("ab", 2);
	EXPECT_EQ(m_pRecorder->Stop(), -1);

	// A second start leaves the running recording alone.
	ASSERT_EQ(Start(), 0);
	Record(5, Snap);
	// Cleared so that the check below sees just what the refused start logs.
	CLogCapture::Clear();
	EXPECT_EQ(Start("demos/c.demo"), -1);
	EXPECT_FALSE(CLogCapture::Has("demo_recorder", "Recording to 'demos/c.demo'"));
	EXPECT_FALSE(m_Dir.Exists("demos/c.demo"));
	// Recording goes on into the first file: ticks 5 and 6 make the two markers counted below.
	Record(6, SnapOfTick(6));
	EXPECT_EQ(m_pRecorder->Stop(), 0);
	int NumMarkers = 0;
	for(const CChunkEntry &Entry : Chunks())
		NumMarkers += Entry.m_Marker;
	EXPECT_EQ(NumMarkers, 2);
}

// A disk that cannot take the header and the map: the start fails, says why, and leaves no file.
TEST_F(DemoTest, StartOnAFullDiskLeavesNoFile)
{
	// No room at all, room for part of the 176 header bytes, and one byte too few for header and
	// map: 176 + 2999 = 3175 of 3176.
	for(long Free : {0L, 100L, (long)CDemoFormat::HEADER_SIZE + 2999})
	{
		SCOPED_TRACE(Free);
		CFullDiskStorage Full(m_Dir.Path(), Free);
		CLogCapture::Clear();
		EXPECT_EQ(m_pRecorder->Start(&Full, m_pConsole, "demos/full.demo", GAME_NETVERSION, "testmap", MAP_CRC, "server"), -1);
		EXPECT_FALSE(m_pRecorder->IsRecording());
		EXPECT_TRUE(CLogCapture::Has("demo_recorder", "Unable to record to 'demos/full.demo': writing failed (No space left on device)"));
		EXPECT_FALSE(CLogCapture::Has("demo_recorder", "Recording to 'demos/full.demo'"));
		EXPECT_FALSE(m_Dir.Exists("demos/full.demo"));
	}
}

// The disk fills up while ticks are recorded: the recording stops at the failed write and says
// why, through the console (where the remote console hears it). A file that cannot be cut back
// to its last whole tick is removed; afterwards nothing more is recorded and stopping is silent.
TEST_F(DemoTest, FullDiskStopsTheRecordingAndRemovesAFileThatCannotBeCut)
{
	CConsoleReplies Printed;
	m_pConsole->RegisterPrintCallback(CConsoleReplies::Callback, &Printed);
	// Header and map fit, with 2000 bytes left for chunks, so the start succeeds and a later write
	// fails.
	CFullDiskStorage Full(m_Dir.Path(), CDemoFormat::HEADER_SIZE + 3000 + 2000);
	ASSERT_EQ(m_pRecorder->Start(&Full, m_pConsole, "demos/full.demo", GAME_NETVERSION, "testmap", MAP_CRC, "server"), 0);
	int Tick = 100;
	// The bound of 10000 ends the loop should the recorder never notice the failure. Tick is left
	// one past the last recorded attempt.
	for(; Tick < 10000 && m_pRecorder->IsRecording(); Tick++)
	{
		Record(Tick, SnapOfTick(Tick));
		m_pRecorder->RecordMessage("message", 7);
	}
	EXPECT_FALSE(m_pRecorder->IsRecording());
	EXPECT_LT(Tick, 10000);
	const char *pStopped = "Recording to 'demos/full.demo' stopped: writing failed (No space left on device); the demo was removed";
	EXPECT_TRUE(CLogCapture::Has("demo_recorder", pStopped));
	// The same text must reach the print callback, with the sender in front.
	EXPECT_NE(std::find(Printed.m_Lines.begin(), Printed.m_Lines.end(), std::string("[demo_recorder]: ") + pStopped), Printed.m_Lines.end());
	EXPECT_FALSE(m_Dir.Exists("demos/full.demo"));

	CLogCapture::Clear();
	Record(Tick, SnapOfTick(Tick));
	EXPECT_EQ(m_pRecorder->Stop(), -1);
	EXPECT_TRUE(CLogCapture::Messages("demo_recorder").empty());
}

// On a real file that fills up the demo is cut back to the last tick written out whole and gets
// that length: it plays to its end without an error. A disk full before any tick is written
// out leaves no file.
TEST_F(DemoTest, FullDiskKeepsAPlayableDemoUpToTheFailure)
{
	const long MapEnd = CDemoFormat::HEADER_SIZE + 3000;
	struct
	{
		// 20000 bytes leave room for many ticks; 3 bytes do not even hold the first keyframe
		// marker, which takes 5.
		long m_Limit;
		bool m_Kept;
	} aCases[] = {
		{MapEnd + 20000, true},
		{MapEnd + 3, false},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_Limit);
		CLogCapture::Clear();
		int Tick = 100;
		{
			// The block ends the limit together with the recording, so the player's map file
			// further down is written without it.
			CFileSizeLimit Limit(Case.m_Limit);
			ASSERT_EQ(Start("demos/full.demo"), 0);
			std::mt19937 Rng(7);
			for(; Tick < 100000 && m_pRecorder->IsRecording(); Tick++)
			{
				// changing data that does not compress away
				Record(Tick, BuildSnap({{1, 0, {(int)Rng(), (int)Rng()}}, {9, 3, {(int)Rng(), Tick}}}));
				const std::vector<int> vMessage = {(int)Rng(), (int)Rng()};
				m_pRecorder->RecordMessage(vMessage.data(), (int)sizeof(int) * 2);
			}
		}
		ASSERT_FALSE(m_pRecorder->IsRecording());
		const std::vector<std::string> vLines = CLogCapture::Messages("demo_recorder");
		ASSERT_FALSE(vLines.empty());
		const std::string &Last = vLines.back();
		// rfind from position 0 gives 0 just when the line starts with this text. What follows
		// depends on whether the demo was kept.
		EXPECT_EQ(Last.rfind("Recording to 'demos/full.demo' stopped: writing failed (File too large); ", 0), 0u) << Last;
		if(!Case.m_Kept)
		{
			EXPECT_NE(Last.find("the demo was removed"), std::string::npos) << Last;
			EXPECT_FALSE(m_Dir.Exists("demos/full.demo"));
			continue;
		}

		const std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/full.demo");
		EXPECT_LE((long)vFile.size(), Case.m_Limit);
		const unsigned Length = CDemoFormat::ReadInt(&vFile[CDemoFormat::LENGTH_OFFSET]);
		// The seconds named in the message must match the length stored in the header.
		EXPECT_NE(Last.find("the demo keeps what was recorded until then (" + std::to_string(Length) + " seconds)"), std::string::npos) << Last;
		// the file ends on a whole chunk after a tick's snapshot
		const std::vector<CChunkEntry> vChunks = Chunks("demos/full.demo");
		ASSERT_GE(vChunks.size(), 2u);
		EXPECT_FALSE(vChunks.back().m_Marker);
		EXPECT_NE(vChunks.back().m_Type, CDemoFormat::CHUNKTYPE_MESSAGE);

		CDemoPlayer Player(&m_Delta);
		ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/full.demo", IStorage::TYPE_ALL), 0);
		// The first tick survives, the last one lies before the tick at which the loop ended, and
		// the length counts whole seconds between the two: a last tick of 399 would give 299 / 50
		// = 5.
		EXPECT_EQ(Player.Info()->m_FirstTick, 100);
		EXPECT_GT(Player.Info()->m_LastTick, 150);
		EXPECT_LT(Player.Info()->m_LastTick, Tick);
		EXPECT_EQ(Length, (unsigned)(Player.Info()->m_LastTick - 100) / 50);
		ASSERT_EQ(Player.Play(), 0);
		// Reaching the end of a whole file pauses the player but leaves it playing, while a broken
		// chunk stops it. The loop ends in both cases, and IsPlaying afterwards tells them apart.
		for(int Guard = 0; Guard < 100000 && Player.IsPlaying() && !Player.Info()->m_Paused; Guard++)
			Player.Step();
		EXPECT_TRUE(Player.IsPlaying()) << "playback stopped on a broken chunk";
		EXPECT_EQ(Player.Info()->m_CurrentTick, Player.Info()->m_LastTick);
		for(const std::string &Line : CLogCapture::Messages("demo_player"))
			EXPECT_EQ(Line.find("error"), std::string::npos) << Line;
		Player.Stop();
	}
}

TEST_F(DemoTest, MapFoundInDownloadsAndSubfolders)
{
	const std::vector<unsigned char> vDownloaded = {1, 2, 3, 4, 5};
	// Maps in this folder are found by name plus CRC in eight hex digits.
	m_Dir.WriteFile("downloadedmaps/dlmap_12345678.map", vDownloaded);
	ASSERT_EQ(Start("demos/dl.demo", "dlmap"), 0);
	m_pRecorder->Stop();
	std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/dl.demo");
	// Nothing was recorded, so the file ends right after the map.
	ASSERT_EQ(vFile.size(), 176u + vDownloaded.size());
	EXPECT_EQ(CDemoFormat::ReadInt(&vFile[136]), 5u);
	EXPECT_EQ(std::vector<unsigned char>(vFile.begin() + 176, vFile.end()), vDownloaded);

	// The map is asked for by its bare name, two folders below maps.
	m_Dir.MakeDir("maps/race/long");
	const std::vector<unsigned char> vDeep = {9, 8, 7};
	m_Dir.WriteFile("maps/race/long/deep.map", vDeep);
	ASSERT_EQ(Start("demos/deep.demo", "deep"), 0);
	m_pRecorder->Stop();
	vFile = m_Dir.ReadFile("demos/deep.demo");
	ASSERT_EQ(vFile.size(), 176u + vDeep.size());
	EXPECT_EQ(std::vector<unsigned char>(vFile.begin() + 176, vFile.end()), vDeep);
}

// Two dots are refused anywhere in the name, even in a..b, but a single dot is fine. Separators of
// both kinds, control characters including 0x7f and a null pointer are refused too; an empty name
// passes.
TEST(DemoRecorder, DemoNamesArePlainNames)
{
	struct
	{
		const char *m_pName;
		bool m_Valid;
	} aCases[] = {
		{"race_final", true},
		{"demo 2.1", true},
		{"", true},
		{"../escape", false},
		{"..", false},
		{"a..b", false},
		{"sub/name", false},
		{"/abs", false},
		{"back\\slash", false},
		{"line\nbreak", false},
		{"tab\tname", false},
		{"\x7f", false},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(CDemoRecorder::IsValidDemoName(Case.m_pName), Case.m_Valid) << Case.m_pName;
	EXPECT_FALSE(CDemoRecorder::IsValidDemoName(nullptr));
}

TEST_F(DemoTest, PlayerReadsBackSnapshotsAndMessages)
{
	ASSERT_EQ(Start(), 0);

	// Expected per tick: the snapshot and the messages recorded after it.
	std::map<int, std::map<int, std::vector<int>>> ExpectedSnaps;
	std::map<int, std::vector<std::vector<unsigned char>>> ExpectedMessages;
	std::mt19937 Rng(5);
	// These two items stay for the whole run; the first takes the tick changes, and just those
	// from index 2 on are ever erased.
	std::vector<CSnapTestItem> vItems = {{1, 0, {0, 0}}, {3, 1, {1, 2, 3}}};
	std::map<int, std::vector<int>> Last;
	const std::vector<unsigned char> vEarly = {0x01, 0x02};
	m_pRecorder->RecordMessage(vEarly.data(), (int)vEarly.size());
	for(int Tick = 10; Tick <= 700; Tick++)
	{
		// Picks the change for this tick: 0 adds an item, 1 removes one, 2 to 4 put the tick into
		// the first item. A 0 with 20 items or a 1 with two items falls through to that last
		// change as well.
		const int Change = (int)(Rng() % 6);
		if(Change == 0 && vItems.size() < 20)
			vItems.push_back({3, Tick, {(int)Rng()}}); // ids stay unique
		else if(Change == 1 && vItems.size() > 2)
			vItems.erase(vItems.begin() + 2 + Rng() % (vItems.size() - 2));
		else if(Change < 5)
			vItems[0].m_vData[0] = Tick;
		// Change 5: the same snapshot again.
		const CSnapBuffer Snap = BuildSnap(vItems);
		Record(Tick, Snap);
		ExpectedSnaps[Tick] = SnapItems(Snap.Snap());
		if(Tick % 37 == 0)
		{
			std::vector<unsigned char> vMessage(1 + Rng() % 40);
			for(unsigned char &c : vMessage)
				c = (unsigned char)Rng();
			m_pRecorder->RecordMessage(vMessage.data(), (int)vMessage.size());
			ExpectedMessages[Tick].push_back(Padded(vMessage));
		}
	}
	ASSERT_EQ(m_pRecorder->Stop(), 0);

	CDemoPlayer Player(&m_Delta);
	CRecordingListener Listener;
	Listener.m_pPlayer = &Player;
	Player.SetListener(&Listener);
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/a.demo", IStorage::TYPE_ALL), 0);
	EXPECT_STREQ(Player.GetDemoName(), "a.demo");
	EXPECT_EQ(Player.Info()->m_DemoType, CDemoPlayer::DEMOTYPE_SERVER);
	EXPECT_STREQ(Player.Info()->m_Header.m_aMapName, "testmap");
	EXPECT_STREQ(Player.Info()->m_Header.m_aNetversion, GAME_NETVERSION);
	// (700 - 10) / 50 = 13.8, stored as whole seconds.
	EXPECT_EQ(CDemoFormat::ReadInt(Player.Info()->m_Header.m_aLength), 13u);
	// Ticks and keyframes are known after Load, before anything is played. Keyframes lie 251 ticks
	// apart, so the next after 512 would be 763, past the end.
	EXPECT_EQ(Player.Info()->m_FirstTick, 10);
	EXPECT_EQ(Player.Info()->m_LastTick, 700);
	EXPECT_EQ(Player.NumKeyFrames(), 3); // 10, 261, 512
	// Loading also writes the embedded map out under its name and CRC.
	EXPECT_EQ(m_Dir.ReadFile("downloadedmaps/testmap_12345678.map"), m_vMap);

	ASSERT_EQ(Player.Play(), 0);
	for(int Guard = 0; Guard < 2000 && Player.IsPlaying() && !Player.Info()->m_Paused; Guard++)
		Player.Step();
	EXPECT_TRUE(Player.IsPlaying());
	EXPECT_TRUE(Player.Info()->m_Paused);
	EXPECT_TRUE(CLogCapture::Has("demo_player", "end of file"));

	// The message recorded ahead of the first tick marker comes before the first tick.
	ASSERT_EQ(Listener.m_vTicks.size(), 1u + 691u);
	EXPECT_EQ(Listener.m_vTicks[0].m_Tick, -1);
	EXPECT_TRUE(Listener.m_vTicks[0].m_vSnaps.empty());
	EXPECT_EQ(Listener.m_vTicks[0].m_vMessages, std::vector<std::vector<unsigned char>>{Padded(vEarly)});
	for(size_t i = 1; i < Listener.m_vTicks.size(); i++)
	{
		const auto &Record = Listener.m_vTicks[i];
		EXPECT_EQ(Record.m_Tick, 9 + (int)i);
		// Ticks without a change have no data chunk in the file, yet the player delivers a
		// snapshot for them too, the same as before.
		ASSERT_EQ(Record.m_vSnaps.size(), 1u) << Record.m_Tick;
		EXPECT_EQ(Record.m_vSnaps[0], ExpectedSnaps[Record.m_Tick]) << Record.m_Tick;
		EXPECT_EQ(Record.m_vMessages, ExpectedMessages[Record.m_Tick]) << Record.m_Tick;
	}

	// Seeking starts from the keyframe before the wanted tick and steps forward to it.
	Listener.m_vTicks.clear();
	ASSERT_EQ(Player.SetPos(0.5f), 0);
	// Halfway through 690 ticks: 10 + 345 = 355. The last keyframe before it is 261.
	EXPECT_EQ(Player.Info()->m_CurrentTick, 355);
	ASSERT_FALSE(Listener.m_vTicks.empty());
	EXPECT_EQ(Listener.m_vTicks.front().m_Tick, 261);
	EXPECT_EQ(Listener.m_vTicks.back().m_vSnaps.back(), ExpectedSnaps[355]);

	EXPECT_EQ(Player.Stop(), 0);
	EXPECT_TRUE(CLogCapture::Has("demo_player", "Stopped playback"));
	EXPECT_FALSE(Player.IsPlaying());
}

TEST_F(DemoTest, PlayerRefusesBrokenFiles)
{
	CDemoPlayer Player(&m_Delta);
	EXPECT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/missing.demo", IStorage::TYPE_ALL), -1);
	EXPECT_TRUE(CLogCapture::Has("demo_player", "could not open 'demos/missing.demo'"));

	ASSERT_EQ(Start(), 0);
	for(int Tick = 0; Tick < 20; Tick++)
		Record(Tick, SnapOfTick(Tick));
	m_pRecorder->Stop();
	const std::vector<unsigned char> vGood = m_Dir.ReadFile("demos/a.demo");

	CDemoHeader Header;
	// Reads the header alone, without loading the demo into the player.
	EXPECT_TRUE(Player.GetDemoInfo(m_pStorage.get(), "demos/a.demo", IStorage::TYPE_ALL, &Header));
	EXPECT_STREQ(Header.m_aType, "server");

	std::vector<unsigned char> vBad = vGood;
	vBad[0] = 'X';
	m_Dir.WriteFile("demos/marker.demo", vBad);
	EXPECT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/marker.demo", IStorage::TYPE_ALL), -1);
	EXPECT_TRUE(CLogCapture::Has("demo_player", "'demos/marker.demo' is not a demo file"));
	EXPECT_FALSE(Player.GetDemoInfo(m_pStorage.get(), "demos/marker.demo", IStorage::TYPE_ALL, &Header));

	vBad = vGood;
	// Byte 7 holds the version; the recorder writes 3.
	vBad[7] = 2;
	m_Dir.WriteFile("demos/old.demo", vBad);
	EXPECT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/old.demo", IStorage::TYPE_ALL), -1);
	EXPECT_TRUE(CLogCapture::Has("demo_player", "demo version 2 is not supported"));
	EXPECT_FALSE(Player.GetDemoInfo(m_pStorage.get(), "demos/old.demo", IStorage::TYPE_ALL, &Header));

	// 100 bytes are less than the 176 of a header.
	m_Dir.WriteFile("demos/short.demo", std::vector<unsigned char>(vGood.begin(), vGood.begin() + 100));
	EXPECT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/short.demo", IStorage::TYPE_ALL), -1);

	// A map size larger than the file.
	vBad = vGood;
	CDemoFormat::WriteInt(&vBad[136], 0x7fffffff);
	m_Dir.WriteFile("demos/bigmap.demo", vBad);
	EXPECT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/bigmap.demo", IStorage::TYPE_ALL), -1);

	// Cut inside the last data chunk: playback ends there.
	m_Dir.WriteFile("demos/cut.demo", std::vector<unsigned char>(vGood.begin(), vGood.end() - 2));
	// Loading still succeeds, since the damage lies in the last chunk. It shows up when that chunk
	// is read, and then the player stops instead of pausing.
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/cut.demo", IStorage::TYPE_ALL), 0);
	ASSERT_EQ(Player.Play(), 0);
	for(int Guard = 0; Guard < 100 && Player.IsPlaying() && !Player.Info()->m_Paused; Guard++)
		Player.Step();
	EXPECT_FALSE(Player.IsPlaying());
	EXPECT_TRUE(CLogCapture::Has("demo_player", "error reading chunk"));

	// Header and map only.
	m_Dir.WriteFile("demos/empty.demo", std::vector<unsigned char>(vGood.begin(), vGood.begin() + 176 + m_vMap.size()));
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/empty.demo", IStorage::TYPE_ALL), 0);
	// Play returns 0 although there is no tick to show; the player has simply stopped again.
	ASSERT_EQ(Player.Play(), 0);
	EXPECT_FALSE(Player.IsPlaying());
	EXPECT_TRUE(CLogCapture::Has("demo_player", "empty demo"));
}

TEST_F(DemoTest, PlayerWritesEmbeddedMapOnlyUnderPlainName)
{
	ASSERT_EQ(Start(), 0);
	Record(0, SnapOfTick(0));
	m_pRecorder->Stop();
	std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	// Clears the whole 64-byte name field first, so nothing of the old name is left and the new
	// one is terminated.
	std::memset(&vFile[72], 0, 64);
	std::strcpy((char *)&vFile[72], "../../evil");
	m_Dir.WriteFile("demos/evil.demo", vFile);

	CDemoPlayer Player(&m_Delta);
	// A map name with path parts does not spoil the demo: it loads, and just the map is not
	// written out.
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/evil.demo", IStorage::TYPE_ALL), 0);
	EXPECT_TRUE(m_Dir.List("downloadedmaps").empty());
	// From downloadedmaps, two steps up lead to the parent of the test directory.
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_Dir.Path()).parent_path() / "evil_12345678.map"));
	EXPECT_EQ(Player.NumKeyFrames(), 1);
}

// Snapshots at the size limits: what fits in a chunk reads back whole; what does not is left
// out without touching memory past a buffer, and the next snapshot starts a keyframe again.
TEST_F(DemoTest, LargestSnapshots)
{
	auto pBuilder = std::make_unique<CSnapshotBuilder>();
	// Fills a snapshot with the largest number of items: one of 30 ints, the rest of 15. Random
	// values hardly compress, while the quiet form is zero except for the seed in the fourth int,
	// so two quiet snapshots differ by one int per item.
	auto Full = [&](bool Random, int Seed) {
		std::mt19937 Rng(Seed);
		pBuilder->Init();
		for(int i = 0; i < CSnapshot::MAX_ITEMS; i++)
		{
			int *pData = (int *)pBuilder->NewItem(20, i, i == 0 ? 120 : 60);
			for(int b = 0; b < (i == 0 ? 30 : 15); b++)
				pData[b] = Random ? (int)Rng() : (b == 3 ? Seed : 0);
		}
		return SnapFromBuilder(*pBuilder);
	};

	ASSERT_EQ(Start(), 0);
	const CSnapBuffer Quiet1 = Full(false, 1);
	const CSnapBuffer Quiet2 = Full(false, 2);
	const CSnapBuffer Noisy = Full(true, 3);
	Record(0, Noisy); // too large for one chunk: dropped
	Record(1, Quiet1); // keyframe
	Record(2, Quiet2); // delta
	Record(3, Noisy); // delta too large: dropped, the base stays Quiet2
	Record(4, Quiet1);
	m_pRecorder->Stop();

	std::vector<int> vTypes;
	for(const CChunkEntry &Entry : Chunks())
		vTypes.push_back(Entry.m_Marker ? (Entry.m_Keyframe ? -2 : -1) : Entry.m_Type);
	// Keyframe markers are -2, other markers -1. Tick 0 leaves a lone keyframe marker; tick 1 is a
	// keyframe again, as there is no base yet, followed by its snapshot (1). Tick 2 has a delta
	// (3), tick 3 just a marker, and tick 4 a delta against Quiet2.
	EXPECT_EQ(vTypes, (std::vector<int>{-2, -2, 1, -1, 3, -1, -1, 3}));

	CDemoPlayer Player(&m_Delta);
	CRecordingListener Listener;
	Listener.m_pPlayer = &Player;
	Player.SetListener(&Listener);
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/a.demo", IStorage::TYPE_ALL), 0);
	ASSERT_EQ(Player.Play(), 0);
	for(int Guard = 0; Guard < 20 && Player.IsPlaying() && !Player.Info()->m_Paused; Guard++)
		Player.Step();
	// Five ticks were recorded, but tick 0 has no data to show, so the records begin at tick 1.
	ASSERT_EQ(Listener.m_vTicks.size(), 4u);
	EXPECT_EQ(Listener.m_vTicks[0].m_Tick, 1);
	EXPECT_EQ(Listener.m_vTicks[0].m_vSnaps.back(), SnapItems(Quiet1.Snap()));
	EXPECT_EQ(Listener.m_vTicks[1].m_vSnaps.back(), SnapItems(Quiet2.Snap()));
	// Tick 3 lost its snapshot and shows that of tick 2 again.
	EXPECT_EQ(Listener.m_vTicks[2].m_vSnaps.back(), SnapItems(Quiet2.Snap()));
	EXPECT_EQ(Listener.m_vTicks[3].m_vSnaps.back(), SnapItems(Quiet1.Snap()));
}

// A data chunk with the type field 0 is no tick marker: it is stepped over, and the ticks and
// snapshots around it read as recorded.
TEST_F(DemoTest, PlayerSkipsDataChunkOfTypeZero)
{
	ASSERT_EQ(Start(), 0);
	for(int Tick = 10; Tick <= 12; Tick++)
		Record(Tick, SnapOfTick(Tick));
	m_pRecorder->Stop();

	// After the keyframe marker and its snapshot chunk: a type-0 chunk with 2 payload bytes.
	std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	const std::vector<CChunkEntry> vChunks = Chunks();
	ASSERT_GE(vChunks.size(), 2u);
	// Adds up the sizes of everything before the insertion point: header, map, first marker and
	// the whole first data chunk.
	const size_t Pos = CDemoFormat::HEADER_SIZE + m_vMap.size() + vChunks[0].m_vHeader.size() + vChunks[1].m_vHeader.size() + vChunks[1].m_vPayload.size();
	// In 0x02 the top bit is clear, the type bits are 0 and the size is 2, which covers the two
	// bytes behind it.
	const std::vector<unsigned char> vOdd = {0x02, 0x55, 0x66};
	vFile.insert(vFile.begin() + Pos, vOdd.begin(), vOdd.end());
	m_Dir.WriteFile("demos/odd.demo", vFile);

	CDemoPlayer Player(&m_Delta);
	CRecordingListener Listener;
	Listener.m_pPlayer = &Player;
	Player.SetListener(&Listener);
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/odd.demo", IStorage::TYPE_ALL), 0);
	EXPECT_EQ(Player.Info()->m_FirstTick, 10);
	EXPECT_EQ(Player.Info()->m_LastTick, 12);
	ASSERT_EQ(Player.Play(), 0);
	for(int Guard = 0; Guard < 20 && Player.IsPlaying() && !Player.Info()->m_Paused; Guard++)
		Player.Step();
	// This is the line to expect if the odd chunk were taken for a marker at tick 0.
	EXPECT_FALSE(CLogCapture::Has("demo_player", "tick error prev=10 cur=0 next=11"));
	ASSERT_EQ(Listener.m_vTicks.size(), 3u);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Listener.m_vTicks[i].m_Tick, 10 + i);
		ASSERT_EQ(Listener.m_vTicks[i].m_vSnaps.size(), 1u) << i;
		EXPECT_EQ(Listener.m_vTicks[i].m_vSnaps[0], SnapItems(SnapOfTick(10 + i).Snap())) << i;
	}
}

// The text fields of a header read from a file come back terminated, even when the file
// fills them to the last byte.
TEST_F(DemoTest, HeaderTextsComeBackTerminated)
{
	ASSERT_EQ(Start(), 0);
	Record(0, SnapOfTick(0));
	m_pRecorder->Stop();
	std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	// Fills the net version, map name, type and timestamp fields completely, so no zero byte is
	// left in any of them; the numbers between them stay as they are.
	std::memset(&vFile[8], 'n', 64);
	std::memset(&vFile[72], 'm', 64);
	std::memset(&vFile[144], 't', 8);
	std::memset(&vFile[156], 's', 20);
	m_Dir.WriteFile("demos/full.demo", vFile);

	CDemoPlayer Player(&m_Delta);
	CDemoHeader Header;
	EXPECT_TRUE(Player.GetDemoInfo(m_pStorage.get(), "demos/full.demo", IStorage::TYPE_ALL, &Header));
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/full.demo", IStorage::TYPE_ALL), 0);
	// Both ways of reading a header are held to the same rule.
	for(const CDemoHeader *pHeader : {(const CDemoHeader *)&Header, &Player.Info()->m_Header})
	{
		// strnlen gives the full field size when there is no terminator. One less means that just
		// the last byte was given up for it, so 63 of 64 characters remain here.
		EXPECT_EQ(strnlen(pHeader->m_aNetversion, sizeof(pHeader->m_aNetversion)), sizeof(pHeader->m_aNetversion) - 1);
		EXPECT_EQ(strnlen(pHeader->m_aMapName, sizeof(pHeader->m_aMapName)), sizeof(pHeader->m_aMapName) - 1);
		EXPECT_EQ(strnlen(pHeader->m_aType, sizeof(pHeader->m_aType)), sizeof(pHeader->m_aType) - 1);
		EXPECT_EQ(strnlen(pHeader->m_aTimestamp, sizeof(pHeader->m_aTimestamp)), sizeof(pHeader->m_aTimestamp) - 1);
	}
	// A type text that is neither of the known ones still loads, but is reported as invalid.
	EXPECT_EQ(Player.Info()->m_DemoType, CDemoPlayer::DEMOTYPE_INVALID);
}

// Tick numbers at the ends of the int range: reading, stepping and seeking stay defined (the
// sanitizer build traps on an overflowing int).
TEST_F(DemoTest, PlayerSurvivesExtremeTicks)
{
	ASSERT_EQ(Start(), 0);
	m_pRecorder->Stop();
	std::vector<unsigned char> vFile = m_Dir.ReadFile("demos/a.demo");
	// Drops the embedded map, so that the chunk stream can be written by hand right behind the
	// header.
	vFile.resize(CDemoFormat::HEADER_SIZE);
	// Has to go with the cut above; otherwise the chunks would be taken for map data.
	CDemoFormat::WriteInt(&vFile[136], 0); // no map
	// Markers alone, without snapshots. Adding to the largest int and the span from there down to
	// the smallest both exceed the int range.
	const std::vector<unsigned char> vChunks = {
		0xc0, 0x7f, 0xff, 0xff, 0xff, // keyframe at the largest tick
		0x81, 0xbf, // one and 63 past it
		0xc0, 0x80, 0x00, 0x00, 0x00, // keyframe at the smallest tick
		0x81};
	vFile.insert(vFile.end(), vChunks.begin(), vChunks.end());
	m_Dir.WriteFile("demos/ticks.demo", vFile);

	CDemoPlayer Player(&m_Delta);
	ASSERT_EQ(Player.Load(m_pStorage.get(), m_pConsole, "demos/ticks.demo", IStorage::TYPE_ALL), 0);
	EXPECT_EQ(Player.Info()->m_FirstTick, 0x7fffffff);
	EXPECT_EQ(Player.NumKeyFrames(), 2);
	ASSERT_EQ(Player.Play(), 0);
	// Five markers and one step more, to go past the end as well.
	for(int i = 0; i < 6 && Player.IsPlaying(); i++)
		Player.Step();
	for(float Percent : {0.0f, 0.5f, 1.0f})
	{
		ASSERT_EQ(Player.SetPos(Percent), 0);
		Player.Unpause();
		// Two milliseconds at a thousandfold speed stand for two seconds, or 100 ticks at 50 per
		// second, so Update has ground to catch up from each position.
		Player.SetSpeed(1000.0f);
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
		Player.Update();
	}
	EXPECT_EQ(Player.Stop(), 0);
}
