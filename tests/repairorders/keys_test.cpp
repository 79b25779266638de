// Index keys and search keys of a repair order, and the RO-number sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "repairorders/ro_files.h"
#include "repairorders/ro_keys.h"

namespace ferrolin::ro {
namespace {

struct KeyCase {
  int index;
  std::string field;  // typed into the field of that index
  std::string indexKey;
  std::string searchKey;
};

void setField(RepairOrder& ro, int index, const std::string& text) {
  switch (index) {
    case 1:
      ro.RoNumber = text;
      break;
    case 2:
      ro.LastName = text;
      break;
    case 3:
      ro.Vin = text;
      break;
    case 4:
      ro.License = text;
      break;
    case 5:
      ro.HomePhone = text;
      break;
  }
}

TEST(RoKeys, IndexAndSearchKeys) {
  const KeyCase cases[] = {
      // Last names: lower case, surrounding blanks and capitals all give one key.
      {2, "smith", "SMITH               ", "SMITH"},
      {2, "  Smith  ", "SMITH               ", "SMITH"},
      {2, "SMITH", "SMITH               ", "SMITH"},
      {2, "\tvan der berg\x01", "VAN DER BERG        ", "VAN DER BERG"},
      {2, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {2, "", "                    ", ""},
      {2, "m\x81ller", "M\x81LLER              ", "M\x81LLER"},  // only a..z change
      // VIN and licence: cut to 17 and 9.
      {3, "1ftx  ", "1FTX             ", "1FTX"},
      {4, " abc 123 ", "ABC 123  ", "ABC 123"},
      {4, "", "         ", ""},
      // RO numbers: padded to 6 in both keys.
      {1, "12", "12    ", "12    "},
      {1, " 1001 ", "1001  ", "1001  "},
      {1, "ab", "AB    ", "AB    "},
      {1, "", "      ", "      "},
      // Home phone: the local number only, the area code left out.
      {5, "(555) 123-4567", "123-4567", "123-4567"},
      {5, "(212) 123-4567", "123-4567", "123-4567"},
      {5, "(555) 123-45", std::string("123-45\0\0", 8), std::string("123-45\0\0", 8)},
  };
  for (const KeyCase& c : cases) {
    RepairOrder ro = newRepairOrder();
    setField(ro, c.index, c.field);
    EXPECT_EQ(buildIndexKey(ro, c.index).str(), c.indexKey) << c.index << " '" << c.field << "'";
    EXPECT_EQ(buildSearchKey(ro, c.index).str(), c.searchKey) << c.index << " '" << c.field << "'";
    EXPECT_EQ(buildIndexKey(ro, c.index).size(),
              static_cast<std::size_t>(kRoKeyLength[static_cast<std::size_t>(c.index)]));
  }
}

TEST(RoKeys, HomePhoneKeyIsTheRawBytesWhateverTheLength) {
  RepairOrder ro = newRepairOrder();
  EXPECT_EQ(buildIndexKey(ro, 5).str(), std::string(8, '\0'));

  // An emptied phone keeps its old characters behind the length byte, and so does its key.
  ro.HomePhone = "(555) 987-6543";
  ro.HomePhone.setRawLength(0);
  EXPECT_EQ(buildIndexKey(ro, 5).str(), "987-6543");
  EXPECT_EQ(buildSearchKey(ro, 5).str(), "987-6543");
  // Lower case stays as it is.
  std::memcpy(bytesOf(ro) + 203, "abc-defg", 8);
  EXPECT_EQ(buildIndexKey(ro, 5).str(), "abc-defg");
}

TEST(RoKeys, OtherIndexNumbersGiveNoKey) {
  RepairOrder ro = newRepairOrder();
  ro.LastName = "SMITH";
  EXPECT_TRUE(buildIndexKey(ro, 0).empty());
  EXPECT_TRUE(buildSearchKey(ro, 6).empty());
}

TEST(RoNumbers, NextNumberText) {
  struct Case {
    const char* stored;
    const char* next;
    std::int32_t counter;
  };
  const Case cases[] = {
      {"000000", "1", 1},
      {"000099", "100", 100},
      {"1000", "1001", 1001},
      {"1000  ", "1001", 1001},
      {"  42", "43", 43},
      {"999998", "999999", 999999},
      {"999999", "100000", 1000000},  // the seventh digit is cut off
      {"", "1", 1},
      {"12A", "13", 13},
      {"ABC", "1", 1},
  };
  for (const Case& c : cases) {
    std::int32_t counter = -5;
    EXPECT_EQ(nextRoNumberText(c.stored, counter), c.next) << c.stored;
    EXPECT_EQ(counter, c.counter) << c.stored;
  }
}

}  // namespace
}  // namespace ferrolin::ro
