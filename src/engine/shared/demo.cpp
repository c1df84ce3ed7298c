/*
 * Records a running game into a demo file and plays such files back. The recorder writes a header,
 * an embedded copy of the map, then a stream of chunks: tick markers, full snapshots, deltas and
 * messages, each payload padded, int-packed and compressed in Write. The player undoes this in
 * ReadChunk and DecodePayload, and hands the results to its listener one tick at a time. Both
 * sides keep a last snapshot and a last marker tick, and these must advance in step or deltas and
 * short markers decode wrongly. Load has to succeed before Play or SetPos, and Start before the
 * Record calls.
 */
#include "demo.h"

#include <engine/console.h>
#include <engine/storage.h>

#include "compression.h"
#include "memheap.h"
#include "network.h"

#include <cerrno>
#include <cstring>

// The header is written and read as one raw struct, so its size in memory is its size in the file.
static_assert(sizeof(CDemoHeader) == CDemoFormat::HEADER_SIZE, "demo header layout");
// WriteLength patches the length by seeking to this fixed offset; a moved field would make it
// overwrite something else.
static_assert(offsetof(CDemoHeader, m_aLength) == CDemoFormat::LENGTH_OFFSET, "demo length offset");

// Seven bytes, the terminating zero included; the player compares them all with mem_comp.
const unsigned char gs_aHeaderMarker[7] = {'Z', 'U', 'R', 'O', 'D', 'O', 0};

// Stores the most significant byte first whatever the machine's own order: 300 becomes 00 00 01
// 2c.
void CDemoFormat::WriteInt(unsigned char *pDst, unsigned Value)
{
	pDst[0] = (Value >> 24) & 0xff;
	pDst[1] = (Value >> 16) & 0xff;
	pDst[2] = (Value >> 8) & 0xff;
	pDst[3] = Value & 0xff;
}

// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
unsigned CDemoFormat::ReadInt(const unsigned char *pSrc)
{
	return ((unsigned)pSrc[0] << 24) | ((unsigned)pSrc[1] << 16) | ((unsigned)pSrc[2] << 8) | (unsigned)pSrc[3];
}

// CDemoRecorder

CDemoRecorder::CDemoRecorder(CSnapshotDelta *pSnapshotDelta)
{
	m_pConsole = nullptr;
	m_pStorage = nullptr;
	m_File = 0;
	m_aFilename[0] = 0;
	// -1 means that no marker was written yet, which makes WriteTickMarker use the full form.
	m_LastTickMarker = -1;
	m_LastKeyFrame = -1;
	m_FirstTick = -1;
	m_pSnapshotDelta = pSnapshotDelta;
	m_Written = 0;
	m_FlushedSize = 0;
	m_FlushedTick = -1;
	m_LastSnapshotSize = 0;
}

CDemoRecorder::~CDemoRecorder()
{
	if(m_File)
		Stop();
}

void CDemoRecorder::Print(const char *pLine)
{
	if(m_pConsole)
		m_pConsole->Print(IConsole::OUTPUT_LEVEL_STANDARD, "demo_recorder", pLine);
	else
		dbg_msg("demo_recorder", "%s", pLine);
}

// Accepts a bare file name: no separators, no control characters and no two dots in a row, so
// "a..b" is refused too. An empty name passes, which is why Load tests for that itself.
bool CDemoRecorder::IsValidDemoName(const char *pName)
{
	if(!pName)
		return false;
	for(const char *p = pName; *p; p++)
	{
		// As a signed char, a byte of a UTF-8 sequence would be negative and fail the test against
		// 32.
		const unsigned char c = (unsigned char)*p;
		if(c < 32 || c == 127 || c == '/' || c == '\\')
			return false;
		if(p[0] == '.' && p[1] == '.')
			return false;
	}
	return true;
}

