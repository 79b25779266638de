// The part form as the clerk meets it: its three modes, the add/edit and delete loops with
// what they store, the search/sell line with its prices, and the parts browser.
#include "parts/partform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "keyfiles/checker.h"
#include "parts/browse.h"
#include "parts/partsfiles.h"
#include "platform/keys.h"
#include "screens_support.h"
#include "support/file_bytes.h"

namespace ferrolin::parts::testing {
namespace {

using keyfiles::RecordRef;

// Joins key lists in order. typed() puts its extra keys after the text, so a step that starts with
// keys, such as Tab and clear before a word, has to be put together here.
std::vector<KeyCode> seq(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const KeyCode kTab = keys::Tab;
const KeyCode kEnd = keys::End;
const KeyCode kEsc = keys::Esc;
// Sent before new text where a field already holds some, so that "rotor" is stored as ROTOR and
// not mixed with the old BRAKE PAD.
const KeyCode kClear = keys::ctrl('Y');

// Tests script the clerk with when(): a text to wait for, the keys to send once it is on the
// screen, and sometimes an action to run at that point. play() then runs the form against the
// script. Results are checked in the files, in st.work and in the record of what the terminal has
// shown.
class PartForm : public PartsScreens {
 protected:
  // The part 3-AB12 edited to the description ROTOR (Tab past the number, a new description,
  // End, then E at the options), which also applies the reorder rule.
  void editToRotor() {
    when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
    when("BRAKE PAD", seq({{kTab, kClear}, typed("rotor", {kEnd})}));
    when("OPTIONS-", typed("E"));
    play([&] { addEditParts(cx); });
  }
};

// ---- the modes --------------------------------------------------------------------------

TEST_F(PartForm, EachModeHasItsTitleAndItsOpenAndDimFields) {
  openTables();
  struct Case {
    PartFormMode mode;
    const char* title;
    bool quantityDim, costDim, descriptionOpen;
  } const cases[] = {
      {PartFormMode::searchSell, "Search/Sell Parts & Supplies", false, true, false},
      {PartFormMode::addEdit, "Add/Edit Parts & Supplies", true, false, true},
      {PartFormMode::remove, "**  DELETE Parts & Supplies  **", true, true, false},
  };
  // The program's form colours: their alternate attribute is 0x0F, brighter than an open
  // field; the part form still draws what it only shows in colour 7, brackets too.
  ui::FormSettings program;
  program.colours.dim = 0x0F;
  // cx.forms points at this local object, so it has to live as long as the forms played below.
  cx.forms = &program;
  const int dim = 7;
  for (const Case& c : cases) {
    term.forget();
    // Esc with no part number entered ends the form at once, which is why both quit and quitEmpty
    // are expected.
    when(c.title, {kEsc});
    PartFormResult r;
    play([&] { r = partForm(cx, c.mode); });
    EXPECT_TRUE(r.quit && r.quitEmpty) << c.title;
    EXPECT_TRUE(term.everShown(c.title, 1)) << c.title;
    // The "[" of the sale quantity (row 11) and of the cost price (row 21).
    EXPECT_EQ(term.attrWhenShown(c.title, 20, 11) == dim, c.quantityDim) << c.title;
    // Column 13 is the bracket and column 14 the first place inside it; the two must change colour
    // together.
    EXPECT_EQ(term.attrWhenShown(c.title, 13, 21) == dim, c.costDim) << c.title;
    EXPECT_EQ(term.attrWhenShown(c.title, 14, 21) == dim, c.costDim) << c.title;
    EXPECT_EQ(fieldAccess(c.mode, partfield::kDescription) == FieldAccess::open, c.descriptionOpen);
    EXPECT_TRUE(term.everShown(
        "Enter the full part number, including the prefix code for the manufacturer.", 22));
    EXPECT_TRUE(
        term.everShown("Push \"ESC\" to abort or \"END\" to process part and continue", 25));
  }
  // The same field can have different help in different modes: the retail price gives 9 when
  // selling and 211 when editing.
  EXPECT_EQ(partFieldHelpIndex(PartFormMode::searchSell, partfield::kRetailPrice), 9);
  EXPECT_EQ(partFieldHelpIndex(PartFormMode::addEdit, partfield::kRetailPrice), 211);
  EXPECT_EQ(partFieldHelpIndex(PartFormMode::remove, partfield::kAmountDue), 212);
}

// ---- add/edit ---------------------------------------------------------------------------

TEST_F(PartForm, AddsANewPartWithBothKeysAndItsHistoryStarted) {
  openTables();
  when("Add/Edit Parts & Supplies", typed("3 - ab 12", {kTab}));
  // After the part number the cursor stands on the location; then come description, stock, reorder
  // level, alert quantity and the three prices. The double Tab after "5" steps over one field
  // between the alert quantity and the cost price.
  when("NEW ENTRY", seq({typed("BIN 4", {kTab}), typed("brake pad", {kTab}), typed("12", {kTab}),
                         typed("3", {kTab}), typed("5", {kTab, kTab}), typed("10.5", {kTab}),
                         typed("20", {kTab}), typed("30", {kEnd})}));
  when("OPTIONS-", typed("e"));
  play([&] { addEditParts(cx); });

  const RecordRef r = findIn(kPartsKeyPartNo, partKey("3-AB12"));
  // findIn gives 0 when no key matches, so this has to hold before the record is read.
  ASSERT_NE(r, 0);
  // Both indexes must lead to the same record, or the part could be found by number but not by
  // description.
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("BRAKE PAD")), r);
  const PartRecord p = readPart(r);
  EXPECT_EQ(p.PartNo.str(), partKey("3-AB12"));
  EXPECT_EQ(p.Location.str(), "BIN 4");
  EXPECT_EQ(p.PartDescription.str(), "BRAKE PAD");
  EXPECT_EQ(p.OnHand, 12);
  EXPECT_EQ(p.ReorderQty, 3);
  EXPECT_EQ(p.AlertQty, 5);
  // "10.5" is stored as 1050 with two decimals.
  EXPECT_EQ(p.CostPrice, BcdReal::fromScaled(1050, 2));
  EXPECT_EQ(p.WholesalePrice, BcdReal::fromInt(20));
  EXPECT_EQ(p.RetailPrice, BcdReal::fromInt(30));
  // A part entered through the form starts its history at entry 1 with today's date, without any
  // sale.
  EXPECT_EQ(p.HistoryIndex, 1);
  EXPECT_EQ(p.historyDay(1), st.today);
  // 12 on hand is well above level 3, so storing the part lists nothing.
  EXPECT_EQ(p.OnReorderList, 0);
  EXPECT_EQ(atRestDefects("PARTS1"), "");
}

TEST_F(PartForm, EditRefilesTheDescriptionAppliesTheReorderRuleAndDeleteThenRemovesAll) {
  openTables();
  // The part starts unlisted although its 2 on hand are below level 5: the reorder rule has not
  // run for it yet.
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 2, 5);
  editToRotor();

