// The parts menu, the front door of the parts section, and the password that guards its
// add/edit, delete and setup functions.
//
// The repair-order main menu calls partsMenu again and again while the state's stay flag
// is set; each call shows the banner and the menu once and runs the one function chosen.
// The functions of other parts of the program come in through the state's menu hooks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parts/state.h"

namespace ferrolin::parts {

// The menu's item values, as the menu returns them.
namespace partsitem {
inline constexpr std::uint32_t kSearch = 30;
inline constexpr std::uint32_t kAddEdit = 31;
inline constexpr std::uint32_t kDelete = 32;
inline constexpr std::uint32_t kReorderList = 33;
inline constexpr std::uint32_t kInventoryPrintout = 34;
inline constexpr std::uint32_t kErasedPrintout = 35;
inline constexpr std::uint32_t kNoSalePrintout = 36;
inline constexpr std::uint32_t kMiscellaneous = 37;
inline constexpr std::uint32_t kLeave = 38;
inline constexpr std::uint32_t kTypewriter = 39;
inline constexpr std::uint32_t kReceiptNotes = 40;
inline constexpr std::uint32_t kSetup = 41;
}  // namespace partsitem

// What an item whose screen is not part of this program yet says on the bottom line.
inline constexpr const char* kNotAvailable = "That function is not available yet.";

// One pass of the parts menu: banner, menu, the function chosen. Sets the state's stay flag
// to false when the leaving item is chosen (or Esc, when escLeaves).
void partsMenu(PartsContext& cx, const std::string& leaveText, bool escLeaves);

// The password check before a guarded function: granted at once without a password,
// otherwise the password is asked for, typed unseen. A refusal says nothing.
bool checkPassword(PartsContext& cx);
// F7: asks the password in force (when one is set), then the new one, both typed unseen,
// and writes it; an empty new password removes it.
void changePassword(PartsContext& cx);

// Reads a line of at most maxLength characters without showing it: nothing typed reaches
// the screen. Enter ends it; Backspace takes back the last character; Esc empties it.
std::string readUnseenLine(PartsContext& cx, std::size_t maxLength);

}  // namespace ferrolin::parts
