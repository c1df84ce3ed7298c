#include "linereader.h"

CLineReader::CLineReader() :
	m_BufferPos(0), m_BufferSize(0), m_BufferMaxSize(BUFFER_SIZE), m_File(0)
{
	m_aBuffer[0] = 0;
}

void CLineReader::Init(IOHANDLE File)
{
	m_BufferMaxSize = BUFFER_SIZE;
	m_BufferSize = 0;
	m_BufferPos = 0;
	m_File = File;
}

char *CLineReader::Get()
{
	unsigned LineStart = m_BufferPos;
	while(true)
	{
		// Refill at the end of the valid bytes, and also at a CR that is the last valid byte: the
		// byte after it decides whether it is a CR LF pair.
		if(m_BufferPos >= m_BufferSize || (m_aBuffer[m_BufferPos] == '\r' && m_BufferPos + 1 == m_BufferSize))
		{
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
				if(Left == 0)
					return 0;
				// End of the file, or a line that fills the whole buffer: what was started is one
				// line. A CR at the very end of the file is that line's terminator.
				unsigned End = Left;
				if(Left < m_BufferMaxSize && Scanned + 1 == Left && m_aBuffer[Scanned] == '\r')
					End = Scanned;
				m_aBuffer[End] = 0;
				m_BufferPos = Left;
				return m_aBuffer;
			}
			continue;
		}

		char c = m_aBuffer[m_BufferPos];
		if(c == '\n')
		{
			m_aBuffer[m_BufferPos] = 0;
			m_BufferPos++;
			return &m_aBuffer[LineStart];
		}
		if(c == '\r')
		{
			// The refill above guarantees the following byte is in the buffer.
			bool Pair = m_aBuffer[m_BufferPos + 1] == '\n';
			m_aBuffer[m_BufferPos] = 0;
			m_BufferPos += Pair ? 2 : 1;
			return &m_aBuffer[LineStart];
		}
		m_BufferPos++;
	}
}
