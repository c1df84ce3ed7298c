/*
 * Reads and writes a container file of typed items and data blocks. On the reading side, opening
 * checks the whole file and its tables once, and the accessors then work inside those checked
 * areas with only an index test. Items stay in memory from then on, while blocks are fetched from
 * the still open file on first request and cached until unloaded or closed. On the writing side,
 * adding items and blocks only collects copies in memory between opening and finishing. Finishing
 * computes the sizes, writes the areas in file order, and closes the file.
 */
#include <base/system.h>
#include <engine/storage.h>

#include "datafile.h"

#include <zlib.h>

#include <cerrno>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the data file tables are laid over the file bytes: a little-endian host is required"
#endif

/*
	File layout (all integers signed 32-bit little-endian):

	0   "DATA" (or "ATAD")      16  num item types T      32  data area length
	4   version (3 or 4)        20  num items I           36  item types: T x {type, start, num}
	8   file length - 16        24  num data blocks D         item offsets: I x int
	12  swap length             28  item area length          data offsets: D x int
	                                                          inflated lengths: D x int (version 4)
	                                                          item area: {key, length, payload} ...
	                                                          data area: blocks (zlib in version 4)

	An item key holds the type in its upper 16 bits (unsigned) and the id in its lower 16 bits.
*/

struct CDatafileItemType
{
	int m_Type;
	// Index of the first item of this type. Its items are the m_Num consecutive ones from here, so
	// items of one type must lie together in the file.
	int m_Start;
	int m_Num;
};

// The head in front of each item's payload. It is read by laying this struct over the file bytes,
// so field order and widths are part of the format.
struct CDatafileItem
{
	int m_TypeAndID;
	// Payload bytes only, without the 8 bytes of this head.
	int m_Size;
};

struct CDatafileHeader
{
	unsigned char m_aID[4];
	int m_Version;
	int m_Size;
	int m_Swaplen;
	int m_NumItemTypes;
	int m_NumItems;
	int m_NumRawData;
	int m_ItemSize;
	int m_DataSize;
};

struct CDatafile
{
	// Stays open after loading because GetData reads blocks from it on demand; Close closes it.
	IOHANDLE m_File;
	unsigned m_Crc;
	CDatafileHeader m_Header;
	// Counted from the beginning of the file; the data offsets are relative to this position.
	int m_DataStartOffset;
	// Pointers into m_pData, which holds the tables and the item area in one piece.
	CDatafileItemType *m_pItemTypes;
	int *m_pItemOffsets;
	int *m_pDataOffsets;
	// Null for version 3, and that null is how CheckTables and GetUncompressedDataSize recognise
	// blocks without a declared inflated length.
	int *m_pDataSizes; // version 4 only
	char *m_pItemStart;
	// One slot per data block, null until GetData has loaded the block. The blocks are separate
	// allocations owned by this record.
	char **m_ppDataPtrs;
	char *m_pData;
};

static_assert(sizeof(CDatafileHeader) == DATAFILE_HEADER_SIZE, "data file header layout");

enum
{
	CRC_BLOCK_SIZE = 64 * 1024,
	ITEM_HEAD_SIZE = (int)sizeof(CDatafileItem),
	// Offsets in the file are signed 32-bit: nothing larger can be addressed.
	MAX_FILE_SIZE = 0x7fffffff,
};

static int ReadInt(const unsigned char *pData)
{
	// Shifting as unsigned keeps a top byte of 0x80 or more from being shifted into a sign bit.
	// The bytes 24 01 00 00 (hex) give 0x124, which is 292.
	return (int)((unsigned)pData[0] | ((unsigned)pData[1] << 8) | ((unsigned)pData[2] << 16) | ((unsigned)pData[3] << 24));
}

