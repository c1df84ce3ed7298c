#include "character.h"

#include <game/server/gamecontext.h>
#include <game/server/player.h>

// Stub: replaced by the character lifecycle.
static char gs_aCharacterPool[MAX_CLIENTS][sizeof(CCharacter)] alignas(CCharacter);
void *CCharacter::operator new(size_t, int ClientID) { return gs_aCharacterPool[ClientID]; }
void CCharacter::operator delete(void *) {}
void CCharacter::operator delete(void *, int) {}

CCharacter::CCharacter(CGameWorld *pWorld) :
	CEntity(pWorld, CGameWorld::ENTTYPE_CHARACTER)
{
	m_pPlayer = nullptr;
	m_Alive = false;
}
void CCharacter::Destroy() { m_Alive = false; }
void CCharacter::Reset() { Destroy(); }
void CCharacter::Tick() {}
void CCharacter::TickDefered() {}
void CCharacter::Snap(int) {}
bool CCharacter::Spawn(CPlayer *pPlayer, vec2 Pos)
{
	m_pPlayer = pPlayer;
	m_Pos = Pos;
	return true;
}
void CCharacter::Die(int, int) { m_Alive = false; }
void CCharacter::OnPredictedInput(CNetObj_PlayerInput *) {}
void CCharacter::OnDirectInput(CNetObj_PlayerInput *) {}
bool CCharacter::IsGrounded() { return false; }
void CCharacter::SetEmote(int, int) {}
bool CCharacter::IncreaseHealth(int) { return false; }
bool CCharacter::IncreaseArmor(int) { return false; }
CGameTeams *CCharacter::Teams() { return nullptr; }
int CCharacter::Team() { return 0; }
bool CCharacter::SameTeam(int) { return true; }
bool CCharacter::CanCollide(int) { return true; }
CCharacter::CInputCount CCharacter::CountInput(int, int) { return {0, 0}; }
