// The repair-order entry screen, the search and the four workflows, driven through the
// headless terminal over real files in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "keyfiles/checker.h"
#include "keyfiles/keyfiles.h"
#include "platform/exit.h"
#include "platform/keys.h"
#include "prompts/form_commands.h"
#include "prompts/prompts.h"
#include "prompts/scrunit.h"
#include "repairorders/entry_screen.h"
#include "repairorders/ro_search.h"
#include "repairorders/ro_workflows.h"
#include "repairorders/totals.h"
#include "repairorders/vehicle_entry.h"
#include "repairorders/vehicle_history.h"
#include "ro_orders_support.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::ro {
namespace {

namespace fk = prompts::formkeys;
using keyfiles::RecordRef;

BcdReal money(const char* text) {
  return BcdReal::fromText(text).value;
}

class RoScreensTest : public ::testing::Test {
 protected:
  // station: this program's station number on the files (0: alone).
  explicit RoScreensTest(std::uint16_t station = 0)
      : files(keyfiles::FileServiceOptions{&io, 0, true, station}) {
    files.startFileService(false, 100000, 10);
    state.setDataDirectory(dir.path());
    rof.installUnlockHook();
    answer("yy");
    rof.startingRoNumberDialogue = [this] {
      state.roNumberImage.LastRoNumber = "1000";
      rof.saveRoSettings();
    };
    EXPECT_TRUE(rof.openRoFile());
    EXPECT_TRUE(rof.openRoNumberFile());
    state.firstRun = false;
    EXPECT_TRUE(rof.loadRoSettings());
    browser.bindBrowseKey(31, 1, keys::End, 0);
    browser.bindBrowseKey(28, 1, keys::F10, 0);

    ui::FormSettings s;
    s.commands.bind(keys::End, fk::kAccept);
    s.commands.bind(keys::F4, fk::kPrintMechanics);
    s.commands.bind(keys::F6, fk::kPrintCustomer);
    s.commands.bind(keys::alt('B'), fk::kToggleBeep);
    s.idle = [] {};
    s.error = [this](const std::string& m, int, bool beep) {
      errors.push_back(m);
      errorBeeps.push_back(beep);
    };
    forms = std::make_unique<RoForms>(scr, s, state);
    cx = std::make_unique<RoContext>(RoContext{state, rof, files, scr, prompts, browser, *forms});
    cx->mechanicsCopies = &mechanicsCopies;
    cx->customerCopies = &customerCopies;
    cx->printoutHooks.printMechanicsOrder = [this] {
      printed.push_back("M" + state.roBuffer.RoNumber.str());
    };
    cx->printoutHooks.printCustomerRo = [this] {
      printed.push_back("R" + state.roBuffer.RoNumber.str());
      const bool whole = copiesWhole.empty() || copiesWhole.front();
      if (!copiesWhole.empty()) copiesWhole.erase(copiesWhole.begin());
      return whole;
    };
    cx->printoutHooks.billCustomerRo = [this] { printed.push_back("B" + state.roBuffer.RoNumber.str()); };
  }

  // Keys read by forms and lists: there at once.
  void keys(std::initializer_list<KeyCode> ks) {
    for (KeyCode k : ks) headless.pushKey(k);
  }
  void type(const std::string& text) { headless.type(text); }
  // An answer to a question or notice, which discard the keys typed ahead: it comes a while
  // later (so do the keys after it).
  void answer(const std::string& text) {
    for (char c : text) headless.pushKey(platform::keyForChar(static_cast<std::uint8_t>(c)), 5000);
  }
  void later(KeyCode k) { headless.pushKey(k, 5000); }

  RepairOrder order(const std::string& roNumber, const std::string& last, const std::string& vin,
                    const std::string& license, const std::string& phone) {
    return testing::keyedOrder(roNumber, last, vin, license, phone);
  }
  RecordRef store(RepairOrder ro) { return testing::storeOrder(rof, ro); }
  RepairOrder read(RecordRef ref) {
    RepairOrder ro{};
    files.readRecord(state.roFile, ref, &ro);
    EXPECT_TRUE(files.fileServiceOk());
    return ro;
  }
  std::vector<std::pair<std::string, RecordRef>> indexEntries(int k) {
    std::vector<std::pair<std::string, RecordRef>> out;
    std::string error;
    files.flushAllFileblocks();
    EXPECT_TRUE(keyfiles::listIndexEntries(
        state.roFileName, k,
        [&](std::string_view key, std::int32_t ref) { out.emplace_back(std::string(key), ref); },
        error))
        << error;
    return out;
  }
  // The files as the independent check sees them.
  void expectFilesClean() {
    files.flushAllFileblocks();
    for (const std::string& base : {state.roFileName, state.roNumberFileName}) {
      keyfiles::CheckReport report = keyfiles::checkFileblockFiles(base);
      EXPECT_TRUE(report.clean()) << base << ": " << ::testing::PrintToString(report.defects);
    }
  }
  std::string lastRoNumber() {
    RoNumberRecord rec{};
    files.readRecord(state.roNumberFile, 1, &rec);
    return rec.LastRoNumber.str();
  }
  std::string row(int r) { return headless.rowText(r); }
  bool sawBottom(const std::string& prefix) { return term.sawBottom(prefix); }

  testing_support::ScratchDir dir;
  platform::VirtualClock clock;
  platform::HeadlessTerminal headless{clock};
  testing_support::TestTerminal term{headless};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
  testing_support::TestPrinter printer;
  testing_support::FlakyIo io;
  keyfiles::FileService files;
  prompts::Prompts prompts{scr, files, printer};
  browser::RecordBrowser browser{files, con};
  RoState state;
  RoFiles rof{state, files, scr, prompts};
  std::unique_ptr<RoForms> forms;
  std::unique_ptr<RoContext> cx;
  std::vector<std::string> errors;
  std::vector<bool> errorBeeps;  // whether each error came while the form's beep was on
  std::vector<std::string> printed;
  std::vector<bool> copiesWhole;  // what each copy printed gives (whole when none left)
  std::uint8_t mechanicsCopies = 0;
  std::uint8_t customerCopies = 2;
};

// ---- the entry screen ---------------------------------------------------------------------

TEST_F(RoScreensTest, CreateShowsTheNextNumberWithoutTakingItAndEscGivesItBack) {
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  type("1hgcm");
  keys({keys::Esc});
  const EntryResult r = screen.run(ro, EntryMode::create);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(ro.RoNumber.str(), "1001");
  EXPECT_EQ(ro.Vin.str(), "");  // Esc writes nothing of the field being typed
  EXPECT_EQ(lastRoNumber(), "1000");
  EXPECT_EQ(state.roCounter, 1000);
  // Duplicate mode keeps the counter where the number shown put it.
  keys({keys::Esc});
  screen.run(ro, EntryMode::duplicate);
  EXPECT_EQ(state.roCounter, 1001);
}

TEST_F(RoScreensTest, EndingKeysGiveThePrintRequestAndAltBTogglesTheBeeps) {
  RoEntryScreen screen(*cx);
  const struct {
    KeyCode key;
    char request;
  } cases[] = {{keys::End, ' '}, {keys::F4, 'M'}, {keys::F6, 'R'}};
  for (const auto& c : cases) {
    RepairOrder ro = newRepairOrder();
    type("vin1");
    keys({keys::alt('B'), c.key});
    const bool mainBeep = forms->mainForm().beepOn();
    const EntryResult r = screen.run(ro, EntryMode::create);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.printRequest, c.request);
    EXPECT_EQ(state.printRequest, c.request);
    EXPECT_EQ(ro.Vin.str(), "VIN1");
    EXPECT_NE(forms->mainForm().beepOn(), mainBeep);
    EXPECT_EQ(forms->partsForm().beepOn(), forms->mainForm().beepOn());
  }
}

