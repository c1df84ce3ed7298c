#include "gamecontext.h"

// Stub: replaced by the tuning and server-control commands.
void CGameContext::ConTuneParam(IConsole::IResult *, void *, int) {}
void CGameContext::ConTuneReset(IConsole::IResult *, void *, int) {}
void CGameContext::ConTuneDump(IConsole::IResult *, void *, int) {}
void CGameContext::ConChangeMap(IConsole::IResult *, void *, int) {}
void CGameContext::ConRestart(IConsole::IResult *, void *, int) {}
void CGameContext::ConBroadcast(IConsole::IResult *, void *, int) {}
void CGameContext::ConSay(IConsole::IResult *, void *, int) {}
void CGameContext::ConSetTeam(IConsole::IResult *, void *, int) {}
void CGameContext::ConSetTeamAll(IConsole::IResult *, void *, int) {}
