#include "gamecontext.h"

// Stub: replaced by chat, spam protection and mutes.
void CGameContext::SendChatTarget(int, const char *) {}
void CGameContext::SendChat(int, int, const char *, int) {}
void CGameContext::SendBroadcast(const char *, int) {}
int CGameContext::ProcessSpamProtection(int) { return 0; }
void CGameContext::Mute(IConsole::IResult *, const NETADDR *, int, const char *) {}
void CGameContext::SendChatResponse(const char *, void *) {}
void CGameContext::SendChatResponseAll(const char *, void *) {}
void CGameContext::ConchainSpecialMotdupdate(IConsole::IResult *, void *, IConsole::FCommandCallback, void *) {}
void CGameContext::ConMute(IConsole::IResult *, void *, int) {}
void CGameContext::ConMuteID(IConsole::IResult *, void *, int) {}
void CGameContext::ConMuteIP(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnmute(IConsole::IResult *, void *, int) {}
void CGameContext::ConMutes(IConsole::IResult *, void *, int) {}
void CGameContext::ConMe(IConsole::IResult *, void *, int) {}
