/* The server's packet handling with the real game: a scripted session (the real CServer and
 * CGameContext stepped on this thread, every datagram delivered in order on a fake clock) with
 * four clients that connect, join, send messages and datagrams of the input's making, go deaf
 * (they never acknowledge), have their sends fail (nothing fits their resend buffer any more),
 * log in as moderators, leave, are kicked or banned, while the ticks and the clock move on.
 *
 * Input: one setting byte, then operations until the end.
 *
 *   setting     [unused:4][console output level:2][high bandwidth:1][spam protection off:1]
 *
 *   0x00-0x3f   client (op & 3) does (op >> 2):
 *                 0 connect (without its info)      1 join (the whole way into the game)
 *                 2 leave                            3 go deaf          4 hear again
 *                 5 log in as moderator              6 its sends fail   7 its sends go through
 *                 8 kicked by the server's console   9 banned by it (every client shares
 *                                                      127.0.0.1, so it drops them all)
 *                10 a remote-console line: a length byte and the text
 *                11 a chat line: a length byte and the text
 *                12-15 a message: a flags byte [unused:5][system:1][flush:1][vital:1], the
 *                      message id byte, a length byte and the body
 *   0x40-0x7f   client (op & 3) sends a datagram: a length byte, or with op & 4 a 16-bit
 *               length (the socket cuts it at 1400 bytes), then the bytes
 *   0x80-0xbf   ((op & 63) + 1) ticks
 *   0xc0-0xff   the clock moves ((op & 63) + 1) * 100 ms without a tick
 *
 * Checks, after every operation: a client slot is ready or in the game exactly when the game
 * has a player for it; a slot the endpoint has closed (and does not hold for a drop to come) is
 * free in the server; every datagram is delivered. Besides the sanitizers, the tracking
 * allocator holds no more blocks after the input than a session leaves by design (the console's
 * command entries, counted once at the start).
 */
#include "support/fuzz_common.h"
#include "support/fuzz_packets.h"

#include <engine/message.h>
#include <engine/server/server.h>
#include <engine/shared/config.h>
#include <engine/shared/network.h>
#include <engine/shared/packer.h>
#include <engine/shared/protocol.h>
#include <game/protocol.h>
#include <game/server/gamecontext.h>
#include <game/server/player.h>
#include <support/room_map.h>
#include <support/scripted_session.h>

#include <mapbuilder.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

enum
{
	NUM_CLIENTS = 4,

	ACT_CONNECT = 0,
	ACT_JOIN,
	ACT_LEAVE,
	ACT_DEAF,
	ACT_HEAR,
	ACT_LOGIN,
	ACT_SENDS_FAIL,
	ACT_SENDS_PASS,
	ACT_KICK,
	ACT_BAN,
	ACT_RCON,
	ACT_CHAT,
	ACT_MESSAGE,

	MSGFLAG_FUZZ_VITAL = 1,
	MSGFLAG_FUZZ_FLUSH = 2,
	MSGFLAG_FUZZ_SYSTEM = 4,
};

const char *const MOD_PASSWORD = "fuzzmod";

CMapBuilder *gs_pMap = nullptr;
// The tracking allocator's blocks that every session leaves behind by design (FuzzSetup).
int gs_SessionBlocks = 0;

// Fails when an input leaves more of the tracking allocator's blocks behind than a session
// does by design.
class CSessionAllocationCheck
{
	int m_Before;

public:
	CSessionAllocationCheck() :
		m_Before(mem_stats()->active_allocations) {}
	~CSessionAllocationCheck()
	{
		const int Left = mem_stats()->active_allocations - m_Before;
		if(Left > gs_SessionBlocks)
			FuzzFail("the tracking allocator holds %d more live blocks after the input than before it (a session leaves %d)", Left, gs_SessionBlocks);
	}
};

// The client addresses whose resend buffers take nothing more (they stay so after the client
// has left, for the server's side of its connection).
struct CFailingSends
{
	bool m_aFailing[NUM_CLIENTS] = {};
	NETADDR m_aAddr[NUM_CLIENTS];
};

bool ResendRoom(const NETADDR *pPeer, const void *pData, int Size, void *pUser)
{
	(void)pData;
	(void)Size;
	const CFailingSends *pFailing = (const CFailingSends *)pUser;
	for(int i = 0; i < NUM_CLIENTS; i++)
	{
		if(pFailing->m_aFailing[i] && NetAddrEqual(&pFailing->m_aAddr[i], pPeer))
			return false;
	}
	return true;
}

class CServerRun
{
	CScriptedSession m_Session;
	CFailingSends m_Failing;

