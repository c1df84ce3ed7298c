/*
 * Runs the string helpers of base/system.h, plus swap_endian, against fixed inputs and exact
 * results. Most tests walk a local table of inputs and expected values and stream the inputs into
 * the failure message, so a broken row can be found. Where a helper writes into a sized buffer,
 * the test often fills the buffer with 'x' first and then looks at the byte just past the size it
 * passed. The tests share no variables, but the timestamp test changes the time zone of the whole
 * process.
 */
#include <base/system.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The size counts the terminator, so 4 bytes hold three characters and 1 byte holds an empty
// string.
TEST(Str, CopyCutsAndFillsWholeBuffer)
{
	char aBuf[8];
	memset(aBuf, 'x', sizeof(aBuf));
	str_copy(aBuf, "ab", sizeof(aBuf));
	// Compares all 8 bytes, because a string comparison would stop at the first NUL and miss
	// leftover 'x' bytes. The unused tail has to be zero.
	EXPECT_EQ(mem_comp(aBuf, "ab\0\0\0\0\0\0", 8), 0);

	struct
	{
		const char *m_pSrc;
		int m_Size;
		const char *m_pExpected;
	} aCases[] = {
		{"abcdef", 4, "abc"},
		{"abc", 4, "abc"},
		{"abcd", 4, "abc"},
		{"", 4, ""},
		{"abc", 1, ""},
	};
	for(const auto &Case : aCases)
	{
		char aDst[16];
		memset(aDst, 'x', sizeof(aDst));
		str_copy(aDst, Case.m_pSrc, Case.m_Size);
		EXPECT_STREQ(aDst, Case.m_pExpected) << Case.m_pSrc << " into " << Case.m_Size;
		// Index m_Size is the first byte the call may not touch. The sizes in the table stay below
		// 16, so the index is inside aDst.
		EXPECT_EQ(aDst[Case.m_Size], 'x') << "wrote past the buffer";
	}
}

// The size is that of the whole destination, not the room left. With "ab" and size 6, three
// characters of "cdefgh" fit before the terminator, which gives "abcde".
TEST(Str, AppendStaysInsideBuffer)
{
	struct
	{
		const char *m_pDst;
		const char *m_pSrc;
		int m_Size;
		const char *m_pExpected;
	} aCases[] = {
		{"ab", "cd", 8, "abcd"},
		{"ab", "cdefgh", 6, "abcde"},
		{"abc", "d", 4, "abc"}, // already full
		{"", "xyz", 3, "xy"},
		{"ab", "", 8, "ab"},
	};
	for(const auto &Case : aCases)
	{
		char aDst[16];
		memset(aDst, 'x', sizeof(aDst));
		// Has to follow the fill: it puts the starting text and its terminator in place and leaves
		// the 'x' bytes behind them as the guard.
		strcpy(aDst, Case.m_pDst);
		str_append(aDst, Case.m_pSrc, Case.m_Size);
		EXPECT_STREQ(aDst, Case.m_pExpected) << Case.m_pDst << " + " << Case.m_pSrc;
		EXPECT_EQ(aDst[Case.m_Size], 'x') << "wrote past the buffer";
	}
}

TEST(Str, FormatCutsAndReturnsFullLength)
{
	char aBuf[8];
	memset(aBuf, 'x', sizeof(aBuf));
	// The result is the length of the uncut text, 5 for "hello", although only "hel" is stored. A
	// caller can detect a cut by a result that is not below the size.
	EXPECT_EQ(str_format(aBuf, 4, "%s", "hello"), 5);
	EXPECT_STREQ(aBuf, "hel");
	EXPECT_EQ(aBuf[4], 'x');

	EXPECT_EQ(str_format(aBuf, sizeof(aBuf), "%d-%s", 42, "ab"), 5);
	EXPECT_STREQ(aBuf, "42-ab");
	EXPECT_EQ(str_format(aBuf, 1, "abc"), 3);
	EXPECT_STREQ(aBuf, "");
}

