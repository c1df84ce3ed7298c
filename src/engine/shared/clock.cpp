#include <engine/clock.h>

// Null: the platform clock.
std::atomic<IClock *> CClock::ms_pClock{nullptr};
