/*
 * Plays a game client against a server on loopback, so that tests can connect, join, send messages
 * and look at what comes back. Nothing is received unless a client is pumped: PumpUntil calls
 * PumpOnce on each client given, which passes chunks to HandleChunk, and that sorts them into
 * lists of messages, console lines, login states, snapshots and connectionless packets. The
 * waiting methods are conditions on those lists run through PumpUntil, and vpOthers names further
 * clients to keep pumping meanwhile. A test calls Connect and then JoinGame, or Open alone for
 * connectionless packets. Snapshots are rebuilt from their deltas, and the rebuilt ones serve as
 * bases for later deltas.
 */
#include "test_client.h"

#include "snapshot_fixtures.h"

#include <engine/config.h>
#include <engine/shared/compression.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>

#include <zlib.h>

#include <algorithm>

CTestClient::CTestClient() :
	m_pNet(new CNetClient)
{
	// The connection reads its time-out from the settings: give this process the defaults once.
	// Clients may be made on several threads at once; the others wait for the first.
	static const bool s_ProcessReady = []() {
		IConfig *pConfig = CreateConfig();
		pConfig->Reset();
		delete pConfig;
		// the packet coder is built once per process (the engine does it in the server)
		CNetBase::Init();
		return true;
	}();
	(void)s_ProcessReady;
	m_SnapStorage.Init();
	SetGameObjectSizes(m_Delta);
}

CTestClient::~CTestClient()
{
	m_SnapStorage.PurgeAll();
}

// Opens the socket without connecting; the zeroed address and port leave both to the system.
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
	// -1 stands for no connection; HandleChunk tells connectionless packets apart by the same
	// value.
	Chunk.m_ClientID = -1;
	net_addr_from_str(&Chunk.m_Address, "127.0.0.1");
	Chunk.m_Address.port = Port;
	Chunk.m_Flags = NETSENDFLAG_CONNLESS;
	Chunk.m_pData = pData;
	Chunk.m_DataSize = Size;
	m_pNet->Send(&Chunk);
}

// Client comes first because PumpUntil waits on the socket of the first entry; it is skipped in
// vpOthers so that it is not pumped twice a round.
std::vector<CTestClient *> WithOthers(CTestClient &Client, const std::vector<CTestClient *> &vpOthers)
{
	std::vector<CTestClient *> vpAll = {&Client};
	for(CTestClient *pOther : vpOthers)
	{
		if(pOther != &Client)
			vpAll.push_back(pOther);
	}
	return vpAll;
}

// Done is tested before the clock, so a condition that already holds succeeds even with a time-out
// of 0. It is tested again after the pumping, so what arrived in the last round still counts.
bool PumpUntil(const std::vector<CTestClient *> &vpClients, const std::function<bool()> &Done, int TimeoutMs)
{
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(true)
	{
		if(Done())
			return true;
		if(time_get() >= End)
			return false;
		for(CTestClient *pClient : vpClients)
			pClient->PumpOnce();
		if(Done())
			return true;
		// a short look at the first socket, so the loop does not spin while nothing comes
		if(!vpClients.empty())
			net_socket_read_wait(vpClients[0]->m_pNet->Socket(), 1);
		else
			thread_sleep(1);
	}
}

