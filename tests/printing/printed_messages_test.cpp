// DISCLAIM.QVX: the printed-messages block read and written whole, and what happens when the
// file is missing, too short, too long or cannot be written.
#include "printing/printed_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "prompts/scrunit.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/test_devices.h"
#include "support/test_terminal.h"
#include "ui/console.h"

namespace ferrolin::printing {
namespace {

using testing_support::readFileBytes;
using testing_support::writeFileBytes;

class PrintedMessagesTest : public ::testing::Test {
 protected:
  PrintedMessagesTest() { place.directory = dir.path(); }

  std::string filePath() const { return dir.file(kPrintedMessagesFile); }
  // Call this before the load or save that raises the notice, since that call is what takes the
  // key. A test can then check that no keys are left, to prove the notice appeared.
  void answerNotice() { headless.pushKey(platform::keyForChar(' '), 10); }
  // Takes in the whole object, reserved bytes included, so tests can compare parts that no field
  // check looks at.
  static std::vector<std::uint8_t> bytes(const PrintedMessages& b) {
    return std::vector<std::uint8_t>(bytesOf(b), bytesOf(b) + sizeof b);
  }
  // A block with something in every part.
  static PrintedMessages filled() {
    PrintedMessages b{};
    b.MechanicsLines[0] = std::string(120, 'W');
    b.MechanicsLines[12] = "Thank you";
    b.MechanicsLeadIn[0] = 27;
    b.MechanicsLeadIn[1] = 15;
    b.MechanicsLeadOut[11] = 12;
    b.CustomerLines[7] = "All work guaranteed 90 days";
    b.CustomerLeadIn[0] = 255;
    b.CustomerLeadOut[0] = 18;
    b.MechanicsCopies = 2;
    b.CustomerCopies = 9;
    // Marks at both ends of the reserved area show whether it is carried through unchanged and in
    // its place.
    b.Reserved[0] = 0xAA;
    b.Reserved[197] = 0x55;
    return b;
  }

  testing_support::ScratchDir dir;
  PrintedMessagesPlace place;
  platform::VirtualClock clock;
  platform::HeadlessTerminal headless{clock};
  testing_support::TestTerminal term{headless};
  ui::Console con{term, clock};
  prompts::Scrunit scr{con};
};

TEST_F(PrintedMessagesTest, SavedBlockIsTheFileByteForByte) {
  const PrintedMessages b = filled();
  ASSERT_TRUE(savePrintedMessages(b, scr, place));
  std::vector<std::uint8_t> file = readFileBytes(filePath());
  // The sum is 21 message lines of 121 bytes (2541), four code groups of 12 (48), two copy counts
  // and 198 reserved bytes. The mechanics lead-in starts at 1573, after 13 lines of 121.
  ASSERT_EQ(file.size(), 2789u);
  EXPECT_EQ(file, bytes(b));
  // The lead-in 27, 15 and ten zeros are twelve bytes as they stand.
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 1573, file.begin() + 1585),
            (std::vector<std::uint8_t>{27, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  PrintedMessages back{};
  loadPrintedMessages(back, scr, place);
  EXPECT_EQ(bytes(back), bytes(b));
  EXPECT_EQ(back.MechanicsLines[0].size(), 120u);

  // Saving again replaces the file; nothing is left beside it.
  PrintedMessages other = b;
  // One changed field is enough to tell a replaced file from the old one.
  other.CustomerCopies = 1;
  ASSERT_TRUE(savePrintedMessages(other, scr, place));
  EXPECT_EQ(readFileBytes(filePath()), bytes(other));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PrintedMessagesTest, MissingFileLeavesANoteAndKeepsTheRest) {
  PrintedMessages b = filled();
  loadPrintedMessages(b, scr, place);
  EXPECT_EQ(b.MechanicsLines[0].str(),
            "NOTE: You have not created the wording for this section.  Set it in Miscellaneous "
            "Functions, Printed Messages");
  EXPECT_EQ(b.CustomerLines[0].str(), kNoWordingNote);
  EXPECT_EQ(b.MechanicsLines[12].str(), "Thank you");
  EXPECT_EQ(b.CustomerLines[7].str(), "All work guaranteed 90 days");
  EXPECT_EQ(b.MechanicsLeadIn[0], 27);
  EXPECT_EQ(b.CustomerCopies, 9);
  EXPECT_EQ(headless.tones().size(), 0u);  // no notice
}

TEST_F(PrintedMessagesTest, ShortFileGivesAZeroBlockAfterANotice) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{2788}}) {
    writeFileBytes(filePath(), std::vector<std::uint8_t>(size, 0x41));
    PrintedMessages b = filled();
    answerNotice();
    loadPrintedMessages(b, scr, place);
    EXPECT_EQ(bytes(b), bytes(PrintedMessages{})) << size;
    EXPECT_EQ(headless.keysLeft(), 0u) << size;
  }
  // The notice names the screen where the wording is set again; too long for one row, it
  // begins on the row above.
  EXPECT_TRUE(term.everShown(
      1, 24, "ERROR, Disclaimer file is corrupt: set its wording again in Miscellaneous", 12));
  EXPECT_TRUE(term.sawBottom("Functions, Printed Messages... PUSH ANY KEY."));
}

