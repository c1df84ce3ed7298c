/* Message bodies: variable-length integers, NUL-terminated strings and raw blocks, written into
 * a fixed buffer and read back with a sticky error flag instead of per-call checks.
 */
#ifndef ENGINE_SHARED_PACKER_H
#define ENGINE_SHARED_PACKER_H

class CPacker
{
public:
	enum
	{
		PACKER_BUFFER_SIZE = 1024 * 2,
	};

private:
	unsigned char m_aBuffer[PACKER_BUFFER_SIZE];
	unsigned char *m_pCurrent;
	unsigned char *m_pEnd;
	int m_Error;

public:
	CPacker() { Reset(); }

	void Reset();

	// Stops the process (dbg_break) when fewer than 6 bytes are free: no body holds that many
	// integers, so it can only be a programming error.
	void AddInt(int i);
	// At most Limit bytes of the text when Limit > 0, the whole text otherwise, then a NUL.
	// Sets the error flag (and writes nothing) when that does not fit.
	void AddString(const char *pStr, int Limit);
	// Sets the error flag unless Size is smaller than the free space.
	void AddRaw(const void *pData, int Size);

	int Size() const { return (int)(m_pCurrent - m_aBuffer); }
	const unsigned char *Data() const { return m_aBuffer; }
	// The sender rewrites the first byte (the message id) in place.
	unsigned char *Data() { return m_aBuffer; }
	bool Error() const { return m_Error != 0; }
};

class CUnpacker
{
	unsigned char *m_pStart;
	unsigned char *m_pCurrent;
	unsigned char *m_pEnd;
	int m_Error;

public:
	enum
	{
		// Bytes below 32 other than tab, line feed and carriage return become blanks.
		SANITIZE = 1,
		// Every byte below 32 becomes a blank (ignored when SANITIZE is set too).
		SANITIZE_CC = 2,
		// The text starts after its leading blanks, tabs, line feeds and carriage returns.
		SKIP_START_WHITESPACES = 4,
	};

	CUnpacker() { Reset(nullptr, 0); }

	// The data stay the caller's; GetString cleans strings in place inside them.
	void Reset(const void *pData, int Size);

	// 0 with the error flag set when the data end or the integer is cut off.
	int GetInt();
	// The empty text at the end of the data (error flag untouched) or when no NUL follows
	// (error flag set). Otherwise the text, cleaned in place by the flags.
	const char *GetString(int SanitizeType = SANITIZE);
	// Null with the error flag set when Size is negative or more than the bytes left.
	const unsigned char *GetRaw(int Size);

	bool Error() const { return m_Error != 0; }
};

#endif
