#include "test_client.h"

#include <engine/config.h>
#include <engine/shared/compression.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <zlib.h>

CTestClient::CTestClient() :
	m_pNet(new CNetClient)
{
	// The connection reads its time-out from the settings: give this process the defaults once.
	// Clients may be made on several threads at once: the others wait until this is done, since
	// a packet coded while the coder is being built comes out garbled.
	static const bool s_ConfigReset = [] {
		IConfig *pConfig = CreateConfig();
		pConfig->Reset();
		delete pConfig;
		// the packet coder is built once per process (the engine does it in the server)
		CNetBase::Init();
		return true;
	}();
	(void)s_ConfigReset;
	m_SnapStorage.Init();
	for(int i = 0; i < NUM_NETOBJTYPES; i++)
	{
		static CNetObjHandler s_Handler;
		m_Delta.SetStaticsize(i, s_Handler.GetObjSize(i));
	}
}

CTestClient::~CTestClient()
{
	m_SnapStorage.PurgeAll();
}

bool CTestClient::Open()
{
	NETADDR Bind;
	mem_zero(&Bind, sizeof(Bind));
	Bind.type = NETTYPE_IPV4;
	return m_pNet->Open(Bind, 0) != 0;
}

void CTestClient::SendConnless(int Port, const void *pData, int Size)
{
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_ClientID = -1;
	net_addr_from_str(&Chunk.m_Address, "127.0.0.1");
	Chunk.m_Address.port = Port;
	Chunk.m_Flags = NETSENDFLAG_CONNLESS;
	Chunk.m_pData = pData;
	Chunk.m_DataSize = Size;
	m_pNet->Send(&Chunk);
}

std::unique_ptr<CTestClient::CConnless> CTestClient::WaitConnless(int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(m_Connless.empty() && time_get() < End)
		Pump(5);
	if(m_Connless.empty())
		return nullptr;
	auto pPacket = std::make_unique<CConnless>(m_Connless.front());
	m_Connless.pop_front();
	return pPacket;
}

bool CTestClient::HasRconLine(const std::string &Text) const
{
	for(const auto &Line : m_RconLines)
	{
		if(Line.find(Text) != std::string::npos)
			return true;
	}
	return false;
}

bool CTestClient::WaitForRconLine(const std::string &Text, int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(!HasRconLine(Text) && time_get() < End && m_pNet->State() != 0)
		Pump(5);
	return HasRconLine(Text);
}

bool CTestClient::WaitForAuthStates(size_t Count, int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(m_AuthStates.size() < Count && time_get() < End && m_pNet->State() != 0)
		Pump(5);
	return m_AuthStates.size() >= Count;
}

bool CTestClient::Connect(int Port, int TimeoutMs, const char *pBindIp)
{
	NETADDR Bind;
	mem_zero(&Bind, sizeof(Bind));
	Bind.type = NETTYPE_IPV4;
	if(pBindIp && net_addr_from_str(&Bind, pBindIp) != 0)
		return false;
	if(!m_pNet->Open(Bind, 0))
		return false;

	NETADDR Server;
	net_addr_from_str(&Server, "127.0.0.1");
	Server.port = Port;
	m_pNet->Connect(&Server);

	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End && m_pNet->State() != 2)
	{
		Pump(5);
		if(m_pNet->State() == 0)
			return false;
	}
	return m_pNet->State() == 2;
}

void CTestClient::Disconnect(const char *pReason)
{
	m_pNet->Disconnect(pReason);
}

void CTestClient::Pump(int Ms)
{
	int64_t End = time_get() + time_freq() * Ms / 1000;
	do
	{
		m_pNet->Update();
		CNetChunk Chunk;
		while(m_pNet->Recv(&Chunk))
			HandleChunk(Chunk);
		net_socket_read_wait(m_pNet->Socket(), 2);
	} while(time_get() < End);
}