// Checks every table of a read file against the areas it points into, so no later access can
// leave them. The counts were already checked against the file length.
static bool CheckTables(const CDatafile *pFile)
{
	const CDatafileHeader &Header = pFile->m_Header;

	for(int i = 0; i < Header.m_NumItemTypes; i++)
	{
		const CDatafileItemType &Type = pFile->m_pItemTypes[i];
		// The sum is formed in 64 bits because two large ints from the file could wrap to a small
		// or negative value and pass. A range may end exactly at the item count.
		if(Type.m_Start < 0 || Type.m_Num < 0 || (long long)Type.m_Start + Type.m_Num > Header.m_NumItems)
		{
			dbg_msg("datafile", "item type %d out of range. type=%d start=%d num=%d items=%d", i, Type.m_Type, Type.m_Start, Type.m_Num, Header.m_NumItems);
			return false;
		}
	}

	for(int i = 0; i < Header.m_NumItems; i++)
	{
		long long Offset = pFile->m_pItemOffsets[i];
		// An item's room ends where the next one begins, and the last item's room ends with the
		// area. With offsets 0 and 20 in an area of 32 bytes, item 0 has 20 bytes including its
		// head and item 1 has 12. Since each item must fit before its successor, the offsets are
		// also proven to increase.
		long long End = i + 1 < Header.m_NumItems ? pFile->m_pItemOffsets[i + 1] : Header.m_ItemSize;
		// Payloads are read as 32-bit words, so they must be word-aligned and whole words.
		if(Offset < 0 || Offset % 4 != 0 || Offset + ITEM_HEAD_SIZE > End || End > Header.m_ItemSize)
		{
			dbg_msg("datafile", "item %d out of range. offset=%lld end=%lld item_size=%d", i, Offset, End, Header.m_ItemSize);
			return false;
		}
		const CDatafileItem *pItem = (const CDatafileItem *)(pFile->m_pItemStart + Offset);
		// The head may be read only now, after its 8 bytes were shown to lie inside the area. The
		// payload may be shorter than the room but not longer: with offset 0 and end 20, up to 12
		// bytes pass.
		if(pItem->m_Size < 0 || pItem->m_Size % 4 != 0 || Offset + ITEM_HEAD_SIZE + pItem->m_Size > End)
		{
			dbg_msg("datafile", "item %d has a bad length. length=%d room=%lld", i, pItem->m_Size, End - Offset - ITEM_HEAD_SIZE);
			return false;
		}
	}

	for(int i = 0; i < Header.m_NumRawData; i++)
	{
		long long Offset = pFile->m_pDataOffsets[i];
		long long End = i + 1 < Header.m_NumRawData ? pFile->m_pDataOffsets[i + 1] : Header.m_DataSize;
		// Equal offsets are allowed and mean a block that takes no bytes in the file. Unlike
		// items, blocks need no alignment, because each is copied into its own allocation.
		if(Offset < 0 || Offset > End || End > Header.m_DataSize)
		{
			dbg_msg("datafile", "data %d out of range. offset=%lld end=%lld data_size=%d", i, Offset, End, Header.m_DataSize);
			return false;
		}
		// This limit bounds what GetData will allocate for one block, since the declared length is
		// used as the allocation size.
		if(pFile->m_pDataSizes && (pFile->m_pDataSizes[i] < 0 || pFile->m_pDataSizes[i] > DATAFILE_MAX_DATA_SIZE))
		{
			dbg_msg("datafile", "data %d has a bad inflated length. uncompressed=%d max=%d", i, pFile->m_pDataSizes[i], (int)DATAFILE_MAX_DATA_SIZE);
			return false;
		}
	}
	return true;
}

