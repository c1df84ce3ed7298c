/*
 * Starts the server and the relay, joins the clients, lets them play and then judges the run. A
 * single loop drives it: Step pumps each client, lets the admin (client 0) send its requests and
 * samples the server's memory, and the joining, waiting and playing phases all call it. Sent and
 * received markers meet in m_pLedger, memory samples in m_pMemory. Problems are collected as text
 * in m_vFailures; one entry there ends Play early and makes the exit status EXIT_FAILED. SetUp
 * must succeed before anything else, because it creates the ledger and the memory watch that
 * Finish and PrintFigures use.
 */
#include "soak_run.h"
#include "soak_map.h"

#include <base/system.h>
#include <engine/message.h>
#include <engine/shared/network.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <support/game_client_view.h>
#include <support/server_setup.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Pacing of what the clients do, in milliseconds (each time drawn between the two numbers).
const int CHAT_MIN_MS = 1200, CHAT_MAX_MS = 1800;
const int KILL_MIN_MS = 15000, KILL_MAX_MS = 45000;
const int EMOTICON_MIN_MS = 4000, EMOTICON_MAX_MS = 12000;
const int ECHO_MIN_MS = 150, ECHO_MAX_MS = 350;
const int STATUS_MIN_MS = 4000, STATUS_MAX_MS = 6000;
const int DUMP_INTERVAL_MS = 2000;
const int RSS_INTERVAL_MS = 1000;
// A client sends its input at most this often, and always with a new snapshot.
const int INPUT_MIN_INTERVAL_MS = 10;
// How far ahead of the newest snapshot a client stamps its input.
const int INPUT_TICKS_AHEAD = 2;

const int CONNECT_TIMEOUT_MS = 10000;
// A joining client sends nothing while it waits, so its acknowledgements go out only with its
// keep-alives (once a second) and each lost chunk of an answer costs about a second.
const int JOIN_STEP_TIMEOUT_MS = 15000;
const int SERVER_START_TIMEOUT_MS = 20000;
const int LOGIN_TIMEOUT_MS = 15000;
const int REQUEST_TIMEOUT_MS = 20000;
// Long enough for the protocol to resend whatever is still on its way: a connection gives up
// on an unacknowledged chunk after its time-out (15 s by default).
const int DRAIN_TIMEOUT_MS = 30000;
const int SHUTDOWN_TIMEOUT_MS = 15000;
// At the end every client must have had a snapshot this recently.
const int SNAPSHOT_SILENCE_LIMIT_MS = 3000;
const int SERVER_LOG_TAIL_LINES = 60;
const int MEMORY_SITE_LINES = 8;

// Chat settings for the run: the clients chat faster than the default chat score allows, and
// a line resent by the protocol may reach the server less than the chat delay after the one
// before it; neither is what the soak is about, so the protection only scores (and never
// reaches its threshold) instead of refusing lines.
const char *const SOAK_SERVER_SETTINGS[] = {
	"sv_spamprotection 0",
	"sv_chat_penalty 50",
};

const char SOAK_CONFIG_FILE[] = "soak.cfg";
// Used for printing and for sscanf alike, so its conversions have to work in both directions.
const char CHAT_MARKER_FORMAT[] = "soak %d %d";
// HandleRcon reads this back with a format of its own that limits the word to 15 characters; the
// two must change together.
const char RCON_MARKER_FORMAT[] = "soak-rcon %d %s";
// Indexed by RCON_PLAIN, RCON_STATUS and RCON_MEMORY, so the order must match that enum. Each name
// must be one word of at most 15 characters to be read back whole.
const char *const RCON_KIND_NAMES[] = {"echo", "status", "memory"};

// Client 3's marker number 17 reads "soak 3 17". HandleChat builds the same text again to check
// what it received.
std::string ChatMarker(int Sender, int Number)
{
	char aBuf[64];
	std::snprintf(aBuf, sizeof(aBuf), CHAT_MARKER_FORMAT, Sender, Number);
	return aBuf;
}
} // namespace

CSoakRun::CSoakRun(const CSoakOptions &Options) :
	m_Options(Options)
{
	// The "| 1" keeps the drawn seed from being 0: a remainder of 0 becomes 1. It is stored in the
	// run's own options, so Run prints the seed that the relay, the bots and m_Random really use.
	if(m_Options.m_Seed == 0)
		m_Options.m_Seed = (unsigned)(time_get() % 0x7fffffff) | 1;
	m_Random.seed(m_Options.m_Seed);
}

// Counts from m_PlayStart, so it means something only once the clients play; the callers test
// m_Playing first.
double CSoakRun::Seconds(int64_t Time) const
{
	return (double)(Time - m_PlayStart) / (double)time_freq();
}