  // A changed description needs its old key taken out and a new one put in for the same record; a
  // key left behind would still find the part under BRAKE PAD.
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("ROTOR")), r);
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("BRAKE PAD")), 0);
  // Two on hand, reorder level 5: the edit lists the part.
  EXPECT_TRUE(reorderListed("3-AB12"));
  // Kept as the image of the part just before its deletion, with its flag set, for the comparison
  // with the log below.
  const PartRecord edited = readPart(r);
  EXPECT_EQ(edited.OnReorderList, 1);
  EXPECT_EQ(edited.PartDescription.str(), "ROTOR");

  term.forget();
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("e"));
  play([&] { deleteParts(cx); });

  EXPECT_TRUE(term.everShown("**  >> Data Record DELETED  <<  **", 20));
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-AB12")), 0);
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("ROTOR")), 0);
  EXPECT_FALSE(reorderListed("3-AB12"));
  // Only the class markers are left.
  EXPECT_EQ(liveParts(), kClassCount);
  const std::string log = testing_support::readFile(dir.file("Deleted.dat"));
  // The log holds exactly one record. Its bytes equal the part as it stood while still listed, so
  // the copy is not one already altered by the unlisting.
  ASSERT_EQ(log.size(), sizeof(PartRecord));
  EXPECT_EQ(std::memcmp(log.data(), bytesOf(edited), sizeof(PartRecord)), 0);
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
}

