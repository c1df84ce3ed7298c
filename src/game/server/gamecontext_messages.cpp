#include "gamecontext.h"

// Stub: replaced by the client game messages.
void CGameContext::OnMessage(int, CUnpacker *, int) {}
void CGameContext::SendVoteOptions(int) {}