// Returns 0 once the header and the map are written out, -1 otherwise. The map is looked for
// before the demo is created, so a missing map leaves no demo file and does not overwrite an older
// one.
int CDemoRecorder::Start(IStorage *pStorage, IConsole *pConsole, const char *pFilename, const char *pNetVersion, const char *pMap, unsigned MapCrc, const char *pType)
{
	if(m_File)
		return -1;
	m_pConsole = pConsole;

	char aMapFilename[256];
	char aBuf[512];

	str_format(aMapFilename, sizeof(aMapFilename), "maps/%s.map", pMap);
	IOHANDLE MapFile = pStorage->OpenFile(aMapFilename, IOFLAG_READ, IStorage::TYPE_ALL);
	if(!MapFile)
	{
		// The checksum is padded to eight hex digits: map "a" with 0x1a2b gives
		// "downloadedmaps/a_00001a2b.map", the same pattern under which Load stores an extracted
		// map.
		str_format(aMapFilename, sizeof(aMapFilename), "downloadedmaps/%s_%08x.map", pMap, MapCrc);
		MapFile = pStorage->OpenFile(aMapFilename, IOFLAG_READ, IStorage::TYPE_ALL);
	}
	if(!MapFile)
	{
		char aName[256];
		str_format(aName, sizeof(aName), "%s.map", pMap);
		// Last resort: a search by file name, which puts the path it found into aMapFilename.
		if(pStorage->FindFile(aName, "maps", IStorage::TYPE_ALL, aMapFilename, sizeof(aMapFilename)))
			MapFile = pStorage->OpenFile(aMapFilename, IOFLAG_READ, IStorage::TYPE_ALL);
	}
	if(!MapFile)
	{
		str_format(aBuf, sizeof(aBuf), "Unable to open mapfile '%s'", pMap);
		Print(aBuf);
		return -1;
	}

	IOHANDLE DemoFile = pStorage->OpenFile(pFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE);
	if(!DemoFile)
	{
		io_close(MapFile);
		str_format(aBuf, sizeof(aBuf), "Unable to open '%s' for recording", pFilename);
		Print(aBuf);
		return -1;
	}

	// A length that cannot be told counts as 0; the header then declares an empty map and the copy
	// loop does not run.
	long MapSize = io_length(MapFile);
	if(MapSize < 0)
		MapSize = 0;

	CDemoHeader Header;
	mem_zero(&Header, sizeof(Header));
	mem_copy(Header.m_aMarker, gs_aHeaderMarker, sizeof(Header.m_aMarker));
	Header.m_Version = CDemoFormat::VERSION;
	str_copy(Header.m_aNetversion, pNetVersion, sizeof(Header.m_aNetversion));
	str_copy(Header.m_aMapName, pMap, sizeof(Header.m_aMapName));
	CDemoFormat::WriteInt(Header.m_aMapSize, (unsigned)MapSize);
	CDemoFormat::WriteInt(Header.m_aMapCrc, MapCrc);
	str_copy(Header.m_aType, pType, sizeof(Header.m_aType));
	// Stays 0 while recording; WriteLength fills it in when the recording ends.
	CDemoFormat::WriteInt(Header.m_aLength, 0);
	str_timestamp(Header.m_aTimestamp, sizeof(Header.m_aTimestamp));
	bool Written = io_write(DemoFile, &Header, sizeof(Header)) == sizeof(Header);
	// Taken at once, because later calls may change errno before the message is built.
	int Err = Written ? 0 : errno;

	// The map goes in as many bytes as the header says, padded should the file have shrunk.
	long Left = MapSize;
	// m_aChunkData serves as the copy buffer, which is free to use as no chunk is recorded before
	// Start returns.
	while(Written && Left > 0)
	{
		const unsigned Want = Left < CDemoFormat::MAP_COPY_BLOCK ? (unsigned)Left : (unsigned)CDemoFormat::MAP_COPY_BLOCK;
		unsigned Got = io_read(MapFile, m_aChunkData, Want);
		if(Got < Want)
			mem_zero(m_aChunkData + Got, Want - Got);
		Written = io_write(DemoFile, m_aChunkData, Want) == Want;
		if(!Written)
			Err = errno;
		Left -= Want;
	}
	io_close(MapFile);
	// Abort counts on the header and map being on the disk already, so they are flushed before
	// recording begins.
	if(Written && io_flush(DemoFile) != 0)
	{
		Written = false;
		Err = errno;
	}

	// A demo without its map cannot be played: nothing is left behind.
	if(!Written)
	{
		io_close(DemoFile);
		pStorage->RemoveFile(pFilename, IStorage::TYPE_SAVE);
		str_format(aBuf, sizeof(aBuf), "Unable to record to '%s': writing failed (%s)", pFilename, strerror(Err));
		Print(aBuf);
		return -1;
	}

	// The members are set only after everything succeeded: a failed Start leaves m_File null, and
	// the recorder can be started again.
	m_pStorage = pStorage;
	m_File = DemoFile;
	str_copy(m_aFilename, pFilename, sizeof(m_aFilename));
	m_LastTickMarker = -1;
	m_LastKeyFrame = -1;
	m_FirstTick = -1;
	m_LastSnapshotSize = 0;
	// Counts bytes from the start of the file, header and map included, because Abort uses the
	// flushed value as a file length to truncate to.
	m_Written = (long)sizeof(Header) + MapSize;
	m_FlushedSize = m_Written;
	// No tick is on the disk yet; a failure before the first flushed tick makes Abort remove the
	// file.
	m_FlushedTick = -1;

	str_format(aBuf, sizeof(aBuf), "Recording to '%s'", pFilename);
	Print(aBuf);
	return 0;
}

// Appends raw bytes. On failure the recording is already aborted and m_File is null when this
// returns false, so a caller must not touch the file again.
bool CDemoRecorder::Put(const void *pData, unsigned Size)
{
	if(io_write(m_File, pData, Size) != Size)
	{
		Abort(errno);
		return false;
	}
	m_Written += (long)Size;
	return true;
}

// Writes a marker in one byte holding the distance, or in five holding the whole tick. After tick
// 100, tick 102 is the flag byte with 2 in it. Keyframes take the long form because the player may
// start reading there without knowing any earlier tick.
bool CDemoRecorder::WriteTickMarker(int Tick, bool Keyframe)
{
	unsigned char aChunk[5];
	const int Delta = Tick - m_LastTickMarker;
	// A distance of 0 would read as "the tick follows"; only a real step fits one byte.
	if(m_LastTickMarker == -1 || Delta < 1 || Delta > CDemoFormat::MAX_TICK_DELTA || Keyframe)
	{
		aChunk[0] = CDemoFormat::CHUNKTYPEFLAG_TICKMARKER | (Keyframe ? CDemoFormat::CHUNKTICKFLAG_KEYFRAME : 0);
		CDemoFormat::WriteInt(aChunk + 1, (unsigned)Tick);
		if(!Put(aChunk, 5))
			return false;
	}
	else
	{
		aChunk[0] = CDemoFormat::CHUNKTYPEFLAG_TICKMARKER | Delta;
		if(!Put(aChunk, 1))
			return false;
	}

	// Moves on even if the data that follows is dropped, since the reader counts from this marker
	// as well.
	m_LastTickMarker = Tick;
	if(m_FirstTick < 0)
		m_FirstTick = Tick;
	return true;
}