	void Check(const char *pAfter)
	{
		CServer *pServer = m_Session.Server();
		CGameContext *pGame = m_Session.Game();
		for(int i = 0; i < CServer::MAX_CLIENTS; i++)
		{
			const int State = pServer->m_aClients[i].m_State;
			const bool HasPlayer = pGame->m_apPlayers[i] != nullptr;
			FUZZ_CHECK(HasPlayer == (State >= CServer::CClient::STATE_READY), "after %s: slot %d in state %d %s a player", pAfter, i, State,
				HasPlayer ? "has" : "has no");
			const CNetServer *pNet = pServer->NetServer();
			if(i < pNet->MaxClients() && pNet->ClientState(i) == NET_CONNSTATE_OFFLINE && !pNet->DropPending(i))
				FUZZ_CHECK(State == CServer::CClient::STATE_EMPTY, "after %s: slot %d is closed but in state %d", pAfter, i, State);
		}
	}

	// A join may fail (a full server, a ban); a datagram that does not arrive may not.
	void Delivered(bool Ok, const char *pAfter)
	{
		FUZZ_CHECK(Ok || m_Session.Error().find("did not arrive") == std::string::npos, "after %s: %s", pAfter, m_Session.Error().c_str());
	}

	bool SendMsg(int Client, CMsgPacker &Msg, bool System, int Flags)
	{
		std::vector<unsigned char> vData((const unsigned char *)Msg.Data(), (const unsigned char *)Msg.Data() + Msg.Size());
		vData[0] = (unsigned char)((vData[0] << 1) | (System ? 1 : 0));
		return m_Session.SendChunk(Client, vData.data(), (int)vData.size(), Flags);
	}

public:
	bool Start(unsigned Setting)
	{
		const std::vector<std::string> vCommands = {
			std::string("sv_mod_pass ") + MOD_PASSWORD,
			std::string("sv_spamprotection ") + ((Setting & 1) ? "0" : "1"),
			std::string("sv_high_bandwidth ") + ((Setting & 2) ? "1" : "0"),
			"console_output_level " + std::to_string((Setting >> 2) & 3),
		};
		if(!m_Session.Start(*gs_pMap, vCommands))
			return false;
		CNetBase::SetResendRoomFilter(ResendRoom, &m_Failing);
		return true;
	}

	~CServerRun() { CNetBase::SetResendRoomFilter(nullptr, nullptr); }

