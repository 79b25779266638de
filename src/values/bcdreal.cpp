// Decimal real arithmetic and text conversions.
//
// Every operation unpacks its operands into a binary coefficient and a power of ten,
//   value = (neg ? -1 : 1) * coef * 10^exp,
// works on 64-bit integers (128-bit where a product or an alignment needs it) and packs the
// result back into the 18-digit stored form, rounding half away from zero at the 18th
// significant digit. Unpacking stops at the lowest non-zero digit pair, so the amounts the
// shop deals in (a few digits and at most three decimals) stay on the 64-bit paths.
#include "values/bcdreal.h"

#include <array>
#include <bit>
#include <cstring>
#include <ostream>

namespace ferrolin {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // products and alignments of 18-digit numbers

constexpr int kExpOffset = BcdReal::kBias + BcdReal::kDigits;  // biased e = exp + 81 for 18 digits
constexpr u64 kTen18 = 1000000000000000000ULL;

constexpr std::array<u64, 20> kPow10 = [] {
  std::array<u64, 20> p{};
  u64 v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

constexpr std::array<u128, 39> kPow10w = [] {
  std::array<u128, 39> p{};
  u128 v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

// Packed digit pair -> 0..99, or 0xFF for a nibble above 9 (damage).
constexpr std::array<std::uint8_t, 256> kFromBcd = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int hi = i >> 4, lo = i & 15;
    t[i] = (hi > 9 || lo > 9) ? 0xFF : static_cast<std::uint8_t>(hi * 10 + lo);
  }
  return t;
}();

// 0..99 -> packed digit pair.
constexpr std::array<std::uint8_t, 100> kToBcd = [] {
  std::array<std::uint8_t, 100> t{};
  for (int i = 0; i < 100; ++i) t[i] = static_cast<std::uint8_t>(((i / 10) << 4) | (i % 10));
  return t;
}();

int digitsOf(u64 v) {
  int bits = 64 - __builtin_clzll(v | 1);
  int n = (bits * 1233) >> 12;  // log10(2) ~ 1233 / 4096: n or n - 1 digits
  return n + (v >= kPow10[n] ? 1 : 0);
}

int digitsOf(u128 v) {
  if (v <= ~u64{0}) return digitsOf(static_cast<u64>(v));
  int n = 20;
  while (n < 39 && v >= kPow10w[n]) ++n;
  return n;
}

struct Unpacked {
  bool neg = false;
  u64 coef = 0;  // 0 means zero; otherwise at most 18 digits
  int exp = 0;
};

// Bytes 1..8 are read as one little-endian word: its low byte is the least significant digit
// pair, so trailing zero pairs are its trailing zero bytes and the decimal value of the word
// comes out of three rounds of lane-wise multiply and add.
Unpacked unpack(const std::uint8_t* b) {
  Unpacked u;
  if (b[0] == 0) return u;
  u64 w = 0;
  for (int j = 0; j < 8; ++j) w |= static_cast<u64>(b[1 + j]) << (8 * j);
  u64 top = kFromBcd[b[9]];
  // A nibble above 9 has bit 3 and bit 2 or bit 1 set.
  u64 bad = (w >> 3) & ((w >> 2) | (w >> 1)) & 0x1111111111111111ULL;
  if (bad || top == 0xFF) return u;  // damaged digit: reads as zero
  int exp = (b[0] & 0x7F) - kExpOffset;
  u64 c;
  if (w == 0) {
    if (top == 0) return u;  // no digits: zero (also a stray negative zero)
    c = top;
    exp += 16;
  } else {
    int tz = __builtin_ctzll(w) >> 3;  // zero digit pairs at the bottom
    w >>= 8 * tz;
    exp += 2 * tz;
    w = (w & 0x0F0F0F0F0F0F0F0FULL) + ((w >> 4) & 0x0F0F0F0F0F0F0F0FULL) * 10;
    w = (w & 0x00FF00FF00FF00FFULL) + ((w >> 8) & 0x00FF00FF00FF00FFULL) * 100;
    w = (w & 0x0000FFFF0000FFFFULL) + ((w >> 16) & 0x0000FFFF0000FFFFULL) * 10000;
    w = (w & 0xFFFFFFFFULL) + (w >> 32) * 100000000ULL;
    c = top * kPow10[16 - 2 * tz] + w;
  }
  u.neg = (b[0] & 0x80) != 0;
  u.coef = c;
  u.exp = exp;
  return u;
}

void note(BcdStatus* status, BcdStatus s) {
  if (status) *status = s;
}

// Writes coef * 10^exp (coef below 10^18) in normalised stored form.
void packInto(std::uint8_t* out, bool neg, u64 coef, int exp, BcdStatus* status) {
  if (coef == 0) {
    std::memset(out, 0, 10);
    return;
  }
  int n = digitsOf(coef);
  u64 d = coef * kPow10[18 - n];
  long e = static_cast<long>(exp) - (18 - n) + kExpOffset;
  if (e < 1) {
    note(status, BcdStatus::underflow);
    std::memset(out, 0, 10);
    return;
  }
  if (e > BcdReal::kMaxExponent) {
    note(status, BcdStatus::overflow);
    e = BcdReal::kMaxExponent;
    d = kTen18 - 1;
  }
  out[0] = static_cast<std::uint8_t>(e | (neg ? 0x80 : 0));
  // Three independent six-digit parts keep the divisions short and in 32 bits.
  auto hi = static_cast<std::uint32_t>(d / 1000000000000ULL);
  u64 rest = d % 1000000000000ULL;
  auto mid = static_cast<std::uint32_t>(rest / 1000000);
  auto lo = static_cast<std::uint32_t>(rest % 1000000);
  out[1] = kToBcd[lo % 100];
  out[2] = kToBcd[lo / 100 % 100];
  out[3] = kToBcd[lo / 10000];
  out[4] = kToBcd[mid % 100];
  out[5] = kToBcd[mid / 100 % 100];
  out[6] = kToBcd[mid / 10000];
  out[7] = kToBcd[hi % 100];
  out[8] = kToBcd[hi / 100 % 100];
  out[9] = kToBcd[hi / 10000];
}

// Rounds a coefficient of any size half away from zero to 18 digits, then packs it.
void roundPack(std::uint8_t* out, bool neg, u64 v, int exp, BcdStatus* status) {
  if (v >= kTen18) {
    int k = digitsOf(v) - 18;  // 1 or 2
    u64 p = kPow10[k];
    u64 q = v / p, r = v - q * p;
    if (r >= p / 2) ++q;  // the half rounds up: away from zero in magnitude
    v = q;
    exp += k;  // a carry may give 10^18: one digit more
    if (v >= kTen18) {
      v /= 10;
      ++exp;
    }
  }
  packInto(out, neg, v, exp, status);
}

void roundPack(std::uint8_t* out, bool neg, u128 v, int exp, BcdStatus* status) {
  if (v <= ~u64{0}) {
    roundPack(out, neg, static_cast<u64>(v), exp, status);
    return;
  }
  int k = digitsOf(v) - 18;
  u128 p = kPow10w[k];
  u128 q = v / p, r = v - q * p;
  if (r >= p / 2) ++q;
  u64 c = static_cast<u64>(q);
  exp += k;
  if (c >= kTen18) {
    c /= 10;
    ++exp;
  }
  packInto(out, neg, c, exp, status);
}

BcdReal make(bool neg, u64 coef, int exp, BcdStatus* status) {
  std::uint8_t b[10];
  roundPack(b, neg, coef, exp, status);
  return BcdReal::fromBytes(b);
}

BcdReal make(bool neg, u128 coef, int exp, BcdStatus* status) {
  std::uint8_t b[10];
  roundPack(b, neg, coef, exp, status);
  return BcdReal::fromBytes(b);
}

BcdReal makeUnpacked(const Unpacked& u) {
  return make(u.neg, u.coef, u.exp, nullptr);
}

BcdReal addUnpacked(Unpacked a, Unpacked b, BcdStatus* status) {
  if (b.coef == 0) return makeUnpacked(a);
  if (a.coef == 0) return makeUnpacked(b);
  int ma = a.exp + digitsOf(a.coef);  // |a| < 10^ma
  int mb = b.exp + digitsOf(b.coef);
  if (ma < mb) {
    std::swap(a, b);
    std::swap(ma, mb);
  }
  // b below a hundredth of a's last digit cannot move the rounded result.
  if (mb <= ma - 20) return makeUnpacked(a);
  int x = a.exp < b.exp ? a.exp : b.exp;
  int sa = a.exp - x, sb = b.exp - x;
  if (ma - x <= 18) {
    u64 A = a.coef * kPow10[sa], B = b.coef * kPow10[sb];
    if (a.neg == b.neg) return make(a.neg, A + B, x, status);
    if (A >= B) return make(a.neg, A - B, x, status);
    return make(b.neg, B - A, x, status);
  }
  // At most 37 digits here, well inside 128 bits.
  u128 A = static_cast<u128>(a.coef) * kPow10w[sa], B = static_cast<u128>(b.coef) * kPow10w[sb];
  if (a.neg == b.neg) return make(a.neg, A + B, x, status);
  if (A >= B) return make(a.neg, A - B, x, status);
  return make(b.neg, B - A, x, status);
}

// ---- sums in the stored digits ---------------------------------------------------------
//
// Most sums of the shop's amounts are exact: the operands' digits line up after a shift
// that drops only zeros. Those are added digit-wise on the stored nibbles (18 digits in a
// 72-bit lane: add 6 to every nibble, add, take the 6 back where no carry left the nibble),
// which saves the conversions to binary and back. Anything else, rounding included, takes
// the general path.

constexpr u128 kLane72 = (static_cast<u128>(0xFF) << 64) | ~u64{0};
constexpr u128 kSixes = (static_cast<u128>(0x66) << 64) | 0x6666666666666666ULL;
constexpr u128 kNibbleOnes = (static_cast<u128>(0x11) << 64) | 0x1111111111111111ULL;
constexpr u128 kCarryBits = (static_cast<u128>(0x111) << 64) | 0x1111111111111110ULL;

u128 loadDigits(const std::uint8_t* b) {
  u64 lo;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&lo, b + 1, 8);
  } else {
    lo = 0;
    for (int j = 0; j < 8; ++j) lo |= static_cast<u64>(b[1 + j]) << (8 * j);
  }
  return (static_cast<u128>(b[9]) << 64) | lo;
}

