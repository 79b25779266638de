// The parts password: the digest form written now, the older clear form still read, no
// password, damaged files, and the file round trip.
#include "parts/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "parts/partsfiles.h"
#include "parts_support.h"

namespace ferrolin::parts::testing {
namespace {

using Form = PartsPassword::Form;

// Builds the older eleven-byte layout: a length byte, then ten character places filled up with
// zeros. "OPEN" becomes 4, the four letters and six zeros. The replace overwrites as many bytes as
// the text has, so the size holds for up to ten characters. The final cut keeps eleven bytes for
// longer text, but the length byte would still give the full length.
std::string clearForm(const std::string& text) {
  std::string b(11, '\0');
  b[0] = static_cast<char>(text.size());
  b.replace(1, text.size(), text);
  return b.substr(0, 11);
}

// A digest text, its end marked with a zero byte, then the filler up to 128 bytes.
std::string padded(const std::string& text, char filler) {
  // The zero byte goes in before the resize, so the filler always starts after the end mark. A
  // zero filler gives the regular layout, and 'x' gives junk behind a complete digest text.
  std::string b = text;
  b += '\0';
  b.resize(128, filler);
  return b;
}

// Follows one password through creation, comparison, writing and reading back. "GEAR" and "GEAR12"
// are refused, so the whole text counts, neither its beginning alone nor a longer text that starts
// with it.
TEST(PartsPasswordForms, NewPasswordIsASaltedDigestThatComparesCaseBlind) {
  PartsPassword p = PartsPassword::fromNewPassword("Gear1");
  ASSERT_EQ(p.form(), Form::digest);
  EXPECT_TRUE(p.isSet());
  EXPECT_TRUE(p.matches("GEAR1"));
  EXPECT_TRUE(p.matches("gear1"));
  EXPECT_FALSE(p.matches("GEAR"));
  EXPECT_FALSE(p.matches("GEAR12"));
  EXPECT_FALSE(p.matches(""));

  std::string bytes = p.fileBytes();
  ASSERT_EQ(bytes.size(), 128u);
  // Searching backwards from position 0 can match nowhere but at the start, so this tests for a
  // prefix.
  EXPECT_EQ(bytes.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(bytes.find("GEAR1"), std::string::npos);
  EXPECT_EQ(bytes.find("Gear1"), std::string::npos);
  // A fresh salt each time.
  EXPECT_NE(PartsPassword::fromNewPassword("Gear1").fileBytes(), bytes);
  // What was written reads back as the same password.
  PartsPassword back = PartsPassword::fromFileBytes(bytes);
  EXPECT_EQ(back.form(), Form::digest);
  EXPECT_TRUE(back.matches("gear1"));
  EXPECT_FALSE(back.matches("gear2"));
}

// Size is the first test of the contents: 11 bytes are read as the clear form, 128 as a digest,
// and other sizes are damaged. Inside those sizes, a length byte of 11 exceeds the ten places, and
// 128 bytes must begin as a digest text and hold zeros after its end mark. A digest that passes
// these checks keeps Form::digest even when it can verify nothing; matches() then refuses.
TEST(PartsPasswordForms, FileContents) {
  struct Case {
    const char* what;
    std::string bytes;
    Form form;
    const char* accepted;  // nullptr: nothing to try
    const char* refused;
  } const cases[] = {
      {"older clear form", clearForm("OPEN"), Form::clearText, "open", "OPE"},
      {"clear form of ten", clearForm("ABCDEFGHIJ"), Form::clearText, "abcdefghij", "ABCDEFGHI"},
      {"clear form, no password", std::string(11, '\0'), Form::none, "anything", nullptr},
      {"clear form, length too big", std::string(1, '\x0B') + std::string(10, 'A'), Form::damaged,
       nullptr, "AAAAAAAAAA"},
      {"empty file", "", Form::damaged, nullptr, ""},
      {"longer than either layout",
       padded("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", '\0') + std::string(72, '\0'),
       Form::damaged, nullptr, ""},
      {"five bytes",
       "\x03"
       "ABC\0",
       Form::damaged, nullptr, "ABC"},
      {"digest size, not a digest", std::string(128, 'A'), Form::damaged, nullptr, ""},
      {"digest size, zeros", std::string(128, '\0'), Form::damaged, nullptr, ""},
      {"digest with junk after it", padded("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", 'x'),
       Form::damaged, nullptr, ""},
      {"digest text that verifies nothing", padded("$argon2id$nonsense", '\0'), Form::digest,
       nullptr, "nonsense"},
  };
  for (const Case& c : cases) {
    PartsPassword p = PartsPassword::fromFileBytes(c.bytes);
    EXPECT_EQ(p.form(), c.form) << c.what;
    // Damaged contents count as a password being set, so the guarded functions stay closed. Only
    // Form::none reports no password.
    EXPECT_EQ(p.isSet(), c.form != Form::none) << c.what;
    if (c.accepted) {
      EXPECT_TRUE(p.matches(c.accepted)) << c.what;
    }
    if (c.refused) {
      EXPECT_FALSE(p.matches(c.refused)) << c.what;
    }
  }
}

// The eleven zero bytes are the clear layout with length 0, which FileContents above reads back as
// Form::none. Removing a password therefore writes a file that loads as no password.
TEST(PartsPasswordForms, NoPasswordOpensEverythingAndWritesNoSecret) {
  PartsPassword none = PartsPassword::none();
  EXPECT_FALSE(none.isSet());
  EXPECT_TRUE(none.matches(""));
  EXPECT_TRUE(none.matches("X"));
  EXPECT_EQ(none.fileBytes(), std::string(11, '\0'));
  EXPECT_EQ(PartsPassword::fromNewPassword("").form(), Form::none);
}

using PasswordFile = PartsFixture;

TEST_F(PasswordFile, MissingFileMeansNoPassword) {
  st.password = PartsPassword::fromNewPassword("X");
  loadPartsPassword(cx);
  EXPECT_FALSE(st.password.isSet());
  EXPECT_TRUE(checkPartsPassword(cx, ""));
}

TEST_F(PasswordFile, SetLoadAndRemove) {
  // Made in a directory open to all, under an open umask: still no other user may write it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const mode_t umaskBefore = ::umask(0);
  const bool set = setPartsPassword(cx, "Secret");
  ::umask(umaskBefore);
  ASSERT_TRUE(set);
  struct stat sb {};
  ASSERT_EQ(::stat(dir.file("WWX99.@@1").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0664u);
  EXPECT_TRUE(checkPartsPassword(cx, "SECRET"));
  std::string bytes = readFile(dir.file("WWX99.@@1"));
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.find("SECRET"), std::string::npos);

  PartsState later;
  later.dataDir = dir.path();
  PartsContext cx2{scr, prompts, files, later};
  loadPartsPassword(cx2);
  EXPECT_EQ(later.password.form(), Form::digest);
  EXPECT_TRUE(checkPartsPassword(cx2, "secret"));
  EXPECT_FALSE(checkPartsPassword(cx2, "SECRE"));

  ASSERT_TRUE(setPartsPassword(cx2, ""));
  EXPECT_FALSE(later.password.isSet());
  EXPECT_EQ(readFile(dir.file("WWX99.@@1")), std::string(11, '\0'));
  loadPartsPassword(cx);
  EXPECT_FALSE(st.password.isSet());
}

// An older clear-text file -- world-writable, as an open umask left it -- is taken out of
// other users' reach at once and replaced by the digest the first time its password is
// typed right.
TEST_F(PasswordFile, OlderClearFileBecomesTheDigestWhenItsPasswordIsTyped) {
  // Spelled in another case, as a copy from another machine may be.
  const std::string path = dir.file("wwx99.@@1");
  writeFile(path, clearForm("OPEN"));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  loadPartsPassword(cx);
  EXPECT_EQ(st.password.form(), Form::clearText);
  struct stat sb {};
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0664u);
  EXPECT_FALSE(checkPartsPassword(cx, "shut"));
  EXPECT_EQ(readFile(path), clearForm("OPEN"));

  EXPECT_TRUE(checkPartsPassword(cx, "open"));
  std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.find("OPEN"), std::string::npos);
  EXPECT_EQ(st.password.form(), Form::digest);
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0664u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("WWX99.@@1")));
  loadPartsPassword(cx);
  EXPECT_EQ(st.password.form(), Form::digest);
  EXPECT_TRUE(checkPartsPassword(cx, "OPEN"));

  // Another station set a new password after this one read the clear file: the right entry
  // of the old one replaces nothing.
  writeFile(path, clearForm("OPEN"));
  loadPartsPassword(cx);
  const std::string theirs = PartsPassword::fromNewPassword("shut").fileBytes();
  writeFile(path, theirs);
  EXPECT_TRUE(checkPartsPassword(cx, "open"));
  EXPECT_EQ(readFile(path), theirs);
}

