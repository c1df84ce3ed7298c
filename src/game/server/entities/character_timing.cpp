/*
 * Keeps a character's race clock: sets up its race state, feeds the player periodic broadcasts
 * during and between runs, and settles a finished run. Elapsed time is derived from m_StartTime
 * and the server tick, and m_RaceState decides which broadcast applies. The player's score data
 * links the parts: a finish stores the best total and its checkpoint times, which later broadcasts
 * compare against or display. A time of 0 in that data, or in the controller's record, means none
 * has been set yet.
 */
#include "character.h"

#include <engine/shared/config.h>
#include <game/server/Vortrun.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <game/server/score.h>

// Finishes of players that kept the default name are neither saved nor records.
static const char gs_aDefaultName[] = "zrsrzccd zib";
// Leaves out the terminator, so the comparison in OnFinish is a prefix match: a name that merely
// begins with the default counts as the default too.
static const int gs_DefaultNameLength = sizeof(gs_aDefaultName) - 1;

void CCharacter::VortrunInit()
{
	m_BroadcastEnabled = true;
	m_EyeEmotesEnabled = true;
	m_RaceState = RACE_NONE;
	m_PrevPos = m_Pos;
	m_BroadcastTime = 0;
	m_TeamBeforeSuper = 0;
	m_CpActive = CHECKPOINT_UNSET; // the pool's zero would be checkpoint 0, refusing it

	m_Core.m_Id = CID();

	if(m_pPlayer->m_IsUsingVortrunClient)
		Teams()->SendTeamsState(CID());

	if(g_Config.m_SvTeam == 2)
	{
		GameServer()->SendChatTarget(CID(), "Please join a team before you start");
		m_LastStartWarning = Server()->Tick();
	}

	m_DefEmote = EMOTE_NORMAL;
	m_DefEmoteReset = -1;
}

// "Server Best:'%s%d:%s%d'" and the like: minutes and seconds, each below 10 with a leading 0.
static void FormatBestTime(char *pBuf, int Size, const char *pLabel, float Time)
{
	// Fractions are cut off, not rounded: 75.8 gives 1 minute and 15 seconds, shown as '01:15'.
	const int Seconds = (int)Time % 60;
	str_format(pBuf, Size, "%s:'%s%d:%s%d'", pLabel, Time / 60 < 10 ? "0" : "", (int)(Time / 60), Seconds < 10 ? "0" : "", Seconds);
}

void CCharacter::HandleBroadcast()
{
	const int Tick = Server()->Tick();
	const int TickSpeed = Server()->TickSpeed();

	// Stands before the once-per-second return so that m_Time stays current on every call.
	m_Time = (float)(Tick - m_StartTime) / (float)TickSpeed;

	// At most one broadcast decision per second.
	if(Tick - m_LastBroadcast < TickSpeed)
		return;

	const bool ModClient = m_pPlayer->m_IsUsingVortrunClient;
	const bool BroadcastOn = g_Config.m_SvBroadcast[0] != 0;
	const CClientScoreData *pData = ScoreData();
	bool Sent = false;

	if(m_RaceState == RACE_STARTED)
	{
		// The >= 0 test also guards the array index below. While this branch holds, the configured
		// broadcast waits, even if there is no best time to compare with and nothing is sent.
		if(m_CpActive >= 0 && m_CpTick > Tick && !ModClient)
		{
			if(pData->m_BestTime != 0 && pData->m_aBestCpTime[m_CpActive] != 0)
			{
				char aBuf[64];
				// Positive means slower than the best run: 12.50 against 12.00 shows +0.50.
				str_format(aBuf, sizeof(aBuf), "Checkpoint | Diff : %+5.2f", m_CpCurrent[m_CpActive] - pData->m_aBestCpTime[m_CpActive]);
				GameServer()->SendBroadcast(aBuf, CID());
				Sent = true;
			}
		}
		else if(BroadcastOn && m_BroadcastEnabled && m_BroadcastTime + TickSpeed <= Tick)
		{
			GameServer()->SendBroadcast(g_Config.m_SvBroadcast, CID());
			Sent = true;
		}
	}
	else if(BroadcastOn && m_BroadcastTime + TickSpeed * NOT_RACING_BROADCAST_SECONDS < Tick)
	{
		if(ModClient)
			GameServer()->SendBroadcast(g_Config.m_SvBroadcast, CID());
		else
		{
			// The setting only switches this on; the text shows the best times.
			char aServerBest[64] = "";
			char aOwnBest[64] = "";
			const float Record = Controller()->m_CurrentRecord;
			if(Record != 0)
				FormatBestTime(aServerBest, sizeof(aServerBest), "Server Best", Record);
			if(pData->m_BestTime != 0)
				FormatBestTime(aOwnBest, sizeof(aOwnBest), "Your Best", pData->m_BestTime);
			char aBuf[160];
			str_format(aBuf, sizeof(aBuf), "%s %s", aServerBest, aOwnBest);
			GameServer()->SendBroadcast(aBuf, CID());
		}
		Sent = true;
	}

	// Moves only when text went out, whereas m_LastBroadcast moves with every decision, so the
	// longer wait outside a race counts from the last text sent.
	if(Sent)
		m_BroadcastTime = Tick;
	m_LastBroadcast = Tick;
}

