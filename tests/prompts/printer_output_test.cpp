#include "prompts/printer_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/printer.h"

namespace ferrolin::prompts {
namespace {

namespace fs = std::filesystem;

struct PortFixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("ferrolin_lpt_" + std::to_string(::getpid()));
  platform::PrinterPort lpt1{0, (dir / "one.prn").string()};
  platform::PrinterPort lpt2{1, (dir / "two.prn").string()};
  PlatformPrinterDevice device{lpt1, lpt2};

  PortFixture() { fs::create_directories(dir); }
  ~PortFixture() override {
    lpt1.close();
    lpt2.close();
    fs::remove_all(dir);
  }
  std::string contents(const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(PortFixture, StartsOnLpt1AndBindingChoosesThePort) {
  EXPECT_EQ(device.boundName(), "LPT1");
  ASSERT_EQ(device.open(), 0);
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
  EXPECT_EQ(device.status(1), 0x10);
  EXPECT_NE(device.status(2), kPrinterReadyStatus);
  EXPECT_NE(device.status(-1), kPrinterReadyStatus);
  lpt1.setWriteHook([](std::string_view) { return 160; });
  EXPECT_EQ(device.write("x"), 160);
}

TEST_F(PortFixture, JobNamesGoToTheBoundPort) {
  lpt2.setTarget("pdf:" + dir.string());
  device.bind("LPT2");
  device.nameJob("RO-1001-mechanics");
  EXPECT_EQ(lpt2.jobName(), "RO-1001-mechanics");
  EXPECT_EQ(lpt1.jobName(), "");
  ASSERT_EQ(device.open(), 0);
  ASSERT_EQ(device.write("RO # -- 1001\r\n"), 0);
  ASSERT_EQ(device.close(), 0);
  EXPECT_EQ(lpt2.lastPdfFile().rfind("RO-1001-mechanics-", 0), 0u) << lpt2.lastPdfFile();
  EXPECT_TRUE(fs::exists(dir / lpt2.lastPdfFile()));
}

}  // namespace
}  // namespace ferrolin::prompts