// A random moment between MinMs and MaxMs from now, both included, in time_get units. Multiplying
// by the frequency before dividing by 1000 keeps the fraction: 1500 ms at a million units a second
// are 1500000 units.
int64_t CSoakRun::After(int MinMs, int MaxMs)
{
	return time_get() + time_freq() * std::uniform_int_distribution<int>(MinMs, MaxMs)(m_Random) / 1000;
}

// Builds everything the run needs, in order of dependence: folder, map and configuration, then the
// server that reads them, then the relay that needs the server's port. When it returns false, Run
// leaves without Finish, since the ledger and the memory watch may not exist yet.
bool CSoakRun::SetUp()
{
	if(!m_Folder.Prepare(m_Options.m_Dir))
	{
		std::printf("soak: no temporary folder\n");
		return false;
	}
	m_Dir = m_Folder.Path();

	std::string Error;
	std::unique_ptr<CMapBuilder> pMap = BuildSoakMap(&Error);
	if(!pMap || !WriteServerFolder(m_Dir, SOAK_MAP_NAME, *pMap))
	{
		std::printf("soak: the map did not build or the server folder could not be written: %s\n", Error.c_str());
		return false;
	}

	// a password of this run only, kept out of the process list in a configuration file
	static const char s_aHex[] = "0123456789abcdef";
	std::random_device Device;
	// The digits come from random_device and not from m_Random, so running again with the same
	// seed gives another password.
	for(int i = 0; i < 24; i++)
		m_AdminPassword += s_aHex[Device() % 16];
	{
		// The stream lives in a block of its own, so it is closed and the file written out before
		// the server starts and reads it.
		std::ofstream Config(m_Dir + "/" + SOAK_CONFIG_FILE);
		Config << "sv_admin_pass \"" << m_AdminPassword << "\"\n";
		for(const char *pLine : SOAK_SERVER_SETTINGS)
			Config << pLine << "\n";
		if(!Config)
		{
			std::printf("soak: %s could not be written\n", SOAK_CONFIG_FILE);
			return false;
		}
	}

	const std::string Program = m_Options.m_Program.empty() ? GameServerProgram() : m_Options.m_Program;
	m_ServerPort = FindFreeUdpPort();
	std::vector<std::string> vArgs = LoopbackServerLines(m_ServerPort, SOAK_MAP_NAME);
	vArgs.push_back("-f");
	vArgs.push_back(SOAK_CONFIG_FILE);
	// Port 0 means that none was found, and then the server is not started at all. The awaited log
	// line contains the network version this program was built with, so a server that logs another
	// one runs into the time-out.
	if(m_ServerPort == 0 || !m_Server.Start(Program, m_Dir, vArgs) ||
		!m_Server.WaitForLog("version " GAME_NETVERSION, SERVER_START_TIMEOUT_MS))
	{
		std::printf("soak: %s did not start on port %d; its log:\n%s\n", Program.c_str(), m_ServerPort,
			LogTail(m_Server.Log(), SERVER_LOG_TAIL_LINES).c_str());
		return false;
	}
	CLossyRelay::CSettings Relay;
	// The options hold percentages, the relay takes fractions: 5.0 becomes 0.05.
	Relay.m_LossRate = m_Options.m_LossPercent / 100.0;
	Relay.m_ReorderRate = m_Options.m_ReorderPercent / 100.0;
	Relay.m_Seed = m_Options.m_Seed;
	if(!m_Relay.Start(m_Options.m_NumClients, m_ServerPort, Relay))
	{
		std::printf("soak: the relay could not open its ports\n");
		return false;
	}

	// streams 0..N-1: each client's chat, heard by every client; stream N: the admin's
	// remote-console echoes, heard by the admin (client 0)
	const int NumClients = m_Options.m_NumClients;
	// With 16 clients there are 17 streams, 0 to 16. One chat marker is due 16 times, as the
	// sender hears itself too; a console marker is due once.
	m_pLedger = std::make_unique<CMarkerLedger>(NumClients + 1, NumClients);
	for(int Stream = 0; Stream < NumClients; Stream++)
	{
		for(int Receiver = 0; Receiver < NumClients; Receiver++)
			m_pLedger->AddReceiver(Stream, Receiver);
	}
	m_pLedger->AddReceiver(NumClients, 0);
	m_pMemory = std::make_unique<CMemoryWatch>((double)m_Options.WarmupSeconds());

	m_vClients.resize(NumClients);
	for(int i = 0; i < NumClients; i++)
	{
		m_vClients[i].m_Index = i;
		char aName[16];
		// The names must differ from each other, because HandleStatus finds a client in the
		// server's list by its name alone.
		std::snprintf(aName, sizeof(aName), "soak%02d", i);
		m_vClients[i].m_Name = aName;
		// Gives each bot its own seed, derived from the run's seed, so the bots differ from each
		// other and a given seed gives each the same generator again.
		m_vClients[i].m_pBot = std::make_unique<CSoakBot>(m_Options.m_Seed * 31u + (unsigned)i);
	}
	return true;
}

