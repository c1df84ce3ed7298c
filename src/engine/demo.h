/* What the engine shows of a demo recording. */
#ifndef ENGINE_DEMO_H
#define ENGINE_DEMO_H

class IDemoRecorder
{
public:
	virtual ~IDemoRecorder() {}
	virtual bool IsRecording() const = 0;
	// 0, or -1 when nothing is being recorded.
	virtual int Stop() = 0;
	// Whole seconds between the first and the last tick recorded.
	virtual int Length() const = 0;
};

#endif
