/*
 * Exercises the operator dialogues and printing code against a scripted terminal, a recorded
 * screen and a test printer, with a clock that moves by the key delays a test sets. A test queues
 * keys and planned printer results first, makes the call, then checks the return value together
 * with what was shown, what was put back and which keys are still unread. The lock tests depend on
 * a conflict count that lives in the Prompts object between calls, so the order of calls within a
 * test matters. The last part drives PrintBuffer directly, with a callback standing in for the
 * operator's answer.
 */
#include "prompts/prompts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "platform/exit.h"
#include "prompts_support.h"
#include "support/test_devices.h"

namespace ferrolin::prompts {
namespace {

using testing::padded;

// Members are built in the order written, and prompts is handed scr, files and printer, so it has
// to stay last. Tests change files and printer afterwards and expect prompts to see it.
struct PromptsFixture : testing::ScreenFixture {
  keyfiles::FileService files;
  testing_support::TestPrinter printer;
  Prompts prompts{scr, files, printer};
};

// --- yes/no questions -------------------------------------------------------------------

using YesNoTest = PromptsFixture;

TEST_F(YesNoTest, AskYesNoIgnoresEveryOtherKeyAndTakesEitherCase) {
  struct Case {
    std::string keys;
    bool answer;
    // Keys still unread after the answer. For "\rzYn", Enter and z are passed over, Y answers, and
    // n stays in the queue, which gives 1.
    std::size_t left;
  } cases[] = {
      {"y", true, 0}, {"Y", true, 0}, {"n", false, 0}, {"x1 \x1bqn", false, 0}, {"\rzYn", true, 1}};
  for (const auto& c : cases) {
    // The first key arrives 5 ms late because the question drops whatever is already waiting when
    // it appears; the later keys follow 1 ms apart.
    int at = 5;  // after the question is up
    for (char ch : c.keys) {
      term.pushKey(platform::keyForChar(static_cast<std::uint8_t>(ch)), at);
      at = 1;
    }
    EXPECT_EQ(prompts.askYesNo("RO # does not exist. Create new one? -Y/N"), c.answer) << c.keys;
    EXPECT_EQ(term.keysLeft(), c.left) << c.keys;
    // The last case leaves its n behind; this empties the queue again.
    con.flushKeys();
  }
  EXPECT_TRUE(rec.everShown(1, 25, padded("RO # does not exist. Create new one? -Y/N "), 14));
  // The row is blanked after the answer, not put back as it was, and its cells keep the question's
  // attribute 14. The bracketed question below behaves differently and restores the row.
  EXPECT_EQ(screenRow(25), padded(""));
  EXPECT_EQ(con.screen().cellAt(1, 25).attr, 14);
}

TEST_F(YesNoTest, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  // The y is waiting before the question comes up and is dropped; the n that arrives 100 ms later
  // is the one that counts, so the result is false.
  term.type("y");
  term.pushKey(platform::keyForChar('n'), 100);
  EXPECT_FALSE(prompts.askYesNo("Repair Order file does not exist. Create new one? -Y/N"));
}

TEST_F(YesNoTest, AskYesNoEscGivesYNOrEsc) {
  struct Case {
    std::vector<KeyCode> keys;
    // The answer comes back in upper case whichever case was typed, and Esc as character 27. In
    // the first case F1 is ignored and the small y gives 'Y'.
    char answer;
  } cases[] = {{{keys::F1, platform::keyForChar('y')}, 'Y'},
               {{platform::keyForChar('a'), platform::keyForChar('N')}, 'N'},
               {{keys::Enter, keys::Esc}, 27}};
  for (const auto& c : cases) {
    // Delayed so that it arrives once the question is up and is not dropped with earlier input.
    term.pushKey(c.keys[0], 10);
    for (std::size_t i = 1; i < c.keys.size(); ++i) term.pushKey(c.keys[i]);
    EXPECT_EQ(prompts.askYesNoEsc("Is this the record you Want? ---Y/N/Esc"), c.answer);
  }
  EXPECT_TRUE(rec.everShown(1, 25, padded("Is this the record you Want? ---Y/N/Esc ")));
  EXPECT_EQ(screenRow(25), padded(""));
}

TEST_F(YesNoTest, BracketedQuestionShowsTheDefaultAndEnterTakesIt) {
  // A patterned screen makes a restored row distinguishable from a row that was merely blanked.
  paintPattern();
  const std::string row25 = screenRow(25);
  struct Case {
    // The answer Enter stands for, shown in brackets after the question. With 0 there are no
    // brackets and Enter is no answer: the last case passes over Enter and takes the n.
    char dflt;
    std::vector<KeyCode> keys;
    bool answer;
    std::string shown;
  } cases[] = {
      {'Y', {keys::Enter}, true, "Print the mechanics order? [Y] "},
      {'N', {keys::Enter}, false, "Print the mechanics order? [N] "},
      {'N', {keys::Esc, platform::keyForChar('y')}, true, "Print the mechanics order? [N] "},
      {0, {keys::Enter, platform::keyForChar('n')}, false, "Print the mechanics order?"},
  };
  for (const auto& c : cases) {
    term.pushKeys(c.keys);
    EXPECT_EQ(prompts.askBracketed("Print the mechanics order?", 25, 1, 12, c.dflt), c.answer)
        << c.shown;
    EXPECT_EQ(term.keysLeft(), 0u);
    // Asked over a blank row: nothing left on it reads as part of the question.
    EXPECT_TRUE(rec.everShown(1, 25, padded(c.shown), 12)) << c.shown;
    EXPECT_EQ(screenRow(25), row25);  // the row comes back after the answer
  }
}

// --- lock conflicts ---------------------------------------------------------------------

using LockTest = PromptsFixture;

constexpr int kBusy = 10306;  // a code of the lock-conflict class

// The count rises by one with each conflict up to 10. The next call finds it at the limit and
// asks, and either answer sets it back to 0, so a refusal does not leave a stale count for the
// next operation.
TEST_F(LockTest, TenSilentRetriesThenTheQuestionWithDefaultYes) {
  paintPattern();
  // Taken before the ten retries to prove that they draw nothing; the clock check after the loop
  // proves that this form does not pause either.
  const auto before = con.screen().cells();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_TRUE(prompts.lockConflictRetry(kBusy, 2, true)) << i;
    EXPECT_EQ(prompts.lockConflictCount(), i);
  }
  EXPECT_EQ(con.screen().cells(), before);
  EXPECT_EQ(nowMs(), 0);