	void Act(int Client, int Action, CFuzzReader *pReader)
	{
		bool Ok = true;
		switch(Action)
		{
		case ACT_CONNECT:
			if(!m_Session.HasClient(Client))
				Ok = m_Session.Connect(Client);
			break;
		case ACT_JOIN:
			if(!m_Session.HasClient(Client))
			{
				const std::string Name = "fuzz" + std::to_string(Client);
				Ok = m_Session.Join(Client, Name.c_str());
			}
			break;
		case ACT_LEAVE: m_Session.Leave(Client); break;
		case ACT_DEAF: m_Session.SetDeaf(Client, true); break;
		case ACT_HEAR: m_Session.SetDeaf(Client, false); break;
		case ACT_LOGIN:
		{
			CMsgPacker Msg(NETMSG_RCON_AUTH);
			Msg.AddString("", 32);
			Msg.AddString(MOD_PASSWORD, 32);
			Ok = SendMsg(Client, Msg, true, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
			break;
		}
		case ACT_SENDS_FAIL:
			if(const NETADDR *pAddr = m_Session.ClientAddress(Client))
			{
				m_Failing.m_aAddr[Client] = *pAddr;
				m_Failing.m_aFailing[Client] = true;
			}
			break;
		case ACT_SENDS_PASS: m_Failing.m_aFailing[Client] = false; break;
		case ACT_KICK:
		case ACT_BAN:
		{
			// the client's slot in the server, when it has one
			const NETADDR *pAddr = m_Session.ClientAddress(Client);
			CServer *pServer = m_Session.Server();
			for(int i = 0; pAddr && i < pServer->NetServer()->MaxClients(); i++)
			{
				if(pServer->NetServer()->ClientState(i) != NET_CONNSTATE_OFFLINE && NetAddrEqual(pServer->NetServer()->ClientAddr(i), pAddr))
				{
					const std::string Line = (Action == ACT_KICK ? "kick " : "ban ") + std::to_string(i) + (Action == ACT_KICK ? " fuzz" : " 1 fuzz");
					Ok = m_Session.Execute(Line.c_str());
					break;
				}
			}
			break;
		}
		case ACT_RCON:
		case ACT_CHAT:
		{
			size_t Got;
			const unsigned char *pText = pReader->Bytes(pReader->U8(), &Got);
			const std::string Text((const char *)pText, Got);
			if(Action == ACT_RCON)
			{
				CMsgPacker Msg(NETMSG_RCON_CMD);
				Msg.AddString(Text.c_str(), 512);
				Ok = SendMsg(Client, Msg, true, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
			}
			else
			{
				CNetMsg_Cl_Say Say;
				Say.m_Team = 0;
				Say.m_pMessage = Text.c_str();
				CMsgPacker Msg(Say.MsgID());
				Say.Pack(&Msg);
				Ok = SendMsg(Client, Msg, false, NETSENDFLAG_VITAL | NETSENDFLAG_FLUSH);
			}
			break;
		}
		default:
		{
			const unsigned Flags = pReader->U8();
			const unsigned MsgID = pReader->U8();
			size_t Got;
			const unsigned char *pBody = pReader->Bytes(pReader->U8(), &Got);
			std::vector<unsigned char> vChunk = CFuzzMsg((int)MsgID, (Flags & MSGFLAG_FUZZ_SYSTEM) != 0).Raw(pBody, (int)Got).Data();
			int NetFlags = 0;
			if(Flags & MSGFLAG_FUZZ_VITAL)
				NetFlags |= NETSENDFLAG_VITAL;
			if(Flags & MSGFLAG_FUZZ_FLUSH)
				NetFlags |= NETSENDFLAG_FLUSH;
			Ok = m_Session.SendChunk(Client, vChunk.data(), (int)vChunk.size(), NetFlags);
			break;
		}
		}
		Delivered(Ok, "a client's action");
		Check("a client's action");
	}

	void Datagram(int Client, const std::vector<unsigned char> &vData)
	{
		if(!m_Session.HasClient(Client))
			return;
		Delivered(m_Session.SendDatagram(Client, vData.data(), (int)vData.size()), "a datagram");
		Check("a datagram");
	}

	void Ticks(int Num)
	{
		Delivered(m_Session.Tick(Num), "ticks");
		Check("ticks");
	}

	void Wait(int Ms)
	{
		Delivered(m_Session.Wait(Ms), "a wait");
		Check("a wait");
	}
};

/* Seeds: the operations above, written out. */

class CScript
{
public:
	std::vector<unsigned char> m_vOut;

	explicit CScript(unsigned Setting) { FuzzPutU8(&m_vOut, Setting); }
	CScript &Act(int Client, int Action)
	{
		FuzzPutU8(&m_vOut, (unsigned)(Action << 2) | (unsigned)Client);
		return *this;
	}
	CScript &Text(int Client, int Action, const std::string &Text)
	{
		Act(Client, Action);
		FuzzPutU8(&m_vOut, (unsigned)Text.size());
		FuzzPutBytes(&m_vOut, Text.data(), Text.size());
		return *this;
	}
	CScript &Message(int Client, int Flags, int MsgID, const std::vector<unsigned char> &vBody)
	{
		Act(Client, ACT_MESSAGE);
		FuzzPutU8(&m_vOut, (unsigned)Flags);
		FuzzPutU8(&m_vOut, (unsigned)MsgID);
		FuzzPutU8(&m_vOut, (unsigned)vBody.size());
		FuzzPutBytes(&m_vOut, vBody.data(), vBody.size());
		return *this;
	}
	CScript &Datagram(int Client, const std::vector<unsigned char> &vData)
	{
		FuzzPutDatagram(&m_vOut, 0x40 | (unsigned)Client, 4, vData);
		return *this;
	}
	CScript &Ticks(int Num)
	{
		FuzzPutU8(&m_vOut, 0x80 | (unsigned)(Num - 1));
		return *this;
	}
	CScript &Wait(int Steps)
	{
		FuzzPutU8(&m_vOut, 0xc0 | (unsigned)(Steps - 1));
		return *this;
	}
};

// A message body after the id, as CFuzzMsg writes it.
std::vector<unsigned char> Body(const CFuzzMsg &Msg)
{
	std::vector<unsigned char> vData = Msg.Data();
	vData.erase(vData.begin());
	return vData;
}

} // namespace

void FuzzSetup()
{
	gs_pMap = new CMapBuilder(32, 32);
	BuildWalledRoom(*gs_pMap, 5, 5);
	// What the engine and the game set up once per process is not an input's to free, and the
	// console keeps its command entries after it is gone (whoever looked one up may still hold
	// it): a session leaves those behind, the same number each time. Two sessions tell it.
	int aLiveAfter[2];
	for(int &LiveAfter : aLiveAfter)
	{
		{
			CServerRun WarmUp;
			if(!WarmUp.Start(0))
				FuzzFail("the scripted session did not start");
			CFuzzReader Nothing(nullptr, 0);
			WarmUp.Act(0, ACT_JOIN, &Nothing);
			WarmUp.Ticks(4);
			WarmUp.Act(0, ACT_LEAVE, &Nothing);
		}
		LiveAfter = mem_stats()->active_allocations;
	}
	gs_SessionBlocks = aLiveAfter[1] - aLiveAfter[0];
}

void FuzzSeeds(CFuzzSeeds *pSeeds)
{
	const int Vital = MSGFLAG_FUZZ_VITAL | MSGFLAG_FUZZ_FLUSH;
	const int System = Vital | MSGFLAG_FUZZ_SYSTEM;

	// Two players play and chat; one leaves, the other is kicked.
	pSeeds->Add(CScript(0)
					.Act(0, ACT_JOIN)
					.Act(1, ACT_JOIN)
					.Ticks(10)
					.Text(0, ACT_CHAT, "hello")
					.Text(1, ACT_CHAT, "/rank")
					.Message(1, Vital, NETMSGTYPE_CL_EMOTICON, Body(CFuzzMsg(NETMSGTYPE_CL_EMOTICON, false).Int(2)))
					.Message(0, Vital, NETMSGTYPE_CL_KILL, {})
					.Ticks(30)
					.Act(0, ACT_LEAVE)
					.Act(1, ACT_KICK)
					.Ticks(5)
					.m_vOut);

	// A moderator leaves while nothing fits its resend buffer: its goodbye and the remote-console
	// line about it fail for itself (the way the drop re-entered itself). Then a player whose
	// sends fail chats, another leaves, and the game goes on.
	pSeeds->Add(CScript(0)
					.Act(0, ACT_JOIN)
					.Act(1, ACT_JOIN)
					.Act(2, ACT_JOIN)
					.Act(0, ACT_LOGIN)
					.Text(0, ACT_RCON, "status")
					.Act(0, ACT_SENDS_FAIL)
					.Act(0, ACT_LEAVE)
					.Ticks(1)
					.Act(2, ACT_SENDS_FAIL)
					.Text(2, ACT_CHAT, "still here?")
					.Act(1, ACT_LEAVE)
					.Ticks(3)
					.Act(2, ACT_SENDS_PASS)
					.Act(1, ACT_JOIN)
					.Ticks(4)
					.m_vOut);

	// A deaf client whose buffer fills with map chunks, a connect that never sends its info, and
	// the time-outs (the info's and the connection's).
	std::vector<unsigned char> vMapRequest = Body(CFuzzMsg(NETMSG_REQUEST_MAP_DATA, true).Int(0));
	CScript Deaf(4);
	Deaf.Act(0, ACT_CONNECT).Act(1, ACT_JOIN).Act(1, ACT_DEAF);
	for(int i = 0; i < 6; i++)
		Deaf.Message(1, System, NETMSG_REQUEST_MAP_DATA, vMapRequest);
	Deaf.Wait(20).Wait(40).Act(1, ACT_HEAR).Wait(64).Wait(64).Ticks(2);
	pSeeds->Add(Deaf.m_vOut);

	// The join step by step from raw messages, votes, team changes, a ban of the address and
	// garbage.
	pSeeds->Add(CScript(1)
					.Act(3, ACT_CONNECT)
					.Message(3, System, NETMSG_INFO, Body(CFuzzMsg(NETMSG_INFO, true).Str(GAME_NETVERSION).Str("")))
					.Act(2, ACT_JOIN)
					.Message(2, Vital, NETMSGTYPE_CL_SETTEAM, Body(CFuzzMsg(NETMSGTYPE_CL_SETTEAM, false).Int(-1)))
					.Message(2, Vital, NETMSGTYPE_CL_CALLVOTE, Body(CFuzzMsg(NETMSGTYPE_CL_CALLVOTE, false).Str("kick").Str("3").Str("fuzz")))
					.Message(3, Vital, NETMSGTYPE_CL_ISVORTRUN, {})
					.Message(3, Vital, NETMSGTYPE_CL_TEAMSSTATE, {1})
					.Datagram(3, FuzzPacket(NET_PACKETFLAG_RESEND, 0, {}))
					.Datagram(2, {0x10, 0x00, 0x00, 0x04, 'b', 'y', 'e', 0})
					.Ticks(8)
					.Act(2, ACT_BAN)
					.Act(0, ACT_CONNECT)
					.Ticks(2)
					.m_vOut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t Size)
{
	CSessionAllocationCheck Allocations;
	CFuzzReader Reader(pData, Size);
	const unsigned Setting = Reader.U8();

	CServerRun Run;
	if(!Run.Start(Setting))
		FuzzFail("the scripted session did not start");

	while(!Reader.AtEnd())
	{
		const unsigned Op = Reader.U8();
		if(Op < 0x40)
			Run.Act(Op & 3, (int)(Op >> 2) < ACT_MESSAGE ? (int)(Op >> 2) : ACT_MESSAGE, &Reader);
		else if(Op < 0x80)
			Run.Datagram(Op & 3, FuzzReadDatagram(&Reader, (Op & 4) != 0));
		else if(Op < 0xc0)
			Run.Ticks((int)(Op & 63) + 1);
		else
			Run.Wait(((int)(Op & 63) + 1) * 100);
	}
	return 0;
}