// The part, its keys, its reorder listing and its record in Deleted.dat are one commit: on a
// full disk none of them changes and the operator reads why once the locks are given back;
// with room again the deletion goes through whole, as one commit.
TEST_F(PartForm, ADeletionThatCannotCommitLeavesThePartItsListingAndTheLog) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 2, 5);
  editToRotor();  // which lists it: two on hand, reorder level 5
  ASSERT_TRUE(reorderListed("3-AB12"));
  term.forget();
  // Lets one single write fail, and only in the journal file, which the commit has to write before
  // the deletion can count as done.
  disk.failWrites = 1;
  disk.failWritesTo = "FERROLIN.JNL";
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("e"));
  when("parts files not written. Check the disk!", {keys::Enter});
  play([&] { deleteParts(cx); });
  // The failure was used up, so the deletion really reached the journal; otherwise the unchanged
  // files below would prove nothing.
  EXPECT_EQ(disk.failWrites, 0);
  EXPECT_TRUE(term.everShown("FERROLIN.JNL: ", 24));  // the file that failed, with the reason
  EXPECT_FALSE(term.everShown("**  >> Data Record DELETED  <<  **", 20));
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-AB12")), r);
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("ROTOR")), r);
  // The log and the listing are checked along with the keys, because a partial deletion could
  // leave a part on file with no listing, or a log entry for a part that still exists.
  EXPECT_TRUE(reorderListed("3-AB12"));
  EXPECT_FALSE(testing_support::fileExists(dir.file("Deleted.dat")));

  term.forget();
  const auto commitsBefore = files.stats().journalCommits;
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("e"));
  play([&] { deleteParts(cx); });
  // One commit more, not several: a failure between two commits could otherwise split the
  // deletion.
  EXPECT_EQ(files.stats().journalCommits, commitsBefore + 1);
  EXPECT_TRUE(term.everShown("**  >> Data Record DELETED  <<  **", 20));
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-AB12")), 0);
  EXPECT_FALSE(reorderListed("3-AB12"));
  EXPECT_EQ(testing_support::readFile(dir.file("Deleted.dat")).size(), sizeof(PartRecord));
  EXPECT_EQ(atRestDefects("PARTS1"), "");
  EXPECT_EQ(atRestDefects("REORDER1"), "");
}

// Two stations: while the other holds REORDER1, the deletion takes no lock it could not keep
// for all of its change: it changes nothing, and PARTS1 is free while the operator reads why.
// Once REORDER1 is free the deletion goes through whole.
TEST_F(PartForm, ADeletionMeetingAHeldReorderFileChangesNothingAndHoldsNothingUnderItsNotice) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 2, 5);
  editToRotor();  // which lists it
  // The fixture closes its own tables and leaves them to the two stations; from here on the files
  // are read through station 2.
  files.closeFileblock(st.parts1);
  files.closeFileblock(st.reorder1);
  // Held by pointer so that both stations can be shut down before the files are checked at the
  // end.
  auto one = std::make_unique<PartsStation>(1, dir);
  auto two = std::make_unique<PartsStation>(2, dir);
  ASSERT_TRUE(one->opened() && two->opened());
  PartsState &s1 = one->st, &s2 = two->st;
  // The deletion log goes to the unit's data directory, so station 1 needs the test's directory
  // for Deleted.dat to be found there.
  s1.dataDir = dir.path();
  startPartsUnit(s1, clock);
  PartsContext c1{scr, prompts, one->files, s1};
  c1.browser = cx.browser;
  PartsTables seen{two->files, s2, dir};
  auto heldByOne = [&](keyfiles::FileblockHandle h) { return two->refused(h); };

  two->files.lockFileblock(s2.reorder1);
  // lockFileblock gives no result of its own; the service's state tells whether station 2 really
  // has the lock.
  ASSERT_TRUE(two->files.fileServiceOk());
  // One flag for each of the two notices, false at first, so a notice that never appears fails the
  // test as well. Each callback tries PARTS1 from station 2 while the notice is still waiting for
  // its key.
  bool partsFree[2] = {false, false};
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("e"));
  when("ERROR- the file has been locked by another user, ABORTING", {keys::Enter},
       [&] { partsFree[0] = !heldByOne(s2.parts1); });
  when("Unable to unlock Reorder file for deletion", {keys::Enter},
       [&] { partsFree[1] = !heldByOne(s2.parts1); });
  play([&] { deleteParts(c1); });
  EXPECT_TRUE(partsFree[0]);
  EXPECT_TRUE(partsFree[1]);
  EXPECT_FALSE(term.everShown("**  >> Data Record DELETED  <<  **", 20));
  // Header 0 means the record is still live; after the second attempt below it must be something
  // else.
  EXPECT_EQ(seen.readPart(r).RecordHeader, 0);
  EXPECT_EQ(seen.readPart(r).PartDescription.str(), "ROTOR");
  // Gives the reorder file back, so that the same deletion can succeed on the second try.
  two->files.unlockFileblock(s2.reorder1);
  EXPECT_TRUE(seen.reorderListed("3-AB12"));
  EXPECT_FALSE(testing_support::fileExists(dir.file("Deleted.dat")));

  term.forget();
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("e"));
  play([&] { deleteParts(c1); });
  EXPECT_TRUE(term.everShown("**  >> Data Record DELETED  <<  **", 20));
  EXPECT_NE(seen.readPart(r).RecordHeader, 0);
  EXPECT_FALSE(seen.reorderListed("3-AB12"));
  EXPECT_EQ(testing_support::readFile(dir.file("Deleted.dat")).size(), sizeof(PartRecord));
  // Both stations close their files first, so the check at rest sees what they finally left on
  // disk.
  one.reset();
  two.reset();
  EXPECT_EQ(seen.atRestDefects("PARTS1"), "");
  EXPECT_EQ(seen.atRestDefects("REORDER1"), "");
}

