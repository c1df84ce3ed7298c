/* Demo files: a header, the map file, then a stream of chunks.
 *
 * Header, 176 bytes, integers big-endian:
 *
 *   0   7  marker "ZURODO\0"         72  64 map name            152  4 length in seconds
 *   7   1  version (3)              136   4 map size            156 20 start time stamp
 *   8  64  net version              140   4 map crc
 *                                   144   8 demo type ("server", "client")
 *
 * Chunks, told apart by their first byte:
 *
 *   tick marker  [1][keyframe:1][delta:6]          delta 1-63 from the previous marker, or 0
 *                                                  and then the tick as 4 big-endian bytes
 *   data chunk   [0][type:2][size:5] [size...]     type 1 snapshot, 2 message, 3 delta; size
 *                                                  below 30, or 30 and 1 size byte, or 31 and
 *                                                  2 size bytes (low first); then the payload
 *
 * A payload is the data padded to whole ints, packed as variable-length integers and then
 * Huffman-compressed.
 */
#ifndef ENGINE_SHARED_DEMO_H
#define ENGINE_SHARED_DEMO_H

#include <base/system.h>
#include <engine/demo.h>

#include "snapshot.h"

class IConsole;
class IStorage;

extern const unsigned char gs_aHeaderMarker[7];

struct CDemoHeader
{
	unsigned char m_aMarker[7];
	unsigned char m_Version;
	char m_aNetversion[64];
	char m_aMapName[64];
	unsigned char m_aMapSize[4];
	unsigned char m_aMapCrc[4];
	char m_aType[8];
	unsigned char m_aLength[4];
	char m_aTimestamp[20];
};

class CDemoFormat
{
public:
	enum
	{
		VERSION = 3,
		HEADER_SIZE = 176,
		LENGTH_OFFSET = 152,
		TICKS_PER_SECOND = 50,
		MAP_COPY_BLOCK = 64 * 1024,

		CHUNKTYPEFLAG_TICKMARKER = 0x80,
		CHUNKTICKFLAG_KEYFRAME = 0x40,
		CHUNKMASK_TICK = 0x3f,
		CHUNKMASK_TYPE = 0x60,
		CHUNKMASK_SIZE = 0x1f,
		CHUNKSIZE_BYTE = 30, // the size follows in one byte
		CHUNKSIZE_WORD = 31, // the size follows in two bytes, low first

		CHUNKTYPE_SNAPSHOT = 1,
		CHUNKTYPE_MESSAGE = 2,
		CHUNKTYPE_DELTA = 3,

		MAX_TICK_DELTA = 63,
		KEYFRAME_INTERVAL = 250, // a snapshot more than this many ticks after a keyframe is one

		// The payload size field holds at most two bytes.
		MAX_PAYLOAD_SIZE = 0xffff,
		// Chunk data: a whole snapshot or the largest delta, padded to whole ints.
		MAX_CHUNK_DATA_SIZE = CSnapshot::MAX_DELTA_SIZE > CSnapshot::MAX_SIZE ? CSnapshot::MAX_DELTA_SIZE : CSnapshot::MAX_SIZE,
		MAX_PACKED_SIZE = MAX_CHUNK_DATA_SIZE / 4 * 5,
	};

	static void WriteInt(unsigned char *pDst, unsigned Value);
	static unsigned ReadInt(const unsigned char *pSrc);
};

class CDemoRecorder : public IDemoRecorder
{
	IConsole *m_pConsole;
	IStorage *m_pStorage;
	IOHANDLE m_File;
	char m_aFilename[256];
	int m_LastTickMarker;
	int m_LastKeyFrame;
	int m_FirstTick;
	CSnapshotDelta *m_pSnapshotDelta;

	// Bytes handed to the file, and how many of them a flush has written out, which ends on a
	// whole tick, with that tick's marker.
	long m_Written;
	long m_FlushedSize;
	int m_FlushedTick;

	int m_LastSnapshotSize;
	alignas(4) unsigned char m_aLastSnapshotData[CSnapshot::MAX_SIZE];
	// Work buffers of one chunk: padded data (also the delta), packed ints, compressed payload.
	alignas(4) unsigned char m_aChunkData[CDemoFormat::MAX_CHUNK_DATA_SIZE];
	unsigned char m_aPacked[CDemoFormat::MAX_PACKED_SIZE];
	unsigned char m_aPayload[CDemoFormat::MAX_PAYLOAD_SIZE];

	void Print(const char *pLine);
	// False when the write failed; the recording has then ended (Abort).
	bool Put(const void *pData, unsigned Size);
	bool WriteTickMarker(int Tick, bool Keyframe);
	// False when the chunk was dropped (too large to compress into one chunk) or the write failed.
	bool Write(int Type, const void *pData, int Size);
	void RecordSnapshotChunks(int Tick, const void *pData, int Size);
	bool WriteLength(int Seconds);
	// Writes out what is buffered; false when that failed (the recording has then ended).
	bool Flush();
	// Ends the recording after a failed write (Err, the system's error number): the file is cut
	// back to the last flush and keeps its length, so it plays to that tick; when that cannot be
	// done, or no tick was written out yet, it is removed. Prints which; always -1.
	int Abort(int Err);

public:
	explicit CDemoRecorder(CSnapshotDelta *pSnapshotDelta);
	~CDemoRecorder() override;
	CDemoRecorder(const CDemoRecorder &) = delete;
	CDemoRecorder &operator=(const CDemoRecorder &) = delete;

