/*
 * Checks which pairs of teams collide or count as the same team in CTeamsCore, and how it treats
 * ids outside its slots. The two-argument Team writes a slot, the one-argument Team reads it, and
 * CanCollide and SameTeam judge two ids by what is stored.
 */
#include <game/teamscore.h>

#include <gtest/gtest.h>

TEST(TeamsCore, CollisionAndSameTeamRules)
{
	struct
	{
		int m_TeamA;
		int m_TeamB;
		bool m_CanCollide;
		bool m_SameTeam;
	} aCases[] = {
		{0, 0, true, true},
		{3, 3, true, true},
		{3, 4, false, false},
		{0, 5, false, false},
		{3, TEAM_SUPER, true, false},
		{TEAM_SUPER, 3, true, false},
		{TEAM_SUPER, 0, true, false},
		{TEAM_SUPER, TEAM_SUPER, true, true},
	};
	for(const auto &Case : aCases)
	{
		CTeamsCore Teams;
		Teams.Team(2, Case.m_TeamA);
		Teams.Team(9, Case.m_TeamB);
		EXPECT_EQ(Teams.CanCollide(2, 9), Case.m_CanCollide) << Case.m_TeamA << " " << Case.m_TeamB;
		// Asked both ways round, since TEAM_SUPER on either side alone has to be enough.
		EXPECT_EQ(Teams.CanCollide(9, 2), Case.m_CanCollide) << Case.m_TeamA << " " << Case.m_TeamB;
		EXPECT_EQ(Teams.SameTeam(2, 9), Case.m_SameTeam) << Case.m_TeamA << " " << Case.m_TeamB;
	}
}

TEST(TeamsCore, ResetAndIdsOutsideTheSlots)
{
	CTeamsCore Teams;
	for(int i = 0; i < CTeamsCore::MAX_CLIENTS; i++)
		EXPECT_EQ(Teams.Team(i), TEAM_FLOCK);
	Teams.Team(0, 7);
	Teams.Team(15, TEAM_SUPER);
	EXPECT_EQ(Teams.Team(0), 7);
	EXPECT_EQ(Teams.Team(15), TEAM_SUPER);

	// never written, always read as team 0
	Teams.Team(-1, 5);
	Teams.Team(16, 5);
	EXPECT_EQ(Teams.Team(-1), TEAM_FLOCK);
	EXPECT_EQ(Teams.Team(16), TEAM_FLOCK);
	EXPECT_TRUE(Teams.CanCollide(-1, 15));
	// Id -1 counts as team 0 while slot 0 holds team 7, so they differ.
	EXPECT_FALSE(Teams.CanCollide(-1, 0));

	Teams.Reset();
	EXPECT_EQ(Teams.Team(0), TEAM_FLOCK);
	EXPECT_EQ(Teams.Team(15), TEAM_FLOCK);
}