TEST_F(RoScreensTest, PartsLinesTakeThePrefixAndTheLookUpMovesTheCursor) {
  std::vector<std::string> asked;
  cx->lookUpPart = [&](std::string& number, FoundPart& found) {
    asked.push_back(number);
    if (number == "5-1234")
      found = {"PAD SET", money("11.00"), money("24.50")};
    else if (number == "5-777")
      found = {"ROTOR", money("20.00"), BcdReal()};
    else
      return false;
    return true;
  };
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  // To the parts field (22), open it: line 1 quantity and part number.
  for (int i = 1; i < mainfield::kPartsScreen; ++i) keys({keys::Tab});
  keys({keys::Enter});
  type("2");
  keys({keys::Tab});
  type("5-1234");
  keys({keys::Tab});  // found with a price: the cursor goes to line 2's quantity
  type("1");
  keys({keys::Tab});
  type("777");
  keys({keys::Tab});  // found without a price: the cursor stays on line 2's unit retail
  type("30");
  keys({keys::Tab});  // line 3 quantity (the unit cost is closed to the cursor)
  keys({keys::Tab});
  type("12-9");  // a two-digit class keeps the remembered prefix in front of it
  keys({keys::Tab});
  keys({keys::End, keys::End});
  screen.run(ro, EntryMode::create);

  EXPECT_EQ(asked, (std::vector<std::string>{"5-1234", "5-777", "5-12-9"}));
  EXPECT_EQ(screen.prefixMemory(), "5-");
  EXPECT_EQ(ro.Parts[0].Description.str(), "PAD SET");
  EXPECT_EQ(ro.Parts[0].UnitRetail, money("24.50"));
  EXPECT_EQ(ro.Parts[0].UnitCost, money("11.00"));
  EXPECT_EQ(ro.Parts[1].PartNumber.str(), "5-777");
  EXPECT_EQ(ro.Parts[1].UnitRetail, money("30"));
  EXPECT_EQ(ro.Parts[1].UnitCost, money("20.00"));
  EXPECT_EQ(ro.Parts[2].PartNumber.str(), "5-12-9");
  EXPECT_EQ(ro.Parts[2].Description.str(), "");
}

TEST_F(RoScreensTest, SubScreensKeepTotalsCurrentAndEscPutsTheirLinesBack) {
  state.roNumberImage.OilPerQuart = money("2.50");
  state.roNumberImage.AtfPerQuart = money("3.00");
  state.roNumberImage.AntiFreezePerGallon = money("9.00");
  state.roNumberImage.PartsStateTax = money("10");
  state.taxFractions = taxFractionsOf(state.roNumberImage);
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  ro.Parts[0].Qty = BcdReal::fromInt(3);
  ro.Parts[0].UnitRetail = money("0.33");
  state.roBuffer = ro;  // what Esc on a sub-screen puts back
  ro.Labor[0].Procedure = "Old";

  for (int i = 1; i < mainfield::kPartsScreen; ++i) keys({keys::Tab});
  // Parts: the quantity changed, then Esc: line 1 is back to 3 x 0.33.
  keys({keys::Enter});
  type("9");
  keys({keys::Tab, keys::Esc});
  // Lube: the standard prices fill in; 4 quarts of oil.
  keys({keys::Enter, keys::Tab, keys::Tab});
  type("4");
  keys({keys::Tab, keys::End});
  // Labor: one procedure, kept.
  keys({keys::Enter});
  type("Brakes");
  keys({keys::Tab});
  type("80");
  keys({keys::Tab, keys::End});
  keys({keys::End});
  screen.run(ro, EntryMode::change, mainfield::kVin);

  EXPECT_EQ(ro.Parts[0].Qty, BcdReal::fromInt(3));
  EXPECT_EQ(ro.PartsSubtotal, money("0.99"));
  EXPECT_EQ(ro.OilPerQuart, money("2.50"));
  EXPECT_EQ(ro.AtfPerQuart, money("3.00"));
  EXPECT_EQ(ro.AntiFreezePerGallon, money("9.00"));
  EXPECT_EQ(ro.OilAmount, money("10.00"));
  EXPECT_EQ(ro.Labor[0].Procedure.str(), "Brakes");
  EXPECT_EQ(ro.LaborSubtotal, money("80"));
  // 10 % state tax on parts and oil: 0.099 + 1.00.
  EXPECT_EQ(ro.StateTax, money("1.099"));
  EXPECT_EQ(ro.Total, money("92.089"));
  EXPECT_NE(row(23).find("$92.09"), std::string::npos) << row(23);
  EXPECT_NE(row(16).find("$0.99"), std::string::npos) << row(16);
}

// Esc on a sub-screen puts back what it held when it opened: in create mode the lines kept
// with End on an earlier visit stay (the RO record buffer holds nothing of them).
TEST_F(RoScreensTest, EscOnASubScreenKeepsWhatAnEarlierVisitKept) {
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  state.roBuffer = RepairOrder{};
  for (int i = 1; i < mainfield::kPartsScreen; ++i) keys({keys::Tab});
  // Parts: 2 of 5-PAD kept; then the quantity changed to 7 and Esc.
  keys({keys::Enter});
  type("2");
  keys({keys::Tab});
  type("5-PAD");
  keys({keys::Tab, keys::End});
  keys({keys::ShiftTab, keys::Enter});
  type("7");
  keys({keys::Tab, keys::Esc});
  // Labor (the main form goes on after the parts field): a procedure kept, then its charge
  // changed and Esc.
  keys({keys::Tab, keys::Enter});
  type("Brakes");
  keys({keys::Tab});
  type("80");
  keys({keys::Tab, keys::End});  // the main form goes on at Sublet
  keys({keys::ShiftTab, keys::Enter, keys::Tab});
  type("99");
  keys({keys::Tab, keys::Esc});
  // Lube: 4 quarts kept, then 9 and Esc.
  keys({keys::ShiftTab, keys::ShiftTab, keys::Enter, keys::Tab, keys::Tab});
  type("4");
  keys({keys::Tab, keys::End});
  keys({keys::ShiftTab, keys::Enter, keys::Tab, keys::Tab});
  type("9");
  keys({keys::Tab, keys::Esc});
  keys({keys::End});
  screen.run(ro, EntryMode::create);
  EXPECT_EQ(ro.Parts[0].Qty, BcdReal::fromInt(2));
  EXPECT_EQ(ro.Parts[0].PartNumber.str(), "5-PAD");
  EXPECT_EQ(ro.Labor[0].Procedure.str(), "Brakes");
  EXPECT_EQ(ro.Labor[0].Charge, money("80"));
  EXPECT_EQ(ro.OilQuarts, BcdReal::fromInt(4));
}

