/*
 * Drives a printer port against real targets (files, a named pipe, a full device and spooler
 * commands) and checks the result codes and the bytes that arrive. A job runs from open through
 * writes to close, and a write on a closed port starts one by itself. Result codes are 0 for
 * success, while status gives a separate set of bits. For a command target the spooler's exit
 * status is known only at close, so several tests look for the failure there and not at open.
 * Targets lie in scratch directories, so tests share no files, but those on default targets change
 * the process environment.
 */
#include "printers/port.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/doserror.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin::printers {
namespace {

using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

TEST(PrinterPort, FileTargetIsAppendedToRawWithEveryJob) {
  ScratchDir dir;
  const std::string target = dir.file("LPT1.PRN");
  PrinterPort lpt1(0, target);
  EXPECT_EQ(lpt1.name(), "LPT1");
  EXPECT_EQ(lpt1.status(), printerstatus::kReady);  // the file can be created
  ASSERT_EQ(lpt1.open(), 0);
  EXPECT_TRUE(lpt1.isOpen());
  EXPECT_EQ(lpt1.status(), 0x90);
  // The length is given because the text holds a NUL, at which a plain C string would end. The
  // literal is split after \x1b because E is a hex digit and would be read into the escape. The
  // count is ESC, E, NUL, four letters, CR and LF: 9.
  EXPECT_EQ(lpt1.write(std::string("\x1b"
                                   "E\0line\r\n",
                                   9)),
            0);
  EXPECT_EQ(lpt1.close(), 0);
  EXPECT_FALSE(lpt1.isOpen());
  // Opening the existing file again must not truncate it: the 9 bytes of the first job stay and
  // the 12 of the second follow, 21 together.
  ASSERT_EQ(lpt1.open(), 0);
  EXPECT_EQ(lpt1.write("second job\r\n"), 0);
  lpt1.close();
  EXPECT_EQ(readFile(target), std::string("\x1b"
                                          "E\0line\r\nsecond job\r\n",
                                          21));
}

TEST(PrinterPort, WriteWithoutOpenStartsAJob) {
  ScratchDir dir;
  PrinterPort lpt2(1, dir.file("out.prn"));
  EXPECT_EQ(lpt2.write("x"), 0);
  EXPECT_TRUE(lpt2.isOpen());
  lpt2.close();
  EXPECT_EQ(readFile(dir.file("out.prn")), "x");
}

TEST(PrinterPort, UnusableTargetsAreNotReady) {
  ScratchDir dir;
  // The open codes follow the way the path fails: a component that does not exist gives file not
  // found, a plain file used as a directory gives path not found.
  struct {
    const char* what;
    std::string target;
    int openError;
  } const cases[] = {
      {"missing directory", dir.file("no/such/dir/LPT1.PRN"), platform::kDosFileNotFound},
      {"a directory", dir.path(), platform::kDosInvalidAccess},
      {"a path through a file", "/etc/passwd/LPT1.PRN", platform::kDosPathNotFound},
      {"nothing", "", platform::kDosFileNotFound},
  };
  for (const auto& c : cases) {
    PrinterPort p(0, c.target);
    EXPECT_EQ(p.status(), printerstatus::kNotReady) << c.what;
    EXPECT_NE(p.status() & printerstatus::kIoError, 0) << c.what;
    EXPECT_EQ(p.open(), c.openError) << c.what;
    EXPECT_FALSE(p.isOpen());
    // A write on a port that cannot be opened reports a device fault, whatever code open gave.
    EXPECT_EQ(p.write("line\r\n"), platform::kIoDeviceWriteFault) << c.what;
  }
}

TEST(PrinterPort, ReadOnlyFileIsNotReady) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ScratchDir dir;
  const std::string target = dir.file("ro.prn");
  writeFile(target, "kept");
  ::chmod(target.c_str(), 0444);
  PrinterPort p(0, target);
  EXPECT_EQ(p.status(), printerstatus::kNotReady);
  EXPECT_EQ(p.open(), platform::kDosInvalidAccess);
  EXPECT_EQ(readFile(target), "kept");
}

