/*
 * Keeps a count of sent markers per stream and a track for each pair of receiver and stream, and
 * sorts every arrival into in order, out of order, duplicated or unknown. Sent has to run before
 * the marker can arrive, since Received checks numbers against that count. Losses are not recorded
 * but worked out on demand by MissingOf, so a marker still on its way counts as lost until it
 * comes.
 */
#include "marker_ledger.h"

CMarkerLedger::CMarkerLedger(int NumStreams, int NumReceivers) :
	m_NumStreams(NumStreams),
	m_NumReceivers(NumReceivers),
	m_vSent(NumStreams, 0),
	m_vTracks((size_t)NumStreams * NumReceivers)
{
}

// A receiver added after markers were sent owes those earlier numbers too.
void CMarkerLedger::AddReceiver(int Stream, int Receiver)
{
	if(Stream >= 0 && Stream < m_NumStreams && Receiver >= 0 && Receiver < m_NumReceivers)
		m_vTracks[(size_t)Receiver * m_NumStreams + Stream].m_Listens = true;
}

int CMarkerLedger::Next(int Stream) const
{
	return Stream >= 0 && Stream < m_NumStreams ? m_vSent[Stream] : 0;
}

void CMarkerLedger::Sent(int Stream)
{
	if(Stream >= 0 && Stream < m_NumStreams)
		m_vSent[Stream]++;
}

// Holds at most MAX_FAULT_LINES lines plus the closing note; later faults show only in the
// counters.
void CMarkerLedger::Fault(const std::string &Line)
{
	if(m_vFaults.size() < MAX_FAULT_LINES)
		m_vFaults.push_back(Line);
	else if(m_vFaults.size() == MAX_FAULT_LINES)
		m_vFaults.push_back("(further faults not listed)");
}

void CMarkerLedger::Received(int Receiver, int Stream, int Number)
{
	const std::string Where = "receiver " + std::to_string(Receiver) + ", stream " + std::to_string(Stream) + ": ";
	if(Stream < 0 || Stream >= m_NumStreams || Receiver < 0 || Receiver >= m_NumReceivers)
	{
		m_Unknown++;
		Fault(Where + "no such stream or receiver");
		return;
	}
	CTrack &Track = m_vTracks[(size_t)Receiver * m_NumStreams + Stream];
	// With 4 markers sent, the valid numbers are 0 to 3.
	if(!Track.m_Listens || Number < 0 || Number >= m_vSent[Stream])
	{
		m_Unknown++;
		Fault(Where + "number " + std::to_string(Number) + (Track.m_Listens ? " was never sent" : " reached a receiver it was not sent to"));
		return;
	}
	// Numbers skipped by the resize are filled in as not seen, so MissingOf finds them.
	if(Track.m_vSeen.size() <= (size_t)Number)
		Track.m_vSeen.resize((size_t)Number + 1, false);
	if(Track.m_vSeen[Number])
	{
		Track.m_Duplicated++;
		Fault(Where + "number " + std::to_string(Number) + " came again");
		return;
	}
	Track.m_vSeen[Number] = true;
	// Only the next number after the newest one seen counts as in order: a number that skips
	// ahead and one that comes after a later one are both out of order.
	if(Number == Track.m_Next)
	{
		Track.m_InOrder++;
		Track.m_Next++;
	}
	else
	{
		Track.m_OutOfOrder++;
		Fault(Where + "number " + std::to_string(Number) + " came when " + std::to_string(Track.m_Next) + " was due");
		// Arrivals 0, 2, 1, 3 show the rule: 2 moves m_Next to 3, 1 leaves it there, and 3 is in
		// order again. That makes two in order and two out of order.
		if(Number > Track.m_Next)
			Track.m_Next = Number + 1;
	}
}

int CMarkerLedger::MissingOf(const CTrack &Track, int Stream, int *pFirst) const
{
	int Missing = 0;
	// Counting down makes the last write to pFirst the lowest missing number; with none missing it
	// is not written.
	for(int Number = m_vSent[Stream] - 1; Number >= 0; Number--)
	{
		if((size_t)Number >= Track.m_vSeen.size() || !Track.m_vSeen[Number])
		{
			Missing++;
			if(pFirst)
				*pFirst = Number;
		}
	}
	return Missing;
}

bool CMarkerLedger::Complete() const
{
	for(size_t i = 0; i < m_vTracks.size(); i++)
	{
		// Undoes the track index: with 4 streams, track 9 is receiver 2, stream 1.
		if(m_vTracks[i].m_Listens && MissingOf(m_vTracks[i], (int)(i % m_NumStreams), nullptr) > 0)
			return false;
	}
	return true;
}

std::vector<std::string> CMarkerLedger::Missing() const
{
	std::vector<std::string> vLines;
	for(size_t i = 0; i < m_vTracks.size(); i++)
	{
		const int Stream = (int)(i % m_NumStreams);
		int First = 0;
		const int Count = m_vTracks[i].m_Listens ? MissingOf(m_vTracks[i], Stream, &First) : 0;
		if(Count > 0 && vLines.size() < MAX_FAULT_LINES)
			vLines.push_back("receiver " + std::to_string(i / m_NumStreams) + ", stream " + std::to_string(Stream) + ": " +
				std::to_string(Count) + " of " + std::to_string(m_vSent[Stream]) + " never came, the first " + std::to_string(First));
	}
	return vLines;
}

CMarkerLedger::CTotals CMarkerLedger::Totals() const
{
	CTotals Totals;
	for(int Stream = 0; Stream < m_NumStreams; Stream++)
		Totals.m_Sent += m_vSent[Stream];
	for(int Receiver = 0; Receiver < m_NumReceivers; Receiver++)
	{
		for(int Stream = 0; Stream < m_NumStreams; Stream++)
		{
			const CTrack &Track = m_vTracks[(size_t)Receiver * m_NumStreams + Stream];
			if(!Track.m_Listens)
				continue;
			// Each number seen is counted once as in order or out of order, so for a track these
			// two and the lost ones add up to the expected count; duplicates come on top.
			Totals.m_Expected += m_vSent[Stream];
			Totals.m_InOrder += Track.m_InOrder;
			Totals.m_Duplicated += Track.m_Duplicated;
			Totals.m_OutOfOrder += Track.m_OutOfOrder;
			Totals.m_Lost += MissingOf(Track, Stream, nullptr);
		}
	}
	Totals.m_Unknown = m_Unknown;
	return Totals;
}
