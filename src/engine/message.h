#ifndef ENGINE_MESSAGE_H
#define ENGINE_MESSAGE_H

#include <engine/shared/packer.h>

// A packer whose first integer is the message id. The sender turns that first byte into
// id << 1 | system flag in place, which is exact because every id stays below 32.
class CMsgPacker : public CPacker
{
public:
	CMsgPacker(int Type)
	{
		Reset();
		AddInt(Type);
	}
};

#endif
