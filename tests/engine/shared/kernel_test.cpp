/*
 * Checks how a kernel registers objects under interface names, hands them out again and refuses
 * bad requests. Each test gets a new kernel and an emptied log capture from the fixture, then
 * registers small objects that live on its own stack. The typed calls take the name from the
 * static type of the pointer, so a cast selects the entry; the untyped ones are given the name as
 * text. Refusals are checked twice, by the return value and by the exact log message.
 */
#include <engine/kernel.h>

#include <support/base_log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

class IThing : public IInterface
{
	MACRO_INTERFACE("thing")
public:
	// Exposes the pointer that registration sets, so a test can see whether an object was tied to
	// a kernel.
	IKernel *KernelOf() { return Kernel(); }
};

// Derives from IThing so that one object can be registered under both names, depending on the
// pointer type passed.
class IOtherThing : public IThing
{
	MACRO_INTERFACE("otherthing")
};

class CThing : public IOtherThing
{
};

class Kernel : public ::testing::Test
{
protected:
	std::unique_ptr<IKernel> m_pKernel;
	void SetUp() override
	{
		m_pKernel.reset(CreateKernel());
		CLogCapture::Install();
		// The capture is reached through static calls, so a message from an earlier test could
		// otherwise satisfy a check in this one.
		CLogCapture::Clear();
	}
};

} // namespace

TEST_F(Kernel, RegistrationSetsTheKernelAndRequestFindsTheObject)
{
	CThing Thing;
	EXPECT_EQ(Thing.KernelOf(), nullptr);
	ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IThing *>(&Thing)));
	EXPECT_EQ(Thing.KernelOf(), m_pKernel.get());
	EXPECT_EQ(m_pKernel->RequestInterface<IThing>(), &Thing);
}

TEST_F(Kernel, OneObjectUnderTwoNamesButNotTwoObjectsUnderOneName)
{
	CThing Thing, Other;
	ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IOtherThing *>(&Thing)));
	EXPECT_TRUE(m_pKernel->RegisterInterface(static_cast<IThing *>(&Thing)));
	EXPECT_FALSE(m_pKernel->RegisterInterface(static_cast<IThing *>(&Other)));
	EXPECT_TRUE(CLogCapture::Has("kernel", "ERROR: couldn't register interface 'thing'. interface already exists"));
	EXPECT_EQ(m_pKernel->RequestInterface<IThing>(), &Thing);
	// The refused object must stay untouched: it gets no kernel pointer, and the entry still leads
	// to the first object.
	EXPECT_EQ(Other.KernelOf(), nullptr);
}

TEST_F(Kernel, RefusalsInTheirOrder)
{
	EXPECT_FALSE(m_pKernel->RegisterInterface("nothing", nullptr));
	EXPECT_TRUE(CLogCapture::Has("kernel", "ERROR: couldn't register interface nothing. null pointer given"));

	// 32 objects fill the table, n0 to n31; the one at index 32 is the spare that has to be
	// refused.
	std::vector<CThing> vThings(33);
	for(int i = 0; i < 32; i++)
		ASSERT_TRUE(m_pKernel->RegisterInterface(("n" + std::to_string(i)).c_str(), &vThings[i]));
	CLogCapture::Clear();
	// Full: the maximum is reported even for a name that exists (it is checked first).
	EXPECT_FALSE(m_pKernel->RegisterInterface("n0", &vThings[32]));
	EXPECT_TRUE(CLogCapture::Has("kernel", "ERROR: couldn't register interface 'n0'. maximum of interfaces reached"));
	EXPECT_FALSE(m_pKernel->RegisterInterface("n32", &vThings[32]));
	// A null object is refused before the full table.
	CLogCapture::Clear();
	EXPECT_FALSE(m_pKernel->RegisterInterface("n33", nullptr));
	EXPECT_TRUE(CLogCapture::Has("kernel", "ERROR: couldn't register interface n33. null pointer given"));
	// The last slot, index 31, still answers after the refusals.
	EXPECT_EQ(m_pKernel->RequestInterface("n31"), &vThings[31]);
}

TEST_F(Kernel, MissesAreLoggedWithTheName)
{
	CThing Thing;
	EXPECT_EQ(m_pKernel->RequestInterface<IThing>(), nullptr);
	EXPECT_TRUE(CLogCapture::Has("kernel", "failed to find interface with the name 'thing'"));
	EXPECT_FALSE(m_pKernel->ReregisterInterface(static_cast<IThing *>(&Thing)));
	EXPECT_TRUE(CLogCapture::Has("kernel", "ERROR: couldn't reregister interface 'thing'. interface doesn't exist"));
	EXPECT_EQ(Thing.KernelOf(), nullptr);
}

TEST_F(Kernel, NamesAreComparedExactly)
{
	CThing Thing;
	ASSERT_TRUE(m_pKernel->RegisterInterface("Map", &Thing));
	// One request differs only in case and the next is a mere prefix; neither may find the entry.
	EXPECT_EQ(m_pKernel->RequestInterface("map"), nullptr);
	EXPECT_EQ(m_pKernel->RequestInterface("Ma"), nullptr);
	EXPECT_EQ(m_pKernel->RequestInterface("Map"), &Thing);
}

TEST_F(Kernel, LongNamesAreCutTo63Characters)
{
	CThing Thing;
	std::string Long(70, 'x');
	ASSERT_TRUE(m_pKernel->RegisterInterface(Long.c_str(), &Thing));
	EXPECT_EQ(m_pKernel->RequestInterface(std::string(63, 'x').c_str()), &Thing);
	// Only the stored name is cut, not the requested one: 70 characters are compared with the 63
	// kept and don't match.
	EXPECT_EQ(m_pKernel->RequestInterface(Long.c_str()), nullptr);
}

TEST_F(Kernel, ReregisterHandsTheKernelOverButKeepsTheEntry)
{
	CThing First, Second;
	ASSERT_TRUE(m_pKernel->RegisterInterface(static_cast<IThing *>(&First)));
	EXPECT_TRUE(m_pKernel->ReregisterInterface(static_cast<IThing *>(&Second)));
	EXPECT_EQ(Second.KernelOf(), m_pKernel.get());
	// Requests still return First, although Second now holds the kernel pointer too.
	EXPECT_EQ(m_pKernel->RequestInterface<IThing>(), &First);
}
