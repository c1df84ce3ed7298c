#include <engine/shared/huffman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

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

	// Decodes from an exactly sized heap copy, so reading past the input is caught.
	static int Decompress(const CBytes &In, CBytes *pOut, int Capacity = 4096)
	{
		std::unique_ptr<unsigned char[]> pIn(new unsigned char[In.size() ? In.size() : 1]);
		if(!In.empty())
			memcpy(pIn.get(), In.data(), In.size());
		std::unique_ptr<unsigned char[]> pBuf(new unsigned char[Capacity ? Capacity : 1]);
		int Size = ms_pHuffman->Decompress(pIn.get(), (int)In.size(), pBuf.get(), Capacity);
		if(Size >= 0)
			pOut->assign(pBuf.get(), pBuf.get() + Size);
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
	CBytes Packed = Compress(In);
	EXPECT_EQ(Packed.size(), 341u);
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
