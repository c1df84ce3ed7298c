/*
 * Plays a demo through the engine's player with this object registered as its listener, so
 * stepping the player calls back here with the snapshots and messages. Load has to succeed before
 * PlayToEnd, and the tallies grow across calls because nothing resets them.
 */
#include "server_demo_reader.h"

#include "snapshot_fixtures.h"

#include <engine/storage.h>

CServerDemoReader::CServerDemoReader() :
	m_Player(&m_Delta)
{
	SetGameObjectSizes(m_Delta);
	m_Player.SetListener(this);
}

int CServerDemoReader::Load(IStorage *pStorage, IConsole *pConsole, const char *pFilename)
{
	return m_Player.Load(pStorage, pConsole, pFilename, IStorage::TYPE_ALL);
}

int CServerDemoReader::PlayToEnd()
{
	const int Result = m_Player.Play();
	if(Result != 0)
		return Result;
	const int NumTicks = m_Player.Info()->m_LastTick - m_Player.Info()->m_FirstTick + 1;
	// Ticks 100 to 149 make NumTicks 50, so at most 51 steps run even if the player never pauses.
	for(int Step = 0; Step <= NumTicks && m_Player.IsPlaying() && !m_Player.Info()->m_Paused; Step++)
		m_Player.Step();
	return 0;
}

void CServerDemoReader::OnDemoPlayerSnapshot(const void *pData, int Size)
{
	// One invalid snapshot keeps the flag false for good; later ones are still counted.
	m_SnapshotsValid = m_SnapshotsValid && CSnapshot::IsValid(pData, Size);
	m_NumSnapshots++;
}

void CServerDemoReader::OnDemoPlayerMessage(const void *pData, int Size)
{
	if(Size > 0)
		m_vMessageBytes.push_back(((const unsigned char *)pData)[0]);
}