void storeDigits(std::uint8_t* out, u128 d) {
  auto lo = static_cast<u64>(d);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out + 1, &lo, 8);
  } else {
    for (int j = 0; j < 8; ++j) out[1 + j] = static_cast<std::uint8_t>(lo >> (8 * j));
  }
  out[9] = static_cast<std::uint8_t>(d >> 64);
}

// A stored image that the digit-wise paths can take as it is: not zero, leading digit not
// zero, every nibble a decimal digit.
bool plainDigits(const std::uint8_t* b, u128 d) {
  if (b[0] == 0 || (b[9] >> 4) == 0) return false;
  u128 bad = (d >> 3) & ((d >> 2) | (d >> 1)) & kNibbleOnes;
  return bad == 0;
}

u128 bcdAdd(u128 a, u128 b) {
  u128 t1 = a + kSixes;
  u128 t2 = t1 + b;
  u128 carries = t2 ^ t1 ^ b;            // carry into each nibble
  u128 noCarry = ~carries & kCarryBits;  // nibbles below these kept their 6
  return t2 - ((noCarry >> 2) | (noCarry >> 3));
}

u128 bcdSub(u128 a, u128 b) {  // a >= b
  u128 d = a - b;
  u128 borrows = (a ^ b ^ d) & kCarryBits;  // borrow out of the nibble below each bit
  return d - ((borrows >> 2) | (borrows >> 3));
}