// Turns one payload into a chunk. False means either that the chunk was dropped with the recording
// still running, or that a write failed and ended it; m_File tells the two apart.
bool CDemoRecorder::Write(int Type, const void *pData, int Size)
{
	if(!m_File)
		return false;
	// Rounds up to whole ints, as the packer works on those: 5 bytes become 8, and the player gets
	// 8 back.
	const int Padded = (Size + 3) & ~3;
	if(Size < 0 || Padded > CDemoFormat::MAX_CHUNK_DATA_SIZE)
		return false;

	// RecordSnapshotChunks builds its delta right in this buffer, and copying it onto itself would
	// be an overlapping copy.
	if(pData != m_aChunkData)
		mem_copy(m_aChunkData, pData, Size);
	mem_zero(m_aChunkData + Size, Padded - Size);

	const int PackedSize = CVariableInt::Compress(m_aChunkData, Padded, m_aPacked);
	// A payload that cannot be compressed into the buffer is dropped before any byte of the chunk
	// is written, so the stream stays readable.
	const int PayloadSize = CNetBase::Compress(m_aPacked, PackedSize, m_aPayload, sizeof(m_aPayload));
	if(PayloadSize < 0)
		return false;

	// Type in bits 5 and 6, size in the low bits; the two largest codes say that one or two size
	// bytes follow. The two go low byte first, unlike WriteInt: 300 is written as 2c 01, which
	// ReadChunk joins as 44 + 256.
	unsigned char aHeader[3];
	int HeaderSize = 1;
	aHeader[0] = (unsigned char)((Type & 3) << 5);
	if(PayloadSize < CDemoFormat::CHUNKSIZE_BYTE)
		aHeader[0] |= PayloadSize;
	else if(PayloadSize < 256)
	{
		aHeader[0] |= CDemoFormat::CHUNKSIZE_BYTE;
		aHeader[1] = (unsigned char)PayloadSize;
		HeaderSize = 2;
	}
	else
	{
		aHeader[0] |= CDemoFormat::CHUNKSIZE_WORD;
		aHeader[1] = (unsigned char)(PayloadSize & 0xff);
		aHeader[2] = (unsigned char)(PayloadSize >> 8);
		HeaderSize = 3;
	}

	// The second Put must not run after a failed first one, which has closed the file.
	return Put(aHeader, HeaderSize) && Put(m_aPayload, PayloadSize);
}

void CDemoRecorder::RecordSnapshot(int Tick, const void *pData, int Size)
{
	// The upper limit also bounds the copy into m_aLastSnapshotData later on.
	if(!m_File || !pData || Size < CSnapshot::HEADER_SIZE || Size > CSnapshot::MAX_SIZE)
		return;
	RecordSnapshotChunks(Tick, pData, Size);
	// Each tick goes out whole: a disk that fills up then leaves a file that ends on a tick.
	if(m_File)
		Flush();
}

// Writes a full snapshot for the first tick and whenever more than KEYFRAME_INTERVAL ticks have
// passed since the last one, and a delta otherwise. Each early return leaves the delta base
// untouched.
void CDemoRecorder::RecordSnapshotChunks(int Tick, const void *pData, int Size)
{
	if(m_LastKeyFrame == -1 || Tick - m_LastKeyFrame > CDemoFormat::KEYFRAME_INTERVAL)
	{
		if(!WriteTickMarker(Tick, true))
			return;
		// A dropped keyframe is tried again at the next tick; readers keep the older snapshot.
		if(!Write(CDemoFormat::CHUNKTYPE_SNAPSHOT, pData, Size))
			return;
		// Set only after the snapshot went out, which is what keeps a dropped keyframe due.
		m_LastKeyFrame = Tick;
	}
	else
	{
		if(!WriteTickMarker(Tick, false))
			return;
		// A size of 0 leaves just the marker in the file; the player then shows its last snapshot
		// again for that tick.
		const int DeltaSize = m_pSnapshotDelta->CreateDelta((const CSnapshot *)m_aLastSnapshotData, (const CSnapshot *)pData, m_aChunkData);
		if(!DeltaSize)
			return;
		// Readers only have what was written: a dropped delta keeps the base as it was.
		if(!Write(CDemoFormat::CHUNKTYPE_DELTA, m_aChunkData, DeltaSize))
			return;
	}

	// The next delta is built against this copy, so it has to equal the snapshot the player holds
	// at this point of the file.
	mem_copy(m_aLastSnapshotData, pData, Size);
	m_LastSnapshotSize = Size;
}

// Messages carry no tick of their own: they belong to the marker written before them, and reach
// the disk with the flush of the next snapshot or of Stop.
void CDemoRecorder::RecordMessage(const void *pData, int Size)
{
	if(!m_File)
		return;
	Write(CDemoFormat::CHUNKTYPE_MESSAGE, pData, Size);
}

// Whole seconds between the first and the last marker, rounded down; 0 before the first marker.
int CDemoRecorder::Length() const
{
	if(m_FirstTick < 0 || m_LastTickMarker < 0)
		return 0;
	return (m_LastTickMarker - m_FirstTick) / CDemoFormat::TICKS_PER_SECOND;
}

// Leaves the file position inside the header, so no chunk may be appended afterwards. It is used
// only while ending a recording, and its callers flush after it.
bool CDemoRecorder::WriteLength(int Seconds)
{
	unsigned char aLength[4];
	CDemoFormat::WriteInt(aLength, (unsigned)Seconds);
	return io_seek(m_File, CDemoFormat::LENGTH_OFFSET, IOSEEK_START) == 0 && io_write(m_File, aLength, sizeof(aLength)) == sizeof(aLength);
}

