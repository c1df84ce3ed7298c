/* A rotating, optionally pulsing beam that freezes every character it touches. */
#ifndef GAME_SERVER_ENTITIES_LIGHT_H
#define GAME_SERVER_ENTITIES_LIGHT_H

#include <game/server/entity.h>

class CLight : public CEntity
{
public:
	CLight(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Layer = 0, int Number = 0);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

	// Set by the controller after construction.
	float m_Rotation; // radians, 0..2 pi
	float m_AngularSpeed; // radians per tick
	int m_CurveLength; // current length
	int m_LengthL; // length step per tick, 0 = no pulsing

private:
	bool HitCharacter();
	void Move();
	void Step();

	vec2 m_To;
	vec2 m_Core; // mover speed
	int m_Length; // maximum length
	int m_Speed; // step interval in ticks
	int m_Tick; // last step tick
	int m_Layer;
	int m_Number;
	int m_CurveOvershoot; // carried overshoot of the length animation
};

#endif