// On failure m_pNet is reset, and a null m_pNet marks a client that is not in the game for the
// rest of the run.
bool CSoakRun::JoinOne(CClient *pClient)
{
	pClient->m_pNet = std::make_unique<CTestClient>();
	if(pClient->m_pNet->Connect(m_Relay.LanePort(pClient->m_Index), CONNECT_TIMEOUT_MS) &&
		pClient->m_pNet->JoinGame("", pClient->m_Name.c_str(), CTestClient::JOIN_IN_GAME, JOIN_STEP_TIMEOUT_MS))
	{
		// Starts the silence clock at the join, so that Finish has a sensible time even if no
		// further snapshot comes.
		pClient->m_LastSnapTime = time_get();
		return true;
	}
	// The reason has to be read before the reset below destroys the connection object that holds
	// it.
	m_vFailures.push_back(pClient->m_Name + " could not join: " +
		(pClient->m_pNet->m_Failure.empty() ? std::string(pClient->m_pNet->ErrorString()) : pClient->m_pNet->m_Failure));
	pClient->m_pNet.reset();
	return false;
}

bool CSoakRun::JoinAll()
{
	for(CClient &Client : m_vClients)
	{
		// One failed join ends the joining, as the checks count on all clients being there.
		// StepClient skips those whose turn has not come, since their m_pNet is still null.
		if(!JoinOne(&Client))
			return false;
		// the ones already in keep playing while the next one joins
		for(int i = 0; i < 20; i++)
			Step(false);
	}
	return true;
}

bool CSoakRun::KnowsServerIDs() const
{
	for(const CClient &Client : m_vClients)
	{
		if(Client.m_ServerID < 0)
			return false;
	}
	return true;
}

bool CSoakRun::MarkersComplete() const
{
	return m_pLedger->Complete();
}

// Steps the run without new markers until the condition holds. The condition is tested before the
// time, so one that already holds succeeds at once. A time-out is recorded in m_vFailures, which
// is why some callers ignore the result.
bool CSoakRun::WaitFor(const char *pWhat, int TimeoutMs, bool (CSoakRun::*pfnDone)() const)
{
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(!(this->*pfnDone)())
	{
		if(time_get() >= End)
		{
			m_vFailures.push_back(std::string("timed out waiting for ") + pWhat);
			return false;
		}
		Step(false);
	}
	return true;
}

void CSoakRun::WaitForServerIDs()
{
	// a client that has just sent its enter message may still be listed as connecting, so the
	// list is asked for again until it names everyone
	const int64_t End = time_get() + time_freq() * REQUEST_TIMEOUT_MS / 1000;
	while(!KnowsServerIDs())
	{
		if(time_get() >= End)
		{
			m_vFailures.push_back("the status list did not name every client in time");
			return;
		}
		// Waits for one more complete list before asking again, so requests don't pile up. If the
		// admin's connection is lost the count stands still and End breaks the wait.
		const int Lists = m_StatusLists;
		SendRconMarked("status", RCON_STATUS);
		while(m_StatusLists == Lists && time_get() < End)
			Step(false);
	}
}

// Sends a console line followed by an echo of the next marker of the admin's stream; with a null
// pLine just the echo. The server handles the lines in order, so when the marker returns the
// answer before it is complete. A status request with number 7 sends "status" and then "echo
// soak-rcon 7 status". The admin must have joined, as m_pNet is used unchecked.
void CSoakRun::SendRconMarked(const char *pLine, int Kind)
{
	CTestClient *pAdmin = m_vClients[0].m_pNet.get();
	if(pLine)
		pAdmin->SendRcon(pLine);
	const int Stream = m_Options.m_NumClients;
	char aMarker[64];
	std::snprintf(aMarker, sizeof(aMarker), RCON_MARKER_FORMAT, m_pLedger->Next(Stream), RCON_KIND_NAMES[Kind]);
	const std::string Echo = std::string("echo ") + aMarker;
	pAdmin->SendRcon(Echo.c_str());
	// Next gives the number for the text and Sent records it, so the two calls belong together
	// around each send.
	m_pLedger->Sent(Stream);
}

