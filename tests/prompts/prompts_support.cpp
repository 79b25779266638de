/*
 * Gives each cell a letter and an attribute computed from its position, so that neighbouring cells
 * differ and a badly restored cell stands out.
 */
#include "prompts_support.h"

namespace ferrolin::prompts::testing {

void ScreenFixture::paintPattern() {
  auto& s = con.screen();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      s.putCell(c, r, static_cast<std::uint8_t>('A' + (r + c) % 26),
                static_cast<std::uint8_t>((r * 7 + c) & 0x7F));
}

}  // namespace ferrolin::prompts::testing
