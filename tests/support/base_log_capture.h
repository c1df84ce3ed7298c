/* Captures log lines through a sink of its own so tests can check what was logged. */
#ifndef TESTS_SUPPORT_BASE_LOG_CAPTURE_H
#define TESTS_SUPPORT_BASE_LOG_CAPTURE_H

#include <base/system.h>

#include <mutex>
#include <string>
#include <vector>

class CLogCapture
{
	static std::mutex &Mutex()
	{
		static std::mutex s_Mutex;
		return s_Mutex;
	}
	static std::vector<std::string> &Store()
	{
		static std::vector<std::string> s_Lines;
		return s_Lines;
	}
	static void Sink(const char *pLine)
	{
		std::lock_guard<std::mutex> Guard(Mutex());
		Store().push_back(pLine);
	}

public:
	// Sinks cannot be removed, so the capture sink is registered once per process.
	static void Install()
	{
		static bool s_Installed = false;
		if(!s_Installed)
		{
			s_Installed = true;
			dbg_logger(Sink);
		}
	}

	static void Clear()
	{
		std::lock_guard<std::mutex> Guard(Mutex());
		Store().clear();
	}

	// Whole lines, time stamp included.
	static std::vector<std::string> Lines()
	{
		std::lock_guard<std::mutex> Guard(Mutex());
		return Store();
	}

	// The message texts logged under a tag, without the "[time][tag]: " prefix.
	static std::vector<std::string> Messages(const char *pTag)
	{
		std::string Marker = std::string("][") + pTag + "]: ";
		std::vector<std::string> Result;
		for(const std::string &Line : Lines())
		{
			std::string::size_type Pos = Line.find(Marker);
			if(Line.size() > 0 && Line[0] == '[' && Pos != std::string::npos && Line.find("][") == Pos)
				Result.push_back(Line.substr(Pos + Marker.size()));
		}
		return Result;
	}

	static bool Has(const char *pTag, const std::string &Message)
	{
		for(const std::string &m : Messages(pTag))
		{
			if(m == Message)
				return true;
		}
		return false;
	}
};

#endif