// Sorts what one client heard: lines of the server, foreign player lines and markers, which go to
// the ledger as heard by this client.
void CSoakRun::HandleChat(CClient *pClient)
{
	for(const CChatLine &Line : ChatLines(*pClient->m_pNet))
	{
		if(Line.m_ClientID < 0)
		{
			// the spam protection's answers come from the server
			if(Line.m_Text.rfind("Muted text:", 0) == 0 || Line.m_Text.rfind("You are not permitted to talk", 0) == 0)
				m_SpamRefusals++;
			continue;
		}
		int Sender = -1, Number = -1;
		// sscanf ignores what follows the last number: "soak 3 17x" still yields 3 and 17.
		// Building the marker again and comparing catches such lines, which count as stray chat.
		if(std::sscanf(Line.m_Text.c_str(), CHAT_MARKER_FORMAT, &Sender, &Number) != 2 ||
			ChatMarker(Sender, Number) != Line.m_Text)
		{
			m_StrayChat++;
			continue;
		}
		// The sender can be compared only once its id is known from a status list. A mismatch is
		// counted apart, and the marker still goes to the ledger.
		if(Sender >= 0 && Sender < (int)m_vClients.size() && m_vClients[Sender].m_ServerID >= 0 &&
			m_vClients[Sender].m_ServerID != Line.m_ClientID)
			m_WrongSender++;
		m_pLedger->Received(pClient->m_Index, Sender, Number);
	}
	// Without this the same lines would be read again in the next step and count as duplicates.
	ClearMessages(*pClient->m_pNet);
}

// Called when the marker behind a status answer arrives, so the pending lines form a whole list.
// It replaces the previous list, and m_StatusLists tells WaitForServerIDs that a new one is there.
void CSoakRun::HandleStatus()
{
	m_vStatusLines.swap(m_vStatusPending);
	m_vStatusPending.clear();
	m_StatusLists++;
	for(const std::string &Line : m_vStatusLines)
	{
		int ID = -1;
		char aName[64] = {0};
		// The address is skipped with %*s and does not count, so a usable line gives 2: "id=3
		// addr=x name='soak05'" yields 3 and soak05. The limit of 63 leaves room for the
		// terminator in aName.
		if(std::sscanf(Line.c_str(), "id=%d addr=%*s name='%63[^']'", &ID, aName) != 2)
			continue;
		for(CClient &Client : m_vClients)
		{
			if(Client.m_Name == aName)
				Client.m_ServerID = ID;
		}
	}
}

// Called when the marker behind dbg_dumpmem arrives, by which time the server has handled the
// command. A folder that can't be opened sets Error and gives an empty loop, which ends as the
// failure below.
void CSoakRun::ReadMemoryDump()
{
	std::error_code Error;
	bool Found = false;
	for(const auto &Entry : std::filesystem::directory_iterator(m_Dir + "/dumps", Error))
	{
		const std::string Name = Entry.path().filename().string();
		if(Name.rfind("memory_", 0) != 0)
			continue;
		std::ifstream File(Entry.path());
		std::stringstream Text;
		Text << File.rdbuf();
		File.close();
		// Each dump is removed once read, so the next call finds only new ones and a sample is not
		// added twice.
		std::filesystem::remove(Entry.path(), Error);
		if(m_Playing)
			m_pMemory->AddDump(Seconds(time_get()), ParseAllocatorDump(Text.str()));
		Found = true;
	}
	if(Found)
		m_MemoryDumps++;
	else
		m_vFailures.push_back("dbg_dumpmem wrote no file into " + m_Dir + "/dumps");
}

// Takes the console lines in the order they came, which the status list depends on: lines
// beginning with "id=" gather in m_vStatusPending until their marker closes the list.
void CSoakRun::HandleRcon(CClient *pClient)
{
	std::vector<std::string> &vLines = pClient->m_pNet->RconLines();
	for(const std::string &Line : vLines)
	{
		m_RconLines++;
		if(Line.find("Authentication successful") != std::string::npos)
			m_AdminAuthed = true;
		const std::string Text = ConsoleText(Line);
		int Number = -1;
		char aKind[16] = {0};
		if(std::sscanf(Text.c_str(), "soak-rcon %d %15s", &Number, aKind) == 2)
		{
			char aExact[64];
			std::snprintf(aExact, sizeof(aExact), RCON_MARKER_FORMAT, Number, aKind);
			// Drops lines that merely begin like a marker, such as one with further text behind
			// the kind.
			if(Text != aExact)
				continue;
			m_pLedger->Received(pClient->m_Index, m_Options.m_NumClients, Number);
			if(std::strcmp(aKind, RCON_KIND_NAMES[RCON_STATUS]) == 0)
				HandleStatus();
			else if(std::strcmp(aKind, RCON_KIND_NAMES[RCON_MEMORY]) == 0)
				ReadMemoryDump();
		}
		else if(Text.rfind("id=", 0) == 0)
			m_vStatusPending.push_back(Text);
	}
	vLines.clear();
}

