/* Datagrams and message bodies for the seed generators of the network targets, written with
 * the protocol's own chunk-header packer and message packer.
 */
#ifndef FUZZ_SUPPORT_FUZZ_PACKETS_H
#define FUZZ_SUPPORT_FUZZ_PACKETS_H

#include <string>
#include <vector>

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

#endif
