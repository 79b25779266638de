// The parts browser ("BROWSE For Parts Screen"): the parts whose number or description
// begins with what was typed, one row each, from which the clerk picks a part with End or
// asks for a special order with "S".
#pragma once

#include <string>
#include <string_view>

#include "parts/records.h"
#include "parts/state.h"

namespace ferrolin::parts {

// What browseParts gives.
inline constexpr int kBrowseChosen = 0;        // the working part holds the part chosen
inline constexpr int kBrowseNothing = 1;       // Esc, or nothing begins with the text
inline constexpr int kBrowseSpecialOrder = 2;  // "S": the clerk asks for a special order

// The browser's exit commands as the program binds them (End, "S").
inline constexpr int kBrowseChooseCommand = 31;
inline constexpr int kBrowseSpecialCommand = 32;

inline constexpr int kBrowseFirstRow = 5;
inline constexpr int kBrowseRows = 19;
inline constexpr int kBrowseMaxOffset = 52;

inline constexpr const char* kBrowseLegend =
    "Use ARROWS to Select and push END, Push \"S\" for SPECIAL ORDER or ESC to Quit.";
inline constexpr const char* kBrowseTitle = "BROWSE For Parts Screen";
inline constexpr const char* kBrowseHeader =
    "     Part Number                 Part Description           Location   Quantity";

// The row text of a part: number, description, location and stock in their columns.
std::string partRowText(const PartRecord& part);
// The row text of a part whose record could not be read.
std::string unreadableRowText();
// Characters h + 1 .. h + 78 of a row text (h limited to 52), padded to 78.
std::string rowSlice(std::string_view text, int offset);

// Browses index 1 (part number) or 2 (description) of PARTS1 for the keys that begin with
// the text, starting at the part-number entry of the working areas. A part chosen is read
// into the working part and its record number into the working sale line. A record-file
// failure ends the program after its message.
int browseParts(PartsContext& cx, int index, std::string_view text);

}  // namespace ferrolin::parts
