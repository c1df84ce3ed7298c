/*
 * Builds a delta coder primed with each network object type's size; the caller owns it.
 */
#include "fuzz_snapshots.h"

#include <engine/shared/snapshot.h>
#include <game/protocol.h>

CSnapshotDelta *FuzzNewGameDelta()
{
	CSnapshotDelta *pDelta = new CSnapshotDelta();
	CNetObjHandler Handler;
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
		pDelta->SetStaticsize(i, Handler.GetObjSize(i));
	return pDelta;
}
