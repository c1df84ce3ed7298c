/* A beam that catches the nearest visible character of one race team and pulls it. */
#ifndef GAME_SERVER_ENTITIES_DRAGGER_H
#define GAME_SERVER_ENTITIES_DRAGGER_H

#include <game/gamecore.h>
#include <game/server/entity.h>

class CCharacter;

class CDragger : public CEntity
{
public:
	enum
	{
		RANGE = 700,
	};

	CDragger(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int CaughtTeam, int Layer = 0, int Number = 0);

	void Reset() override;
	void Tick() override;
	void Snap(int SnappingClient) override;

private:
	void Move();
	void Drag();
	// The held character while it is alive, else null (the hold is dropped); renews the hold
	// for this tick.
	CCharacter *Target();
	// The same without a change: what the snapshot shows.
	CCharacter *HeldCharacter();
	// Holds that character from now on (null: none).
	void Hold(CCharacter *pChr);
	bool InSight(vec2 To);

	vec2 m_Core; // mover speed
	float m_Strength;
	bool m_NW; // sight blocked only by no-laser tiles
	int m_CaughtTeam;
	int m_Layer;
	int m_Number;
	int m_TargetID; // client id of the held character, -1 none
	int m_TargetEntityID; // its snapshot id: a new character of that client has another one
	int m_TargetSeenTick; // the last tick the held character was looked up alive
	int m_EvalTick; // last step tick
};

// Makes the 16 draggers of one dragger tile, one per race team; the world owns them.
class CDraggerTeam
{
	CDragger *m_apDraggers[MAX_CLIENTS];

public:
	CDraggerTeam(CGameWorld *pGameWorld, vec2 Pos, float Strength, bool NW, int Layer = 0, int Number = 0);
};

#endif
