/*
 * Checks BcdReal, a ten-byte decimal number of 18 digits, through its stored image, arithmetic,
 * comparison, text, scaling and picture forms. Hand-written cases build values with num() and look
 * at printed text, values or image bytes. The oracle tests read vector files instead, rebuild
 * operands from hex images and compare with the result on the same line. Equality goes by value,
 * so tests that care about the exact stored form compare toHex() output.
 */
#include "values/bcdreal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "vectors_support.h"

namespace ferrolin {
namespace {

using testing::fromHex;
using testing::quoted;
using testing::readLines;
using testing::toHex;

// An errorPos of 0 means the whole text was read. A bad literal is reported with EXPECT because
// ASSERT needs a function returning void; the value is still returned and the test goes on.
BcdReal num(const char* text) {
  auto p = BcdReal::fromText(text);
  EXPECT_EQ(p.errorPos, 0) << text;
  return p.value;
}

// The names must match the status words in the fourth column of the arithmetic vector files, since
// they are compared as strings.
const char* statusName(BcdStatus s) {
  switch (s) {
    case BcdStatus::ok:
      return "ok";
    case BcdStatus::overflow:
      return "overflow";
    case BcdStatus::underflow:
      return "underflow";
    case BcdStatus::divideByZero:
      return "divideByZero";
  }
  return "?";
}

// Trivial copying is what allows a value to be moved to and from its bytes with memcpy.
static_assert(std::is_trivially_copyable_v<BcdReal>);

// Byte 0 holds the sign in its top bit and the exponent plus 0x3F; the digit pairs follow, lowest
// first. 100 is 0.1 * 10^3, so it starts with 0x3F + 3 = 0x42 and ends with 10.
TEST(BcdRealImage, StoredBytesOfKnownValues) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"0", "00000000000000000000"},    {"-0", "00000000000000000000"},
      {"100", "42000000000000000010"},  {"0.55", "3F000000000000000055"},
      {"-6.5", "C0000000000000000065"},  // 0.65 * 10^1
      {"6.5", "40000000000000000065"},  {"999999999999999999e46", "7F999999999999999999"},
      {"1", "40000000000000000010"},    {"123456789012345678", "51785634129078563412"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(num(c.text)), c.hex) << c.text;
  }
  EXPECT_EQ(toHex(BcdReal::max()), "7F999999999999999999");
  EXPECT_EQ(toHex(BcdReal()), "00000000000000000000");
  EXPECT_EQ(toHex(BcdReal::fromInt(100)), "42000000000000000010");
  // Written as a subtraction because 2147483648 does not fit an int. Ten digits give 0x3F + 10 =
  // 0x49, and the sign bit makes that C9.
  EXPECT_EQ(toHex(BcdReal::fromInt(-2147483647 - 1)), "C9000000004836484721");
  EXPECT_EQ(toHex(BcdReal::fromInt(static_cast<std::int16_t>(-32768))), "C4000000000000807632");
}

// Damaged or unnormalised images from a file must neither crash nor mislead.
TEST(BcdRealImage, OddImagesReadByValue) {
  // Only the sign bit is set. It must read as plain zero, and arithmetic must not carry the sign
  // into its result.
  BcdReal negZero = fromHex("80000000000000000000");
  EXPECT_TRUE(negZero.isZero());
  EXPECT_FALSE(negZero.isNegative());
  EXPECT_EQ(negZero, BcdReal());
  EXPECT_EQ(toHex(negZero + BcdReal()), "00000000000000000000");

  // Equality takes the image as it stands, while abs() returns it normalised: the leading zero
  // digit goes and the exponent drops from 0x43 to 0x42.
  BcdReal unnormalised = fromHex("43000000000000000001");  // 0.01 * 10^4 = 100
  EXPECT_EQ(unnormalised, BcdReal::fromInt(100));
  EXPECT_EQ(toHex(unnormalised.abs()), "42000000000000000010");

  // One bad nibble makes the entire number zero; the digits around it are not used.
  BcdReal damaged = fromHex("420000000000000000A0");  // digit nibble above 9
  EXPECT_TRUE(damaged.isZero());
  EXPECT_EQ(damaged.toText(0, 2), "0.00");

  BcdReal junkZero = fromHex("00123456789012345678");  // byte 0 zero: the value zero
  EXPECT_TRUE(junkZero.isZero());
}

