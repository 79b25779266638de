// The commands the program binds in the entry forms' command table, returned by a form's run
// when their key ends it. Every screen that reacts to them takes them from here.
#pragma once

namespace ferrolin::prompts::formkeys {

inline constexpr int kToggleBeep = 33;      // Alt-B
inline constexpr int kAccept = 34;          // End
inline constexpr int kPrintMechanics = 37;  // F4
inline constexpr int kPrintCustomer = 39;   // F6
inline constexpr int kVehicleHistory = 40;  // F9 on the repair-order screen

}  // namespace ferrolin::prompts::formkeys