// A business phone not entered is stored as its picture's image, whether or not the
// cursor passed through it; an order stored without it is not changed by an edit.
TEST_F(RoScreensTest, ABusinessPhoneNotEnteredIsTheImageOnANewOrder) {
  RoEntryScreen screen(*cx);
  for (const EntryMode mode : {EntryMode::create, EntryMode::duplicate, EntryMode::change}) {
    RepairOrder ro = newRepairOrder();
    type("1hg");
    keys({keys::End});
    screen.run(ro, mode);
    EXPECT_EQ(ro.BusinessPhone.str(), mode == EntryMode::change ? "" : "(   )    -    ");
  }
  RepairOrder ro = newRepairOrder();
  ro.BusinessPhone = "(217) 555-9999";
  keys({keys::End});
  screen.run(ro, EntryMode::duplicate);
  EXPECT_EQ(ro.BusinessPhone.str(), "(217) 555-9999");
}

// Alt-B switches the main form's error beep: the form's error routine is told, so the
// field-error notice is silent too while it is off.
TEST_F(RoScreensTest, AltBSilencesTheFieldErrorNoticeToo) {
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  for (int i = 1; i < mainfield::kZip; ++i) keys({keys::Tab});
  const auto partialZip = [&] {
    keys({keys::ctrl('Y')});
    type("1 3");
    keys({keys::Tab});  // refused: "Partial entries not allowed here."
  };
  // Alt-B leaves the field, so it is cleared first.
  partialZip();
  keys({keys::ctrl('Y'), keys::alt('B')});
  partialZip();
  keys({keys::ctrl('Y'), keys::alt('B')});
  partialZip();
  keys({keys::Esc});
  screen.run(ro, EntryMode::create);
  EXPECT_EQ(errors, std::vector<std::string>(3, "Partial entries not allowed here."));
  EXPECT_EQ(errorBeeps, (std::vector<bool>{true, false, true}));
}

// ---- the search ---------------------------------------------------------------------------

TEST(RoSearchRules, KeyChoiceAndMatchTest) {
  RepairOrder c{};
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  EXPECT_FALSE(anyCriterion(c));
  c.MakeModel = "hon";
  EXPECT_EQ(searchKeyNumber(c), 0);
  c.HomePhone = "(999) 555";
  EXPECT_EQ(searchKeyNumber(c), 5);
  c.Vin = "1HG";
  EXPECT_EQ(searchKeyNumber(c), 3);
  c.LastName = "sm";
  EXPECT_EQ(searchKeyNumber(c), 2);
  c.RoNumber = "  ";
  EXPECT_EQ(searchKeyNumber(c), 2);
  c.RoNumber = "12";
  EXPECT_EQ(searchKeyNumber(c), 1);

  RepairOrder ro = newRepairOrder();
  ro.LastName = "Smith";
  ro.Vin = "1HGCM";
  ro.MakeModel = "Honda Accord";
  ro.HomePhone = "(217) 555-1234";
  EXPECT_TRUE(matchesCriteria(c, ro));  // the RO number plays no part
  c.Vin = "1HX";
  EXPECT_FALSE(matchesCriteria(c, ro));
  c.Vin = "";
  c.HomePhone = "(111) 555-12";  // the area code is ignored
  EXPECT_TRUE(matchesCriteria(c, ro));
  c.HomePhone = "(217) 556";
  EXPECT_FALSE(matchesCriteria(c, ro));
}

TEST(RoSearchRules, ListTextsAndSummary) {
  RepairOrder ro = newRepairOrder();
  ro.RoNumber = "1001";
  ro.LastName = "Smith";
  ro.FirstName = "John";
  ro.MiddleInitial = "Q";
  ro.MakeModel = "Honda Accord";
  ro.Address = "12 Main Street";
  ro.License = "ABC123";
  ro.DueDate = 0;
  EXPECT_EQ(listRowText(ro, 2).substr(0, 90),
            std::string(9, ' ') + "Smith, John" + std::string(21, ' ') +
                " Honda Acco 12 Main Str 1001" + std::string(11, ' ') + "ABC123    ");
  EXPECT_EQ(listRowText(ro, 5).substr(0, 15), "1001           ");
  for (int k = 2; k <= 5; ++k) EXPECT_LE(listRowText(ro, k).size(), 128u);
  EXPECT_EQ(listKeyTitle(2), " Key: Last Name   ");
  EXPECT_EQ(upperLimitOf("SM"), "SM" + std::string(18, '\xFF'));
  const std::vector<SummaryLine> lines = summaryLines(ro);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1].value, "John Q. Smith");
  EXPECT_EQ(lines[6].value, "  /   :  ");  // a due date of 0 is one blank; no time
}

TEST_F(RoScreensTest, RoNumberPrefixTakesTheFirstMatchWithoutAList) {
  RepairOrder a = order("1199", "Adams", "", "", "");
  RepairOrder b = order("1203", "Baker", "", "", "");
  b.Mechanic = "JOE";
  RepairOrder c = order("1205", "Cole", "", "", "");
  c.Mechanic = "JOE";
  store(a);
  store(b);
  store(c);
  RoSearch search(*cx);
  // "12" with mechanic JOE: 1203 is the first RO number from 12 that matches.
  type("12");
  for (int i = 0; i < searchfield::kMechanic; ++i) keys({keys::Tab});
  type("JOE");
  keys({keys::End});
  SearchResult r = search.searchRo('C');
  EXPECT_TRUE(r.found);
  EXPECT_EQ(state.roBuffer.LastName.str(), "Baker");
  EXPECT_EQ(state.currentKeyNumber, 1);
  // Accepted empty: not found, no message.
  keys({keys::End});
  r = search.searchRo('C');
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(r.aborted);
  for (const std::string& b : term.bottomRows())
    EXPECT_EQ(b.find("PUSH ANY KEY"), std::string::npos) << b;
  // Esc in the form.
  keys({keys::Esc});
  EXPECT_TRUE(search.searchRo('C').aborted);
}

TEST_F(RoScreensTest, NotFoundMessagesFollowTheMode) {
  store(order("1001", "Smith", "", "", ""));
  store(order("1002", "Taylor", "", "", ""));
  RoSearch search(*cx);
  const struct {
    char mode;
    std::string last;
    const char* message;
  } cases[] = {
      {'S', "ZZ", "No Record found for this key. Going to Add. (455-008)"},
      {'C', "ZZ", "No Record found for this entry. Please try again. (455-509)"},
      {'C', "SX", "No matching records.."},
  };
  for (const auto& c : cases) {
    if (c.mode != 'S') keys({keys::Tab});
    type(c.last);
    keys({keys::End});
    answer("x");
    EXPECT_FALSE(search.searchRo(c.mode).found);
    EXPECT_TRUE(sawBottom(c.message)) << c.message;
  }
}

TEST_F(RoScreensTest, TheWalkEndsPastThePrefixOrBackAtItsStart) {
  for (const char* number : {"1201", "1202"}) {
    RepairOrder ro = order(number, "Smith", "", "", "");
    ro.Mechanic = "AL";
    store(ro);
  }
  RoSearch search(*cx);
  auto searchTwelveJoe = [&] {
    type("12");
    for (int i = 0; i < searchfield::kMechanic; ++i) keys({keys::Tab});
    type("JOE");
    keys({keys::End});
    answer("x");
    return search.searchRo('C').found;
  };
  // Every order begins with 12 and none has mechanic JOE: the walk runs past the last entry,
  // on from the first, and stops where it began.
  EXPECT_FALSE(searchTwelveJoe());
  EXPECT_TRUE(sawBottom("No more matching records.."));
  // An order below the prefix: going on from the first entry meets it and stops there,
  // whatever its other fields.
  RepairOrder below = order("1100", "Smith", "", "", "");
  below.Mechanic = "JOE";
  store(below);
  EXPECT_FALSE(searchTwelveJoe());
  EXPECT_TRUE(sawBottom("No matching records.."));
  EXPECT_NE(state.roBuffer.RoNumber.str(), "1100");
  // With an order after the prefix, the walk stops there.
  store(order("1300", "Smith", "", "", ""));
  EXPECT_FALSE(searchTwelveJoe());
  EXPECT_TRUE(sawBottom("No matching records.."));
}

