/* Datagrams and message bodies for the seed generators of the network targets, written with
 * the protocol's own chunk-header packer and message packer.
 */
#ifndef FUZZ_SUPPORT_FUZZ_PACKETS_H
#define FUZZ_SUPPORT_FUZZ_PACKETS_H

#include <string>
#include <vector>

class CFuzzReader;

struct CFuzzChunk
{
	bool m_Vital;
	int m_Sequence; // vital chunks only
	std::vector<unsigned char> m_vData;
};

// An uncompressed connection packet: header, then the chunks back to back.
std::vector<unsigned char> FuzzPacket(int PacketFlags, int Ack, const std::vector<CFuzzChunk> &vChunks);
// A control packet: the message byte and its extra bytes.
std::vector<unsigned char> FuzzControl(int Ack, int ControlMsg, const std::string &Extra = std::string());
// Six 0xff bytes, then the data.
std::vector<unsigned char> FuzzConnless(const std::vector<unsigned char> &vData);

// A message as a chunk carries it: the id with the system flag in bit 0, then the body (ints
// as variable-length integers, strings with their terminator), in the order given.
class CFuzzMsg
{
	std::vector<unsigned char> m_vData;

public:
	CFuzzMsg(int MsgID, bool System);
	CFuzzMsg &Int(int Value);
	CFuzzMsg &Str(const char *pText);
	CFuzzMsg &Raw(const void *pData, int Size);
	const std::vector<unsigned char> &Data() const { return m_vData; }
};

// Operands of the datagram operations of the network targets, read from an input and written
// by their seed generators.
//
// A datagram: a length byte, or with Long a 16-bit length of which the low 11 bits count, then
// the bytes. FuzzPutDatagram writes Op (with LongFlag added when the bytes need the long
// length) and the operand.
std::vector<unsigned char> FuzzReadDatagram(CFuzzReader *pReader, bool Long);
void FuzzPutDatagram(std::vector<unsigned char> *pOut, unsigned Op, unsigned LongFlag, const std::vector<unsigned char> &vData);
// A compressed datagram: three header bytes, a length byte and a payload that is Huffman-coded
// on reading, with the compression flag set in the header. Reading fails when the input ends
// inside the header. FuzzPutCompressedDatagram writes Op and the operand of a plain packet.
bool FuzzReadCompressedDatagram(CFuzzReader *pReader, std::vector<unsigned char> *pDatagram);
void FuzzPutCompressedDatagram(std::vector<unsigned char> *pOut, unsigned Op, const std::vector<unsigned char> &vPacket);

#endif