// The four operations share this signature, so one test body can run each against its own file.
struct ArithCase {
  const char* file;
  BcdReal (*op)(const BcdReal&, const BcdReal&, BcdStatus*);
};

class BcdRealVectors : public ::testing::TestWithParam<ArithCase> {};

TEST_P(BcdRealVectors, MatchesDecimalOracle) {
  auto lines = readLines(GetParam().file);
  // Without a minimum count, an empty list would pass with nothing compared.
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string a, b, r, st;
    in >> a >> b >> r >> st;
    // Starts as ok for each line, because an operation that succeeds leaves an earlier failure in
    // place.
    BcdStatus status = BcdStatus::ok;
    BcdReal got = GetParam().op(fromHex(a), fromHex(b), &status);
    // Images are compared rather than values, so a result that is right but not normalised fails
    // too.
    if (toHex(got) != r || statusName(status) != st) {
      ADD_FAILURE() << line << "\n got " << toHex(got) << " " << statusName(status);
      // Stops at the eleventh mismatch, so one broken rule does not flood the log with the rest of
      // the file.
      if (++failures > 10) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Oracle, BcdRealVectors,
                         ::testing::Values(ArithCase{"add.txt", &BcdReal::add},
                                           ArithCase{"sub.txt", &BcdReal::subtract},
                                           ArithCase{"mul.txt", &BcdReal::multiply},
                                           ArithCase{"div.txt", &BcdReal::divide}),
                         [](const auto& info) {
                           // Turns add.txt into add: a parameterised test name may not contain a
                           // dot.
                           std::string s = info.param.file;
                           return s.substr(0, s.find('.'));
                         });

TEST(BcdRealOracle, CompareMatchesAllOperators) {
  auto lines = readLines("compare.txt");
  ASSERT_GT(lines.size(), 1000u);
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string a, b;
    int want = 0;
    in >> a >> b >> want;
    BcdReal x = fromHex(a), y = fromHex(b);
    // compare() must return the very number in the file, while the operators below depend only on
    // its sign.
    ASSERT_EQ(BcdReal::compare(x, y), want) << line;
    ASSERT_EQ(x == y, want == 0) << line;
    ASSERT_EQ(x != y, want != 0) << line;
    ASSERT_EQ(x < y, want < 0) << line;
    ASSERT_EQ(x <= y, want <= 0) << line;
    ASSERT_EQ(x > y, want > 0) << line;
    ASSERT_EQ(x >= y, want >= 0) << line;
  }
}

TEST(BcdRealOracle, ToText) {
  auto lines = readLines("totext.txt");
  ASSERT_GT(lines.size(), 1000u);
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string v;
    int w = 0, d = 0;
    in >> v >> w >> d;
    // The expected text can begin with padding spaces, which >> would skip, so it is taken from
    // the line by quoted().
    ASSERT_EQ(fromHex(v).toText(w, d), quoted(line)) << line;
  }
}

TEST(BcdRealOracle, FromText) {
  auto lines = readLines("fromtext.txt");
  ASSERT_GT(lines.size(), 1000u);
  for (const auto& line : lines) {
    auto p = BcdReal::fromText(quoted(line));
    ASSERT_EQ(p.errorPos, 0) << line;
    // The first 20 characters are the image, two hex digits for each of ten bytes.
    ASSERT_EQ(toHex(p.value), line.substr(0, 20)) << line;
  }
}

// Width is a minimum: 12345.678 with width 3 still prints all of 12345.7. A negative value that
// rounds to zero loses its sign, as -0.004 does.
TEST(BcdRealText, RoundingHalfAwayFromZero) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {"0.005", 0, 2, "0.01"},        {"-0.005", 0, 2, "-0.01"},  {"0.0049", 0, 2, "0.00"},
      {"-0.004", 0, 2, "0.00"},       {"9.995", 7, 2, "  10.00"}, {"45.5", 8, 2, "   45.50"},
      {"12345.678", 3, 1, "12345.7"}, {"0.5", 0, 0, "1"},         {"-2.5", 4, 0, "  -3"},
      {"0.75", 5, 3, "0.750"},        {"123", 0, 0, "123"},       {"0", 6, 2, "  0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num(c.value).toText(c.width, c.decimals), c.text) << c.value;
  }
}