// A negative size is taken as the end of the server process. The message is added only once,
// because WaitFor goes on stepping, and sampling, after a failure. Samples from before the play
// are not kept, but the check for a dead server works from the first step on.
void CSoakRun::SampleRss()
{
	const long Kb = ReadRssKb(m_Server.Pid());
	if(Kb < 0)
	{
		if(std::find(m_vFailures.begin(), m_vFailures.end(), "the server process ended during the run") == m_vFailures.end())
			m_vFailures.push_back("the server process ended during the run");
		return;
	}
	if(m_Playing)
		m_pMemory->AddRss(Seconds(time_get()), Kb);
}

// One round for one client: receive, evaluate, then send. A client that never joined or has lost
// its connection is skipped.
void CSoakRun::StepClient(CClient *pClient, int64_t Now, bool SendMarkers)
{
	if(!pClient->m_pNet || pClient->m_Lost)
		return;
	CTestClient &Net = *pClient->m_pNet;
	Net.PumpOnce();

	std::vector<CTestClient::CSnapInfo> &vSnaps = Net.Snaps();
	for(const CTestClient::CSnapInfo &Snap : vSnaps)
	{
		pClient->m_Snapshots++;
		// The counter is raised only for a bad snapshot, and its old value is 0 only the first
		// time, so each client prints at most one such line.
		if(!Snap.m_CrcOk && pClient->m_SnapshotsNotRebuilt++ == 0)
			std::printf("soak: %s: a snapshot did not rebuild to the server's checksum: tick %d, delta from %d, %d parts, %s\n", pClient->m_Name.c_str(),
				Snap.m_Tick, Snap.m_DeltaTick, Snap.m_NumParts, Snap.m_Empty ? "empty" : "not empty");
	}
	if(!vSnaps.empty())
		pClient->m_LastSnapTime = Now;
	vSnaps.clear();
	HandleChat(pClient);
	HandleRcon(pClient);

	// Tested after the messages were handled, so what arrived just before the connection ended
	// still counts. The loss is only noted here; the others play on and Finish reports it.
	if(Net.NetState() != NETSTATE_ONLINE)
	{
		pClient->m_Lost = true;
		pClient->m_LostReason = Net.ErrorString();
		return;
	}

	const bool Changed = pClient->m_pBot->Update(Now);
	const int Snap = Net.LastSnapTick();
	// Nothing is sent before the first snapshot. A new snapshot held back by the interval goes out
	// in a later step, since m_LastInputSnap still differs; a held back change goes out with the
	// next input.
	if(Snap >= 0 && (Snap != pClient->m_LastInputSnap || Changed) &&
		Now - pClient->m_LastInputTime >= time_freq() * INPUT_MIN_INTERVAL_MS / 1000)
	{
		const CNetObj_PlayerInput &Input = pClient->m_pBot->Input();
		// The input is sent as an array of ints, so its struct must consist of nothing else. With
		// the newest snapshot at tick 1000 it is stamped 1002.
		Net.SendInputData(Snap, Snap + INPUT_TICKS_AHEAD, (const int *)&Input, (int)(sizeof(Input) / sizeof(int)), (int)sizeof(Input));
		pClient->m_LastInputSnap = Snap;
		pClient->m_LastInputTime = Now;
		pClient->m_Inputs++;
	}

	// While clients join or the last markers drain, they only receive and send input, so the
	// ledger gets nothing new to wait for.
	if(!SendMarkers)
		return;
	if(Now >= pClient->m_NextChat)
	{
		const int Stream = pClient->m_Index;
		// Say keeps only a pointer to this text, so the string must live until Pack has run.
		const std::string Text = ChatMarker(Stream, m_pLedger->Next(Stream));
		CNetMsg_Cl_Say Say;
		Say.m_Team = 0;
		Say.m_pMessage = Text.c_str();
		CMsgPacker Msg(Say.MsgID());
		Say.Pack(&Msg);
		Net.SendGame(&Msg, NETSENDFLAG_VITAL);
		m_pLedger->Sent(Stream);
		pClient->m_NextChat = After(CHAT_MIN_MS, CHAT_MAX_MS);
	}
	// Kills and emoticons are sent as vital messages too, but carry no marker; they are merely
	// counted for the figures.
	if(Now >= pClient->m_NextKill)
	{
		CNetMsg_Cl_Kill Kill;
		CMsgPacker Msg(Kill.MsgID());
		Kill.Pack(&Msg);
		Net.SendGame(&Msg, NETSENDFLAG_VITAL);
		pClient->m_Kills++;
		pClient->m_NextKill = After(KILL_MIN_MS, KILL_MAX_MS);
	}
	if(Now >= pClient->m_NextEmoticon)
	{
		CNetMsg_Cl_Emoticon Emoticon;
		Emoticon.m_Emoticon = std::uniform_int_distribution<int>(0, NETPROTO_NUM_EMOTICONS - 1)(m_Random);
		CMsgPacker Msg(Emoticon.MsgID());
		Emoticon.Pack(&Msg);
		Net.SendGame(&Msg, NETSENDFLAG_VITAL);
		pClient->m_Emoticons++;
		pClient->m_NextEmoticon = After(EMOTICON_MIN_MS, EMOTICON_MAX_MS);
	}
}

