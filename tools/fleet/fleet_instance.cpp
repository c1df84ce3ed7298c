#include "fleet_instance.h"

#include <engine/message.h>
#include <engine/shared/network.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <support/game_messages.h>
#include <support/long_run.h>
#include <support/server_setup.h>

#include <mapbuilder.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
const int SERVER_START_TIMEOUT_MS = 30000;
const int SERVER_START_TRIES = 3;
const int CONNECT_TIMEOUT_MS = 10000;
const int JOIN_STEP_TIMEOUT_MS = 15000;
const int LOGIN_TIMEOUT_MS = 15000;
// After a racer's last lap has ended on the server, how long its finish line may take.
const int TOLD_TIMEOUT_TICKS = 5 * 50;
const int TIMING_TIMEOUT_MS = 15000;
// the SQL store answers on a thread of its own, which may wait for the database
const int TOP5_TIMEOUT_MS = 30000;
const int DROP_TIMEOUT_MS = 2000;
const char FLEET_CONFIG_FILE[] = "fleet.cfg";
const int MAX_FAILURES = 20;
} // namespace

CFleetInstance::CFleetInstance(const CSettings &Settings) :
	m_Settings(Settings)
{
	m_vRacers.resize(m_Settings.m_NumRacers);
	for(int i = 0; i < m_Settings.m_NumRacers; i++)
	{
		CRacer &Racer = m_vRacers[i];
		Racer.m_Index = i;
		// unique over the fleet, as all instances share the table
		char aName[32];
		std::snprintf(aName, sizeof(aName), "fleet%03d-%02d", m_Settings.m_Index, i);
		Racer.m_Name = aName;
		// made here, on the main thread: nothing of a client is shared between the threads
		Racer.m_pNet = std::make_unique<CTestClient>();
	}
}

CFleetInstance::~CFleetInstance()
{
	m_Abort = true;
	if(m_Thread.joinable())
		m_Thread.join();
	if(m_Server.Running())
		m_Server.Kill();
}

void CFleetInstance::Fail(const std::string &Reason)
{
	std::lock_guard<std::mutex> Guard(m_FailureMutex);
	if((int)m_vFailures.size() < MAX_FAILURES)
		m_vFailures.push_back("instance " + std::to_string(m_Settings.m_Index) + ": " + Reason);
}

bool CFleetInstance::Failed() const
{
	std::lock_guard<std::mutex> Guard(m_FailureMutex);
	return !m_vFailures.empty();
}

std::vector<std::string> CFleetInstance::Failures() const
{
	std::lock_guard<std::mutex> Guard(m_FailureMutex);
	return m_vFailures;
}

std::vector<CFinish> CFleetInstance::Told() const
{
	std::vector<CFinish> vTold;
	for(const CRacer &Racer : m_vRacers)
		vTold.insert(vTold.end(), Racer.m_vTold.begin(), Racer.m_vTold.end());
	return vTold;
}

