/* The one-tick events of the current tick, added to each snapshot that may see them. */
#ifndef GAME_SERVER_EVENTHANDLER_H
#define GAME_SERVER_EVENTHANDLER_H

class CGameContext;

class CEventHandler
{
public:
	enum
	{
		MAX_EVENTS = 128,
		MAX_DATASIZE = 8 * 1024,
		// A viewer receives an event only when it lies strictly nearer than this.
		VIEW_DISTANCE = 1500,
	};

private:
	int m_aTypes[MAX_EVENTS];
	int m_aOffsets[MAX_EVENTS];
	int m_aSizes[MAX_EVENTS];
	int m_aClientMasks[MAX_EVENTS];
	// Every body starts with the event's position as two ints, x then y.
	alignas(int) char m_aData[MAX_DATASIZE];

	CGameContext *m_pGameServer;

	int m_CurrentOffset;
	int m_NumEvents;

public:
	CGameContext *GameServer() { return m_pGameServer; }
	void SetGameServer(CGameContext *pGameServer);

	CEventHandler();
	// Where the body of a new event goes (the caller writes all of it), or null when full.
	void *Create(int Type, int Size, int Mask = -1);
	void Clear();
	void Snap(int SnappingClient);

	int NumEvents() const { return m_NumEvents; }
};

#endif
