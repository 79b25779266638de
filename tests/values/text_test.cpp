// Text in fixed widths: padding, cutting and centring.
#include "values/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrolin {
namespace {

// padRight and padLeft treat the width as a minimum and leave longer text whole; padTo cuts to it.
// centred puts an odd filler on the right: 20 - 3 = 17 dashes become 8 before and 9 after.
TEST(FixedWidthText, PadsCutsAndCentres) {
  struct Case {
    std::string got, want;
  } const cases[] = {
      {padRight("AB", 5), "AB   "},
      {padRight("ABCDEF", 5), "ABCDEF"},
      {padLeft("AB", 5), "   AB"},
      {padLeft("ABCDEF", 5), "ABCDEF"},
      {padTo("AB", 4), "AB  "},
      {padTo("ABCDEF", 4), "ABCD"},
      {padTo("", 0), ""},
      {centred("AB", 7), "  AB   "},
      {centred("ABC", 8), "  ABC   "},
      {centred("ABCDEFGH", 8), "ABCDEFGH"},
      {centred("X", 0), "X"},
      {centred("P/N", 20, '-'), "--------P/N---------"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace ferrolin