void CCharacter::OnFinish()
{
	const int Tick = Server()->Tick();
	const int TickSpeed = Server()->TickSpeed();
	const int ID = CID();

	const float Time = (float)(Tick - m_StartTime) / (float)TickSpeed;
	// A finish on the start tick gives 0 and is dropped before any state changes; 0 would
	// otherwise be stored as "no time".
	if(Time < 0.000001f)
		return;

	m_CpActive = CHECKPOINT_NONE;

	const char *pName = Server()->ClientName(ID);
	const bool HideScore = g_Config.m_SvHideScore != 0;
	char aBuf[256];

	// For 83.5 seconds this gives 1 minute and leaves 23.50 seconds.
	const int Minutes = (int)Time / 60;
	str_format(aBuf, sizeof(aBuf), "%s finished in: %d minute(s) %5.2f second(s)", pName, Minutes, Time - 60 * Minutes);
	if(HideScore)
		GameServer()->SendChatTarget(ID, aBuf);
	else
		GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, aBuf);

	CClientScoreData *pData = ScoreData();
	// Copied before the score data is overwritten below, so the messages and the NewBest test see
	// the previous best.
	const float Best = pData->m_BestTime;
	if(Best != 0 && Time < Best)
	{
		str_format(aBuf, sizeof(aBuf), "New record: %5.2f second(s) better.", Best - Time);
		if(HideScore)
			GameServer()->SendChatTarget(ID, aBuf);
		else
			GameServer()->SendChat(CGameContext::CHATTER_SERVER, CGameContext::CHAT_ALL, aBuf);
	}
	else if(Best != 0 && Time - Best > 0.005f)
	{
		str_format(aBuf, sizeof(aBuf), "%5.2f second(s) worse, better luck next time.", Time - Best);
		GameServer()->SendChatTarget(ID, aBuf);
	}
	else if(Best != 0)
		GameServer()->SendChatTarget(ID, "You finished with your best time.");

	const bool NewBest = Best == 0 || Best > Time;
	if(NewBest)
	{
		pData->m_BestTime = Time;
		// Takes all checkpoint times from this one run, so later differences are against the best
		// run, not against the fastest time at each checkpoint.
		for(int i = 0; i < NUM_CHECKPOINTS; i++)
			pData->m_aBestCpTime[i] = m_CpCurrent[i];
	}

	// The file store keeps one record per name, so it gets personal bests only; the SQL store
	// keeps every finish.
	const bool DefaultName = str_comp_num(pName, gs_aDefaultName, gs_DefaultNameLength) == 0;
	bool Save = NewBest;
	if(g_Config.m_SvUseSql && g_SqlScoreHooks.m_pfnIsSqlScore && g_SqlScoreHooks.m_pfnIsSqlScore(GameServer()->Score()))
		Save = true;
	// A default-named player still has the personal best updated in memory above; only the saving
	// is skipped.
	if(Save && !DefaultName)
		GameServer()->Score()->SaveScore(ID, Time, this);

	bool RecordChanged = false;
	IGameController *pController = GameServer()->m_pController;
	if((pController->m_CurrentRecord == 0 || pController->m_CurrentRecord > Time) && !DefaultName)
	{
		pController->m_CurrentRecord = Time;
		RecordChanged = true;
	}

	// From here HandleBroadcast takes its not-racing branch.
	m_RaceState = RACE_FINISHED;

	const bool ModFinisher = m_pPlayer->m_IsUsingVortrunClient;
	bool SendRecords = false;
	if(pData->m_CurrentTime == 0 || pData->m_CurrentTime > Time)
	{
		pData->m_CurrentTime = Time;
		CNetMsg_Sv_PlayerTime Msg;
		// Hundredths of a second: 83.5 is sent as 8350.
		Msg.m_Time = (int)(Time * 100);
		Msg.m_ClientID = ID;
		if(HideScore)
			Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ID);
		else
		{
			for(int i = 0; i < MAX_CLIENTS; i++)
			{
				CPlayer *pPlayer = GameServer()->m_apPlayers[i];
				if(pPlayer && pPlayer->m_IsUsingVortrunClient)
					Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, i);
			}
		}
		SendRecords = ModFinisher;
	}
	else if(RecordChanged)
		SendRecords = ModFinisher;

	if(SendRecords)
	{
		for(int i = 0; i < MAX_CLIENTS; i++)
		{
			CPlayer *pPlayer = GameServer()->m_apPlayers[i];
			if(pPlayer && pPlayer->m_IsUsingVortrunClient)
				GameServer()->SendRecord(i);
		}
	}

	if(ModFinisher)
	{
		CNetMsg_Sv_VortrunTime Msg;
		Msg.m_Time = (int)(Time * 100);
		// The best time already includes this run, so a new best sends 0 and a slower finish its
		// gap in hundredths.
		Msg.m_Check = pData->m_BestTime != 0 ? (int)((Time - pData->m_BestTime) * 100) : 0;
		Msg.m_Finish = 1;
		Server()->SendPackMsg(&Msg, IServer::MSGFLAG_VITAL, ID);
	}

	// Faster times give higher scores.
	if(-(int)Time > m_pPlayer->m_Score)
		m_pPlayer->m_Score = -(int)Time;
}