bool CDataFileReader::Open(IStorage *pStorage, const char *pFilename, int StorageType)
{
	dbg_msg("datafile", "loading. filename='%s'", pFilename);

	IOHANDLE File = pStorage ? pStorage->OpenFile(pFilename, IOFLAG_READ, StorageType) : 0;
	if(!File)
	{
		dbg_msg("datafile", "could not open '%s'", pFilename);
		return false;
	}

	// The checksum covers every byte; the same pass gives the true length of the file, which
	// every count and offset below is checked against.
	unsigned Crc = 0;
	long long FileSize = 0;
	{
		unsigned char *pBuffer = (unsigned char *)mem_alloc(CRC_BLOCK_SIZE, 1);
		while(true)
		{
			unsigned Bytes = io_read(File, pBuffer, CRC_BLOCK_SIZE);
			if(Bytes == 0)
				break;
			// The running value is fed back in, so the result is the same as for one call over the
			// whole file, whatever the chunk size.
			Crc = crc32(Crc, pBuffer, Bytes);
			FileSize += Bytes;
		}
		mem_free(pBuffer);
	}
	// The checksum pass left the position at the end. From here the header and then the tables are
	// read in sequence without another seek.
	io_seek(File, 0, IOSEEK_START);

	if(FileSize > MAX_FILE_SIZE)
	{
		dbg_msg("datafile", "file too large. size=%lld", FileSize);
		io_close(File);
		return false;
	}

	unsigned char aHeader[DATAFILE_HEADER_SIZE];
	unsigned HeaderBytes = io_read(File, aHeader, sizeof(aHeader));
	if(HeaderBytes != sizeof(aHeader))
	{
		dbg_msg("datafile", "couldn't load the whole thing, wanted=%d got=%d", (int)sizeof(aHeader), (int)HeaderBytes);
		io_close(File);
		return false;
	}

	CDatafileHeader Header;
	mem_copy(Header.m_aID, aHeader, 4);
	Header.m_Version = ReadInt(aHeader + 4);
	Header.m_Size = ReadInt(aHeader + 8);
	Header.m_Swaplen = ReadInt(aHeader + 12);
	Header.m_NumItemTypes = ReadInt(aHeader + 16);
	Header.m_NumItems = ReadInt(aHeader + 20);
	Header.m_NumRawData = ReadInt(aHeader + 24);
	Header.m_ItemSize = ReadInt(aHeader + 28);
	Header.m_DataSize = ReadInt(aHeader + 32);

	// Both signatures are read in the same way; the choice between them does not select a byte
	// order.
	if(mem_comp(Header.m_aID, "DATA", 4) != 0 && mem_comp(Header.m_aID, "ATAD", 4) != 0)
	{
		dbg_msg("datafile", "wrong signature. %x %x %x %x", (signed char)Header.m_aID[0], (signed char)Header.m_aID[1], (signed char)Header.m_aID[2], (signed char)Header.m_aID[3]);
		io_close(File);
		return false;
	}

	if(Header.m_Version != DATAFILE_VERSION_RAW && Header.m_Version != DATAFILE_VERSION)
	{
		dbg_msg("datafile", "wrong version. version=%x", Header.m_Version);
		io_close(File);
		return false;
	}

	// Must come before the size sums below, where a negative count could cancel out a large one
	// and make the total look acceptable.
	if(Header.m_NumItemTypes < 0 || Header.m_NumItems < 0 || Header.m_NumRawData < 0 || Header.m_ItemSize < 0 || Header.m_DataSize < 0)
	{
		dbg_msg("datafile", "negative count. item_types=%d items=%d data=%d item_size=%d data_size=%d",
			Header.m_NumItemTypes, Header.m_NumItems, Header.m_NumRawData, Header.m_ItemSize, Header.m_DataSize);
		io_close(File);
		return false;
	}

	// Everything in 64 bits: the counts come from the file and may be anything.
	long long ReadSize = (long long)Header.m_NumItemTypes * sizeof(CDatafileItemType) + (long long)Header.m_NumItems * 4 + (long long)Header.m_NumRawData * 4 + Header.m_ItemSize;
	if(Header.m_Version == DATAFILE_VERSION)
		ReadSize += (long long)Header.m_NumRawData * 4;
	// Cannot be negative, because a full header has already been read.
	const long long Available = FileSize - DATAFILE_HEADER_SIZE;
	if(ReadSize > Available)
	{
		dbg_msg("datafile", "couldn't load the whole thing, wanted=%lld got=%lld", ReadSize, Available);
		io_close(File);
		return false;
	}
	// Together with the file size limit this guarantees that the start of the data area plus any
	// checked block offset fits in an int, which GetData relies on when it adds them.
	if(ReadSize + Header.m_DataSize > Available)
	{
		dbg_msg("datafile", "data area outside the file. wanted=%lld got=%lld", ReadSize + Header.m_DataSize, Available);
		io_close(File);
		return false;
	}

	// One allocation: the record, the block slots, then the tables and items as read.
	long long AllocSize = (long long)sizeof(CDatafile) + (long long)Header.m_NumRawData * sizeof(char *) + ReadSize;
	// The block slots take twice the bytes of their offsets: a file of empty blocks near the
	// size limit asks for more than an allocation size can say.
	if(AllocSize > MAX_FILE_SIZE)
	{
		dbg_msg("datafile", "too many data blocks. data=%d allocsize=%lld", Header.m_NumRawData, AllocSize);
		io_close(File);
		return false;
	}
	CDatafile *pTmpDataFile = (CDatafile *)mem_alloc((unsigned)AllocSize, 1);
	if(!pTmpDataFile)
	{
		dbg_msg("datafile", "out of memory. allocsize=%lld", AllocSize);
		io_close(File);
		return false;
	}
	pTmpDataFile->m_File = File;
	pTmpDataFile->m_Crc = Crc;
	pTmpDataFile->m_Header = Header;
	// For version 4 with 1 type, 2 items, 1 block and an item area of 32 bytes, the tables and
	// items take 12 + 8 + 4 + 4 + 32 = 60 bytes, so the data area starts at 36 + 60 = 96.
	pTmpDataFile->m_DataStartOffset = DATAFILE_HEADER_SIZE + (int)ReadSize;
	// The slots come directly after the record and before the int tables, which keeps the pointers
	// aligned. Being part of the same allocation, they are released with the record.
	pTmpDataFile->m_ppDataPtrs = (char **)(pTmpDataFile + 1);
	pTmpDataFile->m_pData = (char *)(pTmpDataFile->m_ppDataPtrs + Header.m_NumRawData);
	// GetData takes a non-null slot for a loaded block and Close frees every slot, so they must
	// start out null.
	mem_zero(pTmpDataFile->m_ppDataPtrs, Header.m_NumRawData * sizeof(char *));

	unsigned ReadBytes = ReadSize > 0 ? io_read(File, pTmpDataFile->m_pData, (unsigned)ReadSize) : 0;
	if(ReadBytes != (unsigned)ReadSize)
	{
		dbg_msg("datafile", "couldn't load the whole thing, wanted=%lld got=%d", ReadSize, (int)ReadBytes);
		mem_free(pTmpDataFile);
		io_close(File);
		return false;
	}

	// The tables have no markers of their own: each begins where the one before it ends. The order
	// of these steps must therefore match the file layout.
	char *pCursor = pTmpDataFile->m_pData;
	pTmpDataFile->m_pItemTypes = (CDatafileItemType *)pCursor;
	pCursor += Header.m_NumItemTypes * sizeof(CDatafileItemType);
	pTmpDataFile->m_pItemOffsets = (int *)pCursor;
	pCursor += Header.m_NumItems * 4;
	pTmpDataFile->m_pDataOffsets = (int *)pCursor;
	pCursor += Header.m_NumRawData * 4;
	pTmpDataFile->m_pDataSizes = 0;
	if(Header.m_Version == DATAFILE_VERSION)
	{
		pTmpDataFile->m_pDataSizes = (int *)pCursor;
		pCursor += Header.m_NumRawData * 4;
	}
	pTmpDataFile->m_pItemStart = pCursor;

	// Needs the pointers set above, and must pass before the file is handed to the accessors,
	// which do not repeat these checks.
	if(!CheckTables(pTmpDataFile))
	{
		dbg_msg("datafile", "refusing '%s': its tables point outside the file", pFilename);
		mem_free(pTmpDataFile);
		io_close(File);
		return false;
	}

	// Only a file that was read completely replaces the open one.
	Close();
	m_pDataFile = pTmpDataFile;

	dbg_msg("datafile", "allocsize=%lld", AllocSize);
	dbg_msg("datafile", "readsize=%lld", ReadSize);
	dbg_msg("datafile", "swaplen=%d", Header.m_Swaplen);
	dbg_msg("datafile", "item_size=%d", Header.m_ItemSize);
	dbg_msg("datafile", "loading done. datafile='%s'", pFilename);
	return true;
}

