// The typewriter's part of start-up: its printer codes are read once, and the margins chosen
// in one use of the typewriter stay for the next.
#include <gtest/gtest.h>

#include <string>

#include "program_support.h"
#include "support/file_bytes.h"
#include "typewriter/typewriter_codes.h"

namespace ferrolin::program::testing {
namespace {

using namespace std::string_literals;

class TypewriterStartUp : public ProgramFixture {};

TEST_F(TypewriterStartUp, ShortCodesFileIsToldOnceAndTheStandardCodesServe) {
  testing_support::writeFile(dir.file("TYPPARMS.DAT"), std::string(137, 'x'));
  make();
  program->startServices();
  const int told = dialogue.firstScreenWith(typewriter::kShortCodesMessage, firstScreenOfRun);
  EXPECT_GE(told, 0);
  EXPECT_EQ(program->typewriterState().codes.keyOn(1).text(),
            "\x1b"
            "E\0"s);

  // Two uses of the typewriter: the message is not repeated; the margin set in the first
  // (column 3 to 13) is the margin of the second.
  dialogue.when(" Keystrike(tm)", {keys::ctrl('B'), ' ', ' ', 'L', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', 'R', keys::Esc});
  program->typewriterFunction();
  EXPECT_EQ(program->typewriterState().leftMargin, 3);
  EXPECT_EQ(program->typewriterState().width, 10);
  // The second use comes through the parts menu's item.
  dialogue.when("Typewriter Emulator Function", {'T'});
  dialogue.when(" Keystrike(tm)", {'x', keys::Esc});
  program->functions.partsMenu("Quit and Return to Main_Menu", true);
  EXPECT_EQ(dialogue.stepsLeft(), 0u);
  EXPECT_EQ(dialogue.firstScreenWith(typewriter::kShortCodesMessage, told + 1), -1);
  const std::string lpt1 = testing_support::readFile(dir.file("LPT1.PRN"));
  EXPECT_NE(lpt1.find("\x1b"
                      "8\0  x\r\n"s),
            std::string::npos);
}

TEST_F(TypewriterStartUp, FullCodesFileIsUsed) {
  typewriter::TypewriterCodes codes = typewriter::defaultTypewriterCodes();
  codes.Entries[typewriter::code::kPrinterReset].Chars[1] = "R";
  testing_support::writeFile(
      dir.file("TYPPARMS.DAT"),
      std::string(reinterpret_cast<const char*>(bytesOf(codes)), sizeof codes));
  make();
  program->startServices();
  EXPECT_EQ(dialogue.firstScreenWith(typewriter::kShortCodesMessage, firstScreenOfRun), -1);
  EXPECT_EQ(program->typewriterState().codes.Entries[typewriter::code::kPrinterReset].text(),
            "\x1bR\0"s);
}

}  // namespace
}  // namespace ferrolin::program::testing