TEST(PrinterPort, FullFileSystemGivesDiskWriteError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP();
  PrinterPort p(0, "/dev/full");
  // Opening this device succeeds and only writing to it fails, for want of space, so the port
  // looks ready until the first write. The code is the disk error, not the device fault that a
  // broken spooler gives.
  EXPECT_EQ(p.status(), printerstatus::kReady);
  EXPECT_EQ(p.write("line\r\n"), platform::kIoDiskWriteError);
}

TEST(PrinterPort, PipeWithoutReaderIsNotReadyAndDoesNotHang) {
  ScratchDir dir;
  const std::string fifo = dir.file("spool");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open for writing on a FIFO waits until some process reads it, so a port that opened
  // it that way would hang here.
  PrinterPort p(0, fifo);
  EXPECT_EQ(p.status(), printerstatus::kNotReady);
  EXPECT_NE(p.open(), 0);
}

TEST(PrinterPort, CommandTargetGetsTheJobOnItsInput) {
  ScratchDir dir;
  const std::string out = dir.file("spooled");
  // The words go to the program as they are: no shell sees them.
  PrinterPort p(0, "|dd status=none 'of=" + out + "'");
  EXPECT_TRUE(p.isCommand());
  EXPECT_EQ(p.status(), printerstatus::kReady);
  ASSERT_EQ(p.open(), 0);
  EXPECT_EQ(p.write(std::string("page\0\x0c", 6)), 0);
  EXPECT_EQ(p.close(), 0);  // the job ends when the spooler has taken it
  EXPECT_EQ(readFile(out), std::string("page\0\x0c", 6));
}

