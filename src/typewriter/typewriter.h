// The typewriter: the operator types one line at a time on the screen, switches the printer's
// modes with the function keys at any column, and Enter sends the line, with the printer
// codes placed at the columns where they were chosen, straight to the printer port.
//
//   TypewriterContext cx{scr, program.typewriterState(), lpt1, lpt2};
//   runTypewriter(cx);   // until Esc, ^Q or Ctrl-Home
//
// The margins and tab stops set here stay in the TypewriterState for the rest of the run.
// The port starts as LPT1 on every entry; the jobs the typewriter starts on a port end when
// it is left.
#pragma once

#include <string_view>

#include "printers/port.h"
#include "prompts/scrunit.h"
#include "typewriter/typewriter_codes.h"

namespace ferrolin::typewriter {

struct TypewriterContext {
  prompts::Scrunit& scr;
  TypewriterState& state;
  printers::PrinterPort& lpt1;
  printers::PrinterPort& lpt2;
};

// The whole typewriter screen until the operator leaves it.
void runTypewriter(TypewriterContext& cx);

// The port's status, read up to 501 times: ready as soon as it is exactly 0x90.
bool typewriterPrinterReady(printers::PrinterPort& port);

inline constexpr const char* kBanner = " Keystrike(tm)";
inline constexpr const char* kVersion = "Ver. 2.00";
inline constexpr const char* kLeftMarginPrompt =
    "Move to left margin with space bar then push `L` or `Esc` to cancel ";
inline constexpr const char* kRightMarginPrompt =
    "Use space bar to move to right margin and push `R` or `Esc` to cancel ";
inline constexpr const char* kStopText = "STOP!!  The printer connected to port ";
inline constexpr const char* kStopTail = " is turned off, out of paper, etc.";
inline constexpr const char* kStopHint =
    "Please correct the condition and push return or `Esc` to cancel";

}  // namespace ferrolin::typewriter
