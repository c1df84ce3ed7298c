#include "gamecontext.h"

// Stub: replaced by the chat and administration commands.
void CGameContext::MoveCharacter(int, int, int, int, bool) {}
void CGameContext::ModifyWeapons(IConsole::IResult *, int, int, int, bool) {}
void CGameContext::ConKillPlayer(IConsole::IResult *, void *, int) {}
void CGameContext::ConLogOut(IConsole::IResult *, void *, int) {}
void CGameContext::ConSetlvl1(IConsole::IResult *, void *, int) {}
void CGameContext::ConSetlvl2(IConsole::IResult *, void *, int) {}
void CGameContext::ConTeleport(IConsole::IResult *, void *, int) {}
void CGameContext::ConAddWeapon(IConsole::IResult *, void *, int) {}
void CGameContext::ConRemoveWeapon(IConsole::IResult *, void *, int) {}
void CGameContext::ConShotgun(IConsole::IResult *, void *, int) {}
void CGameContext::ConGrenade(IConsole::IResult *, void *, int) {}
void CGameContext::ConRifle(IConsole::IResult *, void *, int) {}
void CGameContext::ConWeapons(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnShotgun(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnGrenade(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnRifle(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnWeapons(IConsole::IResult *, void *, int) {}
void CGameContext::ConNinja(IConsole::IResult *, void *, int) {}
void CGameContext::ConSuper(IConsole::IResult *, void *, int) {}
void CGameContext::ConUnSuper(IConsole::IResult *, void *, int) {}
void CGameContext::ConGoLeft(IConsole::IResult *, void *, int) {}
void CGameContext::ConGoRight(IConsole::IResult *, void *, int) {}
void CGameContext::ConGoUp(IConsole::IResult *, void *, int) {}
void CGameContext::ConGoDown(IConsole::IResult *, void *, int) {}
void CGameContext::ConMove(IConsole::IResult *, void *, int) {}
void CGameContext::ConMoveRaw(IConsole::IResult *, void *, int) {}
void CGameContext::ConCredits(IConsole::IResult *, void *, int) {}
void CGameContext::ConEyeEmote(IConsole::IResult *, void *, int) {}
void CGameContext::ConToggleBroadcast(IConsole::IResult *, void *, int) {}
void CGameContext::ConToggleEyeEmote(IConsole::IResult *, void *, int) {}
void CGameContext::ConSettings(IConsole::IResult *, void *, int) {}
void CGameContext::ConHelp(IConsole::IResult *, void *, int) {}
void CGameContext::ConInfo(IConsole::IResult *, void *, int) {}
void CGameContext::ConTogglePause(IConsole::IResult *, void *, int) {}
void CGameContext::ConRank(IConsole::IResult *, void *, int) {}
void CGameContext::ConRules(IConsole::IResult *, void *, int) {}
void CGameContext::ConJoinTeam(IConsole::IResult *, void *, int) {}
void CGameContext::ConTop5(IConsole::IResult *, void *, int) {}
void CGameContext::ConShowOthers(IConsole::IResult *, void *, int) {}
void CGameContext::ConKill(IConsole::IResult *, void *, int) {}
