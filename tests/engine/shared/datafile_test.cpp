/*
 * Checks the data file reader, the writer and the map object on top of them against files whose
 * bytes are known. CRawFile describes a file and Build turns it into a CRawLayout, which also
 * remembers where each table starts, so a test can damage one field and write the result to the
 * fixture's temporary directory. The reader then opens it through the storage, and the captured
 * log tells why a file or block was refused. Checks on header and tables take effect at Open,
 * while a data block is inflated and judged only when it is asked for. Files from the project's
 * own writer are decoded at fixed offsets, and a seeded loop of random damage exercises the reader
 * as a whole.
 */
#include <base/system.h>
#include <engine/kernel.h>
#include <engine/shared/datafile.h>
#include <engine/shared/map.h>
#include <engine/storage.h>

#include <support/base_log_capture.h>
#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <mapbuilder.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// An independent writer of data files, byte by byte, so the reader is not only tested against
// the project's own writer. Items must be given grouped by type.
struct CRawItem
{
	// Type and ID share one 32-bit key in the file, 16 bits each, so values from 0 to 65535
	// survive the trip.
	int m_Type;
	int m_ID;
	std::vector<int> m_vWords;
};

// A finished file image together with the offset of each table or area, so tests can address a
// field without repeating the size arithmetic.
struct CRawLayout
{
	std::vector<unsigned char> m_vBytes;
	size_t m_TypesAt = 0;
	size_t m_ItemOffsetsAt = 0;
	size_t m_DataOffsetsAt = 0;
	// The table of inflated lengths exists only in version 4; for version 3 this is the same
	// offset as m_ItemsAt.
	size_t m_DataSizesAt = 0;
	size_t m_ItemsAt = 0;
	size_t m_DataAt = 0;

	// Overwrites four bytes, lowest first, whatever the byte order of the machine: 0x12345678 is
	// stored as 78 56 34 12. There is no range check, so Offset + 4 must not exceed the size of
	// the image.
	void SetInt(size_t Offset, int Value)
	{
		for(int i = 0; i < 4; i++)
			m_vBytes[Offset + i] = (unsigned char)(((unsigned)Value >> (8 * i)) & 0xff);
	}
	int GetInt(size_t Offset) const
	{
		// Each byte is widened to unsigned before shifting, since moving a high byte by 24 bits
		// could overflow a signed int.
		return (int)((unsigned)m_vBytes[Offset] | ((unsigned)m_vBytes[Offset + 1] << 8) | ((unsigned)m_vBytes[Offset + 2] << 16) | ((unsigned)m_vBytes[Offset + 3] << 24));
	}
};

// The contents of a file before layout. Build is const and returns a new image on each call, so
// one description can yield several.
struct CRawFile
{
	unsigned char m_aSignature[4] = {'D', 'A', 'T', 'A'};
	int m_Version = 4;
	std::vector<CRawItem> m_vItems;
	std::vector<std::vector<unsigned char>> m_vData;

	static void PutInt(std::vector<unsigned char> &vOut, int Value)
	{
		for(int i = 0; i < 4; i++)
			vOut.push_back((unsigned char)(((unsigned)Value >> (8 * i)) & 0xff));
	}

	// Lays out the header, type table, item offsets, data offsets, inflated lengths (version 4),
	// items and data, in that order. Blocks are packed first because the header and offsets need
	// their stored sizes, and the two length fields are patched last, when the total is known.
	CRawLayout Build() const
	{
		struct CType
		{
			int m_Type, m_Start, m_Num;
		};
		std::vector<CType> vTypes;
		for(size_t i = 0; i < m_vItems.size(); i++)
		{
			// Only the previous row is compared, which is why items must come grouped: types 5, 2,
			// 5 would produce three rows, two of them for type 5.
			if(vTypes.empty() || vTypes.back().m_Type != m_vItems[i].m_Type)
				vTypes.push_back({m_vItems[i].m_Type, (int)i, 0});
			vTypes.back().m_Num++;
		}

		std::vector<std::vector<unsigned char>> vStored;
		for(const auto &vBlock : m_vData)
		{
			// Version 3 keeps blocks as they are; version 4 stores them as zlib streams.
			if(m_Version == 3)
			{
				vStored.push_back(vBlock);
				continue;
			}
			// compressBound gives the worst-case room. compress then replaces Length with the
			// bytes actually used, and the buffer is trimmed to that, otherwise padding would
			// count as part of the block.
			uLongf Length = compressBound(vBlock.size());
			std::vector<unsigned char> vPacked(Length);
			compress(vPacked.data(), &Length, vBlock.data(), vBlock.size());
			vPacked.resize(Length);
			vStored.push_back(vPacked);
		}

		int ItemSize = 0;
		for(const auto &Item : m_vItems)
			ItemSize += 8 + 4 * (int)Item.m_vWords.size();
		int DataSize = 0;
		for(const auto &vBlock : vStored)
			DataSize += (int)vBlock.size();

		CRawLayout Layout;
		std::vector<unsigned char> &v = Layout.m_vBytes;
		// The header is 36 bytes, the signature and eight integers. Tests patch it by offset:
		// version at 4, type count at 16, item count at 20, block count at 24, item area size at
		// 28 and data area size at 32.
		v.insert(v.end(), m_aSignature, m_aSignature + 4);
		PutInt(v, m_Version);
		PutInt(v, 0); // size, patched below
		PutInt(v, 0); // swap length, patched below
		PutInt(v, (int)vTypes.size());
		PutInt(v, (int)m_vItems.size());
		PutInt(v, (int)m_vData.size());
		PutInt(v, ItemSize);
		PutInt(v, DataSize);

		Layout.m_TypesAt = v.size();
		// A row is 12 bytes: type, index of its first item, number of items. The sample file gives
		// {1, 0, 1} and {3, 1, 2}.
		for(const CType &Type : vTypes)
		{
			PutInt(v, Type.m_Type);
			PutInt(v, Type.m_Start);
			PutInt(v, Type.m_Num);
		}
		Layout.m_ItemOffsetsAt = v.size();
		// Offsets count from the start of the item area, not of the file; the sample's are 0, 16
		// and 28.
		int Offset = 0;
		for(const auto &Item : m_vItems)
		{
			PutInt(v, Offset);
			Offset += 8 + 4 * (int)Item.m_vWords.size();
		}
		Layout.m_DataOffsetsAt = v.size();
		// Restarts at zero, as block offsets count from the start of the data area. A block's
		// stored length is not written anywhere: it is the distance to the next offset or to the
		// end of the area.
		Offset = 0;
		for(const auto &vBlock : vStored)
		{
			PutInt(v, Offset);
			Offset += (int)vBlock.size();
		}
		Layout.m_DataSizesAt = v.size();
		if(m_Version == 4)
		{
			for(const auto &vBlock : m_vData)
				PutInt(v, (int)vBlock.size());
		}
		Layout.m_ItemsAt = v.size();
		for(const auto &Item : m_vItems)
		{
			// The type goes into the upper half and the ID into the lower, so type 3 with ID 9
			// becomes 0x00030009. Without the mask a negative ID would spill over the type.
			PutInt(v, (int)(((unsigned)Item.m_Type << 16) | ((unsigned)Item.m_ID & 0xffff)));
			PutInt(v, 4 * (int)Item.m_vWords.size());
			for(int Word : Item.m_vWords)
				PutInt(v, Word);
		}
		Layout.m_DataAt = v.size();
		for(const auto &vBlock : vStored)
			v.insert(v.end(), vBlock.begin(), vBlock.end());

		// Both lengths leave out the first 16 bytes, up to and including these two fields
		// themselves; the second also leaves out the data area.
		Layout.SetInt(8, (int)v.size() - 16);
		Layout.SetInt(12, (int)v.size() - DataSize - 16);
		return Layout;
	}
};