// Marks the point that Abort can cut back to. As with Put, the file is closed when this returns
// false.
bool CDemoRecorder::Flush()
{
	if(io_flush(m_File) != 0)
	{
		Abort(errno);
		return false;
	}
	m_FlushedSize = m_Written;
	m_FlushedTick = m_LastTickMarker;
	return true;
}

// Ends a recording after a failure and returns -1 so that Stop can pass it on. The error number
// comes in as a parameter because the file calls made here may change errno.
int CDemoRecorder::Abort(int Err)
{
	// Only what a flush wrote out is known to be on the disk, and it ends on a whole tick. The
	// length field lies in the header, which is on the disk already: rewriting it needs no room.
	const int Seconds = m_FlushedTick < 0 || m_FirstTick < 0 ? 0 : (m_FlushedTick - m_FirstTick) / CDemoFormat::TICKS_PER_SECOND;
	// The steps depend on each other: the unfinished tail is cut off first, then the length is
	// patched and flushed. If one fails, or no tick was ever flushed, the file is removed below.
	bool Kept = m_FlushedTick >= 0 && io_truncate(m_File, m_FlushedSize) == 0 && WriteLength(Seconds) && io_flush(m_File) == 0;
	// io_close returns nonzero on success here, unlike io_flush and io_truncate. Closing comes
	// before the removal, as some systems refuse to delete an open file.
	if(!io_close(m_File))
		Kept = false;
	m_File = 0;
	if(!Kept && m_pStorage)
		m_pStorage->RemoveFile(m_aFilename, IStorage::TYPE_SAVE);

	char aBuf[512];
	if(Kept)
		str_format(aBuf, sizeof(aBuf), "Recording to '%s' stopped: writing failed (%s); the demo keeps what was recorded until then (%d seconds)",
			m_aFilename, strerror(Err), Seconds);
	else
		str_format(aBuf, sizeof(aBuf), "Recording to '%s' stopped: writing failed (%s); the demo was removed", m_aFilename, strerror(Err));
	Print(aBuf);
	return -1;
}

// Finishes the file and returns 0, or -1 when nothing was being recorded or a step failed.
int CDemoRecorder::Stop()
{
	if(!m_File)
		return -1;

	// Writes out messages recorded after the last snapshot. Doing this before the header is
	// patched lets a failing WriteLength still fall back to the complete stream. A failed Flush
	// has already aborted and reported.
	if(!Flush())
		return -1;
	if(!WriteLength(Length()) || io_flush(m_File) != 0)
		return Abort(errno);
	// The data was flushed before, so a failed close is reported but the file is left in place.
	const int Err = io_close(m_File) ? 0 : errno;
	m_File = 0;
	if(Err)
	{
		char aBuf[512];
		str_format(aBuf, sizeof(aBuf), "Stopped recording, but closing '%s' failed (%s)", m_aFilename, strerror(Err));
		Print(aBuf);
		return -1;
	}

	Print("Stopped recording");
	return 0;
}

// CDemoPlayer

// The text fields come from the file: keep them terminated.
static void TerminateHeaderTexts(CDemoHeader *pHeader)
{
	pHeader->m_aNetversion[sizeof(pHeader->m_aNetversion) - 1] = 0;
	pHeader->m_aMapName[sizeof(pHeader->m_aMapName) - 1] = 0;
	pHeader->m_aType[sizeof(pHeader->m_aType) - 1] = 0;
	pHeader->m_aTimestamp[sizeof(pHeader->m_aTimestamp) - 1] = 0;
}

CDemoPlayer::CDemoPlayer(CSnapshotDelta *pSnapshotDelta)
{
	m_pListener = nullptr;
	m_pConsole = nullptr;
	m_File = 0;
	m_aFilename[0] = 0;
	m_pSnapshotDelta = pSnapshotDelta;
	m_pKeyFrames = nullptr;
	m_NumKeyFrames = 0;
	m_FirstChunkPos = 0;
	mem_zero(&m_Info, sizeof(m_Info));
	m_Info.m_Speed = 1.0f;
	ResetPlayback();
}

CDemoPlayer::~CDemoPlayer()
{
	if(m_File)
		io_close(m_File);
	FreeIndex();
}

void CDemoPlayer::Print(int Level, const char *pLine)
{
	if(m_pConsole)
		m_pConsole->Print(Level, "demo_player", pLine);
	else
		dbg_msg("demo_player", "%s", pLine);
}

void CDemoPlayer::FreeIndex()
{
	if(m_pKeyFrames)
		mem_free(m_pKeyFrames);
	m_pKeyFrames = nullptr;
	m_NumKeyFrames = 0;
}

// Forgets the reading state but does not move the file: callers seek to the first chunk or to a
// keyframe themselves.
void CDemoPlayer::ResetPlayback()
{
	m_LastMarkerTick = 0;
	m_HaveNextMarker = false;
	m_AtEnd = false;
	m_TicksRead = 0;
	m_HaveSnapshot = false;
	// A bare zeroed header is the base for a delta that comes before any full snapshot.
	// m_HaveSnapshot stays false, so it is not sent to the listener.
	mem_zero(m_aLastSnapshotData, CSnapshot::HEADER_SIZE);
	m_LastSnapshotSize = CSnapshot::HEADER_SIZE;
	m_Info.m_PreviousTick = -1;
	m_Info.m_CurrentTick = -1;
	m_Info.m_NextTick = -1;
}

