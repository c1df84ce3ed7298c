/* The kernel: a registry of named interfaces through which the engine objects find each other. */
#ifndef ENGINE_KERNEL_H
#define ENGINE_KERNEL_H

class IKernel;

// Base of every object that is filed in the kernel. Registration hands the object the kernel,
// so it can ask for its peers by name.
class IInterface
{
	friend class CKernel;
	IKernel *m_pKernel;

protected:
	IKernel *Kernel() { return m_pKernel; }

public:
	IInterface() :
		m_pKernel(0)
	{
	}
	virtual ~IInterface() {}
};

// Declares the name under which an interface type is registered and requested.
#define MACRO_INTERFACE(Name) \
public: \
	static const char *InterfaceName() { return Name; } \
\
private:

class IKernel
{
	// The kernel only compares names: one object may be filed under several of them.
	virtual bool RegisterInterfaceImpl(const char *pInterfaceName, IInterface *pInterface) = 0;
	virtual bool ReregisterInterfaceImpl(const char *pInterfaceName, IInterface *pInterface) = 0;
	virtual IInterface *RequestInterfaceImpl(const char *pInterfaceName) = 0;

public:
	virtual ~IKernel() {}

	static IKernel *Create();

	// The typed helpers file and find an object under its type's interface name. To file one
	// object under a second name, pass it cast to the other interface type.
	template<class TINTERFACE>
	bool RegisterInterface(TINTERFACE *pInterface)
	{
		return RegisterInterfaceImpl(TINTERFACE::InterfaceName(), pInterface);
	}
	template<class TINTERFACE>
	bool ReregisterInterface(TINTERFACE *pInterface)
	{
		return ReregisterInterfaceImpl(TINTERFACE::InterfaceName(), pInterface);
	}
	template<class TINTERFACE>
	TINTERFACE *RequestInterface()
	{
		return static_cast<TINTERFACE *>(RequestInterfaceImpl(TINTERFACE::InterfaceName()));
	}

	// Untyped access, for callers (and tests) that work with plain names.
	bool RegisterInterface(const char *pInterfaceName, IInterface *pInterface) { return RegisterInterfaceImpl(pInterfaceName, pInterface); }
	bool ReregisterInterface(const char *pInterfaceName, IInterface *pInterface) { return ReregisterInterfaceImpl(pInterfaceName, pInterface); }
	IInterface *RequestInterface(const char *pInterfaceName) { return RequestInterfaceImpl(pInterfaceName); }
};

inline IKernel *CreateKernel() { return IKernel::Create(); }

#endif
