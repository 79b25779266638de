// The file check tool on a sound fileblock and on damaged ones.

#include <filesystem>

#include "keyfiles_support.h"
#include "support/command_run.h"

namespace ferrolin::keyfiles::test {
namespace {

using testing_support::CommandRun;
using testing_support::runFilesTool;

// Builds a small fileblock through the file service, closes it, then runs the check tool on it as
// a command and compares exit code and printed text. SetUp leaves a sound SAMPLE behind, which the
// first test reads with check, info and keys. The second test damages the files byte by byte, and
// calls build again before each damage so that one case cannot leak into the next.
class Tool : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    build();
  }
  void build() {
    FileblockHandle h = make("SAMPLE", 30, {{12, false}, {20, true}});
    for (int i = 0; i < 300; ++i) {
      RecordRef r = 0;
      files.addRecord(h, r, record(30, 'p').data());
      files.addKey(h, 1, r, "P" + std::to_string(10000 + i));
      files.addKey(h, 2, r, i % 2 ? "BRAKE PAD" : "FILTER");
    }
    // Record numbers start at 1, so i = 6 became record 7, with the keys "P10006" and, 6 being
    // even, "FILTER". Both keys have to go with the record, or the sound fileblock would hold
    // entries for a deleted record.
    files.deleteRecord(h, 7);
    files.deleteKey(h, 1, 7, "P10006");
    files.deleteKey(h, 2, 7, "FILTER");
    files.closeFileblock(h);
    ASSERT_TRUE(files.fileServiceOk());
  }
};

TEST_F(Tool, CheckInfoAndKeysOnASoundFileblock) {
  CommandRun c = runFilesTool("check " + base("SAMPLE"));
  EXPECT_EQ(c.exitCode, 0) << c.out;
  EXPECT_NE(c.out.find("No defects found."), std::string::npos);
  CommandRun i = runFilesTool("info " + base("SAMPLE"));
  EXPECT_EQ(i.exitCode, 0) << i.out;
  EXPECT_NE(i.out.find("record length:        30"), std::string::npos) << i.out;
  EXPECT_NE(i.out.find("deleted records:      1 (chain head 7)"), std::string::npos) << i.out;
  EXPECT_NE(
      i.out.find(
          "index 1: key length 12, unique, page size 1308, entries 299 (found 299), height 2"),
      std::string::npos)
      << i.out;
  EXPECT_NE(i.out.find("index 2: key length 20, duplicates"), std::string::npos) << i.out;
  CommandRun k = runFilesTool("keys " + base("SAMPLE") + " 2");
  EXPECT_EQ(k.exitCode, 0);
  EXPECT_EQ(k.out.substr(0, 14), "\"BRAKE PAD\" 2\n");
  // Odd i gave "BRAKE PAD", so its first entry is record 2; the last even i, 298, gave "FILTER" on
  // record 299. 300 entries less the deleted one leave 299.
  EXPECT_NE(k.out.find("\"FILTER\" 299\n299 entries\n"), std::string::npos);
  EXPECT_EQ(runFilesTool("keys " + base("SAMPLE") + " 3").exitCode, 1);
  EXPECT_EQ(runFilesTool("keys " + base("SAMPLE") + " x").exitCode, 2);
  EXPECT_EQ(runFilesTool("frobnicate").exitCode, 2);
}

TEST_F(Tool, CheckNamesWhatIsWrong) {
  const std::string dat = base("SAMPLE") + ".DAT", ix = base("SAMPLE") + ".IX";
  // P1 is 1308, the page size info reports for index 1; S is 1308 + 1804 = 3112, the start of a
  // page whose item count is patched below.
  const std::size_t P1 = 62 * 21 + 6, S = P1 + 62 * 29 + 6;
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* says;
  } cases[] = {
      {"in-use mark", [&] { patchFile(dat, 20, {1}); }, "the in-use mark is set"},
      {"data file cut", [&] { std::filesystem::resize_file(dat, 30 * 200); },
       "the data file is 6000 bytes"},
      {"deleted count", [&] { patchFile(dat, 4, {2}); }, "the header counts 2 deleted records"},
      {"entry count",
       [&] {
         patchFile(ix, 22, {1, 0, 0, 0});
       },
       "index 1: the header counts 1 entries"},
      {"item count",
       [&] {
         patchFile(ix, static_cast<long long>(S), {5, 0});
       },
       "items; pages other than the root hold 31 to 62"},
      {"order", [&] { patchFile(ix, static_cast<long long>(S) + 6 + 9, {'Z'}); },
       "entries out of order"},
      {"missing index file", [&] { std::filesystem::remove(ix); }, "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build();
    c.damage();
    CommandRun r = runFilesTool("check " + base("SAMPLE"));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("defect(s) found."), std::string::npos);
  }
}

}  // namespace
}  // namespace ferrolin::keyfiles::test
