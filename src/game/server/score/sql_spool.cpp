/*
 * Keeps finishes as text lines in a spool file, and turns each line back into a finish only after
 * checking every field. Add and Remove hand their change to Rewrite, which reads all lines,
 * applies the change and writes the whole list back under two locks; Load takes the same locks but
 * only reads. Lines are matched by version and id as plain text, so one that no longer parses
 * still survives a rewrite. SetPaths must come first, as an object without paths counts as having
 * no spool.
 */
#include "sql_spool.h"

#include "durable_file.h"

#include <base/system.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

// The spools of one process take turns through this; the lock file does it between processes.
static std::mutex gs_SpoolMutex;

// Both the first field of a line and the start of FinishMarker. With another value here, ParseLine
// refuses the lines already waiting, and Add and Remove no longer recognise them.
static const char gs_aFormatVersion[] = "v1";
enum
{
	// Version, id, finish time, ip, port, database, table, time, checkpoints, name, map.
	// FormatLine, ParseLine and this count have to change together.
	NUM_FIELDS = 11,
};

void CSqlFinish::MakeId()
{
	unsigned char aRandom[ID_LENGTH / 2];
	if(getrandom(aRandom, sizeof(aRandom), 0) != (ssize_t)sizeof(aRandom))
	{
		// No random source: the clock, the process and a counter still tell finishes apart.
		static unsigned s_Counter = 0;
		const int64_t Now = time_get();
		const unsigned Pid = (unsigned)getpid();
		const unsigned Count = ++s_Counter;
		// Bytes 0 to 7 take the clock, 8 to 11 the process id and 12 to 15 the counter, lowest
		// byte first: byte 9 is Pid >> 8. The counter separates two ids made within one clock
		// tick.
		for(unsigned i = 0; i < sizeof(aRandom); i++)
			aRandom[i] = (unsigned char)((i < 8 ? (uint64_t)Now >> (i * 8) : i < 12 ? Pid >> ((i - 8) * 8) :
																					  Count >> ((i - 12) * 8)) &
				0xff);
	}
	static const char s_aHex[] = "0123456789abcdef";
	for(unsigned i = 0; i < sizeof(aRandom); i++)
	{
		m_aId[i * 2] = s_aHex[aRandom[i] >> 4];
		m_aId[i * 2 + 1] = s_aHex[aRandom[i] & 0xf];
	}
	m_aId[ID_LENGTH] = 0;
}

void CSqlSpool::SetPaths(const char *pSpoolPath, const char *pLockPath)
{
	m_SpoolPath = pSpoolPath ? pSpoolPath : "";
	m_LockPath = pLockPath ? pLockPath : "";
	// Without a lock file the spool could not be shared, so the spool path goes too and Valid()
	// turns false.
	if(m_LockPath.empty())
		m_SpoolPath.clear();
}

// A raw tab would split a field and a raw newline would split the line. The backslash is doubled
// so that a typed backslash followed by 't' does not come back as a tab.
static void AppendEscaped(std::string *pOut, const char *pText)
{
	for(const char *p = pText; *p; p++)
	{
		switch(*p)
		{
		case '\\': *pOut += "\\\\"; break;
		case '\t': *pOut += "\\t"; break;
		case '\n': *pOut += "\\n"; break;
		case '\r': *pOut += "\\r"; break;
		default: *pOut += *p;
		}
	}
}

// False for an escape that means nothing or a text that does not fit.
static bool Unescape(const std::string &Field, char *pOut, int Size)
{
	int Length = 0;
	for(size_t i = 0; i < Field.size(); i++)
	{
		char c = Field[i];
		if(c == '\\')
		{
			if(++i >= Field.size())
				return false;
			switch(Field[i])
			{
			case '\\': c = '\\'; break;
			case 't': c = '\t'; break;
			case 'n': c = '\n'; break;
			case 'r': c = '\r'; break;
			default: return false;
			}
		}
		// One byte stays reserved for the terminator, so a 16-byte buffer takes 15 characters and
		// a 16th fails instead of being cut off. A zero byte would end the text early, so it is
		// refused as well.
		if(c == 0 || Length >= Size - 1)
			return false;
		pOut[Length++] = c;
	}
	pOut[Length] = 0;
	return true;
}