bool CFleetInstance::StartServer(const std::string &AdminPassword, std::string *pError)
{
	m_AdminPassword = AdminPassword;
	std::error_code Error;
	std::filesystem::create_directories(m_Settings.m_Dir, Error);
	std::string MapError;
	std::unique_ptr<CMapBuilder> pMap = BuildFleetMap(&MapError);
	if(!pMap || !WriteServerFolder(m_Settings.m_Dir, FLEET_MAP_NAME, *pMap))
	{
		*pError = "the map did not build or the folder " + m_Settings.m_Dir + " could not be written: " + MapError;
		return false;
	}
	// the passwords stay out of the process list, in a file of the server's folder
	{
		std::ofstream Config(m_Settings.m_Dir + "/" + FLEET_CONFIG_FILE);
		Config << "sv_use_sql 1\n";
		for(const std::string &Line : m_Settings.m_vDatabaseLines)
		{
			const size_t Blank = Line.find(' ');
			Config << Line.substr(0, Blank) << " \"" << Line.substr(Blank + 1) << "\"\n";
		}
		Config << "sv_sql_prefix " << m_Settings.m_TablePrefix << "\n";
		Config << "sv_admin_pass \"" << m_AdminPassword << "\"\n";
		for(const char *pLine : FLEET_COURSE_SETTINGS)
			Config << pLine << "\n";
		if(!Config)
		{
			*pError = std::string(FLEET_CONFIG_FILE) + " could not be written in " + m_Settings.m_Dir;
			return false;
		}
	}
	// a port found free may be taken by someone else before the server binds it: try another
	for(int Try = 0; Try < SERVER_START_TRIES; Try++)
	{
		m_Port = FindFreeUdpPort();
		std::vector<std::string> vArgs = LoopbackServerLines(m_Port, FLEET_MAP_NAME);
		vArgs.push_back("-f");
		vArgs.push_back(FLEET_CONFIG_FILE);
		if(m_Port != 0 && m_Server.Start(m_Settings.m_Program, m_Settings.m_Dir, vArgs) &&
			m_Server.WaitForLog("version " GAME_NETVERSION, SERVER_START_TIMEOUT_MS))
		{
			m_Pid = m_Server.Pid();
			return true;
		}
		if(m_Server.Running())
		{
			int Code = 0;
			if(!m_Server.WaitExit(100, &Code))
				m_Server.Kill();
		}
	}
	*pError = m_Settings.m_Program + " did not start (port " + std::to_string(m_Port) + "); its log:\n" + m_Server.Log();
	return false;
}

void CFleetInstance::StartThread()
{
	m_Thread = std::thread([this]() { ThreadMain(); });
}

void CFleetInstance::BeginStage(EStage Stage)
{
	m_AskedStage = (int)Stage;
}

void CFleetInstance::Finish(int TimeoutMs)
{
	if(m_DoneStage.load() < STAGE_SHUTDOWN)
		m_Abort = true;
	if(m_Thread.joinable())
		m_Thread.join();
	if(!m_Server.Running())
		return;
	int Code = -1;
	if(!m_Server.WaitExit(m_AdminAuthed && !m_Abort ? TimeoutMs : 0, &Code))
	{
		m_Server.Signal(SIGTERM);
		if(!m_Server.WaitExit(TimeoutMs, &Code))
		{
			Fail("the server did not stop within " + std::to_string(TimeoutMs / 1000) + " s");
			m_Server.Kill();
			return;
		}
	}
	if(Code != 0)
		Fail("the server ended with status " + std::to_string(Code));
}

void CFleetInstance::ThreadMain()
{
	const bool Joined = Join();
	m_DoneStage = STAGE_JOIN;
	if(!Joined || !WaitForStage(STAGE_RACE))
		return;
	Race();
	m_RaceOver = true;
	m_DoneStage = STAGE_RACE;
	if(!WaitForStage(STAGE_TOP5))
		return;
	AskTop5();
	m_DoneStage = STAGE_TOP5;
	if(!WaitForStage(STAGE_SHUTDOWN))
		return;
	Shutdown();
	m_DoneStage = STAGE_SHUTDOWN;
}

bool CFleetInstance::WaitForStage(EStage Stage)
{
	while(m_AskedStage.load() < (int)Stage)
	{
		if(m_Abort)
			return false;
		Step();
	}
	return !m_Abort;
}

bool CFleetInstance::PumpUntil(const char *pWhat, int TimeoutMs, bool (CFleetInstance::*pfnDone)() const)
{
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(!(this->*pfnDone)())
	{
		if(m_Abort)
			return false;
		if(time_get() >= End)
		{
			Fail(std::string("timed out waiting for ") + pWhat);
			return false;
		}
		Step();
	}
	return true;
}

