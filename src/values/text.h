// Text in fixed widths, as records, keys, screens and printouts lay it out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrolin {

// The text padded with blanks, or cut, to exactly length characters.
std::string padTo(std::string_view text, std::size_t length);
// The text followed by blanks up to n characters; unchanged when it has n or more.
std::string padRight(std::string_view text, std::size_t n);
// Blanks in front of the text up to n characters; unchanged when it has n or more.
std::string padLeft(std::string_view text, std::size_t n);
// The text in the middle of n fill characters, from position ((n - length) div 2) + 1;
// unchanged when it has n or more.
std::string centred(std::string_view text, std::size_t n, char fill = ' ');

}  // namespace ferrolin
