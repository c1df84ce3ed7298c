/* A laser door: stoppers in the door layer that block only while its switch is on. */
#ifndef GAME_SERVER_ENTITIES_DOOR_H
#define GAME_SERVER_ENTITIES_DOOR_H

#include <game/server/entity.h>

class CDoor : public CEntity
{
public:
	CDoor(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Number);

	void ResetCollision();
	// Nothing calls these; switching a door needs no action from the entity.
	void Open(int Tick, bool ActivatedTeam[]);
	void Open(int Team);
	void Close(int Team);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

private:
	vec2 m_To;
	int m_Length;
	vec2 m_Direction;
	int m_Number;
	int m_EvalTick;
};

#endif