// The admin's three kinds of request run on clocks of their own and share one marker stream.
// Nothing is sent before the login has been confirmed.
void CSoakRun::StepAdmin(int64_t Now, bool SendMarkers)
{
	const CClient &Admin = m_vClients[0];
	if(!SendMarkers || !m_AdminAuthed || !Admin.m_pNet || Admin.m_Lost)
		return;
	if(Now >= m_NextEcho)
	{
		SendRconMarked(nullptr, RCON_PLAIN);
		m_NextEcho = After(ECHO_MIN_MS, ECHO_MAX_MS);
	}
	if(Now >= m_NextStatus)
	{
		SendRconMarked("status", RCON_STATUS);
		m_NextStatus = After(STATUS_MIN_MS, STATUS_MAX_MS);
	}
	if(Now >= m_NextDump)
	{
		SendRconMarked("dbg_dumpmem", RCON_MEMORY);
		m_NextDump = Now + time_freq() * DUMP_INTERVAL_MS / 1000;
	}
}

// All clients of a round get the same Now. m_NextRss begins at 0, so the very first step already
// takes a sample.
void CSoakRun::Step(bool SendMarkers)
{
	const int64_t Now = time_get();
	for(CClient &Client : m_vClients)
		StepClient(&Client, Now, SendMarkers);
	StepAdmin(Now, SendMarkers);
	if(Now >= m_NextRss)
	{
		SampleRss();
		m_NextRss = Now + time_freq() * RSS_INTERVAL_MS / 1000;
	}
	thread_sleep(1);
}

// Stops early at the first recorded failure. A lost client is not one yet, so the others play on
// to the end.
void CSoakRun::Play(int64_t End, bool SendMarkers)
{
	while(time_get() < End && m_vFailures.empty())
		Step(SendMarkers);
}

// After a successful SetUp each path goes through Finish, even when a client could not join,
// because the server and the relay have to be stopped.
int CSoakRun::Run()
{
	std::printf("soak: %d s (warm-up %d s), %d clients, loss %.1f%%, reorder %.1f%%, seed %u\n", m_Options.m_Seconds,
		m_Options.WarmupSeconds(), m_Options.m_NumClients, m_Options.m_LossPercent, m_Options.m_ReorderPercent, m_Options.m_Seed);
	// Flushed so that the line shows at once when the output goes to a file or a pipe.
	std::fflush(stdout);
	if(!SetUp())
		return EXIT_NOT_RUN;
	std::printf("soak: server pid %d on port %d in %s\n", (int)m_Server.Pid(), m_ServerPort, m_Dir.c_str());
	std::fflush(stdout);

	if(JoinAll())
	{
		m_vClients[0].m_pNet->SendRconAuth(m_AdminPassword.c_str());
		if(WaitFor("the admin's login", LOGIN_TIMEOUT_MS, &CSoakRun::AdminAuthed))
			WaitForServerIDs();
	}

	if(m_vFailures.empty())
	{
		// the clock of the run starts when every client plays
		m_PlayStart = time_get();
		m_Playing = true;
		const int64_t Now = m_PlayStart;
		m_NextEcho = Now;
		m_NextStatus = After(STATUS_MIN_MS, STATUS_MAX_MS);
		m_NextDump = Now;
		m_NextRss = Now;
		for(CClient &Client : m_vClients)
		{
			// Drawn from 0 on, so that the clients don't all send their first line in the same
			// step.
			Client.m_NextChat = After(0, CHAT_MAX_MS);
			Client.m_NextKill = After(KILL_MIN_MS, KILL_MAX_MS);
			Client.m_NextEmoticon = After(0, EMOTICON_MAX_MS);
		}
		std::printf("soak: %d clients joined; playing\n", m_Options.m_NumClients);
		std::fflush(stdout);
		Play(m_PlayStart + time_freq() * m_Options.m_Seconds, true);
		if(m_vFailures.empty())
		{
			// The result is not needed: a time-out is already in m_vFailures, and the final list
			// and dump are wanted in either case.
			WaitFor("the last markers", DRAIN_TIMEOUT_MS, &CSoakRun::MarkersComplete);
			// one more list and dump, both after everything else
			if(m_vClients[0].m_pNet && !m_vClients[0].m_Lost)
			{
				SendRconMarked("status", RCON_STATUS);
				SendRconMarked("dbg_dumpmem", RCON_MEMORY);
				SampleRss();
				WaitFor("the final status list and dump", REQUEST_TIMEOUT_MS, &CSoakRun::MarkersComplete);
			}
		}
	}
	Finish();
	PrintFigures();
	return m_vFailures.empty() ? EXIT_PASSED : EXIT_FAILED;
}