TEST_F(PasswordFile, DamagedFileKeepsTheFunctionsGuarded) {
  writeFile(dir.file("WWX99.@@1"),
            "\x03"
            "AB");
  head.pushKey(keys::Enter, 10);
  loadPartsPassword(cx);
  EXPECT_TRUE(
      term.everShown("Password file WWX99.@@1 damaged: delete it to clear the password."
                     " PUSH ANY KEY.",
                     25));
  EXPECT_TRUE(st.password.isSet());
  EXPECT_FALSE(checkPartsPassword(cx, ""));
  EXPECT_FALSE(checkPartsPassword(cx, "AB"));
}

TEST_F(PasswordFile, WriteErrorKeepsTheOldPassword) {
  ASSERT_TRUE(setPartsPassword(cx, "OLD"));
  std::string before = readFile(dir.file("WWX99.@@1"));
  st.dataDir = dir.file("no-such-directory");
  EXPECT_FALSE(setPartsPassword(cx, "NEW"));
  EXPECT_TRUE(term.everShown("DISK or DOS error, unable to update password file.", 25));
  EXPECT_TRUE(checkPartsPassword(cx, "OLD"));
  EXPECT_FALSE(checkPartsPassword(cx, "NEW"));
  EXPECT_EQ(readFile(dir.file("WWX99.@@1")), before);
}

}  // namespace
}  // namespace ferrolin::parts::testing
