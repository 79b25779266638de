// "Tax Constants & Standard Pricing": the eight tax percentages the repair-order totals use
// and the three standard lubricant prices, all kept in the RO-number record. The screen
// edits a copy of the record image and writes it back only when accepted with End.
#pragma once

#include "prompts/scrunit.h"
#include "repairorders/ro_files.h"
#include "ui/entryform.h"

namespace ferrolin::ro {

// forms: the entry-form settings of the program (hot keys, colours, idle, error and help
// routines); the screen takes a copy.
void editTaxConstants(RoFiles& roFiles, prompts::Scrunit& scr, const ui::FormSettings& forms);

inline constexpr const char* kTaxConstantsTitle = "Miscellaneous Data & Tax Assignments Screen";

}  // namespace ferrolin::ro