// An RO number not on file finds nothing, in the message of the mode; with another field
// filled, no order outside the number typed is ever opened.
TEST_F(RoScreensTest, AnRoNumberNotOnFileIsNotFoundAndNoOtherNumberIsOpened) {
  store(order("1002", "Smith", "", "", ""));
  store(order("1006", "Test", "", "", ""));
  store(order("1028", "Jones", "", "", ""));
  RoSearch search(*cx);
  const struct {
    std::string number, last;
    bool found;
    const char* message;
  } cases[] = {
      {"1001", "", false, "No Record found for this entry. Please try again. (455-509)"},
      {"1029", "", false, "No Record found for this entry. Please try again. (455-509)"},
      {"1028", "test", false, "No matching records.."},
      {"10", "test", true, ""},
      {"1002", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number + " " + c.last);
    term.forget();
    state.roBuffer = RepairOrder{};
    type(c.number);
    keys({keys::Tab});
    type(c.last);
    keys({keys::End});
    if (!c.found) answer("x");
    EXPECT_EQ(search.searchRo('C').found, c.found);
    if (c.found)
      EXPECT_EQ(state.roBuffer.RoNumber.str().substr(0, c.number.size()), c.number);
    else
      EXPECT_TRUE(sawBottom(c.message));
  }
  EXPECT_TRUE(withinPrefix("1028  ", "1028  "));
  EXPECT_FALSE(withinPrefix("1006  ", "1028  "));
  EXPECT_FALSE(withinPrefix("1029  ", "1028  "));
  EXPECT_TRUE(withinPrefix("SMITHSON", "SMITH"));
}

TEST_F(RoScreensTest, LastNamePrefixOpensTheListFromTheFirstMatch) {
  store(order("1001", "Adams", "", "", ""));
  RepairOrder s1 = order("1002", "Smith", "", "", "");
  s1.Mechanic = "AL";
  store(s1);
  RepairOrder s2 = order("1003", "smyth", "", "", "");
  s2.Mechanic = "JOE";
  store(s2);
  RepairOrder s3 = order("1004", "Smoot", "", "", "");
  s3.Mechanic = "JOE";
  store(s3);
  store(order("1005", "Taylor", "", "", ""));
  RoSearch search(*cx);
  search.title = "EDIT/CHANGE an Existing Repair Order";
  keys({keys::Tab});
  type("sm");
  for (int i = 1; i < searchfield::kMechanic; ++i) keys({keys::Tab});
  type("JOE");
  keys({keys::End});
  // The list: Smoot (first match in key order), Smyth; Down, then Enter (which only draws
  // the list again, from the same first entry), then End takes Smyth.
  keys({keys::Down, keys::Enter, keys::End});
  std::vector<std::string> shown;
  browser.setIdleHook([&] {
    shown.clear();
    for (int r = 2; r <= 8; ++r) shown.push_back(con.screen().rowText(r));
  });
  const SearchResult r = search.searchRo('C');
  EXPECT_TRUE(r.found);
  EXPECT_EQ(state.roBuffer.RoNumber.str(), "1003");
  EXPECT_EQ(state.currentKeyNumber, 2);
  EXPECT_EQ(state.currentKeyText.str(), "SMYTH");
  // The list as it stood while waiting: the key title, the header, the range from the first
  // match to the last name beginning with SM, whatever the other criteria say.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0].substr(61, 18), " Key: Last Name   ");
  EXPECT_EQ(shown[2].substr(1, 20), "Repair     Name     ");
  EXPECT_EQ(shown[3].substr(1, 30), "  /  /   Smoot, " + std::string(14, ' '));
  EXPECT_EQ(shown[4].substr(1, 30), "  /  /   smyth, " + std::string(14, ' '));
  EXPECT_EQ(shown[5].substr(1, 78), std::string(78, ' '));
}

TEST_F(RoScreensTest, TheListScrollsSidewaysNoFurtherThanFiftyColumns) {
  RepairOrder ro = order("1001", "Smith", "", "LIC1", "");
  ro.Notes = "front brakes squeal when cold";
  store(ro);
  RoSearch search(*cx);
  keys({keys::Tab});
  type("smith");
  keys({keys::End});
  for (int i = 0; i < 60; ++i) keys({keys::Right});
  keys({keys::End});
  std::string header, line;
  browser.setIdleHook([&] {
    header = con.screen().rowText(4).substr(1, 78);
    line = con.screen().rowText(5).substr(1, 78);
  });
  EXPECT_TRUE(search.searchRo('C').found);
  const auto shownFrom = [](const std::string& text, std::size_t from) {
    std::string t = from < text.size() ? text.substr(from) : std::string();
    t.resize(78, ' ');
    return t;
  };
  EXPECT_EQ(header, shownFrom(listHeader(2), 50));
  EXPECT_EQ(line, shownFrom(listRowText(ro, 2), 50));
}

TEST_F(RoScreensTest, SequentialSearchAsksAboutEachMatch) {
  RepairOrder a = order("1001", "Adams", "", "", "");
  a.MakeModel = "Honda Civic";
  RepairOrder b = order("1002", "Baker", "", "", "");
  b.MakeModel = "Honda Fit";
  RepairOrder c = order("1003", "Cole", "", "", "");
  c.MakeModel = "HONDA Accord";
  RepairOrder d = order("1004", "Dunn", "", "", "");
  d.MakeModel = "Ford";
  store(a);
  const RecordRef gone = store(b);
  store(c);
  store(d);
  // A deleted record's place is passed over.
  ASSERT_TRUE(rof.deleteRo(buildIndexKeys(b), gone));
  RoSearch search(*cx);
  for (int i = 0; i < searchfield::kMakeModel; ++i) keys({keys::Tab});
  type("honda");
  keys({keys::End});
  answer("nn");
  answer("x");
  EXPECT_FALSE(search.searchRo('C').found);
  EXPECT_TRUE(sawBottom("No more matching records...."));

  for (int i = 0; i < searchfield::kMakeModel; ++i) keys({keys::Tab});
  type("honda");
  keys({keys::End});
  answer("ny");
  EXPECT_TRUE(search.searchRo('C').found);
  EXPECT_EQ(state.roBuffer.LastName.str(), "Cole");
  EXPECT_EQ(state.currentRecordRef, 3);
}

TEST_F(RoScreensTest, SequentialSearchShowsEachRecordAsItStandsAfterTheQuestionBefore) {
  // More orders than one read takes: the search goes on past the block it read first.
  std::vector<RecordRef> refs;
  for (int i = 1; i <= 150; ++i) {
    RepairOrder o = order(std::to_string(2000 + i), "Owner", "", "", "");
    o.MakeModel = i == 2 || i == 10 || i == 140 ? "HONDA" : "FORD";
    refs.push_back(store(o));
  }
  // While the first match is asked about, another desk changes the next match, read with it,
  // to a Ford.
  bool changed = false;
  term.onWait = [&] {
    if (changed || row(25).find("Is this the record you Want?") == std::string::npos) return;
    changed = true;
    RepairOrder o = read(refs[9]);
    o.MakeModel = "FORD";
    files.rewriteRecord(state.roFile, refs[9], &o);
    files.flushAllFileblocks();
  };
  RoSearch search(*cx);
  for (int i = 0; i < searchfield::kMakeModel; ++i) keys({keys::Tab});
  type("honda");
  keys({keys::End});
  answer("ny");
  EXPECT_TRUE(search.searchRo('C').found);
  EXPECT_TRUE(changed);
  EXPECT_EQ(state.currentRecordRef, refs[139]);
  EXPECT_EQ(state.roBuffer.RoNumber.str(), "2140");
  EXPECT_FALSE(term.everShown("2010"));
}