int leadingZeroNibbles(u128 d) {  // d in 72 bits, not zero
  auto hi = static_cast<u64>(d >> 64);
  int bits = hi ? __builtin_clzll(hi) - 56 : 8 + __builtin_clzll(static_cast<u64>(d));
  return bits / 4;
}

// Adds the images a and b (b with its sign turned when flipB); false when the sum needs the
// general path.
bool addDigits(const std::uint8_t* a, const std::uint8_t* b, bool flipB, std::uint8_t* out) {
  u128 da = loadDigits(a), db = loadDigits(b);
  if (b[0] == 0 && plainDigits(a, da)) {
    std::memcpy(out, a, 10);
    return true;
  }
  if (!plainDigits(a, da) || !plainDigits(b, db)) {
    if (a[0] == 0 && plainDigits(b, db)) {
      std::memcpy(out, b, 10);
      if (flipB) out[0] ^= 0x80;
      return true;
    }
    return false;
  }
  int ea = a[0] & 0x7F, eb = b[0] & 0x7F;
  bool na = (a[0] & 0x80) != 0, nb = ((b[0] & 0x80) != 0) != flipB;
  if (ea < eb) {
    std::swap(ea, eb);
    std::swap(da, db);
    std::swap(na, nb);
  }
  int k = ea - eb;
  if (k > 17) return false;
  int shift = 4 * k;
  if (db & ((static_cast<u128>(1) << shift) - 1)) return false;  // would drop digits
  db >>= shift;
  bool neg;
  u128 r;
  if (na == nb) {
    r = bcdAdd(da, db);
    neg = na;
    if (r >> 72) {  // a carry out of the leading digit
      if (r & 0xF) return false;
      r >>= 4;
      if (++ea > BcdReal::kMaxExponent) return false;
    }
  } else {
    if (da >= db) {
      r = bcdSub(da, db);
      neg = na;
    } else {
      r = bcdSub(db, da);
      neg = nb;
    }
    if (r == 0) {
      std::memset(out, 0, 10);
      return true;
    }
    int lz = leadingZeroNibbles(r);
    if (ea - lz < 1) return false;
    r = (r << (4 * lz)) & kLane72;
    ea -= lz;
  }
  out[0] = static_cast<std::uint8_t>(ea | (neg ? 0x80 : 0));
  storeDigits(out, r);
  return true;
}

