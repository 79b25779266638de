/*
 * Drives the repair-order entry forms through a headless terminal in virtual time and checks what
 * they show, compute and store. A test builds the forms over the fixture's state, queues key
 * presses, runs one form from a chosen field, and then reads the working record, the recorded
 * errors or help topics, or the cells of the console's screen. Keys must be queued before run(),
 * which consumes them, and each script ends in Esc so that run() returns. Expected amounts are
 * small enough to check by hand.
 */
#include "repairorders/entry_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "prompts/scrunit.h"
#include "ui/console.h"

namespace ferrolin::ro {
namespace {

constexpr int kAccept = 34;  // End, as the program binds it
constexpr int kBeep = 33;    // Alt-B, as the program binds it

// Amounts are given as text, so 0.33 reaches the decimal type without passing through a binary
// double.
BcdReal money(const char* text) {
  return BcdReal::fromText(text).value;
}

class EntryFormsTest : public ::testing::Test {
 protected:
  EntryFormsTest() : term(clock), con(term, clock), scr(con) {}

  // The error and help hooks append to the fixture's vectors instead of drawing anything, so a
  // test can compare the exact sequence of calls.
  ui::FormSettings settings() {
    ui::FormSettings s;
    s.commands.bind(keys::End, kAccept);
    // Only Alt-B is bound to kBeep here; the Alt-S binding that the first test looks up is added
    // by the forms themselves.
    s.commands.bind(keys::alt('B'), kBeep);
    s.idle = [] {};
    s.error = [this](const std::string& m, int code, bool) { errors.emplace_back(m, code); };
    s.help = [this](int topic) { topics.push_back(topic); };
    return s;
  }
  // Replaces any forms built earlier, so a reference from a previous call must not be used
  // afterwards. The working copy starts afresh, while state, errors and topics carry over within
  // the test.
  RoForms& build() {
    forms = std::make_unique<RoForms>(scr, settings(), state);
    return *forms;
  }
  void keys(std::initializer_list<KeyCode> ks) {
    for (KeyCode k : ks) term.pushKey(k);
  }
  // Reads the console's own screen rather than the terminal's, so the text is there whether or not
  // it has been presented.
  std::string row(int r) { return con.screen().rowText(r); }
  // Columns count from 1 as on the screen, while substr counts from 0: text(14, 10, 14) takes 14
  // characters of row 10 from string position 13.
  std::string text(int col, int r, int len) {
    return row(r).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(len));
  }
  char ch(int col, int r) { return static_cast<char>(con.screen().cellAt(col, r).ch); }
  std::uint8_t attr(int col, int r) { return con.screen().cellAt(col, r).attr; }

  // Declaration order matters: the terminal is built on the clock, the console on both, and the
  // screen utility on the console. The forms come after all of these and after state, so they are
  // destroyed first.
  platform::VirtualClock clock;
  platform::HeadlessTerminal term;
  ui::Console con;
  prompts::Scrunit scr;
  RoState state;
  std::unique_ptr<RoForms> forms;
  std::vector<std::pair<std::string, int>> errors;
  std::vector<int> topics;
};

TEST_F(EntryFormsTest, FiveFormsAreBuiltWithoutAFormErrorOverAZeroedWorkingCopy) {
  RoForms& f = build();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(f.mainForm().fieldCount(), 33);
  EXPECT_EQ(f.partsForm().fieldCount(), 140);
  EXPECT_EQ(f.lubeForm().fieldCount(), 9);
  EXPECT_EQ(f.laborForm().fieldCount(), 34);
  EXPECT_EQ(f.searchForm().fieldCount(), 8);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&f.working());
  // The count runs over the whole record, so a single nonzero byte makes it fall short.
  EXPECT_EQ(std::count(bytes, bytes + sizeof(RepairOrder), 0), kRepairOrderLength);