// ---- the workflows ------------------------------------------------------------------------

// ---- the vehicle: VIN check and decode, history --------------------------------------------

TEST_F(RoScreensTest, AFaultyVinIsReportedWithTheFormsBeepAndStoredAsTyped) {
  RoEntryScreen screen(*cx);
  std::vector<std::pair<std::string, bool>> reported;  // message, beep
  forms->mainForm().setErrorHook(
      [&](const std::string& m, int, bool beep) { reported.emplace_back(m, beep); });
  RepairOrder ro = newRepairOrder();
  type("1fbne3be1cdb23596");
  keys({keys::Tab, keys::ShiftTab, keys::alt('B')});  // warned; back; the beep switched off
  keys({keys::Tab, keys::End});                       // warned again, quietly; stored
  const EntryResult r = screen.run(ro, EntryMode::create);
  const std::string warning = "VIN check digit is 1, it should be X: please check the VIN.";
  EXPECT_EQ(reported,
            (std::vector<std::pair<std::string, bool>>{{warning, true}, {warning, false}}));
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(ro.Vin.str(), "1FBNE3BE1CDB23596");
  // A faulty VIN is not decoded: Year and Make/Model stay empty.
  EXPECT_EQ(ro.ModelYear.str(), "");
  EXPECT_EQ(ro.MakeModel.str(), "");
}

TEST_F(RoScreensTest, ASoundVinFillsOnlyEmptyFieldsAndShowsTheDecode) {
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  type("1facp45exlf192944");
  keys({keys::Tab, keys::End});
  screen.run(ro, EntryMode::create);
  EXPECT_EQ(ro.ModelYear.str(), "90");
  EXPECT_EQ(ro.MakeModel.str(), "Ford");
  EXPECT_TRUE(sawBottom("VIN: 1990 Ford - FORD MOTOR COMPANY, UNITED STATES (USA)"));
  EXPECT_TRUE(errors.empty()) << errors.front();

  // What the writer typed stays, whatever the VIN says.
  ro.ModelYear = "91";
  ro.MakeModel = "Taurus wagon";
  keys({keys::Tab, keys::End});
  screen.run(ro, EntryMode::change, mainfield::kVin);
  EXPECT_EQ(ro.ModelYear.str(), "91");
  EXPECT_EQ(ro.MakeModel.str(), "Taurus wagon");
  // A partial VIN is neither checked nor decoded.
  RepairOrder partial = newRepairOrder();
  term.forget();
  type("1fbne3");
  keys({keys::Tab, keys::End});
  screen.run(partial, EntryMode::create);
  EXPECT_EQ(partial.ModelYear.str(), "");
  EXPECT_EQ(row(25).substr(0, 17), "Enter the Mileage");
  EXPECT_TRUE(errors.empty());
}

TEST_F(RoScreensTest, TheHistoryHoldsTheVehiclesOrdersNewestFirst) {
  const std::string vin = "1FACP45EXLF192944";
  auto stored = [&](const std::string& number, const std::string& v, const std::string& lic) {
    return store(order(number, "Smith", v, lic, ""));
  };
  stored("1001", vin, "");
  stored("999", vin, "");
  stored("1003", vin, "");
  stored("1002", "1FACP45EXLF192945", "");  // the same first 16 characters
  const RecordRef gone = stored("1010", vin, "");
  stored("1004", "", "ABC123");
  stored("1005", "", "ABC1234");
  ASSERT_TRUE(rof.deleteRo(buildIndexKeys(read(gone)), gone));

  auto numbers = [&](const std::string& v, const std::string& lic) {
    std::vector<VehicleOrder> orders;
    EXPECT_EQ(collectVehicleOrders(files, state.roFile, vehicleKeyOf(v, lic), orders), 0);
    std::vector<std::string> out;
    for (const VehicleOrder& o : orders) out.push_back(o.roNumber);
    return out;
  };
  using Numbers = std::vector<std::string>;
  // A whole VIN exactly (the deleted order left out), the RO numbers by their value.
  EXPECT_EQ(numbers(vin, "ABC123"), (Numbers{"1003", "1001", "999"}));
  EXPECT_EQ(numbers(" 1facp45exlf192944", ""), (Numbers{"1003", "1001", "999"}));
  // A shorter one as the start of the VIN.
  EXPECT_EQ(numbers("1FACP45EXLF1929", ""), (Numbers{"1003", "1002", "1001", "999"}));
  // Without a VIN, the licence exactly.
  EXPECT_EQ(numbers("", "abc123"), (Numbers{"1004"}));
  EXPECT_EQ(numbers("", "ABC12"), (Numbers{}));
  EXPECT_EQ(numbers("2G1WB5E37E1110567", ""), (Numbers{}));
  EXPECT_EQ(vehicleKeyOf("", "").index, 0);

  RepairOrder ro = newRepairOrder();
  ro.RoNumber = "1001";
  ro.DueDate = dayNumberOf(24, 12, 2026);
  ro.Mileage = "123456";
  ro.Total = money("1234.56");
  ro.Labor[1].Procedure = "Brakes front";  // the first labor line that holds one
  ro.Labor[2].Procedure = "Alignment";
  EXPECT_EQ(historyLine(ro), "1001    12/24/26   123456   $1,234.56  Brakes front");
  EXPECT_EQ(historyLine(newRepairOrder()), std::string(32, ' ') + "$0.00  ");
}

