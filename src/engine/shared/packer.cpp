#include "packer.h"

#include "compression.h"

#include <base/system.h>

void CPacker::Reset()
{
	m_Error = 0;
	m_pCurrent = m_aBuffer;
	m_pEnd = m_aBuffer + PACKER_BUFFER_SIZE;
}

void CPacker::AddInt(int i)
{
	if(m_Error)
		return;

	// An integer takes at most 5 bytes; running this close to the end means a caller packs
	// far more than any message holds.
	if(m_pEnd - m_pCurrent < 6)
	{
		dbg_break();
	}
	m_pCurrent = CVariableInt::Pack(m_pCurrent, i);
}

void CPacker::AddString(const char *pStr, int Limit)
{
	if(m_Error)
		return;

	int Length = 0;
	if(Limit > 0)
	{
		while(Length < Limit && pStr[Length])
			Length++;
	}
	else
		Length = str_length(pStr);

	if(Length + 1 > m_pEnd - m_pCurrent)
	{
		m_Error = 1;
		return;
	}
	mem_copy(m_pCurrent, pStr, Length);
	m_pCurrent += Length;
	*m_pCurrent++ = 0;
}

void CPacker::AddRaw(const void *pData, int Size)
{
	if(m_Error)
		return;

	// A raw block never takes the last free byte.
	if(Size < 0 || Size >= m_pEnd - m_pCurrent)
	{
		m_Error = 1;
		return;
	}
	mem_copy(m_pCurrent, pData, Size);
	m_pCurrent += Size;
}

void CUnpacker::Reset(const void *pData, int Size)
{
	m_Error = 0;
	// The data are the caller's writable receive buffer; strings are cleaned in place.
	m_pStart = (unsigned char *)pData;
	m_pEnd = m_pStart + (Size > 0 ? Size : 0);
	m_pCurrent = m_pStart;
}

int CUnpacker::GetInt()
{
	if(m_Error)
		return 0;

	int i;
	const unsigned char *pNext = CVariableInt::UnpackBounded(m_pCurrent, m_pEnd, &i);
	if(!pNext)
	{
		m_Error = 1;
		return 0;
	}
	m_pCurrent = (unsigned char *)pNext;
	return i;
}

const char *CUnpacker::GetString(int SanitizeType)
{
	if(m_Error || m_pCurrent >= m_pEnd)
		return "";

	char *pStr = (char *)m_pCurrent;
	while(m_pCurrent < m_pEnd && *m_pCurrent)
		m_pCurrent++;
	if(m_pCurrent == m_pEnd)
	{
		m_Error = 1;
		return "";
	}
	m_pCurrent++;

	if(SanitizeType & SANITIZE)
		str_sanitize(pStr);
	else if(SanitizeType & SANITIZE_CC)
		str_sanitize_cc(pStr);
	return (SanitizeType & SKIP_START_WHITESPACES) ? str_skip_whitespaces(pStr) : pStr;
}

const unsigned char *CUnpacker::GetRaw(int Size)
{
	if(m_Error)
		return nullptr;

	if(Size < 0 || Size > m_pEnd - m_pCurrent)
	{
		m_Error = 1;
		return nullptr;
	}
	const unsigned char *pData = m_pCurrent;
	m_pCurrent += Size;
	return pData;
}