std::unique_ptr<CTestClient::CConnless> CTestClient::WaitConnless(int TimeoutMs)
{
	if(!PumpUntil(
		   {this}, [&]() { return !m_Connless.empty(); }, TimeoutMs))
		return nullptr;
	// Takes the oldest packet out of the queue, so repeated calls return the packets in the order
	// they came.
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

// Lines that came before the call count too. A lost connection also ends the wait, which is why
// the result comes from a new search and not from PumpUntil.
bool CTestClient::WaitForRconLine(const std::string &Text, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return HasRconLine(Text) || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return HasRconLine(Text);
}

// Count is the total held, not the number of new ones as in WaitForSnaps.
bool CTestClient::WaitForAuthStates(size_t Count, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return m_AuthStates.size() >= Count || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return m_AuthStates.size() >= Count;
}

bool CTestClient::Login(const char *pPassword, int Level, int ClientID, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	// Only lines after this index are looked at, so the grant of an earlier login is not taken for
	// this one.
	const size_t First = m_RconLines.size();
	SendRconAuth(pPassword);
	// With ClientID 3 and Level 2 the line must hold "ClientID=3 with level=2"; a negative
	// ClientID accepts a grant to any client.
	const std::string Granted = ClientID >= 0 ?
		"Remote console access granted for ClientID=" + std::to_string(ClientID) + " with level=" + std::to_string(Level) :
		"with level=" + std::to_string(Level);
	auto IsGranted = [&]() {
		for(size_t i = First; i < m_RconLines.size(); i++)
		{
			const std::string &Line = m_RconLines[i];
			if(Line.find("Remote console access granted") != std::string::npos && Line.find(Granted) != std::string::npos)
				return true;
		}
		return false;
	};
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return IsGranted() || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return IsGranted();
}

// Cuts a leading "[...]: " so that replies can be compared whole: "[server]: done" becomes "done".
// The cut is at the first "]: ", and a line without that form comes back unchanged.
std::string StripConsoleOrigin(const std::string &Line)
{
	if(!Line.empty() && Line[0] == '[')
	{
		size_t End = Line.find("]: ");
		if(End != std::string::npos)
			return Line.substr(End + 3);
	}
	return Line;
}

// Finds the end of a command's output by sending an unknown command after it: both are vital and
// so arrive in order, and the complaint about the marker comes after the output. The marker
// carries a new number, so a late reply to an earlier one does not end this call. Other console
// lines that arrive in between are returned as well.
std::vector<std::string> CTestClient::RconCommand(const std::string &Line, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	static int s_Markers = 0;
	const std::string Marker = "zzrconmarker" + std::to_string(++s_Markers);
	const std::string Reply = "No such command: " + Marker + ".";
	const size_t First = m_RconLines.size();
	SendRcon(Line.c_str());
	SendRcon(Marker.c_str());

	std::vector<std::string> vLines;
	auto MarkerReplied = [&]() {
		// Each check starts again from First, so vLines ends up with just the lines before the
		// marker's reply.
		vLines.clear();
		for(size_t i = First; i < m_RconLines.size(); i++)
		{
			std::string Text = StripConsoleOrigin(m_RconLines[i]);
			if(Text == Reply)
				return true;
			vLines.push_back(Text);
		}
		return false;
	};
	if(!PumpUntil(
		   WithOthers(*this, vpOthers), [&]() { return MarkerReplied() || NetState() == NETSTATE_OFFLINE; }, TimeoutMs) ||
		!MarkerReplied())
		return {"(no reply to the marker)"};
	// May be empty when the command printed nothing; a failure instead gives the single line
	// above.
	return vLines;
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
	// Offline ends the wait too, so a refused connection does not use up the whole time-out.
	PumpUntil(
		{this}, [&]() { return NetState() == NETSTATE_ONLINE || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return NetState() == NETSTATE_ONLINE;
}

void CTestClient::Disconnect(const char *pReason)
{
	m_pNet->Disconnect(pReason);
}

std::string CTestClient::DropReason(int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return NetState() == NETSTATE_OFFLINE ? ErrorString() : "(still connected)";
}

// Asks something the server answers; since the request is vital, the answer also shows that the
// vital messages sent before it have arrived. Once a map change has come in, map data is requested
// in place of a ping.
bool CTestClient::RoundTrip(int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	if(m_PastVersionCheck)
	{
		CMsgPacker Req(NETMSG_REQUEST_MAP_DATA);
		Req.AddInt(0);
		SendSys(&Req, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		return WaitFor(true, NETMSG_MAP_DATA, TimeoutMs, vpOthers) != nullptr;
	}
	// A ping reply is not vital: a lost one is asked for again.
	const int64_t End = time_get() + time_freq() * TimeoutMs / 1000;
	while(time_get() < End)
	{
		CMsgPacker Ping(NETMSG_PING);
		SendSys(&Ping, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		const int64_t Left = (End - time_get()) * 1000 / time_freq();
		// Waits at most 500 ms for each ping, and never less than 1: a time-out of 1200 ms gives
		// waits of about 500, 500 and 200.
		if(WaitFor(true, NETMSG_PING_REPLY, (int)std::min<int64_t>(std::max<int64_t>(Left, 1), 500), vpOthers))
			return true;
		if(NetState() == NETSTATE_OFFLINE)
			return false;
	}
	return false;
}

void CTestClient::PumpOnce()
{
	m_pNet->Update();
	CNetChunk Chunk;
	while(m_pNet->Recv(&Chunk))
		HandleChunk(Chunk);
	// The whole queue is drained first, so several snapshots that arrive together cause one input,
	// for the last one rebuilt. m_LastSnapTick moves only on a good checksum, so a broken snapshot
	// is never acknowledged here.
	if(m_AckSnapshots && m_LastSnapTick >= 0 && m_LastSnapTick != m_AckedTick && NetState() == NETSTATE_ONLINE)
	{
		m_AckedTick = m_LastSnapTick;
		AutoInput(m_AckedTick + 1);
	}
}

bool CTestClient::HasSnapRun(size_t First, int Apart, int Count, bool Deltas) const
{
	int Run = 0;
	for(size_t i = First + 1; i < m_Snaps.size(); i++)
	{
		// Ticks 10, 12, 14 with Apart 2 and Count 3 give Run 1, then 2, and 2 + 1 reaches 3.
		// Deltas tests the later snapshot of each pair, so the first of a run may be a full one.
		const bool Fits = m_Snaps[i].m_Tick - m_Snaps[i - 1].m_Tick == Apart && (!Deltas || m_Snaps[i].m_DeltaTick >= 0);
		Run = Fits ? Run + 1 : 0;
		// a run of Count snapshots has Count - 1 gaps
		if(Run + 1 >= Count)
			return true;
	}
	return false;
}

bool CTestClient::WaitForFullSnapRate(int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	return PumpUntil(
		WithOthers(*this, vpOthers), [&]() {
			const size_t Num = m_Snaps.size();
			// Needs the last two gaps to be at most 2 ticks: 100, 102, 104 passes, while 100, 110,
			// 112 has to wait for one more.
			return Num >= 3 && m_Snaps[Num - 1].m_Tick - m_Snaps[Num - 2].m_Tick <= 2 && m_Snaps[Num - 2].m_Tick - m_Snaps[Num - 3].m_Tick <= 2;
		},
		TimeoutMs);
}

// Counts snapshots from now on, including those that could not be rebuilt, because HandleSnapshot
// records them too.
bool CTestClient::WaitForSnaps(size_t Count, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	const size_t Target = m_Snaps.size() + Count;
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return m_Snaps.size() >= Target || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	return m_Snaps.size() >= Target;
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
	// The lowest bit marks a system message and the rest is the id: 11 is system message 5.
	// SendPackedMsg writes the same form.
	bool System = Msg & 1;
	Msg >>= 1;

	// Snapshots leave here, so they appear in m_Snaps and never in m_vArrivals or m_Messages;
	// WaitFor cannot find them.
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

	// Keeps the order of arrival even after WaitFor has taken the message out of m_Messages.
	m_vArrivals.push_back({System, Msg});
	CMessage Message;
	Message.m_System = System;
	Message.m_MsgID = Msg;
	// The first byte of a packed int has six value bits: system message 31 gives 63 and fits,
	// while id 32 would give 64 and leave a byte of the id in the body.
	const unsigned char *pStart = (const unsigned char *)Chunk.m_pData;
	// the id packs into one byte: every id stays below 32
	Message.m_vBody.assign(pStart + 1, pStart + Chunk.m_DataSize);

	if(System && Msg == NETMSG_MAP_CHANGE)
	{
		// read from a copy: the stored message keeps its bytes as they came
		CMessage Copy = Message;
		CUnpacker MapUp = Copy.Unpacker();
		const char *pName = MapUp.GetString();
		const unsigned Crc = (unsigned)MapUp.GetInt();
		const int Size = MapUp.GetInt();
		// The three values are taken together or not at all; JoinGame checks its download against
		// them, and RoundTrip changes its method.
		if(!MapUp.Error())
		{
			m_MapName = pName;
			m_MapCrc = Crc;
			m_MapSize = Size;
			m_PastVersionCheck = true;
		}
	}
	m_Messages.push_back(Message);
}

void CTestClient::HandleSnapshot(int MsgID, CUnpacker &Unpacker)
{
	int Tick = Unpacker.GetInt();
	// The message holds the distance to the base, not its tick. Tick 500 with distance 501 gives
	// -1, which means a full snapshot without a base.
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
	// These limits keep the part vectors small and the index Part inside them; a message that
	// fails is dropped without an entry in m_Snaps.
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
	// Joins by part number, whatever order the parts came in, since the compressed data only makes
	// sense as one stream.
	for(const std::vector<unsigned char> &vPart : m_vvSnapParts)
	{
		m_SnapParts.insert(m_SnapParts.end(), vPart.begin(), vPart.end());
		m_vSnapPartSizes.push_back((int)vPart.size());
	}

	// m_CrcOk starts false, and the entry is recorded on every path below, so tests can also see
	// the snapshots that failed.
	CSnapInfo Info = {Tick, DeltaTick, MsgID == NETMSG_SNAPEMPTY, NumParts, false, MsgID, m_vSnapPartSizes};

	static int s_aEmpty[2] = {0, 0};
	// A full snapshot is unpacked as a delta against this empty one.
	CSnapshot *pDeltaShot = (CSnapshot *)s_aEmpty;
	// The base was never rebuilt or has been purged, so this delta cannot be applied.
	// m_LastSnapTick stays where it was.
	if(DeltaTick >= 0 && m_SnapStorage.Get(DeltaTick, nullptr, &pDeltaShot, nullptr) < 0)
	{
		m_Snaps.push_back(Info);
		return;
	}

	// the client's own buffers (ints keep them aligned): clients may run on threads of their own
	m_vDeltaBuffer.resize((CSnapshot::MAX_DELTA_SIZE + 3) / 4);
	m_vSnapBuffer.resize((CSnapshot::MAX_SIZE + 3) / 4);
	char *pDeltaBuffer = (char *)m_vDeltaBuffer.data();
	CSnapshot *pSnapBuffer = (CSnapshot *)m_vSnapBuffer.data();
	const void *pDeltaData;
	int DeltaSize;
	// An empty message carries no data because nothing changed; applying the empty delta stores
	// the base again under the new tick.
	if(Info.m_Empty)
	{
		pDeltaData = m_Delta.EmptyDelta();
		DeltaSize = sizeof(int) * 3;
	}
	else
	{
		DeltaSize = CVariableInt::Decompress(m_SnapParts.data(), (int)m_SnapParts.size(), pDeltaBuffer);
		pDeltaData = pDeltaBuffer;
	}
	// A failed decompression becomes a negative size here, so both failures skip the storing
	// below.
	int SnapSize = DeltaSize < 0 ? -1 : m_Delta.UnpackDelta(pDeltaShot, pSnapBuffer, pDeltaData, DeltaSize);
	if(SnapSize >= 0)
	{
		CSnapshot *pSnap = pSnapBuffer;
		// An empty message has no checksum to compare with, so it counts as correct.
		Info.m_CrcOk = Info.m_Empty || pSnap->Crc() == Crc;
		// a snapshot that did not rebuild to the server's checksum is neither kept nor
		// acknowledged: every later delta against it would go wrong too
		if(Info.m_CrcOk)
		{
			// Keeps about 200 ticks of bases: at tick 1000 those before 800 go, and a later delta
			// against one of them fails at the lookup above.
			m_SnapStorage.PurgeUntil(Tick - 200);
			m_SnapStorage.Add(Tick, time_get(), SnapSize, pSnap, 0);
			m_LastSnapTick = Tick;
		}
	}
	m_Snaps.push_back(Info);
}

// Shifts the id in the packer's own first byte to make room for the system bit: id 5 becomes 10,
// or 11 for a system message. Send a packer only once, as a second call would shift it again. This
// too needs ids that pack into one byte.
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

// Sends the bytes as they are, without the shift of SendPackedMsg, so the caller supplies the
// packed id and may send malformed messages.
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

// The leading :: is needed, since inside the class the member's name hides the free function.
void CTestClient::SendStartInfo(const char *pName)
{
	::SendStartInfo(m_pNet.get(), pName);
}

void CTestClient::SendChat(const char *pText, int Team)
{
	CNetMsg_Cl_Say Msg;
	Msg.m_Team = Team;
	Msg.m_pMessage = pText;
	SendGameMsg(Msg);
}

// Sends a neutral input of Size bytes, written as Size / 4 zeros. It is not vital, so a lost one
// is not sent again.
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

// Size is announced as given and is not tied to NumInts, so a test can send an input whose stated
// size does not match its data.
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

// Null when the tick was not rebuilt or has been purged. The storage keeps ownership, and later
// snapshots purge old ones, so use the pointer before pumping much further.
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

// Returns the oldest message of that kind and removes it, so the next call gives the following
// one; one that came before the call counts too. The search is repeated after the wait, so a
// message that came just before a disconnect is still returned.
std::unique_ptr<CTestClient::CMessage> CTestClient::WaitFor(bool System, int MsgID, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	auto Find = [&]() {
		for(auto It = m_Messages.begin(); It != m_Messages.end(); ++It)
		{
			if(It->m_System == System && It->m_MsgID == MsgID)
				return It;
		}
		return m_Messages.end();
	};
	PumpUntil(
		WithOthers(*this, vpOthers), [&]() { return Find() != m_Messages.end() || NetState() == NETSTATE_OFFLINE; }, TimeoutMs);
	auto It = Find();
	if(It == m_Messages.end())
		return nullptr;
	auto pMsg = std::make_unique<CMessage>(*It);
	m_Messages.erase(It);
	return pMsg;
}

// Needs a connection that is online. StepTimeoutMs applies to each wait and each map chunk on its
// own, so the whole join can take many times that long.
bool CTestClient::JoinGame(const char *pPassword, const char *pName, EJoinStep Until, int StepTimeoutMs)
{
	SendInfo(GAME_NETVERSION, pPassword);
	if(!WaitFor(true, NETMSG_MAP_CHANGE, StepTimeoutMs))
		return Fail("join step 1");
	if(Until == JOIN_LOADING)
		return true;

	m_MapData.clear();
	// Asks for the next chunk only after the last one has come, so the data can be appended in
	// order.
	for(int Chunk = 0;; Chunk++)
	{
		CMsgPacker Req(NETMSG_REQUEST_MAP_DATA);
		Req.AddInt(Chunk);
		SendSys(&Req, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
		auto pData = WaitFor(true, NETMSG_MAP_DATA, StepTimeoutMs);
		if(!pData)
			return Fail("join step 3");
		CUnpacker DataUp = pData->Unpacker();
		int Last = DataUp.GetInt();
		unsigned Crc = (unsigned)DataUp.GetInt();
		int ChunkNum = DataUp.GetInt();
		int Size = DataUp.GetInt();
		const unsigned char *pBytes = (const unsigned char *)DataUp.GetRaw(Size);
		// The reply repeats the map's checksum and the chunk number, so a chunk of another map or
		// one out of turn ends the join.
		if(DataUp.Error() || Crc != m_MapCrc || ChunkNum != Chunk)
			return Fail("join step 4");
		if(Size > 0)
			m_MapData.insert(m_MapData.end(), pBytes, pBytes + Size);
		if(Last)
			break;
	}
	if((int)m_MapData.size() != m_MapSize)
		return Fail("join step 5");
	// The checksum of each reply was only the announced one; this computes it over the bytes
	// received.
	if(crc32(0, m_MapData.data(), (uInt)m_MapData.size()) != m_MapCrc)
		return Fail("join step 6");

	SendReady();
	if(!WaitFor(true, NETMSG_CON_READY, StepTimeoutMs))
		return Fail("join step 7");
	if(Until == JOIN_READY)
		return true;
	SendStartInfo(pName);
	if(!WaitFor(false, NETMSGTYPE_SV_READYTOENTER, StepTimeoutMs))
		return Fail("join step 8");
	if(Until == JOIN_READY_TO_ENTER)
		return true;
	// the server snaps only clients in the game: the first snapshot says it took the enter
	const size_t NumSnaps = m_Snaps.size();
	SendEnterGame();
	// The wait also ends when the connection drops, so the count is compared once more before this
	// passes as joined.
	if(!PumpUntil(
		   {this}, [&]() { return m_Snaps.size() > NumSnaps || NetState() == NETSTATE_OFFLINE; }, StepTimeoutMs) ||
		m_Snaps.size() == NumSnaps)
		return Fail("join step 9");
	return true;
}

// Goes through the join again on the same connection, without SendInfo or the download: m_MapName,
// m_MapCrc and m_MapSize describe the new map, while m_MapData keeps what was there before.
bool CTestClient::FollowMapChange(const char *pName, int TimeoutMs, const std::vector<CTestClient *> &vpOthers)
{
	if(!WaitFor(true, NETMSG_MAP_CHANGE, TimeoutMs, vpOthers))
		return Fail("map change step 1");
	SendReady();
	if(!WaitFor(true, NETMSG_CON_READY, TimeoutMs, vpOthers))
		return Fail("map change step 2");
	SendStartInfo(pName);
	if(!WaitFor(false, NETMSGTYPE_SV_READYTOENTER, TimeoutMs, vpOthers))
		return Fail("map change step 3");
	// Counted just before entering, so snapshots received on the old map do not satisfy the wait.
	const size_t NumSnaps = m_Snaps.size();
	SendEnterGame();
	if(!PumpUntil(
		   WithOthers(*this, vpOthers), [&]() { return m_Snaps.size() > NumSnaps || NetState() == NETSTATE_OFFLINE; }, TimeoutMs) ||
		m_Snaps.size() == NumSnaps)
		return Fail("map change step 4");
	return true;
}
