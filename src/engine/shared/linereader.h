/* Reads an open file line by line through a fixed buffer. */
#ifndef ENGINE_SHARED_LINEREADER_H
#define ENGINE_SHARED_LINEREADER_H

#include <base/system.h>

class CLineReader
{
public:
	enum
	{
		BUFFER_SIZE = 4096,
	};

private:
	// One byte more than the capacity, so a line that fills the whole buffer can still be
	// terminated.
	char m_aBuffer[BUFFER_SIZE + 1];
	unsigned m_BufferPos;
	unsigned m_BufferSize;
	unsigned m_BufferMaxSize;
	IOHANDLE m_File; // not owned: the caller opens and closes it

public:
	CLineReader();

	void Init(IOHANDLE File);
	// The next line without its terminator (LF, CR LF or a lone CR), or null at the end of the
	// file. The line lives in the reader's buffer until the next call. A line longer than the
	// buffer comes back in pieces of BUFFER_SIZE bytes.
	char *Get();
};

#endif