// Reads one chunk and returns 1, 0 when the file ends between chunks, or -1 when it ends inside
// one. Tick markers give type 0 and set the tick and keyframe flag; other chunks leave their still
// compressed payload in m_aPayload.
int CDemoPlayer::ReadChunk(int *pType, int *pSize, int *pTick, bool *pKeyframe)
{
	unsigned char Chunk = 0;
	if(io_read(m_File, &Chunk, 1) != 1)
		return 0;

	*pSize = 0;
	if(Chunk & CDemoFormat::CHUNKTYPEFLAG_TICKMARKER)
	{
		*pType = 0;
		*pKeyframe = (Chunk & CDemoFormat::CHUNKTICKFLAG_KEYFRAME) != 0;
		const int Delta = Chunk & CDemoFormat::CHUNKMASK_TICK;
		if(Delta == 0)
		{
			unsigned char aTick[4];
			if(io_read(m_File, aTick, sizeof(aTick)) != sizeof(aTick))
				return -1;
			*pTick = (int)CDemoFormat::ReadInt(aTick);
		}
		else // ticks from a file may sit at the end of the int range
			*pTick = (int)((unsigned)m_LastMarkerTick + (unsigned)Delta);
		// Short markers add to this value, so whoever moves the file position has to reset it and
		// resume where the tick is written in full or from the start.
		m_LastMarkerTick = *pTick;
		return 1;
	}

	*pType = (Chunk & CDemoFormat::CHUNKMASK_TYPE) >> 5;
	// No recorder writes the type 0; it must not read as the 0 of a tick marker.
	if(*pType == 0)
		*pType = CHUNKTYPE_UNKNOWN;
	int Size = Chunk & CDemoFormat::CHUNKMASK_SIZE;
	if(Size == CDemoFormat::CHUNKSIZE_BYTE)
	{
		unsigned char aSize[1];
		if(io_read(m_File, aSize, 1) != 1)
			return -1;
		Size = aSize[0];
	}
	else if(Size == CDemoFormat::CHUNKSIZE_WORD)
	{
		unsigned char aSize[2];
		if(io_read(m_File, aSize, 2) != 2)
			return -1;
		Size = aSize[0] | (aSize[1] << 8);
	}
	if(io_read(m_File, m_aPayload, Size) != (unsigned)Size)
		return -1;
	*pSize = Size;
	return 1;
}

// Walks the whole stream once to find the first and last tick and the position of each keyframe
// for SetPos. Payloads are read past without decoding. A file cut off in the middle keeps what was
// found up to there.
void CDemoPlayer::ScanFile()
{
	CHeap Heap;
	CKeyFrameSearch *pFirst = nullptr;
	CKeyFrameSearch *pLast = nullptr;
	int NumKeyFrames = 0;

	FreeIndex();
	m_Info.m_FirstTick = -1;
	m_Info.m_LastTick = -1;
	m_LastMarkerTick = 0;

	io_seek(m_File, (int)m_FirstChunkPos, IOSEEK_START);
	while(true)
	{
		// Taken before the chunk is read, so that seeking here later meets the keyframe marker
		// itself and not the data behind it.
		const long Pos = io_tell(m_File);
		int Type, Size, Tick = 0;
		bool Keyframe = false;
		if(ReadChunk(&Type, &Size, &Tick, &Keyframe) <= 0)
			break;
		if(Type != 0)
			continue;

		if(Keyframe)
		{
			// The number of keyframes is unknown until the end, so they are gathered in a list and
			// then copied to an array.
			CKeyFrameSearch *pKey = (CKeyFrameSearch *)Heap.Allocate(sizeof(CKeyFrameSearch));
			if(!pKey)
				break;
			pKey->m_Frame.m_Filepos = Pos;
			pKey->m_Frame.m_Tick = Tick;
			pKey->m_pNext = nullptr;
			if(pLast)
				pLast->m_pNext = pKey;
			else
				pFirst = pKey;
			pLast = pKey;
			NumKeyFrames++;
		}
		if(m_Info.m_FirstTick == -1)
			m_Info.m_FirstTick = Tick;
		m_Info.m_LastTick = Tick;
	}

	if(NumKeyFrames)
	{
		m_pKeyFrames = (CKeyFrame *)mem_alloc(sizeof(CKeyFrame) * NumKeyFrames, 8);
		int i = 0;
		for(CKeyFrameSearch *pKey = pFirst; pKey; pKey = pKey->m_pNext)
			m_pKeyFrames[i++] = pKey->m_Frame;
		m_NumKeyFrames = NumKeyFrames;
	}

	io_seek(m_File, (int)m_FirstChunkPos, IOSEEK_START);
	m_LastMarkerTick = 0;
}

// Undoes Write: m_aPayload is decompressed into m_aPacked and unpacked into m_aChunkData. Returns
// the size in bytes, a multiple of 4, or -1 for data that does not decode.
int CDemoPlayer::DecodePayload(int Size)
{
	const int PackedSize = CNetBase::Decompress(m_aPayload, Size, m_aPacked, sizeof(m_aPacked));
	if(PackedSize < 0)
	{
		Print(IConsole::OUTPUT_LEVEL_STANDARD, "error during network decompression");
		return -1;
	}

	// Bounded by the largest chunk a recorder writes; a cut-off last int ends the data.
	int *pOut = (int *)m_aChunkData;
	const int MaxInts = CDemoFormat::MAX_CHUNK_DATA_SIZE / 4;
	int NumInts = 0;
	const unsigned char *pSrc = m_aPacked;
	const unsigned char *pEnd = m_aPacked + PackedSize;
	while(pSrc < pEnd)
	{
		int Value;
		const unsigned char *pNext = CVariableInt::UnpackBounded(pSrc, pEnd, &Value);
		if(!pNext)
			break;
		if(NumInts >= MaxInts)
		{
			Print(IConsole::OUTPUT_LEVEL_STANDARD, "error during intpack decompression");
			return -1;
		}
		pOut[NumInts++] = Value;
		pSrc = pNext;
	}
	return NumInts * 4;
}

