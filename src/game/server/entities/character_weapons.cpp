#include "character.h"

// Stub: replaced by the character weapons.
bool CCharacter::GiveWeapon(int, int) { return false; }
void CCharacter::GiveAllWeapons() {}
void CCharacter::GiveNinja() {}
void CCharacter::SetWeapon(int) {}
void CCharacter::DoWeaponSwitch() {}
void CCharacter::HandleWeaponSwitch() {}
void CCharacter::FireWeapon() {}
void CCharacter::HandleNinja() {}
void CCharacter::HandleWeapons() {}
bool CCharacter::TakeDamage(vec2, int, int, int) { return true; }