std::vector<unsigned char> Bytes(const char *pText)
{
	// The terminating zero is not included, so text read back from such a block needs an explicit
	// length.
	return std::vector<unsigned char>(pText, pText + strlen(pText));
}

// Two types, three items and two blocks.
CRawFile SampleFile(int Version)
{
	CRawFile File;
	File.m_Version = Version;
	// Type 3 has two items, so its row starts at index 1 with a count of 2. The blocks are 11 and
	// 22 bytes long when inflated, numbers the tests below rely on.
	File.m_vItems.push_back({1, 7, {10, 20}});
	File.m_vItems.push_back({3, 0, {30}});
	File.m_vItems.push_back({3, 9, {40, 50, 60}});
	File.m_vData.push_back(Bytes("first block"));
	File.m_vData.push_back(Bytes("the second, last block"));
	return File;
}

// Computed over the entire file, header included, which is what the reader's Crc has to match.
unsigned Crc32(const std::vector<unsigned char> &vBytes)
{
	return (unsigned)crc32(0, vBytes.data(), (uInt)vBytes.size());
}

// Gives each test its own directory, a storage on top of it and an empty log. The storage is
// declared after the directory and so is destroyed before it.
class DataFile : public ::testing::Test
{
protected:
	CTempDir m_Dir;
	std::unique_ptr<CDirStorage> m_pStorage;

	void SetUp() override
	{
		// Checked first, because the storage is built from the directory's path.
		ASSERT_TRUE(m_Dir.Valid());
		m_pStorage.reset(new CDirStorage(m_Dir.Path()));
		CLogCapture::Install();
		CLogCapture::Clear();
	}

	bool Write(const char *pName, const std::vector<unsigned char> &vBytes) { return m_Dir.WriteFile(pName, vBytes); }
	bool Open(CDataFileReader *pReader, const char *pName) { return pReader->Open(m_pStorage.get(), pName, IStorage::TYPE_ALL); }
};

} // namespace

TEST_F(DataFile, ReadsHandBuiltFilesOfBothVersions)
{
	for(int Version : {3, 4})
	{
		SCOPED_TRACE(Version);
		CRawLayout Layout = SampleFile(Version).Build();
		ASSERT_TRUE(Write("sample.map", Layout.m_vBytes));

		CDataFileReader Reader;
		ASSERT_TRUE(Open(&Reader, "sample.map"));
		EXPECT_EQ(Reader.NumItems(), 3);
		EXPECT_EQ(Reader.NumData(), 2);
		EXPECT_EQ(Reader.Crc(), Crc32(Layout.m_vBytes));

		int Start, Num;
		Reader.GetType(3, &Start, &Num);
		EXPECT_EQ(Start, 1);
		EXPECT_EQ(Num, 2);
		// No row has type 2, and the answer is an empty range rather than values left untouched.
		Reader.GetType(2, &Start, &Num);
		EXPECT_EQ(Start, 0);
		EXPECT_EQ(Num, 0);

		int Type, ID;
		const int *pItem = (const int *)Reader.GetItem(2, &Type, &ID);
		ASSERT_NE(pItem, nullptr);
		EXPECT_EQ(Type, 3);
		EXPECT_EQ(ID, 9);
		EXPECT_EQ(pItem[0], 40);
		EXPECT_EQ(pItem[2], 60);
		// The reader's item size counts the 8-byte head: three words are 12 bytes, so 20 in all.
		// GetItemPayloadSize leaves the head out.
		EXPECT_EQ(Reader.GetItemSize(2), 8 + 12);
		EXPECT_EQ(Reader.GetItemPayloadSize(2), 12);
		EXPECT_EQ(Reader.GetItemSize(0), 16); // an 8-byte payload plus the head

		// The same address as from GetItem: both hand out a pointer to one copy of the item.
		EXPECT_EQ(Reader.FindItem(3, 9), pItem);
		EXPECT_EQ(Reader.FindItem(3, 8), nullptr);
		EXPECT_EQ(*(const int *)Reader.FindItem(1, 7), 10);

		const char *pData = (const char *)Reader.GetData(1);
		ASSERT_NE(pData, nullptr);
		EXPECT_EQ(std::string(pData, 22), "the second, last block");
		EXPECT_EQ(Reader.GetUncompressedDataSize(1), 22);
		// The last block's stored length runs to the end of the data area.
		EXPECT_EQ(Reader.GetDataSize(1), Layout.GetInt(32) - Layout.GetInt(Layout.m_DataOffsetsAt + 4));
		if(Version == 3)
		{
			EXPECT_EQ(Reader.GetDataSize(1), 22);
		}
	}
}

