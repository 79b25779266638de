// The parts menu and the password, as the clerk meets them.
#include "parts/partsmenu.h"

#include <gtest/gtest.h>

#include "parts/partsfiles.h"
#include "platform/keys.h"
#include "screens_support.h"
#include "support/file_bytes.h"

namespace ferrolin::parts::testing {
namespace {

using PartsMenu = PartsScreens;

// Each test passes this title row to when() as the text its menu keys are tied to, so a change to
// the banner wording must be made here as well.
constexpr const char* kBanner = ">>>>   Brannock Gearlock(tm)   <<<<";

// The state set before the call decides what the menu draws: NoSaleDays of 90 appears inside the
// NOT-SOLD item's text on row 17, and a bill of one item brings up the two receipt rows, 6 and 7.
// The last argument lets Esc leave, which is why st.stay ends up false.
TEST_F(PartsMenu, ShowsItsBannerItemsAndTheWaitingReceipt) {
  st.settings.NoSaleDays = 90;
  st.bill.itemCount = 1;
  when(kBanner, {keys::Esc});
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_FALSE(st.stay);
  EXPECT_TRUE(term.everShown(kBanner, 1));
  EXPECT_TRUE(term.everShown("Retail Sale and Inventory Control System", 2));
  EXPECT_TRUE(term.everShown("ver. 1.0", 4));
  EXPECT_TRUE(term.everShown("Push F7 to assign/change passwords", 25));
  EXPECT_TRUE(term.everShown("              Receipt/Invoice waiting to print.             ", 6));
  EXPECT_TRUE(term.everShown("  Push F5 to print receipt or push F8 to cancel printing.   ", 7));
  EXPECT_EQ(term.attrWhenShown("Receipt/Invoice waiting", 20, 6), 0xF0);
  EXPECT_TRUE(term.everShown("NOT-SOLD Printout for 90 Days", 17));
  EXPECT_TRUE(term.everShown("Quit and Return to Main_Menu", 20));
  EXPECT_TRUE(term.everShown("Allows operator to recall parts and produce receipts", 24));
}

// After each choice st.stay tells whether the operator remains in the menu. In this table it is
// false for the leaving item and for Esc when the caller allows it. A refused key, a missing
// function and a completed one all leave it true.
TEST_F(PartsMenu, KeysThatEndTheMenu) {
  int reorderCalls = 0;
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    // Handed to partsMenu as its last argument; the same Esc key gives opposite results in the
    // second and third cases because of it.
    bool escLeaves;
    int items;  // bill items before
    bool stay;
    const char* shown;  // on row 25, "" for nothing to check
    int itemsAfter;
  } const cases[] = {
      {"leaving item by letter", typed("q"), false, 0, false, "", 0},
      {"Esc when it leaves", {keys::Esc}, true, 0, false, "", 0},
      {"Esc when it does not", {keys::Esc}, false, 0, true, "", 0},
      {"F5 without a bill", {keys::F5}, true, 0, true, "No bills on file", 0},
      {"F5 before receipts can be printed",
       {keys::F5},
       true,
       2,
       true,
       "That function is not available yet.",
       2},
      {"F8 discards the bill", {keys::F8}, true, 2, true, "", 0},
      {"an item not provided", typed("i"), true, 0, true, "That function is not available yet.", 0},
      {"an item provided", typed("r"), true, 0, true, "", 0},
  };
  // This is the one menu hook the test fills in. The receipt hooks stay empty, so F5 with two
  // items on the bill answers "not available yet" and must leave those two items alone, while "r"
  // reaches this counter.
  st.menu.reorderList = [&](PartsContext&) { ++reorderCalls; };
  for (const Case& c : cases) {
    // The cases share one terminal record. Without this, the "not available yet" text left by the
    // F5 case would satisfy the later check for the item "i".
    term.forget();
    st.bill.itemCount = static_cast<std::int16_t>(c.items);
    // The bell count runs on through the cases, so the refused Esc is judged by its rise from here
    // and not by its absolute value.
    const int bells = head.bells();
    when(kBanner, c.keys);
    play([&] { partsMenu(cx, "Quit and Return to Main_Menu", c.escLeaves); });
    EXPECT_EQ(st.stay, c.stay) << c.what;
    if (*c.shown) {
      EXPECT_TRUE(term.everShown(c.shown, 25)) << c.what;
    }
    EXPECT_EQ(st.bill.itemCount, c.itemsAfter) << c.what;
    if (std::string(c.what) == "Esc when it does not") {
      EXPECT_GT(head.bells(), bells);
    }
  }
  // One of the eight cases picks "r". A higher count would mean that another key also reached the
  // reorder list.
  EXPECT_EQ(reorderCalls, 1);
}

// Two rounds with F5: in the first the header screen is accepted and the receipt prints, in the
// second it is abandoned and printReceipt must not be called. That is why the counter ends at one
// after two rounds.
TEST_F(PartsMenu, F5PrintsTheWaitingReceiptUnlessItsHeaderIsAbandoned) {
  int printed = 0;
  bool abandon = false;
  // A true result from this hook means the operator gave up the header. It captures the flag by
  // reference, so changing abandon between rounds changes the answer without installing the hook
  // again.
  st.menu.receiptHeaderScreen = [&](PartsContext&) { return abandon; };
  st.menu.printReceipt = [&](PartsContext&) {
    ++printed;
    return true;
  };
  for (bool a : {false, true}) {
    abandon = a;
    // The previous round emptied the bill, and F5 with no items would stop at "No bills on file"
    // before reaching the header screen.
    st.bill.itemCount = 3;
    when(kBanner, {keys::F5});
    play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
    // Printed or not, the bill is gone: its stock was taken when the lines were entered.
    EXPECT_EQ(st.bill.itemCount, 0);
    EXPECT_TRUE(st.stay);
  }
  EXPECT_EQ(printed, 1);
}

// The result of printReceipt decides the fate of the bill: false keeps its three items for another
// F5, true empties it. Compare the abandoned header in the test above, which empties the bill
// without printing.
TEST_F(PartsMenu, AReceiptThatDidNotPrintKeepsTheBillWaiting) {
  bool reached = false;
  st.menu.receiptHeaderScreen = [](PartsContext&) { return false; };
  st.menu.printReceipt = [&](PartsContext& c) {
    // The hook keeps the number of the failed receipt itself, 1001 after a failure and 0 after
    // success. The check after the first round shows that the menu does not disturb it.
    c.st.unprintedInvoice = reached ? 0 : 1001;
    return reached;
  };
  st.bill.itemCount = 3;
  when(kBanner, {keys::F5});
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_EQ(st.bill.itemCount, 3);
  EXPECT_EQ(st.unprintedInvoice, 1001);

  // The menu shows it waiting; the next F5 prints it, or F8 cancels it.
  reached = true;
  // Clears the rows recorded in the first round, so the waiting notice checked below must come
  // from the second drawing of the menu.
  term.forget();
  when(kBanner, {keys::F5});
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_TRUE(term.everShown("              Receipt/Invoice waiting to print.             ", 6));
  EXPECT_EQ(st.bill.itemCount, 0);
}

// Three rounds of F7 on one state, each depending on the one before: set a first password, fail to
// change it, then remove it. With no password set, the first round goes straight to the
// new-password prompt.
TEST_F(PartsMenu, F7SetsAPasswordThatIsNeverShownNorStoredInClear) {
  when(kBanner, {keys::F7});
  when("Enter the new password now (10 characters maximum) ", typed("Sesame42", {keys::Enter}));
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_TRUE(term.everShown(" The password has been updated DONT FORGET the new password ", 8));
  EXPECT_TRUE(term.everShown("(This message will disappear in 4 seconds.)", 9));
  EXPECT_FALSE(term.everShown("Enter the password to access this function"));
  EXPECT_TRUE(st.password.isSet());
  EXPECT_TRUE(st.password.matches("sesame42"));
  const std::string file = testing_support::readFile(dir.file(kPasswordFileName));
  EXPECT_FALSE(file.empty());
  // Matching ignores case, so either spelling in the file would give the password away. Both the
  // typed one and the upper-case one are searched for.
  EXPECT_EQ(file.find("SESAME42"), std::string::npos);
  EXPECT_EQ(file.find("Sesame42"), std::string::npos);
  // Searching for the first six letters also catches an echo that stopped before the digits.
  EXPECT_FALSE(term.everShown("Sesame"));
  EXPECT_FALSE(term.everShown("SESAME"));

  // A wrong password at F7 changes nothing; the right one (any case) allows a new one,
  // and an empty new one removes it.
  term.forget();
  when(kBanner, {keys::F7});
  when("Enter the password to access this function ", typed("wrong", {keys::Enter}));
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_FALSE(term.everShown("Enter the new password now"));
  EXPECT_TRUE(st.password.matches("SESAME42"));

  when(kBanner, {keys::F7});
  when("Enter the password to access this function ", typed("sesame42", {keys::Enter}));
  // Enter alone gives an empty line, which is the request to remove the password.
  when("Enter the new password now (10 characters maximum) ", {keys::Enter});
  play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
  EXPECT_FALSE(st.password.isSet());
  // Reading the file again shows that the removal reached the disk and not just the state in
  // memory.
  loadPartsPassword(cx);
  EXPECT_FALSE(st.password.isSet());
}

// Add/Edit and DELETE each ask for the password before their screen opens. The title of that
// screen is the evidence: it must appear in the granted cases and stay away in the others.
TEST_F(PartsMenu, GuardedFunctionsAskThePasswordAndAWrongOneRefusesThem) {
  openTables();
  ASSERT_TRUE(setPartsPassword(cx, "zq9"));
  // "zq" is the password without its last character, so a comparison by leading characters would
  // wrongly accept it. "ZQ9" differs from the stored "zq9" in case alone and must pass.
  struct Case {
    const char* item;
    const char* typed;
    bool granted;
    const char* title;
  } const cases[] = {
      {"a", "wrong", false, "Add/Edit Parts & Supplies"},
      {"d", "zq", false, "DELETE Parts & Supplies"},
      {"a", "ZQ9", true, "Add/Edit Parts & Supplies"},
      {"d", "zq9", true, "DELETE Parts & Supplies"},
  };
  for (const Case& c : cases) {
    term.forget();
    when(kBanner, typed(c.item));
    when("Please enter the password to access this function ", typed(c.typed, {keys::Enter}));
    // Scripted just for the granted cases, where a function screen opens and needs Esc to return
    // to the menu.
    if (c.granted) when(c.title, {keys::Esc});
    play([&] { partsMenu(cx, "Quit and Return to Main_Menu", true); });
    EXPECT_EQ(term.everShown(c.title), c.granted) << c.item << " " << c.typed;
    EXPECT_TRUE(st.stay);
    EXPECT_FALSE(term.everShown(c.typed, 3)) << "the typing showed";
  }
  // Backspace and Esc while typing unseen.
  head.type("abX");
  // Backspace takes the X off "abX", and the c typed next makes "abc".
  head.pushKey(keys::Backspace);
  head.type("c");
  head.pushKey(keys::Enter);
  EXPECT_EQ(readUnseenLine(cx, 10), "abc");
  head.type("junk");
  // Esc discards what was typed so far but does not end the line. "junk" is dropped, then thirteen
  // characters arrive; the limit of ten keeps "0123456789" and ignores "ABC".
  head.pushKey(keys::Esc);
  head.type("0123456789ABC");
  head.pushKey(keys::Enter);
  EXPECT_EQ(readUnseenLine(cx, 10), "0123456789");
}

}  // namespace
}  // namespace ferrolin::parts::testing