// The names that reach a statement's text: letters, digits, '_' and '$'.
static bool IsIdentifier(const char *pName)
{
	if(!pName[0])
		return false;
	for(const char *p = pName; *p; p++)
		if(!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' || *p == '$'))
			return false;
	return true;
}

// A time as the row gets it: digits with at most one point, a number of seconds we keep.
static bool IsTimeText(const char *pText, bool Checkpoint)
{
	int Points = 0;
	if(!pText[0])
		return false;
	for(const char *p = pText; *p; p++)
	{
		if(*p == '.')
			Points++;
		else if(*p < '0' || *p > '9')
			return false;
	}
	if(Points > 1)
		return false;
	const float Value = (float)strtod(pText, nullptr);
	// A checkpoint time must pass through ValidCheckpointTime unchanged; a value it would correct
	// makes the whole line invalid.
	return Checkpoint ? ValidCheckpointTime(Value) == Value : IsValidScoreTime(Value);
}

std::string CSqlSpool::FormatLine(const CSqlFinish &Finish)
{
	std::string Line = gs_aFormatVersion;
	Line += "\t";
	Line += Finish.m_aId;
	Line += "\t" + std::to_string((long long)Finish.m_FinishedAt) + "\t";
	AppendEscaped(&Line, Finish.m_aIp);
	Line += "\t" + std::to_string(Finish.m_Port) + "\t";
	AppendEscaped(&Line, Finish.m_aDatabase);
	Line += "\t";
	AppendEscaped(&Line, Finish.m_aTable);
	Line += "\t";
	Line += Finish.m_aTime;
	Line += "\t";
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
	{
		if(i)
			Line += " ";
		Line += Finish.m_aaCpTime[i];
	}
	Line += "\t";
	AppendEscaped(&Line, Finish.m_aName);
	Line += "\t";
	AppendEscaped(&Line, Finish.m_aMap);
	return Line;
}

// On false, pFinish may be partly filled and must not be used.
bool CSqlSpool::ParseLine(const std::string &Line, CSqlFinish *pFinish)
{
	std::vector<std::string> vFields;
	size_t Start = 0;
	while(true)
	{
		const size_t Tab = Line.find('\t', Start);
		vFields.push_back(Line.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
		if(Tab == std::string::npos)
			break;
		Start = Tab + 1;
	}
	if(vFields.size() != NUM_FIELDS || vFields[0] != gs_aFormatVersion)
		return false;

	mem_zero(pFinish, sizeof(*pFinish));
	const std::string &Id = vFields[1];
	if(Id.size() != CSqlFinish::ID_LENGTH || Id.find_first_not_of("0123456789abcdef") != std::string::npos)
		return false;
	str_copy(pFinish->m_aId, Id.c_str(), sizeof(pFinish->m_aId));

	char *pEnd = nullptr;
	pFinish->m_FinishedAt = strtoll(vFields[2].c_str(), &pEnd, 10);
	// strtoll also stops at the terminator for an empty text, so the end pointer alone would let
	// an empty field pass as 0.
	if(vFields[2].empty() || *pEnd)
		return false;
	if(!Unescape(vFields[3], pFinish->m_aIp, sizeof(pFinish->m_aIp)))
		return false;
	const long Port = strtol(vFields[4].c_str(), &pEnd, 10);
	if(vFields[4].empty() || *pEnd || Port < 0 || Port > 65535)
		return false;
	pFinish->m_Port = (int)Port;
	if(!Unescape(vFields[5], pFinish->m_aDatabase, sizeof(pFinish->m_aDatabase)) || !IsIdentifier(pFinish->m_aDatabase))
		return false;
	if(!Unescape(vFields[6], pFinish->m_aTable, sizeof(pFinish->m_aTable)) || !IsIdentifier(pFinish->m_aTable))
		return false;
	if(vFields[7].size() >= sizeof(pFinish->m_aTime) || !IsTimeText(vFields[7].c_str(), false))
		return false;
	str_copy(pFinish->m_aTime, vFields[7].c_str(), sizeof(pFinish->m_aTime));

	const std::string &Cps = vFields[8];
	size_t Pos = 0;
	for(int i = 0; i < NUM_CHECKPOINTS; i++)
	{
		const size_t End = Cps.find(' ', Pos);
		// Each value but the last must be followed by a blank, and the last must not be. With 25
		// checkpoints that means exactly 24 blanks; one value too few or too many fails here.
		if((End == std::string::npos) != (i == NUM_CHECKPOINTS - 1))
			return false;
		const std::string Cp = Cps.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
		if(Cp.size() >= sizeof(pFinish->m_aaCpTime[i]) || !IsTimeText(Cp.c_str(), true))
			return false;
		str_copy(pFinish->m_aaCpTime[i], Cp.c_str(), sizeof(pFinish->m_aaCpTime[i]));
		Pos = End + 1;
	}
	if(!Unescape(vFields[9], pFinish->m_aName, sizeof(pFinish->m_aName)) || !pFinish->m_aName[0])
		return false;
	return Unescape(vFields[10], pFinish->m_aMap, sizeof(pFinish->m_aMap));
}

// The lock sits on a file of its own because WriteLines can remove the spool file, and a lock held
// on a removed file would not stop a process that creates a new one. The call waits without a time
// limit.
int CSqlSpool::LockFile()
{
	const int Fd = open(m_LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if(Fd < 0)
		return -1;
	while(flock(Fd, LOCK_EX) != 0)
	{
		// A signal can interrupt the wait; only other errors give up.
		if(errno != EINTR)
		{
			close(Fd);
			return -1;
		}
	}
	return Fd;
}

void CSqlSpool::UnlockFile(int Fd)
{
	flock(Fd, LOCK_UN);
	close(Fd);
}

bool CSqlSpool::ReadLines(std::vector<std::string> *pLines, std::string *pError)
{
	pLines->clear();
	std::ifstream File(m_SpoolPath);
	if(!File.is_open())
	{
		// A missing file is the normal empty state, since WriteLines removes the file once the
		// last line is gone.
		if(errno == ENOENT)
			return true; // nothing waits
		if(pError)
			*pError = std::string("cannot read ") + m_SpoolPath + ": " + strerror(errno);
		return false;
	}
	std::string Line;
	while(std::getline(File, Line))
		if(!Line.empty())
			pLines->push_back(Line);
	return true;
}

bool CSqlSpool::WriteLines(const std::vector<std::string> &vLines, std::string *pError)
{
	if(vLines.empty())
	{
		if(unlink(m_SpoolPath.c_str()) == 0 || errno == ENOENT)
			return true;
		if(pError)
			*pError = std::string("cannot remove ") + m_SpoolPath + ": " + strerror(errno);
		return false;
	}
	std::string Content;
	for(const std::string &Line : vLines)
		Content += Line + "\n";
	return WriteFileDurably(m_SpoolPath.c_str(), Content, pError);
}

// The mutex is taken before the lock file, as in Load. fnChange must not call Add, Remove or Load,
// which would wait for the mutex this thread already holds. When it returns false, nothing is
// written and the result is still true.
bool CSqlSpool::Rewrite(const std::function<bool(std::vector<std::string> *)> &fnChange, std::string *pError)
{
	std::lock_guard<std::mutex> Guard(gs_SpoolMutex);
	const int Lock = LockFile();
	if(Lock < 0)
	{
		if(pError)
			*pError = std::string("cannot lock ") + m_LockPath + ": " + strerror(errno);
		return false;
	}
	std::vector<std::string> vLines;
	bool Ok = ReadLines(&vLines, pError);
	if(Ok && fnChange(&vLines))
		Ok = WriteLines(vLines, pError);
	UnlockFile(Lock);
	return Ok;
}

// The start of the lines of the finish with that id.
static std::string FinishMarker(const char *pId)
{
	// The closing tab makes the id match as a whole, not just as the beginning of a longer one.
	return std::string(gs_aFormatVersion) + "\t" + pId + "\t";
}

bool CSqlSpool::Add(const std::vector<CSqlFinish> &vFinishes, std::string *pError)
{
	if(!Valid())
	{
		if(pError)
			*pError = "no spool file: the storage has no folder to write to";
		return false;
	}
	return Rewrite(
		[&](std::vector<std::string> *pLines) {
			bool Changed = false;
			for(const CSqlFinish &Finish : vFinishes)
			{
				const std::string Marker = FinishMarker(Finish.m_aId);
				bool Known = false;
				for(const std::string &Line : *pLines)
					Known = Known || Line.compare(0, Marker.size(), Marker) == 0;
				if(!Known)
				{
					// Goes into the same list that is searched, so an id that occurs twice in
					// vFinishes is also stored once. A line already in the file is kept as it was.
					pLines->push_back(FormatLine(Finish));
					Changed = true;
				}
			}
			return Changed;
		},
		pError);
}

bool CSqlSpool::Remove(const std::vector<std::string> &vIds, std::string *pError)
{
	// Unlike Add, a missing spool is a success here: there is nothing to take out.
	if(!Valid() || vIds.empty())
		return true;
	return Rewrite(
		[&](std::vector<std::string> *pLines) {
			std::vector<std::string> vKeep;
			for(const std::string &Line : *pLines)
			{
				bool Done = false;
				for(const std::string &Id : vIds)
				{
					const std::string Marker = FinishMarker(Id.c_str());
					Done = Done || Line.compare(0, Marker.size(), Marker) == 0;
				}
				if(!Done)
					vKeep.push_back(Line);
			}
			// None of the ids was in the file, so it is not rewritten.
			if(vKeep.size() == pLines->size())
				return false;
			pLines->swap(vKeep);
			return true;
		},
		pError);
}

// True with an empty list means that nothing waits; false means no spool, or a file that could not
// be locked or read.
bool CSqlSpool::Load(std::vector<CSqlFinish> *pFinishes)
{
	pFinishes->clear();
	if(!Valid())
		return false;
	std::lock_guard<std::mutex> Guard(gs_SpoolMutex);
	const int Lock = LockFile();
	if(Lock < 0)
	{
		dbg_msg("SQL", "ERROR: cannot lock %s: %s", m_LockPath.c_str(), strerror(errno));
		return false;
	}
	std::vector<std::string> vLines;
	std::string Error;
	const bool Ok = ReadLines(&vLines, &Error);
	// The lines are copied by now, so other processes need not wait for the parsing.
	UnlockFile(Lock);
	if(!Ok)
	{
		dbg_msg("SQL", "ERROR: %s", Error.c_str());
		return false;
	}
	for(size_t i = 0; i < vLines.size(); i++)
	{
		CSqlFinish Finish;
		if(!ParseLine(vLines[i], &Finish))
		{
			// Left in the file as it is, for whoever wants to look at it.
			dbg_msg("SQL", "ERROR: line %d of %s is no finish this server can read; it stays in the file", (int)i + 1, m_SpoolPath.c_str());
			continue;
		}
		pFinishes->push_back(Finish);
	}
	return true;
}
