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

void receiptControlScreen(PartsContext& cx);
void notesScreen(PartsContext& cx);

}  // namespace ferrolin::parts
