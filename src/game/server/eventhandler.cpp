#include "eventhandler.h"

// Stub: replaced by the event buffer.
CEventHandler::CEventHandler()
{
	m_pGameServer = nullptr;
	Clear();
}
void CEventHandler::SetGameServer(CGameContext *pGameServer) { m_pGameServer = pGameServer; }
void *CEventHandler::Create(int, int, int) { return nullptr; }
void CEventHandler::Clear()
{
	m_NumEvents = 0;
	m_CurrentOffset = 0;
}
void CEventHandler::Snap(int) {}