  // Enter takes the bracketed default, so the eleventh call returns true and the retry flag is
  // set.
  term.pushKey(keys::Enter, 20);
  EXPECT_TRUE(prompts.lockConflictRetry(kBusy, 2, true));
  EXPECT_TRUE(rec.everShown(1, 25, "Another user has this record locked. Try again? [Y] ", 12));
  EXPECT_EQ(prompts.lockConflictCount(), 0);
  EXPECT_TRUE(prompts.retryFlag());

  // A "Y" allows ten more silent retries, then the question again; "N" gives up.
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(prompts.lockConflictRetry(kBusy, 2, true));
  term.pushKey(platform::keyForChar('n'));
  EXPECT_FALSE(prompts.lockConflictRetry(kBusy, 2, true));
  EXPECT_FALSE(prompts.retryFlag());
  EXPECT_EQ(prompts.lockConflictCount(), 0);
}

// With the last argument false the limit is still ten, but the eleventh conflict returns false at
// once and nothing is presented on the terminal. The count is cleared here too, so a later
// operation gets its full ten retries.
TEST_F(LockTest, WithoutAskingTheEleventhConflictFails) {
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(prompts.lockConflictRetry(kBusy, 2, false));
  EXPECT_FALSE(prompts.lockConflictRetry(kBusy, 2, false));
  EXPECT_EQ(prompts.lockConflictCount(), 0);
  EXPECT_EQ(term.presents(), 0);
}

TEST_F(LockTest, SuccessOrAnotherErrorResetsTheCount) {
  struct Case {
    // The conflict calls here pass class 2. These pairs carry other classes, and each must return
    // false and clear the count.
    int code, cls;
  } resets[] = {{0, 0}, {9903, 1}, {10445, 4}, {10001, 3}};
  for (const auto& r : resets) {
    // Seven conflicts stay under the limit of ten. Without the reset that follows, the second
    // round would reach 14 and bring up the question.
    for (int i = 0; i < 7; ++i) prompts.lockConflictRetry(kBusy, 2, true);
    EXPECT_FALSE(prompts.lockConflictRetry(r.code, r.cls, true)) << r.code;
    EXPECT_EQ(prompts.lockConflictCount(), 0);
  }
  // So seven more conflicts never reach the question.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(prompts.lockConflictRetry(kBusy, 2, true));
  EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(LockTest, ReadsTheServiceStatus) {
  files.lockFileblock(nullptr);  // refused: not a lock conflict
  ASSERT_FALSE(files.fileServiceOk());
  // This form takes no code or class: it reads them from the file service, which still holds the
  // failure of the refused call above.
  EXPECT_FALSE(prompts.lockConflictRetry(true));
  EXPECT_EQ(prompts.lockConflictCount(), 0);
}

TEST_F(LockTest, LockWithRetryLocksAValidFileblockAndRefusesNil) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ferrolin_prompts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The order matters: the service is started before the fileblock is created and opened, and at
  // the end the block is closed and the service stopped before the directory is removed.
  files.startFileService(false, 100000, 10);
  ASSERT_TRUE(files.fileServiceOk());
  keyfiles::KeyDescription keys{};
  const std::string name = (dir / "LOCKTEST").string();
  files.createFileblock(name, 64, 0, keys);
  ASSERT_TRUE(files.fileServiceOk()) << files.isamError();
  keyfiles::FileblockHandle fb = nullptr;
  files.openFileblock(fb, name, false, false, false, true);
  ASSERT_TRUE(files.fileServiceOk()) << files.isamError();

  // The 1 ms pause is for an attempt that met a lock: a lock taken, or refused for another
  // reason, goes on at once.
  EXPECT_TRUE(prompts.lockWithRetry(fb));
  EXPECT_EQ(nowMs(), 0);
  files.unlockFileblock(fb);

  EXPECT_FALSE(prompts.lockWithRetry(nullptr));
  EXPECT_EQ(nowMs(), 0);  // one attempt: a refused handle is no lock conflict
  files.closeFileblock(fb);
  files.stopFileService();
  std::filesystem::remove_all(dir);
}

// --- fatal record-file error ------------------------------------------------------------

using IsamReportTest = PromptsFixture;

TEST_F(IsamReportTest, UnlocksThenAbortsWithCodeLocationAndText) {
  // Counts the hook's calls, so the test can tell one unlocking from none or several.
  int unlocked = 0;
  prompts.unlockRepairOrderFiles = [&] { ++unlocked; };
  const std::string expected =
      "IsamError: 10070 at Code/Location: 304 " + keyfiles::FileService::errorText(10070);
  // Without this check an empty error text would make the expected string, and so the test, pass
  // with the explanation missing.
  ASSERT_FALSE(keyfiles::FileService::errorText(10070).empty());
  try {
    // The location comes first and the code second, the reverse of their order in the message.
    prompts.reportIsamError(304, 10070);
    FAIL() << "reportIsamError returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), kExitFatal);
    EXPECT_EQ(std::string(e.what()), expected);
  }
  EXPECT_EQ(unlocked, 1);
  // Code, location and text together may run past column 80, so the first two rows are joined and
  // compared as 160 characters.
  EXPECT_EQ(row(1) + row(2), padded(expected, 160));
  EXPECT_EQ(term.attrAt(1, 1), 0x0F);
}

// The hook is left unset here. The report has to skip it and still end in ProgramExit; another
// exception would fail the test.
TEST_F(IsamReportTest, WorksWithoutAnUnlockHook) {
  EXPECT_THROW(prompts.reportIsamError(11, 9903), ProgramExit);
  EXPECT_EQ(row(1).substr(0, 37), "IsamError: 9903 at Code/Location: 11 ");
}

// --- printers ---------------------------------------------------------------------------

using PrinterTest = PromptsFixture;

// The counts follow from 20 checks in a row, each reading the status up to 21 times until it is
// exactly 0x90. Busy for 20 reads: the first check succeeds on read 21, the other 19 take one read
// each, 40 in all. Busy for 21 reads: the first check gives up and the result is false. 0xD0 fails
// although it contains the bits of 0x90, so a bit test would not do.
TEST_F(PrinterTest, ReadyOnlyAfterTwentyChecksOfStatus0x90) {
  struct Case {
    const char* what;
    // Receives the number of the read, counted from 0, so "read < 19" covers the first 19 reads.
    std::function<std::uint8_t(int)> status;
    bool ready;
    int reads;
  } cases[] = {
      {"always ready", [](int) { return std::uint8_t{0x90}; }, true, 20},
      {"selected but busy", [](int) { return std::uint8_t{0x10}; }, false, 21},
      {"ready plus acknowledge", [](int) { return std::uint8_t{0xD0}; }, false, 21},
      {"not ready", [](int) { return std::uint8_t{0x18}; }, false, 21},
      {"ready 19 checks, then busy", [](int read) { return std::uint8_t(read < 19 ? 0x90 : 0x10); },
       false, 19 + 21},
      {"busy 20 reads, then ready", [](int read) { return std::uint8_t(read < 20 ? 0x10 : 0x90); },
       true, 21 + 19},
      {"busy 21 reads, then ready", [](int read) { return std::uint8_t(read < 21 ? 0x10 : 0x90); },
       false, 21},
  };
  for (const auto& c : cases) {
    printer.statusReads = 0;
    printer.statusPorts.clear();
    printer.statusOf = [&c](int, int read) { return c.status(read); };
    EXPECT_EQ(prompts.printerReady(1), c.ready) << c.what;
    EXPECT_EQ(printer.statusReads, c.reads) << c.what;
    for (int n : printer.statusPorts) EXPECT_EQ(n, 1);
  }
}

TEST_F(PrinterTest, PrintLineEndsLinesWithCrLf) {
  prompts.bindPrinter("LPT2");
  EXPECT_EQ(prompts.boundPrinter(), "LPT2");
  EXPECT_EQ(prompts.openPrinter(), 0);
  EXPECT_TRUE(prompts.printLine("first"));
  EXPECT_TRUE(prompts.printLine(""));
  // printText sends its bytes as they are, while printLine adds CR LF even to an empty line.
  EXPECT_TRUE(prompts.printText("\x1b@raw"));
  EXPECT_EQ(prompts.closePrinter(), 0);
  EXPECT_EQ(printer.printed, "first\r\n\r\n\x1b@raw");
  EXPECT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.closes, 1);
}

