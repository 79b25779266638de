// The printing tests post parts to a real inventory: they share the parts tests' fixture.
#include "../parts/parts_support.cpp"
