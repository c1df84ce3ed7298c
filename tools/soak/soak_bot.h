/* What one soak client does with its character: it runs left and right, jumps, hooks towards
 * random points, fires and switches weapons, each intent held for a random while, as a
 * restless player would. */
#ifndef TOOLS_SOAK_SOAK_BOT_H
#define TOOLS_SOAK_SOAK_BOT_H

#include <game/protocol.h>

#include <cstdint>
#include <random>

class CSoakBot
{
public:
	explicit CSoakBot(unsigned Seed);

	// Picks a new intent when the current one has been held long enough; true when the input
	// changed. Now is the platform clock (time_get).
	bool Update(int64_t Now);
	const CNetObj_PlayerInput &Input() const { return m_Input; }

private:
	std::mt19937 m_Random;
	CNetObj_PlayerInput m_Input;
	int64_t m_NextChange = 0;

	int Between(int Min, int Max);
};

#endif
