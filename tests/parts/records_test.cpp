// The stored layouts, the section's day numbers, the 30-day sales history and the shape of
// part numbers.
#include "parts/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <sstream>

#include "parts/prefix.h"

namespace ferrolin::parts {
namespace {

// Records are stored byte for byte as they lie in memory, so inserting, widening or reordering a
// member would misread existing files. The history shows the arithmetic: the index at 104 takes
// two bytes, 30 days of two bytes run from 106 to 165, and 30 quantities from 166 to 225, which
// puts DefaultDiscount at 226.
TEST(PartsLayout, FieldOffsetsMatchTheStoredRecords) {
  struct Field {
    const char* name;
    std::size_t offset, expected;
  };
  const Field fields[] = {
      {"OnReorderList", offsetof(PartRecord, OnReorderList), 4},
      {"PartNo", offsetof(PartRecord, PartNo), 5},
      {"Location", offsetof(PartRecord, Location), 26},
      {"PartDescription", offsetof(PartRecord, PartDescription), 37},
      {"OnHand", offsetof(PartRecord, OnHand), 68},
      {"ReorderQty", offsetof(PartRecord, ReorderQty), 70},
      {"AlertQty", offsetof(PartRecord, AlertQty), 72},
      {"WholesalePrice", offsetof(PartRecord, WholesalePrice), 74},
      {"RetailPrice", offsetof(PartRecord, RetailPrice), 84},
      {"CostPrice", offsetof(PartRecord, CostPrice), 94},
      {"HistoryIndex", offsetof(PartRecord, HistoryIndex), 104},
      {"HistoryDays", offsetof(PartRecord, HistoryDays), 106},
      {"HistorySold", offsetof(PartRecord, HistorySold), 166},
      {"DefaultDiscount", offsetof(PartRecord, DefaultDiscount), 226},
      {"ReorderPartNo", offsetof(ReorderRecord, ReorderPartNo), 4},
      {"ReorderDescription", offsetof(ReorderRecord, ReorderDescription), 25},
      {"DateListed", offsetof(ReorderRecord, DateListed), 56},
      {"ReorderLevel", offsetof(ReorderRecord, ReorderLevel), 58},
      {"CompanyName", offsetof(PartsSettings, CompanyName), 336},
      {"CompanyAddress", offsetof(PartsSettings, CompanyAddress), 367},
      {"CompanyCity", offsetof(PartsSettings, CompanyCity), 460},
      {"CompanyState", offsetof(PartsSettings, CompanyState), 481},
      {"CompanyZip", offsetof(PartsSettings, CompanyZip), 484},
      {"CompanyPhone", offsetof(PartsSettings, CompanyPhone), 500},
      {"CompanyFax", offsetof(PartsSettings, CompanyFax), 532},
      {"ReceiptNotes", offsetof(PartsSettings, ReceiptNotes), 548},
      {"HeaderWidth", offsetof(PartsSettings, HeaderWidth), 987},
      {"StateTaxRate", offsetof(PartsSettings, StateTaxRate), 988},
      {"FederalTaxRate", offsetof(PartsSettings, FederalTaxRate), 998},
      {"ItemsPerPage", offsetof(PartsSettings, ItemsPerPage), 1008},
      {"NoSaleDays", offsetof(PartsSettings, NoSaleDays), 1009},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

// Slots count from 1, and the two arrays adjoin: day 30 ends at byte 165 and quantity 1 starts at
// 166. The first and last slot of each are written so that an index off by one would land in the
// wrong array or outside it. The quantity -2 is stored as FE FF, low byte first.
TEST(PartsLayout, HistorySlotsSitWhereTheIndexCountsThem) {
  PartRecord p{};
  p.setHistoryDay(1, 0x1234);
  p.setHistoryDay(30, 0xBEEF);
  p.setHistorySold(1, -2);
  p.setHistorySold(30, 7);
  const std::uint8_t* b = bytesOf(p);
  // Slot i's day at 104 + 2i, its quantity at 164 + 2i, little-endian.
  EXPECT_EQ(b[106], 0x34);
  EXPECT_EQ(b[107], 0x12);
  EXPECT_EQ(b[164], 0xEF);
  EXPECT_EQ(b[165], 0xBE);
  EXPECT_EQ(b[166], 0xFE);
  EXPECT_EQ(b[167], 0xFF);
  EXPECT_EQ(b[224], 7);
  EXPECT_EQ(b[225], 0);
}

// ---- day numbers ------------------------------------------------------------------------

TEST(Day1900, AgreesWithPythonsCalendar) {
  std::ifstream in(std::string(FERROLIN_TEST_DATA) + "/day1900_vectors.txt");
  ASSERT_TRUE(in) << "missing vector file";
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // Empty lines and lines starting with # are not vectors. The others hold day, month, year and
    // the expected day number, in that order.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    int d, m, y;
    unsigned n;
    ss >> d >> m >> y >> n;
    EXPECT_EQ(dayNumber(d, m, y), n) << line;
    Date1900 back = dateOfDayNumber(static_cast<Day1900>(n));
    EXPECT_EQ(back.day, d) << line;
    EXPECT_EQ(back.month, m) << line;
    EXPECT_EQ(back.year, y) << line;
    ++count;
  }
  // A file that is empty or cut short would otherwise pass with few or no comparisons made.
  EXPECT_GE(count, 200);
}

TEST(Day1900, EveryDayOfTheRangeRoundTripsAgainstTheCalendar) {
  using namespace std::chrono;
  // Day 0 is 1 January 1900, so the calendar date for n is this base plus n days.
  const sys_days base = year{1900} / January / 1;
  // The counter is wider than the 16 bits of a day number. A 16-bit one would wrap from 65535 to 0
  // and the loop would never end.
  for (unsigned n = 0; n <= 65535; ++n) {
    year_month_day ymd{base + days{n}};
    // The calendar's day and month convert to unsigned only, and only when asked, hence the two
    // casts.
    int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    int y = static_cast<int>(ymd.year());
    // Stops at the first wrong day, since a mistake in a leap year rule would otherwise report
    // tens of thousands of lines.
    ASSERT_EQ(dayNumber(d, m, y), n) << y << "-" << m << "-" << d;
    Date1900 back = dateOfDayNumber(static_cast<Day1900>(n));
    ASSERT_TRUE(back.day == d && back.month == m && back.year == y) << n;
  }
  // The last day the count can hold.
  EXPECT_EQ(dayNumber(6, 6, 2079), 65535);
}

// 1900 was no leap year, so 28 February is 31 + 27 = 58 and 1 March follows directly as 59. 2000
// was one: 36524 days up to its first of January plus 59 give 36583 for 29 February.
TEST(Day1900, MarkedDays) {
  struct Case {
    int d, m, y;
    Day1900 n;
  } const cases[] = {{1, 1, 1900, 0},
                     {28, 2, 1900, 58},
                     {1, 3, 1900, 59},
                     {29, 2, 2000, 36583},
                     {1, 1, 1995, 34698}};
  for (const Case& c : cases) {
    EXPECT_EQ(dayNumber(c.d, c.m, c.y), c.n);
    Date1900 back = dateOfDayNumber(c.n);
    // Packs day, month and two-digit year into one number, so one comparison covers all three: 29
    // February 2000 becomes 290200.
    EXPECT_EQ(back.day * 10000 + back.month * 100 + back.year % 100,
              c.d * 10000 + c.m * 100 + c.y % 100);
  }
}

// ---- the sales history ------------------------------------------------------------------

PartRecord partStartedOn(Day1900 day) {
  // Starts from an all-zero record, so no quantity is sold in any slot. The one current slot
  // carries the given day.
  PartRecord p{};
  p.HistoryIndex = 1;
  p.setHistoryDay(1, day);
  return p;
}

// The sale's slot lies as many places on as days have passed, wrapping after 30: 29 + 3 = 32
// becomes slot 2, and 1 + 40 = 41 becomes slot 11. After a gap of 40 days nothing old is still
// within the 30 days, so the total is the new 5 alone. A date before the current slot moves
// nothing and adds to that slot, 4 + 3 = 7.
TEST(SalesHistory, Rings) {
  const Day1900 d0 = 34000;
  struct Case {
    const char* what;
    int startSlot;  // current slot before the sale
    int gap;        // days between the current slot and the sale (negative: clock set back)
    int before;     // quantity already in the current slot
    int quantity;
    int slotAfter;
    int soldInCurrent;
    int totalAfter;
  } const cases[] = {
      {"same day adds", 1, 0, 4, 3, 1, 7, 7},
      {"return on the same day subtracts", 1, 0, 4, -1, 1, 3, 3},
      {"three days on", 1, 3, 4, 5, 4, 5, 9},
      {"three days on, wrapping past slot 30", 29, 3, 4, 5, 2, 5, 9},
      {"forty days on clears the ring", 1, 40, 4, 5, 11, 5, 5},
      {"clock set back counts in the newest slot", 1, -2, 4, 3, 1, 7, 7},
  };
  for (const Case& c : cases) {
    PartRecord p{};
    p.HistoryIndex = static_cast<std::int16_t>(c.startSlot);
    // A ring of 30 consecutive days ending at the current slot, nothing sold but what the
    // current slot holds.
    for (int k = 0; k < kHistorySlots; ++k) {
      // Walks back k places from the current slot. Adding 60 keeps the value positive ahead of the
      // remainder: from slot 1, one step back gives 59 % 30 + 1 = 30.
      int slot = (c.startSlot - 1 - k + 2 * kHistorySlots) % kHistorySlots + 1;
      p.setHistoryDay(slot, static_cast<Day1900>(d0 - k));
      p.setHistorySold(slot, 0);
    }
    p.setHistorySold(c.startSlot, static_cast<std::int16_t>(c.before));
    recordSale(p, static_cast<Day1900>(d0 + c.gap), static_cast<std::int16_t>(c.quantity));
    EXPECT_EQ(p.HistoryIndex, c.slotAfter) << c.what;
    EXPECT_EQ(p.historySold(c.slotAfter), c.soldInCurrent) << c.what;
    EXPECT_EQ(soldInHistory(p), c.totalAfter) << c.what;
    // The slot's day is checked just where the ring moved forward; the table's earlier date counts
    // in a slot dated later than the sale.
    if (c.gap > 0) {
      EXPECT_EQ(p.historyDay(c.slotAfter), d0 + c.gap) << c.what;
    }
  }
}

// Moving from day 100 to day 103 must also fill the slots stepped over, with days 101 and 102 and
// no sales. Left untouched, they would keep whatever an earlier turn of the ring had put there.
TEST(SalesHistory, DaysBetweenSalesGetZeroAndConsecutiveDays) {
  PartRecord p = partStartedOn(100);
  recordSale(p, 100, 6);
  recordSale(p, 103, 5);
  EXPECT_EQ(p.HistoryIndex, 4);
  EXPECT_EQ(p.historyDay(2), 101);
  EXPECT_EQ(p.historyDay(3), 102);
  EXPECT_EQ(p.historySold(1), 6);
  EXPECT_EQ(p.historySold(2), 0);
  EXPECT_EQ(p.historySold(3), 0);
  EXPECT_EQ(p.historySold(4), 5);
  EXPECT_EQ(soldInHistory(p), 11);
}

// The test accepts whichever slot is chosen, provided it lies within 1 to 30, carries the sale's
// day and holds the whole total.
TEST(SalesHistory, ForeignSlotIndexAndNeverStartedHistory) {
  // A history that never started begins at slot 1; a damaged index outside 1..30 is
  // treated the same rather than reaching outside the ring.
  for (int index : {0, 31, -4, 1000}) {
    PartRecord p{};
    p.HistoryIndex = static_cast<std::int16_t>(index);
    recordSale(p, 40, 2);
    EXPECT_GE(p.HistoryIndex, 1) << index;
    EXPECT_LE(p.HistoryIndex, 30) << index;
    EXPECT_EQ(soldInHistory(p), 2) << index;
    EXPECT_EQ(p.historyDay(p.HistoryIndex), 40) << index;
  }
}

// Each 30000 fits in its 16-bit slot, but the sum of thirty, 900000, does not, so the total has to
// be kept in a wider type.
TEST(SalesHistory, SumDoesNotWrapAtSixteenBits) {
  PartRecord p{};
  for (int i = 1; i <= 30; ++i) p.setHistorySold(i, 30000);
  EXPECT_EQ(soldInHistory(p), 900000);
}

// ---- part numbers -----------------------------------------------------------------------

TEST(PartNumbers, Normalisation) {
  // Blanks are dropped and letters raised to upper case first. A class prefix is then one or two
  // digits worth 1 to 16 before the dash: "03-x" passes, while 0, 17 and 123 bring up the pop-up.
  // A picked class goes in front of the text, 0 makes the number invalid, and the result is cut to
  // 20 characters with the prefix included, so "12-" leaves room for 17 more.
  struct Case {
    const char* typed;
    int classPicked;  // what the pop-up answers; -1 = the pop-up must not come up
    bool valid;
    const char* result;
  } const cases[] = {
      {"3 - ab 12", -1, true, "3-AB12"},
      {"12-", -1, true, "12-"},
      {"16-x", -1, true, "16-X"},
      {"1-", -1, true, "1-"},
      {"03-x", -1, true, "03-X"},
      {"17-X", 3, true, "3-17-X"},
      {"-X", 5, true, "5--X"},
      {"X-12", 3, true, "3-X-12"},
      {"0-A", 2, true, "2-0-A"},
      {"123-A", 1, true, "1-123-A"},
      {"A1-B", 16, true, "16-A1-B"},
      {"17-X", 0, false, "17-X"},
      {"abc", 0, false, "ABC"},
      {"9-ABCDEFGHIJKLMNOPQRSTUV", -1, true, "9-ABCDEFGHIJKLMNOPQR"},
      {"ABCDEFGHIJKLMNOPQRST", 12, true, "12-ABCDEFGHIJKLMNOPQ"},
  };
  for (const Case& c : cases) {
    std::string s = c.typed;
    bool asked = false;
    bool valid = normalisePartNumber(s, [&] {
      asked = true;
      // Where no pop-up is expected, -1 is not passed on as a class; the call is answered with 0
      // and the asked flag fails the case.
      return c.classPicked < 0 ? 0 : c.classPicked;
    });
    EXPECT_EQ(valid, c.valid) << c.typed;
    EXPECT_EQ(s, c.result) << c.typed;
    EXPECT_EQ(asked, c.classPicked >= 0) << c.typed;
  }
}

// Keys have a fixed width, 20 for part numbers and 30 for descriptions. Short text is filled with
// blanks on the right and 22 characters lose their last two.
TEST(PartNumbers, KeysArePaddedOrCut) {
  EXPECT_EQ(partKey("3-"), "3-                  ");
  EXPECT_EQ(partKey("1234567890123456789012"), "12345678901234567890");
  EXPECT_EQ(descriptionKey("BRAKE PAD").size(), 30u);
}

// Class 1 counts even when unnamed, so an empty list still offers one. Counting goes on until the
// first empty name from class 2 up: class 4 is empty, so the named class 5 is not reached and the
// count is 3. With all 16 named the count stops at 16, and clearing the first name does not lower
// it.
TEST(PartNumbers, OfferedClassesStopAtTheFirstEmptyNameAfterClassOne) {
  PartsSettings s{};
  EXPECT_EQ(offeredClassCount(s), 1);
  s.className(1) = "FORD";
  s.className(2) = "GM";
  s.className(3) = "MOPAR";
  s.className(5) = "HIDDEN";
  EXPECT_EQ(offeredClassCount(s), 3);
  for (int n = 1; n <= 16; ++n) s.className(n) = "C" + std::to_string(n);
  EXPECT_EQ(offeredClassCount(s), 16);
  s.className(1) = "";
  EXPECT_EQ(offeredClassCount(s), 16);
}

}  // namespace
}  // namespace ferrolin::parts
