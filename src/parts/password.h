// The parts password kept in WWX99.@@1.
//
// Two layouts are read:
//
//   clear form (the older layout, 11 bytes):
//     OFFSET  SIZE  FIELD
//     0       1     length of the password, 0..10 (0 = no password)
//     1       10    the upper-case characters, the bytes after the text zero
//
//   digest form (what this program writes, 128 bytes):
//     OFFSET  SIZE  FIELD
//     0       128   a salted one-way digest of the upper-case password in the text form
//                   "$argon2id$v=19$m=...,t=...,p=...$<salt>$<hash>" (the salt and the
//                   work factors travel with it), zero-padded to 128 bytes
//
// The clear text of a password is never written: setting a password writes the digest form,
// and removing it (an empty password) writes the 11-byte clear form with length 0, which
// holds no secret. A clear-form file still in use is accepted as it is and replaced by the
// digest form the next time the password is changed. Any other content is a damaged file:
// it guards every function with a password nothing matches, so a damaged file never opens
// the guarded functions to everyone; removing the file clears the password.
#pragma once

#include <string>
#include <string_view>

namespace ferrolin::parts {

inline constexpr const char* kPasswordFileName = "WWX99.@@1";
inline constexpr std::size_t kPasswordMaxLength = 10;
inline constexpr std::size_t kClearFormBytes = 11;
inline constexpr std::size_t kDigestFormBytes = 128;

class PartsPassword {
 public:
  enum class Form {
    none,       // no password: every function is open
    clearText,  // read from an older clear-form file
    digest,     // a salted one-way digest
    damaged,    // the file could not be understood: nothing matches
  };

  PartsPassword() = default;
  ~PartsPassword();
  PartsPassword(const PartsPassword&) = default;
  PartsPassword& operator=(const PartsPassword&) = default;

  Form form() const { return form_; }
  // True when a password guards the functions (a damaged file counts as one).
  bool isSet() const { return form_ != Form::none; }

  // Compares a typed password (upper-cased here first) with the one in force. With no
  // password every entry matches; with a damaged file none does.
  bool matches(std::string_view typed) const;

  // Reads the file's bytes. Fewer or more bytes than either layout, a clear-form length
  // above 10 or a digest that does not look like one give Form::damaged.
  static PartsPassword fromFileBytes(std::string_view bytes);
  // The password in force when the file is missing.
  static PartsPassword none() { return PartsPassword(); }
  // A new password, digested (upper-cased first; empty gives none). False in ok when the
  // digest could not be made (out of memory).
  static PartsPassword fromNewPassword(std::string_view password, bool* ok = nullptr);

  // The bytes to write for this password: the digest form, or the 11-byte form with
  // length 0 for none. A clear-text or damaged password has no file form of its own (the
  // program never writes those) and gives an empty string.
  std::string fileBytes() const;

 private:
  Form form_ = Form::none;
  std::string secret_;  // clear text (clearText) or the digest text (digest)
};

// Starts the crypto library once per process; false when it cannot be started.
bool cryptoReady();

}  // namespace ferrolin::parts