// The digits of |v| rounded at the d-th decimal: intPart (at least "0") and exactly d
// decimals. Buffers are big enough for the greatest value with 80 decimals.
struct DigitText {
  bool neg = false;
  char buf[168];
  int intLen = 0;  // buf[0..intLen) integer digits, buf[intLen..intLen+d) decimals
};

void roundedDigits(const Unpacked& u, int d, DigitText& t) {
  char tmp[168];
  int len = 0;
  u64 n = u.coef;
  int zeros = 0;
  int k = -(u.exp + d);  // digits to drop
  if (k > 0) {
    if (k > 19) {
      n = 0;
    } else {
      u64 p = kPow10[k];
      u64 q = n / p, r = n - q * p;
      if (r >= p / 2) ++q;
      n = q;
    }
  } else {
    zeros = -k;
  }
  t.neg = u.neg && n != 0;
  // digits of n, then the zeros that scale it to d decimals
  char rev[24];
  int rl = 0;
  do {
    rev[rl++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (rl) tmp[len++] = rev[--rl];
  if (len == 1 && tmp[0] == '0') zeros = 0;
  for (int i = 0; i < zeros; ++i) tmp[len++] = '0';
  int pad = len <= d ? d + 1 - len : 0;  // a single "0" before the point
  int o = 0;
  for (int i = 0; i < pad; ++i) t.buf[o++] = '0';
  std::memcpy(t.buf + o, tmp, len);
  o += len;
  t.intLen = o - d;
}

int clampDecimals(int d) {
  return d < 0 ? 0 : d > 80 ? 80 : d;
}

}  // namespace

// ---- construction ---------------------------------------------------------------------

BcdReal BcdReal::fromBytes(const std::uint8_t* tenBytes) {
  BcdReal r;
  std::memcpy(r.b_, tenBytes, 10);
  return r;
}

BcdReal BcdReal::fromScaled(std::int64_t units, int decimals, BcdStatus* status) {
  bool neg = units < 0;
  u64 mag = neg ? u64{0} - static_cast<u64>(units) : static_cast<u64>(units);
  if (decimals > 1000) decimals = 1000;
  if (decimals < -1000) decimals = -1000;
  return make(neg, mag, -decimals, status);
}

BcdReal BcdReal::fromInt(std::int32_t v) {
  return fromScaled(v, 0);
}
BcdReal BcdReal::fromInt64(std::int64_t v) {
  return fromScaled(v, 0);
}

BcdReal BcdReal::max() {
  std::uint8_t b[10];
  b[0] = kMaxExponent;
  for (int j = 1; j <= 9; ++j) b[j] = 0x99;
  return fromBytes(b);
}

BcdReal::Parsed BcdReal::fromText(std::string_view s) {
  Parsed res;
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  std::size_t start = i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  u64 coef = 0;
  int sig = 0;          // significant digits taken
  int roundDigit = -1;  // the first digit beyond 18 significant ones
  long exp = 0;
  bool anyDigit = false, point = false;
  if (i < n && s[i] == '.') anyDigit = true;  // ".5" reads as "0.5"
  for (; i < n; ++i) {
    char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    int dg = c - '0';
    if (sig < 18) {
      coef = coef * 10 + static_cast<u64>(dg);
      if (coef != 0) ++sig;
      if (point && exp > -100000) --exp;
    } else {
      if (roundDigit < 0) roundDigit = dg;
      if (!point && exp < 100000) ++exp;
    }
  }
  if (!anyDigit) {
    res.errorPos = static_cast<int>(i + 1);
    return res;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= n || s[i] < '0' || s[i] > '9') {
      res.errorPos = static_cast<int>(i + 1);
      return res;
    }
    long e = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
      if (e < 100000) e = e * 10 + (s[i] - '0');
    exp += eneg ? -e : e;
  }
  while (i < n && s[i] == ' ') ++i;
  if (i < n) {
    res.errorPos = static_cast<int>(i + 1);
    return res;
  }
  if (roundDigit >= 5) ++coef;
  BcdStatus st = BcdStatus::ok;
  if (exp > 10000) exp = 10000;
  if (exp < -10000) exp = -10000;
  res.value = make(neg, coef, static_cast<int>(exp), &st);
  if (st == BcdStatus::overflow) res.errorPos = static_cast<int>(start + 1);
  return res;
}