void CTestClient::HandleChunk(const CNetChunk &Chunk)
{
	if(Chunk.m_ClientID == -1)
	{
		const unsigned char *pData = (const unsigned char *)Chunk.m_pData;
		m_Connless.push_back({Chunk.m_Address, std::vector<unsigned char>(pData, pData + Chunk.m_DataSize)});
		return;
	}
	CUnpacker Unpacker;
	Unpacker.Reset(Chunk.m_pData, Chunk.m_DataSize);
	int Msg = Unpacker.GetInt();
	if(Unpacker.Error())
		return;
	bool System = Msg & 1;
	Msg >>= 1;

	if(System && (Msg == NETMSG_SNAP || Msg == NETMSG_SNAPSINGLE || Msg == NETMSG_SNAPEMPTY))
	{
		HandleSnapshot(Msg, Unpacker);
		return;
	}

	if(System && Msg == NETMSG_RCON_LINE)
	{
		CUnpacker LineUp = Unpacker;
		const char *pLine = LineUp.GetString(0);
		if(!LineUp.Error())
			m_RconLines.push_back(pLine);
	}
	else if(System && Msg == NETMSG_RCON_AUTH_STATUS)
	{
		CUnpacker StatusUp = Unpacker;
		int Status = StatusUp.GetInt();
		if(!StatusUp.Error())
			m_AuthStates.push_back(Status);
	}

	m_vArrivals.push_back({System, Msg});
	CMessage Message;
	Message.m_System = System;
	Message.m_MsgID = Msg;
	const unsigned char *pStart = (const unsigned char *)Chunk.m_pData;
	// the id packs into one byte: every id stays below 32
	Message.m_Body.assign(pStart + 1, pStart + Chunk.m_DataSize);
	m_Messages.push_back(Message);
}

void CTestClient::HandleSnapshot(int MsgID, CUnpacker &Unpacker)
{
	int Tick = Unpacker.GetInt();
	int DeltaTick = Tick - Unpacker.GetInt();
	int NumParts = 1, Part = 0, Crc = 0, PartSize = 0;
	if(MsgID == NETMSG_SNAP)
	{
		NumParts = Unpacker.GetInt();
		Part = Unpacker.GetInt();
	}
	if(MsgID != NETMSG_SNAPEMPTY)
	{
		Crc = Unpacker.GetInt();
		PartSize = Unpacker.GetInt();
	}
	const unsigned char *pData = (const unsigned char *)Unpacker.GetRaw(PartSize);
	if(Unpacker.Error() || NumParts < 1 || NumParts > MAX_SNAP_PARTS || Part < 0 || Part >= NumParts)
		return;

	// Parts are datagrams of their own: they may come in any order, twice, or not at all. A
	// snapshot is whole when every part of one tick has come; a part of another tick starts
	// over, as the game's client does.
	if(Tick != m_SnapPartsTick || NumParts != (int)m_vvSnapParts.size())
	{
		m_SnapPartsTick = Tick;
		m_vvSnapParts.assign(NumParts, std::vector<unsigned char>());
		m_vSnapPartSeen.assign(NumParts, false);
		m_SnapPartsReceived = 0;
	}
	if(m_vSnapPartSeen[Part])
		return;
	m_vSnapPartSeen[Part] = true;
	if(pData)
		m_vvSnapParts[Part].assign(pData, pData + PartSize);
	m_SnapPartsReceived++;
	if(m_SnapPartsReceived != NumParts)
		return;
	m_SnapPartsTick = -1;
	m_SnapParts.clear();
	m_vSnapPartSizes.clear();
	for(const std::vector<unsigned char> &vPart : m_vvSnapParts)
	{
		m_SnapParts.insert(m_SnapParts.end(), vPart.begin(), vPart.end());
		m_vSnapPartSizes.push_back((int)vPart.size());
	}

	CSnapInfo Info = {Tick, DeltaTick, MsgID == NETMSG_SNAPEMPTY, NumParts, false, MsgID, m_vSnapPartSizes};

	static int s_aEmpty[2] = {0, 0};
	CSnapshot *pDeltaShot = (CSnapshot *)s_aEmpty;
	if(DeltaTick >= 0 && m_SnapStorage.Get(DeltaTick, nullptr, &pDeltaShot, nullptr) < 0)
	{
		m_Snaps.push_back(Info);
		return;
	}

	alignas(int) static char s_aDelta[CSnapshot::MAX_DELTA_SIZE];
	alignas(int) static char s_aSnap[CSnapshot::MAX_SIZE];
	const void *pDeltaData;
	int DeltaSize;
	if(Info.m_Empty)
	{
		pDeltaData = m_Delta.EmptyDelta();
		DeltaSize = sizeof(int) * 3;
	}
	else
	{
		DeltaSize = CVariableInt::Decompress(m_SnapParts.data(), (int)m_SnapParts.size(), s_aDelta);
		pDeltaData = s_aDelta;
	}
	int SnapSize = DeltaSize < 0 ? -1 : m_Delta.UnpackDelta(pDeltaShot, (CSnapshot *)s_aSnap, pDeltaData, DeltaSize);
	if(SnapSize >= 0)
	{
		CSnapshot *pSnap = (CSnapshot *)s_aSnap;
		Info.m_CrcOk = Info.m_Empty || pSnap->Crc() == Crc;
		// a snapshot that did not rebuild to the server's checksum is neither kept nor
		// acknowledged: every later delta against it would go wrong too
		if(Info.m_CrcOk)
		{
			m_SnapStorage.PurgeUntil(Tick - 200);
			m_SnapStorage.Add(Tick, time_get(), SnapSize, pSnap, 0);
			m_LastSnapTick = Tick;
		}
	}
	m_Snaps.push_back(Info);
}

