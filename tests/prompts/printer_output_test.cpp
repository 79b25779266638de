/*
 * Exercises a printer device that sends its output to one of two ports, whose targets start as
 * files in a scratch directory. The binding decides which port receives opens, writes, closes, job
 * names and failure reasons, while status is asked by port number. Tests close the output before
 * reading the target back, and use hooks or other targets on a port to bring about statuses and
 * failures.
 */
#include "prompts/printer_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/doserror.h"
#include "printers/port.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace ferrolin::prompts {
namespace {

struct PortFixture : ::testing::Test {
  // Declared first because both ports take their paths from it; members are destroyed in reverse
  // order, so the directory outlives the ports and the device.
  testing_support::ScratchDir dir;
  printers::PrinterPort lpt1{0, dir.file("one.prn")};
  printers::PrinterPort lpt2{1, dir.file("two.prn")};
  PlatformPrinterDevice device{lpt1, lpt2};

  ~PortFixture() override {
    lpt1.close();
    lpt2.close();
  }
  std::string contents(const char* name) { return testing_support::readFile(dir.file(name)); }
};

TEST_F(PortFixture, StartsOnLpt1AndBindingChoosesThePort) {
  EXPECT_EQ(device.boundName(), "LPT1");
  ASSERT_EQ(device.open(), 0);
  // The explicit length 7 keeps the NUL and the x after it; built from the literal alone, the
  // string would end after 5 bytes.
  ASSERT_EQ(device.write(std::string("one\r\n\0x", 7)), 0);
  device.bind("lpt2");  // ends the LPT1 job
  EXPECT_EQ(device.boundName(), "LPT2");
  EXPECT_FALSE(lpt1.isOpen());
  ASSERT_EQ(device.open(), 0);
  ASSERT_EQ(device.write("two\r\n"), 0);
  EXPECT_EQ(device.close(), 0);
  EXPECT_EQ(contents("one.prn"), std::string("one\r\n\0x", 7));
  EXPECT_EQ(contents("two.prn"), "two\r\n");
  device.bind("PRN");  // not a printer name: the binding stays
  EXPECT_EQ(device.boundName(), "LPT2");
  EXPECT_EQ(device.close(), 0);  // closing a closed output is harmless
}

TEST_F(PortFixture, StatusComesFromTheNumberedPortAndWritesFailAsIoResults) {
  lpt2.setStatusHook([] { return std::uint8_t{0x10}; });
  EXPECT_EQ(device.status(0), 0x90);
  // Port numbers count from 0, so 1 reads LPT2's hook although LPT1 is still bound.
  EXPECT_EQ(device.status(1), 0x10);
  EXPECT_NE(device.status(2), kPrinterReadyStatus);
  EXPECT_NE(device.status(-1), kPrinterReadyStatus);
  lpt1.setWriteHook([](std::string_view) { return 160; });
  EXPECT_EQ(device.write("x"), 160);
}

// A printout written a buffer at a time learns how much of a write the target took.
TEST_F(PortFixture, AWriteTellsHowManyBytesTheTargetTook) {
  // 99 matches neither expected count, so the write has to set it: 10 for two lines of 5 bytes,
  // and 0 on failure.
  std::size_t taken = 99;
  ASSERT_EQ(device.write("one\r\ntwo\r\n", taken), 0);
  EXPECT_EQ(taken, 10u);
  EXPECT_EQ(device.close(), 0);
  EXPECT_EQ(contents("one.prn"), "one\r\ntwo\r\n");
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP();
  lpt1.setTarget("/dev/full");
  taken = 99;
  EXPECT_EQ(device.write("one\r\n", taken), platform::kIoDiskWriteError);
  EXPECT_EQ(taken, 0u);
}

TEST_F(PortFixture, JobNamesGoToTheBoundPort) {
  lpt2.setTarget("pdf:" + dir.path());
  device.bind("LPT2");
  device.nameJob("RO-1001-mechanics");
  EXPECT_EQ(lpt2.jobName(), "RO-1001-mechanics");
  EXPECT_EQ(lpt1.jobName(), "");
  ASSERT_EQ(device.open(), 0);
  ASSERT_EQ(device.write("RO # -- 1001\r\n"), 0);
  ASSERT_EQ(device.close(), 0);
  // rfind from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(lpt2.lastPdfFile().rfind("RO-1001-mechanics-", 0), 0u) << lpt2.lastPdfFile();
  EXPECT_TRUE(testing_support::fileExists(dir.file(lpt2.lastPdfFile())));
}

TEST_F(PortFixture, ASpoolersReasonComesWithThePortsName) {
  // cat drains the job before the message and exit status 1, so the failure surfaces at close.
  lpt2.setTarget(
      "|sh -c 'cat >/dev/null; echo \"lp: The printer or class does not exist.\" >&2; exit 1'");
  device.bind("LPT2");
  ASSERT_EQ(device.open(), 0);
  EXPECT_EQ(device.failureReason(), "");
  device.write("x\r\n");
  EXPECT_NE(device.close(), 0);
  EXPECT_EQ(device.failureReason(), "LPT2: lp: The printer or class does not exist.");
  device.bind("LPT1");
  EXPECT_EQ(device.failureReason(), "");
}

}  // namespace
}  // namespace ferrolin::prompts
