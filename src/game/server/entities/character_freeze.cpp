#include "character.h"

// Stub: replaced by freeze, death tiles and speedups.
bool CCharacter::Freeze(int) { return false; }
bool CCharacter::Freeze() { return false; }
bool CCharacter::UnFreeze() { return false; }
void CCharacter::VortrunTick() {}
void CCharacter::HandleSkippableTiles(int) {}
