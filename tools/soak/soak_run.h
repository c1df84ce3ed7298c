/* One soak run: the real server program in a folder of its own, the clients behind the lossy
 * relay, the traffic they make for the run's time, and the checks at the end. */
#ifndef TOOLS_SOAK_SOAK_RUN_H
#define TOOLS_SOAK_SOAK_RUN_H

#include "lossy_relay.h"
#include "marker_ledger.h"
#include "memory_watch.h"
#include "soak_bot.h"
#include "soak_options.h"

#include <support/server_process.h>
#include <support/long_run.h>
#include <support/test_client.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CSoakRun
{
public:
	enum
	{
		EXIT_PASSED = 0,
		EXIT_FAILED = 1,
		EXIT_NOT_RUN = 2,
	};

	explicit CSoakRun(const CSoakOptions &Options);
	// Runs the soak, prints its figures and returns the exit status.
	int Run();

private:
	struct CClient
	{
		int m_Index = 0;
		std::string m_Name;
		std::unique_ptr<CTestClient> m_pNet;
		std::unique_ptr<CSoakBot> m_pBot;
		int m_ServerID = -1; // from the server's status list
		int m_LastInputSnap = -1;
		int64_t m_LastInputTime = 0;
		int64_t m_LastSnapTime = 0; // when the newest snapshot came
		int64_t m_NextChat = 0;
		int64_t m_NextKill = 0;
		int64_t m_NextEmoticon = 0;
		bool m_Lost = false; // the connection ended
		std::string m_LostReason;
		long m_Inputs = 0;
		long m_Snapshots = 0;
		long m_SnapshotsNotRebuilt = 0;
		long m_Kills = 0;
		long m_Emoticons = 0;
	};

	// A remote-console request whose end the admin sees by the marker echoed after it.
	enum
	{
		RCON_PLAIN = 0,
		RCON_STATUS,
		RCON_MEMORY,
	};

	CSoakOptions m_Options;
	CRunFolder m_Folder;
	std::string m_Dir;
	std::string m_AdminPassword;
	CServerProcess m_Server;
	int m_ServerPort = 0;
	CLossyRelay m_Relay;
	std::vector<CClient> m_vClients;
	std::unique_ptr<CMarkerLedger> m_pLedger;
	std::unique_ptr<CMemoryWatch> m_pMemory;
	std::mt19937 m_Random;
	std::vector<std::string> m_vFailures;

	int64_t m_PlayStart = 0; // when the clients began to play
	bool m_Playing = false; // memory samples count from then on
	bool m_AdminAuthed = false;
	int64_t m_NextEcho = 0;
	int64_t m_NextStatus = 0;
	int64_t m_NextDump = 0;
	int64_t m_NextRss = 0;
	// The last status list the admin received complete, and the one still coming.
	std::vector<std::string> m_vStatusLines;
	std::vector<std::string> m_vStatusPending;
	int m_StatusLists = 0;
	int m_MemoryDumps = 0;
	long m_RconLines = 0;
	long m_SpamRefusals = 0;
	long m_WrongSender = 0;
	long m_StrayChat = 0;

	bool SetUp();
	bool JoinAll();
	bool JoinOne(CClient *pClient);
	bool WaitFor(const char *pWhat, int TimeoutMs, bool (CSoakRun::*pfnDone)() const);
	bool AdminAuthed() const { return m_AdminAuthed; }
	bool KnowsServerIDs() const;
	void WaitForServerIDs();
	bool MarkersComplete() const;
	void Play(int64_t End, bool SendMarkers);
	void Step(bool SendMarkers);
	void StepClient(CClient *pClient, int64_t Now, bool SendMarkers);
	void StepAdmin(int64_t Now, bool SendMarkers);
	void SendRconMarked(const char *pLine, int Kind);
	void HandleChat(CClient *pClient);
	void HandleRcon(CClient *pClient);
	void HandleStatus();
	void ReadMemoryDump();
	void SampleRss();
	double Seconds(int64_t Time) const;
	int64_t After(int MinMs, int MaxMs);
	void Finish();
	void PrintFigures() const;
};

#endif
