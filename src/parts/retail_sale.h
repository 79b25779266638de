// The counter sale: parts looked up on the search/sell form line by line, each accepted line
// added to the bill and taken out of stock at once, until the clerk processes the bill (the
// parts menu then shows that its receipt is waiting).
#pragma once

#include "parts/state.h"

namespace ferrolin::parts {

inline constexpr const char* kSaleOptions =
    "OPTIONS- Push: \"M\"=More Parts, \"C\"=Cancel This Part, \"P\"=Process Parts";

// Adds the part form's accepted line as the bill's line n and takes it out of stock.
void addSaleLine(PartsContext& cx, int n);

void retailSale(PartsContext& cx);

}  // namespace ferrolin::parts
