/* What every fuzz target shares.
 *
 * A target defines FuzzSetup, FuzzSeeds and libFuzzer's LLVMFuzzerTestOneInput. The
 * initialisation hook of this file builds the protocol's Huffman coder, runs FuzzSetup and, when
 * the program is started as
 *
 *     fuzz_<name> --write-seeds DIR
 *
 * writes the target's seed corpus into DIR, one file per seed, and exits. Seeds are made by the
 * target's own code from the real encoders (packet layer, snapshot builder, map builder, demo
 * recorder), never taken from elsewhere.
 */
#ifndef FUZZ_SUPPORT_FUZZ_COMMON_H
#define FUZZ_SUPPORT_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFuzzSeeds
{
	std::vector<std::vector<unsigned char>> m_vSeeds;

public:
	void Add(const void *pData, size_t Size);
	void Add(const std::vector<unsigned char> &vData) { Add(vData.data(), vData.size()); }
	void Add(const std::string &Data) { Add(Data.data(), Data.size()); }
	const std::vector<std::vector<unsigned char>> &All() const { return m_vSeeds; }
};

// Once per process, before the first input.
void FuzzSetup();
void FuzzSeeds(CFuzzSeeds *pSeeds);

// A finding of a target's own checks: prints the reason and aborts, which libFuzzer reports as
// a crash and saves the input of.
[[noreturn]] void FuzzFail(const char *pFormat, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(Cond, ...) \
	do \
	{ \
		if(!(Cond)) \
			FuzzFail(__VA_ARGS__); \
	} while(0)

// Every block of the tracking allocator (mem_alloc) stays reachable from the allocator's own
// list, so the leak sanitizer never reports one. Alive around one input, this fails when the
// allocator holds more live blocks at the end than at the start.
class CFuzzAllocationCheck
{
	int m_Before;

public:
	CFuzzAllocationCheck();
	~CFuzzAllocationCheck();
	CFuzzAllocationCheck(const CFuzzAllocationCheck &) = delete;
	CFuzzAllocationCheck &operator=(const CFuzzAllocationCheck &) = delete;
};

// Reads an input front to back. Past its end every read gives 0 or nothing, so a target never
// reads outside the input however it was cut.
class CFuzzReader
{
	const unsigned char *m_pData;
	size_t m_Size;
	size_t m_Pos;

public:
	CFuzzReader(const uint8_t *pData, size_t Size) :
		m_pData(pData),
		m_Size(Size),
		m_Pos(0) {}

	bool AtEnd() const { return m_Pos >= m_Size; }
	size_t Left() const { return m_Size - m_Pos; }

	unsigned U8();
	unsigned U16(); // little-endian
	unsigned U32(); // little-endian
	// Up to Size bytes, fewer at the end; *pGot receives their count.
	const unsigned char *Bytes(size_t Size, size_t *pGot);
	const unsigned char *Rest(size_t *pGot) { return Bytes(Left(), pGot); }
};

// Writes the little-endian forms that CFuzzReader reads, for the seed generators.
void FuzzPutU8(std::vector<unsigned char> *pOut, unsigned Value);
void FuzzPutU16(std::vector<unsigned char> *pOut, unsigned Value);
void FuzzPutU32(std::vector<unsigned char> *pOut, unsigned Value);
void FuzzPutBytes(std::vector<unsigned char> *pOut, const void *pData, size_t Size);

#endif