// Judges the run, then stops the server and reads its log. The checks come first because the
// shutdown ends the connections they look at.
void CSoakRun::Finish()
{
	// Taken before anything slow happens, so that the time spent here does not count as silence of
	// the server.
	const int64_t Now = time_get();
	const CMarkerLedger::CTotals Totals = m_pLedger->Totals();
	if(!Totals.Clean())
	{
		m_vFailures.push_back("vital markers did not all arrive exactly once and in order");
		for(const std::string &Line : m_pLedger->Faults())
			m_vFailures.push_back("  " + Line);
		for(const std::string &Line : m_pLedger->Missing())
			m_vFailures.push_back("  " + Line);
	}
	long NotRebuilt = 0;
	for(const CClient &Client : m_vClients)
		NotRebuilt += Client.m_SnapshotsNotRebuilt;
	if(NotRebuilt > 0)
		m_vFailures.push_back(std::to_string(NotRebuilt) + " snapshots did not rebuild to the server's checksum");
	if(m_SpamRefusals > 0)
		m_vFailures.push_back(std::to_string(m_SpamRefusals) + " chat lines were refused by the spam protection");
	if(m_WrongSender > 0)
		m_vFailures.push_back(std::to_string(m_WrongSender) + " chat markers came with another client's id");

	int InGame = 0;
	for(const std::string &Line : m_vStatusLines)
	{
		// Only lines with a score field are counted as clients in the game.
		if(Line.find(" score=") != std::string::npos)
			InGame++;
	}
	for(const CClient &Client : m_vClients)
	{
		if(!Client.m_pNet)
			continue;
		if(Client.m_Lost)
			m_vFailures.push_back(Client.m_Name + " lost its connection: " + Client.m_LostReason);
		else if(Now - Client.m_LastSnapTime > time_freq() * SNAPSHOT_SILENCE_LIMIT_MS / 1000)
			m_vFailures.push_back(Client.m_Name + " had no snapshot for " + std::to_string((Now - Client.m_LastSnapTime) / time_freq()) + " s");
	}
	// Without any list the count would be 0 and say nothing, so the comparison is left out.
	if(m_StatusLists > 0 && InGame != m_Options.m_NumClients)
		m_vFailures.push_back("the last status list shows " + std::to_string(InGame) + " clients in the game, not " +
			std::to_string(m_Options.m_NumClients));

	for(const std::string &Reason : m_pMemory->Growth(m_Options.m_MemoryLimits))
		m_vFailures.push_back("memory: " + Reason);

	// the server stops as an administrator tells it to; a signal when the admin is gone
	if(m_vClients[0].m_pNet && !m_vClients[0].m_Lost && m_AdminAuthed)
	{
		m_vClients[0].m_pNet->SendRcon("shutdown");
		// pumped until the server closes the connection for its shutdown (or a second passed)
		m_vClients[0].m_pNet->DropReason(1000);
	}
	else
		m_Server.Signal(SIGTERM);
	int Code = -1;
	if(!m_Server.WaitExit(SHUTDOWN_TIMEOUT_MS, &Code))
	{
		m_vFailures.push_back("the server did not stop within " + std::to_string(SHUTDOWN_TIMEOUT_MS / 1000) + " s");
		m_Server.Kill();
	}
	else if(Code != 0)
		m_vFailures.push_back("the server ended with status " + std::to_string(Code));
	// Comes after the server's end, because the shutdown command itself travels through the relay.
	m_Relay.Stop();

	// Read after the server has stopped, so that messages from its shutdown are searched as well.
	std::istringstream Log(m_Server.Log());
	std::string Line;
	int Alarms = 0;
	while(std::getline(Log, Line))
	{
		if(Line.find("][assert]: ") != std::string::npos || Line.find("][mem]: ") != std::string::npos)
		{
			// At most ten of these lines are listed, which keeps a flood of them from burying the
			// other failures.
			if(Alarms++ < 10)
				m_vFailures.push_back("server log: " + Line);
		}
	}
}

