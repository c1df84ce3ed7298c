/* The spool file of the SQL score store: finishes that the database did not take yet, kept in
 * the server's storage so that neither a database that is down nor a restart loses one. The
 * store puts a finish there when its save fails, takes it out once the database has it, and
 * reads the file again when it starts.
 *
 * One line per finish, fields separated by tabs, text fields escaped (\\ \t \n \r):
 *
 *   v1 <id> <finished, unix seconds> <ip> <port> <database> <table> <time> <25 checkpoint
 *      times, blank-separated> <name> <map>
 *
 * The id is a random 128-bit number in hex: the table keeps it in a unique column, so a finish
 * that is sent twice (its answer was lost, two servers replayed it) is one row. Times are the
 * "%.2f" texts the row gets. The address tells where the finish was made for; it goes to the
 * database the server is set to when it is sent again (the database and table of the line).
 * No password is ever written here. The file is rewritten whole through a temporary file that
 * is flushed to the disk; a lock file next to it serialises the servers that share the
 * storage. */
#ifndef GAME_SERVER_SCORE_SQL_SPOOL_H
#define GAME_SERVER_SCORE_SQL_SPOOL_H

#include <game/server/score.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct CSqlFinish
{
	enum
	{
		ID_LENGTH = 32,
		MAX_TIME_TEXT = 16,
		MAX_TABLE_LENGTH = 65,
		MAX_MAP_LENGTH = 128,
	};

	char m_aId[ID_LENGTH + 1];
	int64_t m_FinishedAt; // unix seconds
	// where the row goes
	char m_aIp[32];
	int m_Port;
	char m_aDatabase[16];
	char m_aTable[MAX_TABLE_LENGTH];
	// the row
	char m_aName[16];
	char m_aTime[MAX_TIME_TEXT];
	char m_aaCpTime[NUM_CHECKPOINTS][MAX_TIME_TEXT];
	// for the log
	char m_aMap[MAX_MAP_LENGTH];

	// A new random id (from the system's random source, else from the clock and a counter).
	void MakeId();
};

class CSqlSpool
{
public:
	// Next to the lock file "<folder>/sql_spool.lock", which the storage gave: the spool file is
	// "<folder>/sql_spool.txt". Empty paths: no spool (every call fails).
	void SetPaths(const char *pSpoolPath, const char *pLockPath);
	bool Valid() const { return !m_SpoolPath.empty(); }
	const char *Path() const { return m_SpoolPath.c_str(); }

	// Adds finishes that are not in the file yet. False with the reason when the file could not
	// be written.
	bool Add(const std::vector<CSqlFinish> &vFinishes, std::string *pError);
	// Takes the finishes of these ids out.
	bool Remove(const std::vector<std::string> &vIds, std::string *pError);
	// The finishes that wait. Lines that cannot be read are logged and left out (and left in
	// the file).
	bool Load(std::vector<CSqlFinish> *pFinishes);

	static std::string FormatLine(const CSqlFinish &Finish);
	static bool ParseLine(const std::string &Line, CSqlFinish *pFinish);

private:
	std::string m_SpoolPath;
	std::string m_LockPath;

	bool ReadLines(std::vector<std::string> *pLines, std::string *pError);
	bool WriteLines(const std::vector<std::string> &vLines, std::string *pError);
	int LockFile(); // the lock file's descriptor, held exclusively; -1 when that failed
	// Under both locks: reads the lines, lets fnChange change them and writes them back when it
	// says it did. False with the reason when the file could not be locked, read or written.
	bool Rewrite(const std::function<bool(std::vector<std::string> *)> &fnChange, std::string *pError);
	void UnlockFile(int Fd);
};

#endif