// Error positions count from 1, and a text that ends too early gives its length plus 1, so 1e+
// gives 4. An exponent that is too large points at the start of the number, 3 for the one after
// two spaces, while one that is too small reads as zero without error.
TEST(BcdRealText, FromTextErrorsAndForms) {
  struct Case {
    const char* text;
    int errorPos;
    const char* value;  // as toText(0, 3) when errorPos is 0
  } cases[] = {
      {".5", 0, "0.500"},     {"  -.25", 0, "-0.250"}, {"+7", 0, "7.000"},    {"5.", 0, "5.000"},
      {"12 ", 0, "12.000"},   {".", 0, "0.000"},       {"", 1, nullptr},      {"   ", 4, nullptr},
      {"-", 2, nullptr},      {"12a", 3, nullptr},     {"1.2.3", 4, nullptr}, {"1 2", 3, nullptr},
      {"$5", 1, nullptr},     {"--5", 2, nullptr},     {"1e", 3, nullptr},    {"1e+", 4, nullptr},
      {"  1e65", 3, nullptr}, {"1e-70", 0, "0.000"},
  };
  for (const auto& c : cases) {
    auto p = BcdReal::fromText(c.text);
    EXPECT_EQ(p.errorPos, c.errorPos) << '"' << c.text << '"';
    // After a wrong errorPos the value means nothing, so a second failure would only mislead.
    if (c.value && p.errorPos == 0) {
      EXPECT_EQ(p.value.toText(0, 3), c.value) << c.text;
    }
  }
  // a value too large saturates
  EXPECT_EQ(BcdReal::fromText("1e64").value, BcdReal::max());
  // The greatest exponent is 0x7F - 0x3F = 64, and 1e64 is 0.1 * 10^65, one step beyond it.
  EXPECT_EQ(BcdReal::fromText("-1e64").value, -BcdReal::max());
}

TEST(BcdRealArith, RangeLimitsAndDivisionByZero) {
  BcdStatus st = BcdStatus::ok;
  BcdReal big = BcdReal::max();
  EXPECT_EQ(BcdReal::add(big, big, &st), big);
  EXPECT_EQ(st, BcdStatus::overflow);
  // Reset by hand, or the overflow left by the addition would satisfy the next check whatever
  // multiply did.
  st = BcdStatus::ok;
  EXPECT_EQ(BcdReal::multiply(-big, big, &st), -big);
  EXPECT_EQ(st, BcdStatus::overflow);

  st = BcdStatus::ok;
  // 1e-63 is 0.1 * 10^-62, and 0x3F - 62 = 1 is the lowest exponent byte a nonzero value can have,
  // since a zero byte 0 means zero.
  BcdReal tiny = num("1e-63");
  EXPECT_EQ(toHex(tiny), "01000000000000000010");
  EXPECT_TRUE(BcdReal::multiply(tiny, tiny, &st).isZero());
  EXPECT_EQ(st, BcdStatus::underflow);

  st = BcdStatus::ok;
  BcdReal q = BcdReal::divide(num("5"), BcdReal(), &st);
  EXPECT_TRUE(q.isZero());
  EXPECT_EQ(st, BcdStatus::divideByZero);
  // A divisor with only its sign bit set counts as zero too, and the operator form, which has no
  // status to set, still returns zero.
  EXPECT_TRUE((num("5") / fromHex("80000000000000000000")).isZero());

  // the status is sticky: an ok operation after a failing one leaves it set
  BcdReal::add(num("1"), num("2"), &st);
  EXPECT_EQ(st, BcdStatus::divideByZero);

  // amounts stay exact
  EXPECT_EQ((num("0.1") + num("0.2")).toText(0, 18), "0.300000000000000000");
  // The quotient keeps 18 threes, so multiplying back gives 18 nines and not 1.
  EXPECT_EQ(num("1") / num("3") * num("3"), num("0.999999999999999999"));
  EXPECT_EQ(num("2") / num("3"), num("0.666666666666666667"));
  EXPECT_EQ(num("-2") / num("3"), num("-0.666666666666666667"));
  EXPECT_EQ(num("19.99") * num("3"), num("59.97"));
  EXPECT_EQ(num("45.50") - num("45.5"), BcdReal());
  EXPECT_EQ(toHex(num("45.50") - num("45.5")), "00000000000000000000");
}

