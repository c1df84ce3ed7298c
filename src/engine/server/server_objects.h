/* The objects of one server: made, filed with the kernel, initialised and configured in the
 * order the program starts them, and torn down in the order it ends them. The program's entry
 * and every test host build their servers here, so a new interface or a change of order lands
 * in one place. */
#ifndef ENGINE_SERVER_SERVER_OBJECTS_H
#define ENGINE_SERVER_SERVER_OBJECTS_H

class CServer;
class IConfig;
class IConsole;
class IEngine;
class IEngineMap;
class IEngineMasterServer;
class IGameServer;
class IKernel;
class IStorage;

class CServerObjects
{
public:
	// The application name the engine and the storage are made with.
	static const char *const APP_NAME;

	// What a host brings of its own in place of a standard object. The server (made with new)
	// becomes these objects' and goes first at the teardown, as the program's does; the engine,
	// the game server and the storage stay the host's and must outlive these objects.
	struct CParts
	{
		CServer *m_pServer;
		IEngine *m_pEngine;
		IGameServer *m_pGameServer;
		IStorage *m_pStorage;

		CParts() :
			m_pServer(nullptr),
			m_pEngine(nullptr),
			m_pGameServer(nullptr),
			m_pStorage(nullptr)
		{
		}
	};

	CServerObjects() = default;
	// The teardown: the server, the kernel, the map, the game server, the console, the
	// master-server list, the storage and the configuration, each that these objects made.
	// The engine lives until the process ends.
	~CServerObjects();
	CServerObjects(const CServerObjects &) = delete;
	CServerObjects &operator=(const CServerObjects &) = delete;

	// Makes the objects (the storage from the program's path, ppArgs[0]), binds the master-server
	// registration to the server's endpoint and files every object with the kernel. False at the
	// first filing that fails (the kernel has logged why; a storage that could not be made fails
	// as a null object); what was made is torn down with these objects.
	bool Create(int NumArgs, const char **ppArgs, const CParts &Parts = CParts());
	// Initialises the engine, the configuration (every setting at its default) and the
	// master-server list with its address cache, then lets the server and the game server
	// register their commands.
	void Init();
	// Runs the configuration file (none when null) and then the command-line arguments (the
	// program's arguments after its path: "-f FILE" runs a file, every other one is a console
	// line), both as the server itself at the configuration level; then gives the empty string
	// settings their defaults back and opens the log file the settings name.
	void Configure(const char *pConfigFile, int NumArgs, const char **ppArgs);

	CServer *Server() const { return m_pServer; }
	IKernel *Kernel() const { return m_pKernel; }
	IEngine *Engine() const { return m_pEngine; }
	IEngineMap *Map() const { return m_pMap; }
	IGameServer *GameServer() const { return m_pGameServer; }
	IConsole *Console() const { return m_pConsole; }
	IEngineMasterServer *MasterServer() const { return m_pMasterServer; }
	IStorage *Storage() const { return m_pStorage; }
	IConfig *Config() const { return m_pConfig; }

private:
	CServer *m_pServer = nullptr;
	IKernel *m_pKernel = nullptr;
	IEngine *m_pEngine = nullptr;
	IEngineMap *m_pMap = nullptr;
	IGameServer *m_pGameServer = nullptr;
	IConsole *m_pConsole = nullptr;
	IEngineMasterServer *m_pMasterServer = nullptr;
	IStorage *m_pStorage = nullptr;
	IConfig *m_pConfig = nullptr;
	bool m_OwnGameServer = false;
	bool m_OwnStorage = false;
};

#endif
