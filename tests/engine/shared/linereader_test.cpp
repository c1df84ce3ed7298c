#include <engine/shared/linereader.h>

#include <support/dir_storage.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

struct CLine
{
	std::string m_Text;
	bool m_Cut;
	int m_Number;
	bool operator==(const CLine &Other) const { return m_Text == Other.m_Text && m_Cut == Other.m_Cut && m_Number == Other.m_Number; }
};

std::ostream &operator<<(std::ostream &Out, const CLine &Line)
{
	return Out << "line " << Line.m_Number << (Line.m_Cut ? " (cut)" : "") << " of " << Line.m_Text.size() << " bytes";
}

std::vector<CLine> ReadLinesWithCuts(const std::string &Content)
{
	CTempDir Dir;
	EXPECT_TRUE(Dir.Valid());
	EXPECT_TRUE(Dir.WriteFile("lines.txt", Content));
	IOHANDLE File = io_open(Dir.Join("lines.txt").c_str(), IOFLAG_READ);
	EXPECT_NE(File, nullptr);
	CLineReader Reader;
	Reader.Init(File);
	std::vector<CLine> vLines;
	while(const char *pLine = Reader.Get())
	{
		vLines.push_back({pLine, Reader.LineCut(), Reader.LineNumber()});
		if(vLines.size() > 100000)
			break;
	}
	// The end stays the end.
	EXPECT_EQ(Reader.Get(), nullptr);
	io_close(File);
	return vLines;
}

std::vector<std::string> ReadLines(const std::string &Content)
{
	std::vector<std::string> vLines;
	for(const CLine &Line : ReadLinesWithCuts(Content))
	{
		EXPECT_FALSE(Line.m_Cut) << Line;
		vLines.push_back(Line.m_Text);
	}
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
	// The first read fills the buffer: after the 6-byte first line, A and then its last byte.
	const std::string Head = "12345\n";
	const std::string A(CLineReader::BUFFER_SIZE - Head.size() - 1, 'a');
	const std::string B(10, 'b');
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
		{"line moved on refill", "12345\n" + std::string(3000, 'c') + "\n" + B, {"12345", std::string(3000, 'c'), B}},
		// The longest line fills the buffer but its end: with an LF, a CR LF (the CR as the last
		// byte of the buffer) and a lone CR.
		{"longest line and lf", std::string(4096, 'd') + "\n" + B, {std::string(4096, 'd'), B}},
		{"longest line and cr lf", std::string(4096, 'd') + "\r\n" + B, {std::string(4096, 'd'), B}},
		{"longest line and cr", std::string(4096, 'd') + "\r" + B, {std::string(4096, 'd'), B}},
		{"longest line and cr cr lf", std::string(4096, 'd') + "\r\r\n" + B, {std::string(4096, 'd'), "", B}},
		{"longest line at the end of the file", std::string(4096, 'd'), {std::string(4096, 'd')}},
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

// A line longer than the longest comes back once, cut and marked, and the rest of it is skipped
// up to its end, whatever that end is and however many reads the rest takes; the next line and
// the line numbers go on after it.
TEST(LineReader, OverlongLineComesBackOnceCut)
{
	const std::string Cut(CLineReader::MAX_LINE_LENGTH, 'e');
	const std::string B(10, 'b');
	struct
	{
		const char *m_pName;
		std::string m_Content;
		std::vector<CLine> m_vLines;
	} aCases[] = {
		{"one byte too long", "x\n" + std::string(4097, 'e') + "\n" + B, {{"x", false, 1}, {Cut, true, 2}, {B, false, 3}}},
		{"100 KB line", std::string(100 * 1024, 'e') + "\n" + B + "\n", {{Cut, true, 1}, {B, false, 2}}},
		{"cr lf end", std::string(9000, 'e') + "\r\n" + B, {{Cut, true, 1}, {B, false, 2}}},
		{"lone cr end", std::string(9000, 'e') + "\r" + B, {{Cut, true, 1}, {B, false, 2}}},
		// the end of the rest falls exactly on a read: the CR is the last byte of the second read
		{"cr lf on a refill", std::string(2 * CLineReader::BUFFER_SIZE - 1, 'e') + "\r\n" + B, {{Cut, true, 1}, {B, false, 2}}},
		{"at the end of the file", std::string(9000, 'e'), {{Cut, true, 1}}},
		{"cr at the end of the file", std::string(9000, 'e') + "\r", {{Cut, true, 1}}},
		{"two in a row", std::string(5000, 'e') + "\n" + std::string(5000, 'e') + "\n\n" + B, {{Cut, true, 1}, {Cut, true, 2}, {"", false, 3}, {B, false, 4}}},
	};
	for(const auto &Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		EXPECT_EQ(ReadLinesWithCuts(Case.m_Content), Case.m_vLines);
	}
}

TEST(LineReader, ManyLinesAcrossManyRefills)
{
	std::string Content;
	std::vector<std::string> vExpected;
	for(int i = 0; i < 3000; i++)
	{
		std::string Line = "line " + std::to_string(i) + std::string(i % 37, '-');
		vExpected.push_back(Line);
		Content += Line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" :
															  "\r");
	}
	EXPECT_EQ(ReadLines(Content), vExpected);
}