// Delivers chunks to the listener up to the next tick marker. Returns 1 with that tick in
// m_NextTick, 0 at the end of the file, or -1 after a broken chunk, when Stop has already closed
// the file.
int CDemoPlayer::ReadDataChunks(bool *pGotSnapshot)
{
	char aBuf[256];
	while(true)
	{
		int Type, Size, Tick = 0;
		bool Keyframe = false;
		const int Result = ReadChunk(&Type, &Size, &Tick, &Keyframe);
		if(Result == 0)
			return 0;
		if(Result < 0)
		{
			Print(IConsole::OUTPUT_LEVEL_STANDARD, "error reading chunk");
			Stop();
			return -1;
		}

		if(Type == 0)
		{
			m_Info.m_NextTick = Tick;
			return 1;
		}

		if(Type == CHUNKTYPE_UNKNOWN)
			continue;

		// The bytes of the chunk are consumed by now, so skipping a bad payload continues cleanly
		// at the next chunk.
		const int DataSize = DecodePayload(Size);
		if(DataSize < 0)
			continue;

		if(Type == CDemoFormat::CHUNKTYPE_SNAPSHOT)
		{
			// Checked before the copy, so a malformed snapshot leaves the previous delta base in
			// place.
			if(!CSnapshot::IsValid(m_aChunkData, DataSize))
			{
				Print(IConsole::OUTPUT_LEVEL_STANDARD, "error during unpacking of snapshot");
				continue;
			}
			mem_copy(m_aLastSnapshotData, m_aChunkData, DataSize);
			m_LastSnapshotSize = DataSize;
			m_HaveSnapshot = true;
			*pGotSnapshot = true;
			if(m_pListener)
				m_pListener->OnDemoPlayerSnapshot(m_aLastSnapshotData, m_LastSnapshotSize);
		}
		else if(Type == CDemoFormat::CHUNKTYPE_DELTA)
		{
			// Unpacked into a separate buffer because the old snapshot is read meanwhile, and must
			// survive if the delta proves bad.
			const int NewSize = m_pSnapshotDelta->UnpackDelta((const CSnapshot *)m_aLastSnapshotData, (CSnapshot *)m_aUnpacked, m_aChunkData, DataSize);
			if(NewSize < 0)
			{
				str_format(aBuf, sizeof(aBuf), "error during unpacking of delta, err=%d", NewSize);
				Print(IConsole::OUTPUT_LEVEL_STANDARD, aBuf);
				continue;
			}
			mem_copy(m_aLastSnapshotData, m_aUnpacked, NewSize);
			m_LastSnapshotSize = NewSize;
			m_HaveSnapshot = true;
			*pGotSnapshot = true;
			if(m_pListener)
				m_pListener->OnDemoPlayerSnapshot(m_aLastSnapshotData, m_LastSnapshotSize);
		}
		else if(Type == CDemoFormat::CHUNKTYPE_MESSAGE)
		{
			if(m_pListener)
				m_pListener->OnDemoPlayerMessage(m_aChunkData, DataSize);
		}
	}
}

// Plays one tick, always reading ahead to the next marker. With ticks 100 and 102, the first call
// finds marker 100, makes it current and reads on until 102 is the next tick; the second call
// makes 102 current.
void CDemoPlayer::DoTick()
{
	if(!m_File)
		return;

	if(!m_AtEnd && !m_HaveNextMarker)
	{
		// Chunks ahead of the first tick marker (messages sent before the first snapshot).
		bool GotSnapshot = false;
		const int Result = ReadDataChunks(&GotSnapshot);
		if(Result < 0)
			return;
		if(Result == 0)
			m_AtEnd = true;
		else
			m_HaveNextMarker = true;
	}

	// Reached one call after the last tick was played. A demo with ticks pauses and stays open,
	// while one without any is closed.
	if(m_AtEnd)
	{
		if(m_TicksRead == 0)
		{
			Print(IConsole::OUTPUT_LEVEL_STANDARD, "empty demo");
			Stop();
		}
		else
		{
			Print(IConsole::OUTPUT_LEVEL_ADDINFO, "end of file");
			m_Info.m_Paused = true;
		}
		return;
	}

	// Shifted before reading, because ReadDataChunks overwrites m_NextTick, and a listener called
	// from there should find the tick its data belongs to.
	m_Info.m_PreviousTick = m_Info.m_CurrentTick;
	m_Info.m_CurrentTick = m_Info.m_NextTick;
	m_TicksRead++;

	bool GotSnapshot = false;
	const int Result = ReadDataChunks(&GotSnapshot);
	if(Result < 0)
		return;
	if(Result == 0)
	{
		m_AtEnd = true;
		m_HaveNextMarker = false;
	}

	// A tick without a usable snapshot repeats the last one, so the listener still gets one for
	// this tick.
	if(!GotSnapshot && m_HaveSnapshot && m_pListener)
		m_pListener->OnDemoPlayerSnapshot(m_aLastSnapshotData, m_LastSnapshotSize);

	// Ticks that do not increase are only logged. The first tick is exempt as its previous tick is
	// -1, and at the end of the file there is no next tick to compare.
	if(m_TicksRead > 1 && (m_Info.m_CurrentTick <= m_Info.m_PreviousTick || (Result > 0 && m_Info.m_NextTick <= m_Info.m_CurrentTick)))
	{
		char aBuf[128];
		str_format(aBuf, sizeof(aBuf), "tick error prev=%d cur=%d next=%d", m_Info.m_PreviousTick, m_Info.m_CurrentTick, m_Info.m_NextTick);
		Print(IConsole::OUTPUT_LEVEL_ADDINFO, aBuf);
	}
}

