// The printing tests share the repair-order tests' recording terminal and scratch files.
#include "../repairorders/ro_test_support.cpp"