TEST_F(DataFile, ReversedSignatureIsReadWithoutSwapping)
{
	CRawFile File = SampleFile(4);
	// Only the four signature bytes are reversed; the integers stay lowest byte first. The value
	// 10 therefore comes out right only if the reader leaves them alone.
	memcpy(File.m_aSignature, "ATAD", 4);
	ASSERT_TRUE(Write("atad.map", File.Build().m_vBytes));
	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "atad.map"));
	EXPECT_EQ(*(const int *)Reader.FindItem(1, 7), 10);
}

TEST_F(DataFile, ItemTypeKeyIsSplitUnsigned)
{
	CRawFile File;
	// Both halves are full, so the key is 0xffffffff. Splitting it as a signed number would give a
	// type of -1.
	File.m_vItems.push_back({65535, 65535, {1}});
	ASSERT_TRUE(Write("key.map", File.Build().m_vBytes));
	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "key.map"));
	int Type = 0, ID = 0;
	ASSERT_NE(Reader.GetItem(0, &Type, &ID), nullptr);
	EXPECT_EQ(Type, 65535);
	EXPECT_EQ(ID, 65535);
}

TEST_F(DataFile, ClosedReaderAnswersEmpty)
{
	CDataFileReader Reader;
	// Preset to 5 so that the zeros below show the calls wrote to their output parameters even
	// without a file.
	int Type = 5, ID = 5, Start = 5, Num = 5;
	EXPECT_EQ(Reader.Crc(), 0xFFFFFFFFu);
	EXPECT_EQ(Reader.NumItems(), 0);
	EXPECT_EQ(Reader.NumData(), 0);
	EXPECT_EQ(Reader.GetItem(0, &Type, &ID), nullptr);
	EXPECT_EQ(Type, 0);
	EXPECT_EQ(ID, 0);
	Reader.GetType(1, &Start, &Num);
	EXPECT_EQ(Start, 0);
	EXPECT_EQ(Num, 0);
	EXPECT_EQ(Reader.FindItem(1, 0), nullptr);
	EXPECT_EQ(Reader.GetData(0), nullptr);
	EXPECT_EQ(Reader.GetItemSize(0), 0);
	EXPECT_EQ(Reader.GetDataSize(0), 0);
	EXPECT_TRUE(Reader.Close());
}

TEST_F(DataFile, IndicesOutsideTheTablesGiveNothing)
{
	ASSERT_TRUE(Write("sample.map", SampleFile(4).Build().m_vBytes));
	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "sample.map"));
	// 3 is the first index past the three items. 1 << 30 times the 4 bytes of an offset entry is
	// 2^32, which would wrap to 0 in 32-bit arithmetic and look like a valid position.
	for(int Index : {-1, 3, 1 << 30})
	{
		int Type = 5, ID = 5;
		EXPECT_EQ(Reader.GetItem(Index, &Type, &ID), nullptr);
		EXPECT_EQ(Type, 0);
		EXPECT_EQ(Reader.GetItemSize(Index), 0);
	}
	for(int Index : {-1, 2, 1 << 30})
	{
		EXPECT_EQ(Reader.GetData(Index), nullptr);
		EXPECT_EQ(Reader.GetDataSize(Index), 0);
		// Unloading a block that does not exist must be harmless; the loop only requires it to
		// return.
		Reader.UnloadData(Index);
	}
}

TEST_F(DataFile, DataBlocksAreLoadedOnceAndAgainAfterUnload)
{
	ASSERT_TRUE(Write("sample.map", SampleFile(4).Build().m_vBytes));
	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "sample.map"));

	// Counts how often block 0 was really read, by the log line that goes with each load; rfind
	// with position 0 tests for a prefix.
	auto CountLoads = []() {
		int Loads = 0;
		for(const std::string &Line : CLogCapture::Messages("datafile"))
			Loads += Line.rfind("loading data index=0 ", 0) == 0;
		return Loads;
	};

	CLogCapture::Clear();
	void *pFirst = Reader.GetData(0);
	ASSERT_NE(pFirst, nullptr);
	EXPECT_EQ(Reader.GetData(0), pFirst);
	// All three requests must share one loaded copy, so the swapped variant returns the same
	// pointer and adds no load.
	EXPECT_EQ(Reader.GetDataSwapped(0), pFirst);
	EXPECT_EQ(CountLoads(), 1);
	EXPECT_TRUE(CLogCapture::Has("datafile", "loading data index=0 size=" + std::to_string(Reader.GetDataSize(0)) + " uncompressed=11"));

	Reader.UnloadData(0);
	// A fresh pointer is requested after unloading instead of using pFirst again, and the load
	// count rises to 2.
	ASSERT_NE(Reader.GetData(0), nullptr);
	EXPECT_EQ(CountLoads(), 2);
	EXPECT_EQ(std::string((const char *)Reader.GetData(0), 11), "first block");
}

