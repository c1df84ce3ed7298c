/* Console lines at every access level: statement splitting, quoting, argument formats,
 * victims, the level and testing rules, the store queue, "exec" of a file, with the console's
 * own commands, every setting and a set of harmless commands of every argument format. The
 * settings and the cheated flag are put back after each input.
 *
 * Input: [caller][online mask: 16 bits][client levels: 16 bits][file length: 16 bits][file]
 * [lines separated by line feeds: the rest]
 *
 *   caller      [callbacks installed:1][storing:1][client id:4][access level:2]; client id 15
 *               stands for the server itself (-1)
 *   online      bit i: slot i is in use (for the client-online callback)
 *   levels      2 bits per slot pair: the remote-console level of slots 2i and 2i+1 (for the
 *               compare-clients callback: the caller outranks a slot of a lower level)
 *   file        the content of "a.cfg", for "exec" (every other name fails to open)
 *
 * Checks: callbacks see at most 512 arguments, terminated texts for every index, a victim of
 * -3..15 and, for a victim, a slot that passed the rules; every reply reaches the output
 * callback terminated and within 1023 characters.
 */
#include "support/fuzz_common.h"
#include "support/fuzz_storage.h"

#include <engine/console.h>
#include <engine/kernel.h>
#include <engine/shared/config.h>
#include <engine/shared/console.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

IKernel *gs_pKernel = nullptr;
CFuzzStorage *gs_pStorage = nullptr;
IConsole *gs_pConsole = nullptr;
CConfigValues *gs_pDefaults = nullptr;

struct CCallerState
{
	int m_ClientID;
	int m_Level;
	unsigned m_Online;
	unsigned m_Levels;
	bool m_Callbacks;
	int m_NumReplies;
};
CCallerState gs_Caller;

int SlotLevel(int ClientID) { return (int)((gs_Caller.m_Levels >> (2 * (ClientID / 2))) & 3); }

bool CompareClients(int ClientLevel, int Victim, void *pUser)
{
	(void)pUser;
	FUZZ_CHECK(Victim >= 0 && Victim < 16, "compare-clients asked about slot %d", Victim);
	return ClientLevel > SlotLevel(Victim);
}

bool ClientOnline(int ClientID, void *pUser)
{
	(void)pUser;
	FUZZ_CHECK(ClientID >= 0 && ClientID < 16, "client-online asked about slot %d", ClientID);
	return (gs_Caller.m_Online >> ClientID) & 1;
}

void OnReply(const char *pLine, void *pUser)
{
	(void)pUser;
	FUZZ_CHECK(pLine != nullptr, "a null reply");
	FUZZ_CHECK(strlen(pLine) <= 1023, "a reply of %zu characters", strlen(pLine));
	gs_Caller.m_NumReplies++;
}

// Reads every argument the way commands do, and past the last one.
void FuzzCommand(IConsole::IResult *pResult, void *pUserData, int ClientID)
{
	(void)pUserData;
	const int Num = pResult->NumArguments();
	FUZZ_CHECK(Num >= 0 && Num <= CConsole::MAX_PARTS, "%d arguments", Num);
	std::string Reply = "args";
	for(int i = 0; i <= Num; i++)
	{
		const char *pText = pResult->GetString(i);
		FUZZ_CHECK(pText != nullptr, "argument %d of %d is null", i, Num);
		FUZZ_CHECK(strlen(pText) <= CConsole::LINE_LENGTH, "argument %d has %zu characters", i, strlen(pText));
		char aNumbers[64];
		snprintf(aNumbers, sizeof(aNumbers), " %d:%g:", pResult->GetInteger(i), pResult->GetFloat(i));
		Reply += aNumbers;
		Reply += pText;
		if(i == Num)
			FUZZ_CHECK(pText[0] == 0 && pResult->GetInteger(i) == 0, "an argument past the last one");
	}

	const int Victim = pResult->GetVictim();
	FUZZ_CHECK(Victim >= IConsole::VICTIM_NONE && Victim <= 15, "victim %d", Victim);
	FUZZ_CHECK(Victim != IConsole::VICTIM_ME && Victim != IConsole::VICTIM_ALL, "victim %d reached a callback", Victim);
	if(Victim >= 0 && gs_Caller.m_Callbacks)
		FUZZ_CHECK(ClientOnline(Victim, nullptr), "a callback for slot %d, which is offline", Victim);
	FUZZ_CHECK(ClientID >= -1 && ClientID < 16, "client id %d", ClientID);
	pResult->Print(IConsole::OUTPUT_LEVEL_STANDARD, "fuzz", Reply.c_str());
}