void SendPackedMsg(CNetClient *pNet, CMsgPacker *pMsg, int Flags, bool System)
{
	((unsigned char *)pMsg->Data())[0] <<= 1;
	if(System)
		((unsigned char *)pMsg->Data())[0] |= 1;
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_ClientID = 0;
	Chunk.m_pData = pMsg->Data();
	Chunk.m_DataSize = pMsg->Size();
	Chunk.m_Flags = Flags;
	pNet->Send(&Chunk);
}

void CTestClient::SendRawChunk(const void *pData, int Size, int Flags)
{
	CNetChunk Chunk;
	mem_zero(&Chunk, sizeof(Chunk));
	Chunk.m_ClientID = 0;
	Chunk.m_pData = pData;
	Chunk.m_DataSize = Size;
	Chunk.m_Flags = Flags;
	m_pNet->Send(&Chunk);
}

void CTestClient::SendSys(CMsgPacker *pMsg, int Flags)
{
	SendPackedMsg(m_pNet.get(), pMsg, Flags, true);
}

void CTestClient::SendGame(CMsgPacker *pMsg, int Flags)
{
	SendPackedMsg(m_pNet.get(), pMsg, Flags, false);
}

void CTestClient::SendInfo(const char *pVersion, const char *pPassword)
{
	CMsgPacker Msg(NETMSG_INFO);
	Msg.AddString(pVersion, 128);
	Msg.AddString(pPassword, 128);
	SendSys(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void CTestClient::SendReady()
{
	CMsgPacker Msg(NETMSG_READY);
	SendSys(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void CTestClient::SendEnterGame()
{
	CMsgPacker Msg(NETMSG_ENTERGAME);
	SendSys(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void SendStartInfo(CNetClient *pNet, const char *pName)
{
	CNetMsg_Cl_StartInfo Info;
	Info.m_pName = pName;
	Info.m_pClan = "";
	Info.m_Country = -1;
	Info.m_pSkin = "default";
	Info.m_UseCustomColor = 0;
	Info.m_ColorBody = 0;
	Info.m_ColorFeet = 0;
	CMsgPacker Msg(Info.MsgID());
	Info.Pack(&Msg);
	SendPackedMsg(pNet, &Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH, false);
}

void CTestClient::SendStartInfo(const char *pName)
{
	::SendStartInfo(m_pNet.get(), pName);
}

void CTestClient::SendInput(int AckTick, int IntendedTick, int Size)
{
	CMsgPacker Msg(NETMSG_INPUT);
	Msg.AddInt(AckTick);
	Msg.AddInt(IntendedTick);
	Msg.AddInt(Size);
	for(int i = 0; i < Size / 4; i++)
		Msg.AddInt(0);
	SendSys(&Msg, NETSENDFLAG_FLUSH);
}

void CTestClient::SendInputData(int AckTick, int IntendedTick, const int *pData, int NumInts, int Size)
{
	CMsgPacker Msg(NETMSG_INPUT);
	Msg.AddInt(AckTick);
	Msg.AddInt(IntendedTick);
	Msg.AddInt(Size);
	for(int i = 0; i < NumInts; i++)
		Msg.AddInt(pData[i]);
	SendSys(&Msg, NETSENDFLAG_FLUSH);
}

void CTestClient::PumpOnce()
{
	m_pNet->Update();
	CNetChunk Chunk;
	while(m_pNet->Recv(&Chunk))
		HandleChunk(Chunk);
}

const CSnapshot *CTestClient::StoredSnap(int Tick)
{
	CSnapshot *pSnap = nullptr;
	if(m_SnapStorage.Get(Tick, nullptr, &pSnap, nullptr) < 0)
		return nullptr;
	return pSnap;
}

void CTestClient::SendRcon(const char *pLine)
{
	CMsgPacker Msg(NETMSG_RCON_CMD);
	Msg.AddString(pLine, 512);
	SendSys(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

void CTestClient::SendRconAuth(const char *pPassword)
{
	CMsgPacker Msg(NETMSG_RCON_AUTH);
	Msg.AddString("", 32);
	Msg.AddString(pPassword, 32);
	SendSys(&Msg, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
}

std::unique_ptr<CTestClient::CMessage> CTestClient::WaitFor(bool System, int MsgID, int TimeoutMs)
{
	int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(true)
	{
		for(auto It = m_Messages.begin(); It != m_Messages.end(); ++It)
		{
			if(It->m_System == System && It->m_MsgID == MsgID)
			{
				auto pMsg = std::make_unique<CMessage>(*It);
				m_Messages.erase(It);
				return pMsg;
			}
		}
		if(time_get() >= End || m_pNet->State() == 0)
			return nullptr;
		Pump(5);
	}
}

bool CTestClient::JoinGame(const char *pPassword, const char *pName, bool Enter, int StepTimeoutMs)
{
	SendInfo(GAME_NETVERSION, pPassword);
	auto pMapChange = WaitFor(true, NETMSG_MAP_CHANGE, StepTimeoutMs);
	if(!pMapChange)
		return Fail("join step 1");

	CUnpacker Up;
	Up.Reset(pMapChange->m_Body.data(), (int)pMapChange->m_Body.size());
	m_MapName = Up.GetString();
	m_MapCrc = (unsigned)Up.GetInt();
	int MapSize = Up.GetInt();
	if(Up.Error())
		return Fail("join step 2");

	m_MapData.clear();
	for(int Chunk = 0;; Chunk++)
	{
		CMsgPacker Req(NETMSG_REQUEST_MAP_DATA);
		Req.AddInt(Chunk);
		SendSys(&Req, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		auto pData = WaitFor(true, NETMSG_MAP_DATA, StepTimeoutMs);
		if(!pData)
			return Fail("join step 3");
		CUnpacker DataUp;
		DataUp.Reset(pData->m_Body.data(), (int)pData->m_Body.size());
		int Last = DataUp.GetInt();
		unsigned Crc = (unsigned)DataUp.GetInt();
		int ChunkNum = DataUp.GetInt();
		int Size = DataUp.GetInt();
		const unsigned char *pBytes = (const unsigned char *)DataUp.GetRaw(Size);
		if(DataUp.Error() || Crc != m_MapCrc || ChunkNum != Chunk)
			return Fail("join step 4");
		if(Size > 0)
			m_MapData.insert(m_MapData.end(), pBytes, pBytes + Size);
		if(Last)
			break;
	}
	if((int)m_MapData.size() != MapSize)
		return Fail("join step 5");
	if(crc32(0, m_MapData.data(), (uInt)m_MapData.size()) != m_MapCrc)
		return Fail("join step 6");

	SendReady();
	if(!WaitFor(true, NETMSG_CON_READY, StepTimeoutMs))
		return Fail("join step 7");
	SendStartInfo(pName);
	if(!WaitFor(false, NETMSGTYPE_SV_READYTOENTER, StepTimeoutMs))
		return Fail("join step 8");
	if(!Enter)
		return true;
	SendEnterGame();
	Pump(20);
	return true;
}

void PumpClients(const std::vector<CTestClient *> &vClients, int Ms)
{
	int64_t End = time_get() + time_freq() * Ms / 1000;
	do
	{
		for(CTestClient *pClient : vClients)
			pClient->PumpOnce();
		thread_sleep(1);
	} while(time_get() < End);
}
