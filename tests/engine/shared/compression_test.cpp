#include <engine/shared/compression.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct CIntVector
{
	int m_Value;
	std::vector<unsigned char> m_Bytes;
};

const CIntVector gs_aIntVectors[] = {
	{0, {0x00}},
	{63, {0x3f}},
	{64, {0x80, 0x01}},
	{127, {0xbf, 0x01}},
	{1000, {0xa8, 0x0f}},
	{8192, {0x80, 0x80, 0x01}},
	{-1, {0x40}},
	{-64, {0x7f}},
	{-65, {0xc0, 0x01}},
	{-128, {0xff, 0x01}},
	{2147483647, {0xbf, 0xff, 0xff, 0xff, 0x0f}},
	{-2147483647 - 1, {0xff, 0xff, 0xff, 0xff, 0x0f}},
};

TEST(VariableInt, KnownEncodings)
{
	for(const CIntVector &Vec : gs_aIntVectors)
	{
		SCOPED_TRACE(Vec.m_Value);
		unsigned char aBuf[16];
		memset(aBuf, 0xAA, sizeof(aBuf));
		unsigned char *pEnd = CVariableInt::Pack(aBuf, Vec.m_Value);
		ASSERT_EQ(pEnd - aBuf, (long)Vec.m_Bytes.size());
		EXPECT_EQ(std::vector<unsigned char>(aBuf, pEnd), Vec.m_Bytes);
		EXPECT_EQ(aBuf[Vec.m_Bytes.size()], 0xAA) << "wrote past its bytes";

		int Out = 12345;
		EXPECT_EQ(CVariableInt::Unpack(aBuf, &Out), pEnd);
		EXPECT_EQ(Out, Vec.m_Value);

		Out = 12345;
		EXPECT_EQ(CVariableInt::UnpackBounded(aBuf, pEnd, &Out), pEnd);
		EXPECT_EQ(Out, Vec.m_Value);
		// Cut off by one byte: refused without a result.
		Out = 12345;
		EXPECT_EQ(CVariableInt::UnpackBounded(aBuf, pEnd - 1, &Out), nullptr);
		EXPECT_EQ(Out, 12345);
	}
}

TEST(VariableInt, RoundTripAcrossRanges)
{
	// Every byte-length boundary from both sides, plus a spread of values.
	std::vector<int> Values;
	for(int Bits = 0; Bits <= 31; Bits++)
	{
		const long long Edge = 1LL << Bits;
		for(long long d = -1; d <= 1; d++)
		{
			const long long v = Edge + d;
			if(v <= 2147483647LL)
				Values.push_back((int)v);
			if(-v >= -2147483648LL)
				Values.push_back((int)-v);
		}
	}
	for(int v : Values)
	{
		unsigned char aBuf[CVariableInt::MAX_BYTES_PACKED];
		unsigned char *pEnd = CVariableInt::Pack(aBuf, v);
		ASSERT_LE(pEnd - aBuf, CVariableInt::MAX_BYTES_PACKED);
		int Out;
		ASSERT_EQ(CVariableInt::Unpack(aBuf, &Out), pEnd);
		ASSERT_EQ(Out, v);
	}
}

TEST(VariableInt, FifthByteIsTakenWhole)
{
	// A writer never sets bit 7 of the fifth byte; a reader does not look at it and stops
	// after five bytes. Bits shifted past bit 31 are lost.
	const unsigned char aBytes[] = {0xbf, 0xff, 0xff, 0xff, 0xff, 0x55};
	int Out;
	EXPECT_EQ(CVariableInt::Unpack(aBytes, &Out), aBytes + 5);
	EXPECT_EQ(Out, (int)0xffffffffu);
	EXPECT_EQ(CVariableInt::UnpackBounded(aBytes, aBytes + 5, &Out), aBytes + 5);
}

TEST(VariableInt, CompressAndDecompress)
{
	const int aInts[] = {0, 64, -1};
	unsigned char aBytes[3 * CVariableInt::MAX_BYTES_PACKED];
	ASSERT_EQ(CVariableInt::Compress(aInts, sizeof(aInts), aBytes), 4);
	const unsigned char aExpected[] = {0x00, 0x80, 0x01, 0x40};
	EXPECT_EQ(memcmp(aBytes, aExpected, sizeof(aExpected)), 0);

	int aOut[8] = {};
	ASSERT_EQ(CVariableInt::Decompress(aBytes, 4, aOut), 12);
	EXPECT_EQ(aOut[0], 0);
	EXPECT_EQ(aOut[1], 64);
	EXPECT_EQ(aOut[2], -1);

	// A size that is not a multiple of 4 loses its tail.
	EXPECT_EQ(CVariableInt::Compress(aInts, sizeof(aInts) - 1, aBytes), 3); // 0 and 64 only
}

TEST(VariableInt, DecompressStopsAtCutOffInteger)
{
	// 7 then the first byte of a two-byte integer: only the 7 comes out, and the decoder
	// never reads the byte after the source.
	unsigned char aBytes[] = {0x07, 0x80, 0x01};
	int aOut[4] = {-5, -5, -5, -5};
	EXPECT_EQ(CVariableInt::Decompress(aBytes, 2, aOut), 4);
	EXPECT_EQ(aOut[0], 7);
	EXPECT_EQ(aOut[1], -5);
	EXPECT_EQ(CVariableInt::Decompress(aBytes, 0, aOut), 0);
}

} // namespace