TEST_F(RoScreensTest, F9ListsTheHistoryEnterShowsAnOrderPPrintsAndEscGoesBack) {
  const std::string vin = "1FACP45EXLF192944";
  for (const char* number : {"1001", "1002", "1003"}) {
    RepairOrder o = order(number, "Smith", vin, "", "");
    o.Labor[0].Procedure = std::string("Work of ") + number;
    store(o);
  }
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  type("1facp45exlf192944");
  keys({keys::F9, keys::Down, keys::Enter});  // the list; the summary of the second
  keys({platform::keyForChar('x')});          // back to the list
  keys({platform::keyForChar('p')});          // printed (dropping the keys typed ahead)
  for (KeyCode k : {keys::Esc, keys::Tab, keys::End}) later(k);  // back to the form; stored
  screen.run(ro, EntryMode::create);

  EXPECT_TRUE(term.everShown(kHistoryTitle, 3));
  EXPECT_TRUE(term.everShown(historyHeader(), 4));
  for (auto [row, number] : {std::pair{5, "1003"}, {6, "1002"}, {7, "1001"}})
    EXPECT_TRUE(term.everShown(" " + std::string(number) + "    ", row)) << number;
  EXPECT_TRUE(term.everShown("   RO Number:", 3));
  EXPECT_TRUE(term.everShown("1002", 3));
  EXPECT_FALSE(term.everShown("1003", 3));
  EXPECT_EQ(printer.jobNames, (std::vector<std::string>{"vehicle-history-" + vin}));
  EXPECT_NE(printer.printed.find("Vehicle History  VIN " + vin), std::string::npos);
  const auto first = printer.printed.find("1003 ");
  const auto last = printer.printed.find("1001 ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, last);
  EXPECT_NE(printer.printed.find("Work of 1001\r\n"), std::string::npos);
  // The form went on as it was: the VIN typed, the decode taken, the new order's number.
  EXPECT_EQ(ro.Vin.str(), vin);
  EXPECT_EQ(ro.RoNumber.str(), "1001");  // the orders above were put on file without numbers
  EXPECT_EQ(ro.MakeModel.str(), "Ford");
}

TEST_F(RoScreensTest, AnOrderDeletedAtAnotherStationWhileListedIsNotShown) {
  const std::string vin = "1FACP45EXLF192944";
  store(order("1001", "Smith", vin, "", ""));
  const RecordRef second = store(order("1002", "Smith", vin, "", ""));
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  ro.Vin = vin;
  bool deleted = false;
  term.onWait = [&] {
    if (deleted || !term.everShown(kHistoryTitle, 3)) return;
    deleted = true;  // the other station, while the list waits for a key
    ASSERT_TRUE(rof.deleteRo(buildIndexKeys(read(second)), second));
  };
  keys({keys::F9, keys::Enter});  // the newest, 1002: gone
  for (KeyCode k : {keys::Esc, keys::Esc}) later(k);
  screen.run(ro, EntryMode::change, mainfield::kMileage);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(sawBottom(kOrderGone));
  EXPECT_FALSE(term.everShown("   RO Number:", 3));
}

TEST_F(RoScreensTest, F9WithoutAVehicleOrWithoutOrdersSaysSo) {
  RoEntryScreen screen(*cx);
  RepairOrder ro = newRepairOrder();
  keys({keys::F9});
  later(keys::Esc);  // after the error line, which drops the keys typed ahead
  screen.run(ro, EntryMode::create);
  EXPECT_TRUE(sawBottom(kNoVehicleNamed));
  ro.Vin = "2G1WB5E37E1110567";
  keys({keys::F9});
  later(keys::Esc);
  screen.run(ro, EntryMode::change, mainfield::kMileage);
  EXPECT_TRUE(sawBottom(kNoVehicleOrders));
  EXPECT_FALSE(term.everShown(kHistoryTitle, 3));
}

TEST_F(RoScreensTest, CreateStoresWithItsKeysAndPrintsTheMechanicsOrder) {
  RoWorkflows w(*cx);
  type("1hgcm82633a004352");
  for (int i = mainfield::kVin; i < mainfield::kLastName; ++i) keys({keys::Tab});
  type("smith");
  keys({keys::F4});
  w.createRoWorkflow();
  EXPECT_EQ(lastRoNumber(), "1001");
  EXPECT_EQ(indexEntries(2),
            (std::vector<std::pair<std::string, RecordRef>>{{"SMITH               ", 1}}));
  EXPECT_EQ(read(1).RoNumber.str(), "1001");
  EXPECT_EQ(printed, (std::vector<std::string>{"M1001"}));
  EXPECT_EQ(mechanicsCopies, 1);  // a count of 0 is taken as 1
  EXPECT_EQ(printer.jobs, (std::vector<std::string>{"LPT1"}));
  expectFilesClean();

  // The printer not ready: the create's question; "N" leaves the order stored, unprinted.
  printed.clear();
  printer.ready[0] = false;
  type("vin3");
  keys({keys::F4});
  answer("n");
  w.createRoWorkflow();
  EXPECT_TRUE(sawBottom("ERROR printer not working, Retry (Y/N)?  [N]"));
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(lastRoNumber(), "1002");
  printer.ready[0] = true;

  // F6 in create: told once, nothing printed.
  printed.clear();
  type("vin2");
  keys({keys::F6});
  answer("x");
  w.createRoWorkflow();
  EXPECT_TRUE(sawBottom("You may only print a MECHANICS list here.  Select \"Edit\" for RO. "));
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(lastRoNumber(), "1003");
}

TEST_F(RoScreensTest, CreateWithoutIdentifyingDataTakesNoNumber) {
  RoWorkflows w(*cx);
  for (int i = mainfield::kVin; i < mainfield::kNotes; ++i) keys({keys::Tab});
  type("just a note");
  keys({keys::End});
  answer("x");
  w.createRoWorkflow();
  EXPECT_TRUE(sawBottom("ERROR.. Insufficient information to create this Repair Order..."));
  EXPECT_EQ(lastRoNumber(), "1000");
  EXPECT_TRUE(indexEntries(1).empty());
  // Esc takes no number either: the next order gets 1001.
  keys({keys::Esc});
  w.createRoWorkflow();
  type("v");
  keys({keys::End});
  w.createRoWorkflow();
  EXPECT_EQ(read(1).RoNumber.str(), "1001");
}

// The starting number left with Esc: the RO-number file has no record, so no number can be
// taken, and an order is not stored without one.
TEST_F(RoScreensTest, WithoutAnRoNumberRecordNothingIsStored) {
  ASSERT_TRUE(rof.closeRoNumberFile());
  state.roNumberFile = nullptr;
  for (const char* ext : {".DAT", ".IX"}) std::remove((state.roNumberFileName + ext).c_str());
  rof.startingRoNumberDialogue = [] {};
  answer("y");
  ASSERT_TRUE(rof.openRoNumberFile());
  state.firstRun = false;
  RoWorkflows w(*cx);
  answer("x");  // "No RO # Record found" as the screen opens
  later(KeyCode{'v'});
  keys({keys::F4});
  answer("xx");  // the same as the number is taken, then why nothing was stored
  w.createRoWorkflow();
  EXPECT_TRUE(sawBottom("No RO # could be taken: this Repair Order was not stored."));
  EXPECT_TRUE(indexEntries(1).empty());
  EXPECT_TRUE(printed.empty());
  expectFilesClean();
}

TEST_F(RoScreensTest, ATakenNumberIsAskedAboutAndTheNextOneStored) {
  store(order("1001", "Other", "", "", ""));
  RoWorkflows w(*cx);
  type("vin");
  keys({keys::End});
  answer("y");
  later(keys::End);  // the screen again, now showing 1002
  w.createRoWorkflow();
  EXPECT_TRUE(sawBottom("The location already exists. Try again? -Y/N"));
  EXPECT_EQ(read(2).RoNumber.str(), "1002");
  EXPECT_EQ(read(2).Vin.str(), "VIN");
  EXPECT_EQ(lastRoNumber(), "1002");
  expectFilesClean();
}

// A full disk during a store: the operator is told why, the order (with nothing of it or its
// number stored) stays on its screen, and End stores it once there is room. A disk that keeps
// failing ends the program only when the operator gives up its retries outside a store.
TEST_F(RoScreensTest, AFullDiskDuringAStoreKeepsTheOrderOnItsScreenToStoreAgain) {
  RoWorkflows w(*cx);
  type("vin");
  keys({keys::End});
  cx->lookUpPart = nullptr;
  io.writeErrno = ENOSPC;
  io.failWritesTo = "FERROLIN.JNL";
  io.failWrites = 1;  // the one commit; room again after it
  answer(" ");
  later(keys::End);
  w.createRoWorkflow();
  EXPECT_TRUE(
      sawBottom("Disk error 10140: Repair Order NOT stored. Check the disk! PUSH ANY KEY."));
  EXPECT_TRUE(term.everShown(1, 24, "FERROLIN.JNL: no space left on device"));
  EXPECT_EQ(read(1).RoNumber.str(), "1001");
  EXPECT_EQ(read(1).Vin.str(), "VIN");
  EXPECT_EQ(lastRoNumber(), "1001");  // the number taken once, with the order
  EXPECT_EQ(indexEntries(1).size(), 1u);
  expectFilesClean();
}

TEST_F(RoScreensTest, AddPartsAndAddLaborStartOnTheirFields) {
  store(order("1001", "Smith", "", "", ""));
  for (const int start : {mainfield::kPartsScreen, mainfield::kLaborScreen}) {
    RoWorkflows w(*cx);
    state.editStartField = static_cast<std::int16_t>(start);
    type("1001");
    keys({keys::End, keys::Enter});
    std::string opened;
    forms->partsForm().setIdle([&] { opened = "parts"; });
    forms->laborForm().setIdle([&] { opened = "labor"; });
    keys({keys::Esc, keys::Esc});
    w.editRoWorkflow();
    EXPECT_EQ(opened, start == mainfield::kPartsScreen ? "parts" : "labor");
  }
}

TEST_F(RoScreensTest, DuplicateCopiesTheCustomerAndVehicleOnly) {
  RepairOrder old = order("999", "Smith", "1HG", "ABC123", "(217) 555-1234");
  old.FirstName = "John";
  old.Mileage = "45000";
  old.Mechanic = "JOE";
  old.Notes = "brakes";
  old.BusinessPhone = "(217) 555-9999";
  old.Labor[0].Procedure = "Brakes";
  old.Labor[0].Charge = money("80");
  old.FirstUseDate = 100;
  store(old);
  RoWorkflows w(*cx);
  type("smi");  // the form starts on Last Name; the list follows
  keys({keys::End, keys::End});
  keys({keys::End});  // the new order as copied
  w.duplicateRoWorkflow();
  const RepairOrder dup = read(2);
  EXPECT_EQ(dup.RoNumber.str(), "1001");
  EXPECT_EQ(dup.LastName.str(), "Smith");
  EXPECT_EQ(dup.FirstName.str(), "John");
  EXPECT_EQ(dup.Vin.str(), "1HG");
  EXPECT_EQ(dup.BusinessPhone.str(), "(217) 555-9999");
  EXPECT_EQ(dup.FirstUseDate.get(), 100);
  EXPECT_EQ(dup.Mileage.str(), "");
  EXPECT_EQ(dup.Mechanic.str(), "");
  EXPECT_EQ(dup.Notes.str(), "");
  EXPECT_EQ(dup.Labor[0].Procedure.str(), "");
  EXPECT_TRUE(dup.LaborSubtotal.isZero());
  EXPECT_EQ(dup.DueDate.get(), kNoDate);
  expectFilesClean();
}

// A duplicate that found nothing and was then refused for want of identifying data prints
// no mechanics order: the number it showed was never taken and goes to the next car.
TEST_F(RoScreensTest, ARefusedDuplicatePrintsNothing) {
  RoWorkflows w(*cx);
  type("zzz");
  keys({keys::End});
  answer("x");  // "No Record found for this key. Going to Add. (455-008)"
  later(keys::F4);
  answer("x");
  w.duplicateRoWorkflow();
  EXPECT_TRUE(sawBottom("ERROR.. Insufficient information to create this Repair Order..."));
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(lastRoNumber(), "1000");
}

// A duplicate that found nothing goes on with an order without a date of first use (not
// day 0, which prints as 1/01/00).
TEST_F(RoScreensTest, ADuplicateWithoutAMatchHasNoDateOfFirstUse) {
  RoWorkflows w(*cx);
  type("zzz");
  keys({keys::End});
  answer("x");  // "No Record found for this key. Going to Add. (455-008)"
  for (KeyCode k : {platform::keyForChar('1'), platform::keyForChar('h'), keys::End}) later(k);
  w.duplicateRoWorkflow();
  const RepairOrder stored = read(1);
  EXPECT_EQ(stored.Vin.str(), "1H");
  EXPECT_EQ(stored.FirstUseDate.get(), kNoDate);
  EXPECT_EQ(stored.BusinessPhone.str(), "(   )    -    ");
}

TEST_F(RoScreensTest, EditChangingTheLastNameReplacesOnlyItsKey) {
  store(order("1001", "Smith", "1HG", "ABC123", "(217) 555-1234"));
  const auto before =
      std::vector{indexEntries(1), indexEntries(3), indexEntries(4), indexEntries(5)};
  RoWorkflows w(*cx);
  state.editStartField = mainfield::kVin;
  type("1001");
  keys({keys::End});
  for (int i = mainfield::kVin; i < mainfield::kLastName; ++i) keys({keys::Tab});
  keys({keys::Home});
  type("Jones");
  keys({keys::Del, keys::End});
  w.editRoWorkflow();
  EXPECT_EQ(read(1).LastName.str(), "Jones");
  EXPECT_EQ(indexEntries(2),
            (std::vector<std::pair<std::string, RecordRef>>{{"JONES               ", 1}}));
  EXPECT_EQ((std::vector{indexEntries(1), indexEntries(3), indexEntries(4), indexEntries(5)}),
            before);
  EXPECT_EQ(state.printRequest, ' ');
  expectFilesClean();
}

// The same screens at station 1, with another station on the same files.
class RoStationScreensTest : public RoScreensTest {
 protected:
  RoStationScreensTest() : RoScreensTest(1) {
    other.startFileService(false, 100000, 10);
    other.openFileblock(otherRoFile, state.roFileName, false, false, false, true);
    EXPECT_TRUE(other.fileServiceOk()) << other.isamError();
  }
  ~RoStationScreensTest() override { other.stopFileService(); }
  // Whether the other station can take the repair-order file's lock now.
  bool otherCanLock() {
    other.lockFileblock(otherRoFile);
    const bool locked = other.fileServiceOk();
    if (locked) other.unlockFileblock(otherRoFile);
    return locked;
  }

  keyfiles::FileService other{keyfiles::FileServiceOptions{nullptr, 0, true, 2}};
  keyfiles::FileblockHandle otherRoFile = nullptr;
};

// The tone of a store sounds with the repair-order file given back, whatever follows it: the
// store itself, and the question about a changed RO number.
TEST_F(RoStationScreensTest, TheToneOfAStoreSoundsWithTheFileUnlocked) {
  store(order("1001", "Smith", "1HG", "ABC123", ""));
  std::vector<bool> freeDuringTone;
  term.onSound = [&](int hz) {
    if (hz == 20) freeDuringTone.push_back(otherCanLock());
  };
  RoWorkflows w(*cx);
  state.editStartField = mainfield::kVin;
  type("1001");
  keys({keys::End});
  for (int i = mainfield::kVin; i < mainfield::kLastName; ++i) keys({keys::Tab});
  keys({keys::Home});
  type("Jones");
  keys({keys::Del, keys::End});
  w.editRoWorkflow();
  EXPECT_EQ(read(1).LastName.str(), "Jones");
  EXPECT_EQ(freeDuringTone, std::vector<bool>{true});
  expectFilesClean();
}

TEST_F(RoScreensTest, EditWithoutChangesStillPrintsAndTheCustomerOrderIsStoredAfter) {
  store(order("1001", "Smith", "", "", ""));
  cx->twoPrinters = true;
  RoWorkflows w(*cx);
  state.editStartField = mainfield::kVin;
  type("1001");
  keys({keys::End, keys::F4});
  w.editRoWorkflow();
  EXPECT_EQ(printed, (std::vector<std::string>{"M1001"}));
  EXPECT_EQ(printer.jobs, (std::vector<std::string>{"LPT2"}));

  // F6: LPT1, two copies, the parts posted with the first; LPT1 not ready first.
  printed.clear();
  printer.ready[0] = false;
  type("1001");
  keys({keys::End, keys::F6});
  answer("n");
  w.editRoWorkflow();
  EXPECT_TRUE(sawBottom("ERROR printer (LPT1) not available, try again (Y/N)?  [N]"));
  printer.ready[0] = true;
  EXPECT_TRUE(printed.empty());
  type("1001");
  keys({keys::End, keys::F6});
  w.editRoWorkflow();
  EXPECT_EQ(printed, (std::vector<std::string>{"R1001", "R1001", "B1001"}));
  EXPECT_EQ(printer.jobs.back(), "LPT1");
  expectFilesClean();
}

TEST_F(RoScreensTest, OnlyAPrintRequestThatPrintedBillsTheOrder) {
  // Printed: the first copy whole and the job ended well. Otherwise nothing is billed (no
  // stock, no ledger entry), the operator is told, and the next request bills.
  struct Case {
    std::vector<bool> copies;
    int closeResult;
    bool billed;
  };
  const Case cases[] = {
      {{true, true}, 0, true},
      {{false, true}, 0, false},
      {{true, false}, 0, true},  // the next request bills; the second copy does not decide
      {{true, true}, 1, false},  // the spooler's command did not exit 0
      {{true}, 0, true},
  };
  store(order("1001", "Smith", "", "", ""));
  RoWorkflows w(*cx);
  state.editStartField = mainfield::kVin;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.copies) + " close " + std::to_string(c.closeResult));
    printed.clear();
    copiesWhole = c.copies;
    printer.closeResult = c.closeResult;
    type("1001");
    keys({keys::End, keys::F6});
    if (!c.billed) later(keys::Enter);
    w.editRoWorkflow();
    const bool billed = !printed.empty() && printed.back() == "B1001";
    EXPECT_EQ(billed, c.billed);
    EXPECT_EQ(sawBottom("The customer RO did not print whole: no parts left the stock. PUSH ANY "
                        "KEY."),
              !c.billed);
    printer.closeResult = 0;
    term.forgetAll();
  }
  expectFilesClean();
}

