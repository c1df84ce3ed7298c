/* A freezing beam that turns and may grow and shrink, one step every few ticks. */
#include "light.h"

#include "character.h"
#include "device_rules.h"

#include <game/server/gamecontext.h>

#include <math.h>

namespace
{
constexpr float FULL_TURN = 6.2831855f; // 2 pi
} // namespace

CLight::CLight(CGameWorld *pGameWorld, vec2 Pos, float Rotation, int Length, int Layer, int Number) :
	CEntity(pGameWorld, CGameWorld::ENTTYPE_LASER)
{
	m_Layer = Layer;
	m_Number = Number;
	m_Tick = Server()->Tick();
	m_Pos = Pos;
	m_Rotation = Rotation;
	m_Length = Length;
	m_AngularSpeed = 0.0f;
	m_CurveLength = 0;
	m_LengthL = 0;
	m_CurveOvershoot = 0;
	m_Core = vec2(0.0f, 0.0f);
	m_Speed = DeviceStepInterval(Server());
	GameWorld()->InsertEntity(this);
	Step();
}

void CLight::Move()
{
	if(m_LengthL != 0)
	{
		// turn around at either end of the pulse
		if((m_CurveLength >= m_Length && m_LengthL > 0) || (m_CurveLength <= 0 && m_LengthL < 0))
			m_LengthL = -m_LengthL;

		m_CurveLength += m_CurveOvershoot + m_LengthL * m_Speed;
		m_CurveOvershoot = 0;
		if(m_CurveLength > m_Length)
		{
			m_CurveOvershoot = m_CurveLength - m_Length;
			m_CurveLength = m_Length;
		}
		else if(m_CurveLength < 0)
		{
			m_CurveOvershoot = m_CurveLength;
			m_CurveLength = 0;
		}
	}

	m_Rotation += m_Speed * m_AngularSpeed;
	if(m_Rotation > FULL_TURN)
		m_Rotation -= FULL_TURN;
	else if(m_Rotation < 0.0f)
		m_Rotation += FULL_TURN;
}

void CLight::Step()
{
	Move();
	const vec2 Dir = vec2(sinf(m_Rotation), cosf(m_Rotation));
	const vec2 To = m_Pos + Dir * (float)m_CurveLength;
	GameServer()->Collision()->IntersectNoLaser(m_Pos, To, &m_To, nullptr);
}

bool CLight::HitCharacter()
{
	CCharacter *apHit[MAX_CLIENTS];
	const int NumHit = GameWorld()->IntersectedCharacters(m_Pos, m_To, 0.0f, apHit, MAX_CLIENTS, nullptr);
	if(NumHit == 0)
		return false;
	const CCollision *pCollision = GameServer()->Collision();
	for(int i = 0; i < NumHit && i < MAX_CLIENTS; i++)
	{
		if(DeviceActsOn(pCollision, m_Layer, m_Number, apHit[i]->Team()))
			apHit[i]->Freeze();
	}
	return true;
}

// Lights belong to the map, as doors and pickups do: a world reset (a round start) keeps them,
// for nothing would make them again before the map is loaded anew.
void CLight::Reset()
{
}

void CLight::Tick()
{
	if(TakeDeviceStep(this, &m_Core, &m_Tick))
		Step();
	HitCharacter();
}

void CLight::Snap(int SnappingClient)
{
	CCharacter *pChr = BeamViewer(this, SnappingClient, m_To);
	if(!pChr)
		return;

	// a light that is off for the viewer flashes as a dot now and then; the super team sees
	// it steadily, as a dot
	const int Team = pChr->Team();
	const bool Off = DeviceBlinksFor(GameServer()->Collision(), m_Layer, m_Number, Team);
	if(Off && !BlinkTick(Server(), BLINK_PERIOD_LIGHT))
		return;
	const vec2 From = (Team == TEAM_SUPER || Off) ? m_Pos : m_To;
	SnapLaserItem(Server(), m_ID, m_Pos, From, ClampBeamStartTick(Server(), m_Tick));
}
