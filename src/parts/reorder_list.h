// The reorder list of the parts menu: every part whose stock fell to its reorder level, on
// screen (paused every 11 lines) or also on the printer.
#pragma once

#include "parts/state.h"

namespace ferrolin::parts {

// One line of the list for a record of REORDER1.
std::string reorderListLine(const ReorderRecord& r);

void reorderList(PartsContext& cx);

}  // namespace ferrolin::parts