  // Collecting the field numbers into sets catches a field that is wrongly protected or overtyped
  // as well as one that is missing.
  std::set<int> isProtected, overtype;
  for (int i = 0; i < f.mainForm().fieldCount(); ++i) {
    if (f.mainForm().field(i).isProtected()) isProtected.insert(i);
    if (f.mainForm().field(i).opts() & ui::fieldopt::kNumericOvertype) overtype.insert(i);
  }
  EXPECT_EQ(isProtected, (std::set<int>{0, 25, 26, 27, 30, 31, 32}));
  EXPECT_EQ(overtype, (std::set<int>{28, 29}));
  // Only the unit cost of a parts line is closed to the cursor.
  for (int n : {1, 28}) {
    EXPECT_TRUE(f.partsForm().field(partsfield::of(n, partsfield::kUnitCost)).isProtected());
    EXPECT_FALSE(f.partsForm().field(partsfield::of(n, partsfield::kUnitRetail)).isProtected());
  }
  EXPECT_EQ(f.mainForm().field(mainfield::kPartsScreen).kind(), ui::FieldKind::SubScreen);
  // Alt-S does what Alt-B does, on every form.
  for (auto id : {RoForms::kMainForm, RoForms::kPartsForm, RoForms::kSearchForm})
    EXPECT_EQ(f.form(id).commands().lookup(keys::alt('S')), kBeep);
}

