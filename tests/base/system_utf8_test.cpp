/*
 * Covers the UTF-8 helpers: checking, encoding, decoding, moving a cursor, and copying or cleaning
 * text into a sized buffer. They differ in strictness, and the tables fix that on purpose: check
 * and decode go by byte patterns and let over-long forms through, while str_utf8_clean replaces
 * them. Decode moves a pointer that the caller holds, whereas forward and rewind take and return
 * byte offsets. Table strings are raw bytes, so failure messages pass them through PrintToString
 * to stay readable.
 */
#include <base/system.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Only the pattern counts: a lead byte must be followed by as many continuation bytes as it
// announces. So "\xf7\xbf\xbf\xbf" passes although its value is above 0x10ffff, while 0xf8 and
// higher are not accepted as leads.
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

// The rows sit on both sides of each change in length: 0x7f and 0x80, 0x7ff and 0x800, 0xffff and
// 0x10000. For 0xe9 the upper bits give 0xc0 | 3 and the lower six 0x80 | 0x29, hence c3 a9. Above
// 0x10ffff the length is 0 and nothing is written.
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
	// Starts at 1 because a zero byte is the terminator, on which str_utf8_forward stays put.
	// Surrogates are part of the range, so the loop relies on check and decode accepting them.
	for(int Chr = 1; Chr <= 0x10ffff; Chr++)
	{
		// Four bytes for the longest form and one for the terminator, which the encoder leaves to
		// its caller.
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

// An invalid sequence gives -1 but still moves the cursor, so a loop over broken text makes
// progress. A sequence cut by the NUL leaves the cursor on it, not behind it. "\xc3x" gives 0xf8
// because 3 << 6 is 0xc0 and the low six bits of 'x' add 0x38.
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
	// The literal is split because a hex escape takes every hex digit that follows, and 'b' is
	// one.
	const char *pText = "a\xc3\xa9\xe2\x82\xac\x80"
						"b";
	const char *pCursor = pText;
	// The stray 0x80 costs one byte and gives -1, after which 'b' is read normally. The final 0 is
	// the terminator.
	int aExpected[] = {'a', 0xe9, 0x20ac, -1, 'b', 0};
	for(int Chr : aExpected)
		EXPECT_EQ(str_utf8_decode(&pCursor), Chr);
	// One past the terminator, as decoding it moves the cursor too; a loop has to stop when it
	// gets 0.
	EXPECT_EQ(pCursor, pText + strlen(pText) + 1);
}

// On the terminator the offset stays where it is, so stepping at the end of a text is harmless. A
// byte that can't lead a sequence counts as one step.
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
	// The letters start at offsets 0, 1 and 3, and the text ends at 6. From 5, inside the last
	// letter, rewind goes to 3, the start of that same letter.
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

// The size includes the terminator. With size 4, three bytes fit: c3 84 and the lead c3 of the
// next letter, which is dropped because its second byte has no room.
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

// U+FFFD in UTF-8. As a macro for a literal it joins with its neighbours in the tables below. It
// takes three bytes, so cleaned text can be longer than its source.
#define REPLACEMENT "\xef\xbf\xbd"

// Two kinds of replacement: malformed bytes become the mark, while control and invisible format
// characters become one space per character. A complete but forbidden sequence gives one mark per
// byte: its lead is refused, and each continuation byte is then read as a stray one.
TEST(Utf8, CleanReplacesWhatCannotBeShown)
{
	struct
	{
		const char *m_pWhat;
		const char *m_pText;
		const char *m_pExpected;
	} aCases[] = {
		{"plain", "racer 42", "racer 42"},
		{"letters of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\x81", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\x81"},
		{"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
		{"bytes that lead nothing", "\xff\xfe\xfd", REPLACEMENT REPLACEMENT REPLACEMENT},
		{"stray continuation", "a\x80"
							   "b",
			"a" REPLACEMENT "b"},
		{"over-long slash", "\xc0\xaf", REPLACEMENT REPLACEMENT},
		{"over-long three bytes", "\xe0\x80\xaf", REPLACEMENT REPLACEMENT REPLACEMENT},
		{"over-long four bytes", "\xf0\x80\x80\xaf", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT},
		{"surrogate", "\xed\xa0\x80", REPLACEMENT REPLACEMENT REPLACEMENT},
		{"above U+10FFFF", "\xf4\x90\x80\x80", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT},
		{"five-byte form", "\xf8\x88\x80\x80\x80", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT},
		// a sequence that breaks off is one mark, and the byte that broke it is read anew
		{"cut sequence", "\xe2\x82"
						 "a",
			REPLACEMENT "a"},
		{"cut sequence at the end", "a\xf0\x9f\x8f", "a" REPLACEMENT},
		{"tab and line feed", "a\tb\nc", "a b c"},
		{"del", "a\x7f", "a "},
		{"c1 control", "a\xc2\x85"
					   "b",
			"a b"},
		{"right-to-left override", "\xe2\x80\xae"
								   "abc",
			" abc"},
		{"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", " x "},
		{"zero width", "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d"
					   "b",
			"a   b"},
		{"byte-order mark and soft hyphen", "\xef\xbb\xbf"
											"a\xc2\xad"
											"b",
			" a b"},
		{"line separator", "a\xe2\x80\xa8"
						   "b",
			"a b"},
		{"tag characters", "\xf3\xa0\x80\x81\xf3\xa0\x81\xa1", "  "},
		{"next to the format characters", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0"},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		// Large enough for every row, so no cut mixes into the results; the cut has its own test.
		char aBuf[64];
		str_utf8_clean(aBuf, Case.m_pText, sizeof(aBuf));
		EXPECT_EQ(std::string(aBuf), Case.m_pExpected);
		// Whatever went in, the output has to pass the check.
		EXPECT_EQ(str_utf8_check(aBuf), 1);
	}
}

// The cut takes whole characters only, also when a replacement is longer than what it
// replaces.
TEST(Utf8, CleanCutsOnWholeCharacters)
{
	// The size limits the output, not the input: the override character takes three bytes but
	// becomes one space, so size 3 still has room for the 'a'.
	struct
	{
		const char *m_pText;
		int m_Size;
		const char *m_pExpected;
	} aCases[] = {
		{"\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab", 16, "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa"},
		{"abcd\xff", 7, "abcd"}, // the mark needs three bytes, two are left
		{"abc\xff", 7, "abc" REPLACEMENT},
		{"\xe2\x80\xae"
		 "abc",
			3, " a"},
		{"abc", 1, ""},
	};
	for(const auto &Case : aCases)
	{
		char aBuf[32];
		str_utf8_clean(aBuf, Case.m_pText, Case.m_Size);
		EXPECT_STREQ(aBuf, Case.m_pExpected) << testing::PrintToString(std::string(Case.m_pText)) << " into " << Case.m_Size;
	}
	char aUntouched[4] = {'x', 'y', 'z', 0};
	// With size 0 there is no room even for a terminator, so the buffer must stay as it was.
	str_utf8_clean(aUntouched, "abc", 0);
	EXPECT_STREQ(aUntouched, "xyz");
}