namespace
{

// One way to damage a file: m_pfnBreak edits a finished image in place. It is a plain function
// pointer, so the lambdas in the table can't capture anything.
struct CMalformedCase
{
	const char *m_pName;
	void (*m_pfnBreak)(CRawLayout *pLayout);
	const char *m_pLogPrefix; // the refusal line under "datafile" starts with this
};

// The offsets refer to the image built in the test below: three items of 12 bytes, one of type 2
// and two of type 3, and two data blocks. At m_TypesAt + 12 lies the second type row, with its
// start at +4 and its count at +8. A start of 2 with the count of 2 left alone ends at 4, past the
// three items, hence "item type 1". Versions are logged in hexadecimal, so 16 shows as 10.
const CMalformedCase gs_aMalformedCases[] = {
	{"version 2", [](CRawLayout *p) { p->SetInt(4, 2); }, "wrong version. version=2"},
	{"version 5", [](CRawLayout *p) { p->SetInt(4, 5); }, "wrong version. version=5"},
	{"version 0x10", [](CRawLayout *p) { p->SetInt(4, 16); }, "wrong version. version=10"},
	{"signature", [](CRawLayout *p) { p->m_vBytes[0] = 0xff; }, "wrong signature. ffffffff 41 54 41"},
	{"header cut", [](CRawLayout *p) { p->m_vBytes.resize(20); }, "couldn't load the whole thing, wanted=36 got=20"},
	{"tables cut", [](CRawLayout *p) { p->m_vBytes.resize(p->m_ItemsAt + 4); }, "couldn't load the whole thing, wanted="},
	{"negative item count", [](CRawLayout *p) { p->SetInt(20, -1); }, "negative count."},
	{"huge item count", [](CRawLayout *p) { p->SetInt(20, 0x7fffffff); }, "couldn't load the whole thing, wanted="},
	{"huge type count", [](CRawLayout *p) { p->SetInt(16, 0x40000000); }, "couldn't load the whole thing, wanted="},
	{"negative item area", [](CRawLayout *p) { p->SetInt(28, -8); }, "negative count."},
	{"data area past the end", [](CRawLayout *p) { p->SetInt(32, p->GetInt(32) + 1); }, "data area outside the file."},
	{"huge data area", [](CRawLayout *p) { p->SetInt(32, 0x7fffffff); }, "data area outside the file."},
	{"type start past items", [](CRawLayout *p) { p->SetInt(p->m_TypesAt + 12 + 4, 2); }, "item type 1 out of range."},
	{"type count past items", [](CRawLayout *p) { p->SetInt(p->m_TypesAt + 12 + 8, 0x7fffffff); }, "item type 1 out of range."},
	{"negative type start", [](CRawLayout *p) { p->SetInt(p->m_TypesAt + 4, -1); }, "item type 0 out of range."},
	{"item offset negative", [](CRawLayout *p) { p->SetInt(p->m_ItemOffsetsAt + 4, -16); }, "item 0 out of range."},
	{"item offset past the area", [](CRawLayout *p) { p->SetInt(p->m_ItemOffsetsAt + 8, 1 << 20); }, "item 1 out of range."},
	{"item offset misaligned", [](CRawLayout *p) { p->SetInt(p->m_ItemOffsetsAt + 4, p->GetInt(p->m_ItemOffsetsAt + 4) + 2); }, "item 1 out of range."},
	{"item offsets decreasing", [](CRawLayout *p) { p->SetInt(p->m_ItemOffsetsAt + 4, 0); p->SetInt(p->m_ItemOffsetsAt, 16); }, "item 0 out of range."},
	{"item payload too long", [](CRawLayout *p) { p->SetInt(p->m_ItemsAt + 4, 12); }, "item 0 has a bad length."},
	{"item payload negative", [](CRawLayout *p) { p->SetInt(p->m_ItemsAt + 4, -4); }, "item 0 has a bad length."},
	{"item payload not whole words", [](CRawLayout *p) { p->SetInt(p->m_ItemsAt + 4, 6); }, "item 0 has a bad length."},
	{"data offset negative", [](CRawLayout *p) { p->SetInt(p->m_DataOffsetsAt, -1); }, "data 0 out of range."},
	{"data offset past the area", [](CRawLayout *p) { p->SetInt(p->m_DataOffsetsAt + 4, p->GetInt(32) + 1); }, "data 0 out of range."},
	{"data offsets decreasing", [](CRawLayout *p) { p->SetInt(p->m_DataOffsetsAt, p->GetInt(p->m_DataOffsetsAt + 4) + 1); }, "data 0 out of range."},
	{"inflated length negative", [](CRawLayout *p) { p->SetInt(p->m_DataSizesAt, -1); }, "data 0 has a bad inflated length."},
	{"inflated length over the cap", [](CRawLayout *p) { p->SetInt(p->m_DataSizesAt + 4, DATAFILE_MAX_DATA_SIZE + 1); }, "data 1 has a bad inflated length."},
};

} // namespace

