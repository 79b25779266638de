#include "ui/entryform.h"

#include "kit_fixture.h"

namespace ferrolin::ui {
namespace {

using namespace formcmd;

constexpr int kAccept = 34;  // the program's End
constexpr int kPrintMechanics = 37;

class FormTest : public testing::KitTest {
 protected:
  // The screen and cursor as they stood before each scripted key was read.
  struct Shot {
    platform::CellBuffer cells;
    int col, row;
    std::string text(int c, int r, int len) const {
      std::string t;
      for (int i = 0; i < len; ++i)
        t.push_back(
            static_cast<char>(cells[static_cast<std::size_t>((r - 1) * 80 + c - 1 + i)].ch));
      return t;
    }
  };
  std::vector<Shot> shots;
  std::size_t keysSeen = static_cast<std::size_t>(-1);

  FormSettings settings() {
    FormSettings s;
    s.idle = [this] {
      if (term.keysLeft() == keysSeen) return;
      keysSeen = term.keysLeft();
      TextScreen& sc = con.screen();
      shots.push_back({sc.cells(), sc.cursorCol(), sc.cursorRow()});
    };
    s.error = errorRecorder();
    s.help = helpRecorder();
    s.commands.bind(keys::End, kAccept);
    s.commands.bind(keys::F4, kPrintMechanics);
    s.commands.bind(keys::alt('B'), 33);
    return s;
  }
  // The error codes reported, in order.
  std::vector<int> codes() const {
    std::vector<int> c;
    for (auto& e : errors) c.push_back(e.second);
    return c;
  }
};

TEST_F(FormTest, TextFieldIsDrawnBetweenDelimitersAndWrittenOnAccept) {
  PString<20> name;
  EntryForm form(con, settings());
  form.textField(5, 13, 20, name).prompt("Last Name", 5, 1);
  type("Smith");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(name.str(), "Smith");
  EXPECT_EQ(text(1, 5, 9), "Last Name");
  EXPECT_EQ(attr(1, 5), 0x0B);
  EXPECT_EQ(text(12, 5, 22), "[Smith               ]");
  EXPECT_EQ(attr(12, 5), 0x17);
  EXPECT_EQ(attr(33, 5), 0x17);
  EXPECT_EQ(attr(13, 5), 0x1F);  // drawn unselected once the form ended
}

TEST_F(FormTest, FieldUnderTheCursorIsSelectedAndTheCursorFollowsTheTyping) {
  PString<10> a, b;
  EntryForm form(con, settings());
  form.textField(1, 5, 10, a);
  form.textField(2, 5, 10, b);
  type("abc");
  EXPECT_THROW(form.run(), KeyScriptEnded);
  EXPECT_EQ(attr(5, 1), 0x5F);
  EXPECT_EQ(attr(5, 2), 0x1F);
  EXPECT_EQ(con.screen().cursorCol(), 8);
  EXPECT_EQ(con.screen().cursorRow(), 1);
}

TEST_F(FormTest, LongTextScrollsSidewaysAndKeepsItsFullLength) {
  PString<120> line;
  EntryForm form(con, settings());
  form.pictureField(2, 11, std::string(120, 'X'), line, 60);
  std::string typed;
  for (int i = 0; i < 70; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  type(typed);
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(line.str(), typed);
  // Before End: the cursor after the 70th character, the field showing the last ones.
  const Shot& before = shots[70];
  EXPECT_EQ(before.text(11, 2, 59), typed.substr(11, 59));
  EXPECT_EQ(before.col, 70);
  EXPECT_EQ(text(11, 2, 60), typed.substr(0, 60));  // shown from its start once left
}

TEST_F(FormTest, PicturesFilterUpperCaseAndKeepTheirLiterals) {
  struct Case {
    std::string picture, typed, stored;
    std::vector<int> errors;
  } cases[] = {
      {"(999) 999-9999", "5551234567", "(555) 123-4567", {}},
      {"(999) 999-9999", "", "(   )    -    ", {}},
      {"(999) 999-9999", "55x5", "(555)    -    ", {formerr::kIllegalChar}},
      {"!!!!!!!!!", "abc-12", "ABC-12", {}},
      {"AA", "t1x", "TX", {formerr::kIllegalChar}},
      {"99999", "12a34", "1234", {formerr::kIllegalChar}},
      {"A", "jk", "J", {}},  // the field is full: the k beeps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " / " + c.typed);
    errors.clear();
    PString<14> s;
    EntryForm form(con, settings());
    form.pictureField(1, 10, c.picture, s);
    type(c.typed);
    keys({keys::End});
    EXPECT_EQ(form.run(), kAccept);
    EXPECT_EQ(s.str(), c.stored);
    EXPECT_EQ(codes(), c.errors);
    if (!c.errors.empty()) {
      EXPECT_EQ(errors[0].first, "Illegal character entered.");
    }
  }
}

TEST_F(FormTest, InsertFlagInsertsAndOverwriteReplaces) {
  PString<10> s("ABCD");
  {
    EntryForm form(con, settings());
    form.textField(1, 2, 10, s);
    keys({keys::Right, 'x', keys::End});
    form.run();
    EXPECT_EQ(s.str(), "AxCD");
  }
  term.setShiftFlags(shiftflags::kInsert);
  {
    EntryForm form(con, settings());
    form.textField(1, 2, 10, s);
    keys({keys::Right, 'y', keys::Del, keys::Backspace, keys::End});
    form.run();
    EXPECT_EQ(s.str(), "ACD");  // y inserted, x deleted, y taken back
  }
}

TEST_F(FormTest, NumericOvertypeReplacesTheCharacterUnderTheCursorWhateverInsertSays) {
  term.setShiftFlags(shiftflags::kInsert);
  struct Case {
    unsigned opts;
    std::string value;
  } cases[] = {
      {fieldopt::kNumericOvertype, "49.5"},  // the 5 replaced
      {0, "495.5"},                          // without the option Insert inserts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    BcdReal sublet = BcdReal::fromText("45.5").value;
    EntryForm form(con, settings());
    form.numberField(17, 50, "$99,999.99", sublet).options(c.opts);
    keys({keys::Right});
    type("9");
    keys({keys::End});
    EXPECT_EQ(form.run(), kAccept);
    EXPECT_EQ(sublet, BcdReal::fromText(c.value).value);
  }
}

TEST_F(FormTest, MoneyFieldInAddingMachineModeEntersDigitsFromTheRight) {
  BcdReal sublet = BcdReal::fromText("45.5").value;
  EntryForm form(con, settings());
  form.numberField(17, 50, "$99,999.99", sublet).options(fieldopt::kAddingMachine);
  type("12.5");
  keys({keys::Backspace});
  type("75");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(shots[0].text(50, 17, 10), "     45.50");  // the plain number, right-aligned
  EXPECT_EQ(shots[1].text(50, 17, 10), "         1");  // the first digit replaced it
  EXPECT_EQ(shots[4].text(50, 17, 10), "      12.5");
  EXPECT_EQ(shots[4].col, 59);  // the cursor stays at the right
  EXPECT_EQ(shots[5].text(50, 17, 10), "       12.");
  EXPECT_EQ(sublet, BcdReal::fromText("12.75").value);
  EXPECT_EQ(text(50, 17, 10), "    $12.75");  // through the picture once left
}

TEST_F(FormTest, NumbersAreCheckedConvertedAndRoundedToThePicture) {
  struct Case {
    std::string picture;
    int decimals;
    std::string typed;
    int error;  // 0 = accepted
    std::string value;
  } cases[] = {
      {"99.999", -1, "6.5", 0, "6.5"},
      {"99.999", -1, "6.12345", 0, "6.123"},  // the fourth and fifth decimals refused
      {"99.999", -1, "123", formerr::kNumberRange, ""},
      {"99.999", -1, "1.2.3", formerr::kBadNumber, ""},
      {"99.999", -1, "", 0, "0"},
      {"$9,999.99", -1, "1,234.5", 0, "1234.5"},
      {"$9,999.99", -1, "12345", formerr::kNumberRange, ""},
      {"999", -1, "-2", 0, "-2"},
      {"######", 1, "12.25", 0, "12.2"},                // one decimal: the second is refused
      {"######", 1, "101", formerr::kNumberRange, ""},  // range 0..100 below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " / " + c.typed);
    errors.clear();
    BcdReal v = BcdReal::fromInt(7);
    EntryForm form(con, settings());
    Field& f = form.numberField(3, 55, c.picture, v);
    if (c.decimals >= 0) f.decimals(c.decimals).range(BcdReal::fromInt(0), BcdReal::fromInt(100));
    type(c.typed.empty() ? std::string() : c.typed);
    if (c.typed.empty()) keys({keys::ctrl('Y')});
    keys({keys::End});
    if (c.error == 0) {
      EXPECT_EQ(form.run(), kAccept);
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(v, BcdReal::fromText(c.value).value);
    } else {
      EXPECT_THROW(form.run(), KeyScriptEnded);  // refused: still in the field
      EXPECT_EQ(codes(), std::vector<int>{c.error});
      EXPECT_EQ(v, BcdReal::fromInt(7));
      EXPECT_EQ(form.editText().substr(0, c.typed.size()), c.typed);  // as typed
    }
  }
}

TEST_F(FormTest, TypingIntoAPlainNumberReplacesItUnlessTheCursorMovedFirst) {
  BcdReal rate = BcdReal::fromText("6.5").value;
  EntryForm form(con, settings());
  form.numberField(3, 55, "99.999", rate);
  type("7");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(shots[0].text(55, 3, 6), "6.500 ");  // the plain number to edit
  EXPECT_EQ(rate, BcdReal::fromInt(7));
  keys({keys::Right, keys::Right, keys::Right, keys::Right});  // "7.000": the last digit
  type("5");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(rate, BcdReal::fromText("7.005").value);
}

TEST_F(FormTest, AnIllegalFirstKeyInANumberLeavesTheNumberAsItWas) {
  // Refused first keys in a plain number, an overtype money field and an integer: the old
  // value stays shown, stays stored, and the next legal key still replaces it.
  BcdReal rate = BcdReal::fromText("6.5").value;
  BcdReal money = BcdReal::fromText("12.34").value;
  std::int16_t count = 42;
  EntryForm form(con, settings());
  form.numberField(3, 55, "99.999", rate);
  form.numberField(4, 55, "$9,999.99", money).options(fieldopt::kNumericOvertype);
  form.integerField(5, 55, "XXX", count);
  type("x");
  keys({keys::Tab});
  type("q");
  keys({keys::Tab});
  type("z");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(codes(), (std::vector<int>{formerr::kIllegalChar, formerr::kIllegalChar,
                                       formerr::kIllegalChar}));
  EXPECT_EQ(rate, BcdReal::fromText("6.5").value);
  EXPECT_EQ(money, BcdReal::fromText("12.34").value);
  EXPECT_EQ(count, 42);
  // Each shot is taken before a key is read: after "x" the field still shows the number.
  EXPECT_EQ(shots[1].text(55, 3, 6), "6.500 ");
  type("a7");
  keys({keys::End});
  EXPECT_EQ(form.run(0), kAccept);
  EXPECT_EQ(rate, BcdReal::fromInt(7));
}

TEST_F(FormTest, IntegersKeepToTheirTypeTheirWidthAndTheirRange) {
  struct Case {
    int kind;  // 0 byte no range, 1 byte 2..34, 2 int16, 3 int32 width 6
    std::string typed;
    int error;
    std::int64_t value;
  } cases[] = {
      {0, "255", 0, 255},
      {0, "256", formerr::kNumberRange, 0},
      {1, "34", 0, 34},
      {1, "35", formerr::kNumberRange, 0},
      {1, "1", formerr::kNumberRange, 0},
      {2, "-1", 0, -1},
      {2, "40000", formerr::kNumberRange, 0},
      {2, "1.5", 0, 15},  // the point is refused as it is typed
      {3, "999999", 0, 999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    errors.clear();
    std::uint8_t b = 0;
    LeInt16 i16 = 0;
    std::int32_t i32 = 0;
    EntryForm form(con, settings());
    if (c.kind == 0) form.integerField(16, 9, "XXX", b);
    if (c.kind == 1) form.integerField(19, 43, "XX", b).range(2, 34);
    if (c.kind == 2) form.integerField(6, 22, "######", i16);
    if (c.kind == 3) form.integerField(19, 74, "######", i32);
    type(c.typed);
    keys({keys::End});
    if (c.error == 0) {
      EXPECT_EQ(form.run(), kAccept);
      std::int64_t got = c.kind <= 1 ? b : c.kind == 2 ? i16.get() : i32;
      EXPECT_EQ(got, c.value);
    } else {
      EXPECT_THROW(form.run(), KeyScriptEnded);
      EXPECT_EQ(codes(), std::vector<int>{c.error});
      EXPECT_EQ(errors[0].first, formerr::text(c.error));
    }
  }
}

// A number takes only what its field holds: a point where the field has no decimals, or a
// digit past its decimals, is refused with the beep as it is typed (1.5 gallons are never
// taken as 2).
TEST_F(FormTest, ANumberRefusesAPointOrDecimalsItCannotHold) {
  enum Kind { kNumber, kInteger, kAdding };
  struct Case {
    Kind kind;
    std::string picture;
    int decimals;  // -1: the picture's
    unsigned opts;
    std::vector<KeyCode> keys;
    std::string value;
    int bells;
  } cases[] = {
      // clang-format off
      {kNumber, "999", -1, fieldopt::kNumericOvertype, {'1', '.', '5'}, "15", 1},
      {kNumber, "######", 1, 0, {'1', '2', '.', '2', '5'}, "12.2", 1},
      {kNumber, "$9,999.99", -1, fieldopt::kNumericOvertype, {'1', '2', '.', '3', '4', '5'}, "12.34", 1},
      {kNumber, "99.999", -1, 0, {'6', '.', '1', '2', '3', '4'}, "6.123", 1},
      {kNumber, "$9,999.99", -1, fieldopt::kNumericOvertype, {'1', '.', '.', '5'}, "", 0},
      {kInteger, "######", -1, 0, {'-', '1', '.', '5'}, "-15", 1},
      {kAdding, "$99,999.99", -1, fieldopt::kAddingMachine, {'1', '.', '2', '3', '4'}, "1.23", 1},
      // An existing quantity: a point typed after it is refused too.
      {kNumber, "999", -1, fieldopt::kNumericOvertype, {keys::Right, '.', '7'}, "37", 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " " + c.value);
    errors.clear();
    const int bellsBefore = term.bells();
    BcdReal n = BcdReal::fromInt(3);
    std::int32_t i = 3;
    EntryForm form(con, settings());
    Field& f = c.kind == kInteger ? form.integerField(1, 10, c.picture, i)
                                  : form.numberField(1, 10, c.picture, n);
    if (c.decimals >= 0) f.decimals(c.decimals);
    f.options(c.opts);
    for (KeyCode k : c.keys)
      keys({k < 0x100 ? platform::keyForChar(static_cast<std::uint8_t>(k)) : k});
    keys({keys::End});
    if (c.value.empty()) {
      // Two points pass the typing (the decimals are not exceeded); leaving reports them.
      EXPECT_THROW(form.run(), KeyScriptEnded);
      EXPECT_EQ(codes(), std::vector<int>{formerr::kBadNumber});
      continue;
    }
    EXPECT_EQ(form.run(), kAccept);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(term.bells() - bellsBefore, c.bells);
    if (c.kind == kInteger)
      EXPECT_EQ(i, std::stoi(c.value));
    else
      EXPECT_EQ(n, BcdReal::fromText(c.value).value);
  }
  // With the form's beep off the refusal is silent.
  BcdReal qty;
  EntryForm form(con, settings());
  form.numberField(1, 10, "999", qty).options(fieldopt::kNumericOvertype);
  form.toggleBeep();
  const int bellsBefore = term.bells();
  type("2.5");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(qty, BcdReal::fromInt(25));
  EXPECT_EQ(term.bells(), bellsBefore);
}

// A total too wide for its money field gives up the "$", then the thousands commas, and
// shows asterisks only when even the plain digits do not fit.
TEST_F(FormTest, AWideTotalDropsTheDollarAndTheCommasBeforeItShowsAsterisks) {
  struct Case {
    std::string picture;
    std::string value;
    std::string shown;
  } cases[] = {
      {"$99,999.99", "45.5", "    $45.50"},       {"$99,999.99", "99999.99", "$99,999.99"},
      {"$99,999.99", "123456.78", "123,456.78"},  {"$99,999.99", "1234567.8", "1234567.80"},
      {"$99,999.99", "-123456.78", "-123456.78"}, {"$99,999.99", "12345678.9", "*******.**"},
      {"$9,999.99", "12480", "12,480.00"},        {"######.##", "1234567", "******.**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " " + c.value);
    BcdReal total = BcdReal::fromText(c.value).value;
    EntryForm form(con, settings());
    form.numberField(21, 50, c.picture, total).options(fieldopt::kProtected);
    form.draw();
    EXPECT_EQ(text(50, 21, static_cast<int>(c.picture.size())), c.shown);
  }
}

// A text field with the replace-on-type option (the counter's unit price) works like a
// number: the first key typed replaces the text shown; after a cursor move it edits it.
TEST_F(FormTest, ReplaceOnTypeTextIsReplacedByTheFirstKeyTyped) {
  struct Case {
    bool insert;
    std::vector<KeyCode> keys;
    std::string text;
  } cases[] = {
      {false, {'1', '2'}, "12"}, {true, {'1', '2'}, "12"},
      {false, {'w'}, "w"},       {false, {keys::Right, keys::Right, keys::Right, '5'}, "0.05"},
      {false, {}, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    term.setShiftFlags(c.insert ? shiftflags::kInsert : 0);
    std::string price = "0.00";
    EntryForm form(con, settings());
    form.textField(13, 21, 10, TextRef(price, 10)).options(fieldopt::kReplaceOnType);
    for (KeyCode k : c.keys)
      keys({k < 0x100 ? platform::keyForChar(static_cast<std::uint8_t>(k)) : k});
    keys({keys::End});
    EXPECT_EQ(form.run(), kAccept);
    EXPECT_EQ(price, c.text);
  }
  term.setShiftFlags(0);
}

TEST_F(FormTest, ARefusedEntryIsRetypedFromTheFieldsFirstPosition) {
  // A one-character copies field: 0 is out of range; the digit typed next replaces it.
  std::uint8_t copies = 1;
  EntryForm form(con, settings());
  form.integerField(5, 62, "X", copies).range(1, 9);
  type("0");
  keys({keys::Tab});
  type("5");
  keys({keys::End});
  EXPECT_EQ(form.run(), kAccept);
  EXPECT_EQ(codes(), std::vector<int>{formerr::kNumberRange});
  EXPECT_EQ(copies, 5);
}

TEST_F(FormTest, DatesAndTimesReadThroughTheirPictures) {
  struct Case {
    bool date;
    std::string typed;  // after Ctrl-Y
    int error;
    std::int32_t value;
  } cases[] = {
      {true, "030595", 0, dayNumberOf(5, 3, 1995)},
      {true, "03 505", 0, dayNumberOf(5, 3, 1905)},  // two-digit years are 19yy
      {true, "022900", formerr::kBadDate, 0},        // 1900 is no leap year
      {true, "1301 95", formerr::kBadDate, 0},
      {true, "03", formerr::kBadDate, 0},  // month alone
      {true, "", 0, kNoDate},
      {false, "0907", 0, 9 * 3600 + 7 * 60},
      {false, "2500", formerr::kBadTime, 0},
      {false, "1260", formerr::kBadTime, 0},
      {false, "", 0, kNoTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    errors.clear();
    LeInt32 v = 12345;
    EntryForm form(con, settings());
    if (c.date)
      form.dateField(4, 21, "MM/dd/yy", v);
    else
      form.timeField(10, 45, "HH:mm", v);
    keys({keys::ctrl('Y')});
    type(c.typed);
    keys({keys::End});
    if (c.error == 0) {
      EXPECT_EQ(form.run(), kAccept);
      EXPECT_EQ(v.get(), c.value);
    } else {
      EXPECT_THROW(form.run(), KeyScriptEnded);
      EXPECT_EQ(codes(), std::vector<int>{c.error});
    }
  }
}

TEST_F(FormTest, PassingThroughAFieldNeverChangesWhatItHolds) {
  // Values a field's picture shows only in part: a year of the 2000s (read back it would be
  // 19yy), a number wider than its field, more decimals than the picture has.
  struct Case {
    int kind;  // 0 date, 1 integer, 2 number, 3 time
    std::string picture;
    std::int64_t stored;  // integers, dates and times
    std::string number;   // numbers
    std::int64_t lo = 0, hi = 0;
    int error = 0;
  } cases[] = {
      {0, "MM/dd/yy", dayNumberOf(1, 6, 2025), ""},
      {0, "MM/dd/yy", 0, ""},  // 1 January 1600
      {1, "######", 1234567, ""},
      {2, "99.99", 0, "12.345"},
      {2, "$9,999.99", 0, "123456.78"},
      {3, "HH:mm", 9 * 3600 + 7 * 60 + 30, ""},
      {1, "X", 0, "", 1, 9, formerr::kNumberRange},  // a range still applies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " " + std::to_string(c.stored) + c.number);
    errors.clear();
    std::int32_t v = static_cast<std::int32_t>(c.stored);
    BcdReal n = BcdReal::fromText(c.number.empty() ? "0" : c.number).value;
    const BcdReal before = n;
    PString<5> other;
    EntryForm form(con, settings());
    Field& f = c.kind == 0   ? form.dateField(1, 10, c.picture, v)
               : c.kind == 1 ? form.integerField(1, 10, c.picture, v)
               : c.kind == 2 ? form.numberField(1, 10, c.picture, n)
                             : form.timeField(1, 10, c.picture, v);
    if (c.lo != c.hi) f.range(c.lo, c.hi);
    form.textField(2, 10, 5, other);
    keys({keys::Tab});
    if (c.error == 0) {
      keys({keys::End});
      EXPECT_EQ(form.run(0), kAccept);
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_THROW(form.run(0), KeyScriptEnded);
      EXPECT_EQ(codes(), std::vector<int>{c.error});
    }
    EXPECT_EQ(v, c.stored);
    EXPECT_EQ(n, before);
  }
}

TEST_F(FormTest, DateFieldShowsItsPictureAndRefusesDatesOutOfRange) {
  LeInt32 due = dayNumberOf(5, 3, 1995);
  EntryForm form(con, settings());
  form.dateField(10, 18, "MM/dd/yy", due).range(dayNumberOf(1, 1, 1990), dayNumberOf(31, 12, 1999));
  type("010189");
  keys({keys::Tab});
  EXPECT_THROW(form.run(), KeyScriptEnded);
  EXPECT_EQ(shots[0].text(17, 10, 10), "[ 3/05/95]");
  EXPECT_EQ(shots[6].text(18, 10, 8), "01/01/89");
  EXPECT_EQ(due.get(), dayNumberOf(5, 3, 1995));
  EXPECT_EQ(codes(), std::vector<int>{formerr::kDateRange});
  EXPECT_EQ(errors[0].first, "Date not in valid range.");
}

TEST_F(FormTest, RequiredBlanksAndPartialEntries) {
  struct Case {
    unsigned opt;
    std::string picture, typed;
    int error;
  } cases[] = {
      {fieldopt::kRequired, "", "", formerr::kRequired},
      {fieldopt::kRequired, "", "x", 0},
      {fieldopt::kNoBlanks, "", "a b", formerr::kNoBlanks},
      {fieldopt::kNoBlanks, "", "ab", 0},
      {fieldopt::kNoPartial, "99999", "123", formerr::kPartial},
      {fieldopt::kNoPartial, "99999", "12345", 0},
      {fieldopt::kNoPartial, "99999", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    errors.clear();
    PString<5> s;
    EntryForm form(con, settings());
    if (c.picture.empty())
      form.textField(7, 49, 5, s).options(c.opt);
    else
      form.pictureField(7, 49, c.picture, s).options(c.opt);
    type(c.typed);
    keys({keys::End});
    if (c.error == 0) {
      EXPECT_EQ(form.run(), kAccept);
      EXPECT_EQ(s.str(), c.typed);
    } else {
      EXPECT_THROW(form.run(), KeyScriptEnded);
      EXPECT_EQ(codes(), std::vector<int>{c.error});
      EXPECT_EQ(errors[0].first, formerr::text(c.error));
    }
  }
}

// A form like the repair-order main form in small: two fields, a sub-screen field and a
// protected total.
class CommandsTest : public FormTest {
 protected:
  PString<17> vin;
  PString<7> mileage;
  BcdReal total = BcdReal::fromInt(100);
  std::unique_ptr<EntryForm> form;

  void SetUp() override {
    form = std::make_unique<EntryForm>(con, settings());
    form->pictureField(2, 7, "!!!!!!!!!!!!!!!!!", vin).help(45);
    form->pictureField(2, 36, "9999999", mileage).help(2);
    form->subScreenField(13, 10, 2).help(21);
    form->numberField(21, 50, "$99,999.99", total).options(fieldopt::kProtected).help(30);
  }
};

TEST_F(CommandsTest, ExitCommandsWriteTheFieldEscDoesNot) {
  type("abc");
  keys({keys::Tab});
  type("123");
  keys({keys::Esc});
  EXPECT_EQ(form->run(), kEsc);
  EXPECT_EQ(vin.str(), "ABC");   // left with Tab: written
  EXPECT_EQ(mileage.str(), "");  // Esc: not written
  EXPECT_EQ(form->currentField(), 1);

  type("456");
  keys({keys::F4});
  EXPECT_EQ(form->run(), kPrintMechanics);  // resumes on the field Esc left
  EXPECT_EQ(mileage.str(), "456");

  keys({keys::alt('B')});
  EXPECT_EQ(form->run(), 33);
}

TEST_F(CommandsTest, EnterMovesOnOpensSubScreensAndEndsOnTheLastField) {
  keys({keys::Enter, keys::Enter, keys::Enter});
  EXPECT_EQ(form->run(0), kSubScreen);
  EXPECT_EQ(form->currentField(), 2);
  // The protected total is never entered: Enter on the sub-screen field is the last one.
  keys({keys::ShiftTab, keys::Tab, keys::Tab, keys::Tab});  // wraps round to the VIN
  keys({keys::Enter});
  EXPECT_THROW(form->run(1), KeyScriptEnded);
  EXPECT_EQ(form->currentField(), 1);
  FormSettings s = settings();
  PString<5> only;
  EntryForm single(con, s);
  single.textField(1, 2, 5, only);
  keys({keys::Enter});
  EXPECT_EQ(single.run(), kDone);
  keys({0x1C0A});  // Ctrl-Enter is the kit's accept everywhere
  EXPECT_EQ(form->run(0), kDone);
}

TEST_F(CommandsTest, F1CallsHelpWithTheFieldsIndex) {
  keys({keys::F1, keys::Tab, keys::F1, keys::Tab, keys::F1, keys::End});
  EXPECT_EQ(form->run(0), kAccept);
  EXPECT_EQ(helpTopics, (std::vector<int>{45, 2, 21}));
}

TEST_F(CommandsTest, ProtectedAndDimFieldsAreShownButSkipped) {
  form->setDim(1, true);
  keys({keys::Tab});
  EXPECT_THROW(form->run(0), KeyScriptEnded);
  EXPECT_EQ(form->currentField(), 2);  // the dim mileage was passed over
  EXPECT_EQ(attr(36, 2), 0x07);
  EXPECT_EQ(attr(35, 2), 0x07);  // its brackets too
  EXPECT_EQ(text(49, 21, 12), "[   $100.00]");
  EXPECT_EQ(attr(50, 21), 0x1F);
}

TEST_F(CommandsTest, HooksSeeEnteringAndLeavingAndCanRedirectOrRefuse) {
  std::vector<std::string> log;
  form->setEnterHook([&](FieldEvent& e) { log.push_back("enter " + std::to_string(e.field)); });
  form->setLeaveHook([&](FieldEvent& e) {
    log.push_back("leave " + std::to_string(e.field) + " cmd " + std::to_string(e.command));
  });
  // The VIN refuses to be left empty; once filled it sends the cursor to the sub-screen
  // field and puts a total in the record, which the caller redraws.
  form->field(0).onLeave([&](FieldEvent& e) {
    if (vin.empty()) {
      e.stay();
      return;
    }
    total = BcdReal::fromInt(250);
    e.form.redisplay(3);
    e.moveTo(2);
  });
  keys({keys::Tab});
  type("1G");
  keys({keys::Tab, keys::Esc});
  EXPECT_EQ(form->run(0), kEsc);
  EXPECT_EQ(log,
            (std::vector<std::string>{"enter 0", "leave 0 cmd 100", "leave 0 cmd 100", "enter 2"}));
  EXPECT_EQ(form->currentField(), 2);
  EXPECT_EQ(text(50, 21, 10), "   $250.00");

  // Leaving with an exit command: the hooks see the command; Esc calls no leave hook.
  log.clear();
  keys({keys::End});
  EXPECT_EQ(form->run(1), kAccept);
  EXPECT_EQ(log, (std::vector<std::string>{"enter 1", "leave 1 cmd 34"}));

  // Up on the top row goes nowhere, so nothing is left or entered; a moveTo while the form
  // ends does not hold it.
  log.clear();
  keys({keys::Up, keys::End});
  EXPECT_EQ(form->run(0), kAccept);
  EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "leave 0 cmd 34"}));
}

TEST_F(CommandsTest, ALeaveHookCanHoldTheFormOnAnExitCommand) {
  form->field(0).onLeave([&](FieldEvent& e) {
    if (e.ending() && vin.size() < 3) e.stay();
  });
  type("AB");
  keys({keys::End});
  type("C");  // the cursor stayed after the B
  keys({keys::End});
  EXPECT_EQ(form->run(0), kAccept);
  EXPECT_EQ(vin.str(), "ABC");
  EXPECT_EQ(shots[3].col, 9);
}

TEST_F(CommandsTest, TheErrorRoutineIsToldWhetherTheBeepIsOn) {
  std::vector<bool> beeps;
  form->setErrorHook([&](const std::string&, int, bool beep) { beeps.push_back(beep); });
  type("x");  // an illegal character in the mileage
  keys({keys::End});
  EXPECT_EQ(form->run(1), kAccept);
  form->toggleBeep();
  keys({keys::Right});
  type("x");
  keys({keys::End});
  EXPECT_EQ(form->run(1), kAccept);
  EXPECT_EQ(beeps, (std::vector<bool>{true, false}));
}

TEST_F(CommandsTest, BeepToggleSilencesRefusedKeys) {
  type("12345678");  // the mileage holds seven digits: the eighth beeps
  keys({keys::End});
  EXPECT_EQ(form->run(1), kAccept);
  EXPECT_EQ(term.bells(), 1);
  form->toggleBeep();
  EXPECT_FALSE(form->beepOn());
  keys({keys::End});
  type("9");
  keys({keys::End});
  EXPECT_EQ(form->run(1), kAccept);
  EXPECT_EQ(term.bells(), 1);
}

// The parts lines: 28 rows of a quantity and a part number, 12 rows in sight.
class ScrollingTest : public FormTest {
 protected:
  struct Line {
    BcdReal qty;
    PString<20> part;
  } lines[28];
  std::unique_ptr<EntryForm> form;

  void SetUp() override {
    form = std::make_unique<EntryForm>(con, settings());
    form->setArea({2, 9, 79, 20});
    for (int n = 1; n <= 28; ++n) {
      lines[n - 1].part = "P" + std::to_string(n);
      form->numberField(n, 3, "999", lines[n - 1].qty).options(fieldopt::kNumericOvertype);
      form->textField(n, 10, 20, lines[n - 1].part);
    }
  }
  // The part number shown on a screen row.
  std::string partOnRow(int r) { return text(11, r, 3); }
};

TEST_F(ScrollingTest, DownScrollsOneRowAtATimePastTheBottom) {
  for (int i = 0; i < 12; ++i) keys({keys::Down});
  type("5");
  keys({keys::Tab, keys::Up});  // part 13, then the field above it: part 12
  EXPECT_THROW(form->run(0), KeyScriptEnded);
  EXPECT_EQ(shots[0].text(11, 9, 3), "P1 ");
  EXPECT_EQ(shots[0].text(11, 20, 3), "P12");
  EXPECT_EQ(shots[0].text(11, 21, 3), "   ");  // nothing drawn below the area
  const Shot& line13 = shots[12];              // on the quantity of line 13
  EXPECT_EQ(line13.text(11, 9, 3), "P2 ");
  EXPECT_EQ(line13.text(11, 20, 3), "P13");
  EXPECT_EQ(line13.row, 20);
  EXPECT_EQ(lines[12].qty, BcdReal::fromInt(5));
  EXPECT_EQ(form->currentField(), 23);
  EXPECT_EQ(partOnRow(9), "P2 ");
}

TEST_F(ScrollingTest, PageKeysMoveByTheAreaHeight) {
  // Each step: the key, then where the cursor is and which line is at the top.
  struct Step {
    KeyCode key;
    int field;
    std::string top;
  } steps[] = {
      {keys::Tab, 1, "P1 "},   {keys::PgDn, 25, "P13"},  // part number of line 13
      {keys::PgDn, 49, "P17"}, {keys::PgDn, 55, "P17"},  // line 25, then line 28
      {keys::PgUp, 31, "P5 "}, {keys::CtrlHome, 0, "P1 "}, {keys::CtrlEnd, 55, "P17"},
  };
  for (const Step& st : steps) keys({st.key});
  keys({keys::Esc});
  EXPECT_EQ(form->run(0), kEsc);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Shot& sh = shots[i + 1];
    EXPECT_EQ(sh.text(11, 9, 3), steps[i].top);
  }
  EXPECT_EQ(form->currentField(), 55);
  EXPECT_EQ(partOnRow(20), "P28");
}

TEST_F(FormTest, BuildingTooManyFieldsIsReportedAndEndsTheProgram) {
  std::string s;
  EntryForm form(con, settings());
  for (int i = 0; i < kMaxFormFields; ++i) form.textField(1, 1, 1, TextRef(s, 1));
  EXPECT_THROW(form.textField(1, 1, 1, TextRef(s, 1)), ProgramExit);
  EXPECT_EQ(codes(), std::vector<int>{formerr::kTooManyFields});
  EXPECT_EQ(errors[0].first, "Too many edit fields.");
}

TEST_F(FormTest, ARangeBuiltTheWrongWayRoundIsReportedAndEndsTheProgram) {
  std::uint8_t copies = 1;
  EntryForm form(con, settings());
  form.integerField(5, 62, "X", copies).range(9, 1);
  EXPECT_THROW(form.run(), ProgramExit);
  EXPECT_EQ(codes(), std::vector<int>{formerr::kBadRange});
  EXPECT_EQ(errors[0].first, "Number is out of range.");
}

TEST_F(FormTest, WithoutAnErrorRoutineTheMessageShowsOnTheBottomRow) {
  con.screen().writeAt(1, 25, "legend", 0x0B);
  PString<2> state;
  FormSettings s = settings();
  s.error = nullptr;
  EntryForm form(con, s);
  form.pictureField(7, 39, "AA", state);
  type("1");
  EXPECT_THROW(form.run(), KeyScriptEnded);  // waiting with the message up
  EXPECT_EQ(term.rowText(25).substr(0, 26), "Illegal character entered.");
  EXPECT_EQ(term.attrAt(1, 25), 0x0C);
  EXPECT_EQ(term.bells(), 1);

  con.screen().writeAt(1, 25, "legend" + std::string(74, ' '), 0x0B);
  EntryForm again(con, s);
  again.pictureField(7, 39, "AA", state);
  type("1");
  keys({keys::End});  // the key ends the message and still reaches the form
  EXPECT_EQ(again.run(), kAccept);
  EXPECT_EQ(row(25).substr(0, 6), "legend");
}

}  // namespace
}  // namespace ferrolin::ui