void FuzzChain(IConsole::IResult *pResult, void *pUserData, IConsole::FCommandCallback pfnCallback, void *pCallbackUserData)
{
	(void)pUserData;
	pfnCallback(pResult, pCallbackUserData, IConsole::CLIENT_SERVER);
	pResult->Print(IConsole::OUTPUT_LEVEL_ADDINFO, "fuzz", "chained");
}

struct CFuzzCommand
{
	const char *m_pName;
	const char *m_pFormat;
	int m_Flags;
	int m_Level;
};

// One of every argument format the program registers, at every level, with the store and
// testing flags, a "+" command and a level no caller reaches.
const CFuzzCommand gs_aCommands[] = {
	{"fz_kick", "v?r", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_ADMIN},
	{"fz_say", "r", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_set", "s?ir", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_MOD},
	{"fz_pair", "ss?r", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_ADMIN},
	{"fz_num", "?i", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_opt", "?s?i", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_float", "f?f", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_MOD},
	{"fz_mixed", "iisf?r", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_CONFIG},
	{"fz_victim", "v", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_MOD},
	{"fz_me", "?v", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_late", "i?sv", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_store", "?r", CFGFLAG_SERVER | CFGFLAG_STORE, IConsole::ACCESS_LEVEL_CONFIG},
	{"fz_ban", "s?ir", CFGFLAG_SERVER | CFGFLAG_STORE, IConsole::ACCESS_LEVEL_ADMIN},
	{"fz_cheat", "?i", CFGFLAG_SERVER | CFGFLAG_TEST, IConsole::ACCESS_LEVEL_USER},
	{"fz_never", "", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_NEVER},
	{"+fz_stroke", "?i", CFGFLAG_SERVER, IConsole::ACCESS_LEVEL_USER},
	{"fz_client", "r", CFGFLAG_CLIENT, IConsole::ACCESS_LEVEL_USER},
};

// The seed header: caller, online mask, levels, the file.
std::string Header(int Level, int ClientID, bool Storing, bool Callbacks, unsigned Online, unsigned Levels, const std::string &File)
{
	std::vector<unsigned char> vOut;
	const unsigned Slot = ClientID < 0 ? 15 : (unsigned)ClientID;
	FuzzPutU8(&vOut, (unsigned)Level | (Slot << 2) | (Storing ? 0x40 : 0) | (Callbacks ? 0x80 : 0));
	FuzzPutU16(&vOut, Online);
	FuzzPutU16(&vOut, Levels);
	FuzzPutU16(&vOut, (unsigned)File.size());
	FuzzPutBytes(&vOut, File.data(), File.size());
	return std::string(vOut.begin(), vOut.end());
}

} // namespace

