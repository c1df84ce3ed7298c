/* The event buffer on its own: how many events and bytes it takes. */
#include <game/protocol.h>
#include <game/server/eventhandler.h>

#include <gtest/gtest.h>

TEST(EventHandler, RefusesTheHundredTwentyNinthEventAndAFullBuffer)
{
	CEventHandler Events;
	for(int i = 0; i < CEventHandler::MAX_EVENTS; i++)
		ASSERT_NE(Events.Create(NETEVENTTYPE_SPAWN, 8), nullptr) << i;
	EXPECT_EQ(Events.Create(NETEVENTTYPE_SPAWN, 8), nullptr);
	EXPECT_EQ(Events.NumEvents(), CEventHandler::MAX_EVENTS);

	Events.Clear();
	EXPECT_EQ(Events.NumEvents(), 0);
	// an event may end one byte before the end of the buffer, not at its end
	char *pFirst = (char *)Events.Create(NETEVENTTYPE_SPAWN, CEventHandler::MAX_DATASIZE - 9);
	ASSERT_NE(pFirst, nullptr);
	char *pSecond = (char *)Events.Create(NETEVENTTYPE_SPAWN, 8);
	ASSERT_NE(pSecond, nullptr);
	EXPECT_EQ(pSecond, pFirst + CEventHandler::MAX_DATASIZE - 9);
	EXPECT_EQ(Events.Create(NETEVENTTYPE_SPAWN, 1), nullptr);
	EXPECT_EQ(Events.NumEvents(), 2);

	Events.Clear();
	EXPECT_EQ(Events.Create(NETEVENTTYPE_SPAWN, CEventHandler::MAX_DATASIZE), nullptr);
	EXPECT_NE(Events.Create(NETEVENTTYPE_SPAWN, CEventHandler::MAX_DATASIZE - 1), nullptr);
}
