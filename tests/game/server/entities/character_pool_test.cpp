/* The character's fixed pool and its input counter arithmetic: the parts of the character that
 * need no world. */
#include <game/server/entities/character.h>

#include <support/stderr_logger.h>

#include <gtest/gtest.h>

namespace
{

TEST(CharacterPool, SlotIsZeroedAndReusable)
{
	void *pSlot = CCharacter::operator new(sizeof(CCharacter), 5);
	ASSERT_NE(pSlot, nullptr);
	const unsigned char *pBytes = static_cast<const unsigned char *>(pSlot);
	for(size_t i = 0; i < sizeof(CCharacter); i++)
		ASSERT_EQ(pBytes[i], 0) << "byte " << i;

	// Dirty the slot; giving it back zeroes it again and frees it for the same client. The pool
	// is static storage, so reading it after the release is fine; the address goes through a
	// volatile so that the compiler does not take the release for a heap free.
	static_cast<unsigned char *>(pSlot)[3] = 0xAB;
	volatile uintptr_t SlotAddr = reinterpret_cast<uintptr_t>(pSlot);
	CCharacter::operator delete(pSlot);
	EXPECT_EQ(reinterpret_cast<const unsigned char *>(SlotAddr)[3], 0);

	void *pAgain = CCharacter::operator new(sizeof(CCharacter), 5);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(pAgain), SlotAddr);
	CCharacter::operator delete(pAgain);
}

TEST(CharacterPool, SlotsAreIndexedByClientID)
{
	void *p0 = CCharacter::operator new(sizeof(CCharacter), 0);
	void *p15 = CCharacter::operator new(sizeof(CCharacter), 15);
	EXPECT_EQ(static_cast<unsigned char *>(p15) - static_cast<unsigned char *>(p0), (ptrdiff_t)(15 * sizeof(CCharacter)));
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p0) % alignof(CCharacter), 0u);
	CCharacter::operator delete(p15);
	CCharacter::operator delete(p0);
}

using CharacterPoolDeathTest = ::testing::Test;

TEST(CharacterPoolDeathTest, MisuseStopsWithFixedTexts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			InstallStderrLogger();
			CCharacter::operator new(sizeof(CCharacter) + 1, 2);
		},
		"\\[assert\\]: src/game/server/entities/character\\(46\\): size error");
	EXPECT_DEATH(
		{
			InstallStderrLogger();
			CCharacter::operator new(sizeof(CCharacter), 2);
			CCharacter::operator new(sizeof(CCharacter), 2);
		},
		"\\[assert\\]: src/game/server/entities/character\\(46\\): already used");
	EXPECT_DEATH(
		{
			InstallStderrLogger();
			volatile uintptr_t SlotAddr = reinterpret_cast<uintptr_t>(CCharacter::operator new(sizeof(CCharacter), 2));
			CCharacter::operator delete(reinterpret_cast<void *>(SlotAddr));
			CCharacter::operator delete(reinterpret_cast<void *>(SlotAddr));
		},
		"\\[assert\\]: src/game/server/entities/character\\(46\\): not used");
}

TEST(CharacterCountInput, PressesAndReleases)
{
	struct CCase
	{
		int m_Prev;
		int m_Cur;
		int m_Presses;
		int m_Releases;
	};
	const CCase aCases[] = {
		{0, 0, 0, 0}, // unchanged
		{0, 1, 1, 0}, // pressed
		{1, 2, 0, 1}, // released
		{0, 2, 1, 1}, // pressed and released between two inputs
		{1, 5, 2, 2},
		{63, 0, 0, 1}, // the counter wraps at 6 bits
		{63, 1, 1, 1},
		{62, 3, 3, 2},
		{64, 1, 1, 0}, // counters are taken modulo 64
		{-1, 0, 0, 1}, // -1 is 63 in 6 bits
		{5, 5 + 64, 0, 0},
		{1, 0, 31, 32}, // backwards: all the way round
	};
	for(const CCase &Case : aCases)
	{
		CCharacter::CInputCount Count = CCharacter::CountInput(Case.m_Prev, Case.m_Cur);
		EXPECT_EQ(Count.m_Presses, Case.m_Presses) << Case.m_Prev << " -> " << Case.m_Cur;
		EXPECT_EQ(Count.m_Releases, Case.m_Releases) << Case.m_Prev << " -> " << Case.m_Cur;
	}
}

} // namespace
