/* The turret's accelerating shot: it freezes or unfreezes the first character of its team. */
#ifndef GAME_SERVER_ENTITIES_PLASMA_H
#define GAME_SERVER_ENTITIES_PLASMA_H

#include <game/server/entity.h>

class CPlasma : public CEntity
{
public:
	CPlasma(CGameWorld *pGameWorld, vec2 Pos, vec2 Dir, bool Freeze, bool Explosive, int ResponsibleTeam);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

private:
	bool HitCharacter();
	void Move();
	// An explosion at the shot that pushes only its race team.
	void Explode();

	vec2 m_Core; // velocity
	int m_EvalTick; // start tick
	int m_LifeTime; // ticks left
	int m_ResponsibleTeam;
	bool m_Freeze;
	bool m_Explosive;
};

#endif
