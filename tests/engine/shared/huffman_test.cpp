#include <engine/shared/demo.h>
#include <engine/shared/huffman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

typedef std::vector<unsigned char> CBytes;

class HuffmanTest : public ::testing::Test
{
protected:
	static CHuffman *ms_pHuffman;

	static void SetUpTestSuite()
	{
		ms_pHuffman = new CHuffman();
		ms_pHuffman->Init(gs_aFreqTable);
	}
	static void TearDownTestSuite()
	{
		delete ms_pHuffman;
		ms_pHuffman = nullptr;
	}

	static CBytes Compress(const CBytes &In, int Capacity = 4096)
	{
		CBytes Out(Capacity > 0 ? Capacity : 1);
		int Size = ms_pHuffman->Compress(In.data(), (int)In.size(), Out.data(), Capacity);
		if(Size < 0)
			return CBytes{0xde, 0xad};
		Out.resize(Size);
		return Out;
	}

	// Decodes from an exactly sized heap copy, so reading past the input is caught, into the
	// whole of *pBuffer; what the decoder does not write keeps its value.
	static int DecompressInto(const CBytes &In, CBytes *pBuffer)
	{
		std::unique_ptr<unsigned char[]> pIn(new unsigned char[In.size() ? In.size() : 1]);
		if(!In.empty())
			memcpy(pIn.get(), In.data(), In.size());
		return ms_pHuffman->Decompress(pIn.get(), (int)In.size(), pBuffer->data(), (int)pBuffer->size());
	}

	static int Decompress(const CBytes &In, CBytes *pOut, int Capacity = 4096)
	{
		CBytes Buffer(Capacity);
		int Size = DecompressInto(In, &Buffer);
		if(Size >= 0)
			pOut->assign(Buffer.begin(), Buffer.begin() + Size);
		return Size;
	}
};

CHuffman *HuffmanTest::ms_pHuffman = nullptr;

TEST_F(HuffmanTest, CodesOfByteZeroAndEndOfData)
{
	EXPECT_EQ(ms_pHuffman->CodeLength(0), 1u);
	EXPECT_EQ(ms_pHuffman->CodeBits(0), 1u);
	EXPECT_EQ(ms_pHuffman->CodeLength(CHuffman::HUFFMAN_EOF_SYMBOL), 15u);
	EXPECT_EQ(ms_pHuffman->CodeBits(CHuffman::HUFFMAN_EOF_SYMBOL), 0x1B8Au);
}

TEST_F(HuffmanTest, CodeLengthsFormACompletePrefixCode)
{
	// Kraft sum of exactly 1 and lengths 1..15: every bit string decodes to something.
	double Sum = 0;
	for(int s = 0; s < CHuffman::HUFFMAN_MAX_SYMBOLS; s++)
	{
		const unsigned Length = ms_pHuffman->CodeLength(s);
		ASSERT_GE(Length, 1u);
		ASSERT_LE(Length, 15u);
		Sum += 1.0 / (double)(1u << Length);
	}
	EXPECT_DOUBLE_EQ(Sum, 1.0);
}

TEST_F(HuffmanTest, KnownOutputs)
{
	struct CCase
	{
		CBytes m_In;
		CBytes m_Out;
	};
	const CCase aCases[] = {
		{{}, {0x8a, 0x1b}},
		{{0x00}, {0x15, 0x37, 0x00}},
		{{0x61, 0x62, 0x63}, {0x1c, 0x65, 0x8b, 0xa9, 0xa3, 0xe2, 0x06}},
		{{0x00, 0x00, 0x00, 0x00}, {0xaf, 0xb8, 0x01}},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(::testing::PrintToString(Case.m_In));
		EXPECT_EQ(Compress(Case.m_In), Case.m_Out);
		CBytes Back;
		ASSERT_EQ(Decompress(Case.m_Out, &Back), (int)Case.m_In.size());
		EXPECT_EQ(Back, Case.m_In);
	}
}

