// The class prefix of a part number: the check every screen makes before it looks a number
// up, and the "MISSING PREFIX" pop-up that lets the operator pick the class when the
// number lacks one.
#pragma once

#include <functional>
#include <string>

#include "parts/state.h"

namespace ferrolin::parts {

// The class pop-up: one item per offered class ("n-" and its name) and "Exit and Retry".
// Gives the class picked, 1..16, or 0 for "Exit and Retry" and Esc.
int choosePrefix(PartsContext& cx);

// Brings a typed part number into shape, changed in place: blanks removed, upper case.
// A number with a class prefix (1..16 and "-" as its 2nd or 3rd character) is valid as it
// stands, even when the class has no name; otherwise the class pop-up is shown and the
// class picked is put in front ("X-12" becomes "3-X-12"). The result is cut to 20
// characters. False when the operator left the pop-up without a class.
bool normalisePartNumber(PartsContext& cx, std::string& number);
// The same with the pop-up given as a function (0 = no class picked).
bool normalisePartNumber(std::string& number, const std::function<int()>& chooseClass);

}  // namespace ferrolin::parts
