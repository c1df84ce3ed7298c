#include "linereader.h"

CLineReader::CLineReader() :
	m_BufferPos(0),
	m_BufferSize(0),
	m_BufferMaxSize(BUFFER_SIZE),
	m_File(0),
	m_LineNumber(0),
	m_LineCut(false),
	m_SkipRest(false),
	m_CrEnded(false)
{
	m_aBuffer[0] = 0;
}

void CLineReader::Init(IOHANDLE File)
{
	m_BufferMaxSize = BUFFER_SIZE;
	m_BufferSize = 0;
	m_BufferPos = 0;
	m_File = File;
	m_LineNumber = 0;
	m_LineCut = false;
	m_SkipRest = false;
	m_CrEnded = false;
}

char *CLineReader::Get()
{
	m_LineCut = false;
	unsigned LineStart = m_BufferPos;
	while(true)
	{
		// Refill at the end of the valid bytes, and also at a CR that is the last valid byte: the
		// byte after it decides whether it is a CR LF pair.
		if(m_BufferPos >= m_BufferSize || (m_aBuffer[m_BufferPos] == '\r' && m_BufferPos + 1 == m_BufferSize))
		{
			// What is left of a cut line goes as it is scanned.
			if(m_SkipRest)
				LineStart = m_BufferPos;
			unsigned Left = m_BufferSize - LineStart; // bytes of the started line
			unsigned Scanned = m_BufferPos - LineStart;
			if(LineStart > 0 && Left > 0)
				mem_move(m_aBuffer, &m_aBuffer[LineStart], Left);
			LineStart = 0;

			unsigned Read = 0;
			if(Left < m_BufferMaxSize && m_File)
				Read = io_read(m_File, &m_aBuffer[Left], m_BufferMaxSize - Left);
			m_BufferSize = Left + Read;
			m_BufferPos = Scanned;

			if(Read == 0)
			{
				if(Left == 0 || m_SkipRest)
				{
					// the end of the file, also inside a cut line
					m_SkipRest = false;
					m_BufferSize = m_BufferPos = 0;
					return 0;
				}
				unsigned End = Left;
				if(Scanned + 1 == Left && m_aBuffer[Scanned] == '\r')
				{
					// A CR ends the line: at the very end of the file, or as the last byte of a full
					// buffer, where an LF that follows belongs to it.
					End = Scanned;
					m_CrEnded = Left == m_BufferMaxSize;
				}
				else if(Left == m_BufferMaxSize)
				{
					// no end in sight: the line is longer than any that comes back whole
					End = MAX_LINE_LENGTH;
					m_LineCut = true;
					m_SkipRest = true;
				}
				m_aBuffer[End] = 0;
				m_BufferPos = Left;
				m_LineNumber++;
				return m_aBuffer;
			}
			continue;
		}

		char c = m_aBuffer[m_BufferPos];
		if(m_CrEnded)
		{
			m_CrEnded = false;
			if(c == '\n')
			{
				m_BufferPos++;
				LineStart = m_BufferPos;
				continue;
			}
		}
		if(c == '\n' || c == '\r')
		{
			// The refill above guarantees that the byte after a CR is in the buffer.
			const bool Pair = c == '\r' && m_aBuffer[m_BufferPos + 1] == '\n';
			m_aBuffer[m_BufferPos] = 0;
			m_BufferPos += Pair ? 2 : 1;
			if(m_SkipRest)
			{
				m_SkipRest = false;
				LineStart = m_BufferPos;
				continue;
			}
			m_LineNumber++;
			return &m_aBuffer[LineStart];
		}
		m_BufferPos++;
	}
}
