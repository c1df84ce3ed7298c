/*
 * Gives long runs a working folder, either a requested one that stays or a temporary one owned by
 * the object, and small text helpers that keep no state between calls.
 */
#include "long_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

bool CRunFolder::Prepare(const std::string &Requested)
{
	if(Requested.empty())
	{
		m_pTemp = std::make_unique<CTempDir>();
		if(!m_pTemp->Valid())
			return false;
		m_Path = m_pTemp->Path();
		return true;
	}
	// a folder that cannot be made shows as soon as the run writes into it, with its name
	std::error_code Error;
	std::filesystem::create_directories(Requested, Error);
	m_Path = std::filesystem::absolute(Requested, Error).string();
	return true;
}

bool ParseBoundedLong(const char *pText, long Min, long Max, long *pValue)
{
	// strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
	// a good number.
	errno = 0;
	char *pEnd = nullptr;
	const long Value = std::strtol(pText, &pEnd, 10);
	if(errno || pEnd == pText || *pEnd || Value < Min || Value > Max)
		return false;
	*pValue = Value;
	return true;
}

std::string LogTail(const std::string &Log, int NumLines)
{
	// Each pass steps back over one newline, the extra pass over the one ending the log: "a\nb\n"
	// with 1 stops at 3, then 1, leaving "b\n".
	size_t Pos = Log.size();
	for(int i = 0; i <= NumLines && Pos > 0; i++)
	{
		Pos = Log.rfind('\n', Pos - 1);
		if(Pos == std::string::npos)
			return Log;
	}
	return Log.substr(Pos + 1);
}

std::string ConsoleText(const std::string &Line)
{
	if(Line.empty() || Line[0] != '[')
		return Line;
	const size_t End = Line.find("]: ");
	return End == std::string::npos ? Line : Line.substr(End + 3);
}