// Opens a demo, extracts its map if needed and indexes it; playback starts with Play or SetPos.
// The demo that was open is stopped first, so after a failure none is open.
int CDemoPlayer::Load(IStorage *pStorage, IConsole *pConsole, const char *pFilename, int StorageType)
{
	char aBuf[512];
	if(m_File)
		Stop();
	m_pConsole = pConsole;

	IOHANDLE File = pStorage->OpenFile(pFilename, IOFLAG_READ, StorageType);
	if(!File)
	{
		str_format(aBuf, sizeof(aBuf), "could not open '%s'", pFilename);
		Print(IConsole::OUTPUT_LEVEL_STANDARD, aBuf);
		return -1;
	}

	CDemoHeader Header;
	mem_zero(&Header, sizeof(Header));
	if(io_read(File, &Header, sizeof(Header)) != sizeof(Header) || mem_comp(Header.m_aMarker, gs_aHeaderMarker, sizeof(gs_aHeaderMarker)) != 0)
	{
		io_close(File);
		str_format(aBuf, sizeof(aBuf), "'%s' is not a demo file", pFilename);
		Print(IConsole::OUTPUT_LEVEL_STANDARD, aBuf);
		return -1;
	}
	// Only older versions are refused; a newer one is read as if it were this version.
	if(Header.m_Version < CDemoFormat::VERSION)
	{
		io_close(File);
		str_format(aBuf, sizeof(aBuf), "demo version %d is not supported", Header.m_Version);
		Print(IConsole::OUTPUT_LEVEL_STANDARD, aBuf);
		return -1;
	}

	TerminateHeaderTexts(&Header);

	const unsigned MapSize = CDemoFormat::ReadInt(Header.m_aMapSize);
	const unsigned MapCrc = CDemoFormat::ReadInt(Header.m_aMapCrc);
	const long FileSize = io_length(File); // rewinds the file
	io_seek(File, (int)sizeof(Header), IOSEEK_START);
	// The full header was read, so the subtraction cannot wrap. A declared map of 5000 bytes with
	// 4000 left in the file is refused.
	if(FileSize < 0 || (unsigned long)FileSize - sizeof(Header) < MapSize)
	{
		io_close(File);
		str_format(aBuf, sizeof(aBuf), "'%s' is not a demo file", pFilename);
		Print(IConsole::OUTPUT_LEVEL_STANDARD, aBuf);
		return -1;
	}

	m_File = File;
	str_copy(m_aFilename, pFilename, sizeof(m_aFilename));
	m_Info.m_Header = Header;
	if(str_comp(Header.m_aType, "client") == 0)
		m_Info.m_DemoType = DEMOTYPE_CLIENT;
	else if(str_comp(Header.m_aType, "server") == 0)
		m_Info.m_DemoType = DEMOTYPE_SERVER;
	else
		m_Info.m_DemoType = DEMOTYPE_INVALID;

	// The map name names a file to write: only a plain name is used for that.
	char aMapFilename[256];
	str_format(aMapFilename, sizeof(aMapFilename), "downloadedmaps/%s_%08x.map", Header.m_aMapName, MapCrc);
	const bool PlainMapName = Header.m_aMapName[0] && CDemoRecorder::IsValidDemoName(Header.m_aMapName);
	IOHANDLE MapFile = PlainMapName ? pStorage->OpenFile(aMapFilename, IOFLAG_READ, IStorage::TYPE_ALL) : 0;
	if(MapFile)
	{
		io_close(MapFile);
		// A map file of this name and checksum exists already, so the embedded copy is passed
		// over.
		io_skip(m_File, (int)MapSize);
	}
	else
	{
		IOHANDLE Out = (PlainMapName && MapSize) ? pStorage->OpenFile(aMapFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE) : 0;
		unsigned Left = MapSize;
		// Without an output file the loop merely reads past the map; ScanFile seeks to the first
		// chunk by itself.
		while(Left > 0)
		{
			const unsigned Want = Left < (unsigned)CDemoFormat::MAP_COPY_BLOCK ? Left : (unsigned)CDemoFormat::MAP_COPY_BLOCK;
			const unsigned Got = io_read(m_File, m_aChunkData, Want);
			if(Out && Got)
				io_write(Out, m_aChunkData, Got);
			if(Got < Want)
				break;
			Left -= Want;
		}
		if(Out)
			io_close(Out);
	}

	// Must be set before ScanFile, which starts reading there, as Play does too.
	m_FirstChunkPos = (long)sizeof(Header) + (long)MapSize;
	ScanFile();

	m_Info.m_Playing = false;
	m_Info.m_Paused = false;
	m_Info.m_Speed = 1.0f;
	m_Info.m_CurrentTime = 0;
	m_Info.m_LastUpdate = 0;
	ResetPlayback();
	return 0;
}

// Starts from the beginning and plays the first tick at once, without waiting for Update. Returns
// 0 even if that tick found the demo empty and stopped it.
int CDemoPlayer::Play()
{
	if(!m_File)
		return -1;
	io_seek(m_File, (int)m_FirstChunkPos, IOSEEK_START);
	ResetPlayback();
	m_Info.m_Playing = true;
	m_Info.m_Paused = false;
	m_Info.m_CurrentTime = 0;
	m_Info.m_LastUpdate = time_get();
	DoTick();
	return 0;
}

void CDemoPlayer::Pause()
{
	m_Info.m_Paused = true;
}