TEST_F(HuffmanTest, AllByteValuesRoundTrip)
{
	CBytes In;
	for(int i = 0; i < 256; i++)
		In.push_back((unsigned char)i);
	// Every byte value once pins the code of every symbol, not just their total length: a
	// tie-break taken the other way swaps codes of equal length and changes these bytes.
	const CBytes Expected = {
		0x51,
		0x58,
		0x78,
		0x76,
		0x1b,
		0x37,
		0xc2,
		0xd4,
		0xfb,
		0xcb,
		0x1d,
		0x7a,
		0x77,
		0x6a,
		0x53,
		0x5c,
		0x55,
		0xf0,
		0xbe,
		0xd1,
		0xe0,
		0x03,
		0xe1,
		0x29,
		0x01,
		0x9a,
		0x02,
		0xb3,
		0xb2,
		0x4b,
		0xac,
		0x19,
		0xe9,
		0x36,
		0x1d,
		0x86,
		0x22,
		0xed,
		0xb2,
		0xac,
		0x3a,
		0x12,
		0xfd,
		0xa2,
		0x6d,
		0xab,
		0x8b,
		0x96,
		0xb9,
		0xee,
		0x93,
		0x2f,
		0x5a,
		0xf3,
		0x88,
		0xa3,
		0x7d,
		0x8d,
		0xe2,
		0x50,
		0x17,
		0x9c,
		0x43,
		0x29,
		0x9d,
		0xf9,
		0x70,
		0x3a,
		0x98,
		0x16,
		0xa9,
		0x50,
		0xe2,
		0xad,
		0x15,
		0xe3,
		0x9a,
		0xc9,
		0xc6,
		0x03,
		0x1c,
		0x7c,
		0x51,
		0xaa,
		0xa4,
		0x9a,
		0x61,
		0xe8,
		0x4c,
		0xe8,
		0x77,
		0x57,
		0xf8,
		0xde,
		0x07,
		0x6c,
		0x0a,
		0x59,
		0xe9,
		0x42,
		0x03,
		0x30,
		0x4b,
		0x55,
		0x71,
		0x69,
		0x9e,
		0x2e,
		0xa7,
		0x63,
		0xbe,
		0xa3,
		0x39,
		0x35,
		0x07,
		0x47,
		0xd9,
		0x62,
		0xea,
		0xc8,
		0x89,
		0x9c,
		0x40,
		0xe7,
		0xe9,
		0x9c,
		0x6b,
		0x75,
		0x2d,
		0x9a,
		0x5b,
		0x73,
		0xb9,
		0x12,
		0x74,
		0xe4,
		0xda,
		0x6d,
		0x91,
		0x2e,
		0x83,
		0x33,
		0x38,
		0xd1,
		0x29,
		0x94,
		0xd8,
		0x52,
		0x5f,
		0x4b,
		0x71,
		0xeb,
		0xda,
		0xa0,
		0x9c,
		0x3a,
		0xb8,
		0x46,
		0x5b,
		0x42,
		0xb5,
		0xae,
		0x24,
		0xc7,
		0x05,
		0x7e,
		0xb2,
		0xf4,
		0x9b,
		0x46,
		0xf7,
		0x48,
		0x71,
		0xb5,
		0x16,
		0x1f,
		0xc9,
		0xa4,
		0x80,
		0x96,
		0x1f,
		0xf9,
		0x33,
		0x66,
		0xd2,
		0x0f,
		0x2c,
		0x60,
		0x32,
		0x14,
		0x93,
		0x61,
		0x62,
		0x9a,
		0xb2,
		0xab,
		0xd0,
		0x95,
		0x74,
		0x1f,
		0x73,
		0xe6,
		0x94,
		0x9f,
		0x86,
		0x3e,
		0xbb,
		0x6f,
		0x9b,
		0x81,
		0x25,
		0x86,
		0xb4,
		0x59,
		0xae,
		0x89,
		0x7a,
		0x69,
		0xd0,
		0x53,
		0xf3,
		0x1d,
		0x2c,
		0x15,
		0xb8,
		0xae,
		0x82,
		0x6a,
		0x22,
		0x85,
		0x2e,
		0xa7,
		0xe8,
		0x32,
		0x0e,
		0xee,
		0xe5,
		0xe5,
		0x02,
		0x5d,
		0x95,
		0x75,
		0x5d,
		0x6a,
		0x79,
		0xdc,
		0x96,
		0x39,
		0x59,
		0xd7,
		0x7c,
		0x88,
		0xc7,
		0x7c,
		0xd5,
		0x16,
		0x38,
		0x09,
		0xca,
		0x14,
		0x9f,
		0x6f,
		0x5d,
		0x59,
		0x6a,
		0xa4,
		0x9e,
		0x6f,
		0x4c,
		0x53,
		0x97,
		0xa0,
		0xd0,
		0x34,
		0x14,
		0x8f,
		0x6a,
		0x38,
		0x62,
		0x82,
		0xae,
		0x81,
		0xef,
		0x35,
		0x28,
		0xd5,
		0x53,
		0x9d,
		0x69,
		0x73,
		0x2c,
		0x55,
		0xba,
		0x66,
		0x3a,
		0xe1,
		0xbb,
		0x50,
		0xe0,
		0xeb,
		0x1a,
		0x84,
		0x2a,
		0x5c,
		0x13,
		0x75,
		0x53,
		0xb5,
		0x0f,
		0x33,
		0x01,
		0x28,
		0xa6,
		0x2a,
		0x5f,
		0x9b,
		0xe3,
		0x68,
		0xbe,
		0xd4,
		0x49,
		0x25,
		0x14,
		0x71,
		0x8c,
		0xaf,
		0x54,
		0xdc,
		0x7d,
		0x85,
		0x2b,
		0xe5,
		0x78,
		0xd3,
		0x4a,
		0x9d,
		0x1a,
		0x2c,
		0xa9,
		0xb8,
		0x01,
	};
	CBytes Packed = Compress(In);
	EXPECT_EQ(Packed.size(), 341u);
	EXPECT_EQ(Packed, Expected);
	CBytes Back;
	ASSERT_EQ(Decompress(Packed, &Back), 256);
	EXPECT_EQ(Back, In);
}

