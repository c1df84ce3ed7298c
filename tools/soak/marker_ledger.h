/* The soak's book of sequence markers: every vital message the soak sends carries a stream
 * (who sent it) and a number counting up from 0; each receiver that should see the stream must
 * see every number exactly once and in order. The ledger keeps what was sent and what each
 * receiver saw, and tells lost, duplicated and out-of-order deliveries apart. */
#ifndef TOOLS_SOAK_MARKER_LEDGER_H
#define TOOLS_SOAK_MARKER_LEDGER_H

#include <string>
#include <vector>

class CMarkerLedger
{
public:
	struct CTotals
	{
		long m_Sent = 0; // markers sent, over all streams
		long m_Expected = 0; // deliveries due: each marker once per receiver of its stream
		long m_InOrder = 0; // deliveries that came as the next number
		long m_Lost = 0; // due deliveries that never came
		long m_Duplicated = 0; // a number that came again
		long m_OutOfOrder = 0; // a number that came before an earlier one
		long m_Unknown = 0; // a number that was never sent, or a stream or receiver out of range
		bool Clean() const { return m_Lost == 0 && m_Duplicated == 0 && m_OutOfOrder == 0 && m_Unknown == 0 && m_InOrder == m_Expected; }
	};

	// Streams and receivers are numbered from 0; no receiver belongs to a stream until
	// AddReceiver says so.
	CMarkerLedger(int NumStreams, int NumReceivers);

	void AddReceiver(int Stream, int Receiver);
	// The number the next marker of the stream carries; Sent counts it as sent.
	int Next(int Stream) const;
	void Sent(int Stream);
	// A receiver saw the marker (Stream, Number).
	void Received(int Receiver, int Stream, int Number);

	// Whether every receiver has every marker sent so far (the run can stop waiting).
	bool Complete() const;
	CTotals Totals() const;
	// The first few faults as they happened, one line each ("receiver 3, stream 5: number 17
	// came again").
	const std::vector<std::string> &Faults() const { return m_vFaults; }
	// One line for each receiver and stream with markers that have not come (yet).
	std::vector<std::string> Missing() const;

private:
	enum
	{
		MAX_FAULT_LINES = 20,
	};
	struct CTrack
	{
		bool m_Listens = false;
		int m_Next = 0; // the number due next
		std::vector<bool> m_vSeen;
		long m_InOrder = 0;
		long m_Duplicated = 0;
		long m_OutOfOrder = 0;
	};

	int m_NumStreams;
	int m_NumReceivers;
	std::vector<int> m_vSent; // per stream
	std::vector<CTrack> m_vTracks; // [Receiver * NumStreams + Stream]
	long m_Unknown = 0;
	std::vector<std::string> m_vFaults;

	void Fault(const std::string &Line);
	// How many numbers sent on the stream the track has not seen; the lowest one to pFirst.
	int MissingOf(const CTrack &Track, int Stream, int *pFirst) const;
};

#endif
