#include "gamecontext.h"

// Stub: replaced by the command registration.
void CGameContext::OnConsoleInit() {}
void CGameContext::RegisterCommands() {}