TEST_F(PrinterTest, EscOnTheErrorNoticeSkipsTheLineAndPrintingGoesOn) {
  // The first write succeeds, the second reports 160, and writes beyond the plan succeed.
  printer.planResults({0, 160});
  term.pushKey(keys::Esc, 3000);
  EXPECT_TRUE(prompts.printLine("line 1"));
  EXPECT_FALSE(prompts.printLine("line 2"));
  EXPECT_TRUE(prompts.printLine("line 3"));
  EXPECT_EQ(printer.printed, "line 1\r\nline 3\r\n");
  EXPECT_EQ(printer.writes.size(), 3u);
  EXPECT_EQ(screenRow(23), padded("PUSH <ESC> TO CANCEL PRINT REQUEST "));
  EXPECT_EQ(con.screen().cellAt(1, 23).attr, 12);
  // Result 160 appears without a number in the notice, whereas 101 further down is named in it.
  EXPECT_TRUE(rec.everShown(1, 25, padded("PRINTER ERROR, check printer and  PUSH ANY KEY."), -1));
  EXPECT_EQ(nowMs(), 3000);
}

TEST_F(PrinterTest, TheSpoolersReasonStandsAboveTheErrorNotice) {
  printer.planResults({160});
  printer.reason = "LPT1: lp: The printer or class does not exist.";
  // Something to cover on row 24, so the test can see that the row comes back once the notice is
  // answered.
  con.screen().writeAt(1, 24, "under the reason", 7);
  term.pushKey(keys::Esc, 1000);
  EXPECT_FALSE(prompts.printLine("line"));
  EXPECT_TRUE(rec.everShown(1, 24, padded(printer.reason), -1));
  EXPECT_TRUE(rec.everShown(1, 25, padded("PRINTER ERROR, check printer and  PUSH ANY KEY."), -1));
  EXPECT_EQ(screenRow(24), padded("under the reason"));
  // The reason stays available to the caller after the notice has left the screen.
  EXPECT_EQ(prompts.printerFailure(), printer.reason);
}

