#include "character.h"

// Stub: replaced by the race tiles.
void CCharacter::VortrunPostCoreTick() {}
void CCharacter::HandleTiles(int) {}
