// The text of a screen as presented, for the terminals that keep every screen.
#pragma once

#include <string>

#include "platform/terminal.h"

namespace ferrolin::testing_support {

// Row 1..25 of the cells, 80 characters, CP437 bytes as chars.
std::string rowOf(const platform::CellBuffer& cells, int row);
// True when the text stands on the row of the cells (on any row when row is 0).
bool showsText(const platform::CellBuffer& cells, const std::string& text, int row = 0);

}  // namespace ferrolin::testing_support
