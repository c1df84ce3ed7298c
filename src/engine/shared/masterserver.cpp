#include <base/system.h>

#include <engine/engine.h>
#include <engine/masterserver.h>
#include <engine/storage.h>
#include <engine/shared/linereader.h>

static const char gs_aMastersFile[] = "masters.cfg";
// Numbered 1 to 4; "masters.cfg" can name others.
static const char gs_aDefaultMasterPattern[] = "master%d.zandrel.net";

class CMasterServer : public IEngineMasterServer
{
public:
	class CMasterInfo
	{
	public:
		char m_aHostname[CHostLookup::MAX_HOSTNAME_SIZE];
		NETADDR m_Addr;
		bool m_Valid;
		CHostLookup m_Lookup;
	};

	CMasterInfo m_aMasterServers[MAX_MASTERSERVERS];
	int m_State;
	IEngine *m_pEngine;
	IStorage *m_pStorage;

	CMasterServer()
	{
		SetDefault();
		m_State = STATE_INIT;
		m_pEngine = nullptr;
		m_pStorage = nullptr;
	}

	// The engine's worker outlives this list, and a lookup still waiting or running would write
	// into it: the list goes only once its lookups are done (looked at every few milliseconds,
	// a lookup takes longer).
	~CMasterServer() override
	{
		const int LookupPollMs = 10;
		for(CMasterInfo &Info : m_aMasterServers)
		{
			while(Info.m_Lookup.m_Job.Status() != CJob::STATE_DONE)
				thread_sleep(LookupPollMs);
		}
	}

	void Init() override
	{
		m_pEngine = Kernel()->RequestInterface<IEngine>();
		m_pStorage = Kernel()->RequestInterface<IStorage>();
	}

	// Leaves the lookups alone: one may still be running on the job pool.
	void SetDefault() override
	{
		for(int i = 0; i < MAX_MASTERSERVERS; i++)
		{
			mem_zero(m_aMasterServers[i].m_aHostname, sizeof(m_aMasterServers[i].m_aHostname));
			mem_zero(&m_aMasterServers[i].m_Addr, sizeof(m_aMasterServers[i].m_Addr));
			m_aMasterServers[i].m_Valid = false;
			str_format(m_aMasterServers[i].m_aHostname, sizeof(m_aMasterServers[i].m_aHostname), gs_aDefaultMasterPattern, i + 1);
		}
	}

	// Copies the next word of *ppStr (at most DstSize - 1 characters of it) and moves past it.
	static bool NextWord(const char **ppStr, char *pDst, int DstSize)
	{
		const char *p = *ppStr;
		while(*p && str_isspace(*p))
			p++;
		if(!*p)
			return false;
		int Len = 0;
		while(p[Len] && !str_isspace(p[Len]))
			Len++;
		const int CopyLen = Len < DstSize - 1 ? Len : DstSize - 1;
		mem_copy(pDst, p, CopyLen);
		pDst[CopyLen] = 0;
		*ppStr = p + Len;
		return true;
	}

	int Load() override
	{
		if(!m_pStorage)
			return -1;
		IOHANDLE File = m_pStorage->OpenFile(gs_aMastersFile, IOFLAG_READ, IStorage::TYPE_SAVE);
		if(!File)
			return -1;

		CLineReader LineReader;
		LineReader.Init(File);
		int Count = 0;
		while(const char *pLine = LineReader.Get())
		{
			char aHostname[CHostLookup::MAX_HOSTNAME_SIZE];
			char aAddrStr[NETADDR_MAXSTRSIZE];
			if(!NextWord(&pLine, aHostname, sizeof(aHostname)) || !NextWord(&pLine, aAddrStr, sizeof(aAddrStr)))
				continue;
			NETADDR Addr;
			if(net_addr_from_str(&Addr, aAddrStr) != 0)
				continue;
			if(Count >= MAX_MASTERSERVERS)
				continue;

			Addr.port = MASTERSERVER_PORT;
			CMasterInfo &Info = m_aMasterServers[Count++];
			str_copy(Info.m_aHostname, aHostname, sizeof(Info.m_aHostname));
			Info.m_Addr = Addr;
			Info.m_Valid = false;
		}

		io_close(File);
		return 0;
	}

