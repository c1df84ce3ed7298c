/* A demo a server recorded, read back by the engine's demo player as a client would play it:
 * the deltas unpack with the game's object sizes, and what the player hands out is kept. */
#ifndef TESTS_SUPPORT_SERVER_DEMO_READER_H
#define TESTS_SUPPORT_SERVER_DEMO_READER_H

#include <engine/shared/demo.h>
#include <engine/shared/snapshot.h>

#include <vector>

class IConsole;
class IStorage;

class CServerDemoReader : public CDemoPlayer::IListener
{
public:
	CServerDemoReader();

	// Opens the demo (0 on success, as the player's Load).
	int Load(IStorage *pStorage, IConsole *pConsole, const char *pFilename);
	// Plays it from the start until it pauses at its end (or stops): a step per tick of the
	// demo at most. The player's Play result.
	int PlayToEnd();
	CDemoPlayer &Player() { return m_Player; }

	int m_NumSnapshots = 0;
	// Whether every snapshot handed out is a valid one.
	bool m_SnapshotsValid = true;
	// The first byte (id and system flag) of every message handed out, in order.
	std::vector<int> m_vMessageBytes;

	void OnDemoPlayerSnapshot(const void *pData, int Size) override;
	void OnDemoPlayerMessage(const void *pData, int Size) override;

private:
	CSnapshotDelta m_Delta;
	CDemoPlayer m_Player;
};

#endif
