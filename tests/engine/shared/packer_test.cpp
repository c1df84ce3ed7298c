/*
 * Checks the byte format that CPacker writes and CUnpacker reads, and how both behave at the
 * limits of their buffers. Values are stored one after another without type marks, so a reader
 * must ask for the same types in the same order as they were added. Both classes keep an error
 * state: after a failure further calls add or return nothing, and callers can check Error() once
 * at the end. Packer tests compare exact bytes and sizes, while unpacker tests also feed truncated
 * input.
 */
#include <engine/shared/packer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// Copies by size rather than up to a NUL, because packed data contains zero bytes.
std::string Packed(const CPacker &Packer)
{
	return std::string((const char *)Packer.Data(), Packer.Size());
}

TEST(Packer, IntsStringsAndRawInOrder)
{
	CPacker Packer;
	Packer.AddInt(1000);
	// The second argument limits the characters taken, so "abcdef" becomes "abc" plus a NUL. A
	// limit of 0, as in the next call, means the whole string.
	Packer.AddString("abcdef", 3);
	Packer.AddString("hi", 0);
	Packer.AddRaw("\x01\x02", 2);
	Packer.AddInt(-1);
	ASSERT_FALSE(Packer.Error());
	// An int's first byte holds an extension bit, a sign bit and six value bits. For 1000 the low
	// six bits are 0x28, giving 0xA8 with the extension bit, and 1000 >> 6 = 15 follows. -1 is
	// stored inverted as 0 with the sign bit, 0x40. The literal is split because "abc" directly
	// after \x0f would be read as more hex digits, and the length 12 keeps the embedded NULs.
	EXPECT_EQ(Packed(Packer), std::string("\xa8\x0f"
										  "abc\0"
										  "hi\0"
										  "\x01\x02"
										  "\x40",
								  12));
}

TEST(Packer, StringFillsBufferExactly)
{
	CPacker Packer;
	// One character less than the buffer leaves exactly the room needed for the NUL.
	std::string Text(CPacker::PACKER_BUFFER_SIZE - 1, 'x');
	Packer.AddString(Text.c_str(), 0);
	EXPECT_FALSE(Packer.Error());
	EXPECT_EQ(Packer.Size(), CPacker::PACKER_BUFFER_SIZE);
	EXPECT_EQ(Packer.Data()[CPacker::PACKER_BUFFER_SIZE - 1], 0);
}

TEST(Packer, OverflowIsStickyUntilReset)
{
	CPacker Packer;
	std::string Text(CPacker::PACKER_BUFFER_SIZE, 'x');
	Packer.AddString(Text.c_str(), 0);
	EXPECT_TRUE(Packer.Error());
	EXPECT_EQ(Packer.Size(), 0);

	// Each of these would fit into the empty buffer, so only the remembered error can be turning
	// them away.
	Packer.AddInt(5);
	Packer.AddString("a", 0);
	Packer.AddRaw("b", 1);
	EXPECT_TRUE(Packer.Error());
	EXPECT_EQ(Packer.Size(), 0);

	Packer.Reset();
	EXPECT_FALSE(Packer.Error());
	Packer.AddInt(5);
	EXPECT_EQ(Packer.Size(), 1);
}

TEST(Packer, RawNeverTakesTheLastByte)
{
	static unsigned char s_aData[CPacker::PACKER_BUFFER_SIZE];
	{
		CPacker Packer;
		Packer.AddRaw(s_aData, CPacker::PACKER_BUFFER_SIZE);
		EXPECT_TRUE(Packer.Error());
		EXPECT_EQ(Packer.Size(), 0);
	}
	{
		CPacker Packer;
		// Raw data may fill all but one byte, whereas a string with its NUL may use the whole
		// buffer.
		Packer.AddRaw(s_aData, CPacker::PACKER_BUFFER_SIZE - 1);
		EXPECT_FALSE(Packer.Error());
		EXPECT_EQ(Packer.Size(), CPacker::PACKER_BUFFER_SIZE - 1);
	}
	{
		CPacker Packer;
		Packer.AddRaw(s_aData, -1);
		EXPECT_TRUE(Packer.Error());
	}
}

TEST(PackerDeathTest, AddIntNearTheEndStops)
{
	CPacker Packer;
	// This leaves five bytes, as many as the longest encoded int takes. AddInt(1) would need just
	// one, yet it ends the process here instead of setting the error. The empty pattern accepts
	// any output.
	static unsigned char s_aData[CPacker::PACKER_BUFFER_SIZE - 5];
	Packer.AddRaw(s_aData, sizeof(s_aData));
	ASSERT_FALSE(Packer.Error());
	EXPECT_DEATH(Packer.AddInt(1), "");
}

