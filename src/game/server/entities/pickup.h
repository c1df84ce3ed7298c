/* An item that freezes, disarms or arms the characters touching it; never used up. */
#ifndef GAME_SERVER_ENTITIES_PICKUP_H
#define GAME_SERVER_ENTITIES_PICKUP_H

#include <game/server/entity.h>

class CCharacter;

class CPickup : public CEntity
{
public:
	enum
	{
		TYPE_FREEZE = 0,
		TYPE_DISARM = 1,
		TYPE_WEAPON = 2,
		TYPE_NINJA = 3,
	};

	static constexpr float ms_PhysSize = 14.0f;

	CPickup(CGameWorld *pGameWorld, int Type, int SubType = 0, int Layer = 0, int Number = 0);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

	void Move();

private:
	void Disarm(CCharacter *pChr);
	void GiveWeaponTo(CCharacter *pChr);

	int m_Type;
	int m_Subtype;
	int m_Layer;
	int m_Number;
	vec2 m_Core; // mover speed
};

#endif
