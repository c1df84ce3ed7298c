/* A turret that fires plasma at the nearest visible character of every race team in range. */
#ifndef GAME_SERVER_ENTITIES_GUN_H
#define GAME_SERVER_ENTITIES_GUN_H

#include <game/server/entity.h>

class CGun : public CEntity
{
public:
	enum
	{
		RANGE = 700,
	};

	CGun(CGameWorld *pGameWorld, vec2 Pos, bool Freeze, bool Explosive, int Layer = 0, int Number = 0);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

private:
	void Fire();

	vec2 m_Core; // mover speed
	bool m_Freeze;
	bool m_Explosive;
	int m_Layer;
	int m_Number;
	int m_EvalTick; // last step tick
};

#endif