void CSoakRun::PrintFigures() const
{
	const double Minutes = m_Options.m_Seconds / 60.0;
	std::printf("\nsoak figures (%d s, %.1f min)\n", m_Options.m_Seconds, Minutes);
	static const char *const s_apDirections[] = {"clients -> server", "server -> clients"};
	for(int Direction = 0; Direction < CLossyRelay::NUM_DIRECTIONS; Direction++)
	{
		const CLossyRelay::CStats Stats = m_Relay.Stats(Direction);
		// With no datagrams the divisor becomes 1, so the percentages print as 0 instead of
		// dividing by zero.
		const double Total = Stats.m_Datagrams > 0 ? (double)Stats.m_Datagrams : 1.0;
		std::printf("  relay %s: %ld datagrams, %ld dropped (%.2f%%), %ld held back (%.2f%%), %ld of them overtaken\n",
			s_apDirections[Direction], Stats.m_Datagrams, Stats.m_Dropped, 100.0 * Stats.m_Dropped / Total, Stats.m_Held,
			100.0 * Stats.m_Held / Total, Stats.m_Overtaken);
	}
	int Joined = 0, Connected = 0;
	long Inputs = 0, Snapshots = 0, NotRebuilt = 0, Kills = 0, Emoticons = 0;
	for(const CClient &Client : m_vClients)
	{
		Joined += Client.m_pNet ? 1 : 0;
		Connected += Client.m_pNet && !Client.m_Lost ? 1 : 0;
		Inputs += Client.m_Inputs;
		Snapshots += Client.m_Snapshots;
		NotRebuilt += Client.m_SnapshotsNotRebuilt;
		Kills += Client.m_Kills;
		Emoticons += Client.m_Emoticons;
	}
	std::printf("  clients: %d joined, %d still connected at the end\n", Joined, Connected);
	std::printf("  traffic: %ld inputs, %ld snapshots received whole (%ld of them did not rebuild), %ld self-kills, %ld emoticons\n",
		Inputs, Snapshots, NotRebuilt, Kills, Emoticons);

	const CMarkerLedger::CTotals Totals = m_pLedger->Totals();
	std::printf("  vital markers: %ld sent (chat and remote console), %ld deliveries due, %ld in order, %ld lost, %ld duplicated, %ld out of order, %ld unknown\n",
		Totals.m_Sent, Totals.m_Expected, Totals.m_InOrder, Totals.m_Lost, Totals.m_Duplicated, Totals.m_OutOfOrder, Totals.m_Unknown);
	std::printf("  chat: %ld refused by the spam protection, %ld with another client's id, %ld other player lines\n", m_SpamRefusals,
		m_WrongSender, m_StrayChat);
	std::printf("  remote console: %ld lines to the admin, %d status lists, %d allocator dumps\n", m_RconLines, m_StatusLists, m_MemoryDumps);

	const CMemoryWatch::CFigures Memory = m_pMemory->Figures();
	std::printf("  server memory after the warm-up of %d s (medians of the first and the last third of the time after it):\n", m_Options.WarmupSeconds());
	// about a dozen lines for any length of run
	const int TimelineStep = std::max(5, (m_Options.m_Seconds / 12 + 4) / 5 * 5);
	struct CRow
	{
		const char *m_pName;
		const CMemoryWatch::CSpan *m_pSpan;
	};
	// The rows point into Memory, which must outlive them.
	const CRow aRows[] = {
		{"resident size (kB)", &Memory.m_RssKb},
		{"allocator bytes", &Memory.m_AllocatorBytes},
		{"allocator blocks", &Memory.m_AllocatorBlocks},
	};
	for(const CRow &Row : aRows)
		std::printf("    %-19s first third %9ld, last third %9ld (%+ld), peak %9ld, end %9ld\n", Row.m_pName, Row.m_pSpan->m_Early,
			Row.m_pSpan->m_Late, Row.m_pSpan->Growth(), Row.m_pSpan->m_Peak, Row.m_pSpan->m_Last);
	std::printf("    (%d resident-size samples from %ld kB at the first, %d allocator dumps through dbg_dumpmem)\n", Memory.m_NumRss,
		Memory.m_RssFirstKb, Memory.m_NumDumps);
	// The step is rounded up to a multiple of 5 s: 600 s give (50 + 4) / 5 * 5 = 50. For 10 s the
	// formula gives 0, and the lower limit makes it 5.
	for(const std::string &Line : m_pMemory->Timeline(TimelineStep))
		std::printf("    %s\n", Line.c_str());
	for(const std::string &Line : AllocatorSiteChanges(Memory.m_DumpWarm, Memory.m_DumpLast, MEMORY_SITE_LINES))
		std::printf("    allocation site, first dump after the warm-up to the last: %s\n", Line.c_str());

	if(m_vFailures.empty())
		std::printf("soak: PASSED\n");
	else
	{
		std::printf("soak: FAILED\n");
		for(const std::string &Failure : m_vFailures)
			std::printf("  %s\n", Failure.c_str());
		std::printf("the server's log, last lines:\n%s\n", LogTail(m_Server.Log(), SERVER_LOG_TAIL_LINES).c_str());
	}
	std::fflush(stdout);
}
