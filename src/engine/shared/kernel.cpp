/*
 * Keeps a table of up to 32 named interfaces and hands out their pointers by name. Registering
 * copies the name, stores the pointer and points the object back at this kernel, so that the
 * object can look up other interfaces through it. Entries are appended and not removed, and
 * nothing here deletes the registered objects.
 */
#include <base/system.h>
#include <engine/kernel.h>

class CKernel : public IKernel
{
	enum
	{
		MAX_INTERFACES = 32,
		MAX_NAME_SIZE = 64,
	};

	struct CInterfaceInfo
	{
		char m_aName[MAX_NAME_SIZE];
		IInterface *m_pInterface;
	};

	CInterfaceInfo m_aInterfaces[MAX_INTERFACES];
	int m_NumInterfaces;

	// Looks only at the first m_NumInterfaces entries and gives null when none matches;
	// registration uses it to refuse duplicates, RequestInterfaceImpl to find the pointer.
	CInterfaceInfo *FindInterfaceInfo(const char *pName)
	{
		for(int i = 0; i < m_NumInterfaces; i++)
		{
			if(str_comp(pName, m_aInterfaces[i].m_aName) == 0)
				return &m_aInterfaces[i];
		}
		return 0;
	}

public:
	CKernel() :
		m_NumInterfaces(0)
	{
		mem_zero(m_aInterfaces, sizeof(m_aInterfaces));
	}

	bool RegisterInterfaceImpl(const char *pName, IInterface *pInterface) override
	{
		if(!pInterface)
		{
			dbg_msg("kernel", "ERROR: couldn't register interface %s. null pointer given", pName);
			return false;
		}

		if(m_NumInterfaces == MAX_INTERFACES)
		{
			dbg_msg("kernel", "ERROR: couldn't register interface '%s'. maximum of interfaces reached", pName);
			return false;
		}

		if(FindInterfaceInfo(pName) != 0)
		{
			dbg_msg("kernel", "ERROR: couldn't register interface '%s'. interface already exists", pName);
			return false;
		}

		// Reached only when all three checks passed, so a refused call changes neither the table
		// nor the object.
		pInterface->m_pKernel = this;
		m_aInterfaces[m_NumInterfaces].m_pInterface = pInterface;
		str_copy(m_aInterfaces[m_NumInterfaces].m_aName, pName, sizeof(m_aInterfaces[m_NumInterfaces].m_aName));
		m_NumInterfaces++;
		return true;
	}

	bool ReregisterInterfaceImpl(const char *pName, IInterface *pInterface) override
	{
		if(FindInterfaceInfo(pName) == 0)
		{
			dbg_msg("kernel", "ERROR: couldn't reregister interface '%s'. interface doesn't exist", pName);
			return false;
		}

		// The entry keeps the object it was registered with; only the new object learns the kernel.
		if(pInterface)
			pInterface->m_pKernel = this;
		return true;
	}

	IInterface *RequestInterfaceImpl(const char *pName) override
	{
		CInterfaceInfo *pInfo = FindInterfaceInfo(pName);
		if(!pInfo)
		{
			dbg_msg("kernel", "failed to find interface with the name '%s'", pName);
			return 0;
		}
		return pInfo->m_pInterface;
	}
};

IKernel *IKernel::Create() { return new CKernel; }