// A refused Open must leave the reader as it was, so one reader keeps the good file open through
// every case.
TEST_F(DataFile, MalformedFilesAreRefusedAndTheOpenFileStays)
{
	CRawLayout Good = SampleFile(4).Build();
	ASSERT_TRUE(Write("good.map", Good.m_vBytes));

	// Has as many items and blocks as the good file but other contents, so the checksum and the
	// text of block 0 tell which file is answering.
	CRawFile Other;
	Other.m_vItems.push_back({2, 0, {1}});
	Other.m_vItems.push_back({3, 0, {2}});
	Other.m_vItems.push_back({3, 1, {3}});
	Other.m_vData.push_back(Bytes("a"));
	Other.m_vData.push_back(Bytes("b"));
	CRawLayout OtherLayout = Other.Build();

	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "good.map"));
	// Loads a block up front, so that a failed Open also has something already loaded to preserve.
	ASSERT_NE(Reader.GetData(0), nullptr);

	for(const CMalformedCase &Case : gs_aMalformedCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// Each case damages a fresh copy; otherwise an earlier fault would hide the one being
		// tested.
		CRawLayout Bad = OtherLayout;
		Case.m_pfnBreak(&Bad);
		ASSERT_TRUE(Write("bad.map", Bad.m_vBytes));

		CLogCapture::Clear();
		EXPECT_FALSE(Open(&Reader, "bad.map"));
		bool Logged = false;
		for(const std::string &Line : CLogCapture::Messages("datafile"))
			Logged |= Line.rfind(Case.m_pLogPrefix, 0) == 0;
		EXPECT_TRUE(Logged) << "expected a line starting with '" << Case.m_pLogPrefix << "'";

		// The file that was open before is still the open one, blocks and all.
		EXPECT_EQ(Reader.Crc(), Crc32(Good.m_vBytes));
		EXPECT_EQ(Reader.NumItems(), 3);
		EXPECT_EQ(std::string((const char *)Reader.GetData(0), 11), "first block");
	}
}

// A version-3 file of nothing but empty data blocks: the offsets fit the file, but a slot per
// block needs twice their bytes, more than one allocation can be asked for. The file is sparse,
// so it costs no disk, only one read pass for the checksum.
TEST_F(DataFile, FileWithMoreBlockSlotsThanAnAllocationCanHoldIsRefused)
{
	const int NumData = 357913942; // 12 bytes a block (slot and offset) pass 4 GiB
	CRawLayout Layout;
	// Every header field not set below stays zero, so there are no types or items and the data
	// area is empty. Version 3 has no table of inflated lengths, which leaves the offsets as the
	// only table.
	Layout.m_vBytes.assign(DATAFILE_HEADER_SIZE, 0);
	memcpy(Layout.m_vBytes.data(), "DATA", 4);
	Layout.SetInt(4, 3);
	Layout.SetInt(24, NumData);
	ASSERT_TRUE(Write("slots.map", Layout.m_vBytes));
	std::error_code Error;
	// Extending the file fills it with zeros, so every offset reads as 0, valid for an empty data
	// area. The size is 36 + 4 * 357913942 = 1431655804 bytes, exactly what the header announces,
	// so the refusal can't come from a short file.
	std::filesystem::resize_file(m_Dir.Join("slots.map"), (uintmax_t)DATAFILE_HEADER_SIZE + 4 * (uintmax_t)NumData, Error);
	ASSERT_FALSE(Error) << Error.message();

	CDataFileReader Reader;
	EXPECT_FALSE(Open(&Reader, "slots.map"));
	EXPECT_FALSE(Reader.IsOpen());
	bool Logged = false;
	for(const std::string &Line : CLogCapture::Messages("datafile"))
		Logged |= Line.rfind("too many data blocks.", 0) == 0;
	EXPECT_TRUE(Logged);
}

TEST_F(DataFile, MissingFileIsRefused)
{
	CDataFileReader Reader;
	EXPECT_FALSE(Open(&Reader, "nothing.map"));
	EXPECT_TRUE(CLogCapture::Has("datafile", "could not open 'nothing.map'"));
	// Without a storage there is nothing to open from, and that is a refusal as well, not a crash.
	EXPECT_FALSE(Reader.Open(nullptr, "nothing.map", IStorage::TYPE_ALL));
}

TEST_F(DataFile, BlocksThatDoNotInflateToTheirLengthAreNotHandedOut)
{
	// Block 0 inflates to 11 bytes, so lengths of 12 and 10 must both be rejected. In the last
	// case the second block's offset becomes 0, which leaves block 0 a stored length of 0.
	struct
	{
		const char *m_pName;
		void (*m_pfnBreak)(CRawLayout *pLayout);
	} aCases[] = {
		{"corrupt stream", [](CRawLayout *p) { p->m_vBytes[p->m_DataAt + 3] ^= 0x55; p->m_vBytes[p->m_DataAt + 5] ^= 0xaa; }},
		{"declared longer", [](CRawLayout *p) { p->SetInt(p->m_DataSizesAt, p->GetInt(p->m_DataSizesAt) + 1); }},
		{"declared shorter", [](CRawLayout *p) { p->SetInt(p->m_DataSizesAt, p->GetInt(p->m_DataSizesAt) - 1); }},
		{"empty stored block", [](CRawLayout *p) { p->SetInt(p->m_DataOffsetsAt + 4, 0); }},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CRawLayout Layout = SampleFile(4).Build();
		Case.m_pfnBreak(&Layout);
		ASSERT_TRUE(Write("inflate.map", Layout.m_vBytes));
		CDataFileReader Reader;
		// Opening succeeds, because the tables are consistent in all four cases; only inflating
		// the block shows the damage.
		ASSERT_TRUE(Open(&Reader, "inflate.map"));
		CLogCapture::Clear();
		EXPECT_EQ(Reader.GetData(0), nullptr);
		bool Logged = false;
		for(const std::string &Line : CLogCapture::Messages("datafile"))
			Logged |= Line.rfind("failed to inflate data index=0", 0) == 0;
		EXPECT_TRUE(Logged);
	}
}

TEST_F(DataFile, CrcAndSizeOfAFile)
{
	CRawLayout Layout = SampleFile(4).Build();
	// Long enough to take several read blocks.
	Layout.m_vBytes.resize(200000, 0x5a);
	ASSERT_TRUE(Write("crc.map", Layout.m_vBytes));
	unsigned Crc = 0, Size = 0;
	// Static, so the checksum and size can be had without opening the file in a reader.
	ASSERT_TRUE(CDataFileReader::GetCrcSize(m_pStorage.get(), "crc.map", IStorage::TYPE_ALL, &Crc, &Size));
	EXPECT_EQ(Crc, Crc32(Layout.m_vBytes));
	EXPECT_EQ(Size, 200000u);
	EXPECT_FALSE(CDataFileReader::GetCrcSize(m_pStorage.get(), "missing.map", IStorage::TYPE_ALL, &Crc, &Size));
}

