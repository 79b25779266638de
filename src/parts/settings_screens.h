// The two screens that edit the parts settings block (CLASS1.QVX): the receipt control
// screen (class names, company header, receipt layout, starting invoice number, sales taxes,
// no-sale age) and the notes screen (the three notes lines of every receipt header). Both
// edit a copy and store it only when left with End.
#pragma once

#include "parts/state.h"

namespace ferrolin::parts {

inline constexpr const char* kReceiptControlTitle =
    " Receipt Print Control & Miscellaneous Assignments Screen ";
inline constexpr const char* kNotesTitle = " Receipt Print Control & NOTES Assignments Screen ";

// What a receipt or printout uses where the settings still hold 0 (the receipt control
// screen was never saved): the values that screen shows for 0.
inline constexpr int kDefaultItemsPerPage = 34;
inline constexpr int kDefaultNoSaleDays = 90;
int itemsPerPageOf(const PartsSettings& s);
int noSaleDaysOf(const PartsSettings& s);

void receiptControlScreen(PartsContext& cx);
void notesScreen(PartsContext& cx);

}  // namespace ferrolin::parts
