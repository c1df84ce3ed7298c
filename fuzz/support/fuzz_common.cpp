/*
 * Turns raw input bytes into values for the fuzz targets, writes the same little-endian layout for
 * their seeds, and ends the process when a check fails. At start-up LLVMFuzzerInitialize prepares
 * the network code and the target's own state, then either writes the seeds and exits or returns
 * to libFuzzer. The readers share one position that moves forward and stops at the end of the
 * input.
 */
#include "fuzz_common.h"

#include <base/system.h>
#include <engine/shared/network.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

void CFuzzSeeds::Add(const void *pData, size_t Size)
{
	const unsigned char *pBytes = (const unsigned char *)pData;
	m_vSeeds.emplace_back(pBytes, pBytes + Size);
}

void FuzzFail(const char *pFormat, ...)
{
	va_list Args;
	va_start(Args, pFormat);
	fprintf(stderr, "==fuzz== check failed: ");
	vfprintf(stderr, pFormat, Args);
	fprintf(stderr, "\n");
	va_end(Args);
	fflush(stderr);
	// abort raises SIGABRT, which libFuzzer reports as a crash and saves the input for.
	abort();
}

CFuzzAllocationCheck::CFuzzAllocationCheck() :
	m_Before(mem_stats()->active_allocations)
{
}

CFuzzAllocationCheck::~CFuzzAllocationCheck()
{
	const int After = mem_stats()->active_allocations;
	// Only growth fails: an input that frees older blocks may end below the starting count.
	if(After > m_Before)
		FuzzFail("the tracking allocator holds %d more live blocks after the input than before it", After - m_Before);
}

unsigned CFuzzReader::U8()
{
	// Past the end every read gives 0, so a truncated number gets zero high bytes: a lone 0x34
	// read by U16 is 0x0034.
	if(m_Pos >= m_Size)
		return 0;
	return m_pData[m_Pos++];
}

unsigned CFuzzReader::U16()
{
	// Read in its own statement because C++ leaves the operand order of | open; bytes 34 12 must
	// give 0x1234.
	const unsigned Low = U8();
	return Low | (U8() << 8);
}

unsigned CFuzzReader::U32()
{
	const unsigned Low = U16();
	return Low | (U16() << 16);
}

const unsigned char *CFuzzReader::Bytes(size_t Size, size_t *pGot)
{
	const size_t Got = Size < Left() ? Size : Left();
	// Points into the input itself, so it is valid only as long as that buffer.
	const unsigned char *p = m_pData + m_Pos;
	m_Pos += Got;
	*pGot = Got;
	return p;
}

void FuzzPutU8(std::vector<unsigned char> *pOut, unsigned Value)
{
	pOut->push_back((unsigned char)Value);
}

void FuzzPutU16(std::vector<unsigned char> *pOut, unsigned Value)
{
	FuzzPutU8(pOut, Value & 0xff);
	FuzzPutU8(pOut, (Value >> 8) & 0xff);
}

void FuzzPutU32(std::vector<unsigned char> *pOut, unsigned Value)
{
	FuzzPutU16(pOut, Value & 0xffff);
	FuzzPutU16(pOut, Value >> 16);
}

void FuzzPutBytes(std::vector<unsigned char> *pOut, const void *pData, size_t Size)
{
	const unsigned char *p = (const unsigned char *)pData;
	pOut->insert(pOut->end(), p, p + Size);
}

static int WriteSeeds(const char *pDir)
{
	CFuzzSeeds Seeds;
	FuzzSeeds(&Seeds);

	std::error_code Error;
	std::filesystem::create_directories(pDir, Error);
	int Num = 0;
	for(const std::vector<unsigned char> &vSeed : Seeds.All())
	{
		char aPath[1024];
		snprintf(aPath, sizeof(aPath), "%s/seed-%03d", pDir, Num);
		FILE *pFile = fopen(aPath, "wb");
		if(!pFile || fwrite(vSeed.data(), 1, vSeed.size(), pFile) != vSeed.size())
		{
			fprintf(stderr, "cannot write %s\n", aPath);
			if(pFile)
				fclose(pFile);
			return 1;
		}
		fclose(pFile);
		Num++;
	}
	printf("wrote %d seeds to %s\n", Num, pDir);
	return 0;
}

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pppArgv)
{
	net_init();
	CNetBase::Init();
	// Must precede WriteSeeds, since FuzzSeeds may use what the target sets up here, such as the
	// snapshot buffers.
	FuzzSetup();

	// Runs before libFuzzer reads its own flags, so this option never reaches it.
	if(*pArgc >= 3 && strcmp((*pppArgv)[1], "--write-seeds") == 0)
		exit(WriteSeeds((*pppArgv)[2]));
	return 0;
}
