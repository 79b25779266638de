// The VIN check and decode over real VINs, and the WMI table compiled in.
#include "repairorders/vin.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrolin::ro {
namespace {

constexpr int kThisYear = 2026;

TEST(VinCheck, RealVinsPassOrGetTheirWarning) {
  const struct {
    const char* vin;
    const char* warning;  // "" when the VIN passes
  } cases[] = {
      {"1FACP45EXLF192944", ""},  // check digit X
      {"WDBEA30D3HA391172", ""},  // outside North America: no check digit required
      {"2G1WB5E37E1110567", ""},
      {"1HGCM82633A004352", ""},
      {"1M8GDM9AXKP042788", ""},
      {"JHMCM56557C404453", ""},
      {" 1FACP45EXLF192944 ", ""},  // blanks around it count for nothing
      {"1FBNE3BE1CDB23596", "VIN check digit is 1, it should be X: please check the VIN."},
      {"1FACP45E9LF192944", "VIN check digit is 9, it should be X: please check the VIN."},
      {"2G1WB5E30E1110567", "VIN check digit is 0, it should be 7: please check the VIN."},
      // I, O and Q anywhere, in or outside North America, before the check digit is looked at.
      {"1FACP45EXLF19294O", "A VIN never holds I, O or Q: please check the VIN."},
      {"WDBEA30D3HA39117Q", "A VIN never holds I, O or Q: please check the VIN."},
      {"JHMCM5655IC404453", "A VIN never holds I, O or Q: please check the VIN."},
      // Partial VINs and older vehicles' shorter numbers are not checked.
      {"1FBNE3BE1", ""},
      {"1FBNE3BE1CDB2359", ""},
      {"OQI", ""},
      {"", ""},
      // A character without a value leaves the check digit unknown: nothing said.
      {"1FACP45EXLF-92944", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vinWarning(c.vin), c.warning) << c.vin;
  EXPECT_EQ(vinCheckDigit("1FBNE3BE1CDB23596"), 'X');
  EXPECT_EQ(vinCheckDigit("11111111111111111"), '1');
  EXPECT_EQ(vinCheckDigit("1FACP45EXLF19294"), std::nullopt);
}

TEST(VinDecode, ModelYearFollowsPositionSevenAndNeverRunsAhead) {
  const struct {
    const char* vin;
    int thisYear;
    int year;
  } cases[] = {
      {"1FACP45EXLF192944", kThisYear, 1990},  // position 7 a digit: 1980 to 2009
      {"WDBEA30D3HA391172", kThisYear, 1987},
      {"2G1WB5E37E1110567", kThisYear, 2014},  // position 7 a letter: from 2010
      {"1HGCM82633A004352", kThisYear, 2003},
      {"1M8GDM9AXKP042788", kThisYear, 1989},
      // Position 7 a letter, but 2035 has not come yet: the cycle before (makers outside
      // North America need not follow the rule).
      {"WVWZZZAKZ5W000001", kThisYear, 2005},
      {"WVWZZZAKZ5W000001", 2035, 2035},
      {"WVWZZZAKZTW000001", kThisYear, 2026},
      {"1FACP45EXUF192944", kThisYear, 0},  // U is no year code
      {"1FACP45EX0F192944", kThisYear, 0},
      {"1FACP45EXLF19294", kThisYear, 0},  // not 17 characters
  };
  for (const auto& c : cases) EXPECT_EQ(vinModelYear(c.vin, c.thisYear), c.year) << c.vin;
}

TEST(VinDecode, MakerAndCountryFromTheWmiTable) {
  EXPECT_GT(wmiTableSize(), 10000u);
  const struct {
    const char* vin;
    const char* message;
  } cases[] = {
      {"1FACP45EXLF192944", "VIN: 1990 Ford - FORD MOTOR COMPANY, UNITED STATES (USA)"},
      {"WDBEA30D3HA391172", "VIN: 1987 Mercedes-Benz - Mercedes-Benz Cars, GERMANY"},
      {"2G1WB5E37E1110567", "VIN: 2014 Chevrolet - GENERAL MOTORS LLC, CANADA"},
      // No country on file: the region of the first character.
      {"JHMCM56557C404453", "VIN: 2007 Honda - HONDA MOTOR CO., LTD., Asia"},
      // Position 3 is 9: the small maker's six characters, positions 1-3 and 12-14.
      {"1F9AB12C3LF000123",
       "VIN: 1990 Heat Innovation - HEAT INNOVATIONS INC., UNITED STATES (USA)"},
      {"1F9AB12C0LF999123", "VIN: 1990 maker not on file, North America"},
      {"11111111111111111", "VIN: 2001 maker not on file, North America"},
  };
  for (const auto& c : cases) {
    const auto d = decodeVin(c.vin, kThisYear);
    ASSERT_TRUE(d) << c.vin;
    EXPECT_EQ(vinDecodeMessage(*d), c.message) << c.vin;
  }
  EXPECT_FALSE(decodeVin("1FACP45EX", kThisYear));
  // The table is searched by whole WMIs: a prefix of one finds nothing.
  EXPECT_FALSE(findWmi("1F"));
  ASSERT_TRUE(findWmi("1FA"));
  EXPECT_EQ(findWmi("1FA")->manufacturer, "FORD MOTOR COMPANY");
}

}  // namespace
}  // namespace ferrolin::ro