TEST_F(EntryFormsTest, MainFormShowsItsPromptsAndFieldsAtTheirPlaces) {
  RoForms& f = build();
  f.applyAttributes(0x0F, 0x07);
  // The working copy starts as all zero bytes, and zero is not the "no date" value. Without this
  // line the date field would not show the blank picture expected below.
  f.working().FirstUseDate = kNoDate;
  f.mainForm().draw();
  struct Case {
    const char* prompt;
    int row, promptCol, open, close;  // screen row; columns of the prompt, "[" and "]"
  };
  // The brackets enclose the field: for the RO number, "[" at 13 and "]" at 20 leave columns 14 to
  // 19, six characters.
  const Case cases[] = {
      {"RO Number", 3, 1, 13, 20},
      {"VIN", 4, 1, 6, 24},
      {"License", 4, 61, 69, 79},
      {"Date of first use", 6, 1, 20, 29},
      {"MI", 7, 72, 75, 77},
      {"Home Phone", 10, 1, 13, 28},
      {"Ext.", 10, 63, 67, 72},
      {"Time Promised", 12, 29, 44, 50},
      {"Parts", 15, 1, 9, 12},
      {"Labor Description", 15, 38, 56, 59},
      {"Sublet repairs ....", 19, 15, 49, 60},
      {"Total ....", 23, 15, 49, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(text(c.promptCol, c.row, static_cast<int>(std::string(c.prompt).size())), c.prompt);
    EXPECT_EQ(attr(c.promptCol, c.row), 0x0F);
    EXPECT_EQ(ch(c.open, c.row), '[');
    EXPECT_EQ(ch(c.close, c.row), ']');
    EXPECT_EQ(attr(c.open, c.row), 0x17);
  }
  EXPECT_EQ(text(14, 10, 14), "(   )    -    ");
  EXPECT_EQ(text(21, 6, 8), "  /  /  ");
  EXPECT_EQ(attr(50, 22), kFederalTaxAttr);  // Federal Tax
  EXPECT_EQ(attr(50, 21), 0x1F);             // State Tax
}

TEST_F(EntryFormsTest, PartsLinesScrollTwentyEightLinesThroughTwelveRows) {
  RoForms& f = build();
  for (int n = 1; n <= kPartsLines; ++n)
    f.working().Parts[n - 1].PartNumber = "P" + std::to_string(n);
  ASSERT_TRUE(f.partsWindow().open());
  EXPECT_NE(row(8).find(kPartsTitle), std::string::npos);

  keys({keys::Esc});
  f.partsForm().run(0);
  EXPECT_EQ(text(10, 9, 5), "[P1  ");
  EXPECT_EQ(text(10, 20, 5), "[P12 ");
  EXPECT_EQ(ch(10, 21), '\xCD');  // the frame, not line 13

  keys({keys::CtrlEnd, keys::Esc});
  f.partsForm().run();
  EXPECT_EQ(text(10, 9, 5), "[P17 ");
  EXPECT_EQ(text(10, 20, 5), "[P28 ");

  keys({keys::PgUp, keys::Esc});
  f.partsForm().run();
  EXPECT_EQ(text(10, 9, 5), "[P5  ");
  EXPECT_EQ(text(10, 20, 5), "[P16 ");
  EXPECT_EQ(f.partsForm().currentField(), partsfield::of(16, partsfield::kUnitRetail));
  f.partsWindow().close();
}

TEST_F(EntryFormsTest, EnteringAMainFieldRunsItsComputationThenTaxesAndTotal) {
  struct Case {
    int field;
    const char* parts;  // PartsSubtotal afterwards
    const char* lube;   // LubeSubtotal afterwards
    const char* labor;  // LaborSubtotal afterwards
    const char* total;
  };
  // One parts line 3 x 0.33, 5 quarts of oil at 2.50 and a 10.00 inspection fee, one labor
  // charge of 40.00; nothing computed yet (the fee enters the total as it stands).
  const Case cases[] = {
      {mainfield::kPartsScreen, "0", "0", "0", "10"},
      {mainfield::kLubeScreen, "0.99", "0", "0", "10.99"},
      {mainfield::kLaborScreen, "0", "22.5", "0", "22.5"},
      {mainfield::kSublet, "0", "0", "40", "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // New forms for each case keep the subtotals computed by one case out of the next.
    RoForms& f = build();
    RepairOrder& w = f.working();
    w.Parts[0].Qty = money("3");
    w.Parts[0].UnitRetail = money("0.33");
    w.OilQuarts = money("5");
    w.OilPerQuart = money("2.50");
    w.InspectionFee = money("10");
    w.Labor[0].Charge = money("40");
    keys({keys::Esc});
    // Entering a field computes the section before it. At the lube field, parts give 3 x 0.33 =
    // 0.99, and with the fee the total is 10.99. At the labor field, lube gives 5 x 2.50 + 10 =
    // 22.50; that already contains the fee, so the total is 22.50 and not 32.50.
    f.mainForm().run(c.field);
    EXPECT_EQ(w.PartsSubtotal, money(c.parts));
    EXPECT_EQ(f.lubeSubtotal(), money(c.lube));
    EXPECT_EQ(w.LaborSubtotal, money(c.labor));
    EXPECT_EQ(w.Total, money(c.total));
    EXPECT_EQ(text(50, 23, 10), BcdReal(money(c.total)).toPicture("$##,###.##"));
  }
}

TEST_F(EntryFormsTest, LeavingALaborFieldRecomputesTheTaxesAndTheTotalBelowTheWindow) {
  RoForms& f = build();
  RepairOrder& w = f.working();
  // Deliberately differs from the sum of the charges, to show which of the two the taxes are
  // computed from.
  w.LaborSubtotal = money("50");  // as last computed
  w.Towing = money("100");
  f.mainForm().draw();
  // The fractions arrive after the forms are built, as the program reads them.
  state.taxFractions.laborState = money("0.1");
  ASSERT_TRUE(f.laborWindow().open());
  // Tab leaves the charge field, which stores 20 and triggers the computation; Esc then ends the
  // run.
  keys({'2', '0', keys::Tab, keys::Esc});
  f.laborForm().run(laborfield::of(1, laborfield::kCharge));
  f.laborWindow().close();
  EXPECT_EQ(w.Labor[0].Charge, money("20"));
  // Leaving a labor field does not add up the charges again, so the subtotal stays 50. State tax
  // is 50 x 0.1 = 5, with towing left untaxed, and the total is 50 + 100 + 5 = 155.
  EXPECT_EQ(w.LaborSubtotal, money("50"));
  EXPECT_EQ(w.StateTax, money("5"));
  EXPECT_EQ(w.Total, money("155"));
  EXPECT_EQ(text(50, 21, 10), "     $5.00");
  EXPECT_EQ(text(50, 23, 10), "   $155.00");
}

TEST_F(EntryFormsTest, EnteringAFieldShowsItsLegendAndHelpLine) {
  struct Case {
    RoForms::FormId form;
    int field;
    const char* legend;  // message line 2 (row 24)
    const char* help;    // message line 3 (row 25)
  };
  const Case cases[] = {
      {RoForms::kMainForm, mainfield::kVin, kMainLegend,
       "Enter the Vehicle ID # (or any number of characters to do a KEY search)"},
      {RoForms::kMainForm, mainfield::kLaborScreen, kMainLegend,
       "Press <Enter> to display  the Labor Description screen"},
      {RoForms::kPartsForm, partsfield::of(3, partsfield::kQty), kSubScreenLegend,
       "Line: 3 Enter the Quantity"},
      {RoForms::kPartsForm, partsfield::of(12, partsfield::kUnitRetail), kSubScreenLegend,
       "Enter the PER UNIT Retail charge for this part."},
      {RoForms::kLubeForm, lubefield::kInspectionFee, kSubScreenLegend,
       "Enter the State Inspection Fee."},
      {RoForms::kLaborForm, laborfield::of(17, laborfield::kProcedure), kSubScreenLegend,
       "Line:17  Enter the Labor Procedure."},
      {RoForms::kSearchForm, searchfield::kHomePhone,
       "the first few characters of any of the above entries tagged with a \"*\".",
       "Enter the Home Phone Number -- Only last 7 used in match"},
  };
  RoForms& f = build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    // Esc alone is enough, because the message lines are written on entering the field, before any
    // key is handled.
    keys({keys::Esc});
    f.form(c.form).run(c.field);
    // The same forms serve all cases, so the rest of the row must be blank: a shorter legend has
    // to wipe out a longer one before it.
    EXPECT_EQ(row(24), std::string(c.legend) + std::string(80 - std::string(c.legend).size(), ' '));
    EXPECT_EQ(row(25).substr(0, std::string(c.help).size() + 1), std::string(c.help) + " ");
    EXPECT_EQ(attr(1, 25), kMessageColour);
  }
}

TEST_F(EntryFormsTest, F1ShowsTheFieldsHelpTopic) {
  RoForms& f = build();
  std::vector<int> shown;
  f.setHelp([&shown](int topic) { shown.push_back(topic); });
  const std::pair<RoForms::FormId, int> fields[] = {
      {RoForms::kMainForm, mainfield::kVin},
      {RoForms::kMainForm, mainfield::kHomePhone},
      {RoForms::kMainForm, mainfield::kTowing},
      {RoForms::kPartsForm, partsfield::of(2, partsfield::kUnitRetail)},
      {RoForms::kLubeForm, lubefield::kInspectionFee},
      {RoForms::kLaborForm, laborfield::of(5, laborfield::kCharge)},
      {RoForms::kSearchForm, searchfield::kRoNumber},
  };
  for (auto [form, field] : fields) {
    // F1 does not end the run, so Esc has to follow it.
    keys({keys::F1, keys::Esc});
    f.form(form).run(field);
  }
  // One topic per field, in the order of the table; a second call for the same key press would
  // show up as an extra element.
  EXPECT_EQ(shown, (std::vector<int>{45, 53, 28, 34, 109, 44, 100}));
  EXPECT_TRUE(topics.empty());  // the hook given at start-up was replaced
}

TEST_F(EntryFormsTest, PhonesAndZipRefusePartialEntries) {
  struct Case {
    const char* image;
    bool phoneOk;
  };
  // The area code may be left out, but not the local number: a phone is either wholly blank,
  // complete, or blank only between the parentheses.
  const Case phones[] = {
      {"(   )    -    ", true},  {"(555) 123-4567", true},  {"(   ) 123-4567", true},
      {"(555)    -    ", false}, {"(5  ) 123-4567", false}, {"(555) 123-45  ", false},
      {"(   ) 1  -    ", false},
  };
  for (const Case& c : phones) EXPECT_EQ(checkPhone(c.image).ok(), c.phoneOk) << c.image;
  // The phoneOk member holds the expected result for zips too. A zip is blank or five digits, and
  // a gap inside counts as partial.
  const Case zips[] = {{"     ", true}, {"12345", true}, {"123  ", false}, {"1 345", false}};
  for (const Case& c : zips) EXPECT_EQ(checkZip(c.image).ok(), c.phoneOk) << c.image;

  // On the form: a home phone is stored trimmed, a blank business phone as its full image,
  // and a partial business phone is refused and leaves the cursor in the field.
  RoForms& f = build();
  term.type("5551234567");
  // The first Tab moves to the business phone, the second leaves it blank and so stores its empty
  // image, and Shift-Tab returns to it for the partial entry.
  keys({keys::Tab, keys::Tab, keys::ShiftTab});
  term.type("555");
  keys({keys::Tab, keys::Esc});
  f.mainForm().run(mainfield::kHomePhone);
  EXPECT_EQ(f.working().HomePhone.str(), "(555) 123-4567");
  // The refused "555" does not reach the record, which still holds the image stored when the field
  // was left blank.
  EXPECT_EQ(f.working().BusinessPhone.str(), "(   )    -    ");
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, int>>{
                        {"Partial entries not allowed here.", ui::formerr::kPartial}}));
  EXPECT_EQ(f.mainForm().currentField(), mainfield::kBusinessPhone);

  // Ctrl-Y empties the home phone and Tab stores it. Trimming turns the blank entry into an empty
  // string, unlike the business phone above.
  keys({keys::ctrl('Y'), keys::Tab, keys::Esc});
  f.mainForm().run(mainfield::kHomePhone);
  EXPECT_EQ(f.working().HomePhone.str(), "");
}

}  // namespace
}  // namespace ferrolin::ro