	int Save() override
	{
		if(!m_pStorage)
			return -1;
		IOHANDLE File = m_pStorage->OpenFile(gs_aMastersFile, IOFLAG_WRITE, IStorage::TYPE_SAVE);
		if(!File)
			return -1;

		for(int i = 0; i < MAX_MASTERSERVERS; i++)
		{
			char aAddrStr[NETADDR_MAXSTRSIZE];
			// A master that never had an address still needs one that parses: Load skips a
			// line whose address does not, and every later name would move up an entry.
			if(m_aMasterServers[i].m_Addr.type == NETTYPE_INVALID)
				str_format(aAddrStr, sizeof(aAddrStr), "0.0.0.0:%d", (int)MASTERSERVER_PORT);
			else
				net_addr_str(&m_aMasterServers[i].m_Addr, aAddrStr, sizeof(aAddrStr));
			char aBuf[CHostLookup::MAX_HOSTNAME_SIZE + NETADDR_MAXSTRSIZE + 4];
			str_format(aBuf, sizeof(aBuf), "%s %s\n", m_aMasterServers[i].m_aHostname, aAddrStr);
			io_write(File, aBuf, str_length(aBuf));
		}

		io_close(File);
		return 0;
	}

	int RefreshAddresses(int Nettype) override
	{
		// The addresses are resolved once per process.
		if(m_State != STATE_INIT || !m_pEngine)
			return 0;

		dbg_msg("engine/mastersrv", "refreshing master server addresses");
		for(int i = 0; i < MAX_MASTERSERVERS; i++)
		{
			m_pEngine->HostLookup(&m_aMasterServers[i].m_Lookup, m_aMasterServers[i].m_aHostname, Nettype);
			m_aMasterServers[i].m_Valid = false;
		}
		m_State = STATE_REFRESHING;
		return 0;
	}

	void Update() override
	{
		if(m_State != STATE_REFRESHING)
			return;

		bool AllDone = true;
		for(int i = 0; i < MAX_MASTERSERVERS; i++)
		{
			CMasterInfo &Info = m_aMasterServers[i];
			if(Info.m_Lookup.m_Job.Status() != CJob::STATE_DONE)
			{
				AllDone = false;
				continue;
			}
			// The lookup's address is read only after its job was seen done.
			if(Info.m_Lookup.m_Job.Result() == 0)
			{
				Info.m_Addr = Info.m_Lookup.m_Addr;
				Info.m_Addr.port = MASTERSERVER_PORT;
				Info.m_Valid = true;
			}
			else
				Info.m_Valid = false;
		}

		if(AllDone)
		{
			m_State = STATE_READY;
			dbg_msg("engine/mastersrv", "saving addresses");
			Save();
		}
	}

	int IsRefreshing() const override
	{
		return m_State;
	}

	void DumpServers() override
	{
		for(int i = 0; i < MAX_MASTERSERVERS; i++)
		{
			char aAddrStr[NETADDR_MAXSTRSIZE];
			net_addr_str(&m_aMasterServers[i].m_Addr, aAddrStr, sizeof(aAddrStr));
			dbg_msg("mastersrv", "#%d = %s", i, aAddrStr);
		}
	}

	NETADDR GetAddr(int Index) const override
	{
		if(Index < 0 || Index >= MAX_MASTERSERVERS)
		{
			NETADDR Addr;
			mem_zero(&Addr, sizeof(Addr));
			return Addr;
		}
		return m_aMasterServers[Index].m_Addr;
	}

	const char *GetName(int Index) const override
	{
		if(Index < 0 || Index >= MAX_MASTERSERVERS)
			return "";
		return m_aMasterServers[Index].m_aHostname;
	}

	bool IsValid(int Index) const override
	{
		if(Index < 0 || Index >= MAX_MASTERSERVERS)
			return false;
		return m_aMasterServers[Index].m_Valid;
	}
};

IEngineMasterServer *CreateEngineMasterServer()
{
	return new CMasterServer;
}
