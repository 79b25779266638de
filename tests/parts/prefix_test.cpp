// The "MISSING PREFIX" pop-up as the operator meets it while a part number is checked.
#include "parts/prefix.h"

#include <gtest/gtest.h>

#include "parts_support.h"

namespace ferrolin::parts::testing {
namespace {

using ClassPopup = PartsFixture;

// The offer stops at the first unnamed class, so the empty class 4 also hides class 5 although
// that one has a name. The bar starts on class 1; two Downs reach class 3, and "x-12" becomes
// "3-X-12".
TEST_F(ClassPopup, ListsTheNamedClassesAndPutsThePickedOneInFront) {
  st.settings.className(1) = "FORD";
  st.settings.className(2) = "GM";
  st.settings.className(3) = "MOPAR";
  st.settings.className(5) = "NOT OFFERED";
  head.pushKeys({keys::Down, keys::Down, keys::Enter});
  std::string number = "x-12";
  ASSERT_TRUE(normalisePartNumber(cx, number));
  EXPECT_EQ(number, "3-X-12");
  EXPECT_TRUE(term.everShown("MISSING PREFIX", 1));
  EXPECT_TRUE(term.everShown("1-FORD"));
  EXPECT_TRUE(term.everShown("2-GM"));
  EXPECT_TRUE(term.everShown("3-MOPAR"));
  EXPECT_TRUE(term.everShown("Exit and Retry"));
  EXPECT_FALSE(term.everShown("NOT OFFERED"));
  EXPECT_FALSE(term.everShown("4-"));
  EXPECT_TRUE(term.everShown(
      "Selection for a MOPAR part since you entered a \"3\" in the part number.", 25));
  // The pop-up is gone again.
  EXPECT_EQ(con.screen().rowText(1), std::string(80, ' '));
}

// With three classes named, "Exit and Retry" is the fourth item, reached by three Downs. The
// prefix 17 lies outside the classes 1 to 16, which is why the pop-up comes up at all. The number
// is put in upper case even when the answer is refused, so "17-x" comes back as "17-X" without a
// class.
TEST_F(ClassPopup, ExitAndRetryOrEscLeaveTheNumberInvalid) {
  st.settings.className(1) = "FORD";
  st.settings.className(2) = "GM";
  st.settings.className(3) = "MOPAR";
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    bool barOnExit;  // the bar was moved onto "Exit and Retry"
  } const cases[] = {
      {"Exit and Retry picked with the bar",
       {keys::Down, keys::Down, keys::Down, keys::Enter},
       true},
      {"Exit and Retry picked by its letter", {platform::keyForChar('e')}, false},
      {"Esc", {keys::Esc}, false},
  };
  for (const Case& c : cases) {
    head.pushKeys(c.keys);
    // Each case must show the help line of the exit item by its own bar movement, not through an
    // earlier case.
    term.forget();
    std::string number = "17-x";
    EXPECT_FALSE(normalisePartNumber(cx, number)) << c.what;
    EXPECT_EQ(number, "17-X") << c.what;
    if (c.barOnExit) {
      EXPECT_TRUE(term.everShown("Exits to blank \"part number\" field.", 25)) << c.what;
    }
  }
}

// Class 1 is offered even without a name, so the bar text has an empty place between "a" and
// "part". The picked class and a dash go before the whole typed text, dash included: "-x" becomes
// "1--X".
TEST_F(ClassPopup, WithNoClassNamedOnlyClassOneIsOffered) {
  head.pushKeys({keys::Enter});
  std::string number = "-x";
  ASSERT_TRUE(normalisePartNumber(cx, number));
  EXPECT_EQ(number, "1--X");
  EXPECT_TRUE(term.everShown("1-"));
  EXPECT_TRUE(term.everShown("Exit and Retry"));
  EXPECT_FALSE(term.everShown("2-"));
  EXPECT_TRUE(
      term.everShown("Selection for a  part since you entered a \"1\" in the part number.", 25));
}

TEST_F(ClassPopup, ANumberWithItsPrefixNeverAsks) {
  std::string number = "12 - ab";
  ASSERT_TRUE(normalisePartNumber(cx, number));  // no key scripted: a pop-up would throw
  EXPECT_EQ(number, "12-AB");
  EXPECT_FALSE(term.everShown("MISSING PREFIX"));
}

// The pop-up passes the same topic, 351, whichever item the bar is on, and it stays open after
// help. The second F1 and the Esc still reach it, and Esc then makes the number invalid.
TEST_F(ClassPopup, F1ShowsThePopUpsOwnHelpTopic) {
  st.settings.className(1) = "FORD";
  std::vector<int> topics;
  cx.help = [&topics](int topic) { topics.push_back(topic); };
  head.pushKeys({keys::F1, keys::Down, keys::F1, keys::Esc});
  std::string number = "x-12";
  EXPECT_FALSE(normalisePartNumber(cx, number));
  EXPECT_EQ(topics, (std::vector<int>{351, 351}));
}

}  // namespace
}  // namespace ferrolin::parts::testing
