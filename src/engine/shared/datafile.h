/* The chunked data file that maps are stored in: a header, tables, an area of small typed items
 * and an area of zlib-compressed data blocks that are inflated only when asked for.
 */
#ifndef ENGINE_SHARED_DATAFILE_H
#define ENGINE_SHARED_DATAFILE_H

#include <base/system.h>

class IStorage;

enum
{
	DATAFILE_HEADER_SIZE = 36,
	DATAFILE_VERSION_RAW = 3, // data blocks stored as they are
	DATAFILE_VERSION = 4, // data blocks zlib-compressed, with their inflated lengths
	// Largest inflated data block the reader accepts (a 1024 x 1024 layer of 6-byte cells is
	// 6 MiB); a file that declares more is refused instead of being trusted with the memory.
	DATAFILE_MAX_DATA_SIZE = 64 * 1024 * 1024,
};

class CDataFileReader
{
	struct CDatafile *m_pDataFile;

	bool CheckItemIndex(int Index) const;
	bool CheckDataIndex(int Index) const;

public:
	CDataFileReader() :
		m_pDataFile(0)
	{
	}
	~CDataFileReader() { Close(); }

	bool IsOpen() const { return m_pDataFile != 0; }

	// Replaces an open file only when the new one passes every check; a refused file leaves
	// the previous one open.
	bool Open(IStorage *pStorage, const char *pFilename, int StorageType);
	bool Close();

	// Data blocks are read and inflated on first use and kept until UnloadData or Close. Null
	// for an index out of range, while closed, or when the block cannot be read or inflated.
	void *GetData(int Index);
	void *GetDataSwapped(int Index);
	void UnloadData(int Index);
	// Stored (compressed) length of a block, and its length once loaded.
	int GetDataSize(int Index) const;
	int GetUncompressedDataSize(int Index) const;

	// Item payloads stay valid until Close. Type and id may be null.
	void *GetItem(int Index, int *pType, int *pID);
	// Bytes an item takes in the item area, its 8-byte head included; and its payload alone.
	int GetItemSize(int Index) const;
	int GetItemPayloadSize(int Index) const;
	void GetType(int Type, int *pStart, int *pNum);
	void *FindItem(int Type, int ID);
	int NumItems() const;
	int NumData() const;

	// CRC-32 of the whole file, 0xFFFFFFFF while closed.
	unsigned Crc() const;

	static bool GetCrcSize(IStorage *pStorage, const char *pFilename, int StorageType, unsigned *pCrc, unsigned *pSize);
};

class CDataFileWriter
{
public:
	enum
	{
		MAX_ITEM_TYPES = 0xffff,
		MAX_ITEMS = 1024,
		MAX_DATAS = 1024,

		// Results of Finish.
		FINISH_OK = 0,
		FINISH_NOT_OPEN = 1,
		FINISH_WRITE_FAILED = 2,
	};

private:
	struct CItemInfo
	{
		int m_Type;
		int m_ID;
		int m_Size;
		int m_Next;
		int m_Prev;
		void *m_pData;
	};

	struct CItemTypeInfo
	{
		int m_Num;
		int m_First;
		int m_Last;
	};

	struct CDataInfo
	{
		int m_UncompressedSize;
		int m_CompressedSize;
		void *m_pCompressedData;
	};

	IOHANDLE m_File;
	int m_NumItems;
	int m_NumDatas;
	int m_NumItemTypes;
	CItemTypeInfo *m_pItemTypes;
	CItemInfo *m_pItems;
	CDataInfo *m_pDatas;
	// Sticky: the first write, flush or close that failed ends the writing, and its system
	// error number is kept for the caller to tell why.
	bool m_WriteFailed;
	int m_WriteError;

	void Reset();
	void FreeCopies();
	void NoteWriteFailure();
	void WriteBytes(const void *pData, int Size);
	void WriteInt(int Value);

public:
	CDataFileWriter();
	~CDataFileWriter();

	// Opens the file in the save path of the storage.
	bool Open(IStorage *pStorage, const char *pFilename);
	// Opens a file at a plain path, for tools that write where the user says.
	bool OpenPath(const char *pPath);
	int AddItem(int Type, int ID, int Size, const void *pData);
	int AddData(int Size, const void *pData);
	int AddDataSwapped(int Size, const void *pData);
	// FINISH_OK after writing the file, FINISH_NOT_OPEN when no file is open, FINISH_WRITE_FAILED
	// when a write, the flush or the close failed: the file is closed then but incomplete, and
	// removing it is the caller's choice.
	int Finish();
	// The system error number of the failed write of the last Finish (0 when none failed).
	int WriteError() const { return m_WriteError; }
};

#endif
