/* Reads an open file line by line through a fixed buffer. */
#ifndef ENGINE_SHARED_LINEREADER_H
#define ENGINE_SHARED_LINEREADER_H

#include <base/system.h>

class CLineReader
{
public:
	enum
	{
		// The longest line that comes back whole, without its terminator.
		MAX_LINE_LENGTH = 4096,
		// The line and the first byte of its terminator; a CR LF pair that does not fit whole
		// is told apart by the next read.
		BUFFER_SIZE = MAX_LINE_LENGTH + 1,
	};

private:
	// One byte more than the capacity, so a line that fills the whole buffer can still be
	// terminated.
	char m_aBuffer[BUFFER_SIZE + 1];
	unsigned m_BufferPos;
	unsigned m_BufferSize;
	unsigned m_BufferMaxSize;
	IOHANDLE m_File; // not owned: the caller opens and closes it
	int m_LineNumber;
	bool m_LineCut;
	bool m_SkipRest; // the rest of a cut line is still to be skipped
	bool m_CrEnded; // the last line ended at a CR that was the last byte of a full buffer

public:
	CLineReader();

	void Init(IOHANDLE File);
	// The next line without its terminator (LF, CR LF or a lone CR), or null at the end of the
	// file. The line lives in the reader's buffer until the next call. A line longer than
	// MAX_LINE_LENGTH comes back cut to that length, with LineCut() true, and the rest of it is
	// skipped: it never comes back as lines of its own.
	char *Get();
	// Whether the line Get returned last was cut.
	bool LineCut() const { return m_LineCut; }
	// The number of the line Get returned last, from 1.
	int LineNumber() const { return m_LineNumber; }
};

#endif
