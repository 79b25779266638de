// The 10-byte decimal real that holds every amount, price, quantity and rate of the system.
//
// Stored form (10 bytes, written to the data files byte for byte):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     bit 7: sign (1 = negative); bits 0-6: decimal exponent e, biased by 63.
//                 0 means the value zero, and then all other bytes are zero too.
//   1       9     18 decimal digits d1..d18, two per byte, least significant pair first:
//                 byte 9 holds d1 (high nibble) and d2 (low nibble), byte 1 holds d17, d18.
//
//   value = sign * 0.d1d2...d18 * 10^(e - 63); a value other than zero has d1 != 0.
//   Examples: 100 = 42 00 00 00 00 00 00 00 00 10, 0.55 = 3F ... 55, -6.5 = C1 ... 65.
//
// Arithmetic is exact decimal arithmetic on 18 significant digits, done in fixed-width
// integers (never binary floating point, never the heap). A result with more than 18
// significant digits is rounded half away from zero at the 18th digit; this applies to
// multiply and divide and also to the rare sum whose operands lie far apart.
//
// Range: the exponent runs from 1 to 127 (biased), so magnitudes lie between 1e-63 and
// 0.999999999999999999e64.
//   - A result above the greatest magnitude saturates to it (keeping the sign) and reports
//     BcdStatus::overflow.
//   - A result below the smallest magnitude becomes zero and reports BcdStatus::underflow.
//   - Division by zero gives zero and reports BcdStatus::divideByZero.
// A damaged image (a digit nibble above 9) reads as zero; an image without a leading digit
// or a negative zero reads as the value it spells. Results are always normalised.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ferrolin {

// Conditions an operation can report. Status out-parameters are sticky: an operation only
// writes them when a condition arises, so one variable can collect a whole calculation.
enum class BcdStatus : std::uint8_t {
  ok = 0,
  overflow,      // result too large; saturated to the greatest magnitude
  underflow,     // result too small; became zero
  divideByZero,  // divisor was zero; result zero
};

class BcdReal {
 public:
  static constexpr int kDigits = 18;  // significant digits
  static constexpr int kBias = 63;    // exponent bias of byte 0
  static constexpr int kMaxExponent = 0x7F;

  // Zero (ten zero bytes).
  constexpr BcdReal() = default;

  // ---- construction -------------------------------------------------------------------
  static BcdReal fromInt(std::int32_t v);
  static BcdReal fromInt64(std::int64_t v);
  // units * 10^-decimals, exactly when it has at most 18 digits (else rounded half away
  // from zero). decimals may be negative (units * 10^-decimals is then a multiple of 10).
  static BcdReal fromScaled(std::int64_t units, int decimals, BcdStatus* status = nullptr);
  // The greatest value: exponent 0x7F, all eighteen digits 9.
  static BcdReal max();

  // Result of reading a text.
  struct Parsed;
  // Reads a decimal text: leading blanks skipped, an optional "+" or "-", digits with at
  // most one ".", a text starting with "." reads as "0.", then optionally an exponent
  // "E" or "e" with optional sign and digits. Trailing blanks are allowed.
  // errorPos is 0 on success, otherwise the 1-based position of the offending character;
  // an empty or blank text, or one without any digit, gives the position just past its end.
  // More than 18 significant digits are rounded half away from zero; a value below the
  // smallest magnitude reads as zero; a value above the greatest is an error at the
  // position of the first character after the blanks (value then saturated).
  static Parsed fromText(std::string_view text);

  // ---- the stored bytes ---------------------------------------------------------------
  const std::uint8_t* bytes() const { return b_; }
  // Copies a raw image as it lies in a file (not checked; operations cope with damage).
  static BcdReal fromBytes(const std::uint8_t* tenBytes);

  // ---- text ---------------------------------------------------------------------------
  // Rounded at the d-th decimal (half away from zero); digits with a point before the last
  // d digits; a single "0" before the point below 1; "-" in front when negative (a value
  // that rounds to zero prints without it); padded with blanks on the left to width, or
  // longer when it does not fit. decimals is clamped to 0..80.
  std::string toText(int width, int decimals) const;
  // Formats through a numeric picture ("$####.##", "#,###.##-", "*$###.##", "@@@@" ...).
  std::string toPicture(std::string_view picture) const;
  // False when the value does not fit the picture (toPicture then gives asterisks).
  bool fitsPicture(std::string_view picture) const;
  // The printouts' form: like toPicture, but a value too wide for the picture is printed
  // whole, with as many digit positions added on the left of the field as it needs
  // ("$####.##" gives "$12480.00" for 12480).
  std::string toPictureWidening(std::string_view picture) const;

  // ---- arithmetic ---------------------------------------------------------------------
  static BcdReal add(const BcdReal& a, const BcdReal& b, BcdStatus* status = nullptr);
  static BcdReal subtract(const BcdReal& a, const BcdReal& b, BcdStatus* status = nullptr);
  static BcdReal multiply(const BcdReal& a, const BcdReal& b, BcdStatus* status = nullptr);
  static BcdReal divide(const BcdReal& a, const BcdReal& b, BcdStatus* status = nullptr);

  friend BcdReal operator+(const BcdReal& a, const BcdReal& b) { return add(a, b); }
  friend BcdReal operator-(const BcdReal& a, const BcdReal& b) { return subtract(a, b); }
  friend BcdReal operator*(const BcdReal& a, const BcdReal& b) { return multiply(a, b); }
  friend BcdReal operator/(const BcdReal& a, const BcdReal& b) { return divide(a, b); }
  BcdReal& operator+=(const BcdReal& o) { return *this = add(*this, o); }
  BcdReal& operator-=(const BcdReal& o) { return *this = subtract(*this, o); }
  BcdReal& operator*=(const BcdReal& o) { return *this = multiply(*this, o); }
  BcdReal& operator/=(const BcdReal& o) { return *this = divide(*this, o); }
  BcdReal operator-() const { return negated(); }

  BcdReal negated() const;
  BcdReal abs() const;
  // Rounded half away from zero to the given number of decimals (may be negative: -2
  // rounds to hundreds). Saturates with overflow when rounding up passes the greatest value.
  BcdReal rounded(int decimals, BcdStatus* status = nullptr) const;
  // Cut towards zero after the given number of decimals.
  BcdReal truncated(int decimals) const;

  // ---- conversions --------------------------------------------------------------------
  // The value times 10^decimals, rounded half away from zero. False (out untouched) when it
  // does not fit a 64-bit integer.
  bool toScaled(int decimals, std::int64_t& out) const;

  // ---- comparison (by value, so damaged or unnormalised images compare correctly) ------
  static int compare(const BcdReal& a, const BcdReal& b);  // -1, 0, 1
  friend bool operator==(const BcdReal& a, const BcdReal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const BcdReal& a, const BcdReal& b) {
    int c = compare(a, b);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
  }

  bool isZero() const;
  bool isNegative() const;  // false for zero

 private:
  std::string formatPicture(std::string_view picture, bool& overflowed) const;

  std::uint8_t b_[10] = {};
};

struct BcdReal::Parsed {
  BcdReal value;
  int errorPos = 0;  // 0 = success
};

static_assert(sizeof(BcdReal) == 10 && alignof(BcdReal) == 1);

// For test output: the value as text with the bytes in hex.
std::ostream& operator<<(std::ostream& os, const BcdReal& v);

}  // namespace ferrolin
