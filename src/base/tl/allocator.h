#ifndef BASE_TL_ALLOCATOR_H
#define BASE_TL_ALLOCATOR_H

// Element storage of the containers: whole arrays of default-constructed elements.
template<class T>
class allocator_default
{
public:
	static T *alloc_array(int Size) { return new T[Size]; }
	static void free_array(T *pArray) { delete[] pArray; }
};

#endif