TEST_F(PrinterTest, AnyOtherKeyWritesTheLineAgain) {
  // Two refusals, then success: each notice uses up one key, and the same complete line goes out
  // three times.
  printer.planResults({160, 160, 0});
  term.pushKey(platform::keyForChar('r'), 500);
  term.pushKey(keys::Enter, 500);
  EXPECT_TRUE(prompts.printLine("again"));
  EXPECT_EQ(printer.writes, (std::vector<std::string>{"again\r\n", "again\r\n", "again\r\n"}));
  EXPECT_EQ(printer.printed, "again\r\n");
  EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(PrinterTest, KeysTypedWhilePrintingAreDiscardedAndDoNotAnswerTheNotice) {
  printer.planResults({101});
  term.type("x");                 // typed before the attempt: discarded after it
  term.pushKey(keys::Esc, 1000);  // the operator's answer to the notice
  EXPECT_FALSE(prompts.printText("listing"));
  EXPECT_EQ(screenRow(23), padded("PUSH <ESC> TO CANCEL LISTING "));
  EXPECT_TRUE(
      rec.everShown(1, 25, padded("PRINTER ERROR 101, check printer and  PUSH ANY KEY."), -1));
  EXPECT_EQ(nowMs(), 1000);
  // A successful attempt discards what was typed meanwhile too.
  term.type("zz");
  EXPECT_TRUE(prompts.printText("more"));
  EXPECT_EQ(term.keysLeft(), 0u);
}

// A printout a buffer at a time: a printer that takes only part of a write is asked about
// the first line it did not take whole; the operator's answer writes that line again or
// gives it up, and the rest of the buffer goes out again either way.
TEST(PrintBufferTest, TheQuestionIsAboutTheFirstLineNotTakenAndTheRestIsWrittenAgain) {
  const struct Case {
    const char* what;
    // Each planned write gives the number of bytes taken and the result reported. {5, 160} takes
    // exactly "one\r\n", so the next write begins at "two"; {10, 160} takes two whole lines and
    // leaves "three".
    std::deque<testing_support::TestPrinter::PlannedWrite> plan;
    std::vector<bool> answers;  // true: write the refused line again
    std::vector<std::string> asked;
    std::string printed;
    bool whole;
    std::size_t writes;
  } cases[] = {
      {"taken whole", {}, {}, {}, "one\r\ntwo\r\nthree\r\n", true, 1},
      // "one\r\n" and two bytes of "two": the question is about "two", written again whole.
      {"cut in the second line, written again",
       {{7, 160}},
       {true},
       {"two"},
       "one\r\ntwtwo\r\nthree\r\n",
       true,
       2},
      {"cut in the second line, given up",
       {{7, 160}},
       {false},
       {"two"},
       "one\r\ntwthree\r\n",
       false,
       2},
      {"nothing taken, given up", {{0, 101}}, {false}, {"one"}, "two\r\nthree\r\n", false, 2},
      {"refused twice, then taken",
       {{5, 160}, {0, 160}},
       {true, true},
       {"two", "two"},
       "one\r\ntwo\r\nthree\r\n",
       true,
       3},
      // Nothing is left to write after the last line.
      {"the last line given up", {{10, 160}}, {false}, {"three"}, "one\r\ntwo\r\n", false, 1},
  };
  for (const Case& c : cases) {
    testing_support::TestPrinter printer;
    printer.plan = c.plan;
    std::vector<std::string> asked;
    std::size_t answer = 0;
    PrintBuffer buffer(printer, [&](std::string_view line, int result) {
      EXPECT_NE(result, 0) << c.what;
      asked.emplace_back(line);
      // Once the listed answers run out the reply is false, which gives the line up, so an
      // unexpected question cannot keep the flush going.
      return answer < c.answers.size() && c.answers[answer++];
    });
    buffer.line("one");
    buffer.line("two");
    buffer.line("three");
    EXPECT_EQ(buffer.flush(), c.whole) << c.what;
    // allTaken has to agree with the result of flush: one line given up makes both false, even
    // though the lines after it were printed.
    EXPECT_EQ(buffer.allTaken(), c.whole) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(printer.printed, c.printed) << c.what;
    EXPECT_EQ(printer.writes.size(), c.writes) << c.what;
  }
}

TEST(PrintBufferTest, LinesGoOutABufferAtATime) {
  // Declared outside the block so that it outlives the buffer, which still writes to it while
  // being destroyed.
  testing_support::TestPrinter printer;
  {
    PrintBuffer buffer(printer, nullptr);
    // 78 characters and CR LF make 80 bytes a line, which keeps the sums below simple.
    const std::string line(78, 'x');
    // Enough lines to fill two buffers, with about ten over that stay in the third.
    const std::size_t lines = 2 * PrintBuffer::kCapacity / 80 + 10;
    for (std::size_t i = 0; i < lines; ++i) buffer.line(line);
    buffer.text("\x0c");
    EXPECT_EQ(printer.writes.size(), 2u);  // two buffers full so far; the rest on the way
  }
  EXPECT_EQ(printer.writes.size(), 3u);  // the rest went out when the buffer went
  for (const std::string& w : printer.writes) EXPECT_LE(w.size(), PrintBuffer::kCapacity);
  EXPECT_EQ(printer.printed.back(), '\x0c');
  // 80 bytes for each line and one for the form feed, so nothing is lost or doubled where one
  // buffer ends and the next begins.
  EXPECT_EQ(printer.printed.size(), (2 * PrintBuffer::kCapacity / 80 + 10) * 80 + 1);
}

}  // namespace
}  // namespace ferrolin::prompts