TEST_F(HuffmanTest, RandomPayloadsRoundTrip)
{
	std::mt19937 Rng(1234);
	for(int Iter = 0; Iter < 200; Iter++)
	{
		CBytes In(Rng() % 1400);
		// Mostly small values, as in real packets, with some noise.
		for(unsigned char &c : In)
			c = (Rng() % 4) ? (unsigned char)(Rng() % 16) : (unsigned char)Rng();
		CBytes Packed = Compress(In);
		CBytes Back;
		ASSERT_EQ(Decompress(Packed, &Back), (int)In.size());
		ASSERT_EQ(Back, In);
	}
}

TEST_F(HuffmanTest, CompressCapacityBoundary)
{
	const CBytes In = {0x61, 0x62, 0x63};
	// 7 bytes = floor(T / 8) + 1.
	EXPECT_EQ(Compress(In, 7).size(), 7u);
	EXPECT_EQ(Compress(In, 6), (CBytes{0xde, 0xad}));
	EXPECT_EQ(Compress({}, 2).size(), 2u);
	EXPECT_EQ(Compress({}, 1), (CBytes{0xde, 0xad}));
	EXPECT_EQ(Compress({}, 0), (CBytes{0xde, 0xad}));
	// 16 code bits exactly: the final empty byte still needs its room.
	EXPECT_EQ(Compress({0x00}, 2), (CBytes{0xde, 0xad}));
}

// The output laid down one bit at a time from the code table: the codes first bit first from
// bit 0 of the first byte on, the end-of-data code, a last partial byte always. Payloads of every
// length up to some hundred bytes and mixes of short and long codes, each into exactly the room
// it needs (it fits) and one byte less (it does not).
TEST_F(HuffmanTest, CompressLaysTheCodesDownBitForBit)
{
	std::mt19937 Rng(99);
	for(int Length = 0; Length < 300; Length++)
	{
		CBytes In(Length);
		for(unsigned char &c : In)
			c = (Rng() % 3) ? (unsigned char)(Rng() % 8) : (unsigned char)Rng();

		CBytes Expected;
		int NumBits = 0;
		auto Put = [&](int Symbol) {
			const unsigned Code = ms_pHuffman->CodeBits(Symbol);
			for(unsigned b = 0; b < ms_pHuffman->CodeLength(Symbol); b++, NumBits++)
			{
				if(NumBits % 8 == 0)
					Expected.push_back(0);
				Expected.back() |= (unsigned char)(((Code >> b) & 1) << (NumBits % 8));
			}
		};
		for(unsigned char c : In)
			Put(c);
		Put(CHuffman::HUFFMAN_EOF_SYMBOL);
		if(NumBits % 8 == 0)
			Expected.push_back(0);

		const int Room = (int)Expected.size();
		EXPECT_EQ(Compress(In, Room), Expected) << "length " << Length;
		EXPECT_EQ(Compress(In, Room - 1), (CBytes{0xde, 0xad})) << "length " << Length;
	}
}