TEST_F(PartForm, APartChangedMeanwhileIsNeitherRewrittenNorDeleted) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7);
  // Plays the other station. It runs at the options prompt, after the form has read the part and
  // before the "E" is handled, so the form's copy is out of date when it wants to store it.
  auto changeOnFile = [&] {
    PartRecord p = readPart(r);
    p.OnHand = 99;
    writePart(r, p);
  };
  when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
  when("BRAKE PAD", seq({{kTab, kClear}, typed("rotor", {kEnd})}));
  when("OPTIONS-", typed("E"), changeOnFile);
  when("Another user has modified this record. Unable to cont. Try again", {keys::Enter});
  play([&] { addEditParts(cx); });
  EXPECT_EQ(readPart(r).PartDescription.str(), "BRAKE PAD");
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("BRAKE PAD")), r);

  auto changeAgain = [&] {
    PartRecord p = readPart(r);
    // The form now reads 99 from the file, so this change needs another number; writing 99 again
    // would leave the record as the form knows it.
    p.OnHand = 98;
    writePart(r, p);
  };
  when("DELETE Parts & Supplies", typed("3-ab12", {keys::Enter}));
  when("OPTIONS-", typed("E"), changeAgain);
  when("ERROR, this record has been modified by another station. Try again", {keys::Enter});
  play([&] { deleteParts(cx); });
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-AB12")), r);
  // The other station's last change survives the refused deletion.
  EXPECT_EQ(readPart(r).OnHand, 98);
  EXPECT_FALSE(testing_support::fileExists(dir.file("Deleted.dat")));
}

TEST_F(PartForm, AFullDiskIsReportedAndWhatWasStoredStays) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7);
  when("Add/Edit Parts & Supplies", typed("3-zz1", {kTab}));
  when("NEW ENTRY", seq({{kTab}, typed("hose", {kEnd})}));
  // Writes start to fail only at the options prompt, after the tables were opened and the first
  // part was stored. The large count makes every write during the rest of the play fail.
  when("OPTIONS-", typed("E"), [&] { disk.failWrites = 1000000; });
  when("PUSH ANY KEY", {keys::Enter});
  play([&] { addEditParts(cx); });
  disk.failWrites = 0;
  // The full disk is met at the commit: nothing of the new part reached the files.
  EXPECT_TRUE(
      term.everShown("DISK or DOS error (10110), parts files not written. Check the disk!", 25));
  // What was on file before is still there, and still found.
  files.closeFileblock(st.parts1);
  // Both files are closed so that the checker reads what is on disk, and the handles are cleared
  // because they name nothing after that.
  files.closeFileblock(st.reorder1);
  st.parts1 = st.reorder1 = nullptr;
  keyfiles::CheckReport report = keyfiles::checkFileblockFiles(dir.file("PARTS1"));
  EXPECT_TRUE(report.defects.empty());
  // Only PARTS1 is opened again; the remaining checks do not use the reorder file.
  files.openFileblock(st.parts1, dir.file("PARTS1"), false, false, false, true);
  ASSERT_TRUE(files.fileServiceOk());
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-AB12")), r);
  EXPECT_EQ(readPart(r).PartDescription.str(), "BRAKE PAD");
  EXPECT_EQ(findIn(kPartsKeyPartNo, partKey("3-ZZ1")), 0);
}

TEST_F(PartForm, PassingBackThroughThePartNumberKeepsWhatWasTyped) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7);
  when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
  // Two Shift-Tabs lead from the description back over the location to the part number, and the
  // Tab leaves it again. Entering the same number must not read the stored part over the new text,
  // so ROTOR is what gets saved.
  when("BRAKE PAD",
       seq({{kTab, kClear}, typed("rotor", {keys::ShiftTab, keys::ShiftTab, kTab}), {kEnd}}));
  when("OPTIONS-", typed("E"));
  play([&] { addEditParts(cx); });
  EXPECT_EQ(readPart(r).PartDescription.str(), "ROTOR");
}

TEST_F(PartForm, APriceTheKitRefusesKeepsTheTextWithTheKitsMessage) {
  openTables();
  when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
  // Six Tabs lead from the location to the cost price. "1.2.3" is refused there, and the next step
  // waits for "[1.2.3", which shows that the refused text stays in its field to be corrected.
  when("NEW ENTRY", seq({{kTab, kTab, kTab, kTab, kTab, kTab}, typed("1.2.3", {kTab})}));
  when("Invalid number format.*** /10  Try again... PUSH ANY KEY.", {keys::Enter});
  when("[1.2.3", seq({{kClear}, typed("4", {kEnd})}));
  when("OPTIONS-", typed("E"));
  play([&] { addEditParts(cx); });
  const RecordRef r = findIn(kPartsKeyPartNo, partKey("3-AB12"));
  ASSERT_NE(r, 0);
  EXPECT_EQ(readPart(r).CostPrice, BcdReal::fromInt(4));
}