void CDemoPlayer::Unpause()
{
	// Restarts the clock so the time spent paused is not played back in a burst. While running it
	// is left alone, or the time since the last Update would be lost.
	if(m_Info.m_Paused)
		m_Info.m_LastUpdate = time_get();
	m_Info.m_Paused = false;
}

void CDemoPlayer::SetSpeed(float Speed)
{
	m_Info.m_Speed = Speed;
}

// Works while paused too, and leaves m_CurrentTime as it is.
void CDemoPlayer::Step()
{
	DoTick();
}

void CDemoPlayer::Update()
{
	if(!IsPlaying() || m_Info.m_Paused)
		return;

	const int64_t Now = time_get();
	// Kept in time_freq units and scaled by the speed: 4 real seconds at speed 0.5 add 2 seconds
	// of demo time.
	m_Info.m_CurrentTime += (int64_t)((double)(Now - m_Info.m_LastUpdate) * m_Info.m_Speed);
	m_Info.m_LastUpdate = Now;

	const int64_t Freq = time_freq();
	const int64_t TargetTick = (int64_t)m_Info.m_FirstTick + m_Info.m_CurrentTime * CDemoFormat::TICKS_PER_SECOND / Freq;
	// Several ticks may be due in one call. The conditions are tested again each round because
	// DoTick can pause or stop the playback.
	while(IsPlaying() && !m_Info.m_Paused && m_Info.m_CurrentTick < TargetTick)
	{
		const int Before = m_Info.m_CurrentTick;
		DoTick();
		// Without progress, at the end or on a tick that does not increase, the loop would have no
		// other sure way out.
		if(m_Info.m_CurrentTick <= Before)
			break;
	}
}

// Jumps to a fraction of the demo, from 0 to 1, by seeking to an earlier keyframe and playing
// forward from there. A pause stays in force.
int CDemoPlayer::SetPos(float Percent)
{
	if(!m_File)
		return -1;
	if(Percent < 0.0f)
		Percent = 0.0f;
	if(Percent > 1.0f)
		Percent = 1.0f;

	// In 64 bits: the ticks come from the file and may lie far apart.
	const int64_t Span = (int64_t)m_Info.m_LastTick - m_Info.m_FirstTick;
	// With ticks 1000 to 3000, 0.25 gives 1000 + 500 = 1500.
	const int WantedTick = (int)(m_Info.m_FirstTick + (int64_t)((double)Span * Percent));

	long Pos = m_FirstChunkPos;
	for(int i = 0; i < m_NumKeyFrames; i++)
	{
		// Takes the last keyframe at least SEEK_BACK_TICKS before the wanted tick, so some ticks
		// are played on the way to it.
		if(m_pKeyFrames[i].m_Tick > (int64_t)WantedTick - SEEK_BACK_TICKS)
			break;
		Pos = m_pKeyFrames[i].m_Filepos;
	}
	// No keyframe is early enough: the first one is used, and the first chunk only if the demo has
	// none.
	if(Pos == m_FirstChunkPos && m_NumKeyFrames)
		Pos = m_pKeyFrames[0].m_Filepos;

	io_seek(m_File, (int)Pos, IOSEEK_START);
	ResetPlayback();
	m_Info.m_Playing = true;
	// The inverse of the sum in Update, so that playback goes on from the wanted tick.
	m_Info.m_CurrentTime = ((int64_t)WantedTick - m_Info.m_FirstTick) * time_freq() / CDemoFormat::TICKS_PER_SECOND;
	m_Info.m_LastUpdate = time_get();

	DoTick();
	// The listener receives everything passed on the way. m_AtEnd ends the loop before another
	// DoTick would pause at the end, and m_File is tested because a broken chunk closes the file.
	while(m_File && !m_AtEnd && m_Info.m_CurrentTick < WantedTick)
	{
		const int Before = m_Info.m_CurrentTick;
		DoTick();
		if(m_Info.m_CurrentTick <= Before)
			break;
	}
	return 0;
}

// Also called from within DoTick and ReadDataChunks, so code that runs after those has to expect a
// closed file. The file name and most of m_Info remain readable.
int CDemoPlayer::Stop()
{
	if(!m_File)
		return -1;
	io_close(m_File);
	m_File = 0;
	m_Info.m_Playing = false;
	FreeIndex();
	Print(IConsole::OUTPUT_LEVEL_STANDARD, "Stopped playback");
	return 0;
}

// Returns a pointer into m_aFilename, which the next successful Load overwrites: "demos/a.demo"
// gives "a.demo".
const char *CDemoPlayer::GetDemoName() const
{
	const char *pName = m_aFilename;
	for(const char *p = m_aFilename; *p; p++)
	{
		if(*p == '/' || *p == '\\')
			pName = p + 1;
	}
	return pName;
}

// Reads just the header, without disturbing a demo being played. Once the file opens, pDemoHeader
// is filled even if the result is false; a short file leaves the rest of it zero.
bool CDemoPlayer::GetDemoInfo(IStorage *pStorage, const char *pFilename, int StorageType, CDemoHeader *pDemoHeader) const
{
	IOHANDLE File = pStorage->OpenFile(pFilename, IOFLAG_READ, StorageType);
	if(!File)
		return false;
	CDemoHeader Header;
	mem_zero(&Header, sizeof(Header));
	const bool Complete = io_read(File, &Header, sizeof(Header)) == sizeof(Header);
	io_close(File);
	TerminateHeaderTexts(&Header);
	if(pDemoHeader)
		*pDemoHeader = Header;
	return Complete && mem_comp(Header.m_aMarker, gs_aHeaderMarker, sizeof(gs_aHeaderMarker)) == 0 && Header.m_Version >= CDemoFormat::VERSION;
}