TEST_F(HuffmanTest, DecompressRefusesSmallOutput)
{
	const CBytes Packed = {0x1c, 0x65, 0x8b, 0xa9, 0xa3, 0xe2, 0x06};
	CBytes Back;
	EXPECT_EQ(Decompress(Packed, &Back, 2), -1);
	EXPECT_EQ(Decompress(Packed, &Back, 3), 3);
	// Only the end of data: no output room needed.
	EXPECT_EQ(Decompress({0x8a, 0x1b}, &Back, 0), 0);
}

TEST_F(HuffmanTest, MalformedInputFailsSoftly)
{
	CBytes Back;
	// Nothing at all, a stream cut before its end-of-data code, and one that never ends.
	EXPECT_EQ(Decompress({}, &Back), -1);
	EXPECT_EQ(Decompress({0x1c, 0x65, 0x8b}, &Back), -1);
	EXPECT_EQ(Decompress(CBytes(64, 0xff), &Back, 64), -1);
	// Input after the end-of-data code is ignored.
	ASSERT_EQ(Decompress({0x8a, 0x1b, 0x77, 0x55}, &Back), 0);
}

TEST_F(HuffmanTest, StreamWithoutEndStopsAtTheInputsEnd)
{
	// A code is taken only when all its bits are in the input. When they run out before the
	// end-of-data code the result is -1, and the output holds the bytes of the codes that lie
	// wholly inside the input, nothing after them: zero bits past the end would otherwise
	// decode as 0x80 (code 00000) until a demo chunk's output room is full.
	struct CCase
	{
		const char *m_pName;
		CBytes m_In;
		CBytes m_Written;
	};
	const CCase aCases[] = {
		{"no input", {}, {}},
		{"eight zero bits", {0x00}, {0x80}},
		{"61 62 63 cut inside 62", {0x1c, 0x65, 0x8b}, {0x61}},
		{"61 62 63 cut inside the end code", {0x1c, 0x65, 0x8b, 0xa9, 0xa3}, {0x61, 0x62, 0x63}},
		{"00 cut inside the end code", {0x15}, {0x00}},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CBytes Buffer(CDemoFormat::MAX_PACKED_SIZE, 0xee);
		EXPECT_EQ(DecompressInto(Case.m_In, &Buffer), -1);
		EXPECT_EQ(CBytes(Buffer.begin(), Buffer.begin() + Case.m_Written.size()), Case.m_Written);
		EXPECT_EQ(std::count(Buffer.begin() + Case.m_Written.size(), Buffer.end(), 0xee), (std::ptrdiff_t)(Buffer.size() - Case.m_Written.size()));
	}
}

TEST_F(HuffmanTest, FuzzedInputNeverOverruns)
{
	// Mutations of valid streams and plain noise; the sanitizer build watches the buffers.
	std::mt19937 Rng(99);
	for(int Iter = 0; Iter < 20000; Iter++)
	{
		CBytes In(Rng() % 200);
		for(unsigned char &c : In)
			c = (unsigned char)(Rng() % 8);
		CBytes Stream = Compress(In);
		const int Mutations = 1 + Rng() % 4;
		for(int m = 0; m < Mutations && !Stream.empty(); m++)
		{
			switch(Rng() % 3)
			{
			case 0: Stream[Rng() % Stream.size()] ^= (unsigned char)(1 << (Rng() % 8)); break;
			case 1: Stream.resize(Rng() % Stream.size()); break;
			default: Stream[Rng() % Stream.size()] = (unsigned char)Rng(); break;
			}
		}
		CBytes Back;
		const int Capacity = (int)(Rng() % 300);
		const int Size = Decompress(Stream, &Back, Capacity);
		ASSERT_GE(Size, -1);
		ASSERT_LE(Size, Capacity);
	}
}

} // namespace
