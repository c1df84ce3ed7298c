/*
 * Asks a server for its info and splits the reply into strings. The query sends one connectionless
 * packet, waits for one answer and passes it to the parser, which accepts only data that starts
 * with the info marker.
 */
#include "server_info_reply.h"

#include <base/system.h>
#include <engine/server/serverbrowse.h>

std::vector<std::string> ServerInfoStrings(const CTestClient::CConnless &Packet, bool *pUnterminated)
{
	std::vector<std::string> vStrings;
	if(pUnterminated)
		*pUnterminated = false;
	// The size test comes first so that the comparison cannot read past a short packet.
	if(Packet.m_Data.size() < sizeof(SERVERBROWSE_INFO) || mem_comp(Packet.m_Data.data(), SERVERBROWSE_INFO, sizeof(SERVERBROWSE_INFO)) != 0)
		return vStrings;
	std::string Current;
	for(size_t i = sizeof(SERVERBROWSE_INFO); i < Packet.m_Data.size(); i++)
	{
		if(Packet.m_Data[i] == 0)
		{
			// Empty strings are kept so that positions hold: bytes a, 0, 0, b, 0 give "a", "",
			// "b".
			vStrings.push_back(Current);
			Current.clear();
		}
		else
			Current += (char)Packet.m_Data[i];
	}
	if(pUnterminated)
		*pUnterminated = !Current.empty();
	return vStrings;
}

std::vector<std::string> QueryServerInfo(CTestClient &Browser, int Port, int Token, int TimeoutMs, bool *pUnterminated)
{
	unsigned char aRequest[sizeof(SERVERBROWSE_GETINFO) + 1];
	mem_copy(aRequest, SERVERBROWSE_GETINFO, sizeof(SERVERBROWSE_GETINFO));
	// Only the low byte travels: token 0x1234 is sent as 0x34.
	aRequest[sizeof(SERVERBROWSE_GETINFO)] = (unsigned char)Token;
	Browser.SendConnless(Port, aRequest, sizeof(aRequest));
	auto pReply = Browser.WaitConnless(TimeoutMs);
	// Without a reply the parser is not run, so the flag is cleared here.
	if(pUnterminated)
		*pUnterminated = false;
	return pReply ? ServerInfoStrings(*pReply, pUnterminated) : std::vector<std::string>();
}
