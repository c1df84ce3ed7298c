/* The engine's protocol facts: the client slots and the system messages, shared by the server,
 * the game and the test clients. Message ids stay below 32 so the id byte can carry the system
 * flag in bit 0. */
#ifndef ENGINE_SHARED_PROTOCOL_H
#define ENGINE_SHARED_PROTOCOL_H

enum
{
	// Client slots: client ids are 0 to NET_MAX_CLIENTS - 1 on the wire, in the endpoint, the
	// server, the game and the protocol tables. This is the one definition; every other client
	// limit is a name for it.
	NET_MAX_CLIENTS = 16,
};

enum
{
	NETMSG_NULL = 0,
	NETMSG_INFO = 1, // client: net version, password
	NETMSG_MAP_CHANGE = 2, // server: map name, crc, size
	NETMSG_MAP_DATA = 3, // server: last, crc, chunk, chunk size, bytes
	NETMSG_CON_READY = 4,
	NETMSG_SNAP = 5, // server: tick, tick - delta tick, parts, part, crc, size, bytes
	NETMSG_SNAPEMPTY = 6, // server: tick, tick - delta tick
	NETMSG_SNAPSINGLE = 7, // server: tick, tick - delta tick, crc, size, bytes
	NETMSG_INPUTTIMING = 9, // server: target tick, time left in ms
	NETMSG_RCON_AUTH_STATUS = 10, // server: 1 logged in, 0 logged out
	NETMSG_RCON_LINE = 11, // server: line
	NETMSG_READY = 14,
	NETMSG_ENTERGAME = 15,
	NETMSG_INPUT = 16, // client: acked tick, target tick, size, size / 4 ints
	NETMSG_RCON_CMD = 17, // client: line
	NETMSG_RCON_AUTH = 18, // client: name (unused), password
	NETMSG_REQUEST_MAP_DATA = 19, // client: chunk
	NETMSG_PING = 22,
	NETMSG_PING_REPLY = 23,
};

#endif