// Invalidates every pointer that GetItem, FindItem or GetData has returned. Closing with nothing
// open also succeeds.
bool CDataFileReader::Close()
{
	if(!m_pDataFile)
		return true;

	// Blocks that were never loaded pass null to mem_free here.
	for(int i = 0; i < m_pDataFile->m_Header.m_NumRawData; i++)
		mem_free(m_pDataFile->m_ppDataPtrs[i]);
	if(m_pDataFile->m_File)
		io_close(m_pDataFile->m_File);
	mem_free(m_pDataFile);
	m_pDataFile = 0;
	return true;
}

bool CDataFileReader::CheckItemIndex(int Index) const
{
	return m_pDataFile && Index >= 0 && Index < m_pDataFile->m_Header.m_NumItems;
}

bool CDataFileReader::CheckDataIndex(int Index) const
{
	return m_pDataFile && Index >= 0 && Index < m_pDataFile->m_Header.m_NumRawData;
}

// Bytes the block occupies in the file, so the compressed length in version 4. With offsets 0 and
// 100 and a data area of 250 bytes, block 0 has 100 bytes and block 1 has 150. An invalid index
// gives 0, the same as an empty block.
int CDataFileReader::GetDataSize(int Index) const
{
	if(!CheckDataIndex(Index))
		return 0;
	if(Index == m_pDataFile->m_Header.m_NumRawData - 1)
		return m_pDataFile->m_Header.m_DataSize - m_pDataFile->m_pDataOffsets[Index];
	return m_pDataFile->m_pDataOffsets[Index + 1] - m_pDataFile->m_pDataOffsets[Index];
}

int CDataFileReader::GetUncompressedDataSize(int Index) const
{
	if(!CheckDataIndex(Index))
		return 0;
	if(m_pDataFile->m_pDataSizes)
		return m_pDataFile->m_pDataSizes[Index];
	return GetDataSize(Index);
}