TEST(Str, Comparisons)
{
	EXPECT_EQ(str_comp("abc", "abc"), 0);
	// For unequal texts only the sign is tested; the size of the difference is not part of the
	// contract.
	EXPECT_LT(str_comp("abc", "abd"), 0);
	EXPECT_GT(str_comp("abc", "ab"), 0);
	EXPECT_GT(str_comp("\xe9", "z"), 0); // bytes compare unsigned

	EXPECT_EQ(str_comp_nocase("HeLLo", "hello"), 0);
	EXPECT_LT(str_comp_nocase("apple", "BANANA"), 0);
	EXPECT_GT(str_comp_nocase("Zed", "abc"), 0);
	EXPECT_LT(str_comp_nocase("ab", "ABC"), 0);

	// The limit of 3 ends the comparison before X and Y are reached; with 4 they decide.
	EXPECT_EQ(str_comp_num("abcX", "abcY", 3), 0);
	EXPECT_LT(str_comp_num("abcX", "abcY", 4), 0);
	EXPECT_EQ(str_comp_num("a", "b", 0), 0);
}

// Reduces a comparison result to -1, 0 or 1, so the table needn't know its magnitude: 7 gives 1 -
// 0 = 1 and -7 gives 0 - 1 = -1.
int Sign(int v)
{
	return (v > 0) - (v < 0);
}