// ---- arithmetic -----------------------------------------------------------------------

BcdReal BcdReal::add(const BcdReal& a, const BcdReal& b, BcdStatus* status) {
  BcdReal r;
  if (addDigits(a.b_, b.b_, false, r.b_)) return r;
  return addUnpacked(unpack(a.b_), unpack(b.b_), status);
}

BcdReal BcdReal::subtract(const BcdReal& a, const BcdReal& b, BcdStatus* status) {
  BcdReal r;
  if (addDigits(a.b_, b.b_, true, r.b_)) return r;
  Unpacked ub = unpack(b.b_);
  ub.neg = !ub.neg;
  return addUnpacked(unpack(a.b_), ub, status);
}

BcdReal BcdReal::multiply(const BcdReal& a, const BcdReal& b, BcdStatus* status) {
  Unpacked ua = unpack(a.b_), ub = unpack(b.b_);
  if (ua.coef == 0 || ub.coef == 0) return BcdReal();
  u128 p = static_cast<u128>(ua.coef) * ub.coef;
  return make(ua.neg != ub.neg, p, ua.exp + ub.exp, status);
}

BcdReal BcdReal::divide(const BcdReal& a, const BcdReal& b, BcdStatus* status) {
  Unpacked ua = unpack(a.b_), ub = unpack(b.b_);
  if (ub.coef == 0) {
    note(status, BcdStatus::divideByZero);
    return BcdReal();
  }
  if (ua.coef == 0) return BcdReal();
  // Scale the dividend so the quotient has 19 or 20 digits; the digits past the 18th then
  // decide the rounding alone (the remainder can only add less than one unit to them).
  int s = 19 + digitsOf(ub.coef) - digitsOf(ua.coef);
  u128 q = static_cast<u128>(ua.coef) * kPow10w[s] / ub.coef;
  return make(ua.neg != ub.neg, q, ua.exp - ub.exp - s, status);
}

BcdReal BcdReal::negated() const {
  Unpacked u = unpack(b_);
  u.neg = !u.neg;
  return makeUnpacked(u);
}

BcdReal BcdReal::abs() const {
  Unpacked u = unpack(b_);
  u.neg = false;
  return makeUnpacked(u);
}

BcdReal BcdReal::rounded(int decimals, BcdStatus* status) const {
  Unpacked u = unpack(b_);
  if (decimals > 1000) decimals = 1000;
  if (decimals < -1000) decimals = -1000;
  int k = -(u.exp + decimals);
  if (u.coef == 0 || k <= 0) return makeUnpacked(u);
  if (k > 19) return BcdReal();
  u64 p = kPow10[k];
  u64 q = u.coef / p, r = u.coef - q * p;
  if (r >= p / 2) ++q;
  return make(u.neg, q, u.exp + k, status);
}

BcdReal BcdReal::truncated(int decimals) const {
  Unpacked u = unpack(b_);
  if (decimals > 1000) decimals = 1000;
  if (decimals < -1000) decimals = -1000;
  int k = -(u.exp + decimals);
  if (u.coef == 0 || k <= 0) return makeUnpacked(u);
  if (k > 18) return BcdReal();
  return make(u.neg, u.coef / kPow10[k], u.exp + k, nullptr);
}

