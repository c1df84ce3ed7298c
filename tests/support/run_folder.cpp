#include "run_folder.h"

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
	errno = 0;
	char *pEnd = nullptr;
	const long Value = std::strtol(pText, &pEnd, 10);
	if(errno || pEnd == pText || *pEnd || Value < Min || Value > Max)
		return false;
	*pValue = Value;
	return true;
}
