#include "program/options.h"

#include <gtest/gtest.h>

#include "program/program.h"

namespace ferrolin::program {
namespace {

struct TwoCase {
  std::vector<std::string> args;
  bool two;
  std::string dataDir;
};

TEST(Options, TwoPrinterModeOnlyFromPlainParameters) {
  // The match ignores case and may lie inside a word, as in "xxTwOyy", but "tw" and "o" are not
  // joined. The value of --data is not a plain word, so the "two" in "/srv/twombly" does not
  // count, while "networktwo" does.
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
  // A missing next word and nothing after "=" are both errors.
  EXPECT_FALSE(parseOptions({"--data"}).error.empty());
  EXPECT_FALSE(parseOptions({"--data="}).error.empty());
  EXPECT_TRUE(parseOptions({"--help"}).help);
  EXPECT_TRUE(parseOptions({"--version"}).version);
}

// A word that looks like an option but is none is refused, whatever follows it: a typo must
// not start an empty shop somewhere else. Values go with "=" or as the next word.
TEST(Options, UnknownOptionsAreRefusedAndValuesTakeBothForms) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
    std::string dataDir, lpt1;
    bool two;
  } cases[] = {
      {{"--dta", "/shop"}, "Unknown option --dta.", "", "", false},
      {{"--data", "/shop", "--dta=/other"}, "Unknown option --dta=/other.", "/shop", "", false},
      {{"--two"}, "", "", "", true},
      {{"--mono=yes"}, "Unknown option --mono=yes.", "", "", false},
      {{"--"}, "Unknown option --.", "", "", false},
      {{"--data=/shop", "--lpt1=|lp -d front"}, "", "/shop", "|lp -d front", false},
      {{"--data", "/shop", "--lpt1", "lpt1.out"}, "", "/shop", "lpt1.out", false},
      {{"--lpt1="}, "Option --lpt1= needs a value.", "", "", false},
      // So is a word with one dash; one holding TWO keeps its meaning.
      {{"-V"}, "Unknown option -V.", "", "", false},
      {{"-", "two"}, "Unknown option -.", "", "", false},
      {{"-two"}, "", "", "", true},
      // Other words still only count for TWO.
      {{"two", "/shop"}, "", "", "", true},
      {{"bogus"}, "", "", "", false},
  };
  for (const auto& c : cases) {
    Options o = parseOptions(c.args);
    EXPECT_EQ(o.error, c.error) << c.args[0];
    if (!c.error.empty()) continue;
    EXPECT_EQ(o.dataDir, c.dataDir) << c.args[0];
    EXPECT_EQ(o.lpt1, c.lpt1) << c.args[0];
    EXPECT_EQ(o.twoPrinters, c.two) << c.args[0];
  }
}

// The program itself ends before it touches the terminal or any file: the reason and the
// usage on the error output, exit code 2.
TEST(Options, TheProgramEndsWithTheUsageOnAnUnknownOption) {
  std::string a0 = "ferrolin", a1 = "--dta", a2 = "/shop";
  // argv needs writable characters, so the words live in named strings that outlast the call. The
  // count 3 leaves out the closing nullptr.
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = ferrolin::runProgram(3, argv);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  // rfind with position 0 can match at the very start only, which makes this a test of how the
  // output begins.
  EXPECT_EQ(err.rfind("ferrolin: Unknown option --dta.\n" + usageText(), 0), 0u) << err;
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
    // An accepted size keeps the case it was typed in: "A4" stays "A4".
    if (c.ok) {
      EXPECT_EQ(o.paper, c.paper);
    }
  }
  EXPECT_EQ(parseOptions({"--paper", "b5"}).error,
            "Option --paper takes letter or a4, not \"b5\".");
}

}  // namespace
}  // namespace ferrolin::program