TEST(Unpacker, ReadsWhatThePackerWrote)
{
	CPacker Packer;
	// The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
	Packer.AddInt(-2147483647 - 1);
	Packer.AddString("text", 0);
	Packer.AddRaw("xyz", 3);
	Packer.AddInt(63);

	unsigned char aData[CPacker::PACKER_BUFFER_SIZE];
	memcpy(aData, Packer.Data(), Packer.Size());
	CUnpacker Unpacker;
	Unpacker.Reset(aData, Packer.Size());
	EXPECT_EQ(Unpacker.GetInt(), -2147483647 - 1);
	EXPECT_STREQ(Unpacker.GetString(), "text");
	const unsigned char *pRaw = Unpacker.GetRaw(3);
	ASSERT_NE(pRaw, nullptr);
	EXPECT_EQ(memcmp(pRaw, "xyz", 3), 0);
	EXPECT_EQ(Unpacker.GetInt(), 63);
	EXPECT_FALSE(Unpacker.Error());
}

TEST(Unpacker, ErrorsAreStickyAndNeverReadPastTheEnd)
{
	struct CCase
	{
		const char *m_pName;
		std::string m_Data;
		int m_Steps; // 0 GetInt, 1 GetString, 2 GetRaw(4)
	};
	// In the second case all four bytes have the extension bit set, so a fifth is required. The
	// explicit lengths leave the literals' own NUL out of the data.
	const CCase aCases[] = {
		{"extension bit without next byte", std::string("\x80", 1), 0},
		{"five-byte int cut after four", std::string("\xbf\xff\xff\xff", 4), 0},
		{"int at the end", std::string(), 0},
		{"string without NUL", std::string("abc", 3), 1},
		{"raw longer than left", std::string("abc", 3), 2},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// Exactly sized heap copy so the sanitizer catches any read past it.
		std::unique_ptr<unsigned char[]> pData(new unsigned char[Case.m_Data.size() + 1]);
		memcpy(pData.get(), Case.m_Data.data(), Case.m_Data.size());
		CUnpacker Unpacker;
		Unpacker.Reset(pData.get(), (int)Case.m_Data.size());
		if(Case.m_Steps == 0)
			EXPECT_EQ(Unpacker.GetInt(), 0);
		else if(Case.m_Steps == 1)
			EXPECT_STREQ(Unpacker.GetString(), "");
		else
			EXPECT_EQ(Unpacker.GetRaw(4), nullptr);
		EXPECT_TRUE(Unpacker.Error());
		// Once set, everything yields nothing.
		EXPECT_EQ(Unpacker.GetInt(), 0);
		EXPECT_STREQ(Unpacker.GetString(), "");
		// Even a request for zero bytes returns null after an error.
		EXPECT_EQ(Unpacker.GetRaw(0), nullptr);
	}
}

TEST(Unpacker, StringAtTheEndIsEmptyWithoutError)
{
	unsigned char aData[] = {'a', 0};
	CUnpacker Unpacker;
	Unpacker.Reset(aData, sizeof(aData));
	EXPECT_STREQ(Unpacker.GetString(), "a");
	// Reading a string at the very end gives "" without an error, so Error() does not reveal a
	// missing trailing string. GetInt at the same place does fail.
	EXPECT_STREQ(Unpacker.GetString(), "");
	EXPECT_FALSE(Unpacker.Error());
	EXPECT_EQ(Unpacker.GetInt(), 0);
	EXPECT_TRUE(Unpacker.Error());
}

TEST(Unpacker, NegativeRawSizeIsAnError)
{
	unsigned char aData[] = {1, 2, 3};
	CUnpacker Unpacker;
	Unpacker.Reset(aData, sizeof(aData));
	EXPECT_EQ(Unpacker.GetRaw(-1), nullptr);
	EXPECT_TRUE(Unpacker.Error());
}

TEST(Unpacker, StringCleaningFlags)
{
	struct CCase
	{
		std::string m_In;
		int m_Flags;
		std::string m_Out;
	};
	// SANITIZE turns control characters into spaces but keeps the tab; SANITIZE_CC replaces the
	// tab too. In the fifth case cleaning comes before skipping: \x02 first becomes a space and is
	// then dropped with the others, leaving "x".
	const CCase aCases[] = {
		{"  hi", CUnpacker::SKIP_START_WHITESPACES, "hi"},
		{"a\tb\x01", CUnpacker::SANITIZE, "a\tb "},
		{"a\tb\x01", CUnpacker::SANITIZE_CC, "a b "},
		// SANITIZE wins over SANITIZE_CC.
		{"a\tb", CUnpacker::SANITIZE | CUnpacker::SANITIZE_CC, "a\tb"},
		{" \t\x02x", CUnpacker::SANITIZE_CC | CUnpacker::SKIP_START_WHITESPACES, "x"},
		{"a\x01", 0, "a\x01"},
	};
	for(const CCase &Case : aCases)
	{
		SCOPED_TRACE(Case.m_In);
		std::string Data = Case.m_In;
		// The terminator has to count towards the size given to Reset, since a string without a
		// NUL inside the data is an error.
		Data.push_back('\0');
		CUnpacker Unpacker;
		Unpacker.Reset(&Data[0], (int)Data.size());
		EXPECT_EQ(std::string(Unpacker.GetString(Case.m_Flags)), Case.m_Out);
		EXPECT_FALSE(Unpacker.Error());
	}
}

} // namespace
