/* The queues that let the endpoint send and receive datagrams by the batch. */
#include "network.h"

// The queue this thread sends into, if it opened one.
static thread_local CNetSendQueue *ts_pOpenSendQueue = nullptr;

static bool SameSocket(NETSOCKET A, NETSOCKET B)
{
	return A.ipv4sock == B.ipv4sock && A.ipv6sock == B.ipv6sock;
}

CNetSendQueue::CNetSendQueue()
{
	m_Socket = invalid_socket;
	m_Num = 0;
	// The pointers lead into this object's own m_aaData, so a memberwise copy of the queue would
	// still point at the buffers of its source.
	for(int i = 0; i < NET_SEND_QUEUE_SIZE; i++)
		m_aDatagrams[i].data = m_aaData[i];
}

CNetSendQueue::~CNetSendQueue()
{
	if(ts_pOpenSendQueue == this)
		Close();
}

void CNetSendQueue::Init(NETSOCKET Socket)
{
	// Datagrams already held belong to the old socket and must leave through it before m_Socket
	// changes.
	Flush();
	m_Socket = Socket;
}

void CNetSendQueue::Open()
{
	if(ts_pOpenSendQueue == this)
		return;
	dbg_assert(ts_pOpenSendQueue == nullptr, "another send queue is open on this thread");
	ts_pOpenSendQueue = this;
}

bool CNetSendQueue::IsOpen() const
{
	return ts_pOpenSendQueue == this;
}

void CNetSendQueue::Flush()
{
	if(m_Num == 0)
		return;
	net_udp_send_batch(m_Socket, m_aDatagrams, m_Num);
	m_Num = 0;
}

void CNetSendQueue::Close()
{
	Flush();
	if(ts_pOpenSendQueue == this)
		ts_pOpenSendQueue = nullptr;
}

// True means the payload was copied and the caller may reuse its buffer at once; false means
// nothing was held and the datagram stays with the caller.
bool CNetSendQueue::Hold(NETSOCKET Socket, const NETADDR *pAddr, const void *pData, int Size)
{
	CNetSendQueue *pQueue = ts_pOpenSendQueue;
	if(!pQueue || !SameSocket(pQueue->m_Socket, Socket))
		return false;
	if(Size < 0 || Size > NET_MAX_PACKETSIZE)
	{
		// What was held earlier goes out first, so that a caller who now sends this datagram
		// directly does not overtake it.
		pQueue->Flush();
		return false;
	}
	if(pQueue->m_Num == NET_SEND_QUEUE_SIZE)
		pQueue->Flush();
	NETDATAGRAM *pDatagram = &pQueue->m_aDatagrams[pQueue->m_Num++];
	pDatagram->addr = *pAddr;
	pDatagram->size = Size;
	mem_copy(pDatagram->data, pData, (unsigned)Size);
	return true;
}

CNetRecvQueue::CNetRecvQueue()
{
	for(int i = 0; i < NET_RECV_QUEUE_SIZE; i++)
		m_aDatagrams[i].data = m_aaData[i];
	Clear();
}

void CNetRecvQueue::Clear()
{
	m_Num = 0;
	m_Next = 0;
}

// The result points into the queue's own storage, which the next refill overwrites, so it has to
// be used up before the next call.
NETDATAGRAM *CNetRecvQueue::Next(NETSOCKET Socket)
{
	if(m_Next >= m_Num)
	{
		m_Next = 0;
		m_Num = net_udp_recv_batch(Socket, m_aDatagrams, NET_RECV_QUEUE_SIZE, NET_MAX_PACKETSIZE);
		if(m_Num <= 0)
		{
			m_Num = 0;
			return nullptr;
		}
	}
	return &m_aDatagrams[m_Next++];
}