void FuzzSetup()
{
	gs_pKernel = IKernel::Create();
	gs_pStorage = new CFuzzStorage();
	gs_pConsole = CreateConsole(CFGFLAG_SERVER);
	if(!gs_pKernel->RegisterInterface(static_cast<IStorage *>(gs_pStorage)) || !gs_pKernel->RegisterInterface(gs_pConsole))
		FuzzFail("cannot register the console's interfaces");
	for(const CFuzzCommand &Command : gs_aCommands)
		gs_pConsole->Register(Command.m_pName, Command.m_pFormat, Command.m_Flags, FuzzCommand, nullptr, "fuzz", Command.m_Level);
	gs_pConsole->Chain("fz_num", FuzzChain, nullptr);
	gs_pConsole->Chain("sv_name", FuzzChain, nullptr);
	// The console stores from its construction until the main loop starts; inputs choose.
	gs_pConsole->StoreCommands(false, IConsole::CLIENT_SERVER);
	gs_pDefaults = new CConfigValues(g_Config);
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	const std::string Quoting =
		"fz_say hello world; fz_num 12abc; fz_num \"3\" # fz_num 4; fz_num 5\n"
		"fz_set \"a;b\" 7 the \\\"rest\\\" stays; fz_pair \"x\\\\y\" \"q\\\"r\"\n"
		"fz_pair \"open\n"
		"   # only a comment\n"
		"\n"
		"fz_opt;;fz_opt word 3;\n"
		"fz_float 1.5e3 -2\n"
		"fz_mixed 1 2 three 4.5 and the rest\n"
		"echo \"quoted echo\"; echo plain\n"
		"+fz_stroke 1\n"
		"no_such_command 1 2\n"
		"fz_client hidden\n";
	pSeeds->Add(Header(3, -1, false, false, 0xffff, 0, "") + Quoting);
	pSeeds->Add(Header(0, 4, false, true, 0x00ff, 0x1234, "") + Quoting);

	// Victims from a client and from the server, with slots offline and outranking.
	const std::string Victims =
		"fz_kick 3 go away now\n"
		"fz_kick \"3\" quoted victim\n"
		"fz_kick me\n"
		"fz_kick all because\n"
		"fz_kick 99\n"
		"fz_kick -4\n"
		"fz_kick nobody\n"
		"fz_victim 7; fz_victim 12\n"
		"fz_me; fz_me 2; fz_late 1\n";
	pSeeds->Add(Header(2, 5, false, true, 0x0fef, 0x5a5a, "") + Victims);
	pSeeds->Add(Header(3, -1, false, true, 0xffff, 0xffff, "") + Victims);

	// Levels, testing commands and settings.
	pSeeds->Add(Header(1, 2, false, true, 0xffff, 0, "") +
		"fz_never\nfz_mixed 1 2 s 3\nsv_test_cmds 1\nfz_cheat\nfz_cheat 2\nsv_register 1\nfz_cheat\n"
		"sv_max_clients 99\nsv_name \"a name\"\nsv_name\nsv_map\nconn_timeout abc\n");
	pSeeds->Add(Header(3, -1, false, false, 0, 0, "") +
		"sv_test_cmds 1; sv_register 0; fz_cheat 1; fz_cheat 2\nsv_test_cmds 0; fz_cheat\nsv_register 1\n");

	// The store queue and files.
	pSeeds->Add(Header(3, -1, true, false, 0xffff, 0, "fz_say from a file\nexec missing.cfg\nfz_store queued in a file\nexec a.cfg\n") +
		"fz_store first; fz_ban 1.2.3.4 10 reason\nexec a.cfg\nexec missing.cfg\nfz_store \"last one\"\n");

	// A statement longer than the parse buffer, and one with many arguments.
	std::string Many = "fz_say";
	for(int i = 0; i < 600; i++)
		Many += " w";
	pSeeds->Add(Header(0, 0, false, false, 0xffff, 0, "") + "fz_say " + std::string(1100, 'x') + "\n" + Many + "\nfz_pair" + std::string(700, ' ') + "a b\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CFuzzAllocationCheck Allocations;
	CFuzzReader Reader(pData, Size);
	const unsigned Caller = Reader.U8();
	gs_Caller.m_Level = (int)(Caller & 3);
	gs_Caller.m_ClientID = ((Caller >> 2) & 15) == 15 ? IConsole::CLIENT_SERVER : (int)((Caller >> 2) & 15);
	gs_Caller.m_Online = Reader.U16();
	gs_Caller.m_Levels = Reader.U16();
	gs_Caller.m_NumReplies = 0;
	gs_Caller.m_Callbacks = (Caller & 0x80) != 0;
	const bool Storing = (Caller & 0x40) != 0;
	if(Caller & 0x80)
	{
		gs_pConsole->RegisterCompareClientsCallback(CompareClients, nullptr);
		gs_pConsole->RegisterClientOnlineCallback(ClientOnline, nullptr);
	}
	else
	{
		gs_pConsole->RegisterCompareClientsCallback(nullptr, nullptr);
		gs_pConsole->RegisterClientOnlineCallback(nullptr, nullptr);
		gs_Caller.m_Online = 0xffff;
		gs_Caller.m_Levels = 0;
	}

	size_t Got;
	const unsigned char *pFile = Reader.Bytes(Reader.U16(), &Got);
	gs_pStorage->SetFile("a.cfg", pFile, Got);

	if(Storing)
		gs_pConsole->StoreCommands(true, gs_Caller.m_ClientID);

	const unsigned char *pLines = Reader.Rest(&Got);
	size_t Start = 0;
	while(Start < Got)
	{
		size_t End = Start;
		while(End < Got && pLines[End] != '\n')
			End++;
		const std::string Line((const char *)pLines + Start, End - Start);
		gs_pConsole->LineIsValid(Line.c_str());
		gs_pConsole->ExecuteLine(Line.c_str(), gs_Caller.m_ClientID, gs_Caller.m_Level, OnReply, nullptr);
		Start = End + 1;
	}

	if(Storing)
		gs_pConsole->StoreCommands(false, IConsole::CLIENT_SERVER);

	g_Config = *gs_pDefaults;
	gs_pConsole->m_HasCheated = false;
	return 0;
}
