/* One server of the fleet: the real gamesrv_sql in a folder of its own, and its racers, who
 * run on a thread of their own. The fleet's main thread moves every instance through the same
 * stages (join, race, top five, shut down) and reads the results once a stage is done; while a
 * stage runs only the instance's thread touches its racers. */
#ifndef TOOLS_FLEET_FLEET_INSTANCE_H
#define TOOLS_FLEET_FLEET_INSTANCE_H

#include "fleet_course.h"
#include "fleet_figures.h"
#include "fleet_ledger.h"

#include <support/server_process.h>
#include <support/test_client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFleetInstance
{
public:
	struct CSettings
	{
		int m_Index = 0;
		int m_NumRacers = 16;
		int m_RaceSeconds = 60;
		std::string m_Program;
		std::string m_Dir; // the server's folder, made by the instance
		std::string m_TablePrefix;
		std::vector<std::string> m_vDatabaseLines; // the sv_sql_* settings
	};

	// Stages, in order; the main thread asks for the next one, the instance's thread reports
	// when it is done.
	enum EStage
	{
		STAGE_JOIN = 0, // the racers join and the admin logs in
		STAGE_RACE, // the racers ride their laps; the tick timing is read at the end
		STAGE_TOP5, // racer 0 asks for the top five
		STAGE_SHUTDOWN, // the admin stops the server
		NUM_STAGES,
	};

	struct CRacer
	{
		int m_Index = 0;
		std::string m_Name;
		std::unique_ptr<CTestClient> m_pNet;
		std::unique_ptr<CRacerPlan> m_pPlan;
		int m_LastStampedTick = -1; // the last tick an input was sent for
		int m_LastSnapTick = -1;
		bool m_Lost = false;
		std::string m_LostReason;
		std::vector<CFinish> m_vTold; // its own finishes as the server announced them, in order
		long m_Snapshots = 0;
		long m_Inputs = 0;
		long m_LateInputs = 0; // the server took them after their tick had begun
		int m_LeastLeadMs = 1 << 30; // the least time an input arrived ahead of its tick
		std::vector<std::string> m_vOffPlan; // finishes told another time than planned
	};

	// What the main thread reads after the race stage.
	struct CRaceFigures
	{
		bool m_HaveTiming = false;
		CTickTiming::CFigures m_Timing;
		CProcessCpu m_CpuStart, m_CpuEnd;
		long m_LapsPlanned = 0;
		long m_Told = 0;
		long m_OffPlan = 0;
		long m_LateInputs = 0;
		long m_Inputs = 0;
		long m_Snapshots = 0;
		int m_LeastLeadMs = 1 << 30;

		long long MainThreadUs() const { return m_CpuEnd.m_MainThreadUs - m_CpuStart.m_MainThreadUs; }
		long long ProcessUs() const { return m_CpuEnd.m_ProcessUs - m_CpuStart.m_ProcessUs; }
	};

	explicit CFleetInstance(const CSettings &Settings);
	~CFleetInstance();

	// Writes the folder and starts the server (main thread); false with the reason.
	bool StartServer(const std::string &AdminPassword, std::string *pError);
	// Starts the instance's thread, which begins with the join stage.
	void StartThread();
	void BeginStage(EStage Stage);
	// Whether the stage asked for last is done (it may have failed: Failures()).
	bool StageDone(EStage Stage) const { return m_DoneStage.load() >= (int)Stage; }
	// Ends the thread (after the shutdown stage, or at once on an abort) and waits for the server.
	void Finish(int TimeoutMs);

	int Index() const { return m_Settings.m_Index; }
	int Port() const { return m_Port; }
	pid_t Pid() const { return m_Pid; }
	std::string ServerLog() const { return m_Server.Log(); }

	// Read these only once the stage they belong to is done.
	std::vector<std::string> Failures() const;
	const CRaceFigures &RaceFigures() const { return m_Race; }
	std::vector<CFinish> Told() const;
	const std::vector<int> &Top5Ranks() const { return m_vTop5Ranks; }
	const std::vector<CFinish> &Top5() const { return m_vTop5; }
	bool HaveTop5() const { return m_HaveTop5; }

private:
	CSettings m_Settings;
	std::string m_AdminPassword;
	CServerProcess m_Server;
	int m_Port = 0;
	pid_t m_Pid = -1; // kept for the figures, after the server ended
	std::vector<CRacer> m_vRacers;
	std::thread m_Thread;
	std::atomic<int> m_AskedStage{STAGE_JOIN};
	std::atomic<int> m_DoneStage{-1};
	std::atomic<bool> m_Abort{false};
	mutable std::mutex m_FailureMutex;
	std::vector<std::string> m_vFailures;

	bool m_AdminAuthed = false;
	// Once the race stage is done the main thread reads the told finishes: a finish line after
	// that (of a lap whose line was given up on) only counts as a failure.
	bool m_RaceOver = false;
	int m_TimingLines = 0; // "tick_timing" answers seen, the reset's included
	bool m_TimingAsked = false;
	CRaceFigures m_Race;

	bool m_Top5Asked = false;
	bool m_InTop5 = false;
	bool m_HaveTop5 = false;
	std::vector<int> m_vTop5Ranks;
	std::vector<CFinish> m_vTop5;

	void Fail(const std::string &Reason);
	bool Failed() const;
	void ThreadMain();
	bool Join();
	bool Race();
	bool AskTop5();
	void Shutdown();
	// Waits for the main thread's next stage, keeping the racers connected meanwhile.
	bool WaitForStage(EStage Stage);
	bool PumpUntil(const char *pWhat, int TimeoutMs, bool (CFleetInstance::*pfnDone)() const);
	bool AdminAuthed() const { return m_AdminAuthed; }
	bool HaveTop5Answer() const { return m_HaveTop5; }
	bool RaceDone() const;

	void Step();
	void StepRacer(CRacer *pRacer);
	void SendInputs(CRacer *pRacer);
	void HandleMessages(CRacer *pRacer);
	void HandleRcon(CRacer *pRacer);
	void Told(CRacer *pRacer, const CFinish &Finish);
	int LowestSnapTick() const;
};

#endif
