/* Huffman decoding alone: the input is a compressed payload as a packet or a demo chunk carries
 * it. It is decoded with the capacity of a packet and with a large one; what decodes must
 * decode the same within exactly its own size, fail with one byte less, and survive a round
 * trip through the encoder, whose output size must match the code lengths. The input is also
 * taken as plain data and compressed and decoded back.
 */
#include "support/fuzz_common.h"

#include <engine/shared/huffman.h>
#include <engine/shared/network.h>

#include <cstring>
#include <vector>

namespace
{

enum
{
	LARGE_CAPACITY = 64 * 1024,
};

// Exactly Capacity bytes, so that a write past them is a sanitizer finding.
int Decode(const unsigned char *pData, size_t Size, int Capacity, std::vector<unsigned char> *pOut)
{
	pOut->assign(Capacity > 0 ? Capacity : 1, 0);
	const int Result = CNetBase::Decompress(pData, (int)Size, Capacity > 0 ? pOut->data() : nullptr, Capacity);
	FUZZ_CHECK(Result >= -1 && Result <= Capacity, "decoding gave %d with capacity %d", Result, Capacity);
	pOut->resize(Result > 0 ? Result : 0);
	return Result;
}

// floor(T / 8) + 1 bytes for T code bits, the end-of-data code included.
int ExpectedCompressedSize(const unsigned char *pData, size_t Size)
{
	long long Bits = CNetBase::ms_Huffman.CodeLength(CHuffman::HUFFMAN_EOF_SYMBOL);
	for(size_t i = 0; i < Size; i++)
		Bits += CNetBase::ms_Huffman.CodeLength(pData[i]);
	return (int)(Bits / 8 + 1);
}

void CheckRoundTrip(const unsigned char *pData, size_t Size)
{
	const int Expected = ExpectedCompressedSize(pData, Size);
	std::vector<unsigned char> vCompressed(Expected);
	const int CompressedSize = CNetBase::Compress(pData, (int)Size, vCompressed.data(), Expected);
	FUZZ_CHECK(CompressedSize == Expected, "%zu bytes compressed to %d, the code lengths say %d", Size, CompressedSize, Expected);
	if(Expected > 1)
	{
		std::vector<unsigned char> vShort(Expected - 1);
		FUZZ_CHECK(CNetBase::Compress(pData, (int)Size, vShort.data(), Expected - 1) == -1, "compression fitted one byte less than it needs");
	}

	std::vector<unsigned char> vBack;
	const int BackSize = Decode(vCompressed.data(), CompressedSize, (int)Size, &vBack);
	FUZZ_CHECK(BackSize == (int)Size && (Size == 0 || memcmp(vBack.data(), pData, Size) == 0), "round trip of %zu bytes gave %d bytes", Size, BackSize);
}

} // namespace

void FuzzSetup()
{
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	std::vector<std::vector<unsigned char>> vPlain;
	vPlain.push_back({});
	vPlain.push_back({0x00});
	vPlain.push_back({0x61, 0x62, 0x63});
	vPlain.push_back({0, 0, 0, 0});
	std::vector<unsigned char> vAll;
	for(int i = 0; i < 256; i++)
		vAll.push_back((unsigned char)i);
	vPlain.push_back(vAll);
	// A vital chunk with a chat message, the way packets look inside.
	const unsigned char aChunk[] = {0x40, 0x0a, 0x01, 0x22, 0x00, 'h', 'e', 'l', 'l', 'o', 0x00, 0x00};
	vPlain.emplace_back(aChunk, aChunk + sizeof(aChunk));
	vPlain.push_back(std::vector<unsigned char>(600, 0));

	for(const std::vector<unsigned char> &vData : vPlain)
	{
		std::vector<unsigned char> vOut(LARGE_CAPACITY);
		const int Size = CNetBase::Compress(vData.data(), (int)vData.size(), vOut.data(), (int)vOut.size());
		if(Size > 0)
			pSeeds->Add(vOut.data(), Size);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	std::vector<unsigned char> vPacket;
	const int PacketSize = Decode(pData, Size, NET_MAX_PAYLOAD, &vPacket);

	std::vector<unsigned char> vLarge;
	const int LargeSize = Decode(pData, Size, LARGE_CAPACITY, &vLarge);
	if(PacketSize >= 0)
		FUZZ_CHECK(LargeSize == PacketSize && vLarge == vPacket, "a larger capacity changed the result (%d, %d)", PacketSize, LargeSize);

	if(LargeSize >= 0)
	{
		std::vector<unsigned char> vExact;
		FUZZ_CHECK(Decode(pData, Size, LargeSize, &vExact) == LargeSize && vExact == vLarge, "decoding into exactly %d bytes failed", LargeSize);
		if(LargeSize > 0)
		{
			std::vector<unsigned char> vShort;
			FUZZ_CHECK(Decode(pData, Size, LargeSize - 1, &vShort) == -1, "%d bytes decoded into %d", LargeSize, LargeSize - 1);
		}
		CheckRoundTrip(vLarge.data(), vLarge.size());
	}

	if(Size <= LARGE_CAPACITY)
		CheckRoundTrip(pData, Size);
	return 0;
}