TEST(PrinterPort, CommandLineIsNotInterpretedByAShell) {
  ScratchDir dir;
  const std::string marker = dir.file("marker");
  // With a shell this would create the marker file.
  PrinterPort p(0, "|cat ; touch " + marker);
  ASSERT_EQ(p.open(), 0);
  // The result is left unchecked: cat, given file names, does not read its input and may be gone
  // before the byte arrives.
  p.write("x");
  EXPECT_NE(p.close(), 0);  // cat could not open ";" and the rest
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST(PrinterPort, MissingOrFailingCommand) {
  PrinterPort missing(0, "|no-such-spooler-here -d shop");
  EXPECT_EQ(missing.status(), printerstatus::kNotReady);
  EXPECT_EQ(missing.open(), platform::kIoDeviceWriteFault);
  // Blanks alone after the bar give no words, hence no program to run.
  PrinterPort empty(0, "|   ");
  EXPECT_EQ(empty.status(), printerstatus::kNotReady);

  // A spooler that goes away: writes fail without a SIGPIPE killing the program.
  PrinterPort gone(0, "|true");
  ASSERT_EQ(gone.open(), 0);
  int rc = 0;
  // The first writes may land in the pipe before the program has exited, so the loop goes on until
  // one fails. Its limit is 2000 * 4096 bytes, about 8 MB, far more than a pipe normally holds.
  for (int i = 0; i < 2000 && rc == 0; ++i) rc = gone.write(std::string(4096, 'x'));
  EXPECT_EQ(rc, platform::kIoDeviceWriteFault);
  EXPECT_EQ(gone.status(), printerstatus::kNotReady);
  EXPECT_EQ(gone.close(), 0);  // true itself succeeded
  PrinterPort failing(0, "|false");
  ASSERT_EQ(failing.open(), 0);
  failing.write("x");
  EXPECT_EQ(failing.close(), platform::kIoDeviceWriteFault);
  EXPECT_EQ(failing.failureReason(), "");  // it said nothing
}

// "%j" in the words becomes the job's name, made safe as the PDF files' names are, also when
// the name comes after the job was opened (the repair-order printouts name theirs so).
TEST(PrinterPort, PercentJGivesTheSpoolerTheJobsName) {
  ScratchDir dir;
  const std::string args = dir.file("args");
  // The word after the quoted script becomes the shell's $0, so "$@" holds just the words from -t
  // on. The cat drains the job first, so that the writes do not fail.
  const std::string spooler =
      "|sh -c 'cat >/dev/null; echo \"$@\" >> " + args + "' sh -t %j -o x%j%j -d shop";
  PrinterPort p(0, spooler);
  ASSERT_EQ(p.open(), 0);
  p.nameJob("RO-  1001 -customer ");
  ASSERT_EQ(p.write("job\r\n"), 0);
  ASSERT_EQ(p.close(), 0);
  // Each run of unsuitable characters becomes one dash: "; " and " $" both shrink to "-".
  p.nameJob("receipt 20417; rm -rf $HOME");
  ASSERT_EQ(p.write("job\r\n"), 0);
  ASSERT_EQ(p.close(), 0);
  ASSERT_EQ(p.write("job\r\n"), 0);  // unnamed
  ASSERT_EQ(p.close(), 0);
  EXPECT_EQ(
      readFile(args),
      "-t RO-1001-customer -o xRO-1001-customerRO-1001-customer -d shop\n"
      "-t receipt-20417-rm-rf-HOME -o xreceipt-20417-rm-rf-HOMEreceipt-20417-rm-rf-HOME -d shop\n"
      "-t printout -o xprintoutprintout -d shop\n");
  // A doubled percent sign is no escape: in "%%j" the first sign stays and the "%j" after it is
  // replaced, giving "%RO-7".
  EXPECT_EQ(spoolerWords("lp -t %j -d %%j", "RO-7"),
            (std::vector<std::string>{"lp", "-t", "RO-7", "-d", "%RO-7"}));
  // The program is the target's own, and a name never reads as an option.
  EXPECT_EQ(spoolerWords("%j %j", "-rf"), (std::vector<std::string>{"%j", "rf"}));
}

TEST(PrinterPort, AJobThatPrintedNothingStartsNoSpooler) {
  ScratchDir dir;
  const std::string marker = dir.file("started");
  PrinterPort p(0, "|sh -c 'cat >/dev/null; touch " + marker + "'");
  // Open leaves the command unstarted though the port counts as open; the first byte written
  // starts it, as the second job shows by leaving the marker.
  ASSERT_EQ(p.open(), 0);
  EXPECT_TRUE(p.isOpen());
  EXPECT_EQ(p.status(), printerstatus::kReady);
  EXPECT_EQ(p.close(), 0);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
  ASSERT_EQ(p.open(), 0);
  ASSERT_EQ(p.write("x"), 0);
  EXPECT_EQ(p.close(), 0);
  EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
}

// A spooler that fails tells why on its error output: the first line that says anything is
// kept, as the screen shows it (code page 437, one line), until the next job starts.
TEST(PrinterPort, AFailingSpoolersFirstErrorLineIsTheReason) {
  // The message starts with an empty line and two blanks, both dropped. The octal bytes are UTF-8:
  // a-umlaut becomes 0x84 in code page 437, and the euro sign, which that page lacks, is spelled
  // EUR.
  PrinterPort refusing(0,
                       "|sh -c 'cat >/dev/null; printf \"\\n  lp: Der Drucker \\303\\244 "
                       "\\342\\202\\254 existiert nicht.\\nmore\\n\" >&2; exit 1'");
  ASSERT_EQ(refusing.open(), 0);
  refusing.write("x");
  EXPECT_EQ(refusing.close(), platform::kIoDeviceWriteFault);
  EXPECT_EQ(refusing.failureReason(), "lp: Der Drucker \x84 EUR existiert nicht.");
  ASSERT_EQ(refusing.open(), 0);
  EXPECT_EQ(refusing.failureReason(), "");

  // One that stops reading: the reason is there as soon as a write fails.
  PrinterPort gone(0, "|sh -c 'echo \"lp: No such file or directory\" >&2'");
  ASSERT_EQ(gone.open(), 0);
  int rc = 0;
  for (int i = 0; i < 2000 && rc == 0; ++i) rc = gone.write(std::string(4096, 'x'));
  EXPECT_EQ(rc, platform::kIoDeviceWriteFault);
  EXPECT_EQ(gone.failureReason(), "lp: No such file or directory");
  gone.close();
  // The echo exits with success, so it is the failed write that makes the reason outlast close.
  EXPECT_EQ(gone.failureReason(), "lp: No such file or directory");

  // A spooler that succeeds leaves no reason, whatever it said.
  PrinterPort chatty(0, "|sh -c 'cat >/dev/null; echo \"request id is shop-12\" >&2'");
  ASSERT_EQ(chatty.write("x"), 0);
  EXPECT_EQ(chatty.close(), 0);
  EXPECT_EQ(chatty.failureReason(), "");
}

TEST(PrinterPort, TargetsFromTheEnvironmentOrTheDataDirectory) {
  ::unsetenv("FERROLIN_LPT2");
  EXPECT_EQ(PrinterPort::defaultTarget(1), "LPT2.PRN");
  ::setenv("FERROLIN_LPT2", "", 1);
  // A variable set to nothing counts as unset.
  EXPECT_EQ(PrinterPort::defaultTarget(1), "LPT2.PRN");
  ::setenv("FERROLIN_LPT2", "|lp -d shop -o raw", 1);
  PrinterPort p(1);
  EXPECT_EQ(p.target(), "|lp -d shop -o raw");
  ::unsetenv("FERROLIN_LPT2");
  EXPECT_EQ(PrinterPort(0).target(), PrinterPort::defaultTarget(0));
}

TEST(PrinterPort, RebindingEndsTheJob) {
  ScratchDir dir;
  PrinterPort p(0, dir.file("a"));
  ASSERT_EQ(p.open(), 0);
  p.write("to a");
  // Changing the target closes the running job first, so its text is complete in the old file and
  // the next write opens the new one.
  p.setTarget(dir.file("b"));
  EXPECT_FALSE(p.isOpen());
  p.write("to b");
  p.close();
  EXPECT_EQ(readFile(dir.file("a")), "to a");
  EXPECT_EQ(readFile(dir.file("b")), "to b");
}

TEST(PrinterPort, HooksLetTestsMakeAPortBusyOrFailing) {
  ScratchDir dir;
  PrinterPort p(0, dir.file("p"));
  int calls = 0;
  // The hook is asked again at each status call: the first two calls get ready, the third 0x10.
  p.setStatusHook([&] { return ++calls < 3 ? printerstatus::kReady : std::uint8_t{0x10}; });
  EXPECT_EQ(p.status(), 0x90);
  EXPECT_EQ(p.status(), 0x90);
  EXPECT_EQ(p.status(), 0x10);
  // A hook result of 0 lets the text go on to the target; another value is returned to the caller
  // and the text is not written.
  p.setWriteHook([](std::string_view s) { return s == "bad" ? platform::kIoDeviceWriteFault : 0; });
  EXPECT_EQ(p.write("good"), 0);
  EXPECT_EQ(p.write("bad"), platform::kIoDeviceWriteFault);
  p.close();
  EXPECT_EQ(readFile(dir.file("p")), "good");
}

TEST(SplitCommandLine, WordsAndQuotes) {
  EXPECT_EQ(splitCommandLine("lp -d shop -o raw"),
            (std::vector<std::string>{"lp", "-d", "shop", "-o", "raw"}));
  // Quotes of either kind keep blanks inside a word, a backslash takes the next character
  // literally, and an empty pair of quotes still makes a word.
  EXPECT_EQ(splitCommandLine("  lpr  -P 'front desk' \"a \\\"b\\\"\" c\\ d ''"),
            (std::vector<std::string>{"lpr", "-P", "front desk", "a \"b\"", "c d", ""}));
  EXPECT_EQ(splitCommandLine("$HOME;`x`"), (std::vector<std::string>{"$HOME;`x`"}));
  EXPECT_TRUE(splitCommandLine("   ").empty());
}

}  // namespace
}  // namespace ferrolin::printers