TEST_F(DataFile, WriterListsTypesInOrderAndItemsByType)
{
	CDataFileWriter Writer;
	ASSERT_TRUE(Writer.Open(m_pStorage.get(), "written.map"));
	int aA[] = {1, 2};
	int aB[] = {3};
	int aC[] = {4, 5, 6};
	// The returned index follows the order of adding, while the file groups items by type: index
	// 1, of type 2, is written first.
	EXPECT_EQ(Writer.AddItem(5, 10, sizeof(aA), aA), 0);
	EXPECT_EQ(Writer.AddItem(2, 20, sizeof(aB), aB), 1);
	EXPECT_EQ(Writer.AddItem(5, 30, sizeof(aC), aC), 2);
	const char aBlock[] = "block data that compresses";
	// sizeof counts the terminating zero, which is why the block can be compared as a C string at
	// the end of this test.
	EXPECT_EQ(Writer.AddData(sizeof(aBlock), aBlock), 0);
	EXPECT_EQ(Writer.Finish(), 0);
	EXPECT_EQ(Writer.Finish(), 1); // nothing open any more

	std::vector<unsigned char> vBytes = m_Dir.ReadFile("written.map");
	// Used for GetInt alone. Its offset members stay 0, so the positions below are worked out by
	// hand: type table at 36, item offsets at 60, data offset at 72, inflated length at 76 and
	// items at 80.
	CRawLayout Layout;
	Layout.m_vBytes = vBytes;
	ASSERT_GE(vBytes.size(), 36u);
	EXPECT_EQ(memcmp(vBytes.data(), "DATA", 4), 0);
	EXPECT_EQ(Layout.GetInt(4), 4);
	EXPECT_EQ(Layout.GetInt(8), (int)vBytes.size() - 16);
	EXPECT_EQ(Layout.GetInt(12), (int)vBytes.size() - Layout.GetInt(32) - 16);
	EXPECT_EQ(Layout.GetInt(16), 2);
	EXPECT_EQ(Layout.GetInt(20), 3);
	EXPECT_EQ(Layout.GetInt(24), 1);
	EXPECT_EQ(Layout.GetInt(28), (8 + 8) + (8 + 4) + (8 + 12));
	// Type table {2, 0, 1}, {5, 1, 2}.
	const int aExpectedTypes[] = {2, 0, 1, 5, 1, 2};
	for(int i = 0; i < 6; i++)
		EXPECT_EQ(Layout.GetInt(36 + 4 * i), aExpectedTypes[i]) << i;
	// Item offsets for the order 2, 5 (first), 5 (second); then data offset and inflated length.
	EXPECT_EQ(Layout.GetInt(60), 0);
	// The type 2 item takes 8 + 4 = 12 bytes, and the first of type 5 adds 8 + 8, so the third
	// starts at 28.
	EXPECT_EQ(Layout.GetInt(64), 12);
	EXPECT_EQ(Layout.GetInt(68), 28);
	EXPECT_EQ(Layout.GetInt(72), 0);
	EXPECT_EQ(Layout.GetInt(76), (int)sizeof(aBlock));
	// Items: key, length, payload.
	EXPECT_EQ(Layout.GetInt(80), (2 << 16) | 20);
	EXPECT_EQ(Layout.GetInt(84), 4);
	EXPECT_EQ(Layout.GetInt(88), 3);
	EXPECT_EQ(Layout.GetInt(92), (5 << 16) | 10);
	EXPECT_EQ(Layout.GetInt(108), (5 << 16) | 30);
	EXPECT_EQ((int)vBytes.size(), 36 + 24 + 12 + 8 + Layout.GetInt(28) + Layout.GetInt(32));

	// The block inflates back with zlib alone.
	std::vector<unsigned char> vOut(sizeof(aBlock));
	uLongf OutLength = vOut.size();
	// The data area starts at 80 + 48 = 128, and with one block its stored length is the whole
	// area.
	ASSERT_EQ(uncompress(vOut.data(), &OutLength, vBytes.data() + 36 + 24 + 12 + 8 + Layout.GetInt(28), Layout.GetInt(32)), Z_OK);
	EXPECT_EQ(memcmp(vOut.data(), aBlock, sizeof(aBlock)), 0);

	CDataFileReader Reader;
	ASSERT_TRUE(Open(&Reader, "written.map"));
	EXPECT_EQ(((const int *)Reader.FindItem(5, 30))[2], 6);
	EXPECT_STREQ((const char *)Reader.GetData(0), aBlock);
}

TEST_F(DataFile, WriterWithoutAnOpenFileDoesNothing)
{
	CDataFileWriter Writer;
	int Word = 1;
	// The 0 returned here is also a valid first index, so the return value doesn't tell a caller
	// that nothing was open; Finish does, with 1.
	EXPECT_EQ(Writer.AddItem(1, 0, 4, &Word), 0);
	EXPECT_EQ(Writer.AddData(4, &Word), 0);
	EXPECT_EQ(Writer.Finish(), 1);
}

