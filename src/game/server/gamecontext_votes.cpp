#include "gamecontext.h"

// Stub: replaced by the votes.
void CGameContext::StartVote(const char *, const char *, const char *) {}
void CGameContext::EndVote() {}
void CGameContext::SendVoteSet(int) {}
void CGameContext::SendVoteStatus(int, int, int, int) {}
void CGameContext::AbortVoteKickOnDisconnect(int) {}
void CGameContext::OnCallVote(CNetMsg_Cl_CallVote *, int) {}
void CGameContext::OnVote(CNetMsg_Cl_Vote *, int) {}
void CGameContext::UpdateVote() {}
void CGameContext::ConAddVote(IConsole::IResult *, void *, int) {}
void CGameContext::ConRemoveVote(IConsole::IResult *, void *, int) {}
void CGameContext::ConForceVote(IConsole::IResult *, void *, int) {}
void CGameContext::ConClearVotes(IConsole::IResult *, void *, int) {}
void CGameContext::ConVote(IConsole::IResult *, void *, int) {}
