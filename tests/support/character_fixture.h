/* A test fixture with one character on a map stepped tick by tick (game_stepper.h), and what the
 * character tests read back: its score data, the race teams, and the chat and broadcast texts
 * the game sent. Needs GoogleTest, unlike the rest of the support library. */
#ifndef TESTS_SUPPORT_CHARACTER_FIXTURE_H
#define TESTS_SUPPORT_CHARACTER_FIXTURE_H

#include <support/game_stepper.h>
#include <support/room_map.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class CCharacter;
class CClientScoreData;
class CGameTeams;
class CMapBuilder;

class CCharacterFixture : public ::testing::Test
{
protected:
	CGameStepper m_Game;
	CCharacter *m_pChr = nullptr; // client 0's

	// Starts the map (a description or a builder), adds client 0 under that name and spawns
	// it, then lets a little more than a second pass: a freeze needs the last one (tick 0 for a
	// new character) to be more than a second old.
	void StartRace(const char *pMap, const std::vector<std::string> &vCommands = {}, const char *pName = "racer");
	void StartRace(const CMapBuilder &Map, const std::vector<std::string> &vCommands = {}, const char *pName = "racer");

	// Puts client 0's character on a tile, at rest, and runs one tick there.
	void StepOn(int x, int y);
	// Client 0 walks (-1 left, 1 right, 0 stands) from the next tick on.
	void Walk(int Direction);

	CGameTeams &Teams();
	CClientScoreData *ScoreData(int ClientID = 0);

	// The chat and broadcast texts sent since the last ClearMessages, with their receivers
	// (-1 everybody), in sending order.
	std::vector<std::pair<int, std::string>> Chat() const;
	std::vector<std::pair<int, std::string>> Broadcasts() const;
	// How often a client got that chat text, sent to it or to everybody.
	int CountChat(int ClientID, const std::string &Text) const;

private:
	void SpawnFirstClient(const char *pName);
};

#endif