TEST(BcdRealArith, RoundTruncateScale) {
  EXPECT_EQ(num("2.345").rounded(2), num("2.35"));
  EXPECT_EQ(num("-2.345").rounded(2), num("-2.35"));
  EXPECT_EQ(num("2.344999").rounded(2), num("2.34"));
  EXPECT_EQ(num("0.004").rounded(2), BcdReal());
  // A negative count rounds left of the point: to hundreds, 1250 is a half and goes away from zero
  // to 1300.
  EXPECT_EQ(num("1250").rounded(-2), num("1300"));
  EXPECT_EQ(num("0.5").rounded(0), num("1"));
  EXPECT_EQ(num("-2.349").truncated(2), num("-2.34"));
  EXPECT_EQ(num("7").rounded(2), num("7"));

  std::int64_t out = 0;
  EXPECT_TRUE(num("-12.345").toScaled(2, out));
  // Scaling by 10^2 gives -1234.5, and the half is rounded away from zero to -1235.
  EXPECT_EQ(out, -1235);
  // 18 digits: the nearest values to the 64-bit limits
  EXPECT_TRUE(num("9223372036854775800").toScaled(0, out));
  EXPECT_EQ(out, 9223372036854775800);
  EXPECT_TRUE(num("-92233720368547758.00").toScaled(2, out));
  EXPECT_EQ(out, -9223372036854775800);
  // The 64-bit limit ends in 5807. With 18 digits the next value after ...5800 is ...5810, which
  // is already too large and must be refused.
  EXPECT_FALSE(num("9223372036854775810").toScaled(0, out));
  EXPECT_FALSE(num("-9223372036854775810").toScaled(0, out));
  EXPECT_FALSE(num("1e30").toScaled(0, out));
  // Too small is not a failure: the value rounds to 0 and the call succeeds.
  EXPECT_TRUE(num("1e-30").toScaled(2, out));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(BcdReal::fromScaled(-1235, 2), num("-12.35"));
  // This has 19 digits, one more than is held, so both sides must round alike. Its magnitude also
  // has no positive counterpart in 64 bits.
  EXPECT_EQ(BcdReal::fromScaled(INT64_MIN, 0), num("-9223372036854775808"));
  EXPECT_EQ(BcdReal::fromScaled(5, -3), num("5000"));
}

// The sign and the dollar need positions of their own: -$1234.50 takes nine characters and
// $####.## has eight, so its digits become asterisks. Fit is judged after rounding, which is why
// 999.995 overflows ###.## as 1000.00.
TEST(BcdRealPicture, ShopPictures) {
  struct Case {
    const char* picture;
    const char* value;
    const char* text;
  } cases[] = {
      // the shop's own pictures
      {"$####.##", "12345.678", "*****.**"},
      {"$####.##", "45.5", "  $45.50"},
      {"$####.##", "0.5", "   $0.50"},
      {"$####.##", "0", "   $0.00"},
      {"$####.##", "1234.5", "$1234.50"},
      {"$####.##", "-45.5", " -$45.50"},
      {"$####.##", "-1234.5", "*****.**"},
      {"$####.##", "-0.001", "   $0.00"},
      {"###.##", "45.5", " 45.50"},
      {"###.##", "-45.5", "-45.50"},
      {"###.##", "-999.99", "***.**"},
      {"###.##", "999.995", "***.**"},
      {"###.##", "0.005", "  0.01"},
      {"####.##", "12.344", "  12.34"},
      {"######.##", "123456.789", "123456.79"},
      // grouping
      {"#,###,###.##", "1234567.8", "1,234,567.80"},
      {"#,###,###.##", "1234.5", "    1,234.50"},
      {"#,###,###.##", "12.5", "       12.50"},
      {"$#,###.##", "45.5", "   $45.50"},
      {"$#,###.##", "1234.5", "$1,234.50"},
      {"$#,###.##", "-123.5", " -$123.50"},
      {"$#,###.##", "-1234.5", "******.**"},
      // fill
      {"*$###.##", "45.5", "**$45.50"},
      {"****.##", "45.5", "**45.50"},
      {"****.##", "-45.5", "*-45.50"},
      {"@@@@.##", "45.5", "0045.50"},
      {"@@@@.##", "-45.5", "-045.50"},
      {"$@@@.##", "45.5", "0045.50"},
      {"@,@@@.##", "45", "00045.00"},
      // sign positions
      {"+###.##", "45.5", "+ 45.50"},
      {"+###.##", "-45.5", "- 45.50"},
      {"###.##-", "45.5", " 45.50 "},
      {"###.##-", "-45.5", " 45.50-"},
      {"-###", "-999", "-999"},
      {"###+", "0", "  0+"},
      // decimals and points
      {"####", "12.5", "  13"},
      {"###.", "7", "  7."},
      {".##", "0.5", ".50"},
      {"###,##", "3.14159", "  3,14"},
      {"#.###,##", "1234.5", "1.234,50"},
      // copied text around the field
      {"Total: $####.## due", "45.5", "Total:   $45.50 due"},
      {"(###.##)", "-1.25", "( -1.25)"},
      {"no field", "1", "no field"},
      {"", "1", ""},
      // overflow keeps the point and the text around
      {"[##.#]", "123", "[**.*]"},
      {"#,###.##", "12345", "*****.**"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num(c.value).toPicture(c.picture), c.text) << c.picture << " " << c.value;
  }
  EXPECT_EQ(BcdReal::max().toPicture("$####.##"), "*****.**");
}

