#include "program/options.h"

#include <gtest/gtest.h>

namespace ferrolin::program {
namespace {

struct TwoCase {
  std::vector<std::string> args;
  bool two;
  std::string dataDir;
};

TEST(Options, TwoPrinterModeOnlyFromPlainParameters) {
  const TwoCase cases[] = {
      {{}, false, ""},
      {{"TWO"}, true, ""},
      {{"two"}, true, ""},
      {{"xxTwOyy"}, true, ""},
      {{"tw", "o"}, false, ""},
      {{"--data", "/srv/twombly"}, false, "/srv/twombly"},
      {{"--data=/srv/twombly", "networktwo"}, true, "/srv/twombly"},
      {{"other", "params"}, false, ""},
  };
  for (const auto& c : cases) {
    Options o = parseOptions(c.args);
    EXPECT_EQ(o.twoPrinters, c.two) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(o.dataDir, c.dataDir);
    EXPECT_TRUE(o.error.empty()) << o.error;
  }
}

TEST(Options, FlagsAndErrors) {
  Options o =
      parseOptions({"--mono", "--ascii", "--quiet", "--lpt1", "|lp -d shop", "--lpt2=out.prn"});
  EXPECT_TRUE(o.mono && o.ascii && o.quiet);
  EXPECT_EQ(o.lpt1, "|lp -d shop");
  EXPECT_EQ(o.lpt2, "out.prn");
  EXPECT_FALSE(parseOptions({"--data"}).error.empty());
  EXPECT_FALSE(parseOptions({"--data="}).error.empty());
  // Parameters that are not options are ignored, or select two printers.
  EXPECT_TRUE(parseOptions({"--bogus", "/x"}).error.empty());
  EXPECT_FALSE(parseOptions({"--bogus"}).twoPrinters);
  EXPECT_TRUE(parseOptions({"--two"}).twoPrinters);
  EXPECT_TRUE(parseOptions({"--help"}).help);
  EXPECT_TRUE(parseOptions({"--version"}).version);
}

TEST(Options, PaperIsLetterOrA4) {
  struct {
    std::vector<std::string> args;
    std::string paper;
    bool ok;
  } const cases[] = {
      {{}, "", true},
      {{"--paper", "a4"}, "a4", true},
      {{"--paper=A4"}, "A4", true},
      {{"--paper", "Letter"}, "Letter", true},
      {{"--paper", "legal"}, "legal", false},
      {{"--paper"}, "", false},
  };
  for (const auto& c : cases) {
    const Options o = parseOptions(c.args);
    EXPECT_EQ(o.error.empty(), c.ok) << o.error;
    if (c.ok) {
      EXPECT_EQ(o.paper, c.paper);
    }
  }
  EXPECT_EQ(parseOptions({"--paper", "b5"}).error,
            "Option --paper takes letter or a4, not \"b5\".");
}

}  // namespace
}  // namespace ferrolin::program