// Returns memory the reader owns: it stays valid until UnloadData for this index or Close, and
// repeated calls give the same pointer. A failed load leaves the slot null, so the caller gets
// null and a later call tries again from the file.
void *CDataFileReader::GetData(int Index)
{
	if(!CheckDataIndex(Index))
		return 0;

	if(m_pDataFile->m_ppDataPtrs[Index])
		return m_pDataFile->m_ppDataPtrs[Index];

	const int DataSize = GetDataSize(Index);
	const int Offset = m_pDataFile->m_DataStartOffset + m_pDataFile->m_pDataOffsets[Index];
	if(m_pDataFile->m_Header.m_Version == DATAFILE_VERSION)
	{
		const int UncompressedSize = m_pDataFile->m_pDataSizes[Index];
		dbg_msg("datafile", "loading data index=%d size=%d uncompressed=%d", Index, DataSize, UncompressedSize);

		// One byte at least, so an empty block still gets a pointer of its own.
		char *pBlock = (char *)mem_alloc(UncompressedSize > 0 ? UncompressedSize : 1, 1);
		char *pTemp = (char *)mem_alloc(DataSize > 0 ? DataSize : 1, 1);
		if(!pBlock || !pTemp)
		{
			dbg_msg("datafile", "out of memory. index=%d", Index);
			mem_free(pBlock);
			mem_free(pTemp);
			return 0;
		}

		// Blocks can be requested in any order, so the file position is set before every read.
		io_seek(m_pDataFile->m_File, Offset, IOSEEK_START);
		unsigned Read = DataSize > 0 ? io_read(m_pDataFile->m_File, pTemp, DataSize) : 0;
		// In: the room in pBlock. Out: the bytes really produced. zlib reports an error when the
		// output does not fit, but a stream that ends early still counts as success, which is why
		// the length is compared afterwards.
		uLongf DestLength = UncompressedSize;
		// A short read is turned into a zlib error code so that it shares the failure path below
		// and the incomplete bytes are never inflated.
		int Result = Read == (unsigned)DataSize ? uncompress((Bytef *)pBlock, &DestLength, (const Bytef *)pTemp, DataSize) : Z_DATA_ERROR;
		mem_free(pTemp);

		// A block that does not inflate to exactly its declared length is not handed out: the
		// layers laid over it would read past what was really stored.
		if(Result != Z_OK || DestLength != (uLongf)UncompressedSize)
		{
			dbg_msg("datafile", "failed to inflate data index=%d result=%d got=%d wanted=%d", Index, Result, (int)DestLength, UncompressedSize);
			mem_free(pBlock);
			return 0;
		}
		m_pDataFile->m_ppDataPtrs[Index] = pBlock;
	}
	else
	{
		dbg_msg("datafile", "loading data index=%d size=%d", Index, DataSize);
		char *pBlock = (char *)mem_alloc(DataSize > 0 ? DataSize : 1, 1);
		if(!pBlock)
		{
			dbg_msg("datafile", "out of memory. index=%d", Index);
			return 0;
		}
		io_seek(m_pDataFile->m_File, Offset, IOSEEK_START);
		unsigned Read = DataSize > 0 ? io_read(m_pDataFile->m_File, pBlock, DataSize) : 0;
		if(Read != (unsigned)DataSize)
		{
			dbg_msg("datafile", "couldn't read data index=%d got=%d wanted=%d", Index, (int)Read, DataSize);
			mem_free(pBlock);
			return 0;
		}
		m_pDataFile->m_ppDataPtrs[Index] = pBlock;
	}
	return m_pDataFile->m_ppDataPtrs[Index];
}

void *CDataFileReader::GetDataSwapped(int Index)
{
	// Nothing is converted: the file is little-endian like the host.
	return GetData(Index);
}

// Clearing the slot makes the next GetData load the block again. Pointers to the old block must no
// longer be used.
void CDataFileReader::UnloadData(int Index)
{
	if(!CheckDataIndex(Index))
		return;
	mem_free(m_pDataFile->m_ppDataPtrs[Index]);
	m_pDataFile->m_ppDataPtrs[Index] = 0;
}

// Distance to the next item, so it includes the 8-byte head and any unused space after the
// payload. Use GetItemPayloadSize for the bytes that GetItem's pointer covers.
int CDataFileReader::GetItemSize(int Index) const
{
	if(!CheckItemIndex(Index))
		return 0;
	if(Index == m_pDataFile->m_Header.m_NumItems - 1)
		return m_pDataFile->m_Header.m_ItemSize - m_pDataFile->m_pItemOffsets[Index];
	return m_pDataFile->m_pItemOffsets[Index + 1] - m_pDataFile->m_pItemOffsets[Index];
}

int CDataFileReader::GetItemPayloadSize(int Index) const
{
	if(!CheckItemIndex(Index))
		return 0;
	const CDatafileItem *pItem = (const CDatafileItem *)(m_pDataFile->m_pItemStart + m_pDataFile->m_pItemOffsets[Index]);
	return pItem->m_Size;
}

// The pointer leads into the loaded file itself, just past the head, so it must not be freed and
// changes made through it are seen by later calls. Either output may be null. A bad index sets
// them to 0, which is also a possible type and id, so only the null result tells the failure.
void *CDataFileReader::GetItem(int Index, int *pType, int *pID)
{
	if(!CheckItemIndex(Index))
	{
		if(pType)
			*pType = 0;
		if(pID)
			*pID = 0;
		return 0;
	}

	CDatafileItem *pItem = (CDatafileItem *)(m_pDataFile->m_pItemStart + m_pDataFile->m_pItemOffsets[Index]);
	// Unsigned, so that a type of 0x8000 or more is not sign-extended by the shift. Key 0x00050002
	// splits into type 5 and id 2.
	const unsigned Key = (unsigned)pItem->m_TypeAndID;
	if(pType)
		*pType = (int)((Key >> 16) & 0xffff);
	if(pID)
		*pID = (int)(Key & 0xffff);
	return (void *)(pItem + 1);
}

