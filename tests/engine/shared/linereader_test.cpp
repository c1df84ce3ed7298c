/*
 * Writes byte strings to a temporary file, reads them back through the line reader and compares
 * the result with the expected lines. Two tables cover the kinds of line end and the places where
 * the 4096-byte buffer is refilled; the last test mixes ends and lengths over many refills.
 */
#include <engine/shared/linereader.h>

#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Uses EXPECT, not ASSERT: the ASSERT macros return without a value and so need a void function.
std::vector<std::string> ReadLines(const std::string &Content)
{
	CTempDir Dir;
	EXPECT_TRUE(Dir.Valid());
	EXPECT_TRUE(Dir.WriteFile("lines.txt", Content));
	IOHANDLE File = io_open(Dir.Join("lines.txt").c_str(), IOFLAG_READ);
	EXPECT_NE(File, nullptr);
	CLineReader Reader;
	Reader.Init(File);
	std::vector<std::string> vLines;
	while(const char *pLine = Reader.Get())
	{
		vLines.push_back(pLine);
		// Ends the loop if the reader never returns null; no case here comes near this many lines.
		if(vLines.size() > 100000)
			break;
	}
	// The end stays the end.
	EXPECT_EQ(Reader.Get(), nullptr);
	io_close(File);
	return vLines;
}

} // namespace

TEST(LineReader, LineEnds)
{
	struct
	{
		const char *m_pName;
		std::string m_Content;
		std::vector<std::string> m_vLines;
	} aCases[] = {
		{"mixed ends", "a\r\nb\rc\n", {"a", "b", "c"}},
		{"no final end", "a", {"a"}},
		{"empty file", "", {}},
		{"empty lines", "\n\n", {"", ""}},
		{"empty lines between", "x\n\r\n\ry", {"x", "", "", "y"}},
		{"cr at the end of the file", "a\nb\r", {"a", "b"}},
		{"lone cr at the end", "\r", {""}},
		{"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
		{"blanks are kept", "  a b  \n", {"  a b  "}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		EXPECT_EQ(ReadLines(Case.m_Content), Case.m_vLines);
	}
}

TEST(LineReader, RefillBoundaries)
{
	// The first read takes 4096 bytes: after the 6-byte first line, 4089 more and then byte 4095.
	const std::string Head = "12345\n";
	const std::string A(4089, 'a');
	const std::string B(10, 'b');
	// A line longer than 4096 bytes comes back in pieces: 9000 = 4096 + 4096 + 808. After exactly
	// 4096 bytes the piece is already complete, so the LF that follows ends an empty line.
	struct
	{
		const char *m_pName;
		std::string m_Content;
		std::vector<std::string> m_vLines;
	} aCases[] = {
		// The CR is the last byte of the first read: the LF after the refill makes it one end.
		{"cr lf across the refill", Head + A + "\r\n" + B, {"12345", A, B}},
		{"lone cr across the refill", Head + A + "\r" + B, {"12345", A, B}},
		{"cr as the last byte of the file after a refill", Head + A + "\r", {"12345", A}},
		{"lf as the first byte after the refill", Head + A + "x\n" + B, {"12345", A + "x", B}},
		// A line started late in the buffer is moved to the front and continued.
		{"line moved on refill", "12345\n" + std::string(5000, 'c') + "\n", {"12345", std::string(4096, 'c'), std::string(904, 'c')}},
		{"line of exactly the buffer", std::string(4096, 'd') + "\n" + B, {std::string(4096, 'd'), "", B}},
		{"overlong line is split", std::string(9000, 'e'), {std::string(4096, 'e'), std::string(4096, 'e'), std::string(808, 'e')}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::vector<std::string> vLines = ReadLines(Case.m_Content);
		ASSERT_EQ(vLines.size(), Case.m_vLines.size());
		for(size_t i = 0; i < vLines.size(); i++)
			EXPECT_EQ(vLines[i], Case.m_vLines[i]) << "line " << i;
	}
}

TEST(LineReader, ManyLinesAcrossManyRefills)
{
	std::string Content;
	std::vector<std::string> vExpected;
	for(int i = 0; i < 3000; i++)
	{
		// Up to 36 dashes vary the length, so the refills fall at different places in a line.
		std::string Line = "line " + std::to_string(i) + std::string(i % 37, '-');
		vExpected.push_back(Line);
		// A lone CR is followed by the "l" of the next line, so it cannot merge with an LF into
		// one end.
		Content += Line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
	}
	EXPECT_EQ(ReadLines(Content), vExpected);
}