TEST_F(RoScreensTest, APrintoutThatChangedNothingLeavesTheRecordAsItIs) {
  const RecordRef ref = store(order("1001", "Smith", "1FTEF14N9RLA1234", "", ""));
  RoWorkflows w(*cx);
  // Nothing of the order changes in printing: the record is not written again (a write
  // would fail here and end the program).
  io.failWrites = 1000;
  io.failWritesTo = "RO_File.DAT";
  type("1001");
  keys({keys::End, keys::F6});
  w.editRoWorkflow();
  EXPECT_EQ(printed, (std::vector<std::string>{"R1001", "R1001", "B1001"}));
  // The printout pads the VIN to 17: the order as printed is stored.
  io.failWrites = 0;
  cx->printoutHooks.printCustomerRo = [this] {
    state.roBuffer.Vin = "1FTEF14N9RLA1234 ";
    return true;
  };
  type("1001");
  keys({keys::End, keys::F6});
  w.editRoWorkflow();
  EXPECT_EQ(read(ref).Vin.str(), "1FTEF14N9RLA1234 ");
  expectFilesClean();
}

TEST_F(RoScreensTest, EditRefusesToOverwriteAnotherStationsChangeOrDeletion) {
  // Another station changes or deletes the record while this one edits it: the look-up
  // hook, which runs while the entry screen is open, does it.
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted);
    const RecordRef ref = store(order(deleted ? "1002" : "1001", "Smith", "", "", ""));
    RoWorkflows w(*cx);
    state.editStartField = mainfield::kVin;
    cx->lookUpPart = [&](std::string&, FoundPart&) {
      RepairOrder other = read(ref);
      if (deleted) {
        rof.deleteRo(buildIndexKeys(other), ref);
      } else {
        other.Notes = "changed elsewhere";
        files.rewriteRecord(state.roFile, ref, &other);
      }
      return false;
    };
    type(deleted ? "1002" : "1001");
    keys({keys::End});
    for (int i = mainfield::kVin; i < mainfield::kPartsScreen; ++i) keys({keys::Tab});
    keys({keys::Enter, keys::Tab});
    type("99");
    keys({keys::Tab, keys::End, keys::F4});
    answer("x");
    w.editRoWorkflow();
    if (deleted) {
      EXPECT_TRUE(sawBottom("The record has been deleted by someone else since you accessed it."));
      EXPECT_TRUE(indexEntries(2).size() == 1u);
      // Nothing is printed of an order that is gone.
      EXPECT_TRUE(printed.empty());
    } else {
      EXPECT_TRUE(sawBottom("The record has been changed by someone else since you accessed it."));
      EXPECT_EQ(read(ref).Notes.str(), "changed elsewhere");
      EXPECT_EQ(read(ref).Parts[0].PartNumber.str(), "");
      EXPECT_EQ(state.roBuffer.Notes.str(), "changed elsewhere");
      // The print that follows prints the other station's version.
      EXPECT_EQ(printed, (std::vector<std::string>{"M1001"}));
      printed.clear();
    }
    expectFilesClean();
  }
}

