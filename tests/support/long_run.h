/* What the long-running tools (the soak, the fleet) share: the folder a run works in, the whole
 * numbers of their command lines, the text of a remote-console line, and the end of a server's
 * log for a failed run's report. */
#ifndef TESTS_SUPPORT_LONG_RUN_H
#define TESTS_SUPPORT_LONG_RUN_H

#include "temp_dir.h"

#include <memory>
#include <string>

// The folder a run works in: the one asked for (made when missing, kept afterwards) or, when
// none is, a temporary one that removes itself with this object.
class CRunFolder
{
	std::unique_ptr<CTempDir> m_pTemp;
	std::string m_Path;

public:
	// False when no temporary folder could be made.
	bool Prepare(const std::string &Requested);
	// Absolute.
	const std::string &Path() const { return m_Path; }
};

// A whole number from Min to Max, written out in full (no trailing text); false otherwise.
bool ParseBoundedLong(const char *pText, long Min, long Max, long *pValue);

// The last NumLines lines of a log (the whole of a shorter one).
std::string LogTail(const std::string &Log, int NumLines);

// The text of a console line after its "[origin]: " prefix (the whole line without one).
std::string ConsoleText(const std::string &Line);

#endif