void CDataFileReader::GetType(int Type, int *pStart, int *pNum)
{
	*pStart = 0;
	*pNum = 0;
	if(!m_pDataFile)
		return;

	// An unknown type leaves start and count at 0, which callers can loop over without a special
	// case. If a type is listed twice, the first entry counts.
	for(int i = 0; i < m_pDataFile->m_Header.m_NumItemTypes; i++)
	{
		if(m_pDataFile->m_pItemTypes[i].m_Type == Type)
		{
			*pStart = m_pDataFile->m_pItemTypes[i].m_Start;
			*pNum = m_pDataFile->m_pItemTypes[i].m_Num;
			return;
		}
	}
}

void *CDataFileReader::FindItem(int Type, int ID)
{
	if(!m_pDataFile)
		return 0;

	int Start, Num;
	GetType(Type, &Start, &Num);
	for(int i = 0; i < Num; i++)
	{
		int ItemID;
		// Start + i is a valid index because CheckTables bounded the range. Only the id is
		// compared, since the type comes from the type table, and of several equal ids the first
		// is returned.
		void *pItem = GetItem(Start + i, 0, &ItemID);
		if(ID == ItemID)
			return pItem;
	}
	return 0;
}

int CDataFileReader::NumItems() const
{
	return m_pDataFile ? m_pDataFile->m_Header.m_NumItems : 0;
}

int CDataFileReader::NumData() const
{
	return m_pDataFile ? m_pDataFile->m_Header.m_NumRawData : 0;
}

unsigned CDataFileReader::Crc() const
{
	return m_pDataFile ? m_pDataFile->m_Crc : 0xFFFFFFFF;
}

// Uses no open data file and checks nothing about the format. The checksum matches what Crc()
// gives after opening the same file. The outputs are written only on success.
bool CDataFileReader::GetCrcSize(IStorage *pStorage, const char *pFilename, int StorageType, unsigned *pCrc, unsigned *pSize)
{
	IOHANDLE File = pStorage ? pStorage->OpenFile(pFilename, IOFLAG_READ, StorageType) : 0;
	if(!File)
		return false;

	unsigned char *pBuffer = (unsigned char *)mem_alloc(CRC_BLOCK_SIZE, 1);
	unsigned Crc = 0;
	unsigned Size = 0;
	while(true)
	{
		unsigned Bytes = io_read(File, pBuffer, CRC_BLOCK_SIZE);
		if(Bytes == 0)
			break;
		Crc = crc32(Crc, pBuffer, Bytes);
		Size += Bytes;
	}
	mem_free(pBuffer);
	io_close(File);

	*pCrc = Crc;
	*pSize = Size;
	return true;
}

// Writer: items are kept per type in linked lists, so the file can list types in increasing
// order and the items of each type in the order they were added.

void CDataFileWriter::NoteWriteFailure()
{
	// Only the first failure is kept, since later ones are usually its consequences and errno may
	// have changed by then.
	if(m_WriteFailed)
		return;
	m_WriteFailed = true;
	// EIO stands in when errno is 0, so a recorded failure always has a nonzero error.
	m_WriteError = errno != 0 ? errno : EIO;
}

void CDataFileWriter::WriteBytes(const void *pData, int Size)
{
	// After a failure all further writes are dropped. Finish can therefore run straight through to
	// its cleanup and look at the result once.
	if(m_WriteFailed || Size <= 0)
		return;
	if(io_write(m_File, pData, (unsigned)Size) != (unsigned)Size)
		NoteWriteFailure();
}

void CDataFileWriter::WriteInt(int Value)
{
	// Built byte by byte, so the output is little-endian on any host; 0x01020304 is written as 04
	// 03 02 01, which ReadInt turns back.
	unsigned char aBytes[4];
	aBytes[0] = (unsigned char)(Value & 0xff);
	aBytes[1] = (unsigned char)((Value >> 8) & 0xff);
	aBytes[2] = (unsigned char)((Value >> 16) & 0xff);
	aBytes[3] = (unsigned char)((Value >> 24) & 0xff);
	WriteBytes(aBytes, sizeof(aBytes));
}

CDataFileWriter::CDataFileWriter()
{
	m_File = 0;
	// The three arrays have a fixed capacity for the life of the writer. Their entries are not
	// initialised here, so the counts are what tells which ones are in use; Reset fills in the
	// type array and must come after its allocation.
	m_pItemTypes = (CItemTypeInfo *)mem_alloc(sizeof(CItemTypeInfo) * MAX_ITEM_TYPES, 1);
	m_pItems = (CItemInfo *)mem_alloc(sizeof(CItemInfo) * MAX_ITEMS, 1);
	m_pDatas = (CDataInfo *)mem_alloc(sizeof(CDataInfo) * MAX_DATAS, 1);
	m_NumItems = 0;
	m_NumDatas = 0;
	m_WriteFailed = false;
	m_WriteError = 0;
	Reset();
}