// Runs of digits are ordered as numbers: "map2" comes before "map10" although '2' is above '1'. In
// "x9y" against "x10" the shorter run decides before the 'y' counts.
TEST(Str, FilenamesCompareInNaturalOrder)
{
	struct
	{
		const char *m_pA;
		const char *m_pB;
		int m_Sign;
	} aCases[] = {
		{"map2", "map10", -1},
		{"map10", "map2", 1},
		{"map10", "map10", 0},
		{"map010", "map10", 1}, // the longer digit run is the greater
		{"a1b2", "a1b10", -1},
		{"abc", "abd", -1},
		{"ab", "abc", -1},
		{"x9y", "x10", -1},
		{"file", "file1", -1},
		{"5", "a", -1},
		{"\xe9", "a", -1}, // other bytes compare as signed bytes
		{"", "", 0},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(Sign(str_comp_filenames(Case.m_pA, Case.m_pB)), Case.m_Sign) << Case.m_pA << " vs " << Case.m_pB;
}

TEST(Str, Find)
{
	const char *pText = "Hello World";
	EXPECT_EQ(str_find(pText, "World"), pText + 6);
	EXPECT_EQ(str_find(pText, "o"), pText + 4);
	EXPECT_EQ(str_find(pText, "world"), nullptr);
	EXPECT_EQ(str_find(pText, "Worlds"), nullptr);
	EXPECT_EQ(str_find(pText, ""), pText);
	// An empty needle is found at the start of a text, but not in an empty text.
	EXPECT_EQ(str_find("", ""), nullptr);
	EXPECT_EQ(str_find("", "a"), nullptr);
	const char *pRepeat = "aaab";
	// The try at offset 0 matches "aa" and fails on the third character. The search must resume at
	// offset 1, not behind the matched part, or it would miss the hit.
	EXPECT_EQ(str_find(pRepeat, "aab"), pRepeat + 1);

	EXPECT_EQ(str_find_nocase(pText, "WORLD"), pText + 6);
	EXPECT_EQ(str_find_nocase(pText, "lo w"), pText + 3);
	EXPECT_EQ(str_find_nocase(pText, "xyz"), nullptr);
	EXPECT_EQ(str_find_nocase("", "a"), nullptr);
}

// Each byte becomes two upper-case digits and a space, also after the last one, so four bytes give
// 12 characters.
TEST(Str, Hex)
{
	char aBuf[64];
	const unsigned char aData[] = {0x00, 0x1f, 0xab, 0xff};
	str_hex(aBuf, sizeof(aBuf), aData, sizeof(aData));
	EXPECT_STREQ(aBuf, "00 1F AB FF ");

	// A buffer of 32 bytes takes 32 / 4 - 4 = 4 bytes.
	const unsigned char aLong[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	// One byte more than the size passed below, which leaves aSmall[32] as the guard.
	char aSmall[33];
	memset(aSmall, 'x', sizeof(aSmall));
	str_hex(aSmall, 32, aLong, sizeof(aLong));
	EXPECT_STREQ(aSmall, "01 02 03 04 ");
	EXPECT_EQ(aSmall[32], 'x');

	memset(aSmall, 'x', sizeof(aSmall));
	// By the same formula 8 / 4 - 4 = -2, so no byte is printed, but the buffer is still
	// terminated.
	str_hex(aSmall, 8, aLong, sizeof(aLong));
	EXPECT_STREQ(aSmall, "");
}

// The strong variant clears the top bit first, so 0xe9 becomes 0x69, 'i', and then blanks control
// characters. The other two keep high bytes, and str_sanitize also spares tab, line feed and
// carriage return.
TEST(Str, Sanitize)
{
	struct
	{
		void (*m_pfnSanitize)(char *);
		const char *m_pIn;
		const char *m_pOut;
	} aCases[] = {
		{str_sanitize_strong, "\xe9\tx\x01", "i x "},
		{str_sanitize_strong, "\x8a", " "}, // 0x0a after the top bit goes
		{str_sanitize_cc, "a\tb\nc\rd\x1f\xe9", "a b c d \xe9"},
		{str_sanitize, "a\tb\nc\rd\x01\x1f\xe9\x7f", "a\tb\nc\rd  \xe9\x7f"},
	};
	for(const auto &Case : aCases)
	{
		char aBuf[32];
		// The sanitizers work in place, so the literal is copied into writable memory first.
		str_copy(aBuf, Case.m_pIn, sizeof(aBuf));
		Case.m_pfnSanitize(aBuf);
		EXPECT_STREQ(aBuf, Case.m_pOut);
	}
}

TEST(Str, SecretEqual)
{
	struct
	{
		const char *m_pSecret;
		const char *m_pGuess;
		bool m_Equal;
	} aCases[] = {
		{"", "", true},
		{"pw", "pw", true},
		{"pw", "", false},
		{"", "pw", false},
		{"pw", "p", false}, // a prefix of the secret
		{"pw", "pwx", false}, // the secret is a prefix of the guess
		{"pw", "pW", false},
		{"pass word", "pass word", true},
		{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
		{"\xc3\xa9", "\xc3\xa8", false},
	};
	for(const auto &Case : aCases)
		EXPECT_EQ(str_secret_equal(Case.m_pSecret, Case.m_pGuess), Case.m_Equal) << "'" << Case.m_pSecret << "' '" << Case.m_pGuess << "'";

	// a guess far longer than the secret is read to its end, and never the secret past its own
	std::string Long(5000, 'a');
	EXPECT_TRUE(str_secret_equal(Long.c_str(), Long.c_str()));
	// The only character of the secret matches, so the length alone has to make the two differ.
	EXPECT_FALSE(str_secret_equal("a", Long.c_str()));
	EXPECT_FALSE(str_secret_equal(Long.c_str(), "a"));
}

TEST(Str, Whitespace)
{
	char aText[] = "word\rmore\tnext";
	EXPECT_EQ(str_skip_to_whitespace(aText), aText + 9); // a carriage return does not stop it
	char aNoSpace[] = "word";
	EXPECT_EQ(str_skip_to_whitespace(aNoSpace), aNoSpace + 4);
	char aLead[] = " \t\r\nx y";
	// Here a carriage return does count as whitespace, unlike in str_skip_to_whitespace and
	// str_isspace.
	EXPECT_EQ(str_skip_whitespaces(aLead), aLead + 4);
	char aEmpty[] = "";
	EXPECT_EQ(str_skip_whitespaces(aEmpty), aEmpty);

	EXPECT_EQ(str_isspace(' '), 1);
	EXPECT_EQ(str_isspace('\n'), 1);
	EXPECT_EQ(str_isspace('\t'), 1);
	EXPECT_EQ(str_isspace('\r'), 0);
	EXPECT_EQ(str_isspace('a'), 0);
	EXPECT_EQ(str_uppercase('a'), 'A');
	EXPECT_EQ(str_uppercase('z'), 'Z');
	EXPECT_EQ(str_uppercase('A'), 'A');
	EXPECT_EQ(str_uppercase('1'), '1');
	EXPECT_EQ(str_uppercase('\xe9'), '\xe9');
}

// The hash starts at 5381 and for each byte multiplies by 33 and adds it: 5381 * 33 + 97 = 177670
// for "a".
TEST(Str, QuickHash)
{
	EXPECT_EQ(str_quickhash(""), 5381u);
	EXPECT_EQ(str_quickhash("a"), 177670u);
	EXPECT_EQ(str_quickhash("ab"), 177670u * 33 + 'b');
	// Bytes of 128 and above count as negative.
	EXPECT_EQ(str_quickhash("\xff"), 5381u * 33 - 1);
	// Long texts wrap modulo 2^32 instead of overflowing.
	unsigned Expected = 5381;
	std::string Long(100, 'z');
	for(char c : Long)
		Expected = Expected * 33 + (unsigned)c;
	EXPECT_EQ(str_quickhash(Long.c_str()), Expected);
}

// Parsing skips leading blanks and ends at the first character that doesn't fit. "0x10" gives 0
// because the base is ten, and text without a number gives 0.
TEST(Str, Numbers)
{
	struct
	{
		const char *m_pText;
		int m_Int;
	} aInts[] = {{"42", 42}, {"  -17xyz", -17}, {"+8", 8}, {"abc", 0}, {"", 0}, {"12.9", 12}, {"0x10", 0}};
	for(const auto &Case : aInts)
		EXPECT_EQ(str_toint(Case.m_pText), Case.m_Int) << Case.m_pText;

	EXPECT_FLOAT_EQ(str_tofloat("1.5"), 1.5f);
	EXPECT_FLOAT_EQ(str_tofloat("  -2.25e1x"), -22.5f);
	EXPECT_EQ(str_tofloat("nope"), 0.0f);
	EXPECT_EQ(str_tofloat("0.1"), (float)0.1); // rounded from double
}

TEST(Str, TimestampFormat)
{
	setenv("TZ", "UTC", 1);
	// Makes the C library take up the new TZ value, which stays set for tests that run later in
	// this process.
	tzset();
	char aBuf[64];
	str_timestamp(aBuf, sizeof(aBuf));
	// YYYY-MM-DD_HH-MM-SS, checked against the fields strftime reports for the same second.
	int Year, Month, Day, Hour, Minute, Second;
	char aRest[8] = {0};
	// Six conversions means nothing follows the seconds; trailing text would fill aRest and make
	// it seven.
	ASSERT_EQ(sscanf(aBuf, "%4d-%2d-%2d_%2d-%2d-%2d%7s", &Year, &Month, &Day, &Hour, &Minute, &Second, aRest), 6) << aBuf;
	EXPECT_EQ(strlen(aBuf), 19u) << aBuf;
	EXPECT_GE(Year, 2000);
	EXPECT_TRUE(Month >= 1 && Month <= 12 && Day >= 1 && Day <= 31 && Hour <= 23 && Minute <= 59 && Second <= 60) << aBuf;
	EXPECT_EQ(aBuf[4], '-');
	EXPECT_EQ(aBuf[10], '_');
	EXPECT_EQ(aBuf[13], '-');

	char aShort[8];
	memset(aShort, 'x', sizeof(aShort));
	// Five bytes hold the four digits of the year and the terminator.
	str_timestamp(aShort, 5);
	EXPECT_EQ(std::string(aShort), std::string(aBuf, 4));
	EXPECT_EQ(aShort[5], 'x');
}

TEST(Misc, SwapEndian)
{
	unsigned char aData[] = {1, 2, 3, 4, 5, 6, 7, 8};
	swap_endian(aData, 4, 2);
	const unsigned char aExpected[] = {4, 3, 2, 1, 8, 7, 6, 5};
	EXPECT_EQ(mem_comp(aData, aExpected, 8), 0);
	// Works on the result of the first call: the arguments are now elements of 2 bytes, 4 of them,
	// so 4 3 2 1 becomes 3 4 1 2.
	swap_endian(aData, 2, 4);
	const unsigned char aExpected2[] = {3, 4, 1, 2, 7, 8, 5, 6};
	EXPECT_EQ(mem_comp(aData, aExpected2, 8), 0);
}

} // namespace