TEST_F(PartForm, APartCalledUpForSaleShowsItsStockAlert) {
  openTables();
  // The last two arguments are a reorder level of -1 and an alert quantity of 10.
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7, -1, 10);
  PartRecord p = readPart(r);
  // 6 + 5 = 11 sold is above 10, so the alert appears as soon as the part is called up.
  recordSale(p, static_cast<Day1900>(st.today - 1), 6);
  recordSale(p, st.today, 5);
  writePart(r, p);
  when("Search/Sell Parts & Supplies", typed("3-ab12", {kTab}));
  when("BRAKE PAD", {kEsc});
  play([&] { partForm(cx, PartFormMode::searchSell); });
  EXPECT_TRUE(term.everShown(" STOCK ALERT! 11 sold", 12));
  EXPECT_TRUE(term.everShown("  within the last 30 days.", 13));
  // At level -1 there is no reorder mark, even though the stock alert stands on the same screen.
  EXPECT_FALSE(term.everShown("<-!"));
}

TEST_F(PartForm, EscAndCancelLeaveTheStoredPartAsItWas) {
  openTables();
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7);
  // The whole record is compared afterwards, so a change in any field would show, not just one in
  // the description.
  const PartRecord before = readPart(r);
  when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
  when("BRAKE PAD", seq({{kTab, kClear}, typed("rotor", {kEsc})}));
  // A quit with a number typed starts another pass; C cancels the part; Esc on an empty
  // number ends the function.
  when("Add/Edit Parts & Supplies", typed("3-ab12", {kTab}));
  when("BRAKE PAD", seq({{kTab, kClear}, typed("rotor", {kEnd})}));
  when("OPTIONS-", typed("c"));
  when("Add/Edit Parts & Supplies", {kEsc});
  play([&] { addEditParts(cx); });
  const PartRecord after = readPart(r);
  EXPECT_EQ(std::memcmp(bytesOf(before), bytesOf(after), sizeof(PartRecord)), 0);
  EXPECT_EQ(findIn(kPartsKeyDescription, descriptionKey("BRAKE PAD")), r);
}

TEST_F(PartForm, NumbersThatNameNoPartKeepTheCursorOnThePartNumber) {
  openTables();
  // No class picked: refused with its message; a bare class prefix: refused silently.
  when("Add/Edit Parts & Supplies", typed("x12", {kTab}));
  // "x12" names no class, so the class pop-up opens; Esc there leads to error 1292. After that
  // "12-" is a class without a part. The first Esc then leaves a typed number and starts another
  // pass, and the second, on the empty number, ends the function.
  when("MISSING PREFIX", {kEsc});
  when("Error, invalid part number (#1292)", seq({{kClear}, typed("12-", {kTab})}));
  when("Add/Edit Parts & Supplies", {kEsc});
  when("Add/Edit Parts & Supplies", {kEsc});
  play([&] { addEditParts(cx); });
  EXPECT_TRUE(term.everShown("Error, invalid part number (#1292)", 25));
  EXPECT_FALSE(term.everShown("NEW ENTRY"));
  // That text is the description of the class markers; its absence shows that "12-" did not bring
  // up the marker as if it were a part.
  EXPECT_FALSE(term.everShown("DO NOT DELETE ME"));
  EXPECT_EQ(liveParts(), kClassCount);

  when("DELETE Parts & Supplies", typed("3-zz9", {keys::Enter}));
  when("Sorry, that part is not on file. (Browse not available in delete). Try again", {kEsc});
  play([&] { deleteParts(cx); });
  EXPECT_TRUE(term.everShown(
      "Sorry, that part is not on file. (Browse not available in delete). Try again", 25));
}

TEST_F(PartForm, TheOptionsPromptTakesOnlyMCEOrEsc) {
  struct Case {
    KeyCode key;
    char answer;
    const char* error;
  } const cases[] = {
      {platform::keyForChar('m'), 'M', ""},
      {platform::keyForChar('C'), 'C', ""},
      {platform::keyForChar('e'), 'E', ""},
      {keys::Esc, 27, ""},
      {keys::Up, 0, "You may not use arrow or function keys now. Enter E,M or C only. Try again"},
      {keys::F5, 0, "You may not use arrow or function keys now. Enter E,M or C only. Try again"},
      {platform::keyForChar('x'), 0, "You must enter an M, E or C only. Please try again"},
      {keys::Enter, 0, "You must enter an M, E or C only. Please try again"},
  };
  // An accepted key gives its capital letter, or 27 for Esc, and no error text. A refused key
  // gives 0 and one of two messages: arrows and function keys have their own, while other
  // characters and Enter share the second.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(optionsAnswer(c.key, error), c.answer) << c.key;
    EXPECT_EQ(error, c.error) << c.key;
  }
}