CDataFileWriter::~CDataFileWriter()
{
	// Closing without Finish discards the collected items and blocks, as none of them has been
	// written yet.
	FreeCopies();
	if(m_File)
		io_close(m_File);
	m_File = 0;
	mem_free(m_pItemTypes);
	mem_free(m_pItems);
	mem_free(m_pDatas);
}

// Forgets the entries without freeing their copies, so FreeCopies has to run first whenever there
// may be any; afterwards the counts needed to find them are gone.
void CDataFileWriter::Reset()
{
	m_NumItems = 0;
	m_NumDatas = 0;
	m_NumItemTypes = 0;
	for(int i = 0; i < MAX_ITEM_TYPES; i++)
	{
		m_pItemTypes[i].m_Num = 0;
		m_pItemTypes[i].m_First = -1;
		m_pItemTypes[i].m_Last = -1;
	}
}

void CDataFileWriter::FreeCopies()
{
	for(int i = 0; i < m_NumItems; i++)
		mem_free(m_pItems[i].m_pData);
	for(int i = 0; i < m_NumDatas; i++)
		mem_free(m_pDatas[i].m_pCompressedData);
	// Zeroed so that a second call frees nothing twice. The per-type lists still hold old indices
	// until Reset runs.
	m_NumItems = 0;
	m_NumDatas = 0;
}

bool CDataFileWriter::Open(IStorage *pStorage, const char *pFilename)
{
	dbg_assert(!m_File, "a file already exists");
	m_File = pStorage ? pStorage->OpenFile(pFilename, IOFLAG_WRITE, IStorage::TYPE_SAVE) : 0;
	if(!m_File)
		return false;
	FreeCopies();
	Reset();
	// The failure state is cleared here and not in Finish, so the outcome of the last file remains
	// available until the next one is opened.
	m_WriteFailed = false;
	m_WriteError = 0;
	return true;
}

bool CDataFileWriter::OpenPath(const char *pPath)
{
	dbg_assert(!m_File, "a file already exists");
	m_File = io_open(pPath, IOFLAG_WRITE);
	if(!m_File)
		return false;
	FreeCopies();
	Reset();
	m_WriteFailed = false;
	m_WriteError = 0;
	return true;
}

// Copies the payload, so the caller may release its data at once. The result counts items in the
// order they were added, which can differ from their index in the file: adding types 5, 2, 5
// returns 0, 1, 2, but the file holds item 1 first, then 0 and 2.
int CDataFileWriter::AddItem(int Type, int ID, int Size, const void *pData)
{
	if(!m_File)
		return 0;

	dbg_assert(Type >= 0 && Type < MAX_ITEM_TYPES, "incorrect type");
	dbg_assert(m_NumItems < MAX_ITEMS, "too many items");
	dbg_assert(Size >= 0 && Size % sizeof(int) == 0, "incorrect boundary");

	CItemInfo &Item = m_pItems[m_NumItems];
	Item.m_Type = Type;
	Item.m_ID = ID;
	Item.m_Size = Size;
	Item.m_pData = mem_alloc(Size > 0 ? Size : 1, 1);
	if(Size > 0)
		mem_copy(Item.m_pData, pData, Size);

	CItemTypeInfo &ItemType = m_pItemTypes[Type];
	Item.m_Next = -1;
	// Append to the end of the type's list, which keeps the order of adding within a type. An
	// empty list is recognised by m_Last being -1.
	Item.m_Prev = ItemType.m_Last;
	if(ItemType.m_Last >= 0)
		m_pItems[ItemType.m_Last].m_Next = m_NumItems;
	else
	{
		ItemType.m_First = m_NumItems;
		// Counts only types that have an item. It must agree with the number of table entries
		// Finish writes, because the reader finds all later tables from this count.
		m_NumItemTypes++;
	}
	ItemType.m_Last = m_NumItems;
	ItemType.m_Num++;

	return m_NumItems++;
}

// Compresses right away and keeps only the compressed copy. Blocks are written in the order they
// were added, so the returned index is also the block's index in the file.
int CDataFileWriter::AddData(int Size, const void *pData)
{
	if(!m_File)
		return 0;

	dbg_assert(m_NumDatas < MAX_DATAS, "too much data");
	dbg_assert(Size >= 0, "incorrect size");

	CDataInfo &Info = m_pDatas[m_NumDatas];
	// The worst-case size for this input, so compress cannot run out of room. It then replaces
	// this with the real length, and a copy of exactly that length is kept while the larger buffer
	// is freed.
	uLongf CompressedSize = compressBound(Size);
	void *pCompressed = mem_alloc((unsigned)CompressedSize, 1);
	int Result = compress((Bytef *)pCompressed, &CompressedSize, (const Bytef *)pData, Size);
	if(Result != Z_OK)
	{
		dbg_msg("datafile", "compression error %d", Result);
		dbg_assert(0, "zlib error");
	}

	Info.m_UncompressedSize = Size;
	Info.m_CompressedSize = (int)CompressedSize;
	Info.m_pCompressedData = mem_alloc((unsigned)CompressedSize > 0 ? (unsigned)CompressedSize : 1, 1);
	mem_copy(Info.m_pCompressedData, pCompressed, (unsigned)CompressedSize);
	mem_free(pCompressed);

	return m_NumDatas++;
}