bool CFleetInstance::Join()
{
	for(CRacer &Racer : m_vRacers)
	{
		if(m_Abort)
			return false;
		CTestClient &Net = *Racer.m_pNet;
		if(!Net.Connect(m_Port, CONNECT_TIMEOUT_MS) || !Net.JoinGame("", Racer.m_Name.c_str(), CTestClient::JOIN_IN_GAME, JOIN_STEP_TIMEOUT_MS))
		{
			Fail(Racer.m_Name + " could not join: " + (Net.m_Failure.empty() ? std::string(Net.ErrorString()) : Net.m_Failure));
			return false;
		}
		Racer.m_LastSnapTick = Net.LastSnapTick();
		// the ones already in go on acknowledging their snapshots while the next one joins
		Step();
	}
	m_vRacers[0].m_pNet->SendRconAuth(m_AdminPassword.c_str());
	return PumpUntil("the admin's login", LOGIN_TIMEOUT_MS, &CFleetInstance::AdminAuthed);
}

int CFleetInstance::LowestSnapTick() const
{
	int Lowest = -1;
	for(const CRacer &Racer : m_vRacers)
	{
		if(Racer.m_Lost)
			continue;
		if(Lowest < 0 || Racer.m_LastSnapTick < Lowest)
			Lowest = Racer.m_LastSnapTick;
	}
	return Lowest;
}

bool CFleetInstance::RaceDone() const
{
	if(Failed())
		return true;
	if(!m_Race.m_HaveTiming)
		return false;
	for(const CRacer &Racer : m_vRacers)
	{
		if(Racer.m_Lost)
			continue;
		const CRacerPlan &Plan = *Racer.m_pPlan;
		const int Laps = Plan.LapsStartedBy(Plan.StopTick() - 1);
		if((int)Racer.m_vTold.size() >= Laps)
			continue;
		// a finish still on its way, unless its lap ended long ago
		if(Laps == 0 || Racer.m_LastSnapTick <= Plan.LapEnd(Laps - 1) + TOLD_TIMEOUT_TICKS)
			return false;
	}
	return true;
}

bool CFleetInstance::Race()
{
	// every racer's laps begin once it has had the time to come home from the spawn point
	const int StartTick = LowestSnapTick() + FLEET_INPUT_TICKS_AHEAD + FLEET_HOME_TICKS;
	const int StopTick = StartTick + m_Settings.m_RaceSeconds * 50;
	for(CRacer &Racer : m_vRacers)
		Racer.m_pPlan = std::make_unique<CRacerPlan>(Racer.m_Index, StartTick, StopTick);
	// the timing window is the race's: it starts now and is read when the last lap starts
	m_vRacers[0].m_pNet->SendRcon("tick_timing reset");
	m_Race.m_CpuStart = ReadProcessCpu(m_Server.Pid());

	int64_t TimingDeadline = 0;
	while(!RaceDone())
	{
		if(m_Abort)
			return false;
		Step();
		if(!m_TimingAsked && LowestSnapTick() >= StopTick)
		{
			m_vRacers[0].m_pNet->SendRcon("tick_timing");
			m_Race.m_CpuEnd = ReadProcessCpu(m_Server.Pid());
			m_TimingAsked = true;
			TimingDeadline = time_get() + time_freq() * TIMING_TIMEOUT_MS / 1000;
		}
		if(m_TimingAsked && !m_Race.m_HaveTiming && time_get() > TimingDeadline)
		{
			Fail("no answer to tick_timing");
			break;
		}
	}

	for(const CRacer &Racer : m_vRacers)
	{
		const int Laps = Racer.m_pPlan->LapsStartedBy(StopTick - 1);
		m_Race.m_LapsPlanned += Laps;
		m_Race.m_Told += (long)Racer.m_vTold.size();
		m_Race.m_OffPlan += (long)Racer.m_vOffPlan.size();
		m_Race.m_LateInputs += Racer.m_LateInputs;
		m_Race.m_Inputs += Racer.m_Inputs;
		m_Race.m_Snapshots += Racer.m_Snapshots;
		m_Race.m_LeastLeadMs = std::min(m_Race.m_LeastLeadMs, Racer.m_LeastLeadMs);
		if(Racer.m_Lost)
			Fail(Racer.m_Name + " lost its connection: " + Racer.m_LostReason);
		else if((int)Racer.m_vTold.size() < Laps)
			Fail(Racer.m_Name + ": " + std::to_string(Laps) + " laps ridden, " + std::to_string(Racer.m_vTold.size()) + " finishes told");
		// a finish at another time than planned is the server's fault unless an input came late
		if(!Racer.m_vOffPlan.empty() && Racer.m_LateInputs == 0)
		{
			for(size_t i = 0; i < Racer.m_vOffPlan.size() && i < 3; i++)
				Fail(Racer.m_Name + ": " + Racer.m_vOffPlan[i]);
		}
	}
	return !Failed();
}

