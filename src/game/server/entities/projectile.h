/* A bullet, grenade or turret shot flying along a curved path computed from its start. */
#ifndef GAME_SERVER_ENTITIES_PROJECTILE_H
#define GAME_SERVER_ENTITIES_PROJECTILE_H

#include <game/protocol.h>
#include <game/server/entity.h>

class CCharacter;

class CProjectile : public CEntity
{
public:
	enum
	{
		LIFESPAN_ENDLESS = -2, // turret shots; they also survive a world reset

		BOUNCE_NONE = 0,
		BOUNCE_FLIP_X = 1,
		BOUNCE_FLIP_Y = 2,
	};

	// Force is accepted for the callers' sake and not used.
	CProjectile(CGameWorld *pGameWorld, int Type, int Owner, vec2 Pos, vec2 Dir, int Span,
		bool Freeze, bool Explosive, float Force, int SoundImpact, int Weapon, int Layer = 0, int Number = 0);

	vec2 GetPos(float Time);
	void FillInfo(CNetObj_Projectile *pProj);
	void SetBouncing(int Value) { m_Bouncing = Value; }

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

private:
	// Freezes a hit character, for a switch-layer shot only while its switch is on for the
	// character's race team.
	void FreezeHit(CCharacter *pChr);

	vec2 m_Direction;
	int m_LifeSpan;
	int m_Owner;
	int m_Type;
	int m_SoundImpact;
	int m_Weapon;
	int m_StartTick;
	bool m_Explosive;
	int m_Bouncing;
	bool m_Freeze;
	int m_Layer;
	int m_Number;
};

#endif
