/* Fixed-buffer text functions and UTF-8. */
#include "system.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Works on NUL-terminated text in buffers supplied by the caller. The functions that take a
// destination size cut the text to fit and leave a size of zero or less untouched, whereas the
// sanitizers edit in place without changing the length. Comparison, search and number parsing work
// on bytes, and the UTF-8 functions share one lead-byte table of lengths, so that checking,
// decoding and cursor movement agree on where a sequence ends.
void str_copy(char *pDst, const char *pSrc, int DstSize)
{
	if(DstSize <= 0)
		return;
	strncpy(pDst, pSrc, (size_t)DstSize);
	pDst[DstSize - 1] = 0;
}

// pDst must already be terminated. DstSize is the whole buffer, not the room left: appending "cde"
// to "ab" with size 4 gives "abc".
void str_append(char *pDst, const char *pSrc, int DstSize)
{
	if(DstSize <= 0)
		return;
	int s = str_length(pDst);
	int i = 0;
	while(s < DstSize)
	{
		pDst[s] = pSrc[i];
		if(!pSrc[i])
			break;
		s++;
		i++;
	}
	pDst[DstSize - 1] = 0;
}

int str_length(const char *pStr)
{
	return (int)strlen(pStr);
}

// When the text is cut, the result is the length it would have had: formatting 10 characters into
// 8 bytes stores 7 and returns 10. It must not be used as an index without a check.
int str_format(char *pBuffer, int BufferSize, const char *pFormat, ...)
{
	if(BufferSize <= 0)
		return 0;
	va_list Args;
	va_start(Args, pFormat);
	int Ret = vsnprintf(pBuffer, (size_t)BufferSize, pFormat, Args);
	va_end(Args);
	pBuffer[BufferSize - 1] = 0;
	return Ret;
}

bool str_secret_equal(const char *pSecret, const char *pGuess)
{
	// The time taken depends on the guess alone: each of its bytes, the terminator included, is
	// compared with the byte at the secret's read position, which stops on the secret's
	// terminator without a branch. So neither how much of a guess was right nor the secret's
	// length shows in the time.
	const unsigned char *pS = (const unsigned char *)pSecret;
	const unsigned char *pG = (const unsigned char *)pGuess;
	unsigned Diff = 0;
	while(true)
	{
		// Differences are collected instead of returned early. A length mismatch also leaves a bit
		// set: for "abc" against "ab" the last step compares 'c' with the guess's terminator.
		Diff |= (unsigned)(*pS ^ *pG);
		pS += *pS != 0;
		if(*pG == 0)
			break;
		pG++;
	}
	return Diff == 0;
}

void str_sanitize_strong(char *pStr)
{
	for(unsigned char *p = (unsigned char *)pStr; *p; p++)
	{
		*p &= 0x7f;
		// The range test must follow the masking: byte 0x80 becomes 0, which would end the string
		// early if it were not turned into a space here.
		if(*p < 32)
			*p = ' ';
	}
}

void str_sanitize_cc(char *pStr)
{
	for(unsigned char *p = (unsigned char *)pStr; *p; p++)
	{
		if(*p < 32)
			*p = ' ';
	}
}

void str_sanitize(char *pStr)
{
	for(unsigned char *p = (unsigned char *)pStr; *p; p++)
	{
		// Unlike str_sanitize_cc, this keeps tabs and line breaks. Bytes from 0x80 up pass
		// through, so UTF-8 text survives.
		if(*p < 32 && *p != '\t' && *p != '\n' && *p != '\r')
			*p = ' ';
	}
}

char *str_skip_to_whitespace(char *pStr)
{
	// A carriage return does not end a word here, although str_skip_whitespaces skips it.
	while(*pStr && *pStr != ' ' && *pStr != '\t' && *pStr != '\n')
		pStr++;
	return pStr;
}

char *str_skip_whitespaces(char *pStr)
{
	while(*pStr == ' ' || *pStr == '\t' || *pStr == '\n' || *pStr == '\r')
		pStr++;
	return pStr;
}

