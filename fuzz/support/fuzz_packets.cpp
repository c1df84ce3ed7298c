/*
 * Builds packets and messages for seed corpora and reads datagram operands back out of fuzz
 * inputs. Message bytes from CFuzzMsg become the data of a chunk, FuzzPacket frames the chunks,
 * and a FuzzPut function stores the result in a seed. Each FuzzRead function expects the field
 * order its FuzzPut counterpart writes, so change the two together. The op byte is the exception:
 * FuzzPut writes it, but the caller must consume it before reading the operand.
 */
#include "fuzz_packets.h"

#include "fuzz_common.h"

#include <engine/shared/compression.h>
#include <engine/shared/network.h>

#include <cstring>

// Ack is split over the header: bits 8 to 11 share byte 0 with the flags and the low eight fill
// byte 1, so flags 1 with ack 0x123 give 0x11 0x23. The chunk count is one byte, which allows at
// most 255 chunks.
std::vector<unsigned char> FuzzPacket(int PacketFlags, int Ack, const std::vector<CFuzzChunk> &vChunks)
{
	std::vector<unsigned char> vOut;
	vOut.push_back((unsigned char)(((PacketFlags << 4) & 0xf0) | ((Ack >> 8) & 0x0f)));
	vOut.push_back((unsigned char)(Ack & 0xff));
	vOut.push_back((unsigned char)vChunks.size());
	for(const CFuzzChunk &Chunk : vChunks)
	{
		CNetChunkHeader Header;
		Header.m_Flags = Chunk.m_Vital ? NET_CHUNKFLAG_VITAL : 0;
		Header.m_Size = (int)Chunk.m_vData.size();
		Header.m_Sequence = Chunk.m_Sequence;
		unsigned char aHeader[NET_MAX_CHUNKHEADERSIZE];
		unsigned char *pEnd = Header.Pack(aHeader);
		vOut.insert(vOut.end(), aHeader, pEnd);
		vOut.insert(vOut.end(), Chunk.m_vData.begin(), Chunk.m_vData.end());
	}
	return vOut;
}

std::vector<unsigned char> FuzzControl(int Ack, int ControlMsg, const std::string &Extra)
{
	std::vector<unsigned char> vOut;
	vOut.push_back((unsigned char)((NET_PACKETFLAG_CONTROL << 4) | ((Ack >> 8) & 0x0f)));
	vOut.push_back((unsigned char)(Ack & 0xff));
	vOut.push_back(0);
	vOut.push_back((unsigned char)ControlMsg);
	vOut.insert(vOut.end(), Extra.begin(), Extra.end());
	return vOut;
}

std::vector<unsigned char> FuzzConnless(const std::vector<unsigned char> &vData)
{
	std::vector<unsigned char> vOut(NET_PACKETHEADERSIZE_CONNLESS, 0xff);
	vOut.insert(vOut.end(), vData.begin(), vData.end());
	return vOut;
}

// Id 5 is packed as 11 with the system flag and as 10 without it.
CFuzzMsg::CFuzzMsg(int MsgID, bool System)
{
	Int((MsgID << 1) | (System ? 1 : 0));
}

CFuzzMsg &CFuzzMsg::Int(int Value)
{
	unsigned char aBuf[8];
	unsigned char *pEnd = CVariableInt::Pack(aBuf, Value);
	m_vData.insert(m_vData.end(), aBuf, pEnd);
	return *this;
}

CFuzzMsg &CFuzzMsg::Str(const char *pText)
{
	m_vData.insert(m_vData.end(), pText, pText + strlen(pText) + 1);
	return *this;
}

CFuzzMsg &CFuzzMsg::Raw(const void *pData, int Size)
{
	const unsigned char *p = (const unsigned char *)pData;
	m_vData.insert(m_vData.end(), p, p + Size);
	return *this;
}

// A cut input gives a shorter datagram, not a failure. The mask limits the long form to 2047
// bytes.
std::vector<unsigned char> FuzzReadDatagram(CFuzzReader *pReader, bool Long)
{
	const size_t Length = Long ? (pReader->U16() & 0x7ff) : pReader->U8();
	size_t Got;
	const unsigned char *pBytes = pReader->Bytes(Length, &Got);
	return std::vector<unsigned char>(pBytes, pBytes + Got);
}

void FuzzPutDatagram(std::vector<unsigned char> *pOut, unsigned Op, unsigned LongFlag, const std::vector<unsigned char> &vData)
{
	if(vData.size() < 256)
	{
		FuzzPutU8(pOut, Op);
		FuzzPutU8(pOut, (unsigned)vData.size());
	}
	else
	{
		FuzzPutU8(pOut, Op | LongFlag);
		FuzzPutU16(pOut, (unsigned)vData.size());
	}
	FuzzPutBytes(pOut, vData.data(), vData.size());
}

bool FuzzReadCompressedDatagram(CFuzzReader *pReader, std::vector<unsigned char> *pDatagram)
{
	size_t Got;
	const unsigned char *pHeader = pReader->Bytes(NET_PACKETHEADERSIZE, &Got);
	if(Got < NET_PACKETHEADERSIZE)
		return false;
	unsigned char aDatagram[NET_MAX_PACKETSIZE + 64];
	aDatagram[0] = pHeader[0] | (NET_PACKETFLAG_COMPRESSION << 4);
	aDatagram[1] = pHeader[1];
	aDatagram[2] = pHeader[2];
	// Got is reused here and now counts the payload, at most 255 bytes because its length is one
	// byte.
	const unsigned char *pPayload = pReader->Bytes(pReader->U8(), &Got);
	const int Compressed = CNetBase::Compress(pPayload, (int)Got, &aDatagram[NET_PACKETHEADERSIZE], (int)sizeof(aDatagram) - NET_PACKETHEADERSIZE);
	if(Compressed < 0)
		return false;
	pDatagram->assign(aDatagram, aDatagram + NET_PACKETHEADERSIZE + Compressed);
	return true;
}

// vPacket must hold at least a whole header, or the subtraction wraps, and at most 255 bytes after
// it. The payload is stored plain; the reader compresses it.
void FuzzPutCompressedDatagram(std::vector<unsigned char> *pOut, unsigned Op, const std::vector<unsigned char> &vPacket)
{
	FuzzPutU8(pOut, Op);
	FuzzPutBytes(pOut, vPacket.data(), NET_PACKETHEADERSIZE);
	FuzzPutU8(pOut, (unsigned)(vPacket.size() - NET_PACKETHEADERSIZE));
	FuzzPutBytes(pOut, vPacket.data() + NET_PACKETHEADERSIZE, vPacket.size() - NET_PACKETHEADERSIZE);
}
