// Alignment-1 field types for stored records. Every record on disk is a byte image of a
// struct built from these, so sizeof() of the struct is the record length and no packing
// pragma or cast is needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ferrolin {

// Little-endian integers as stored in the files.
template <typename T>
class LeInt {
 public:
  LeInt() = default;
  LeInt(T v) { set(v); }  // NOLINT: implicit on purpose, fields read like plain integers
  LeInt& operator=(T v) {
    set(v);
    return *this;
  }
  operator T() const { return get(); }  // NOLINT
  T get() const {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<U>(b_[i]) << (8 * i));
    return static_cast<T>(u);
  }
  void set(T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) b_[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }

 private:
  std::uint8_t b_[sizeof(T)] = {};
};

using LeInt16 = LeInt<std::int16_t>;
using LeWord = LeInt<std::uint16_t>;
using LeInt32 = LeInt<std::int32_t>;
using LeUInt32 = LeInt<std::uint32_t>;

static_assert(sizeof(LeInt32) == 4 && alignof(LeInt32) == 1);
static_assert(sizeof(LeInt16) == 2 && alignof(LeInt16) == 1);

// A text field of at most N characters stored as N + 1 bytes: a length byte, then the
// characters (code page 437). Bytes beyond the length carry no meaning.
template <std::size_t N>
class PString {
  static_assert(N >= 1 && N <= 255);

 public:
  PString() = default;
  PString(std::string_view s) { assign(s); }  // NOLINT
  PString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  // Stores at most N characters; the rest is cut.
  void assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    len_ = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(chars_, s.data(), n);
  }
  // The stored length byte may exceed N in a damaged file; reading never goes past N.
  std::size_t size() const { return len_ <= N ? len_ : N; }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(reinterpret_cast<const char*>(chars_), size()); }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(chars_), size());
  }
  operator std::string() const { return str(); }  // NOLINT
  static constexpr std::size_t capacity() { return N; }
  std::uint8_t rawLength() const { return len_; }
  std::uint8_t* rawChars() { return chars_; }
  const std::uint8_t* rawChars() const { return chars_; }
  void setRawLength(std::uint8_t n) { len_ = n; }
  // Equality looks at the meaningful characters only.
  friend bool operator==(const PString& a, const PString& b) { return a.view() == b.view(); }

 private:
  std::uint8_t len_ = 0;
  std::uint8_t chars_[N] = {};
};

static_assert(sizeof(PString<30>) == 31 && alignof(PString<30>) == 1);

// Raw bytes of a fixed-size record, for reading and writing whole records.
template <typename T>
std::uint8_t* bytesOf(T& rec) {
  static_assert(alignof(T) == 1, "stored records are byte images");
  return reinterpret_cast<std::uint8_t*>(&rec);
}
template <typename T>
const std::uint8_t* bytesOf(const T& rec) {
  static_assert(alignof(T) == 1, "stored records are byte images");
  return reinterpret_cast<const std::uint8_t*>(&rec);
}

}  // namespace ferrolin
