/* A beam of limited length that bounces off walls: the rifle unfreezes, the shotgun pulls. */
#ifndef GAME_SERVER_ENTITIES_LASER_H
#define GAME_SERVER_ENTITIES_LASER_H

#include <game/server/entity.h>

class CCharacter;

class CLaser : public CEntity
{
public:
	enum
	{
		TYPE_RIFLE = 0,
		TYPE_SHOTGUN = 1,
	};

	CLaser(CGameWorld *pGameWorld, vec2 Pos, vec2 Direction, float StartEnergy, int Owner, int Type);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

protected:
	bool HitCharacter(vec2 From, vec2 To);
	void DoBounce();

private:
	vec2 m_From;
	vec2 m_Dir;
	float m_Energy; // -1 once the beam has ended
	int m_Bounces;
	int m_EvalTick;
	int m_Owner;
	vec2 m_PrevPos; // segment start of the last step, where the shotgun pulls to
	int m_Type;
};

#endif