bool BcdReal::toScaled(int decimals, std::int64_t& out) const {
  Unpacked u = unpack(b_);
  if (u.coef == 0) {
    out = 0;
    return true;
  }
  if (decimals > 1000) decimals = 1000;
  if (decimals < -1000) decimals = -1000;
  int sh = u.exp + decimals;
  u64 mag;
  if (sh >= 0) {
    if (sh > 19) return false;
    u128 m = static_cast<u128>(u.coef) * kPow10w[sh];
    if (m > static_cast<u128>(INT64_MAX) + (u.neg ? 1 : 0)) return false;
    mag = static_cast<u64>(m);
  } else {
    int k = -sh;
    if (k > 19) {
      mag = 0;
    } else {
      u64 p = kPow10[k];
      mag = u.coef / p;
      if (u.coef - mag * p >= p / 2) ++mag;
    }
  }
  out = u.neg ? static_cast<std::int64_t>(u64{0} - mag) : static_cast<std::int64_t>(mag);
  return true;
}

// ---- comparison -----------------------------------------------------------------------

int BcdReal::compare(const BcdReal& a, const BcdReal& b) {
  // Plain images order like their sign, exponent and digits.
  u128 wa = loadDigits(a.b_), wb = loadDigits(b.b_);
  if (plainDigits(a.b_, wa) && plainDigits(b.b_, wb)) {
    bool na = (a.b_[0] & 0x80) != 0, nb = (b.b_[0] & 0x80) != 0;
    if (na != nb) return na ? -1 : 1;
    int ea = a.b_[0] & 0x7F, eb = b.b_[0] & 0x7F;
    int mag = ea != eb ? (ea < eb ? -1 : 1) : wa < wb ? -1 : wa > wb ? 1 : 0;
    return na ? -mag : mag;
  }
  Unpacked ua = unpack(a.b_), ub = unpack(b.b_);
  int sa = ua.coef == 0 ? 0 : ua.neg ? -1 : 1;
  int sb = ub.coef == 0 ? 0 : ub.neg ? -1 : 1;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int da = digitsOf(ua.coef), db = digitsOf(ub.coef);
  int ma = ua.exp + da, mb = ub.exp + db;
  int mag;
  if (ma != mb) {
    mag = ma < mb ? -1 : 1;
  } else {
    u64 ca = ua.coef * kPow10[18 - da], cb = ub.coef * kPow10[18 - db];
    mag = ca < cb ? -1 : ca > cb ? 1 : 0;
  }
  return sa < 0 ? -mag : mag;
}

bool BcdReal::isZero() const {
  return unpack(b_).coef == 0;
}

bool BcdReal::isNegative() const {
  Unpacked u = unpack(b_);
  return u.coef != 0 && u.neg;
}

// ---- text -----------------------------------------------------------------------------

