/* The snapshot delta coder as the game sets it up. */
#ifndef FUZZ_SUPPORT_FUZZ_SNAPSHOTS_H
#define FUZZ_SUPPORT_FUZZ_SNAPSHOTS_H

class CSnapshotDelta;

// A delta coder with the static item size of every network object type of the protocol
// tables, as the game gives the server's coder when it starts a map.
CSnapshotDelta *FuzzNewGameDelta();

#endif