TEST_F(RoScreensTest, DeleteLeavesARecordChangedMeanwhile) {
  const RecordRef ref = store(order("1001", "Smith", "", "", ""));
  RoWorkflows w(*cx);
  // Another station changes the record while the question is on the screen.
  bool changed = false;
  term.onWait = [&] {
    if (changed || row(25).find("Should the record really be deleted?") == std::string::npos)
      return;
    changed = true;
    RepairOrder other = read(ref);
    other.Notes = "changed elsewhere";
    files.rewriteRecord(state.roFile, ref, &other);
  };
  type("1001");
  keys({keys::End});
  answer("y");
  answer("x");
  answer("x");
  later(keys::Esc);
  w.deleteRoWorkflow();
  EXPECT_TRUE(sawBottom("Unable to Delete, another station has modified this record."));
  EXPECT_TRUE(sawBottom("Call up the record and check changes then try again."));
  EXPECT_EQ(read(ref).Notes.str(), "changed elsewhere");
  EXPECT_EQ(indexEntries(1).size(), 1u);
  expectFilesClean();
}

TEST_F(RoScreensTest, DeleteAsksFirstAndRemovesTheRecordWithItsKeys) {
  store(order("1001", "Smith", "1HG", "ABC123", "(217) 555-1234"));
  store(order("1002", "Jones", "2HG", "XYZ", ""));
  RoWorkflows w(*cx);
  type("1001");
  keys({keys::End});
  answer("n");
  later(KeyCode{'1'});
  type("001");
  keys({keys::End});
  answer("y");
  later(keys::Esc);
  w.deleteRoWorkflow();
  EXPECT_TRUE(sawBottom("Should the record really be deleted? -Y/N"));
  EXPECT_EQ(indexEntries(1), (std::vector<std::pair<std::string, RecordRef>>{{"1002  ", 2}}));
  EXPECT_EQ(indexEntries(2).size(), 1u);
  EXPECT_EQ(indexEntries(5).size(), 1u);
  expectFilesClean();
}

}  // namespace
}  // namespace ferrolin::ro
