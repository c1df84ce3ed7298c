/* Files of the score stores that must survive a crash or a power loss: a file is written whole
 * into a temporary file next to it, that file is flushed to the disk, renamed over the old one,
 * and the folder is flushed so that the rename itself is on the disk. A reader then finds the
 * old file or the new one, never an empty or half-written one. */
#ifndef GAME_SERVER_SCORE_DURABLE_FILE_H
#define GAME_SERVER_SCORE_DURABLE_FILE_H

#include <string>

// Flushes what was written to the file at that path to the disk. False with errno set.
bool SyncFileToDisk(const char *pPath);

// Moves a complete temporary file over the path: flushes it, renames it and flushes the folder.
// False (errno set) when the temporary file could not be flushed or renamed; it is removed then
// and the old file stays as it was.
bool ReplaceFileDurably(const char *pTempPath, const char *pPath);

// Removes the temporary file a rewrite left behind when it was killed: a plain file at that
// path (anything else there is not one of ours and stays). True when one was removed.
bool RemoveLeftoverTempFile(const char *pTempPath);

// Writes the text as the whole new content of the file through "<path>.tmp". False with the
// reason in pError (may be null); the old file stays as it was then.
bool WriteFileDurably(const char *pPath, const std::string &Content, std::string *pError);

#endif