static unsigned char AsciiLower(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

int str_comp_nocase(const char *pA, const char *pB)
{
	const unsigned char *a = (const unsigned char *)pA;
	const unsigned char *b = (const unsigned char *)pB;
	// Testing only a for its end is enough: if b ends first, its zero differs from the letter in a
	// and the loop stops.
	while(*a && AsciiLower(*a) == AsciiLower(*b))
	{
		a++;
		b++;
	}
	return (int)AsciiLower(*a) - (int)AsciiLower(*b);
}

int str_comp(const char *pA, const char *pB)
{
	return strcmp(pA, pB);
}

int str_comp_num(const char *pA, const char *pB, int Num)
{
	if(Num <= 0)
		return 0;
	return strncmp(pA, pB, (size_t)Num);
}

static bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

// Digit runs compare as numbers, so "map9" sorts before "map10": the runs have lengths 1 and 2,
// and the shorter one is less. Leading zeros count towards the length, which puts "map01" after
// "map1".
int str_comp_filenames(const char *pA, const char *pB)
{
	while(*pA && *pB)
	{
		if(IsDigit(*pA) && IsDigit(*pB))
		{
			const char *pRunA = pA;
			const char *pRunB = pB;
			while(IsDigit(*pA))
				pA++;
			while(IsDigit(*pB))
				pB++;
			long LenA = pA - pRunA;
			long LenB = pB - pRunB;
			if(LenA != LenB)
				return LenA < LenB ? -1 : 1;
			// Runs of equal length can be compared digit by digit, with no conversion that a long
			// run could overflow.
			for(long i = 0; i < LenA; i++)
			{
				if(pRunA[i] != pRunB[i])
					return pRunA[i] < pRunB[i] ? -1 : 1;
			}
			continue;
		}
		if(*pA != *pB)
			break;
		pA++;
		pB++;
	}
	return (int)(signed char)*pA - (int)(signed char)*pB;
}

const char *str_find_nocase(const char *pHaystack, const char *pNeedle)
{
	while(*pHaystack)
	{
		const char *a = pHaystack;
		const char *b = pNeedle;
		while(*a && *b && tolower((unsigned char)*a) == tolower((unsigned char)*b))
		{
			a++;
			b++;
		}
		// Reaching the end of the needle is a match, so an empty needle matches at the start of a
		// non-empty haystack. An empty haystack never enters the loop and gives nullptr.
		if(!*b)
			return pHaystack;
		pHaystack++;
	}
	return nullptr;
}

const char *str_find(const char *pHaystack, const char *pNeedle)
{
	while(*pHaystack)
	{
		const char *a = pHaystack;
		const char *b = pNeedle;
		while(*a && *b && *a == *b)
		{
			a++;
			b++;
		}
		if(!*b)
			return pHaystack;
		pHaystack++;
	}
	return nullptr;
}

void str_hex(char *pDst, int DstSize, const void *pData, int DataSize)
{
	static const char s_aHex[] = "0123456789ABCDEF";
	const unsigned char *pByte = (const unsigned char *)pData;
	// Without this a call that writes no byte would leave the destination unterminated.
	if(DstSize > 0)
		pDst[0] = 0;
	// Each byte takes three characters, and the terminator is rewritten after each one. The bound
	// leaves spare room: a DstSize of 32 allows 4 bytes, and below 20 none are written.
	for(int b = 0; b < DataSize && b < DstSize / 4 - 4; b++)
	{
		pDst[b * 3] = s_aHex[pByte[b] >> 4];
		pDst[b * 3 + 1] = s_aHex[pByte[b] & 0xf];
		pDst[b * 3 + 2] = ' ';
		pDst[b * 3 + 3] = 0;
	}
}

void str_timestamp(char *pBuffer, int BufferSize)
{
	time_t Now = time(nullptr);
	struct tm TimeInfo;
	// localtime_r fills a local structure, so threads do not share the static one that localtime
	// uses.
	localtime_r(&Now, &TimeInfo);
	char aBuf[64];
	strftime(aBuf, sizeof(aBuf), "%Y-%m-%d_%H-%M-%S", &TimeInfo);
	str_copy(pBuffer, aBuf, BufferSize);
}

int str_isspace(char c)
{
	return c == ' ' || c == '\n' || c == '\t';
}

char str_uppercase(char c)
{
	if(c >= 'a' && c <= 'z')
		return (char)(c - 'a' + 'A');
	return c;
}

unsigned str_quickhash(const char *pStr)
{
	unsigned Hash = 5381;
	// The cast to signed char gives the same hash whether plain char is signed or not: byte 0xFF
	// adds -1. Unsigned arithmetic wraps, and "a" gives 5381 * 33 + 97 = 177670.
	for(; *pStr; pStr++)
		Hash = Hash * 33 + (unsigned)(int)(signed char)*pStr;
	return Hash;
}

int str_toint(const char *pStr)
{
	// Text without leading digits gives 0, and anything after the number is ignored.
	return (int)strtol(pStr, nullptr, 10);
}

float str_tofloat(const char *pStr)
{
	return (float)strtod(pStr, nullptr);
}

/* UTF-8 */

static bool Utf8IsCont(unsigned char c)
{
	return (c & 0xC0) == 0x80;
}

// Number of bytes of the sequence that the lead byte starts, 0 for a byte that cannot lead one.
static int Utf8SeqLength(unsigned char c)
{
	if(c < 0x80)
		return 1;
	if(c >= 0xC0 && c <= 0xDF)
		return 2;
	if(c >= 0xE0 && c <= 0xEF)
		return 3;
	if(c >= 0xF0 && c <= 0xF7)
		return 4;
	return 0;
}

int str_utf8_check(const char *pStr)
{
	const unsigned char *p = (const unsigned char *)pStr;
	while(*p)
	{
		int Len = Utf8SeqLength(*p);
		if(Len == 0)
			return 0;
		for(int i = 1; i < Len; i++)
		{
			// The terminator is not a continuation byte, so a sequence cut short fails here before
			// anything past the end is read.
			if(!Utf8IsCont(p[i]))
				return 0;
		}
		p += Len;
	}
	return 1;
}

// Writes up to 4 bytes without a terminator and returns how many, or 0 for a value outside 0 to
// 0x10FFFF. 0x20AC becomes E2 82 AC.
int str_utf8_encode(char *pPtr, int Chr)
{
	unsigned char *p = (unsigned char *)pPtr;
	if(Chr < 0)
		return 0;
	if(Chr < 0x80)
	{
		p[0] = (unsigned char)Chr;
		return 1;
	}
	if(Chr < 0x800)
	{
		p[0] = (unsigned char)(0xC0 | (Chr >> 6));
		p[1] = (unsigned char)(0x80 | (Chr & 0x3F));
		return 2;
	}
	if(Chr <= 0xFFFF)
	{
		p[0] = (unsigned char)(0xE0 | (Chr >> 12));
		p[1] = (unsigned char)(0x80 | ((Chr >> 6) & 0x3F));
		p[2] = (unsigned char)(0x80 | (Chr & 0x3F));
		return 3;
	}
	if(Chr <= 0x10FFFF)
	{
		p[0] = (unsigned char)(0xF0 | (Chr >> 18));
		p[1] = (unsigned char)(0x80 | ((Chr >> 12) & 0x3F));
		p[2] = (unsigned char)(0x80 | ((Chr >> 6) & 0x3F));
		p[3] = (unsigned char)(0x80 | (Chr & 0x3F));
		return 4;
	}
	return 0;
}

// Moves *ppStr past what was read and returns the code point, 0 at the end of the text, or -1 for
// a bad sequence. At the terminator the pointer still advances, so a loop must stop on 0.
int str_utf8_decode(const char **ppStr)
{
	const unsigned char *p = (const unsigned char *)*ppStr;
	unsigned char Lead = *p;
	if(Lead < 0x80)
	{
		(*ppStr)++;
		return Lead;
	}

	int Len = Utf8SeqLength(Lead);
	if(Len == 0)
	{
		(*ppStr)++;
		return -1;
	}

	// Indexed by sequence length; lengths 0 and 1 have returned before this point. For E2 82 AC,
	// Chr goes 0x2, 0x82, 0x20AC.
	static const unsigned char s_aLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
	int Chr = Lead & s_aLeadMask[Len];
	p++;
	for(int i = 1; i < Len; i++, p++)
	{
		// The pointer stays on the terminator, so the next call returns 0 instead of running past
		// the end.
		if(*p == 0)
		{
			*ppStr = (const char *)p;
			return -1;
		}
		Chr = (Chr << 6) | (*p & 0x3F);
	}
	*ppStr = (const char *)p;
	// A multi-byte encoding of zero is reported as an error, so that 0 keeps meaning the end of
	// the text.
	return Chr == 0 ? -1 : Chr;
}

int str_utf8_forward(const char *pStr, int Cursor)
{
	const unsigned char *p = (const unsigned char *)pStr + Cursor;
	if(!*p)
		return Cursor;
	int Len = Utf8SeqLength(*p);
	if(Len <= 1)
		return Cursor + 1;
	for(int i = 1; i < Len; i++)
	{
		// A sequence cut off by the end of the text moves the cursor to the terminator, not beyond
		// it.
		if(!p[i])
			return Cursor + i;
	}
	return Cursor + Len;
}

int str_utf8_rewind(const char *pStr, int Cursor)
{
	while(Cursor > 0)
	{
		Cursor--;
		// Steps back over continuation bytes to the byte that starts the character, stopping at 0
		// even if none is found.
		if(!Utf8IsCont((unsigned char)pStr[Cursor]))
			break;
	}
	return Cursor;
}

void str_utf8_copy(char *pDst, const char *pSrc, int DstSize)
{
	if(DstSize <= 0)
		return;
	int Len = 0;
	while(Len < DstSize - 1 && pSrc[Len])
		Len++;
	// Cut inside a sequence: go back to its lead byte (at most three steps, so that a run of
	// stray continuation bytes is cut like any other byte).
	if(pSrc[Len] && Utf8IsCont((unsigned char)pSrc[Len]))
	{
		int Cut = Len;
		for(int Step = 0; Step < 3 && Cut > 0 && Utf8IsCont((unsigned char)pSrc[Cut]); Step++)
			Cut--;
		if(((unsigned char)pSrc[Cut] & 0xC0) == 0xC0)
			Len = Cut;
	}
	mem_copy(pDst, pSrc, Len);
	pDst[Len] = 0;
}

// The code point of the well-formed sequence at p (RFC 3629: the shortest form, no surrogates,
// nothing above U+10FFFF), its length in *pLen; or -1 for an ill-formed one, with *pLen the
// length of its longest start that could still have been well-formed (at least 1 byte), which
// one replacement character stands for.
static int Utf8DecodeStrict(const unsigned char *p, int *pLen)
{
	const unsigned char Lead = p[0];
	*pLen = 1;
	if(Lead < 0x80)
		return Lead;

	int Len;
	int Chr;
	unsigned char SecondMin = 0x80, SecondMax = 0xBF;
	if(Lead >= 0xC2 && Lead <= 0xDF)
	{
		Len = 2;
		Chr = Lead & 0x1F;
	}
	else if(Lead >= 0xE0 && Lead <= 0xEF)
	{
		Len = 3;
		Chr = Lead & 0x0F;
		if(Lead == 0xE0)
			SecondMin = 0xA0; // over-long below
		else if(Lead == 0xED)
			SecondMax = 0x9F; // surrogates above
	}
	else if(Lead >= 0xF0 && Lead <= 0xF4)
	{
		Len = 4;
		Chr = Lead & 0x07;
		if(Lead == 0xF0)
			SecondMin = 0x90; // over-long below
		else if(Lead == 0xF4)
			SecondMax = 0x8F; // above U+10FFFF
	}
	else
		return -1; // a continuation byte, an over-long lead (C0, C1) or F5 and up

	for(int i = 1; i < Len; i++)
	{
		const unsigned char Min = i == 1 ? SecondMin : 0x80;
		const unsigned char Max = i == 1 ? SecondMax : 0xBF;
		if(p[i] < Min || p[i] > Max)
		{
			*pLen = i;
			return -1;
		}
		Chr = (Chr << 6) | (p[i] & 0x3F);
	}
	*pLen = Len;
	return Chr;
}

// Control characters, the line and paragraph separators, and the format characters (general
// category Cf): nothing a reader sees as a letter, but each can hide, reorder or break the text
// around it.
static bool Utf8IsHidden(int Chr)
{
	static const struct
	{
		int m_First;
		int m_Last;
	} s_aRanges[] = {
		{0x0000, 0x001F},
		{0x007F, 0x009F},
		{0x00AD, 0x00AD},
		{0x0600, 0x0605},
		{0x061C, 0x061C},
		{0x06DD, 0x06DD},
		{0x070F, 0x070F},
		{0x0890, 0x0891},
		{0x08E2, 0x08E2},
		{0x180E, 0x180E},
		{0x200B, 0x200F},
		{0x2028, 0x202E},
		{0x2060, 0x2064},
		{0x2066, 0x206F},
		{0xFEFF, 0xFEFF},
		{0xFFF9, 0xFFFB},
		{0x110BD, 0x110BD},
		{0x110CD, 0x110CD},
		{0x13430, 0x1343F},
		{0x1BCA0, 0x1BCA3},
		{0x1D173, 0x1D17A},
		{0xE0001, 0xE0001},
		{0xE0020, 0xE007F},
	};
	for(const auto &Range : s_aRanges)
	{
		if(Chr >= Range.m_First && Chr <= Range.m_Last)
			return true;
	}
	return false;
}

void str_utf8_clean(char *pDst, const char *pSrc, int DstSize)
{
	if(DstSize <= 0)
		return;
	const unsigned char *p = (const unsigned char *)pSrc;
	int Len = 0;
	while(*p)
	{
		int SeqLen;
		const int Chr = Utf8DecodeStrict(p, &SeqLen);
		// A replacement can be longer than what it replaces, so each character is placed whole
		// or not at all, as str_utf8_copy cuts.
		char aChr[4];
		int ChrLen;
		if(Chr < 0)
			ChrLen = str_utf8_encode(aChr, 0xFFFD);
		else if(Utf8IsHidden(Chr))
		{
			aChr[0] = ' ';
			ChrLen = 1;
		}
		else
		{
			mem_copy(aChr, p, SeqLen);
			ChrLen = SeqLen;
		}
		if(Len + ChrLen > DstSize - 1)
			break;
		mem_copy(pDst + Len, aChr, ChrLen);
		Len += ChrLen;
		p += SeqLen;
	}
	pDst[Len] = 0;
}