	// 0 when recording started, -1 otherwise (already recording, no map file, no demo file, or
	// the header and the map could not be written: that file is removed).
	int Start(IStorage *pStorage, IConsole *pConsole, const char *pFilename, const char *pNetVersion, const char *pMap, unsigned MapCrc, const char *pType);
	// 0 when the demo was finished, -1 when none was recording or it could not be written
	// (printed, see Abort).
	int Stop() override;

	// Ticks increase from one call to the next while recording. Each tick is written out at
	// once; a write that fails ends the recording (see Abort).
	void RecordSnapshot(int Tick, const void *pData, int Size);
	void RecordMessage(const void *pData, int Size);

	bool IsRecording() const override { return m_File != 0; }
	int Length() const override;

	// Whether a name given for a demo is a plain file name: not null, and without "/", "\",
	// ".." or control characters.
	static bool IsValidDemoName(const char *pName);
};

class CDemoPlayer
{
public:
	class IListener
	{
	public:
		virtual ~IListener() {}
		virtual void OnDemoPlayerSnapshot(const void *pData, int Size) = 0;
		virtual void OnDemoPlayerMessage(const void *pData, int Size) = 0;
	};

	enum
	{
		DEMOTYPE_INVALID = 0,
		DEMOTYPE_CLIENT = 1,
		DEMOTYPE_SERVER = 2,

		SEEK_BACK_TICKS = 5,

		// What the reader makes of a data chunk whose type field is 0.
		CHUNKTYPE_UNKNOWN = 4,
	};

	class CPlaybackInfo
	{
	public:
		CDemoHeader m_Header;
		int m_DemoType;

		int m_FirstTick;
		int m_LastTick;
		int m_PreviousTick;
		int m_CurrentTick;
		int m_NextTick;

		bool m_Playing;
		bool m_Paused;
		float m_Speed;

		// Playback clock in time_freq units already scaled by the speed, since the first tick.
		int64_t m_CurrentTime;
		int64_t m_LastUpdate;
	};

private:
	class CKeyFrame
	{
	public:
		long m_Filepos;
		int m_Tick;
	};

	class CKeyFrameSearch
	{
	public:
		CKeyFrame m_Frame;
		CKeyFrameSearch *m_pNext;
	};

	IListener *m_pListener;
	IConsole *m_pConsole;
	IOHANDLE m_File;
	char m_aFilename[256];
	CSnapshotDelta *m_pSnapshotDelta;

	CKeyFrame *m_pKeyFrames;
	int m_NumKeyFrames;
	long m_FirstChunkPos;

	CPlaybackInfo m_Info;
	int m_LastMarkerTick; // for markers that hold only the distance to the previous one
	bool m_HaveNextMarker; // m_Info.m_NextTick holds the marker read last
	bool m_AtEnd;
	int m_TicksRead;

	bool m_HaveSnapshot;
	int m_LastSnapshotSize;
	alignas(4) unsigned char m_aLastSnapshotData[CSnapshot::MAX_SIZE];
	alignas(4) unsigned char m_aChunkData[CDemoFormat::MAX_CHUNK_DATA_SIZE];
	alignas(4) unsigned char m_aUnpacked[CSnapshot::MAX_SIZE];
	unsigned char m_aPacked[CDemoFormat::MAX_PACKED_SIZE];
	unsigned char m_aPayload[CDemoFormat::MAX_PAYLOAD_SIZE];

	void Print(int Level, const char *pLine);
	// Reads one chunk: 1 with its kind in *pType (0 for a tick marker, whose tick and keyframe
	// flag are returned; CHUNKTYPE_UNKNOWN for a data chunk of type 0) and a data chunk's
	// payload in m_aPayload, 0 at the end of the file, -1 when the chunk is cut off.
	int ReadChunk(int *pType, int *pSize, int *pTick, bool *pKeyframe);
	void ScanFile();
	// Decodes the payload in m_aPayload into m_aChunkData; the decoded size or -1 (printed).
	int DecodePayload(int Size);
	// Handles data chunks up to the next tick marker: 1 at a marker (in m_Info.m_NextTick), 0 at
	// the end of the file, -1 when playback stopped on a broken chunk.
	int ReadDataChunks(bool *pGotSnapshot);
	void DoTick();
	void ResetPlayback();
	void FreeIndex();

public:
	explicit CDemoPlayer(CSnapshotDelta *pSnapshotDelta);
	~CDemoPlayer();
	CDemoPlayer(const CDemoPlayer &) = delete;
	CDemoPlayer &operator=(const CDemoPlayer &) = delete;

	void SetListener(IListener *pListener) { m_pListener = pListener; }

	// 0, or -1 when the file does not open or is not a demo of a supported version.
	int Load(IStorage *pStorage, IConsole *pConsole, const char *pFilename, int StorageType);
	// Starts playback at the first tick (0), -1 without a loaded demo.
	int Play();
	void Pause();
	void Unpause();
	void SetSpeed(float Speed);
	// Advances one tick whatever the clock says.
	void Step();
	// Moves to a fraction 0-1 of the demo; 0, or -1 without a loaded demo.
	int SetPos(float Percent);
	// Runs the ticks the clock has reached.
	void Update();
	int Stop();

	bool IsPlaying() const { return m_File != 0 && m_Info.m_Playing; }
	const CPlaybackInfo *Info() const { return &m_Info; }
	int NumKeyFrames() const { return m_NumKeyFrames; }
	// The file name without its folders.
	const char *GetDemoName() const;
	// Reads only the header; true when its marker and version are valid.
	bool GetDemoInfo(IStorage *pStorage, const char *pFilename, int StorageType, CDemoHeader *pDemoHeader) const;
};

#endif
