/* What the long-running tools (the soak, the fleet) share to start: the folder a run works in,
 * and the whole numbers of their command lines. */
#ifndef TESTS_SUPPORT_RUN_FOLDER_H
#define TESTS_SUPPORT_RUN_FOLDER_H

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

#endif
