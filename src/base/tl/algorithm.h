#ifndef BASE_TL_ALGORITHM_H
#define BASE_TL_ALGORITHM_H

#include "base.h"
#include "range.h"

// The rest of the range from the first element that is not less than Value.
template<class R, class T>
R partition_linear(R Range, T Value)
{
	for(; !Range.empty(); Range.pop_front())
	{
		if(!(Range.front() < Value))
			return Range;
	}
	return Range;
}

// The one-element range at the first element not less than Value, the empty range when every
// element is less, or the input itself when it is empty.
template<class R, class T>
R partition_binary(R Range, T Value)
{
	if(Range.empty())
		return Range;
	if(Range.back() < Value)
		return R();

	while(Range.size() > 1)
	{
		unsigned Pivot = (Range.size() - 1) / 2;
		if(Range.index(Pivot) < Value)
			Range = Range.slice(Pivot + 1, Range.size());
		else
			Range = Range.slice(0, Pivot + 1);
	}
	return Range;
}

// A linear scan: the range from the first element equal to Value on, else the empty range.
template<class R, class T>
R find_binary(R Range, T Value)
{
	Range = partition_linear(Range, Value);
	if(Range.empty())
		return Range;
	if(Range.front() == Value)
		return Range;
	return R();
}

// Stable: only a strict less-than exchanges two neighbours.
template<class R>
void sort_bubble(R Range)
{
	if(Range.empty())
		return;

	R Section = Range;
	while(!Section.empty())
	{
		for(unsigned i = 0; i + 1 < Section.size(); i++)
		{
			if(Section.index(i + 1) < Section.index(i))
				tl_swap(Section.index(i), Section.index(i + 1));
		}
		Section.pop_back();
	}
}

#endif
