#include "character.h"

// Stub: replaced by race timing and the finish.
void CCharacter::VortrunInit() {}
void CCharacter::HandleBroadcast() {}
void CCharacter::OnFinish() {}
