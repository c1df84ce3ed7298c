#ifndef GAME_TUNING_H
#define GAME_TUNING_H

#include <base/system.h>

// One tuning value, kept as value * 100 in an int: the int is what travels to
// clients, so every reader converts it back at the moment of use and both sides
// compute with exactly the same float.
class CTuneParam
{
	int m_Value;

public:
	CTuneParam() :
		m_Value(0) {}

	// Single-precision product truncated towards zero: 13.2 stores 1320 and
	// 0.95 stores 95 only when the multiplication stays in float.
	static int Encode(float Value)
	{
		float Scaled = Value * 100.0f;
		if(Scaled != Scaled)
			return 0;
		// Out of int range the conversion is undefined; pin it to the ends.
		if(Scaled >= 2147483647.0f)
			return 0x7fffffff;
		if(Scaled <= -2147483648.0f)
			return -0x7fffffff - 1;
		return (int)Scaled;
	}

	void SetStored(int Value) { m_Value = Value; }
	int Stored() const { return m_Value; }

	CTuneParam &operator=(float Value)
	{
		m_Value = Encode(Value);
		return *this;
	}
	operator float() const { return m_Value / 100.0f; }

	bool operator==(const CTuneParam &Other) const { return m_Value == Other.m_Value; }
	bool operator!=(const CTuneParam &Other) const { return m_Value != Other.m_Value; }
};

// The 33 named physics and weapon values of the game, in the fixed order in
// which they are indexed, named on the console and sent to clients.
class CTuningParams
{
public:
	enum
	{
#define MACRO_TUNING_PARAM(Name, ScriptName, Value) PARAM_##Name,
#include "tuning_list.h"
		NUM_PARAMS
	};

	static constexpr const char *m_apNames[NUM_PARAMS] = {
#define MACRO_TUNING_PARAM(Name, ScriptName, Value) ScriptName,
#include "tuning_list.h"
	};

#define MACRO_TUNING_PARAM(Name, ScriptName, Value) CTuneParam m_##Name;
#include "tuning_list.h"

	// Every value at its default.
	CTuningParams()
	{
#define MACRO_TUNING_PARAM(Name, ScriptName, Value) m_##Name = Value;
#include "tuning_list.h"
	}

	static int Num() { return NUM_PARAMS; }

	// Every value is a number whose hundredths fit the int that travels to clients: nan would
	// store 0 and an infinity or a huge value would be pinned to the int's ends, so that the
	// admin's "changed to" would not be what the game uses. The bound is that limit rounded down
	// to a figure that reads well, far beyond any value a map or an admin uses (the largest
	// default is 2750); the range texts below repeat it.
	static constexpr float MAX_MAGNITUDE = 20000000.0f;

	// The values the character core divides by (hook_length in the drag of a hooked character,
	// velramp_range in the velocity ramp) or raises to a power (velramp_curvature, the base of
	// the ramp). At 0 or below a division gives infinities, and the ramp turns infinite or
	// undefined; a base below 1 turns the ramp into a speed-up that grows with the speed, so
	// that one box move at the speed cap runs up to a billion sub-steps. So the divisors stay
	// positive and the base stays at 1 or more, where the ramp never speeds a character up.
	struct CLowerBound
	{
		int m_Index;
		int m_MinStored; // the smallest stored value (value * 100) allowed
		const char *m_pRange;
	};
	static const CLowerBound *LowerBound(int Index)
	{
		static const CLowerBound s_aBounds[] = {
			{PARAM_HookLength, 1, "a number from 0.01 to 20000000"},
			{PARAM_VelrampRange, 1, "a number from 0.01 to 20000000"},
			{PARAM_VelrampCurvature, 100, "a number from 1 to 20000000"},
		};
		for(const CLowerBound &Bound : s_aBounds)
			if(Bound.m_Index == Index)
				return &Bound;
		return nullptr;
	}
	static bool MustBePositive(int Index) { return LowerBound(Index) != nullptr; }

	// Whether the parameter may take the value, judged by what it would store: every path that
	// sets tuning goes through Set, which refuses the others.
	static bool Allows(int Index, float Value)
	{
		// written so that nan fails it too
		if(!(Value >= -MAX_MAGNITUDE && Value <= MAX_MAGNITUDE))
			return false;
		const CLowerBound *pBound = LowerBound(Index);
		return !pBound || CTuneParam::Encode(Value) >= pBound->m_MinStored;
	}

	// The values the parameter may take, for a refusal.
	static const char *AllowedRange(int Index)
	{
		const CLowerBound *pBound = LowerBound(Index);
		return pBound ? pBound->m_pRange : "a number from -20000000 to 20000000";
	}

	// False for an index outside 0..NUM_PARAMS-1 and for a value the parameter does not allow
	// (see Allows); nothing changes then.
	bool Set(int Index, float Value)
	{
		CTuneParam *pParam = Param(Index);
		if(!pParam || !Allows(Index, Value))
			return false;
		*pParam = Value;
		return true;
	}
	// False, and *pValue untouched, for an index outside 0..NUM_PARAMS-1.
	bool Get(int Index, float *pValue) const
	{
		const CTuneParam *pParam = Param(Index);
		if(!pParam)
			return false;
		*pValue = *pParam;
		return true;
	}
	// By name, ignoring ASCII case; the first matching name wins.
	bool Set(const char *pName, float Value) { return Set(IndexOf(pName), Value); }
	bool Get(const char *pName, float *pValue) const { return Get(IndexOf(pName), pValue); }

	// Index of the parameter of that name (ASCII case ignored), -1 for none.
	static int IndexOf(const char *pName)
	{
		if(!pName)
			return -1;
		for(int i = 0; i < NUM_PARAMS; i++)
			if(str_comp_nocase(m_apNames[i], pName) == 0)
				return i;
		return -1;
	}

	// The stored integer (value * 100) as sent to clients; 0 outside the table.
	int StoredValue(int Index) const
	{
		const CTuneParam *pParam = Param(Index);
		return pParam ? pParam->Stored() : 0;
	}

	CTuneParam *Param(int Index)
	{
		if(Index < 0 || Index >= NUM_PARAMS)
			return nullptr;
		return &(this->*ms_apMembers()[Index]);
	}
	const CTuneParam *Param(int Index) const
	{
		if(Index < 0 || Index >= NUM_PARAMS)
			return nullptr;
		return &(this->*ms_apMembers()[Index]);
	}

	bool operator==(const CTuningParams &Other) const
	{
		for(int i = 0; i < NUM_PARAMS; i++)
			if(StoredValue(i) != Other.StoredValue(i))
				return false;
		return true;
	}
	bool operator!=(const CTuningParams &Other) const { return !(*this == Other); }

private:
	typedef CTuneParam CTuningParams::*PARAMMEMBER;
	static const PARAMMEMBER *ms_apMembers()
	{
		static const PARAMMEMBER s_apMembers[NUM_PARAMS] = {
#define MACRO_TUNING_PARAM(Name, ScriptName, Value) &CTuningParams::m_##Name,
#include "tuning_list.h"
		};
		return s_apMembers;
	}
};

#endif
