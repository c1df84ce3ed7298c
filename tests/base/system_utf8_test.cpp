#include <base/system.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Utf8, CheckByPattern)
{
	struct
	{
		const char *m_pText;
		int m_Valid;
	} aCases[] = {
		{"", 1},
		{"plain ascii", 1},
		{"\xc3\xa9", 1},
		{"\xc0\x80", 1}, // over-long forms pass
		{"\xe2\x82\xac", 1},
		{"\xed\xa0\x80", 1}, // a surrogate passes
		{"\xf0\x9f\x98\x80", 1},
		{"\xf7\xbf\xbf\xbf", 1},
		{"\xc3", 0}, // cut at the end
		{"\xc3x", 0},
		{"\xe2\x82", 0},
		{"\xf0\x9f\x98", 0},
		{"\x80", 0}, // continuation without lead
		{"a\xbf", 0},
		{"\xf8\x80\x80\x80\x80", 0},
		{"\xfc", 0},
		{"\xff", 0},
		{"\xc3\xa9\xc3", 0},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(str_utf8_check(Case.m_pText), Case.m_Valid) << testing::PrintToString(std::string(Case.m_pText));
}

TEST(Utf8, EncodeLengthsAndBytes)
{
	struct
	{
		int m_Chr;
		int m_Length;
		const char *m_pBytes;
	} aCases[] = {
		{0x41, 1, "A"},
		{0x7f, 1, "\x7f"},
		{0x80, 2, "\xc2\x80"},
		{0xe9, 2, "\xc3\xa9"},
		{0x7ff, 2, "\xdf\xbf"},
		{0x800, 3, "\xe0\xa0\x80"},
		{0x20ac, 3, "\xe2\x82\xac"},
		{0xffff, 3, "\xef\xbf\xbf"},
		{0x10000, 4, "\xf0\x90\x80\x80"},
		{0x1f600, 4, "\xf0\x9f\x98\x80"},
		{0x10ffff, 4, "\xf4\x8f\xbf\xbf"},
		{0x110000, 0, ""},
	};
	for(const auto &Case : aCases)
	{
		char aBuf[8];
		memset(aBuf, 'x', sizeof(aBuf));
		EXPECT_EQ(str_utf8_encode(aBuf, Case.m_Chr), Case.m_Length) << std::hex << Case.m_Chr;
		EXPECT_EQ(std::string(aBuf, Case.m_Length), std::string(Case.m_pBytes)) << std::hex << Case.m_Chr;
		EXPECT_EQ(aBuf[Case.m_Length], 'x') << "no terminator is written";
	}
}

TEST(Utf8, EncodeDecodeRoundTripsEveryCodePoint)
{
	for(int Chr = 1; Chr <= 0x10ffff; Chr++)
	{
		char aBuf[5] = {0};
		int Len = str_utf8_encode(aBuf, Chr);
		ASSERT_EQ(str_utf8_check(aBuf), 1) << std::hex << Chr;
		const char *pCursor = aBuf;
		ASSERT_EQ(str_utf8_decode(&pCursor), Chr) << std::hex << Chr;
		ASSERT_EQ(pCursor, aBuf + Len) << std::hex << Chr;
		ASSERT_EQ(str_utf8_forward(aBuf, 0), Len);
		ASSERT_EQ(str_utf8_rewind(aBuf, Len), 0);
	}
}

TEST(Utf8, DecodeResultsAndCursor)
{
	struct
	{
		const char *m_pText;
		int m_Chr;
		int m_Advance;
	} aCases[] = {
		{"A", 'A', 1},
		{"", 0, 1}, // NUL is a plain byte
		{"\xc3\xa9z", 0xe9, 2},
		{"\xe2\x82\xac", 0x20ac, 3},
		{"\xf0\x9f\x98\x80", 0x1f600, 4},
		{"\xc0\x80", -1, 2}, // decodes to 0
		{"\xc1\x81", 0x41, 2}, // over-long forms are not rejected
		{"\xc3", -1, 1}, // stops on the NUL
		{"\xe2\x82", -1, 2},
		{"\xf0\x9f\x98", -1, 3},
		{"\xc3x", 0xf8, 2}, // only the presence of continuation bytes is tested
		{"\x80", -1, 1},
		{"\xbf", -1, 1},
		{"\xf8\x80", -1, 1},
		{"\xff", -1, 1},
	};
	for(const auto &Case : aCases)
	{
		const char *pCursor = Case.m_pText;
		EXPECT_EQ(str_utf8_decode(&pCursor), Case.m_Chr) << testing::PrintToString(std::string(Case.m_pText));
		EXPECT_EQ(pCursor - Case.m_pText, Case.m_Advance) << testing::PrintToString(std::string(Case.m_pText));
	}
}

TEST(Utf8, DecodeWalksMixedText)
{
	const char *pText = "a\xc3\xa9\xe2\x82\xac\x80" "b";
	const char *pCursor = pText;
	int aExpected[] = {'a', 0xe9, 0x20ac, -1, 'b', 0};
	for(int Chr : aExpected)
		EXPECT_EQ(str_utf8_decode(&pCursor), Chr);
	EXPECT_EQ(pCursor, pText + strlen(pText) + 1);
}

TEST(Utf8, ForwardNeverPassesTheEnd)
{
	struct
	{
		const char *m_pText;
		int m_Cursor;
		int m_Expected;
	} aCases[] = {
		{"", 0, 0},
		{"ab", 2, 2},
		{"ab", 0, 1},
		{"\xc3\xa9", 0, 2},
		{"\xe2\x82\xac!", 0, 3},
		{"\xf0\x9f\x98\x80", 0, 4},
		{"\xe2\x82\xac", 1, 2}, // from a continuation byte: one further
		{"\xff\xff", 0, 1},
		{"\xe2", 0, 1}, // the sequence is cut by the NUL
		{"\xf0\x9f", 0, 2},
		{"\xf0\x9f\x98", 0, 3},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(str_utf8_forward(Case.m_pText, Case.m_Cursor), Case.m_Expected)
			<< testing::PrintToString(std::string(Case.m_pText)) << " at " << Case.m_Cursor;
}

TEST(Utf8, RewindStopsAtLeadOrStart)
{
	const char *pText = "a\xc3\xa9\xe2\x82\xac";
	struct
	{
		const char *m_pText;
		int m_Cursor;
		int m_Expected;
	} aCases[] = {
		{pText, 0, 0},
		{pText, 1, 0},
		{pText, 3, 1},
		{pText, 6, 3},
		{pText, 5, 3},
		{"\x80\x80\x80", 3, 0}, // only continuation bytes: back to the start
		{"ab", 2, 1},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(str_utf8_rewind(Case.m_pText, Case.m_Cursor), Case.m_Expected)
			<< testing::PrintToString(std::string(Case.m_pText)) << " at " << Case.m_Cursor;
}

} // namespace

TEST(Utf8, CopyCutsOnCharacterBoundaries)
{
	struct
	{
		const char *m_pText;
		int m_Size;
		const char *m_pExpected;
	} aCases[] = {
		{"abc", 16, "abc"},
		{"abc", 3, "ab"},
		{"abc", 1, ""},
		{"\xc3\x84\xc3\x96", 4, "\xc3\x84"}, // "ÄÖ" in 3 bytes: the second letter goes whole
		{"\xc3\x84\xc3\x96", 5, "\xc3\x84\xc3\x96"},
		{"a\xe2\x82\xac", 3, "a"}, // a euro sign cut after its second byte
		{"a\xe2\x82\xac", 4, "a"},
		{"a\xe2\x82\xac", 5, "a\xe2\x82\xac"},
		{"\xf0\x9f\x8f\x81\xf0\x9f\x8f\x81", 8, "\xf0\x9f\x8f\x81"},
		{"ab\x80\x80\x80\x80\x80", 5, "ab\x80\x80"}, // stray continuation bytes are cut as bytes
	};
	for(const auto &Case : aCases)
	{
		char aBuf[16];
		str_utf8_copy(aBuf, Case.m_pText, Case.m_Size);
		EXPECT_STREQ(aBuf, Case.m_pExpected) << testing::PrintToString(std::string(Case.m_pText)) << " into " << Case.m_Size;
	}
	// The 15-byte name field: eight two-byte letters keep seven.
	char aName[16];
	str_utf8_copy(aName, "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", sizeof(aName));
	EXPECT_EQ(str_length(aName), 14);
	EXPECT_EQ(str_utf8_check(aName), 1);
}