// The printouts' form: a value that fits is printed as toPicture prints it; one that does
// not takes the digit positions it needs on the left, never asterisks.
TEST(BcdRealPicture, WideningFormPrintsEveryDigit) {
  struct Case {
    const char* picture;
    const char* value;
    const char* text;
  } cases[] = {
      {"$####.##", "45.5", "  $45.50"},
      {"$####.##", "1234.5", "$1234.50"},
      {"$####.##", "12480", "$12480.00"},
      {"$####.##", "-1234.5", "-$1234.50"},
      {"$####.##", "123456789.999", "$123456790.00"},
      {"####.##", "12480", "12480.00"},
      {"###.##", "999.995", "1000.00"},
      {"#######", "123456789", "123456789"},
      {"Total: $####.## due", "12480", "Total: $12480.00 due"},
      {"*$###.##", "45.5", "**$45.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.value);
    EXPECT_EQ(num(c.value).toPictureWidening(c.picture), c.text);
    // Fit is worked out by whether toPicture gives the same text. Looking for an asterisk would
    // not do, since *$###.## fills with them even when the value fits.
    const bool fits = num(c.value).toPicture(c.picture) == c.text;
    EXPECT_EQ(num(c.value).fitsPicture(c.picture), fits);
  }
  // The greatest value still prints whole.
  EXPECT_EQ(BcdReal::max().toPictureWidening("$####.##").find('*'), std::string::npos);
}

// Any picture and any image: the text is as long as the picture, and what lies outside the
// field is copied.
TEST(BcdRealPicture, ArbitraryPicturesKeepTheirLength) {
  // The first eight characters can form a field; X, the space and 9 are ordinary text to be
  // copied.
  const char alphabet[] = "#@*$-+,.X 9";
  // A fixed start gives the same pictures and values on each run, so a failure can be repeated. It
  // must not be zero, because the shifts and xors below would then yield zero for ever.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string pic;
    int len = static_cast<int>(next() % 24);
    // The - 1 keeps the string's terminating null out of the pictures.
    for (int j = 0; j < len; ++j) pic += alphabet[next() % (sizeof alphabet - 1)];
    std::uint8_t b[10];
    for (auto& byte : b) byte = static_cast<std::uint8_t>(next());
    // About half the values are raw bytes, bad digit nibbles included; the others are ordinary
    // amounts from -10000.00 to 9999.99.
    BcdReal v = next() % 2
                    ? BcdReal::fromBytes(b)
                    : BcdReal::fromScaled(static_cast<std::int64_t>(next() % 2000000) - 1000000, 2);
    std::string out = v.toPicture(pic);
    ASSERT_EQ(out.size(), pic.size()) << pic;
    std::size_t first = pic.find_first_of("#@*$-+,.");
    // A picture of ordinary text alone has no field edges to slice at, so only its length is
    // checked.
    if (first != std::string::npos) {
      ASSERT_EQ(out.substr(0, first), pic.substr(0, first)) << pic;
      std::size_t last = pic.find_last_of("#@*$-+,.");
      ASSERT_EQ(out.substr(last + 1), pic.substr(last + 1)) << pic;
    }
    (void)v.toText(static_cast<int>(next() % 30), static_cast<int>(next() % 20));
  }
}

}  // namespace
}  // namespace ferrolin
