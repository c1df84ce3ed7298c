/*
 * Runs a game with one character for the tests and reads back what it sent. Both StartRace
 * overloads start the map and pass on to SpawnFirstClient, which sets m_pChr; the stepping calls
 * act on client 0 and so need StartRace first. Chat, Broadcasts and CountChat read the messages
 * m_Game has recorded and change nothing.
 */
#include "character_fixture.h"

#include <engine/shared/packer.h>
#include <game/server/Vortrun.h>
#include <game/server/entities/character.h>
#include <game/server/gamecontext.h>
#include <game/server/score.h>

namespace
{
// The ticks after the spawn before a test begins: more than a second.
const int SETTLE_TICKS = 60;

} // namespace

void CCharacterFixture::StartRace(const char *pMap, const std::vector<std::string> &vCommands, const char *pName)
{
	// A failed ASSERT leaves only this function, so the calling test runs on with m_pChr still
	// null unless it checks HasFatalFailure.
	ASSERT_TRUE(m_Game.Start(pMap, vCommands)) << m_Game.Error();
	SpawnFirstClient(pName);
}

void CCharacterFixture::StartRace(const CMapBuilder &Map, const std::vector<std::string> &vCommands, const char *pName)
{
	ASSERT_TRUE(m_Game.Start(Map, vCommands)) << m_Game.Error();
	SpawnFirstClient(pName);
}

void CCharacterFixture::SpawnFirstClient(const char *pName)
{
	ASSERT_TRUE(m_Game.AddClient(0, pName));
	// The character is there only after a tick has run, so this has to come before the lookup.
	m_Game.Tick();
	m_pChr = m_Game.Character(0);
	ASSERT_NE(m_pChr, nullptr);
	m_Game.Tick(SETTLE_TICKS);
}

void CCharacterFixture::StepOn(int x, int y)
{
	m_Game.Place(0, TileCentre(x, y));
	m_Game.Tick();
}

void CCharacterFixture::Walk(int Direction)
{
	// Starts from the current input so that only the direction changes and other held keys stay.
	CNetObj_PlayerInput Input = m_Game.Input(0);
	Input.m_Direction = Direction;
	m_Game.SetInput(0, Input);
}

CGameTeams &CCharacterFixture::Teams()
{
	// The cast is unchecked and holds only while the running controller is a
	// CGameControllerVortrun.
	return static_cast<CGameControllerVortrun *>(m_Game.Game()->m_pController)->m_Teams;
}

CClientScoreData *CCharacterFixture::ScoreData(int ClientID)
{
	return m_Game.Game()->Score()->PlayerData(ClientID);
}

std::vector<std::pair<int, std::string>> CCharacterFixture::Chat() const
{
	std::vector<std::pair<int, std::string>> vTexts;
	for(CGameStepper::CSentMsg Msg : m_Game.Messages(NETMSGTYPE_SV_CHAT))
	{
		CChatLine Line;
		// Messages that do not decode as chat are left out.
		if(DecodeChat(Msg, &Line))
			vTexts.push_back({Msg.m_ClientID, Line.m_Text});
	}
	return vTexts;
}

std::vector<std::pair<int, std::string>> CCharacterFixture::Broadcasts() const
{
	std::vector<std::pair<int, std::string>> vTexts;
	for(const CGameStepper::CSentMsg &Msg : m_Game.Messages(NETMSGTYPE_SV_BROADCAST))
		vTexts.push_back({Msg.m_ClientID, MessageText(Msg)});
	return vTexts;
}

int CCharacterFixture::CountChat(int ClientID, const std::string &Text) const
{
	int Count = 0;
	// The comparison adds 1 or 0; a line sent to -1 counts for whichever client is asked about.
	for(const auto &Line : Chat())
		Count += (Line.first == ClientID || Line.first == -1) && Line.second == Text;
	return Count;
}