// A full disk: a small file fails only when the buffer goes out at the end, a large block
// fails while it is written; either way Finish says so, with the system's reason.
TEST_F(DataFile, WriterReportsAFullDisk)
{
	// Random bytes hardly compress, so the large block really sends about 128 KiB to the file
	// instead of vanishing in a buffer. The fixed seed makes each run the same.
	std::mt19937 Rng(3);
	std::vector<unsigned char> vNoise(1 << 17);
	for(unsigned char &Byte : vNoise)
		Byte = (unsigned char)Rng();
	const struct
	{
		const char *m_pName;
		int m_BlockSize;
	} aCases[] = {
		{"small file, failed flush", 16},
		{"large block, failed write", (int)vNoise.size()},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CDataFileWriter Writer;
		// On Linux this device can be opened, but writes to it fail with ENOSPC, so the error
		// appears only after Open has succeeded.
		ASSERT_TRUE(Writer.OpenPath("/dev/full"));
		int Word = 7;
		Writer.AddItem(1, 0, sizeof(Word), &Word);
		Writer.AddData(Case.m_BlockSize, vNoise.data());
		EXPECT_EQ(Writer.Finish(), (int)CDataFileWriter::FINISH_WRITE_FAILED);
		EXPECT_EQ(Writer.WriteError(), ENOSPC);
		// A failed Finish closes the file too, so a second call finds nothing open.
		EXPECT_EQ(Writer.Finish(), (int)CDataFileWriter::FINISH_NOT_OPEN);

		// the writer is usable again, and a good file clears the failure
		ASSERT_TRUE(Writer.Open(m_pStorage.get(), "after.map"));
		Writer.AddItem(1, 0, sizeof(Word), &Word);
		EXPECT_EQ(Writer.Finish(), (int)CDataFileWriter::FINISH_OK);
		// The earlier ENOSPC must not linger once the same writer has completed another file.
		EXPECT_EQ(Writer.WriteError(), 0);
		CDataFileReader Reader;
		EXPECT_TRUE(Open(&Reader, "after.map"));
	}
}

// Assertion lines reach the log sinks only; the dying child copies them to standard error.
static void StderrLog()
{
	// EXPECT_DEATH compares its pattern with what the child writes to standard error, so without
	// this logger no assertion text would match.
	dbg_logger([](const char *pLine) { fprintf(stderr, "%s\n", pLine); });
}

// In the threadsafe style the child starts the test program anew and runs this test up to the
// death statement, so it creates a directory and storage of its own.
TEST(DataFileDeathTest, WriterAssertsOnBadInput)
{
	::testing::FLAGS_gtest_death_test_style = "threadsafe";
	CTempDir Dir;
	ASSERT_TRUE(Dir.Valid());
	CDirStorage Storage(Dir.Path());
	int aWords[2] = {1, 2};
	// The writer rejects type 65535, although the reader accepts it from a file, as the key test
	// above shows.
	EXPECT_DEATH({
		StderrLog();
		CDataFileWriter Writer;
		Writer.Open(&Storage, "a.map");
		Writer.AddItem(65535, 0, 4, aWords);
	},
		"incorrect type");
	// Sizes must be whole 4-byte words; 6 is not.
	EXPECT_DEATH({
		StderrLog();
		CDataFileWriter Writer;
		Writer.Open(&Storage, "a.map");
		Writer.AddItem(1, 0, 6, aWords);
	},
		"incorrect boundary");
	// The bound is inclusive, so the loop adds one item more than MAX_ITEMS allows and only the
	// last call asserts.
	EXPECT_DEATH({
		StderrLog();
		CDataFileWriter Writer;
		Writer.Open(&Storage, "a.map");
		for(int i = 0; i <= CDataFileWriter::MAX_ITEMS; i++)
			Writer.AddItem(1, i, 4, aWords);
	},
		"too many items");
	// The second Open comes without a Finish in between.
	EXPECT_DEATH({
		StderrLog();
		CDataFileWriter Writer;
		Writer.Open(&Storage, "a.map");
		Writer.Open(&Storage, "b.map");
	},
		"a file already exists");
}

TEST_F(DataFile, MapObjectLoadsThroughTheKernelsStorage)
{
	CMapBuilder Builder(4, 3);
	Builder.SetGame(1, 1, TILE_SOLID);
	Builder.SetTele(2, 1, TILE_TELEIN, 3);
	ASSERT_TRUE(Builder.SaveToFile(m_Dir.Join("built.map").c_str()));

	// Declared before the map, so the map is destroyed first; the fixture's storage outlives both.
	std::unique_ptr<IKernel> pKernel(CreateKernel());
	std::unique_ptr<IEngineMap> pMap(CreateEngineMap());
	ASSERT_TRUE(pKernel->RegisterInterface(pMap.get()));
	EXPECT_FALSE(pMap->Load("built.map")); // no storage registered yet
	// The cast registers the object as IStorage, the interface the map asks the kernel for, rather
	// than under its concrete type.
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IStorage *>(m_pStorage.get())));

	EXPECT_FALSE(pMap->IsLoaded());
	EXPECT_EQ(pMap->Crc(), 0xFFFFFFFFu);
	ASSERT_TRUE(pMap->Load("built.map"));
	EXPECT_TRUE(pMap->IsLoaded());
	EXPECT_EQ(pMap->Crc(), Crc32(m_Dir.ReadFile("built.map")));

	int Start, Num;
	pMap->GetType(MAPITEMTYPE_LAYER, &Start, &Num);
	// The game layer and the tele layer; asserted because Start + 1 is read below.
	ASSERT_EQ(Num, 2);
	// The map interface gives payload and inflated sizes.
	EXPECT_EQ(pMap->GetItemSize(Start), (int)sizeof(CMapItemLayerTilemap));
	const CMapItemLayerTilemap *pTele = (const CMapItemLayerTilemap *)pMap->GetItem(Start + 1);
	ASSERT_NE(pTele, nullptr);
	EXPECT_EQ(pTele->m_Flags, TILESLAYERFLAG_TELE);
	EXPECT_EQ(pMap->GetDataSize(pTele->m_Tele), 4 * 3 * (int)sizeof(CTeleCell));
	const CTeleCell *pCells = (const CTeleCell *)pMap->GetData(pTele->m_Tele);
	ASSERT_NE(pCells, nullptr);
	// Cells are stored row by row, so x = 2, y = 1 in a map 4 wide is index 1 * 4 + 2 = 6.
	EXPECT_EQ(pCells[1 * 4 + 2].m_Type, TILE_TELEIN);
	EXPECT_EQ(pCells[1 * 4 + 2].m_Number, 3);
	EXPECT_EQ(pMap->GetDataSize(-1), 0);
	EXPECT_EQ(pMap->GetItemSize(pMap->NumItems()), 0);

	// The same object answers as "map" when registered under that name too.
	ASSERT_TRUE(pKernel->RegisterInterface(static_cast<IMap *>(pMap.get())));
	EXPECT_EQ(pKernel->RequestInterface<IMap>(), static_cast<IMap *>(pMap.get()));

	pMap->Unload();
	EXPECT_FALSE(pMap->IsLoaded());
	EXPECT_EQ(pMap->NumItems(), 0);
}