bool CFleetInstance::AskTop5()
{
	CNetMsg_Cl_Say Say;
	Say.m_Team = 0;
	Say.m_pMessage = "/top5";
	m_Top5Asked = true;
	m_vRacers[0].m_pNet->SendGameMsg(Say);
	return PumpUntil("the answer to /top5", TOP5_TIMEOUT_MS, &CFleetInstance::HaveTop5Answer);
}

void CFleetInstance::Shutdown()
{
	CRacer &Admin = m_vRacers[0];
	if(Admin.m_Lost || !m_AdminAuthed)
		return;
	Admin.m_pNet->SendRcon("shutdown");
	// pumped until the server closes the connection for its shutdown
	Admin.m_pNet->DropReason(DROP_TIMEOUT_MS);
}

void CFleetInstance::Step()
{
	for(CRacer &Racer : m_vRacers)
		StepRacer(&Racer);
	thread_sleep(1);
}

void CFleetInstance::StepRacer(CRacer *pRacer)
{
	if(pRacer->m_Lost || pRacer->m_pNet->NetState() == NETSTATE_OFFLINE)
		return;
	CTestClient &Net = *pRacer->m_pNet;
	Net.PumpOnce();
	std::vector<CTestClient::CSnapInfo> &vSnaps = Net.Snaps();
	pRacer->m_Snapshots += (long)vSnaps.size();
	vSnaps.clear();
	HandleMessages(pRacer);
	if(pRacer->m_Index == 0)
		HandleRcon(pRacer);
	if(Net.NetState() != NETSTATE_ONLINE)
	{
		pRacer->m_Lost = true;
		pRacer->m_LostReason = Net.ErrorString();
		return;
	}
	SendInputs(pRacer);
}

void CFleetInstance::SendInputs(CRacer *pRacer)
{
	CTestClient &Net = *pRacer->m_pNet;
	const int Snap = Net.LastSnapTick();
	if(Snap < 0 || Snap == pRacer->m_LastSnapTick)
		return;
	pRacer->m_LastSnapTick = Snap;
	// an input holds until the next one, so the plan goes out at every tick where it changes
	// and once with each snapshot (which it acknowledges)
	const int Last = Snap + FLEET_INPUT_TICKS_AHEAD;
	// ticks stamped before are the server's to run; after a gap the racer's state goes out anew
	const bool Gap = pRacer->m_LastStampedTick < Snap;
	const int First = Gap ? Snap + 1 : pRacer->m_LastStampedTick + 1;
	for(int Tick = First; Tick <= Last; Tick++)
	{
		if(!(Tick == Last || (Gap && Tick == First) || (pRacer->m_pPlan && pRacer->m_pPlan->ChangesAt(Tick))))
			continue;
		CNetObj_PlayerInput Input;
		// before the race, a plan whose first lap never comes: the racer goes home and waits
		if(pRacer->m_pPlan)
			pRacer->m_pPlan->Input(Tick, &Input);
		else
			CRacerPlan(pRacer->m_Index, 0x7fffffff).Input(Tick, &Input);
		Net.SendInputData(Snap, Tick, (const int *)&Input, (int)(sizeof(Input) / sizeof(int)), (int)sizeof(Input));
		pRacer->m_Inputs++;
		pRacer->m_LastStampedTick = Tick;
	}
}