// ---- search/sell ------------------------------------------------------------------------

TEST_F(PartForm, PriceLettersCopyTheStoredPrices) {
  PartRecord p{};
  p.WholesalePrice = BcdReal::fromInt(8);
  p.CostPrice = BcdReal::fromInt(6);
  p.RetailPrice = BcdReal::fromInt(15);
  struct Case {
    const char* text;
    bool ok;
    BcdReal price;
  } const cases[] = {
      {"W", true, BcdReal::fromInt(8)},
      {"w", true, BcdReal::fromInt(8)},
      {"C", true, BcdReal::fromInt(6)},
      {"R", true, BcdReal::fromInt(15)},
      {"12.5", true, BcdReal::fromScaled(1250, 2)},
      {"abc", false, BcdReal()},
      {"", false, BcdReal()},
  };
  // The price is compared only where the text was accepted; a refused text promises nothing about
  // it.
  for (const Case& c : cases) {
    BcdReal price;
    EXPECT_EQ(unitPriceOf(c.text, p, price), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(price, c.price) << c.text;
    }
  }
  // 3 x 10 = 30, less the discount of 10 percent, is 27.
  EXPECT_EQ(amountDue(BcdReal::fromInt(10), 3, BcdReal::fromInt(10)), BcdReal::fromInt(27));
  // The amount is held against cost times quantity, 10 x 2 = 20: 16 is below cost, exactly 20 is
  // not.
  EXPECT_TRUE(belowCost(BcdReal::fromInt(16), BcdReal::fromInt(10), 2));
  EXPECT_FALSE(belowCost(BcdReal::fromInt(20), BcdReal::fromInt(10), 2));
}

TEST_F(PartForm, ASaleLineTakesItsPriceAndShowsTheBelowCostNote) {
  openTables();
  PartRecord p{};
  // The 7 on hand are below level 8, which the reorder mark at the end of the test depends on.
  const RecordRef r = addPart("3-AB12", "BRAKE PAD", 7, 8);
  p = readPart(r);
  p.CostPrice = BcdReal::fromInt(10);
  p.WholesalePrice = BcdReal::fromInt(8);
  p.RetailPrice = BcdReal::fromInt(15);
  writePart(r, p);
  when("Search/Sell Parts & Supplies", typed("3-ab12", {kTab}));
  // Quantity 2, then a price that is neither a letter nor a number. The form keeps the cursor on
  // the price, where "w" then takes the wholesale price of 8.
  when("BRAKE PAD", seq({typed("2", {kTab, kClear}), typed("abc", {kTab})}));
  when("You entered an invalid price.  Try Again", seq({{kClear}, typed("w", {kTab, kEnd})}));
  PartFormResult result;
  play([&] { result = partForm(cx, PartFormMode::searchSell); });
  EXPECT_FALSE(result.quit);
  const PartSaleLine& line = st.work.line;
  EXPECT_EQ(line.SaleQty, 2);
  EXPECT_EQ(line.UnitPrice, BcdReal::fromInt(8));
  EXPECT_EQ(line.AmountDue, BcdReal::fromInt(16));
  // 2 x 8 = 16 is less than the cost of 2 x 10 = 20.
  EXPECT_TRUE(line.BelowCost);
  EXPECT_EQ(line.Ref, r);
  EXPECT_FALSE(line.SpecialOrder);
  EXPECT_TRUE(term.everShown("NOTE: Invoiced charge is below COST price.", 18));
  // Seven on hand, reorder level 8: the reorder mark stands beside the level.
  EXPECT_TRUE(term.everShown("<-!", 8));
}