// Mutated files, opened and read in full: the reader must refuse or read them without ever
// touching memory outside what it allocated (the sanitizer build checks that).
TEST_F(DataFile, MutatedFilesNeverReadOutOfBounds)
{
	CMapBuilder Builder(12, 9);
	Builder.FillBorder(TILE_SOLID);
	Builder.SetFront(3, 3, TILE_DEATH);
	Builder.SetTele(4, 4, TILE_TELEIN, 1);
	Builder.SetSpeedup(5, 5, 10, 20, 90);
	Builder.SetSwitch(6, 6, TILE_SWITCHOPEN, 2, 3);
	ASSERT_TRUE(Builder.SaveToFile(m_Dir.Join("base4.map").c_str()));
	// A real map with several layer kinds, plus the small hand-built file in both versions, so
	// that damage also hits the uncompressed path.
	std::vector<std::vector<unsigned char>> vBases = {m_Dir.ReadFile("base4.map"), SampleFile(3).Build().m_vBytes, SampleFile(4).Build().m_vBytes};

	std::mt19937 Random(20261221);
	// Values at the edges of the checks: zero, negative, the largest and smallest int, a multiple
	// of 4 just below the limit, the header size and an offset far beyond these files.
	const int aInteresting[] = {0, 1, -1, 4, 8, 0x7fffffff, (int)0x80000000, 0x10000, 0x7ffffffc, 36, 1 << 20};
	int Opened = 0;
	for(int Iteration = 0; Iteration < 1500; Iteration++)
	{
		std::vector<unsigned char> vBytes = vBases[Iteration % vBases.size()];
		const int Mutations = 1 + Random() % 4;
		for(int m = 0; m < Mutations; m++)
		{
			// An earlier cut may have left fewer than 4 bytes, and then the divisions by 4 below
			// would give a modulo by zero.
			if(vBytes.size() < 4)
				break;
			switch(Random() % 4)
			{
			case 0: // a random byte
				vBytes[Random() % vBytes.size()] = (unsigned char)Random();
				break;
			case 1: // a header or table word set to an interesting value
			{
				// The first 160 bytes cover the header and all tables of the small files, where a
				// changed word matters more than in the data.
				size_t Limit = vBytes.size() < 160 ? vBytes.size() : 160;
				size_t Offset = (Random() % (Limit / 4)) * 4;
				int Value = aInteresting[Random() % (sizeof(aInteresting) / sizeof(aInteresting[0]))];
				for(int i = 0; i < 4 && Offset + i < vBytes.size(); i++)
					vBytes[Offset + i] = (unsigned char)(((unsigned)Value >> (8 * i)) & 0xff);
				break;
			}
			case 2: // cut short
				// Leaves between one byte and the full length, so the buffer is never empty when
				// the next mutation picks a position.
				vBytes.resize(Random() % vBytes.size() + 1);
				break;
			case 3: // a word somewhere nudged
			{
				size_t Offset = (Random() % (vBytes.size() / 4)) * 4;
				// Changes the lowest byte only, by 1 to 8 and without carry, so offsets and
				// lengths end up slightly wrong rather than absurd.
				vBytes[Offset] += (unsigned char)(1 + Random() % 8);
				break;
			}
			}
		}
		ASSERT_TRUE(Write("fuzz.map", vBytes));

		CDataFileReader Reader;
		if(!Open(&Reader, "fuzz.map"))
			continue;
		Opened++;
		// Adding up each byte makes the program really touch all memory the reader reports as
		// valid, so a wrong size shows up under a sanitizer.
		unsigned Sum = 0;
		for(int i = 0; i < Reader.NumItems(); i++)
		{
			int Type, ID;
			const unsigned char *pItem = (const unsigned char *)Reader.GetItem(i, &Type, &ID);
			// Open has already checked every item, so in a file it accepted none may be missing.
			// Blocks are checked only when loaded, so a null there is a normal refusal and is
			// skipped.
			ASSERT_NE(pItem, nullptr);
			for(int k = 0; k < Reader.GetItemPayloadSize(i); k++)
				Sum += pItem[k];
			Reader.FindItem(Type, ID);
		}
		for(int i = 0; i < Reader.NumData(); i++)
		{
			const unsigned char *pData = (const unsigned char *)Reader.GetData(i);
			if(!pData)
				continue;
			for(int k = 0; k < Reader.GetUncompressedDataSize(i); k++)
				Sum += pData[k];
		}
		(void)Sum;
	}
	// Some mutations leave a readable file; the loop must have exercised both paths.
	RecordProperty("opened", Opened);
	// If every file or none opened, the loop would have tested only one side.
	EXPECT_GT(Opened, 0);
	EXPECT_LT(Opened, 1500);
}