void CFleetInstance::Told(CRacer *pRacer, const CFinish &Finish)
{
	const int Lap = (int)pRacer->m_vTold.size();
	pRacer->m_vTold.push_back(Finish);
	if(!pRacer->m_pPlan)
	{
		pRacer->m_vOffPlan.push_back("a finish before the race began: " + TimeText(Finish.m_Hundredths));
		return;
	}
	// ticks of 1/50 s are two hundredths each
	const int Planned = CRacerPlan::RaceTicks(pRacer->m_Index, Lap) * 2;
	if(Finish.m_Hundredths != Planned)
		pRacer->m_vOffPlan.push_back("lap " + std::to_string(Lap) + " was told " + TimeText(Finish.m_Hundredths) + ", planned " + TimeText(Planned));
}

void CFleetInstance::HandleMessages(CRacer *pRacer)
{
	for(const CTestClient::CMessage &Msg : pRacer->m_pNet->Messages())
	{
		if(Msg.m_System && Msg.m_MsgID == NETMSG_INPUTTIMING)
		{
			CUnpacker Up = Msg.Unpacker();
			const int Tick = Up.GetInt();
			const int LeadMs = Up.GetInt();
			if(Up.Error())
				continue;
			// the laps' inputs only: the join's, and the first of a racer that comes in last,
			// go out just ahead of their ticks, while the racer is still at home
			if(!pRacer->m_pPlan || Tick < pRacer->m_pPlan->FirstLapTick())
				continue;
			pRacer->m_LeastLeadMs = std::min(pRacer->m_LeastLeadMs, LeadMs);
			if(LeadMs < 0)
				pRacer->m_LateInputs++;
			continue;
		}
		CChatLine Line;
		if(Msg.m_System || !DecodeChat(Msg, &Line) || Line.m_ClientID >= 0)
			continue;
		CFinish Finish;
		if(ParseFinishLine(Line.m_Text, &Finish))
		{
			if(Finish.m_Name == pRacer->m_Name && m_RaceOver)
				Fail(pRacer->m_Name + " was told a finish after the race: " + TimeText(Finish.m_Hundredths));
			else if(Finish.m_Name == pRacer->m_Name)
				Told(pRacer, Finish);
			continue;
		}
		if(pRacer->m_Index != 0 || !m_Top5Asked || m_HaveTop5)
			continue;
		if(Line.m_Text == FLEET_TOP5_HEAD)
			m_InTop5 = true;
		else if(m_InTop5 && Line.m_Text == FLEET_TOP5_FOOT)
		{
			m_InTop5 = false;
			m_HaveTop5 = true;
		}
		else if(m_InTop5)
		{
			int Rank = 0;
			CFinish Entry;
			if(ParseTop5Line(Line.m_Text, &Rank, &Entry))
			{
				m_vTop5Ranks.push_back(Rank);
				m_vTop5.push_back(Entry);
			}
			else
				Fail("a line of the top five that does not read: " + Line.m_Text);
		}
	}
	pRacer->m_pNet->Messages().clear();
}

void CFleetInstance::HandleRcon(CRacer *pRacer)
{
	std::vector<std::string> &vLines = pRacer->m_pNet->RconLines();
	for(const std::string &Line : vLines)
	{
		if(Line.find("Authentication successful") != std::string::npos)
			m_AdminAuthed = true;
		const std::string Text = ConsoleText(Line);
		CTickTiming::CFigures Figures;
		if(!ParseTickTimingLine(Text, &Figures))
			continue;
		// the first answer is the reset's (the figures of the joins), the second the race's
		if(++m_TimingLines == 2)
		{
			m_Race.m_Timing = Figures;
			m_Race.m_HaveTiming = true;
		}
	}
	vLines.clear();
}
