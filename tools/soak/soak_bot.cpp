#include "soak_bot.h"

#include <base/system.h>

#include <cmath>

namespace
{
// How long an intent is held, in milliseconds.
const int BOT_MIN_HOLD_MS = 100;
const int BOT_MAX_HOLD_MS = 600;
// How far from the character it aims and hooks, in pixels.
const int BOT_MIN_AIM = 60;
const int BOT_MAX_AIM = 380;
// Chances in percent, each time the intent changes.
const int BOT_JUMP_PERCENT = 30;
const int BOT_HOOK_PERCENT = 40;
const int BOT_FIRE_TOGGLE_PERCENT = 45;
const int BOT_WEAPON_PERCENT = 10;
// The input flag of a client that is playing (not in a menu, not chatting).
const int BOT_PLAYERFLAG_PLAYING = 1;
} // namespace

CSoakBot::CSoakBot(unsigned Seed) :
	m_Random(Seed)
{
	mem_zero(&m_Input, sizeof(m_Input));
	m_Input.m_TargetX = 100;
	m_Input.m_TargetY = -50;
	m_Input.m_PlayerFlags = BOT_PLAYERFLAG_PLAYING;
}

int CSoakBot::Between(int Min, int Max)
{
	return std::uniform_int_distribution<int>(Min, Max)(m_Random);
}

bool CSoakBot::Update(int64_t Now)
{
	if(Now < m_NextChange)
		return false;
	m_NextChange = Now + time_freq() * Between(BOT_MIN_HOLD_MS, BOT_MAX_HOLD_MS) / 1000;

	m_Input.m_Direction = Between(-1, 1);
	m_Input.m_Jump = Between(1, 100) <= BOT_JUMP_PERCENT;
	m_Input.m_Hook = Between(1, 100) <= BOT_HOOK_PERCENT;
	// mostly upwards, where the ceilings and platforms are
	const float Angle = (float)Between(-170, -10) * 3.14159265f / 180.0f;
	const int Distance = Between(BOT_MIN_AIM, BOT_MAX_AIM);
	m_Input.m_TargetX = (int)(std::cos(Angle) * Distance);
	m_Input.m_TargetY = (int)(std::sin(Angle) * Distance);
	// the fire count goes up at each press and each release: odd while the trigger is held
	if(Between(1, 100) <= BOT_FIRE_TOGGLE_PERCENT)
		m_Input.m_Fire++;
	if(Between(1, 100) <= BOT_WEAPON_PERCENT)
		m_Input.m_WantedWeapon = Between(1, NETPROTO_NUM_WEAPONS);
	return true;
}