std::string BcdReal::toText(int width, int decimals) const {
  int d = clampDecimals(decimals);
  DigitText t;
  roundedDigits(unpack(b_), d, t);
  std::string s;
  s.reserve(static_cast<std::size_t>(t.intLen + d + 2));
  if (t.neg) s += '-';
  s.append(t.buf, static_cast<std::size_t>(t.intLen));
  if (d > 0) {
    s += '.';
    s.append(t.buf + t.intLen, static_cast<std::size_t>(d));
  }
  if (width > 255) width = 255;
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

namespace {

bool isFieldChar(char c) {
  return c == '#' || c == '@' || c == '*' || c == '$' || c == '-' || c == '+' || c == ',' ||
         c == '.';
}
bool isDigitPos(char c) {
  return c == '#' || c == '@' || c == '*' || c == '$';
}

}  // namespace

// Picture layout: the field runs from the first to the last field character; what lies
// outside it, and any other character inside it, is copied. The last "," or "." is the
// decimal point; earlier ones group the integer digits. Digits fill the integer positions
// from the right; the positions left of the first digit (digit positions and unused
// separators) are the leading positions, which take the floating "$", the minus sign when
// there is no sign position, and the fill (blank, "*" or "0").
std::string BcdReal::toPicture(std::string_view pic) const {
  bool overflow = false;
  return formatPicture(pic, overflow);
}

bool BcdReal::fitsPicture(std::string_view pic) const {
  bool overflow = false;
  formatPicture(pic, overflow);
  return !overflow;
}

// A printout never prints a charge as asterisks: what is too wide for its picture takes
// more digit positions on the left of the field, so the line grows instead.
std::string BcdReal::toPictureWidening(std::string_view pic) const {
  std::string wide(pic);
  const std::size_t first = wide.find_first_of("#@*$-+,.");
  if (first == std::string::npos) return wide;
  // The greatest value has 64 integer digits; a sign and the "$" take two more.
  for (int extra = 0; extra <= 70; ++extra) {
    bool overflow = false;
    std::string out = formatPicture(wide, overflow);
    if (!overflow) return out;
    wide.insert(first, 1, '#');
  }
  return toPicture(pic);
}

std::string BcdReal::formatPicture(std::string_view pic, bool& overflowed) const {
  std::string out(pic);
  int n = static_cast<int>(pic.size());
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i)
    if (isFieldChar(pic[i])) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return out;

  int point = -1;
  bool hasDollar = false, hasStar = false, hasAt = false, hasSign = false;
  int intPositions = 0, decimals = 0;
  for (int i = first; i <= last; ++i) {
    char c = pic[i];
    if (c == ',' || c == '.') point = i;
  }
  for (int i = first; i <= last; ++i) {
    char c = pic[i];
    if (isDigitPos(c)) {
      if (point >= 0 && i > point)
        ++decimals;
      else
        ++intPositions;
      hasDollar |= c == '$';
      hasStar |= c == '*';
      hasAt |= c == '@';
    } else if (c == '+' || c == '-') {
      hasSign = true;
    }
  }

  DigitText t;
  roundedDigits(unpack(b_), clampDecimals(decimals), t);
  int intLen = t.intLen;
  const char* intDigits = t.buf;
  if (intPositions == 0 && intLen == 1 && intDigits[0] == '0') intLen = 0;  // ".##" for 0.5

  bool overflow = intLen > intPositions;
  if (!overflow) {
    char fill = hasAt ? '0' : hasStar ? '*' : ' ';
    // Leading positions, counted from the digits leftwards: the first two and the last
    // take the floating "$" and the minus sign.
    int nLeading = 0, lead0 = -1, lead1 = -1, leadLast = -1;
    int k = intLen;
    for (int i = (point >= 0 ? point : last); i >= first; --i) {
      char c = pic[i];
      if (i == point) continue;
      bool slot = false;
      if (isDigitPos(c) && !(point >= 0 && i > point)) {
        if (k > 0)
          out[i] = intDigits[--k];
        else
          slot = true;
      } else if ((c == ',' || c == '.') && k == 0) {
        slot = true;  // a separator with no digit to its left
      }
      if (slot) {
        out[i] = fill;
        if (nLeading == 0) lead0 = i;
        if (nLeading == 1) lead1 = i;
        leadLast = i;
        ++nLeading;
      }
    }
    bool dollar = hasDollar && !hasAt;
    bool minus = t.neg && !hasSign;
    if (nLeading < (dollar ? 1 : 0) + (minus ? 1 : 0)) {
      overflow = true;
    } else {
      if (dollar) out[lead0] = '$';
      if (minus) out[hasAt ? leadLast : dollar ? lead1 : lead0] = '-';
    }
  }

  int dec = 0;
  for (int i = first; i <= last; ++i) {
    char c = pic[i];
    if (i == point) continue;
    if (c == '+') {
      out[i] = t.neg ? '-' : '+';
    } else if (c == '-') {
      out[i] = t.neg ? '-' : ' ';
    } else if (overflow) {
      if (isDigitPos(c) || c == ',' || c == '.') out[i] = '*';
    } else if (isDigitPos(c) && point >= 0 && i > point) {
      out[i] = t.buf[t.intLen + dec++];
    }
  }
  overflowed = overflow;
  return out;
}

std::ostream& operator<<(std::ostream& os, const BcdReal& v) {
  static const char* hex = "0123456789ABCDEF";
  os << v.toText(0, 18) << " [";
  for (int i = 0; i < 10; ++i) {
    if (i) os << ' ';
    os << hex[v.bytes()[i] >> 4] << hex[v.bytes()[i] & 15];
  }
  return os << ']';
}

}  // namespace ferrolin