// Adds the demand for whole ints; the bytes themselves are stored unchanged.
int CDataFileWriter::AddDataSwapped(int Size, const void *pData)
{
	dbg_assert(Size % sizeof(int) == 0, "incorrect boundary");
	return AddData(Size, pData);
}

// Writes strictly front to back without seeking, so every size must be known before the header
// goes out. Whatever the outcome of the writes, the file is closed and the copies are released.
int CDataFileWriter::Finish()
{
	if(!m_File)
		return FINISH_NOT_OPEN;

	int ItemSize = 0;
	// Each item adds two ints for its head.
	for(int i = 0; i < m_NumItems; i++)
		ItemSize += m_pItems[i].m_Size + (int)sizeof(int) * 2;

	int DataSize = 0;
	for(int i = 0; i < m_NumDatas; i++)
		DataSize += m_pDatas[i].m_CompressedSize;

	const int TypesSize = m_NumItemTypes * (int)sizeof(int) * 3;
	const int HeaderSize = DATAFILE_HEADER_SIZE;
	// One offset per item, and two ints per block: its offset and its inflated length.
	const int OffsetSize = (m_NumItems + m_NumDatas * 2) * (int)sizeof(int);
	// One type, items of 12 and 4 bytes and a block of 30 compressed bytes give 36 + 12 + 16 + 32
	// + 30 = 126. The part before the data area is then 96 bytes, and the header stores 110 and
	// 80.
	const int FileSize = HeaderSize + TypesSize + OffsetSize + ItemSize + DataSize;
	const int SwapSize = FileSize - DataSize;

	WriteBytes("DATA", 4);
	WriteInt(DATAFILE_VERSION);
	WriteInt(FileSize - 16);
	WriteInt(SwapSize - 16);
	WriteInt(m_NumItemTypes);
	WriteInt(m_NumItems);
	WriteInt(m_NumDatas);
	WriteInt(ItemSize);
	WriteInt(DataSize);

	int Count = 0;
	for(int i = 0; i < MAX_ITEM_TYPES; i++)
	{
		if(!m_pItemTypes[i].m_Num)
			continue;
		WriteInt(i);
		// The running count is the index of the type's first item. Three items of type 2 and one
		// of type 5 give the entries {2, 0, 3} and {5, 3, 1}.
		WriteInt(Count);
		WriteInt(m_pItemTypes[i].m_Num);
		Count += m_pItemTypes[i].m_Num;
	}

	int Offset = 0;
	for(int i = 0; i < MAX_ITEM_TYPES; i++)
	{
		// Must walk the items in the same order as the loop that writes them, or the offsets would
		// point at the wrong items.
		for(int k = m_pItemTypes[i].m_First; k != -1; k = m_pItems[k].m_Next)
		{
			WriteInt(Offset);
			Offset += m_pItems[k].m_Size + (int)sizeof(int) * 2;
		}
	}

	Offset = 0;
	for(int i = 0; i < m_NumDatas; i++)
	{
		WriteInt(Offset);
		Offset += m_pDatas[i].m_CompressedSize;
	}
	for(int i = 0; i < m_NumDatas; i++)
		WriteInt(m_pDatas[i].m_UncompressedSize);

	for(int i = 0; i < MAX_ITEM_TYPES; i++)
	{
		for(int k = m_pItemTypes[i].m_First; k != -1; k = m_pItems[k].m_Next)
		{
			// The id has to fit in 16 bits, as higher bits would alter the type in the upper half.
			WriteInt((int)(((unsigned)i << 16) | (unsigned)m_pItems[k].m_ID));
			WriteInt(m_pItems[k].m_Size);
			WriteBytes(m_pItems[k].m_pData, m_pItems[k].m_Size);
		}
	}

	for(int i = 0; i < m_NumDatas; i++)
		WriteBytes(m_pDatas[i].m_pCompressedData, m_pDatas[i].m_CompressedSize);

	// A full disk often shows only when the buffered bytes go out.
	if(!m_WriteFailed && io_flush(m_File) != 0)
		NoteWriteFailure();
	if(io_close(m_File) == 0)
		NoteWriteFailure();
	// A further Finish now reports that nothing is open, and the writer can be opened again.
	m_File = 0;

	FreeCopies();
	Reset();
	return m_WriteFailed ? FINISH_WRITE_FAILED : FINISH_OK;
}
