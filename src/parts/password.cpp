/*
 * Holds the parts password in one of four forms and converts it to and from file bytes.
 * fromFileBytes picks the form from the size and content of the data, fromNewPassword makes a
 * digest, and matches compares in the form held. Typing is upper-cased both when it is digested
 * and when it is compared, so case does not count.
 */
#include "parts/password.h"

#include <sodium.h>

#include <cstring>

#include "values/letter_case.h"

namespace ferrolin::parts {

static_assert(kDigestFormBytes == crypto_pwhash_argon2id_STRBYTES);

bool cryptoReady() {
  // sodium_init gives 0 on the first start, 1 when already started and -1 on failure; the static
  // keeps the first answer, so a failure is not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

PartsPassword::~PartsPassword() {
  if (!secret_.empty()) sodium_memzero(secret_.data(), secret_.size());
}

bool PartsPassword::matches(std::string_view typed) const {
  switch (form_) {
    case Form::none:
      return true;
    case Form::damaged:
      return false;
    case Form::clearText: {
      std::string t = upperCased(typed);
      std::string stored = upperCased(secret_);
      // Sizes are compared first because sodium_memcmp reads the given length from both buffers.
      bool same = t.size() == stored.size() &&
                  (t.empty() || sodium_memcmp(t.data(), stored.data(), t.size()) == 0);
      sodium_memzero(t.data(), t.size());
      sodium_memzero(stored.data(), stored.size());
      return same;
    }
    case Form::digest: {
      if (!cryptoReady()) return false;
      std::string t = upperCased(typed);
      bool same = crypto_pwhash_argon2id_str_verify(secret_.c_str(), t.data(), t.size()) == 0;
      sodium_memzero(t.data(), t.size());
      return same;
    }
  }
  return false;
}

PartsPassword PartsPassword::fromFileBytes(std::string_view bytes) {
  PartsPassword p;
  // Damaged until proven otherwise, so the early returns for bad content below refuse every
  // password.
  p.form_ = Form::damaged;
  if (bytes.size() == kClearFormBytes) {
    // Read as unsigned, so a byte such as 200 counts as above 10 and not as a negative number that
    // would pass the test.
    auto len = static_cast<unsigned char>(bytes[0]);
    if (len > kPasswordMaxLength) return p;
    if (len == 0) {
      p.form_ = Form::none;
      return p;
    }
    p.form_ = Form::clearText;
    p.secret_ = std::string(bytes.substr(1, len));
    return p;
  }
  if (bytes.size() == kDigestFormBytes) {
    std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos || end == 0) return p;
    std::string_view text = bytes.substr(0, end);
    std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
    if (text.substr(0, prefix.size()) != prefix) return p;
    // Everything after the text must be padding.
    for (std::size_t i = end; i < bytes.size(); ++i) {
      if (bytes[i] != '\0') return p;
    }
    p.form_ = Form::digest;
    p.secret_ = std::string(text);
    return p;
  }
  return p;
}

PartsPassword PartsPassword::fromNewPassword(std::string_view password, bool* ok) {
  if (ok) *ok = true;
  PartsPassword p;
  std::string t = upperCased(password);
  if (t.empty()) return p;
  char out[crypto_pwhash_argon2id_STRBYTES] = {};
  if (!cryptoReady() || crypto_pwhash_argon2id_str(
                            out, t.data(), t.size(), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0) {
    sodium_memzero(t.data(), t.size());
    if (ok) *ok = false;
    // A caller that ignores ok still gets a password that matches nothing, not an open one.
    p.form_ = Form::damaged;
    return p;
  }
  sodium_memzero(t.data(), t.size());
  p.form_ = Form::digest;
  p.secret_ = std::string(out);
  return p;
}

std::string PartsPassword::fileBytes() const {
  switch (form_) {
    case Form::none:
      return std::string(kClearFormBytes, '\0');
    case Form::digest: {
      std::string b = secret_;
      // Pads with zeros to the 128 bytes fromFileBytes requires.
      b.resize(kDigestFormBytes, '\0');
      return b;
    }
    case Form::clearText:
    case Form::damaged:
      break;
  }
  return {};
}

}  // namespace ferrolin::parts