// The price text: typed over the "0.00" shown, 12 is 12.00 (not 1200.00); a price with more
// decimals than two keeps them, so a second pass through the field changes nothing
// (0.333 x 3 is 1.00 and stays 1.00).
TEST_F(PartForm, ThePriceTypedReplacesTheTextAndKeepsItsValueOnASecondPass) {
  openTables();
  addPart("3-AB12", "BRAKE PAD", 7);
  struct Case {
    std::vector<KeyCode> price;  // typed on entering the price field
    const char* text;
    BcdReal unitPrice, amountDue;
  } const cases[] = {
      {typed("12"), "12.00", BcdReal::fromInt(12), BcdReal::fromInt(36)},
      {typed("0.333"), "0.333", BcdReal::fromScaled(333, 3), BcdReal::fromScaled(999, 3)},
      {typed("w"), "0.00", BcdReal(), BcdReal()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    term.forget();
    // Quantity 3, the price, on to the discount, back through the price, then End.
    when("Search/Sell Parts & Supplies", typed("3-ab12", {kTab}));
    // Going back through the price reads its text again. Had the text been cut to "0.33", the
    // second pass would make the amount 0.99; kept as "0.333" it stays 0.999.
    when("BRAKE PAD", seq({typed("3", {kTab}), c.price, {kTab, keys::ShiftTab, kTab, kEnd}}));
    play([&] { partForm(cx, PartFormMode::searchSell); });
    const PartSaleLine& line = st.work.line;
    EXPECT_EQ(line.UnitPriceText.str(), c.text);
    EXPECT_EQ(line.UnitPrice, c.unitPrice);
    EXPECT_EQ(line.AmountDue, c.amountDue);
    // Also compared as shown with two decimals, where a difference in rounding would appear to the
    // clerk.
    EXPECT_EQ(line.AmountDue.toText(0, 2), c.amountDue.toText(0, 2));
  }
  EXPECT_EQ(unitPriceText(BcdReal::fromScaled(125, 1)), "12.50");
  // "12345.6789" has ten characters and keeps its decimals; "1234567.891" would have eleven, so it
  // falls back to two decimals.
  EXPECT_EQ(unitPriceText(BcdReal::fromScaled(123456789, 4)), "12345.6789");
  EXPECT_EQ(unitPriceText(BcdReal::fromScaled(1234567891, 3)), "1234567.89");  // eleven: two
}

TEST_F(PartForm, AcceptingASaleLineNeedsAPartAndAQuantity) {
  // An empty line lacks both the number and the quantity; the missing number is reported first.
  EXPECT_EQ(saleLineRefusal(PartSaleLine{}),
            "ERROR, you did not enter a complete \"Part Number\". Please try again");
  PartSaleLine line;
  // A class prefix alone is not a complete part number, even with a quantity.
  line.PartNumberEntry = "12-";
  line.SaleQty = 1;
  EXPECT_NE(saleLineRefusal(line), "");
  line.PartNumberEntry = "12-A";
  EXPECT_EQ(saleLineRefusal(line), "");
  line.SaleQty = -2;  // a return
  EXPECT_EQ(saleLineRefusal(line), "");
  line.SaleQty = 0;
  EXPECT_EQ(saleLineRefusal(line),
            "ERROR, you entered a quantity of zero, please try again or ESC.");
  // A special order may come without a part number, because it takes nothing from the inventory.
  line.PartNumberEntry = "";
  line.SpecialOrder = true;
  line.SaleQty = 1;
  EXPECT_EQ(saleLineRefusal(line), "");

  openTables();
  addPart("3-AB12", "BRAKE PAD", 7);
  // End is refused while the quantity is 0. Esc then quits, and since a number was typed,
  // quitEmpty stays false, unlike an Esc on an empty form.
  when("Search/Sell Parts & Supplies", typed("3-ab12", {kTab, kEnd}));
  when("ERROR, you entered a quantity of zero, please try again or ESC.", {kEsc});
  PartFormResult result;
  play([&] { result = partForm(cx, PartFormMode::searchSell); });
  EXPECT_TRUE(result.quit);
  EXPECT_FALSE(result.quitEmpty);
}

// ---- the browser ------------------------------------------------------------------------

TEST_F(PartForm, APartialNumberBrowsesTheClassAndEndTakesThePart) {
  openTables();
  addPart("3-AB1", "BRAKE PAD", 7);
  const RecordRef shoe = addPart("3-AB2", "BRAKE SHOE", 4);
  addPart("4-F9", "FILTER OIL", 3);
  when("Search/Sell Parts & Supplies", typed("3-", {kTab}));
  // The browser opens on the class marker "3-", so two Downs pass 3-AB1 and reach 3-AB2, which End
  // takes over into the form.
  when("BROWSE For Parts Screen", {keys::Down, keys::Down, kEnd});
  when("BRAKE SHOE", {kEsc});
  PartFormResult result;
  play([&] { result = partForm(cx, PartFormMode::searchSell); });
  EXPECT_TRUE(term.everShown(rowSlice(kBrowseHeader, 0), 4));
  EXPECT_TRUE(term.everShown(" 3-                       DO NOT DELETE ME. SYSTEM DATA.", 5));
  EXPECT_TRUE(term.everShown(" 3-AB1                    BRAKE PAD", 6));
  EXPECT_TRUE(
      term.everShown(" 3-AB2                    BRAKE SHOE                         "
                     "          4",
                     7));
  // The list ends with class 3, although 4-F9 is the next number on file.
  EXPECT_FALSE(term.everShown("4-F9"));
  EXPECT_TRUE(term.everShown(kBrowseLegend, 25));
  EXPECT_EQ(st.work.line.Ref, shoe);
  // The full number of the chosen part replaces the partial one that was typed.
  EXPECT_EQ(st.work.line.PartNumberEntry.str(), "3-AB2");
  EXPECT_EQ(st.work.part.PartDescription.str(), "BRAKE SHOE");
}

TEST_F(PartForm, ADescriptionBrowsesIndexTwoAndNothingFoundBeeps) {
  openTables();
  addPart("3-AB1", "BRAKE PAD", 7);
  const RecordRef filter = addPart("4-F9", "FILTER OIL", 3);
  // The part number is left empty, so the start of a description decides what the browser lists.
  when("Search/Sell Parts & Supplies", seq({{kTab}, typed("fil", {kTab})}));
  when("BROWSE For Parts Screen", {kEnd});
  when("FILTER OIL", {kEsc});
  play([&] { partForm(cx, PartFormMode::searchSell); });
  EXPECT_EQ(st.work.line.Ref, filter);
  EXPECT_EQ(st.work.line.PartNumberEntry.str(), "4-F9");

  // The bell count runs on from the first half of the test, so only its increase is checked.
  const int bells = head.bells();
  when("Search/Sell Parts & Supplies", seq({{kTab}, typed("zzz", {kTab})}));
  // Nothing was found, so no browser opened and the form is still there. Esc with the part number
  // empty counts as an empty quit.
  when("Search/Sell Parts & Supplies", {kEsc});
  PartFormResult result;
  play([&] { result = partForm(cx, PartFormMode::searchSell); });
  EXPECT_GT(head.bells(), bells);
  EXPECT_TRUE(result.quitEmpty);
  EXPECT_EQ(st.work.line.Ref, 0);
}

TEST_F(PartForm, SInTheBrowserStartsASpecialOrder) {
  openTables();
  addPart("3-AB1", "BRAKE PAD", 7);
  // The partial number leads to the browser, and when "S" is chosen it becomes the number of the
  // special order, in capitals: 3-AB.
  when("Search/Sell Parts & Supplies", typed("3-ab", {kTab}));
  when("BROWSE For Parts Screen", typed("S"));
  when("Enter Part Description- ", typed("HOSE CLAMP", {keys::Enter}));
  when("HOSE CLAMP", seq({typed("1", {kTab, kClear}), typed("5", {kTab, kEnd})}));
  PartFormResult result;
  play([&] { result = partForm(cx, PartFormMode::searchSell); });
  EXPECT_FALSE(result.quit);
  EXPECT_TRUE(term.everShown("****>>> SPECIAL ORDER ITEM  <<<****", 25));
  EXPECT_TRUE(st.work.line.SpecialOrder);
  EXPECT_EQ(st.work.part.PartNo.str(), "3-AB");
  EXPECT_EQ(st.work.part.PartDescription.str(), "HOSE CLAMP");
  EXPECT_EQ(st.work.line.UnitPrice, BcdReal::fromInt(5));
  // A special order has no inventory record behind it, so its reference is 0 even though a similar
  // part was on the list.
  EXPECT_EQ(st.work.line.Ref, 0);
}

TEST_F(PartForm, BrowseRowsAndTheirSlices) {
  PartRecord p{};
  p.PartNo = partKey("12-ABC");
  p.PartDescription = "WIPER BLADE";
  p.Location = "A1";
  p.OnHand = -3;
  const std::string row = partRowText(p);
  // One blank comes before the number and the description starts at offset 26; the header has to
  // keep to the same columns.
  EXPECT_EQ(row.substr(0, 27), " 12-ABC                   W");
  // The location starts at offset 61 and the stock ends at offset 72, with room for a minus sign.
  EXPECT_EQ(row.substr(61, 12), "A1        -3");
  // A row is 81 characters long but a slice shows 78, so its end is reached by moving the slice to
  // the right.
  EXPECT_EQ(row.size(), 81u);
  EXPECT_GT(unreadableRowText().size(), 112u);
  EXPECT_EQ(unreadableRowText().substr(0, 10), "**   **   ");
  // A short text is filled with blanks to 78 characters, so it covers whatever the screen row held
  // before.
  EXPECT_EQ(rowSlice("abc", 0), "abc" + std::string(75, ' '));
  EXPECT_EQ(rowSlice(std::string(200, 'x'), 60).size(), 78u);
  // An offset too far to the right is held at 52: asking for 99 gives the same slice.
  EXPECT_EQ(rowSlice(kBrowseHeader, 99), rowSlice(kBrowseHeader, 52));
}

}  // namespace
}  // namespace ferrolin::parts::testing