TEST_F(PrintedMessagesTest, LongerFileGivesItsFirstRecord) {
  const PrintedMessages b = filled();
  const std::vector<std::uint8_t> record = bytes(b);
  // The 40 extra bytes differ from zero and follow a complete record; they must not affect the
  // result.
  std::vector<std::uint8_t> file(record.size() + 40, 0xEE);
  std::copy(record.begin(), record.end(), file.begin());
  writeFileBytes(filePath(), file);
  PrintedMessages back{};
  loadPrintedMessages(back, scr, place);  // no key is scripted: a notice would fail here
  EXPECT_EQ(bytes(back), bytes(b));
}

TEST_F(PrintedMessagesTest, NameIsFoundWhateverItsCase) {
  const PrintedMessages b = filled();
  // Planted under a lower-case name, so the load has to match the directory entry without regard
  // to case.
  writeFileBytes(dir.file("disclaim.qvx"), bytes(b));
  PrintedMessages back{};
  loadPrintedMessages(back, scr, place);
  EXPECT_EQ(bytes(back), bytes(b));

  PrintedMessages other{};
  other.MechanicsCopies = 4;
  ASSERT_TRUE(savePrintedMessages(other, scr, place));
  // Saving must write to the file already there under its own spelling. A second file in capitals
  // would leave two candidates for the next load, which the last check rules out on a
  // case-sensitive file system.
  EXPECT_EQ(readFileBytes(dir.file("disclaim.qvx")), bytes(other));
  EXPECT_FALSE(std::filesystem::exists(filePath()));
}

TEST_F(PrintedMessagesTest, FailedWriteKeepsTheOldFile) {
  const PrintedMessages old = filled();
  ASSERT_TRUE(savePrintedMessages(old, scr, place));

  testing_support::FlakyIo io;
  io.failWrites = 1;
  io.writeErrno = ENOSPC;
  // The place only points to the I/O object, so that object has to outlive it.
  PrintedMessagesPlace flaky{dir.path(), &io};
  // An empty block differs from the saved one, so a partial overwrite would show in the byte
  // comparison.
  PrintedMessages changed{};
  answerNotice();
  EXPECT_FALSE(savePrintedMessages(changed, scr, flaky));
  EXPECT_TRUE(term.sawBottom(std::string(kDiskErrorMessage) + " PUSH ANY KEY."));
  // The notice is followed by the file and the reason, on the row above it.
  EXPECT_TRUE(term.everShown(1, 24, "DISCLAIM.QVX: no space left on device"));
  EXPECT_EQ(readFileBytes(filePath()), bytes(old));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  // A directory that is not there: the same message, and the screens go on.
  PrintedMessagesPlace nowhere{dir.file("no-such-dir"), nullptr};
  // The first key went to the disk-full notice; this second failure needs its own.
  answerNotice();
  EXPECT_FALSE(savePrintedMessages(changed, scr, nowhere));
  EXPECT_TRUE(term.everShown(1, 24, "DISCLAIM.QVX: missing"));
  // Both notices took their key.
  EXPECT_EQ(headless.keysLeft(), 0u);
}

}  // namespace
}  // namespace ferrolin::printing
